// SPDX-License-Identifier: GPL-2.0
/*
 * General-purpose memory pools.
 *
 * Bits are claimed one word at a time with compare-and-exchange: two
 * allocators that pick overlapping runs both see the conflict in some word,
 * and the one that finds a bit already taken gives back what it set and
 * searches again. avail is only a hint for skipping chunks; it may briefly
 * disagree with the bitmaps.
 */
#include <tarvo/genalloc.h>
#include <tarvo/bitmap.h>
#include <tarvo/bitops.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/find.h>
#include <tarvo/kernel.h>
#include <tarvo/rcupdate.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>

static inline size_t chunk_size(const struct gen_pool_chunk *chunk)
{
	return chunk->end_addr - chunk->start_addr + 1;
}

static inline int set_bits_ll(unsigned long *addr, unsigned long mask_to_set)
{
	unsigned long val = READ_ONCE(*addr);

	do {
		if (val & mask_to_set)
			return -EBUSY;
		cpu_relax();
	} while (!try_cmpxchg(addr, &val, val | mask_to_set));
	return 0;
}

static inline int clear_bits_ll(unsigned long *addr, unsigned long mask_to_clear)
{
	unsigned long val = READ_ONCE(*addr);

	do {
		if ((val & mask_to_clear) != mask_to_clear)
			return -EBUSY;
		cpu_relax();
	} while (!try_cmpxchg(addr, &val, val & ~mask_to_clear));
	return 0;
}

/*
 * Applies a lock-less word operation to nr bits from start; returns the
 * number of bits it could not change (0 when all were), so that a caller
 * can undo the part it did.
 */
template <int (*word_op)(unsigned long *addr, unsigned long mask)>
static unsigned long bitmap_apply_ll(unsigned long *map, unsigned long start, unsigned long nr)
{
	unsigned long *p = map + BIT_WORD(start);
	const unsigned long size = start + nr;
	unsigned long bits = BITS_PER_LONG - (start % BITS_PER_LONG);
	unsigned long mask = BITMAP_FIRST_WORD_MASK(start);

	while (nr >= bits) {
		if (word_op(p, mask))
			return nr;
		nr -= bits;
		bits = BITS_PER_LONG;
		mask = ~0UL;
		p++;
	}
	if (nr) {
		mask &= BITMAP_LAST_WORD_MASK(size);
		if (word_op(p, mask))
			return nr;
	}
	return 0;
}

static unsigned long bitmap_set_ll(unsigned long *map, unsigned long start, unsigned long nr)
{
	return bitmap_apply_ll<set_bits_ll>(map, start, nr);
}

static unsigned long bitmap_clear_ll(unsigned long *map, unsigned long start, unsigned long nr)
{
	return bitmap_apply_ll<clear_bits_ll>(map, start, nr);
}

extern "C" struct gen_pool *gen_pool_create(int min_alloc_order, int nid)
{
	struct gen_pool *pool = (struct gen_pool *)kmalloc(sizeof(*pool), GFP_KERNEL);

	if (pool) {
		spin_lock_init(&pool->lock);
		INIT_LIST_HEAD(&pool->chunks);
		pool->min_alloc_order = min_alloc_order;
		pool->algo = gen_pool_first_fit;
		pool->data = nullptr;
		pool->name = nullptr;
	}
	return pool;
}

extern "C" int gen_pool_add_owner(struct gen_pool *pool, unsigned long virt, phys_addr_t phys, size_t size, int nid,
				  void *owner)
{
	unsigned long nbits = size >> pool->min_alloc_order;
	size_t nbytes = sizeof(struct gen_pool_chunk) + BITS_TO_LONGS(nbits) * sizeof(long);
	struct gen_pool_chunk *chunk;

	chunk = (struct gen_pool_chunk *)kvzalloc(nbytes, GFP_KERNEL);
	if (unlikely(!chunk))
		return -ENOMEM;

	chunk->phys_addr = phys;
	chunk->start_addr = virt;
	chunk->end_addr = virt + size - 1;
	chunk->owner = owner;
	atomic_long_set(&chunk->avail, size);

	spin_lock(&pool->lock);
	/* The chunk is complete before a lock-free reader can find it. */
	chunk->next_chunk.next = pool->chunks.next;
	chunk->next_chunk.prev = &pool->chunks;
	pool->chunks.next->prev = &chunk->next_chunk;
	smp_store_release(&pool->chunks.next, &chunk->next_chunk);
	spin_unlock(&pool->lock);
	return 0;
}

#define for_each_chunk(chunk, pool) list_for_each_entry(chunk, &(pool)->chunks, next_chunk)

extern "C" phys_addr_t gen_pool_virt_to_phys(struct gen_pool *pool, unsigned long addr)
{
	struct gen_pool_chunk *chunk;
	phys_addr_t paddr = (phys_addr_t)-1;

	rcu_read_lock();
	for_each_chunk(chunk, pool) {
		if (addr >= chunk->start_addr && addr <= chunk->end_addr) {
			paddr = chunk->phys_addr + (addr - chunk->start_addr);
			break;
		}
	}
	rcu_read_unlock();
	return paddr;
}

extern "C" void gen_pool_destroy(struct gen_pool *pool)
{
	struct gen_pool_chunk *chunk, *next;
	int order = pool->min_alloc_order;

	list_for_each_entry_safe(chunk, next, &pool->chunks, next_chunk) {
		unsigned long end_bit = chunk_size(chunk) >> order;

		list_del(&chunk->next_chunk);
		/* An allocation still outstanding would point into freed memory. */
		BUG_ON(find_first_bit(chunk->bits, end_bit) < end_bit);
		kvfree(chunk);
	}
	kfree(pool->name);
	kfree(pool);
}

extern "C" unsigned long gen_pool_alloc_algo_owner(struct gen_pool *pool, size_t size, genpool_algo_t algo,
						   void *data, void **owner)
{
	struct gen_pool_chunk *chunk;
	unsigned long addr = 0;
	int order = pool->min_alloc_order;
	unsigned long nbits, start_bit, end_bit, remain;

	if (owner)
		*owner = nullptr;
	if (size == 0)
		return 0;

	nbits = (size + (1UL << order) - 1) >> order;
	rcu_read_lock();
	for_each_chunk(chunk, pool) {
		if (size > (size_t)atomic_long_read(&chunk->avail))
			continue;

		start_bit = 0;
		end_bit = chunk_size(chunk) >> order;
retry:
		start_bit = algo(chunk->bits, end_bit, start_bit, nbits, data, pool, chunk->start_addr);
		if (start_bit >= end_bit)
			continue;
		remain = bitmap_set_ll(chunk->bits, start_bit, nbits);
		if (remain) {
			/* Someone took part of the run: give back ours and look again. */
			remain = bitmap_clear_ll(chunk->bits, start_bit, nbits - remain);
			BUG_ON(remain);
			goto retry;
		}

		addr = chunk->start_addr + ((unsigned long)start_bit << order);
		size = nbits << order;
		atomic_long_sub(size, &chunk->avail);
		if (owner)
			*owner = chunk->owner;
		break;
	}
	rcu_read_unlock();
	return addr;
}

extern "C" void *gen_pool_dma_alloc_algo(struct gen_pool *pool, size_t size, dma_addr_t *dma, genpool_algo_t algo,
					 void *data)
{
	unsigned long vaddr;

	if (!pool)
		return nullptr;
	vaddr = gen_pool_alloc_algo(pool, size, algo, data);
	if (!vaddr)
		return nullptr;
	if (dma)
		*dma = gen_pool_virt_to_phys(pool, vaddr);
	return (void *)vaddr;
}

extern "C" void *gen_pool_dma_alloc(struct gen_pool *pool, size_t size, dma_addr_t *dma)
{
	if (!pool)
		return nullptr;
	return gen_pool_dma_alloc_algo(pool, size, dma, pool->algo, pool->data);
}

extern "C" void *gen_pool_dma_alloc_align(struct gen_pool *pool, size_t size, dma_addr_t *dma, int align)
{
	struct genpool_data_align data = { .align = align };

	return gen_pool_dma_alloc_algo(pool, size, dma, gen_pool_first_fit_align, &data);
}

extern "C" void *gen_pool_dma_zalloc_algo(struct gen_pool *pool, size_t size, dma_addr_t *dma, genpool_algo_t algo,
					  void *data)
{
	void *vaddr = gen_pool_dma_alloc_algo(pool, size, dma, algo, data);

	if (vaddr)
		memset(vaddr, 0, size);
	return vaddr;
}

extern "C" void *gen_pool_dma_zalloc(struct gen_pool *pool, size_t size, dma_addr_t *dma)
{
	if (!pool)
		return nullptr;
	return gen_pool_dma_zalloc_algo(pool, size, dma, pool->algo, pool->data);
}

extern "C" void *gen_pool_dma_zalloc_align(struct gen_pool *pool, size_t size, dma_addr_t *dma, int align)
{
	struct genpool_data_align data = { .align = align };

	return gen_pool_dma_zalloc_algo(pool, size, dma, gen_pool_first_fit_align, &data);
}

extern "C" void gen_pool_free_owner(struct gen_pool *pool, unsigned long addr, size_t size, void **owner)
{
	struct gen_pool_chunk *chunk;
	int order = pool->min_alloc_order;
	unsigned long start_bit, nbits, remain;

	if (owner)
		*owner = nullptr;

	nbits = (size + (1UL << order) - 1) >> order;
	rcu_read_lock();
	for_each_chunk(chunk, pool) {
		if (addr >= chunk->start_addr && addr <= chunk->end_addr) {
			BUG_ON(addr + size - 1 > chunk->end_addr);
			start_bit = (addr - chunk->start_addr) >> order;
			remain = bitmap_clear_ll(chunk->bits, start_bit, nbits);
			BUG_ON(remain);
			size = nbits << order;
			atomic_long_add(size, &chunk->avail);
			if (owner)
				*owner = chunk->owner;
			rcu_read_unlock();
			return;
		}
	}
	rcu_read_unlock();
	BUG(); /* not an address of this pool */
}

extern "C" void gen_pool_for_each_chunk(struct gen_pool *pool,
				       void (*func)(struct gen_pool *pool, struct gen_pool_chunk *chunk, void *data),
				       void *data)
{
	struct gen_pool_chunk *chunk;

	rcu_read_lock();
	for_each_chunk(chunk, pool)
		func(pool, chunk, data);
	rcu_read_unlock();
}

extern "C" bool gen_pool_has_addr(struct gen_pool *pool, unsigned long start, size_t size)
{
	unsigned long end = start + size - 1;
	struct gen_pool_chunk *chunk;
	bool found = false;

	rcu_read_lock();
	for_each_chunk(chunk, pool) {
		if (start >= chunk->start_addr && start <= chunk->end_addr && end <= chunk->end_addr &&
		    end >= start) {
			found = true;
			break;
		}
	}
	rcu_read_unlock();
	return found;
}

extern "C" size_t gen_pool_avail(struct gen_pool *pool)
{
	struct gen_pool_chunk *chunk;
	size_t avail = 0;

	rcu_read_lock();
	for_each_chunk(chunk, pool)
		avail += atomic_long_read(&chunk->avail);
	rcu_read_unlock();
	return avail;
}

extern "C" size_t gen_pool_size(struct gen_pool *pool)
{
	struct gen_pool_chunk *chunk;
	size_t size = 0;

	rcu_read_lock();
	for_each_chunk(chunk, pool)
		size += chunk_size(chunk);
	rcu_read_unlock();
	return size;
}

extern "C" void gen_pool_set_algo(struct gen_pool *pool, genpool_algo_t algo, void *data)
{
	rcu_read_lock();
	pool->algo = algo ? algo : gen_pool_first_fit;
	pool->data = data;
	rcu_read_unlock();
}

extern "C" unsigned long gen_pool_first_fit(unsigned long *map, unsigned long size, unsigned long start,
					    unsigned int nr, void *data, struct gen_pool *pool, unsigned long start_addr)
{
	return bitmap_find_next_zero_area(map, size, start, nr, 0);
}

/* Aligns the byte address, not the bit index: the chunk start need not be aligned. */
extern "C" unsigned long gen_pool_first_fit_align(unsigned long *map, unsigned long size, unsigned long start,
						  unsigned int nr, void *data, struct gen_pool *pool,
						  unsigned long start_addr)
{
	struct genpool_data_align *alignment = (struct genpool_data_align *)data;
	int order = pool->min_alloc_order;
	unsigned long align_mask, align_off;

	align_mask = ((alignment->align + (1UL << order) - 1) >> order) - 1;
	align_off = (start_addr & (alignment->align - 1)) >> order;
	return bitmap_find_next_zero_area_off(map, size, start, nr, align_mask, align_off);
}

extern "C" unsigned long gen_pool_fixed_alloc(unsigned long *map, unsigned long size, unsigned long start,
					      unsigned int nr, void *data, struct gen_pool *pool,
					      unsigned long start_addr)
{
	struct genpool_data_fixed *fixed_data = (struct genpool_data_fixed *)data;
	int order = pool->min_alloc_order;
	unsigned long offset_bit = fixed_data->offset >> order;
	unsigned long start_bit;

	if (WARN_ON(fixed_data->offset & ((1UL << order) - 1)))
		return size;

	start_bit = bitmap_find_next_zero_area(map, size, start + offset_bit, nr, 0);
	if (start_bit != offset_bit)
		start_bit = size;
	return start_bit;
}

extern "C" unsigned long gen_pool_first_fit_order_align(unsigned long *map, unsigned long size, unsigned long start,
							unsigned int nr, void *data, struct gen_pool *pool,
							unsigned long start_addr)
{
	unsigned long align_mask = (nr <= 1 ? 1UL : 1UL << (BITS_PER_LONG - __builtin_clzl(nr - 1UL))) - 1;

	return bitmap_find_next_zero_area(map, size, start, nr, align_mask);
}

/* The shortest free run that fits, the earliest among equals; an exact fit ends the search. */
extern "C" unsigned long gen_pool_best_fit(unsigned long *map, unsigned long size, unsigned long start,
					   unsigned int nr, void *data, struct gen_pool *pool, unsigned long start_addr)
{
	unsigned long start_bit = size;
	unsigned long len = size + 1;
	unsigned long index;

	index = bitmap_find_next_zero_area(map, size, start, nr, 0);
	while (index < size) {
		unsigned long next_bit = find_next_bit(map, size, index + nr);

		if ((next_bit - index) < len) {
			len = next_bit - index;
			start_bit = index;
			if (len == nr)
				return start_bit;
		}
		index = bitmap_find_next_zero_area(map, size, next_bit + 1, nr, 0);
	}
	return start_bit;
}

/*
 * Device-managed pools live in the device's resource list, where the
 * device model provides one.
 */
typedef void (*dr_release_t)(struct device *dev, void *res);
typedef int (*dr_match_t)(struct device *dev, void *res, void *match_data);
extern "C" __weak void *__devres_alloc_node(dr_release_t release, size_t size, gfp_t gfp, int nid, const char *name);
extern "C" __weak void devres_free(void *res);
extern "C" __weak void devres_add(struct device *dev, void *res);
extern "C" __weak void *devres_find(struct device *dev, dr_release_t release, dr_match_t match, void *match_data);

static void devm_gen_pool_release(struct device *dev, void *res)
{
	gen_pool_destroy(*(struct gen_pool **)res);
}

static int devm_gen_pool_match(struct device *dev, void *res, void *data)
{
	struct gen_pool **p = (struct gen_pool **)res;
	const char *name = (const char *)data;

	/* No name matches only a pool without one. */
	if (!data && !(*p)->name)
		return 1;
	if (!data || !(*p)->name)
		return 0;
	return !strcmp(name, (*p)->name);
}

extern "C" struct gen_pool *gen_pool_get(struct device *dev, const char *name)
{
	struct gen_pool **p;

	if (!devres_find)
		return nullptr;
	p = (struct gen_pool **)devres_find(dev, devm_gen_pool_release, devm_gen_pool_match, (void *)name);
	return p ? *p : nullptr;
}

extern "C" struct gen_pool *devm_gen_pool_create(struct device *dev, int min_alloc_order, int nid, const char *name)
{
	struct gen_pool **ptr, *pool;
	const char *pool_name = nullptr;

	if (!__devres_alloc_node || !devres_add || !devres_free || !devres_find)
		return ERR_PTR(-ENODEV);

	/* A device's pools are told apart by name. */
	if (gen_pool_get(dev, name))
		return ERR_PTR(-EINVAL);

	if (name) {
		pool_name = kstrdup(name, GFP_KERNEL);
		if (!pool_name)
			return ERR_PTR(-ENOMEM);
	}

	ptr = (struct gen_pool **)__devres_alloc_node(devm_gen_pool_release, sizeof(*ptr), GFP_KERNEL, -1,
						      "devm_gen_pool_release");
	if (!ptr)
		goto free_pool_name;

	pool = gen_pool_create(min_alloc_order, nid);
	if (!pool)
		goto free_devres;

	*ptr = pool;
	pool->name = pool_name;
	devres_add(dev, ptr);
	return pool;

free_devres:
	devres_free(ptr);
free_pool_name:
	kfree(pool_name);
	return ERR_PTR(-ENOMEM);
}
