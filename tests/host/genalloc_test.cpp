// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <map>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/genalloc.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>

namespace {
/* Address space handed to pools: never dereferenced unless zeroed by a test. */
alignas(4096) unsigned char arena[65536];

unsigned long at(size_t off) { return (unsigned long)arena + off; }

struct pool_holder {
	struct gen_pool *pool;
	explicit pool_holder(int order) : pool(gen_pool_create(order, -1)) {}
	~pool_holder() { gen_pool_destroy(pool); }
};
} // namespace

TEST(genalloc, granule_rounding_and_avail)
{
	pool_holder h(5); /* 32-byte granule */
	ASSERT_EQ(gen_pool_add(h.pool, at(0), 100, -1), 0);
	EXPECT_EQ(gen_pool_size(h.pool), 100u);
	EXPECT_EQ(gen_pool_avail(h.pool), 100u);

	/* 100 bytes pass the avail test but need 4 granules of 3. */
	EXPECT_EQ(gen_pool_alloc(h.pool, 100), 0UL);
	unsigned long a = gen_pool_alloc(h.pool, 96);
	EXPECT_EQ(a, at(0));
	EXPECT_EQ(gen_pool_avail(h.pool), 4u);
	gen_pool_free(h.pool, a, 96);
	EXPECT_EQ(gen_pool_avail(h.pool), 100u);

	/* One byte takes, and gives back, a whole granule. */
	unsigned long b = gen_pool_alloc(h.pool, 1);
	EXPECT_EQ(gen_pool_avail(h.pool), 68u);
	EXPECT_EQ(gen_pool_alloc(h.pool, 1), at(32));
	gen_pool_free(h.pool, b, 1);
	gen_pool_free(h.pool, at(32), 1);
	EXPECT_EQ(gen_pool_avail(h.pool), 100u);
	EXPECT_EQ(gen_pool_alloc(h.pool, 0), 0UL);
}

TEST(genalloc, random_allocations_never_overlap_and_free_completely)
{
	pool_holder h(4);
	ASSERT_EQ(gen_pool_add(h.pool, at(0), 4096, -1), 0);
	ASSERT_EQ(gen_pool_add(h.pool, at(8192), 2048, -1), 0);
	std::map<unsigned long, size_t> live;
	srand(7);
	for (int step = 0; step < 3000; step++) {
		if (rand() % 3 || live.empty()) {
			size_t size = 1 + rand() % 200;
			unsigned long a = gen_pool_alloc(h.pool, size);
			if (!a)
				continue;
			size_t rounded = (size + 15) & ~15UL;
			auto next = live.lower_bound(a);
			if (next != live.end()) {
				ASSERT_LE(a + rounded, next->first);
			}
			if (next != live.begin()) {
				auto prev = std::prev(next);
				ASSERT_LE(prev->first + ((prev->second + 15) & ~15UL), a);
			}
			ASSERT_TRUE(gen_pool_has_addr(h.pool, a, size));
			live[a] = size;
		} else {
			auto it = live.begin();
			std::advance(it, rand() % live.size());
			gen_pool_free(h.pool, it->first, it->second);
			live.erase(it);
		}
	}
	for (auto &kv : live)
		gen_pool_free(h.pool, kv.first, kv.second);
	EXPECT_EQ(gen_pool_avail(h.pool), 6144u);
}

TEST(genalloc, aligned_first_fit_aligns_the_address_not_the_bit)
{
	pool_holder h(5);
	/* The chunk starts 32 bytes past a 64-byte boundary. */
	ASSERT_EQ(gen_pool_add(h.pool, at(32), 1024, -1), 0);
	dma_addr_t dma = 0;
	void *p = gen_pool_dma_alloc_align(h.pool, 32, &dma, 64);
	EXPECT_EQ((unsigned long)p, at(64)); /* bit 1 */
	gen_pool_free(h.pool, (unsigned long)p, 32);

	/* Order alignment: a 3-granule request is aligned to 4 granules. */
	unsigned long first = gen_pool_alloc(h.pool, 32); /* bit 0 */
	unsigned long o = gen_pool_alloc_algo(h.pool, 96, gen_pool_first_fit_order_align, nullptr);
	EXPECT_EQ(o, at(32) + 4 * 32);
	gen_pool_free(h.pool, first, 32);
	gen_pool_free(h.pool, o, 96);
}

TEST(genalloc, fixed_offset_succeeds_only_at_that_offset)
{
	pool_holder h(4);
	ASSERT_EQ(gen_pool_add(h.pool, at(0), 256, -1), 0);
	host_reset_state();
	struct genpool_data_fixed fixed = { .offset = 64 };
	EXPECT_EQ(gen_pool_alloc_algo(h.pool, 32, gen_pool_fixed_alloc, &fixed), at(64));
	/* Taken now: no fallback elsewhere. */
	EXPECT_EQ(gen_pool_alloc_algo(h.pool, 16, gen_pool_fixed_alloc, &fixed), 0UL);
	struct genpool_data_fixed odd = { .offset = 8 };
	EXPECT_EQ(gen_pool_alloc_algo(h.pool, 16, gen_pool_fixed_alloc, &odd), 0UL);
	EXPECT_EQ(host_warn_count(), 1);
	gen_pool_free(h.pool, at(64), 32);
}

TEST(genalloc, best_fit_picks_the_shortest_run)
{
	pool_holder h(0); /* byte granule: bits are bytes */
	ASSERT_EQ(gen_pool_add(h.pool, at(0), 16, -1), 0);
	/* Free runs of 5, 2 and 3: [0,5) [6,8) [9,12), the rest taken. */
	struct genpool_data_fixed f;
	for (unsigned long off : { 5UL, 8UL, 12UL, 13UL, 14UL, 15UL }) {
		f.offset = off;
		ASSERT_EQ(gen_pool_alloc_algo(h.pool, 1, gen_pool_fixed_alloc, &f), at(off));
	}
	gen_pool_set_algo(h.pool, gen_pool_best_fit, nullptr);
	EXPECT_EQ(gen_pool_alloc(h.pool, 2), at(6));
	EXPECT_EQ(gen_pool_alloc(h.pool, 2), at(9));	/* shortest left: 3 */
	EXPECT_EQ(gen_pool_alloc(h.pool, 4), at(0));
	EXPECT_EQ(gen_pool_alloc(h.pool, 2), 0UL);
	gen_pool_set_algo(h.pool, nullptr, nullptr);
	EXPECT_EQ(h.pool->algo, gen_pool_first_fit);
	for (unsigned long off : { 5UL, 8UL, 12UL, 13UL, 14UL, 15UL })
		gen_pool_free(h.pool, at(off), 1);
	gen_pool_free(h.pool, at(6), 2);
	gen_pool_free(h.pool, at(9), 2);
	gen_pool_free(h.pool, at(0), 4);
	EXPECT_EQ(gen_pool_avail(h.pool), 16u);
}

TEST(genalloc, addresses_owners_and_zeroing)
{
	pool_holder h(4);
	int owner_a, owner_b;
	ASSERT_EQ(gen_pool_add_owner(h.pool, at(0), 0x10000, 256, -1, &owner_a), 0);
	ASSERT_EQ(gen_pool_add_owner(h.pool, at(1024), 0x20000, 256, -1, &owner_b), 0);

	EXPECT_EQ(gen_pool_virt_to_phys(h.pool, at(255)), (phys_addr_t)0x100ff);
	EXPECT_EQ(gen_pool_virt_to_phys(h.pool, at(256)), (phys_addr_t)-1);
	EXPECT_EQ(gen_pool_virt_to_phys(h.pool, at(1024)), (phys_addr_t)0x20000);
	EXPECT_TRUE(gen_pool_has_addr(h.pool, at(0), 256));
	EXPECT_FALSE(gen_pool_has_addr(h.pool, at(0), 257));
	EXPECT_FALSE(gen_pool_has_addr(h.pool, at(16), ~0UL)); /* a range that wraps */

	/* New chunks go first. */
	void *owner = nullptr;
	unsigned long a = gen_pool_alloc_owner(h.pool, 16, &owner);
	EXPECT_EQ(a, at(1024));
	EXPECT_EQ(owner, &owner_b);

	memset(arena + 16, 0xaa, 64);
	dma_addr_t dma;
	/* Fill the second chunk so the next allocation lands in the first. */
	unsigned long rest = gen_pool_alloc(h.pool, 240);
	void *z = gen_pool_dma_zalloc(h.pool, 48, &dma);
	EXPECT_EQ(z, (void *)at(0));
	z = gen_pool_dma_zalloc(h.pool, 48, &dma);
	EXPECT_EQ(z, (void *)at(48));
	EXPECT_EQ(dma, (dma_addr_t)0x10030);
	for (int i = 48; i < 96; i++)
		ASSERT_EQ(arena[i], 0);
	EXPECT_EQ(gen_pool_dma_alloc(nullptr, 16, &dma), nullptr);

	int chunks = 0;
	gen_pool_for_each_chunk(h.pool, [](struct gen_pool *, struct gen_pool_chunk *, void *n) { ++*(int *)n; },
				&chunks);
	EXPECT_EQ(chunks, 2);

	gen_pool_free_owner(h.pool, a, 16, &owner);
	EXPECT_EQ(owner, &owner_b);
	gen_pool_free(h.pool, rest, 240);
	gen_pool_free(h.pool, at(0), 48);
	gen_pool_free(h.pool, at(48), 48);
}

TEST(genalloc, invalid_free_and_leaky_destroy_are_fatal)
{
	EXPECT_DEATH({
		pool_holder h(4);
		ASSERT_EQ(gen_pool_add(h.pool, at(0), 256, -1), 0);
		gen_pool_free(h.pool, at(512), 16);
	}, "kernel BUG");
	EXPECT_DEATH({
		struct gen_pool *pool = gen_pool_create(4, -1);
		ASSERT_EQ(gen_pool_add(pool, at(0), 256, -1), 0);
		gen_pool_alloc(pool, 16);
		gen_pool_destroy(pool);
	}, "kernel BUG");
}

/* A device's resource list, as the device model keeps it. */
struct device {
	std::vector<std::pair<void (*)(struct device *, void *), void *>> res;
};

extern "C" void *__devres_alloc_node(void (*release)(struct device *, void *), size_t size, gfp_t gfp, int nid,
				     const char *name)
{
	auto *hdr = (void (**)(struct device *, void *))kzalloc(16 + size, gfp);
	if (!hdr)
		return nullptr;
	*hdr = release;
	return (char *)hdr + 16;
}
extern "C" void devres_free(void *res) { kfree((char *)res - 16); }
extern "C" void devres_add(struct device *dev, void *res)
{
	dev->res.push_back({ *(void (**)(struct device *, void *))((char *)res - 16), res });
}
extern "C" void *devres_find(struct device *dev, void (*release)(struct device *, void *),
			     int (*match)(struct device *, void *, void *), void *data)
{
	for (auto &r : dev->res)
		if (r.first == release && (!match || match(dev, r.second, data)))
			return r.second;
	return nullptr;
}

TEST(genalloc, device_managed_pools_are_found_by_name_and_destroyed_with_the_device)
{
	struct device dev;
	struct gen_pool *a = devm_gen_pool_create(&dev, 4, -1, "sram");
	ASSERT_FALSE(IS_ERR_OR_NULL(a));
	struct gen_pool *anon = devm_gen_pool_create(&dev, 4, -1, nullptr);
	ASSERT_FALSE(IS_ERR_OR_NULL(anon));
	EXPECT_EQ(PTR_ERR(devm_gen_pool_create(&dev, 4, -1, "sram")), -EINVAL);
	EXPECT_EQ(PTR_ERR(devm_gen_pool_create(&dev, 4, -1, nullptr)), -EINVAL);
	EXPECT_EQ(gen_pool_get(&dev, "sram"), a);
	EXPECT_EQ(gen_pool_get(&dev, nullptr), anon);
	EXPECT_EQ(gen_pool_get(&dev, "other"), nullptr);

	/* Unbinding runs the release callbacks. */
	for (auto &r : dev.res) {
		r.first(&dev, r.second);
		devres_free(r.second);
	}
}

TEST(genalloc, concurrent_allocators_get_disjoint_memory)
{
	static unsigned char space[16384];
	pool_holder h(4);
	ASSERT_EQ(gen_pool_add(h.pool, (unsigned long)space, sizeof(space), -1), 0);
	std::atomic<int> errors{ 0 };
	std::vector<std::thread> threads;
	for (int t = 1; t <= 4; t++)
		threads.emplace_back([&, t] {
			std::vector<std::pair<unsigned long, size_t>> mine;
			unsigned int seed = t;
			for (int i = 0; i < 5000; i++) {
				if (mine.size() < 16 && rand_r(&seed) % 2) {
					size_t size = 1 + rand_r(&seed) % 300;
					unsigned long a = gen_pool_alloc(h.pool, size);
					if (!a)
						continue;
					/* Mark it ours; a double allocation shows as another mark. */
					for (size_t b = 0; b < size; b++)
						((volatile unsigned char *)a)[b] = t;
					mine.push_back({ a, size });
				} else if (!mine.empty()) {
					auto [a, size] = mine.back();
					mine.pop_back();
					for (size_t b = 0; b < size; b++)
						if (((volatile unsigned char *)a)[b] != t)
							errors++;
					gen_pool_free(h.pool, a, size);
				}
			}
			for (auto [a, size] : mine)
				gen_pool_free(h.pool, a, size);
		});
	for (auto &th : threads)
		th.join();
	EXPECT_EQ(errors, 0);
	EXPECT_EQ(gen_pool_avail(h.pool), sizeof(space));
}
