// SPDX-License-Identifier: GPL-2.0
/*
 * Pools of preallocated scatter-list arrays of 8 to 128 entries, so that
 * storage paths which may not sleep still get their arrays under memory
 * pressure.
 */
#include <tarvo/scatterlist.h>
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/mempool.h>

struct sg_pool {
	size_t size;
	const char *name;
	struct kmem_cache *slab;
	mempool_t *pool;
};

#define SP(x) { .size = x, .name = "sgpool-" __stringify(x), .slab = nullptr, .pool = nullptr }
static constinit struct sg_pool sg_pools[] = {
	SP(8), SP(16), SP(32), SP(64), SP(SG_CHUNK_SIZE),
};
#undef SP
static_assert(ARRAY_SIZE(sg_pools) == SG_MEMPOOL_NR);

/* 1..8 entries: pool 0; then one pool per power of two up to 128. */
static unsigned int sg_pool_index(unsigned int nents)
{
	BUG_ON(nents > SG_CHUNK_SIZE);
	if (nents <= 8)
		return 0;
	return (32 - __builtin_clz(nents - 1)) - 3;
}

void sg_pool_free(struct scatterlist *sgl, unsigned int nents)
{
	mempool_free(sgl, sg_pools[sg_pool_index(nents)].pool);
}

struct scatterlist *sg_pool_alloc(unsigned int nents, gfp_t gfp_mask)
{
	return (struct scatterlist *)mempool_alloc(sg_pools[sg_pool_index(nents)].pool, gfp_mask);
}

void sg_free_table_chained(struct sg_table *table, unsigned nents_first_chunk)
{
	if (table->orig_nents <= nents_first_chunk)
		return;
	/* A first chunk of one entry was never used as a chunk. */
	if (nents_first_chunk == 1)
		nents_first_chunk = 0;
	__sg_free_table(table, SG_CHUNK_SIZE, nents_first_chunk, sg_pool_free, table->orig_nents);
}

int sg_alloc_table_chained(struct sg_table *table, int nents, struct scatterlist *first_chunk,
			   unsigned nents_first_chunk)
{
	int ret;

	BUG_ON(!nents);

	/* Small enough for the caller's first chunk, which table->sgl already
	 * points at: nothing to allocate. */
	if (first_chunk && nents_first_chunk) {
		if ((unsigned)nents <= nents_first_chunk) {
			table->nents = table->orig_nents = nents;
			sg_init_table(table->sgl, nents);
			return 0;
		}
	}

	/* A chunk of one entry would be all chain slot. */
	if (nents_first_chunk <= 1) {
		first_chunk = nullptr;
		nents_first_chunk = 0;
	}

	ret = __sg_alloc_table(table, nents, SG_CHUNK_SIZE, first_chunk, nents_first_chunk, GFP_ATOMIC,
			       sg_pool_alloc);
	if (unlikely(ret))
		sg_free_table_chained(table, nents_first_chunk);
	return ret;
}

static void sg_pool_destroy_all(void)
{
	for (unsigned int i = 0; i < SG_MEMPOOL_NR; i++) {
		struct sg_pool *sgp = sg_pools + i;
		mempool_destroy(sgp->pool);
		sgp->pool = nullptr;
		if (sgp->slab)
			kmem_cache_destroy(sgp->slab);
		sgp->slab = nullptr;
	}
}

int __init sg_pool_init(void)
{
	for (unsigned int i = 0; i < SG_MEMPOOL_NR; i++) {
		struct sg_pool *sgp = sg_pools + i;
		unsigned int size = sgp->size * sizeof(struct scatterlist);

		sgp->slab = kmem_cache_create(sgp->name, size, 0, SLAB_HWCACHE_ALIGN, nullptr);
		if (!sgp->slab) {
			pr_err("SG_POOL: can't init sg slab %s\n", sgp->name);
			goto cleanup;
		}
		sgp->pool = mempool_create_slab_pool(SG_MEMPOOL_SIZE, sgp->slab);
		if (!sgp->pool) {
			pr_err("SG_POOL: can't init sg mempool %s\n", sgp->name);
			goto cleanup;
		}
	}
	return 0;

cleanup:
	sg_pool_destroy_all();
	return -ENOMEM;
}
subsys_initcall(sg_pool_init);
