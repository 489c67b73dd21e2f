// SPDX-License-Identifier: GPL-2.0
/* Coherent buffers for devices that address physical memory directly. */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/device.h>
#include <tarvo/dma-mapping.h>
#include <tarvo/string.h>

extern "C" void *dma_alloc_attrs(struct device *dev, size_t size, dma_addr_t *dma_handle, gfp_t flag,
				 unsigned long attrs)
{
	if (!size)
		return nullptr;
	/* The zone modifiers are the mapping layer's to choose; callers' requests are cleared. */
	flag &= ~(__GFP_DMA | __GFP_DMA32 | __GFP_HIGHMEM | __GFP_COMP);
	if (attrs & DMA_ATTR_NO_WARN)
		flag |= __GFP_NOWARN;
	int nid = dev ? dev_to_node(dev) : NUMA_NO_NODE;
	struct page *page = alloc_pages_node(nid, flag, get_order(size));
	if (!page)
		return nullptr;
	void *ret = page_address(page);
	memset(ret, 0, PAGE_SIZE << get_order(size));
	*dma_handle = (dma_addr_t)page_to_phys(page);
	return ret;
}

extern "C" void dma_free_attrs(struct device *dev, size_t size, void *cpu_addr, dma_addr_t dma_handle,
			       unsigned long attrs)
{
	if (!cpu_addr)
		return;
	free_pages((unsigned long)cpu_addr, get_order(size));
}
