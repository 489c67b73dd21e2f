// SPDX-License-Identifier: GPL-2.0
/* DMA pools: creation rules, block placement, reuse, zeroing and the listing. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/device.h>
#include <tarvo/dmapool.h>
#include <tarvo/string.h>

static struct device pool_dev = { .init_name = "pooltest" };

/* Block size as placed: the distance between the first two blocks of a fresh pool. */
static long block_stride(struct dma_pool *pool)
{
	dma_addr_t a, b;
	void *va = dma_pool_alloc(pool, GFP_KERNEL, &a);
	void *vb = dma_pool_alloc(pool, GFP_KERNEL, &b);
	long stride = va && vb ? (long)(b - a) : -1;
	dma_pool_free(pool, vb, b);
	dma_pool_free(pool, va, a);
	return stride;
}

static void creation_rules(struct ktest *t)
{
	static const struct {
		size_t size, align, boundary;
		long stride;	/* 0: refused */
	} cases[] = {
		{ 0, 0, 0, 0 },		/* no size */
		{ 1, 0, 0, 4 },		/* below the free-chain word */
		{ 100, 64, 0, 128 },	/* rounded to the alignment */
		{ 64, 3, 0, 0 },	/* alignment not a power of two */
		{ 128, 0, 64, 0 },	/* boundary below the size */
		{ 128, 0, 96, 0 },	/* boundary not a power of two */
		{ 128, 0, 128, 128 },	/* boundary equal to the size */
		{ 5000, 0, 0, -1 },	/* above a page: one block per allocation */
	};
	for (const auto &c : cases) {
		struct dma_pool *pool = dma_pool_create("rules", &pool_dev, c.size, c.align, c.boundary);
		KTEST_EXPECT_EQ(t, pool != nullptr, c.stride != 0);
		if (!pool)
			continue;
		long stride = block_stride(pool);
		/* -1: the second block comes from another allocation, anywhere. */
		if (c.stride > 0)
			KTEST_EXPECT_EQ(t, stride, c.stride);
		else
			KTEST_EXPECT(t, stride != 0 && (stride < 0 ? -stride : stride) >= 5000);
		dma_pool_destroy(pool);
	}
	dma_pool_destroy(nullptr);
}

static void blocks_never_cross_the_boundary(struct ktest *t)
{
	struct dma_pool *pool = dma_pool_create("bound", &pool_dev, 64, 64, 1024);
	KTEST_EXPECT(t, pool != nullptr);
	dma_addr_t dma[61];
	void *va[61];
	dma_addr_t first_page = 0;
	int on_first = 0;
	bool placed = true;
	for (int i = 0; i < 61; i++) {
		va[i] = dma_pool_alloc(pool, GFP_KERNEL, &dma[i]);
		if (i == 0)
			first_page = dma[0];
		if (dma[i] - first_page < PAGE_SIZE)
			on_first++;
		placed &= dma[i] % 64 == 0 && dma[i] / 1024 == (dma[i] + 63) / 1024;
		placed &= (unsigned long)va[i] - (unsigned long)va[0] == dma[i] - dma[0] || dma[i] - first_page >= PAGE_SIZE;
	}
	KTEST_EXPECT(t, placed);
	/* The last 64 bytes below each boundary stay unused: 15 blocks per KiB. */
	KTEST_EXPECT_EQ(t, on_first, 60);
	for (int i = 0; i < 61; i++)
		dma_pool_free(pool, va[i], dma[i]);

	/* Half-page blocks with a page boundary: one per page. */
	struct dma_pool *half = dma_pool_create("half", &pool_dev, 2048, 0, 4096);
	dma_addr_t a, b;
	void *x = dma_pool_alloc(half, GFP_KERNEL, &a), *y = dma_pool_alloc(half, GFP_KERNEL, &b);
	KTEST_EXPECT(t, a % PAGE_SIZE == 0 && b % PAGE_SIZE == 0 && a != b);
	dma_pool_free(half, x, a);
	dma_pool_free(half, y, b);
	dma_pool_destroy(half);
	dma_pool_destroy(pool);
}

static void freed_block_is_reused_and_zeroed(struct ktest *t)
{
	struct dma_pool *pool = dma_pool_create("reuse", &pool_dev, 256, 0, 0);
	dma_addr_t a, b;
	u8 *x = (u8 *)dma_pool_alloc(pool, GFP_KERNEL, &a);
	KTEST_EXPECT_EQ(t, (phys_addr_t)a, (phys_addr_t)page_to_phys(virt_to_page(x)));
	memset(x, 0xa5, 256);
	dma_pool_free(pool, x, a);
	u8 *y = (u8 *)dma_pool_zalloc(pool, GFP_KERNEL, &b);
	KTEST_EXPECT(t, y == x && b == a);
	KTEST_EXPECT(t, memchr_inv(y, 0, 256) == nullptr);

	/* A bus address outside the pool is reported and changes nothing. */
	dma_pool_free(pool, y, a + 0x100000000ULL);
	dma_addr_t c;
	u8 *z = (u8 *)dma_pool_alloc(pool, GFP_KERNEL, &c);
	KTEST_EXPECT(t, z != y && c == a + 256);
	dma_pool_free(pool, z, c);
	dma_pool_free(pool, y, b);
	dma_pool_destroy(pool);
}

static void listing_and_busy_destroy(struct ktest *t)
{
	static char buf[4096];
	struct device dev = { .init_name = "pooldev" };
	struct dma_pool *p1 = dma_pool_create("first", &dev, 512, 0, 0);
	struct dma_pool *p2 = dma_pool_create("second", &dev, 64, 0, 0);
	dma_addr_t a, b;
	void *x = dma_pool_alloc(p1, GFP_KERNEL, &a);
	void *y = dma_pool_alloc(p1, GFP_KERNEL, &b);
	size_t n = pools_show(&dev, buf);
	KTEST_EXPECT_EQ(t, n, strlen(buf));
	KTEST_EXPECT(t, !strcmp(buf, "poolinfo - 0.1\n"
				     "second              0    0   64  0\n"
				     "first               2    8  512  1\n"));
	dma_pool_free(p1, y, b);
	/* One block is still out: the page is reported busy and its memory kept. */
	unsigned long pfn = (unsigned long)(a >> PAGE_SHIFT);
	dma_pool_destroy(p1);
	KTEST_EXPECT_EQ(t, page_ref_count(pfn_to_page(pfn)), 1);
	dma_pool_destroy(p2);
	n = pools_show(&dev, buf);
	KTEST_EXPECT(t, !strcmp(buf, "poolinfo - 0.1\n"));
	free_page((unsigned long)x);
}

KTEST_SUITE(dmapool,
	KTEST_CASE(creation_rules),
	KTEST_CASE(blocks_never_cross_the_boundary),
	KTEST_CASE(freed_block_is_reused_and_zeroed),
	KTEST_CASE(listing_and_busy_destroy));
