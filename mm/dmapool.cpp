// SPDX-License-Identifier: GPL-2.0
/*
 * DMA pools: blocks of one size carved from coherent allocations ("pages")
 * of a device. Every free block starts with the offset of the next free
 * block of its page; a block never crosses a multiple of the pool's boundary.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/device.h>
#include <tarvo/devres.h>
#include <tarvo/dma-mapping.h>
#include <tarvo/dmapool.h>
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/spinlock.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/printk.h>


struct dma_pool {
	struct list_head page_list;
	spinlock_t lock;
	size_t size;
	struct device *dev;
	size_t allocation;
	size_t boundary;
	char name[32];
	struct list_head pools;
};

struct dma_page {
	struct list_head page_list;
	void *vaddr;
	dma_addr_t dma;
	unsigned int in_use;
	unsigned int offset;
};

static DEFINE_MUTEX(pools_lock);
static DEFINE_MUTEX(pools_reg_lock);

/* Devices are often made zeroed: their pool list starts on first use. */
static struct list_head *dev_pools(struct device *dev)
{
	if (!dev->dma_pools.next)
		INIT_LIST_HEAD(&dev->dma_pools);
	return &dev->dma_pools;
}

static void pool_err(struct dma_pool *pool, const char *fmt, const char *fn, void *addr, dma_addr_t dma, bool with_dma)
{
	const char *dname = pool->dev ? dev_name(pool->dev) : "";
	if (with_dma)
		pr_err("%s%s%s %s, %p/%pad (bad dma)\n", dname, *dname ? ": " : "", fn, pool->name, addr, &dma);
	else
		pr_err("%s%s%s %s, %p busy\n", dname, *dname ? ": " : "", fn, pool->name, addr);
}

size_t pools_show(struct device *dev, char *buf)
{
	size_t size = 4096;
	int len = scnprintf(buf, size, "poolinfo - 0.1\n");
	mutex_lock(&pools_lock);
	struct dma_pool *pool;
	list_for_each_entry(pool, dev_pools(dev), pools) {
		unsigned int pages = 0, blocks = 0;
		unsigned long flags;
		spin_lock_irqsave(&pool->lock, flags);
		struct dma_page *page;
		list_for_each_entry(page, &pool->page_list, page_list) {
			pages++;
			blocks += page->in_use;
		}
		spin_unlock_irqrestore(&pool->lock, flags);
		len += scnprintf(buf + len, size - (size_t)len, "%-16s %4u %4zu %4zu %2u\n", pool->name, blocks,
				 (size_t)pages * (pool->allocation / pool->size), pool->size, pages);
	}
	mutex_unlock(&pools_lock);
	return (size_t)len;
}

extern "C" struct dma_pool *dma_pool_create(const char *name, struct device *dev, size_t size, size_t align,
					    size_t boundary)
{
	if (!dev)
		return nullptr;
	if (align == 0)
		align = 1;
	else if (align & (align - 1))
		return nullptr;
	if (size == 0)
		return nullptr;
	if (size < 4)
		size = 4;
	/* A size near the top of the range would wrap when rounded. */
	if (size > SIZE_MAX - align)
		return nullptr;
	size = ALIGN(size, align);
	size_t allocation = max(size, (size_t)PAGE_SIZE);
	if (!boundary)
		boundary = allocation;
	else if (boundary < size || (boundary & (boundary - 1)))
		return nullptr;

	auto *retval = (struct dma_pool *)kmalloc(sizeof(struct dma_pool), GFP_KERNEL);
	if (!retval)
		return nullptr;
	strscpy(retval->name, name, sizeof(retval->name));
	retval->dev = dev;
	INIT_LIST_HEAD(&retval->page_list);
	spin_lock_init(&retval->lock);
	retval->size = size;
	retval->boundary = boundary;
	retval->allocation = allocation;
	INIT_LIST_HEAD(&retval->pools);

	mutex_lock(&pools_reg_lock);
	mutex_lock(&pools_lock);
	list_add(&retval->pools, dev_pools(dev));
	mutex_unlock(&pools_lock);
	/* The "pools" attribute appears with sysfs device files; the listing is pools_show. */
	mutex_unlock(&pools_reg_lock);
	return retval;
}

static void pool_initialise_page(struct dma_pool *pool, struct dma_page *page)
{
	unsigned int offset = 0;
	size_t next_boundary = pool->boundary;
	do {
		size_t next = offset + pool->size;
		if (unlikely(next + pool->size >= next_boundary)) {
			next = next_boundary;
			next_boundary += pool->boundary;
		}
		*(int *)((u8 *)page->vaddr + offset) = (int)next;
		offset = (unsigned int)next;
	} while (offset < pool->allocation);
}

static struct dma_page *pool_alloc_page(struct dma_pool *pool, gfp_t mem_flags)
{
	auto *page = (struct dma_page *)kmalloc(sizeof(struct dma_page), mem_flags & ~__GFP_ZERO);
	if (!page)
		return nullptr;
	page->vaddr = dma_alloc_coherent(pool->dev, pool->allocation, &page->dma, mem_flags & ~__GFP_ZERO);
	if (!page->vaddr) {
		kfree(page);
		return nullptr;
	}
	pool_initialise_page(pool, page);
	page->in_use = 0;
	page->offset = 0;
	return page;
}

static inline bool is_page_busy(struct dma_page *page) { return page->in_use != 0; }

extern "C" void dma_pool_destroy(struct dma_pool *pool)
{
	if (!pool)
		return;
	mutex_lock(&pools_reg_lock);
	mutex_lock(&pools_lock);
	list_del(&pool->pools);
	mutex_unlock(&pools_lock);
	mutex_unlock(&pools_reg_lock);

	struct dma_page *page, *tmp;
	list_for_each_entry_safe(page, tmp, &pool->page_list, page_list) {
		if (is_page_busy(page)) {
			/* Still in use by the device: the memory stays, only the record goes. */
			pool_err(pool, nullptr, "dma_pool_destroy", page->vaddr, 0, false);
		} else {
			dma_free_coherent(pool->dev, pool->allocation, page->vaddr, page->dma);
		}
		list_del(&page->page_list);
		kfree(page);
	}
	kfree(pool);
}

extern "C" void *dma_pool_alloc(struct dma_pool *pool, gfp_t mem_flags, dma_addr_t *handle)
{
	unsigned long flags;
	struct dma_page *page;

	spin_lock_irqsave(&pool->lock, flags);
	list_for_each_entry(page, &pool->page_list, page_list) {
		if (page->offset < pool->allocation)
			goto ready;
	}
	/* The lock is dropped to add a page: two callers may each add one. */
	spin_unlock_irqrestore(&pool->lock, flags);
	page = pool_alloc_page(pool, mem_flags);
	if (!page)
		return nullptr;
	spin_lock_irqsave(&pool->lock, flags);
	list_add(&page->page_list, &pool->page_list);
ready:
	page->in_use++;
	unsigned int offset = page->offset;
	u8 *retval = (u8 *)page->vaddr + offset;
	page->offset = (unsigned int)*(int *)retval;
	*handle = offset + page->dma;
	spin_unlock_irqrestore(&pool->lock, flags);

	if (init_on_alloc || (mem_flags & __GFP_ZERO))
		memset(retval, 0, pool->size);
	return retval;
}

static struct dma_page *pool_find_page(struct dma_pool *pool, dma_addr_t dma)
{
	struct dma_page *page;
	list_for_each_entry(page, &pool->page_list, page_list) {
		if (dma < page->dma)
			continue;
		if (dma - page->dma < pool->allocation)
			return page;
	}
	return nullptr;
}

extern "C" void dma_pool_free(struct dma_pool *pool, void *vaddr, dma_addr_t dma)
{
	unsigned long flags;
	spin_lock_irqsave(&pool->lock, flags);
	struct dma_page *page = pool_find_page(pool, dma);
	if (!page) {
		spin_unlock_irqrestore(&pool->lock, flags);
		pool_err(pool, nullptr, "dma_pool_free", vaddr, dma, true);
		return;
	}
	unsigned int offset = (unsigned int)(dma - page->dma);
	/* The CPU address must be the block's own: a mismatch would corrupt the chain. */
	if ((u8 *)page->vaddr + offset != vaddr) {
		spin_unlock_irqrestore(&pool->lock, flags);
		pool_err(pool, nullptr, "dma_pool_free", vaddr, dma, true);
		return;
	}
	if (init_on_free)
		memset(vaddr, 0, pool->size);
	page->in_use--;
	*(int *)vaddr = (int)page->offset;
	page->offset = offset;
	spin_unlock_irqrestore(&pool->lock, flags);
}

static void dmam_pool_release(struct device *dev, void *res)
{
	dma_pool_destroy(*(struct dma_pool **)res);
}

static int dmam_pool_match(struct device *dev, void *res, void *match_data)
{
	return *(struct dma_pool **)res == match_data;
}

extern "C" struct dma_pool *dmam_pool_create(const char *name, struct device *dev, size_t size, size_t align,
					     size_t allocation)
{
	auto **ptr = (struct dma_pool **)devres_alloc(dmam_pool_release, sizeof(struct dma_pool *), GFP_KERNEL);
	if (!ptr)
		return nullptr;
	struct dma_pool *pool = *ptr = dma_pool_create(name, dev, size, align, allocation);
	if (pool)
		devres_add(dev, ptr);
	else
		devres_free(ptr);
	return pool;
}

extern "C" void dmam_pool_destroy(struct dma_pool *pool)
{
	struct device *dev = pool->dev;
	WARN_ON(devres_release(dev, dmam_pool_release, dmam_pool_match, pool));
}
