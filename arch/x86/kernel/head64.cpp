// SPDX-License-Identifier: GPL-2.0
/*
 * The first C code of the boot processor: page tables built on demand for
 * the direct map, the early exception handler, copying the boot data into the
 * image and the way into start_kernel.
 */
#include <asm/mem_encrypt.h>
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <asm/page.h>
#include <asm/processor.h>
#include <asm/desc.h>
#include <asm/ptrace.h>
#include <asm/setup.h>
#include <asm/traps.h>

extern "C" {
extern u64 early_top_pgt[512];
extern u64 early_dynamic_pgts[64][512];
extern u64 init_top_pgt[1024];
extern u64 early_pmd_flags;
extern int early_recursion_flag;
extern char __bss_start[], __bss_stop[];
extern char _text[], _end[];
void start_kernel(void);
}

#define EARLY_DYNAMIC_PAGE_TABLES 64

unsigned long page_offset_base = __PAGE_OFFSET_BASE_L4;
unsigned long vmalloc_base = 0xffffc90000000000UL;
unsigned long vmemmap_base = 0xffffea0000000000UL;
unsigned int pgdir_shift = 39;
unsigned int ptrs_per_p4d = 1;
unsigned int __pgtable_l5_enabled;
extern "C" u64 sme_me_mask;
u64 sme_me_mask;

static unsigned int next_early_pgt;

struct boot_params boot_params;
char boot_command_line[COMMAND_LINE_SIZE];

/* In .data: it is in use before the zero-initialised data is cleared. */
__section(".data") __aligned(16) gate_desc bringup_idt_table[32];

/* Drop every on-demand table and start over from the image mapping alone. */
static void reset_early_page_tables(void)
{
	memset(early_top_pgt, 0, sizeof(u64) * 511);
	next_early_pgt = 0;
	write_cr3(__pa_symbol(early_top_pgt));
}

static u64 *early_alloc_pgt(void)
{
	if (next_early_pgt >= EARLY_DYNAMIC_PAGE_TABLES) {
		reset_early_page_tables();
		return nullptr;
	}
	u64 *p = early_dynamic_pgts[next_early_pgt++];
	memset(p, 0, PAGE_SIZE);
	return p;
}

/* Install a 2 MiB entry for a direct-map address that faulted. */
bool __early_make_pgtable(unsigned long address, u64 pmd)
{
	unsigned long physaddr = address - page_offset_base;
	u64 pgd_idx = (address >> PGDIR_SHIFT) & 511, pud_idx = (address >> PUD_SHIFT) & 511;
	u64 pmd_idx = (address >> PMD_SHIFT) & 511;

	/* Only the direct map is built on demand, and only when we are on the
	 * early tables. */
	if (physaddr >= (1UL << 46) || __read_cr3() != __pa_symbol(early_top_pgt))
		return false;

again:
	u64 *pgd_p = &early_top_pgt[pgd_idx];
	u64 *pud_p;
	if (*pgd_p) {
		pud_p = (u64 *)((*pgd_p & PAGE_MASK & ~(1UL << 63)) - phys_base + __START_KERNEL_map);
	} else {
		pud_p = early_alloc_pgt();
		if (!pud_p)
			goto again;
		*pgd_p = __pa_symbol(pud_p) + 0x63 + sme_me_mask;
	}
	u64 *pmd_p;
	if (pud_p[pud_idx]) {
		pmd_p = (u64 *)((pud_p[pud_idx] & PAGE_MASK & ~(1UL << 63)) - phys_base + __START_KERNEL_map);
	} else {
		pmd_p = early_alloc_pgt();
		if (!pmd_p)
			goto again;
		pud_p[pud_idx] = __pa_symbol(pmd_p) + 0x63 + sme_me_mask;
	}
	pmd_p[pmd_idx] = pmd;
	(void)physaddr;
	return true;
}

static bool early_make_pgtable(unsigned long address)
{
	unsigned long physaddr = address - page_offset_base;
	return __early_make_pgtable(address, (physaddr & ~((u64)PMD_SIZE - 1)) + early_pmd_flags + sme_me_mask);
}

extern "C" void do_early_exception(struct pt_regs *regs, int trapnr)
{
	if (trapnr == X86_TRAP_PF && early_make_pgtable(read_cr2()))
		return;
	if (early_fixup_exception(regs, trapnr))
		return;
	early_exception_report(regs, trapnr);
}

static void set_bringup_idt_handler(gate_desc *idt, int n, const void *handler)
{
	pack_gate(&idt[n], GATE_INTERRUPT, (unsigned long)handler, 0, 0, __KERNEL_CS);
}

extern "C" void early_setup_idt(void)
{
	for (int i = 0; i < 32; i++)
		set_bringup_idt_handler(bringup_idt_table, i, early_idt_handler_array[i]);
	struct desc_ptr d = { sizeof(bringup_idt_table) - 1, (unsigned long)bringup_idt_table };
	load_idt(&d);
}

static void clear_bss(void)
{
	memset(__bss_start, 0, (unsigned long)__bss_stop - (unsigned long)__bss_start);
}

static const struct { u16 off, len; } boot_params_to_save[] = {
	{ 0x000, 64 }, { 0x040, 20 }, { 0x058, 8 }, { 0x060, 16 }, { 0x080, 16 }, { 0x090, 16 },
	{ 0x0a0, 16 }, { 0x0b0, 16 }, { 0x1c0, 32 }, { 0x1e0, 4 }, { 0x1e4, 4 }, { 0x1e8, 1 },
	{ 0x1e9, 1 }, { 0x1ea, 1 }, { 0x290, 64 }, { 0x1ec, 1 }, { 0x1f1, 123 }, { 0x2d0, 2560 },
	{ 0xd00, 492 }, { 0x13c, 4 },
};

/* A loader that sets the sentinel byte did not clear fields it does not
 * know: keep only the ones every loader fills. */
static void sanitize_boot_params(struct boot_params *bp)
{
	if (!bp->sentinel)
		return;
	static struct boot_params save;
	memset(&save, 0, sizeof(save));
	for (auto &r : boot_params_to_save)
		memcpy((char *)&save + r.off, (char *)bp + r.off, r.len);
	memcpy(bp, &save, sizeof(*bp));
}

static void copy_bootdata(char *real_mode_data)
{
	memcpy(&boot_params, real_mode_data, sizeof(boot_params));
	sanitize_boot_params(&boot_params);
	u64 cmd = boot_params.hdr.cmd_line_ptr | ((u64)boot_params.ext_cmd_line_ptr << 32);
	if (cmd) {
		/* Copy what the loader gave; the last byte always stays the
		 * terminator, whatever the loader left there. */
		memcpy(boot_command_line, __va(cmd), COMMAND_LINE_SIZE - 1);
		boot_command_line[COMMAND_LINE_SIZE - 1] = '\0';
	}
}

extern "C" void __noreturn x86_64_start_reservations(char *real_mode_data)
{
	(void)real_mode_data;
	x86_early_init_platform_quirks();
	start_kernel();
	__builtin_unreachable();
}

extern "C" void __noreturn x86_64_start_kernel(char *real_mode_data)
{
	clear_bss();
	/* Keep only the image mapping and build the direct map on demand. */
	early_top_pgt[511] = init_top_pgt[511];
	reset_early_page_tables();

	idt_setup_early_handler();
	sme_enable((struct boot_params *)__va(real_mode_data));
	sme_encrypt_kernel((struct boot_params *)__va(real_mode_data));
	sme_early_init();
	copy_bootdata((char *)__va(real_mode_data));

	x86_64_start_reservations(real_mode_data);
}
