// SPDX-License-Identifier: GPL-2.0
/*
 * The page table behind the boot remapping windows of the fixed map: one
 * 4 KiB table covering the 2 MiB below the fixed-map entries that the image's
 * own tables already provide.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/early_ioremap.h>
#include <asm/fixmap.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/tlbflush.h>

extern "C" u64 level2_fixmap_pgt[512];

static u64 bm_pte[512] __aligned(4096);

static inline unsigned int pmd_index_of(unsigned long addr) { return (addr >> 21) & 511; }
static inline unsigned int pte_index_of(unsigned long addr) { return (addr >> 12) & 511; }

extern "C" void __init early_ioremap_init(void)
{
	unsigned long base = __fix_to_virt(FIX_BTMAP_BEGIN);
	/* All boot windows lie within the one table. */
	BUILD_BUG_ON((FIXADDR_TOP - ((unsigned long)FIX_BTMAP_BEGIN << 12)) >> 21 !=
		     (FIXADDR_TOP - ((unsigned long)FIX_BTMAP_END << 12)) >> 21);
	early_ioremap_setup();
	level2_fixmap_pgt[pmd_index_of(base)] = __pa_symbol(bm_pte) | 0x63;	/* present, writable, accessed, dirty */
	__flush_tlb_one_kernel(base);
}

extern "C" void __early_set_fixmap(unsigned int idx, phys_addr_t phys, u64 prot)
{
	unsigned long addr = __fix_to_virt(idx);
	u64 *pte = &bm_pte[pte_index_of(addr)];
	if (prot)
		WRITE_ONCE(*pte, (phys & ~0xfffUL) | (prot & __supported_pte_mask));
	else
		WRITE_ONCE(*pte, 0);
	__flush_tlb_one_kernel(addr);
}

/* No memory encryption on this platform: protections stay as asked. */
extern "C" u64 early_memremap_pgprot_adjust(resource_size_t phys_addr, unsigned long size, u64 prot)
{
	return prot;
}
