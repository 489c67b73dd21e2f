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
#include <asm/tlbflush.h>

extern "C" unsigned long vmem_altmap_offset(struct vmem_altmap *altmap)
{
	/* Frames from the base whose descriptors are valid: the reserve and the map itself. */
	return altmap ? altmap->reserve + altmap->free : 0;
}

/* A block of the memory map carved from the start of the memory it describes. */
static void *altmap_alloc_block(unsigned long size, struct vmem_altmap *altmap)
{
	unsigned long nr_pfns = size >> PAGE_SHIFT;
	unsigned long pfn = altmap->base_pfn + altmap->reserve + altmap->alloc + altmap->align;
	unsigned long align = ALIGN(pfn, nr_pfns) - pfn;
	if (nr_pfns + align > altmap->free - altmap->alloc - altmap->align)
		return nullptr;
	altmap->alloc += nr_pfns;
	altmap->align += align;
	return __va(PFN_PHYS(pfn + align));
}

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
		void *block = altmap ? altmap_alloc_block(PMD_SIZE, altmap) : vmemmap_alloc(PMD_SIZE, node);
		if (!block)
			return -ENOMEM;
		*pmd = __pa(block) | _KERNPG_TABLE | _PAGE_PSE | _PAGE_GLOBAL | nx;
	}
	return 0;
}

static void free_vmemmap_block(void *block, struct vmem_altmap *altmap)
{
	if (altmap) {
		altmap->alloc -= PMD_SIZE >> PAGE_SHIFT;
		return;
	}
	struct page *page = virt_to_page(block);
	if (PageReserved(page)) {
		/* From start-up memory: its pages go to the allocator one by one. */
		free_reserved_area(block, (char *)block + PMD_SIZE, -1, nullptr);
		return;
	}
	__free_pages(page, get_order(PMD_SIZE));
}

/*
 * Unmaps the memory map [start, end) and frees the 2 MiB blocks behind it.
 * Sections' maps are whole 2 MiB blocks, so no block is shared with a map
 * still in use.
 */
extern "C" void vmemmap_free(unsigned long start, unsigned long end, struct vmem_altmap *altmap)
{
	for (unsigned long addr = ALIGN_DOWN(start, PMD_SIZE); addr < end; addr += PMD_SIZE) {
		u64 *pgd = &init_top_pgt[(addr >> PGDIR_SHIFT) & 511];
		if (!(*pgd & _PAGE_PRESENT))
			continue;
		u64 *pud = &((u64 *)__va(*pgd & PTE_PFN_MASK))[(addr >> PUD_SHIFT) & 511];
		if (!(*pud & _PAGE_PRESENT))
			continue;
		u64 *pmd = &((u64 *)__va(*pud & PTE_PFN_MASK))[(addr >> PMD_SHIFT) & 511];
		if (!(*pmd & _PAGE_PRESENT) || !(*pmd & _PAGE_PSE))
			continue;
		void *block = __va(*pmd & PTE_PFN_MASK & ~(PMD_SIZE - 1));
		WRITE_ONCE(*pmd, 0);
		flush_tlb_all();
		free_vmemmap_block(block, altmap);
	}
}
