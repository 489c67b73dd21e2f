// SPDX-License-Identifier: GPL-2.0
/*
 * The real-mode copy: a place below 1 MiB reserved while the memory map is
 * set up, filled at the early initcall level with the relocated blob whose
 * trampoline takes a starting processor into the kernel's 64-bit entry.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/irqflags.h>
#include <tarvo/bug.h>
#include <asm/page.h>
#include <asm/page_types.h>
#include <asm/pgtable.h>
#include <asm/processor.h>
#include <asm/set_memory.h>
#include <asm/tlbflush.h>
#include <asm/cpufeature.h>
#include <asm/realmode.h>

struct real_mode_header *real_mode_header;
u32 *trampoline_cr4_features;
u64 trampoline_pgd_entry;

extern "C" void secondary_startup_64(void);
extern u64 level3_ident_pgt[];

#define EFER_LMA_BIT (1ULL << 10)
#define X86_CR4_PCIDE_BIT (1UL << 17)

static size_t real_mode_size(void)
{
	return PAGE_ALIGN((size_t)(real_mode_blob_end - real_mode_blob));
}

void __init reserve_real_mode(void)
{
	if (real_mode_header)
		return;
	size_t size = real_mode_size();
	if (!size)
		return;
	WARN_ON(slab_is_available());
	phys_addr_t mem = memblock_phys_alloc_range(size, PAGE_SIZE, 0, 1 << 20);
	if (!mem)
		pr_info("No sub-1M memory is available for the trampoline\n");
	else
		real_mode_header = (struct real_mode_header *)__va(mem);
	/* The firmware's low memory is never handed out. */
	memblock_reserve(0, 1 << 20);
}

void __init init_real_mode(void)
{
	if (!real_mode_header)
		panic("Real mode trampoline was not allocated");

	size_t size = real_mode_size();
	u8 *base = (u8 *)real_mode_header;
	u32 phys = (u32)__pa(base);
	size_t blob_len = (size_t)(real_mode_blob_end - real_mode_blob);
	memset(base, 0, size);
	memcpy(base, real_mode_blob, blob_len);
	int err = real_mode_relocate(base, size, real_mode_relocs, (size_t)(real_mode_relocs_end - real_mode_relocs),
				     phys);
	if (err)
		panic("Real mode trampoline relocation failed (%d)", err);

	struct trampoline_header *th = (struct trampoline_header *)__va(real_mode_header->trampoline_header);
	th->efer = native_read_msr(MSR_EFER) & ~EFER_LMA_BIT;
	th->start = (u64)secondary_startup_64;
	th->cr4 = (u32)__read_cr4();
	th->flags = 0;
	trampoline_cr4_features = &th->cr4;

	/* Low memory identity-mapped, and every kernel mapping as the kernel
	 * has it. */
	u64 *pgd = (u64 *)__va(real_mode_header->trampoline_pgd);
	trampoline_pgd_entry = __pa_symbol(level3_ident_pgt) | _KERNPG_TABLE;
	pgd[0] = trampoline_pgd_entry;
	for (unsigned long i = pgd_index(PAGE_OFFSET); i < 512; i++)
		pgd[i] = init_top_pgt[i];

	/* The copy: data except the text; read-only up to ro_end. */
	unsigned long va = (unsigned long)base;
	unsigned long ro_size = PAGE_ALIGN(real_mode_header->ro_end) - phys;
	unsigned long text_start = (unsigned long)__va(real_mode_header->text_start);
	set_memory_nx(va, (int)(size >> PAGE_SHIFT));
	set_memory_ro(va, (int)(ro_size >> PAGE_SHIFT));
	set_memory_x(text_start, (int)((va + ro_size - text_start) >> PAGE_SHIFT));
}

static int __init do_init_real_mode(void)
{
	init_real_mode();
	return 0;
}
early_initcall(do_init_real_mode);

/* The reboot path runs on the trampoline's tables. */
void load_trampoline_pgtable(void)
{
	unsigned long flags;
	if (__read_cr4() & X86_CR4_PCIDE_BIT) {
		local_irq_save(flags);
		__write_cr4(__read_cr4() & ~X86_CR4_PCIDE_BIT);
		local_irq_restore(flags);
	}
	write_cr3(real_mode_header->trampoline_pgd);
	__flush_tlb_all();
}
