// Error sequence counters and the small utilities beside them.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include <tarvo/errseq.h>
#include <tarvo/bitmap.h>
#include <tarvo/memcat_p.h>
#include <tarvo/memregion.h>
#include <tarvo/iommu-helper.h>
#include <tarvo/slab.h>
#include "tests/host/host_layer.h"

TEST(errseq, each_sampler_sees_each_error_once)
{
	errseq_t e = 0;
	errseq_t since = errseq_sample(&e);
	EXPECT_EQ(since, 0u);
	errseq_set(&e, -5);
	EXPECT_EQ(errseq_sample(&e), 0u); /* not seen yet: a new opener still gets it */
	EXPECT_EQ(errseq_check(&e, 0), -5);
	EXPECT_EQ(errseq_check_and_advance(&e, &since), -5);
	EXPECT_EQ(errseq_check_and_advance(&e, &since), 0);
	EXPECT_EQ(errseq_check(&e, since), 0);

	/* A second file opened now starts past the error. */
	errseq_t since2 = errseq_sample(&e);
	EXPECT_EQ(errseq_check(&e, since2), 0);

	/* The same error again, after it was seen: everyone sees it again. */
	errseq_t before = e;
	errseq_set(&e, -5);
	EXPECT_EQ(e, (before & ~0x1000u) + 0x2000u);
	EXPECT_EQ(errseq_check_and_advance(&e, &since), -5);
	EXPECT_EQ(errseq_check_and_advance(&e, &since2), -5);
}

TEST(errseq, unseen_repeats_leave_the_counter_and_bad_errors_warn)
{
	errseq_t e = 0;
	EXPECT_EQ(errseq_set(&e, -5), 0u);
	errseq_t v = e;
	EXPECT_EQ(errseq_set(&e, -5), v); /* nothing to change: returns the new value */
	EXPECT_EQ(e, v);
	errseq_set(&e, -28); /* a different error, still unseen: no count */
	EXPECT_EQ(e, (v & ~0xfffu) | 28u);

	host_take_log();
	int warns = host_warn_count();
	for (int bad : {0, -4096, 5}) {
		errseq_t keep = e;
		EXPECT_EQ(errseq_set(&e, bad), keep);
		EXPECT_EQ(e, keep);
	}
	EXPECT_EQ(host_warn_count(), warns + 3);
	EXPECT_NE(host_take_log().find("err = -4096\n"), std::string::npos);
	errseq_t full = 0;
	errseq_set(&full, -4095);
	EXPECT_EQ(errseq_check(&full, 0), -4095);
}

TEST(small_utilities, memweight_counts_across_alignments)
{
	alignas(8) unsigned char buf[64] = {};
	buf[1] = 0xff;
	buf[2] = 0x01;
	buf[3] = 0x80;
	EXPECT_EQ(memweight(buf + 1, 3), 10u);
	for (size_t i = 0; i < sizeof(buf); i++)
		buf[i] = (unsigned char)(i * 37);
	for (size_t off = 0; off < 9; off++)
		for (size_t len = 0; off + len <= sizeof(buf); len += 5) {
			size_t expect = 0;
			for (size_t i = off; i < off + len; i++)
				expect += __builtin_popcount(buf[i]);
			ASSERT_EQ(memweight(buf + off, len), expect) << off << "+" << len;
		}
}

TEST(small_utilities, memcat_p_joins_pointer_arrays)
{
	int p, q, r;
	void *empty[] = {nullptr};
	void *pq[] = {&p, &q, nullptr};
	void *rr[] = {&r, nullptr};
	void **out = __memcat_p(empty, pq);
	ASSERT_NE(out, nullptr);
	EXPECT_EQ(std::vector<void *>(out, out + 3), (std::vector<void *>{&p, &q, nullptr}));
	kfree(out);
	int **typed = memcat_p((int **)rr, (int **)pq);
	EXPECT_EQ(std::vector<int *>(typed, typed + 4), (std::vector<int *>{&r, &p, &q, nullptr}));
	kfree(typed);
	out = __memcat_p(empty, empty);
	EXPECT_EQ(out[0], nullptr);
	kfree(out);
}

TEST(small_utilities, memregion_ids_are_unique_and_reused)
{
	int a = memregion_alloc(GFP_KERNEL), b = memregion_alloc(GFP_KERNEL);
	EXPECT_GE(a, 0);
	EXPECT_GE(b, 0);
	EXPECT_NE(a, b);
	memregion_free(a);
	EXPECT_EQ(memregion_alloc(GFP_KERNEL), a);
	memregion_free(a);
	memregion_free(b);
}

TEST(small_utilities, iommu_area_never_crosses_a_boundary_or_uses_the_last_bit)
{
	unsigned long map[1] = {0};
	/* Bits 0..13 taken: the free run at 14 would cross 16. */
	bitmap_set(map, 0, 14);
	EXPECT_EQ(iommu_area_alloc(map, 64, 0, 4, 0, 16, 0), 16u);
	EXPECT_EQ(map[0] >> 16 & 0xf, 0xfUL);
	/* With the bus offset, the boundary moves. */
	unsigned long m2[1] = {0};
	EXPECT_EQ(iommu_area_alloc(m2, 64, 0, 4, 14, 16, 0), 2u); /* bus 14..17 crosses, 16..19 doesn't */
	/* The last bit of the map is never handed out. */
	unsigned long m3[1] = {0};
	bitmap_set(m3, 0, 60);
	EXPECT_EQ(iommu_area_alloc(m3, 64, 0, 4, 0, 64, 0), -1UL);
	EXPECT_EQ(iommu_area_alloc(m3, 64, 0, 3, 0, 64, 0), 60u);
	EXPECT_EQ(iommu_area_alloc(m3, 64, 0, 1, 0, 64, 0), -1UL);
	/* Alignment. */
	unsigned long m4[1] = {1};
	EXPECT_EQ(iommu_area_alloc(m4, 64, 0, 2, 0, 64, 7), 8u);
}
