/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Memory pools, at their least: a reserve of preallocated elements that an
 * allocation falls back on when the allocator fails, so that I/O paths
 * make progress under memory pressure. The slab code grows it.
 */
#include <tarvo/types.h>
#include <tarvo/gfp.h>

typedef void *(mempool_alloc_t)(gfp_t gfp_mask, void *pool_data);
typedef void(mempool_free_t)(void *element, void *pool_data);
typedef struct mempool_s mempool_t;

extern "C" {
mempool_t *mempool_create(int min_nr, mempool_alloc_t *alloc_fn, mempool_free_t *free_fn, void *pool_data);
void mempool_destroy(mempool_t *pool);
void *mempool_alloc(mempool_t *pool, gfp_t gfp_mask);
void mempool_free(void *element, mempool_t *pool);
/* Elements from a slab cache passed as pool_data. */
void *mempool_alloc_slab(gfp_t gfp_mask, void *pool_data);
void mempool_free_slab(void *element, void *pool_data);
}

static inline mempool_t *mempool_create_slab_pool(int min_nr, struct kmem_cache *kc)
{
	return mempool_create(min_nr, mempool_alloc_slab, mempool_free_slab, kc);
}
