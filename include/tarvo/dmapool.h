/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Pools of small, equally sized blocks of coherent DMA memory for one device. */
#include <tarvo/types.h>
#include <tarvo/gfp.h>

struct device;
struct dma_pool;

extern "C" {
struct dma_pool *dma_pool_create(const char *name, struct device *dev, size_t size, size_t align, size_t boundary);
void dma_pool_destroy(struct dma_pool *pool);
void *dma_pool_alloc(struct dma_pool *pool, gfp_t mem_flags, dma_addr_t *handle);
void dma_pool_free(struct dma_pool *pool, void *vaddr, dma_addr_t dma);
struct dma_pool *dmam_pool_create(const char *name, struct device *dev, size_t size, size_t align,
				  size_t allocation);
void dmam_pool_destroy(struct dma_pool *pool);
/* The device's "pools" listing; bytes written into buf (at most 4096). */
size_t pools_show(struct device *dev, char *buf);
}
static inline void *dma_pool_zalloc(struct dma_pool *pool, gfp_t mem_flags, dma_addr_t *handle)
{
	return dma_pool_alloc(pool, mem_flags | __GFP_ZERO, handle);
}
