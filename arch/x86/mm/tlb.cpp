// SPDX-License-Identifier: GPL-2.0
/*
 * TLB flushing of kernel mappings. This processor has no PCID, so every
 * address-space switch flushes its non-global entries; the PCID encodings
 * below are what CR3 would carry on a processor that has it.
 */
#include <tarvo/kernel.h>
#include <tarvo/irqflags.h>
#include <tarvo/smp.h>
#include <asm/tlbflush.h>
#include <asm/processor.h>

#define X86_CR4_PGE_BIT (1UL << 7)
#define X86_CR3_PCID_NOFLUSH (1UL << 63)
#define PTI_USER_PCID_BIT 11
#define TLB_NR_DYN_ASIDS 6

unsigned long tlb_single_page_flush_ceiling = 33;

static inline void native_write_cr4(unsigned long v) { asm volatile("mov %0, %%cr4" : : "r"(v) : "memory"); }

/* Toggling the global-pages bit drops every translation, global ones too. */
extern "C" void __flush_tlb_all(void)
{
	unsigned long flags;
	local_irq_save(flags);
	unsigned long cr4 = __read_cr4();
	if (cr4 & X86_CR4_PGE_BIT) {
		native_write_cr4(cr4 ^ X86_CR4_PGE_BIT);
		native_write_cr4(cr4);
	} else {
		write_cr3(__read_cr3());
	}
	local_irq_restore(flags);
}

extern "C" void flush_tlb_local(void)
{
	write_cr3(__read_cr3());
}

static void do_flush_tlb_all(void *info)
{
	__flush_tlb_all();
}

/* Every online processor drops every translation, and the caller waits for all of them. */
extern "C" void flush_tlb_all(void)
{
	on_each_cpu(do_flush_tlb_all, nullptr, 1);
}

struct kernel_range {
	unsigned long start, end;
};

static void do_kernel_range_flush(void *info)
{
	auto *r = (struct kernel_range *)info;
	for (unsigned long addr = r->start & ~0xfffUL; addr < r->end; addr += 4096)
		__flush_tlb_one_kernel(addr);
}

/*
 * Kernel mappings are shared by every processor, so each of them flushes:
 * page by page up to the ceiling, everything above it.
 */
extern "C" void flush_tlb_kernel_range(unsigned long start, unsigned long end)
{
	if (end == ~0UL || end < start || ((end - start) >> 12) > tlb_single_page_flush_ceiling) {
		flush_tlb_all();
		return;
	}
	struct kernel_range r = {start, end};
	on_each_cpu(do_kernel_range_flush, &r, 1);
}

/* ASID n of a CPU is hardware PCID n + 1; 0 stays for the non-PCID case. */
extern "C" u16 kern_pcid(u16 asid)
{
	return asid + 1;
}

extern "C" u16 user_pcid(u16 asid)
{
	return kern_pcid(asid) | (1U << PTI_USER_PCID_BIT);
}

extern "C" unsigned long build_cr3(unsigned long pgd_pa, u16 asid, bool pcid)
{
	if (pcid)
		return pgd_pa | kern_pcid(asid);
	return pgd_pa;
}

extern "C" unsigned long build_cr3_noflush(unsigned long pgd_pa, u16 asid)
{
	return build_cr3(pgd_pa, asid, true) | X86_CR3_PCID_NOFLUSH;
}
