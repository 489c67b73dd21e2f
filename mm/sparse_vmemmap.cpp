// SPDX-License-Identifier: GPL-2.0
/*
 * Populating the virtual memory map: the descriptors of a 128 MiB section
 * take exactly 2 MiB, mapped with one large page from boot memory at start-up
 * or from the page allocator when memory is hot-added.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/memblock.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <asm/page.h>
#include <asm/pgtable.h>

static void *vmemmap_alloc(unsigned long size, int node)
{
	if (mem_init_done) {
		struct page *page = alloc_pages_node(node, GFP_KERNEL | __GFP_ZERO | __GFP_NOWARN, get_order(size));
		if (!page) {
			warn_alloc(GFP_KERNEL, nullptr, "vmemmap alloc failure: order:%u", get_order(size));
			return nullptr;
		}
		return page_address(page);
	}
	return memblock_alloc_try_nid(size, size, 0, MEMBLOCK_ALLOC_ACCESSIBLE, node);
}

static u64 *vmemmap_table(u64 *entry, int node)
{
	if (!(*entry & _PAGE_PRESENT)) {
		void *p = vmemmap_alloc(PAGE_SIZE, node);
		if (!p)
			return nullptr;
		memset(p, 0, PAGE_SIZE);
		*entry = __pa(p) | _KERNPG_TABLE;
	}
	return (u64 *)__va(*entry & PTE_PFN_MASK);
}

extern "C" int vmemmap_populate(unsigned long start, unsigned long end, int node, struct vmem_altmap *altmap)
{
	u64 nx = _PAGE_NX;
	for (unsigned long addr = ALIGN_DOWN(start, PMD_SIZE); addr < end; addr += PMD_SIZE) {
		u64 *pgd = &init_top_pgt[(addr >> PGDIR_SHIFT) & 511];
		u64 *pud_table = vmemmap_table(pgd, node);
		if (!pud_table)
			return -ENOMEM;
		u64 *pud = &pud_table[(addr >> PUD_SHIFT) & 511];
		u64 *pmd_table = vmemmap_table(pud, node);
		if (!pmd_table)
			return -ENOMEM;
		u64 *pmd = &pmd_table[(addr >> PMD_SHIFT) & 511];
		if (*pmd & _PAGE_PRESENT)
			continue;
		void *block = vmemmap_alloc(PMD_SIZE, node);
		if (!block)
			return -ENOMEM;
		*pmd = __pa(block) | _KERNPG_TABLE | _PAGE_PSE | _PAGE_GLOBAL | nx;
	}
	return 0;
}
