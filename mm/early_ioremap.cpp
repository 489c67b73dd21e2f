// SPDX-License-Identifier: GPL-2.0
/*
 * Boot remapping: eight windows of 64 pages in the fixed map lend boot code
 * a view of physical memory before the page allocator and vmalloc exist.
 * A mapping is given back with the same address and size it was made with.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/early_ioremap.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/bug.h>
#include <asm/fixmap.h>
#include <asm/pgtable.h>
#include <tarvo/errno.h>

#ifndef PAGE_ALIGN
#define PAGE_ALIGN(x) (((x) + PAGE_SIZE - 1) & PAGE_MASK)
#endif

static int early_ioremap_debug __initdata;
static int after_paging_init __initdata;
static void *prev_map[FIX_BTMAPS_SLOTS] __initdata;
static unsigned long prev_size[FIX_BTMAPS_SLOTS] __initdata;
static unsigned long slot_virt[FIX_BTMAPS_SLOTS] __initdata;

extern pteval_t __default_kernel_pte_mask;

static int __init early_ioremap_debug_setup(char *str)
{
	early_ioremap_debug = 1;
	return 0;
}
early_param("early_ioremap_debug", early_ioremap_debug_setup);

extern "C" void __init early_ioremap_reset(void)
{
	after_paging_init = 1;
}

extern "C" void __init early_ioremap_setup(void)
{
	for (int i = 0; i < FIX_BTMAPS_SLOTS; i++)
		if (WARN_ON(prev_map[i]))
			break;
	for (int i = 0; i < FIX_BTMAPS_SLOTS; i++)
		slot_virt[i] = __fix_to_virt(FIX_BTMAP_BEGIN - NR_FIX_BTMAPS * i);
}

static int __init check_early_ioremap_leak(void)
{
	int count = 0;
	for (int i = 0; i < FIX_BTMAPS_SLOTS; i++)
		if (prev_map[i])
			count++;
	if (WARN(count, "Debug warning: early ioremap leak of %d areas detected.\n"
			"please boot with early_ioremap_debug and report the dmesg.\n", count))
		return 1;
	return 0;
}
late_initcall(check_early_ioremap_leak);

/* Both setters are the boot one here: the ordinary fixed-map setter is never switched to. */
static void set_btmap(unsigned int idx, phys_addr_t phys, u64 prot)
{
	__early_set_fixmap(idx, phys, prot);
}

static void __init *__early_ioremap(resource_size_t phys_addr, unsigned long size, u64 prot)
{
	int slot = -1;
	WARN_ON(system_state >= SYSTEM_RUNNING);

	for (int i = 0; i < FIX_BTMAPS_SLOTS; i++) {
		if (!prev_map[i]) {
			slot = i;
			break;
		}
	}
	if (WARN(slot < 0, "%s(%pa, %08lx) not found slot\n", __func__, &phys_addr, size))
		return nullptr;

	resource_size_t last_addr = phys_addr + size - 1;
	if (WARN_ON(!size || last_addr < phys_addr))
		return nullptr;
	prev_size[slot] = size;

	unsigned long offset = phys_addr & ~PAGE_MASK;
	phys_addr &= PAGE_MASK;
	size = (unsigned long)(PAGE_ALIGN(last_addr + 1) - phys_addr);
	unsigned int nrpages = (unsigned int)(size >> PAGE_SHIFT);
	if (WARN_ON(nrpages > NR_FIX_BTMAPS))
		return nullptr;

	unsigned int idx = FIX_BTMAP_BEGIN - NR_FIX_BTMAPS * slot;
	while (nrpages > 0) {
		set_btmap(idx, phys_addr, prot);
		phys_addr += PAGE_SIZE;
		--idx;
		--nrpages;
	}
	WARN(early_ioremap_debug, "%s(%pa, %08lx) [%d] => %08lx + %08lx\n", __func__, &phys_addr, size, slot,
	     offset, slot_virt[slot]);
	prev_map[slot] = (void *)(offset + slot_virt[slot]);
	return prev_map[slot];
}

extern "C" void __init early_iounmap(void __iomem *addr, unsigned long size)
{
	int slot = -1;
	for (int i = 0; i < FIX_BTMAPS_SLOTS; i++) {
		if (prev_map[i] == addr) {
			slot = i;
			break;
		}
	}
	if (WARN(slot < 0, "%s(%p, %08lx) not found slot\n", __func__, addr, size))
		return;
	if (WARN(prev_size[slot] != size, "%s(%p, %08lx) [%d] size not consistent %08lx\n", __func__, addr, size,
		 slot, prev_size[slot]))
		return;
	WARN(early_ioremap_debug, "%s(%p, %08lx) [%d]\n", __func__, addr, size, slot);

	unsigned long virt_addr = (unsigned long)addr;
	if (WARN_ON(virt_addr < __fix_to_virt(FIX_BTMAP_BEGIN)))
		return;
	unsigned long offset = virt_addr & ~PAGE_MASK;
	unsigned int nrpages = (unsigned int)(PAGE_ALIGN(offset + size) >> PAGE_SHIFT);
	unsigned int idx = FIX_BTMAP_BEGIN - NR_FIX_BTMAPS * slot;
	while (nrpages > 0) {
		set_btmap(idx, 0, 0);
		--idx;
		--nrpages;
	}
	prev_map[slot] = nullptr;
}

extern "C" void __init __iomem *early_ioremap(resource_size_t phys_addr, unsigned long size)
{
	return __early_ioremap(phys_addr, size, FIXMAP_PAGE_IO & __default_kernel_pte_mask);
}

extern "C" void __init *early_memremap(resource_size_t phys_addr, unsigned long size)
{
	u64 prot = early_memremap_pgprot_adjust(phys_addr, size, FIXMAP_PAGE_NORMAL & __default_kernel_pte_mask);
	return __early_ioremap(phys_addr, size, prot);
}

extern "C" void __init *early_memremap_ro(resource_size_t phys_addr, unsigned long size)
{
	u64 prot = early_memremap_pgprot_adjust(phys_addr, size, FIXMAP_PAGE_RO & __default_kernel_pte_mask);
	return __early_ioremap(phys_addr, size, prot);
}

extern "C" void __init *early_memremap_prot(resource_size_t phys_addr, unsigned long size, unsigned long prot_val)
{
	return __early_ioremap(phys_addr, size, prot_val);
}

extern "C" void __init early_memunmap(void *addr, unsigned long size)
{
	early_iounmap((void __iomem *)addr, size);
}

#define MAX_MAP_CHUNK (NR_FIX_BTMAPS << PAGE_SHIFT)

extern "C" int __init copy_from_early_mem(void *dest, phys_addr_t src, unsigned long size)
{
	while (size) {
		unsigned long slop = src & ~PAGE_MASK;
		unsigned long clen = min(size, MAX_MAP_CHUNK - slop);
		void *p = early_memremap(src & PAGE_MASK, clen + slop);
		if (!p)
			return -ENOMEM;
		memcpy(dest, (char *)p + slop, clen);
		early_memunmap(p, clen + slop);
		dest = (char *)dest + clen;
		src += clen;
		size -= clen;
	}
	return 0;
}
