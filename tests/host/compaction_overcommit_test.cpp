// SPDX-License-Identifier: GPL-2.0
/*
 * Compaction deferral and proactive marks; the commit limit and the
 * committed-memory batch under the overcommit settings.
 */
#include <gtest/gtest.h>
#include <cstring>

#include <tarvo/compaction.h>
#include <tarvo/mman.h>

namespace {

struct zone fresh_zone()
{
	struct zone z;
	memset(&z, 0, sizeof(z));
	z.compact_order_failed = MAX_ORDER;
	return z;
}

TEST(CompactionDeferral, ThreeFailuresDeferSevenAttemptsAtThatOrderAndAbove)
{
	struct zone z = fresh_zone();
	for (int i = 0; i < 3; i++)
		defer_compaction(&z, 5);
	EXPECT_EQ(z.compact_defer_shift, 3u);
	EXPECT_EQ(z.compact_order_failed, 5);
	int deferred = 0;
	while (compaction_deferred(&z, 6))
		deferred++;
	EXPECT_EQ(deferred, 7);
	EXPECT_EQ(z.compact_considered, 8u);
	/* Below the failed order nothing is deferred and nothing counted. */
	EXPECT_FALSE(compaction_deferred(&z, 4));
	EXPECT_EQ(z.compact_considered, 8u);
}

TEST(CompactionDeferral, ShiftStopsAtSixAndRestartsAfterSixtyFour)
{
	struct zone z = fresh_zone();
	for (int i = 0; i < 10; i++)
		defer_compaction(&z, 3);
	EXPECT_EQ(z.compact_defer_shift, 6u);
	EXPECT_FALSE(compaction_restarting(&z, 3));
	while (compaction_deferred(&z, 3)) {
	}
	EXPECT_TRUE(compaction_restarting(&z, 3));
	EXPECT_FALSE(compaction_restarting(&z, 2));
}

TEST(CompactionDeferral, ResetAfterSuccessRaisesTheFailedOrder)
{
	struct zone z = fresh_zone();
	defer_compaction(&z, 5);
	defer_compaction(&z, 5);
	compaction_defer_reset(&z, 5, false);
	EXPECT_EQ(z.compact_defer_shift, 2u);
	EXPECT_EQ(z.compact_order_failed, 6);
	compaction_defer_reset(&z, 7, true);
	EXPECT_EQ(z.compact_defer_shift, 0u);
	EXPECT_EQ(z.compact_considered, 0u);
	EXPECT_EQ(z.compact_order_failed, 8);
	/* A lower order leaves the failed order alone. */
	compaction_defer_reset(&z, 2, true);
	EXPECT_EQ(z.compact_order_failed, 8);
}

TEST(CompactionPolicy, ProactiveMarksAndFastSearchLimit)
{
	static const struct {
		int proactiveness;
		unsigned int low, high;
	} marks[] = { { 20, 80, 90 }, { 30, 70, 80 }, { 0, 100, 100 }, { 100, 5, 15 }, { 97, 5, 15 } };
	for (const auto &m : marks) {
		EXPECT_EQ(fragmentation_score_wmark(m.proactiveness, true), m.low) << m.proactiveness;
		EXPECT_EQ(fragmentation_score_wmark(m.proactiveness, false), m.high) << m.proactiveness;
	}
	EXPECT_EQ(fast_search_limit(0), 33u);
	EXPECT_EQ(fast_search_limit(1), 17u);
	EXPECT_EQ(fast_search_limit(5), 2u);
	EXPECT_EQ(fast_search_limit(6), 1u);
	EXPECT_EQ(fast_search_limit(200), 1u);
}

TEST(Overcommit, CommitLimitFromRatioOrKbytes)
{
	/* 1 GiB of RAM, 64 MiB of huge pages, 512 MiB of swap. */
	const unsigned long ram = 262144, huge = 16384, swap = 131072;
	EXPECT_EQ(commit_limit_pages(ram, huge, swap, 50, 0), (ram - huge) / 2 + swap);
	EXPECT_EQ(commit_limit_pages(ram, huge, 0, 100, 0), ram - huge);
	/* A fixed amount wins over the ratio and ignores the huge pages. */
	EXPECT_EQ(commit_limit_pages(ram, huge, swap, 50, 4096), 1024 + swap);
	EXPECT_EQ(commit_limit_pages(ram, 0, 0, 0, 0), 0u);
	/* More huge pages than RAM cannot wrap the limit. */
	EXPECT_EQ(commit_limit_pages(100, 200, 0, 50, 0), 0u);
}

TEST(Overcommit, ReservesComeOffTheLimit)
{
	const unsigned long limit = 100000;
	EXPECT_EQ(commit_allowed_pages(limit, true, false, 0, 8192, 131072), 100000);
	EXPECT_EQ(commit_allowed_pages(limit, false, false, 0, 8192, 131072), 100000 - 2048);
	/* The user reserve is the smaller of a 32nd of the task's size and the setting. */
	EXPECT_EQ(commit_allowed_pages(limit, true, true, 32 * 100, 8192, 131072), 100000 - 100);
	EXPECT_EQ(commit_allowed_pages(limit, true, true, 1UL << 30, 8192, 131072), 100000 - 32768);
	EXPECT_LT(commit_allowed_pages(1000, false, false, 0, 8192, 0), 0);
}

TEST(Overcommit, CommittedBatchForPolicyAndSize)
{
	static const struct {
		int policy;
		unsigned int cpus;
		unsigned long ram;
		s32 batch;
	} cases[] = {
		{ OVERCOMMIT_GUESS, 1, 65536, 16384 },
		{ OVERCOMMIT_NEVER, 1, 65536, 256 },
		{ OVERCOMMIT_NEVER, 4, 65536, 64 },
		{ OVERCOMMIT_NEVER, 64, 65536, 128 },	/* base: twice the processors */
		{ OVERCOMMIT_GUESS, 2, 64, 32 },	/* base: 32 */
		{ OVERCOMMIT_GUESS, 1, ~0UL, INT_MAX },
		{ OVERCOMMIT_ALWAYS, 0, 4096, 1024 },
	};
	for (const auto &c : cases)
		EXPECT_EQ(committed_as_batch(c.policy, c.cpus, c.ram), c.batch) << c.policy << " " << c.cpus;
}

} // namespace
