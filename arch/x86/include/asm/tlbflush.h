/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Flushing translations of kernel mappings (arch/x86/mm/tlb.cpp). */
#include <tarvo/types.h>

extern unsigned long tlb_single_page_flush_ceiling;

static inline void __flush_tlb_one_kernel(unsigned long addr)
{
	asm volatile("invlpg (%0)" : : "r"(addr) : "memory");
}

extern "C" {
/* Every translation, global ones included, on every CPU. */
void flush_tlb_all(void);
void __flush_tlb_all(void);
void flush_tlb_local(void);
/* Kernel range: page by page up to the ceiling, else everything. */
void flush_tlb_kernel_range(unsigned long start, unsigned long end);
/* PCID arithmetic: the hardware tag of a kernel or user ASID, and CR3. */
u16 kern_pcid(u16 asid);
u16 user_pcid(u16 asid);
unsigned long build_cr3(unsigned long pgd_pa, u16 asid, bool pcid);
unsigned long build_cr3_noflush(unsigned long pgd_pa, u16 asid);
}
