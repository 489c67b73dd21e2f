// Group bandwidth arithmetic: the limits, the refill with burst, what
// throttled queues are handed and what an emptied queue gives back.
#include <gtest/gtest.h>
#include "kernel/sched/bandwidth_math.h"

static const u64 ms = 1000000;

TEST(sched_bandwidth, limits_accept_the_edges_and_refuse_beyond)
{
	const u64 inf = CFS_RUNTIME_INF, max = 17592186044415000ULL;
	struct { u64 period, quota, burst; int want; } cases[] = {
		{ 1 * ms, 1 * ms, 0, 0 },
		{ 1000 * ms, 1 * ms, 0, 0 },
		{ 1 * ms - 1, 1 * ms, 0, -EINVAL },
		{ 1000 * ms + 1, 1 * ms, 0, -EINVAL },
		{ 100 * ms, 1 * ms - 1, 0, -EINVAL },
		{ 100 * ms, max, 0, 0 },
		{ 100 * ms, max + 1, 0, -EINVAL },
		{ 100 * ms, 50 * ms, 50 * ms, 0 },
		{ 100 * ms, 50 * ms, 50 * ms + 1, -EINVAL },
		{ 100 * ms, max - 10, 11, -EINVAL },	/* quota + burst above the maximum */
		{ 100 * ms, inf, ~0ULL, 0 },		/* unlimited: any burst */
	};
	for (auto &c : cases)
		EXPECT_EQ(cfs_bandwidth_limits_check(c.period, c.quota, c.burst), c.want)
			<< c.period << " " << c.quota << " " << c.burst;
}

TEST(sched_bandwidth, ratio_of_unlimited_and_zero_period)
{
	EXPECT_EQ(cfs_to_ratio(0, 5), 0u);
	EXPECT_EQ(cfs_to_ratio(100, CFS_RUNTIME_INF), 1u << 20);
	EXPECT_EQ(cfs_to_ratio(100000, 50000), 1u << 19);
}

TEST(sched_bandwidth, refill_caps_at_quota_plus_burst_and_counts_burst_use)
{
	/* 30 ms left, quota 50, burst 20: capped at 70. */
	struct cfs_refill r = cfs_refill_runtime(30 * ms, 50 * ms, 20 * ms, 70 * ms);
	EXPECT_EQ(r.runtime, 70 * ms);
	EXPECT_EQ(r.burst_used, 0u);
	/* Started at 70 and used it all: 20 ms of burst were drawn. */
	r = cfs_refill_runtime(0, 50 * ms, 20 * ms, 70 * ms);
	EXPECT_EQ(r.runtime, 50 * ms);
	EXPECT_EQ(r.burst_used, 20 * ms);
	/* Without burst the pool never exceeds the quota. */
	r = cfs_refill_runtime(40 * ms, 50 * ms, 0, 50 * ms);
	EXPECT_EQ(r.runtime, 50 * ms);
	/* Unlimited: untouched. */
	r = cfs_refill_runtime(7, CFS_RUNTIME_INF, 0, 0);
	EXPECT_EQ(r.runtime, 7u);
}

TEST(sched_bandwidth, distribution_pays_debts_in_order_until_the_pool_is_empty)
{
	/* Pool 3 ms, three queues owing 2 ms each. */
	u64 pool = 3 * ms;
	s64 owed[3] = { -2 * (s64)ms, -2 * (s64)ms, -2 * (s64)ms };
	int visited = 0;
	for (auto &rem : owed) {
		visited++;
		u64 give = cfs_distribute_amount(rem, pool);
		pool -= give;
		rem += (s64)give;
		if (!pool)
			break;
	}
	EXPECT_EQ(owed[0], 1);				/* unthrottled with 1 ns */
	EXPECT_EQ(owed[1], -(s64)ms - 1);		/* given 1 ms less 1 ns: still owes */
	EXPECT_EQ(owed[2], -2 * (s64)ms);		/* never visited */
	EXPECT_EQ(visited, 2);
}

TEST(sched_bandwidth, slices_and_slack)
{
	/* A queue short of its slice takes what it lacks, as far as the pool goes. */
	EXPECT_EQ(cfs_assign_amount(-1 * (s64)ms, 5 * ms, 100 * ms, false), 6 * ms);
	EXPECT_EQ(cfs_assign_amount(0, 5 * ms, 2 * ms, false), 2 * ms);
	EXPECT_EQ(cfs_assign_amount(0, 5 * ms, 0, true), 5 * ms);
	/* Emptied with 3 ms: 2 go back, 1 stays. */
	EXPECT_EQ(cfs_slack_runtime(3 * (s64)ms), 2 * (s64)ms);
	EXPECT_EQ(cfs_slack_runtime(1 * (s64)ms), 0);
	EXPECT_EQ(cfs_slack_runtime(-5), 0);
}

TEST(sched_bandwidth, hierarchical_quota_on_both_hierarchies)
{
	const s64 quarter = 1 << 18, half = 1 << 19;
	struct { s64 own, parent; bool unified; s64 want; int err; } cases[] = {
		{ half, quarter, false, half, -EINVAL },	/* legacy: above a limited parent */
		{ quarter, quarter, false, quarter, 0 },	/* equal passes */
		{ -1, quarter, false, quarter, 0 },		/* unlimited inherits */
		{ half, -1, false, half, 0 },
		{ half, quarter, true, quarter, 0 },		/* unified: the smaller */
		{ -1, quarter, true, quarter, 0 },
		{ half, -1, true, half, 0 },
		{ -1, -1, true, -1, 0 },
	};
	for (auto &c : cases) {
		int err;
		s64 q = cfs_hierarchical_quota(c.own, c.parent, c.unified, &err);
		EXPECT_EQ(err, c.err);
		if (!c.err) {
			EXPECT_EQ(q, c.want);
		}
	}
}
