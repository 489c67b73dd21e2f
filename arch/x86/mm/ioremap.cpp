// SPDX-License-Identifier: GPL-2.0
/*
 * Device memory in kernel virtual space: the cache mode of the physical
 * range is reserved first, then a vmalloc-space area is mapped to it.
 * Ordinary RAM is never remapped this way.
 */
#include <tarvo/kernel.h>
#include <tarvo/vmalloc.h>
#include <tarvo/memblock.h>
#include <tarvo/bug.h>
#include <tarvo/slab.h>
#include <asm/io.h>
#include <asm/memtype.h>
#include <asm/pgtable.h>
#include <asm/page.h>
#include <asm/e820.h>
#include <asm/tlbflush.h>
#include <tarvo/spinlock.h>
#include <tarvo/page.h>

extern pteval_t __default_kernel_pte_mask;

#define PHYS_BITS 52

static bool e820_ram_page(u64 pa)
{
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *e = &e820_table->entries[i];
		if (e->type == E820_TYPE_RAM && pa >= e->addr && pa - e->addr < e->size)
			return true;
	}
	return false;
}

/* RAM handed to the page allocator: any page of the range that is not
 * reserved makes it system RAM. */
static bool range_is_system_ram(u64 start, u64 last)
{
	for (u64 pa = start & PAGE_MASK; pa <= last; pa += PAGE_SIZE) {
		if (!e820_ram_page(pa))
			continue;
		if (!memblock_is_reserved(pa))
			return true;
		if (pa + PAGE_SIZE < pa)
			break;
	}
	return false;
}

/*
 * Before the vmalloc area exists (firmware tables and the local APIC are
 * read during the architecture set-up), a range is reached through its
 * direct-map address; pages the direct map lacks are mapped there
 * uncached and stay so.
 */
static DEFINE_SPINLOCK(early_ioremap_lock);

static u64 *early_table(u64 *entry)
{
	if (!entry_present(*entry)) {
		void *t = slab_is_available() ? (void *)get_zeroed_page(GFP_ATOMIC) : memblock_alloc(PAGE_SIZE, PAGE_SIZE);
		if (!t)
			return nullptr;
		*entry = __pa(t) | _KERNPG_TABLE;
	}
	if (entry_large(*entry))
		return nullptr;
	return entry_table(*entry);
}

static void __iomem *early_ioremap_direct(resource_size_t phys_addr, unsigned long size)
{
	pteval_t prot = (__PAGE_KERNEL | cachemode2protval(_PAGE_CACHE_MODE_UC)) & __supported_pte_mask;
	unsigned long flags;
	spin_lock_irqsave(&early_ioremap_lock, flags);
	for (u64 pa = phys_addr & PAGE_MASK; pa < phys_addr + size; pa += PAGE_SIZE) {
		unsigned long va = (unsigned long)__va(pa);
		unsigned int level;
		u64 *e = lookup_address(va, &level);
		if (e && entry_present(*e))
			continue;
		u64 *pud = early_table(&init_top_pgt[pgd_index(va)]);
		u64 *pmd = pud ? early_table(&pud[pud_index(va)]) : nullptr;
		u64 *pte = pmd ? early_table(&pmd[pmd_index(va)]) : nullptr;
		if (!pte) {
			spin_unlock_irqrestore(&early_ioremap_lock, flags);
			return nullptr;
		}
		pte[pte_index(va)] = pa | prot;
		__flush_tlb_one_kernel(va);
	}
	spin_unlock_irqrestore(&early_ioremap_lock, flags);
	return (void __iomem *)__va(phys_addr);
}

static void __iomem *__ioremap_caller(resource_size_t phys_addr, unsigned long size, enum page_cache_mode pcm,
				      const void *caller)
{
	resource_size_t last = phys_addr + size - 1;
	if (!size || last < phys_addr)
		return nullptr;
	if (phys_addr >> PHYS_BITS) {
		pr_warn("ioremap: invalid physical address %llx\n", (unsigned long long)phys_addr);
		WARN_ON_ONCE(1);
		return nullptr;
	}
	if (!vmalloc_area_ready())
		return early_ioremap_direct(phys_addr, size);
	if (range_is_system_ram(phys_addr, last)) {
		WARN_ONCE(1, "ioremap on RAM at %pa - %pa\n", &phys_addr, &last);
		return nullptr;
	}
	unsigned long offset = phys_addr & ~PAGE_MASK;
	phys_addr &= PAGE_MASK;
	size = PAGE_ALIGN(last + 1) - phys_addr;

	enum page_cache_mode new_pcm;
	int retval = memtype_reserve(phys_addr, phys_addr + size, pcm, &new_pcm);
	if (retval) {
		pr_err("ioremap memtype_reserve failed %d\n", retval);
		return nullptr;
	}
	/* A weaker mode than asked for is fine only towards uncached. */
	if (new_pcm != pcm && !(pcm == _PAGE_CACHE_MODE_UC_MINUS || pcm == _PAGE_CACHE_MODE_UC ||
				(pcm == _PAGE_CACHE_MODE_WC && new_pcm == _PAGE_CACHE_MODE_UC_MINUS))) {
		pr_err("ioremap error for 0x%llx-0x%llx, requested 0x%x, got 0x%x\n", (unsigned long long)phys_addr,
		       (unsigned long long)(phys_addr + size), pcm, new_pcm);
		memtype_free(phys_addr, phys_addr + size);
		return nullptr;
	}
	pcm = new_pcm;
	pteval_t prot = 0x8000000000000163UL & __default_kernel_pte_mask;
	switch (pcm) {
	case _PAGE_CACHE_MODE_UC_MINUS:
	case _PAGE_CACHE_MODE_WC:
	case _PAGE_CACHE_MODE_WT:
		prot |= cachemode2protval(pcm);
		break;
	case _PAGE_CACHE_MODE_WB:
		break;
	default:
		prot |= cachemode2protval(_PAGE_CACHE_MODE_UC);
		break;
	}
	struct vm_struct *area = get_vm_area_caller(size, VM_IOREMAP, caller);
	if (!area) {
		memtype_free(phys_addr, phys_addr + size);
		return nullptr;
	}
	area->phys_addr = phys_addr;
	unsigned long vaddr = (unsigned long)area->addr;
	if (ioremap_page_range(vaddr, vaddr + size, phys_addr, prot)) {
		free_vm_area(area);
		memtype_free(phys_addr, phys_addr + size);
		return nullptr;
	}
	return (void __iomem *)(vaddr + offset);
}

void __iomem *ioremap(resource_size_t phys_addr, unsigned long size)
{
	return __ioremap_caller(phys_addr, size, _PAGE_CACHE_MODE_UC_MINUS, __builtin_return_address(0));
}

void __iomem *ioremap_uc(resource_size_t phys_addr, unsigned long size)
{
	return __ioremap_caller(phys_addr, size, _PAGE_CACHE_MODE_UC, __builtin_return_address(0));
}

void __iomem *ioremap_wc(resource_size_t phys_addr, unsigned long size)
{
	return __ioremap_caller(phys_addr, size, _PAGE_CACHE_MODE_WC, __builtin_return_address(0));
}

void __iomem *ioremap_wt(resource_size_t phys_addr, unsigned long size)
{
	return __ioremap_caller(phys_addr, size, _PAGE_CACHE_MODE_WT, __builtin_return_address(0));
}

void __iomem *ioremap_cache(resource_size_t phys_addr, unsigned long size)
{
	return __ioremap_caller(phys_addr, size, _PAGE_CACHE_MODE_WB, __builtin_return_address(0));
}

void iounmap(volatile void __iomem *addr)
{
	/* Boot-time mappings through the direct map stay. */
	if (!is_vmalloc_addr((void *)addr))
		return;
	void *a = (void *)((unsigned long)addr & PAGE_MASK);
	struct vm_struct *p = find_vm_area(a);
	if (!p) {
		pr_err("iounmap: bad address %p\n", a);
		dump_stack();
		return;
	}
	unsigned long size = (p->flags & VM_NO_GUARD) ? p->size : p->size - PAGE_SIZE;
	memtype_free(p->phys_addr, p->phys_addr + size);
	struct vm_struct *o = remove_vm_area(a);
	BUG_ON(p != o || o == nullptr);
	kfree(p);
}
