// SPDX-License-Identifier: GPL-2.0
/*
 * Device memory in the kernel's address space, at its least: a physical
 * range is reached through its direct-map address; ranges the direct map
 * does not cover get uncached 2 MiB mappings there. The full remapping
 * with its own virtual area and memory types replaces this.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/spinlock.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/io.h>

#define _PAGE_PWT_BIT 0x008UL
#define _PAGE_PCD_BIT 0x010UL

static DEFINE_RAW_SPINLOCK(ioremap_lock);

/* Table pages for the device windows: a handful covers every chipset
 * and PCI window below 4 GiB. */
static u64 ioremap_tables[8][512] __aligned(PAGE_SIZE);
static unsigned int ioremap_tables_used;

static u64 *ioremap_table_page(void)
{
	if (ioremap_tables_used >= ARRAY_SIZE(ioremap_tables))
		return nullptr;
	return ioremap_tables[ioremap_tables_used++];
}

static u64 *table_of(u64 entry)
{
	return (u64 *)__va(entry & PTE_PFN_MASK);
}

static bool map_2m_uncached(u64 phys)
{
	unsigned long va = (unsigned long)__va(phys);
	u64 *pgd = &init_top_pgt[(va >> PGDIR_SHIFT) & 511];
	if (!(*pgd & _PAGE_PRESENT)) {
		u64 *pud = ioremap_table_page();
		if (!pud)
			return false;
		*pgd = __pa(pud) | _KERNPG_TABLE;
	}
	u64 *pud = &table_of(*pgd)[(va >> PUD_SHIFT) & 511];
	if (!(*pud & _PAGE_PRESENT)) {
		u64 *pmd = ioremap_table_page();
		if (!pmd)
			return false;
		*pud = __pa(pmd) | _KERNPG_TABLE;
	}
	u64 *pmd = &table_of(*pud)[(va >> PMD_SHIFT) & 511];
	if (!(*pmd & _PAGE_PRESENT)) {
		*pmd = phys | _KERNPG_TABLE | _PAGE_PSE | _PAGE_GLOBAL | _PAGE_NX | _PAGE_PCD_BIT | _PAGE_PWT_BIT;
		asm volatile("invlpg (%0)" : : "r"(va) : "memory");
	}
	return true;
}

void __iomem *ioremap(resource_size_t phys_addr, unsigned long size)
{
	if (!size)
		return nullptr;
	unsigned long flags;
	raw_spin_lock_irqsave(&ioremap_lock, flags);
	for (u64 p = ALIGN_DOWN((u64)phys_addr, (u64)PMD_SIZE); p < phys_addr + size; p += PMD_SIZE) {
		if (!map_2m_uncached(p)) {
			raw_spin_unlock_irqrestore(&ioremap_lock, flags);
			return nullptr;
		}
	}
	raw_spin_unlock_irqrestore(&ioremap_lock, flags);
	return (void __iomem *)__va(phys_addr);
}

void iounmap(volatile void __iomem *addr)
{
}
