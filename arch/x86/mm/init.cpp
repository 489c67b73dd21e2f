// SPDX-License-Identifier: GPL-2.0
/* The direct map of all memory in the kernel's final page tables. */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <asm/e820.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/processor.h>

unsigned long max_pfn_mapped;

static u64 *alloc_pgt_page(void)
{
	void *p = memblock_alloc(PAGE_SIZE, PAGE_SIZE);
	if (!p)
		panic("%s: Failed to allocate %zu bytes\n", "init_mem_mapping", (size_t)PAGE_SIZE);
	return (u64 *)p;
}

static u64 *table_of(u64 entry)
{
	return (u64 *)__va(entry & PTE_PFN_MASK);
}

/* Map [start, end) of physical memory at its direct-map address with
 * 2 MiB pages; table pages for levels above come from the boot allocator. */
static void __init kernel_physical_mapping_init(u64 start, u64 end, u64 nx)
{
	for (u64 addr = ALIGN_DOWN(start, (u64)PMD_SIZE); addr < end; addr += PMD_SIZE) {
		unsigned long va = (unsigned long)__va(addr);
		u64 *pgd = &init_top_pgt[(va >> PGDIR_SHIFT) & 511];
		if (!(*pgd & _PAGE_PRESENT)) {
			u64 *pud = alloc_pgt_page();
			*pgd = __pa(pud) | _KERNPG_TABLE;
		}
		u64 *pud = &table_of(*pgd)[(va >> PUD_SHIFT) & 511];
		if (!(*pud & _PAGE_PRESENT)) {
			u64 *pmd = alloc_pgt_page();
			*pud = __pa(pmd) | _KERNPG_TABLE;
		}
		u64 *pmd = &table_of(*pud)[(va >> PMD_SHIFT) & 511];
		*pmd = addr | _KERNPG_TABLE | _PAGE_PSE | _PAGE_GLOBAL | nx;
	}
	if (PFN_UP(end) > max_pfn_mapped)
		max_pfn_mapped = PFN_UP(end);
}

void __init init_mem_mapping(void)
{
	u64 nx = (cpuid_edx(0x80000001) & (1U << 20)) ? _PAGE_NX : 0;

	/* The static tables link the first GiB of the direct map to the
	 * identity tables; the direct map gets tables of its own. */
	init_top_pgt[(__PAGE_OFFSET_BASE_L4 >> PGDIR_SHIFT) & 511] = 0;

	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *e = &e820_table->entries[i];
		if (e->type != E820_TYPE_RAM && e->type != E820_TYPE_RESERVED_KERN &&
		    e->type != E820_TYPE_ACPI && e->type != E820_TYPE_NVS)
			continue;
		kernel_physical_mapping_init(e->addr, e->addr + e->size, nx);
	}
	/* The first MiB always: firmware tables and the legacy areas. */
	kernel_physical_mapping_init(0, 0x200000, nx);

	write_cr3(__pa_symbol(init_top_pgt));
	printk(KERN_DEBUG "init_memory_mapping: [mem %#010lx-%#010lx]\n", 0UL, (max_pfn_mapped << PAGE_SHIFT) - 1);
}
