// Scheduler arithmetic: weighted deltas, the nice tables and the load-signal decay.
#include <cmath>
#include <gtest/gtest.h>
#include "kernel/sched/sched_math.h"
#include <tarvo/sched/load.h>

static u64 calc(u64 delta, unsigned long weight, unsigned long queue_weight)
{
	struct load_weight lw = { queue_weight, 0 };
	return __calc_delta(delta, weight, &lw);
}

TEST(sched_math, weighted_delta_truncates_through_the_cached_inverse)
{
	const unsigned long nice0 = 1048576;
	struct { unsigned long queue; u64 want; } cases[] = {
		{ nice0, 999999 },		/* the inverse truncates */
		{ 2 * nice0, 499999 },
		{ 15UL << 10, 68266666 },	/* nice 19 */
	};
	for (auto &c : cases)
		EXPECT_EQ(calc(1000000, nice0, c.queue), c.want) << c.queue;
}

TEST(sched_math, inverse_of_a_zero_or_huge_queue_weight)
{
	struct load_weight zero = { 0, 0 };
	__calc_delta(1, 1048576, &zero);
	EXPECT_EQ(zero.inv_weight, 0xFFFFFFFFu);
	struct load_weight huge = { 0xFFFFFFFFUL << 10, 0 };
	__calc_delta(1, 1048576, &huge);
	EXPECT_EQ(huge.inv_weight, 1u);
	/* A zero weight gives nothing. */
	struct load_weight lw = { 1048576, 0 };
	EXPECT_EQ(__calc_delta(1000000, 0, &lw), 0u);
}

TEST(sched_math, nice_tables_step_by_a_quarter_and_invert)
{
	struct { int nice; int weight; u32 inv; } rows[] = {
		{ -20, 88761, 48388 }, { -10, 9548, 449829 }, { -1, 1277, 3363326 }, { 0, 1024, 4194304 },
		{ 1, 820, 5237765 }, { 5, 335, 12820798 }, { 10, 110, 39045157 }, { 19, 15, 286331153 },
	};
	for (auto &r : rows) {
		EXPECT_EQ(sched_prio_to_weight[r.nice + 20], r.weight) << r.nice;
		EXPECT_EQ(sched_prio_to_wmult[r.nice + 20], r.inv) << r.nice;
	}
	for (int i = 0; i < 40; i++) {
		/* The inverse is 2^32 / weight, to within rounding. */
		double inv = 4294967296.0 / sched_prio_to_weight[i];
		EXPECT_NEAR(sched_prio_to_wmult[i], inv, 1.0) << i;
		if (i)
			/* Rounded to integers: the smallest weights step less evenly. */
			EXPECT_NEAR((double)sched_prio_to_weight[i - 1] / sched_prio_to_weight[i], 1.25, 0.06) << i;
	}
}

TEST(sched_math, decay_table_halves_every_32_periods)
{
	for (int n = 0; n < LOAD_AVG_PERIOD; n++) {
		double want = std::floor(4294967295.0 * std::pow(0.5, n / 32.0));
		EXPECT_NEAR((double)runnable_avg_yN_inv[n], want, 1.0) << n;
	}
	EXPECT_EQ(runnable_avg_yN_inv[1], 4202935002u);
	EXPECT_EQ(decay_load(1 << 20, 32), (1u << 19) - 1);
	EXPECT_NEAR((double)decay_load(1000000, 64), 250000, 1);
	/* Past 63 half-lives everything is gone; just before, the top bits survive. */
	EXPECT_EQ(decay_load(~0ULL, 2017), 0u);
	EXPECT_EQ(decay_load(~0ULL, 2015), 1u);
}

TEST(sched_math, full_periods_converge_to_the_series_maximum)
{
	/* The sum of 1024-unit periods, each decayed once more: 47742 at most. */
	EXPECT_EQ(__accumulate_pelt_segments(1, 0, 0), 0u);
	u32 big = __accumulate_pelt_segments(2016, 1024, 0);
	EXPECT_GE(big, (u32)LOAD_AVG_MAX - 1024 - 1);
	EXPECT_LE(big, (u32)LOAD_AVG_MAX);
}

TEST(sched_math, load_sums_track_running_time)
{
	struct sched_avg sa = {};
	/* Less than one time unit: nothing happens. */
	EXPECT_EQ(___update_load_sum(1023, &sa, 1, 1, 1), 0);
	EXPECT_EQ(sa.last_update_time, 0u);
	/* A clock that went back resets the stamp only. */
	sa.last_update_time = 5000;
	EXPECT_EQ(___update_load_sum(4000, &sa, 1, 1, 1), 0);
	EXPECT_EQ(sa.last_update_time, 4000u);
	EXPECT_EQ(sa.util_sum, 0u);

	/* Running for a long time: util_avg just below 1024, load_avg just below the weight. */
	sa = {};
	u64 now = 0;
	for (int i = 0; i < 4000; i++) {
		now += 1024 * 1024;
		if (___update_load_sum(now, &sa, 1, 1, 1))
			___update_load_avg(&sa, 1024);
	}
	EXPECT_GE(sa.util_avg, 1000u);
	EXPECT_LE(sa.util_avg, 1024u);
	EXPECT_GE(sa.load_avg, 1000u);
	EXPECT_LE(sa.load_avg, 1024u);

	/* Blocked for 32 periods: half. */
	unsigned long before = sa.util_avg;
	now += 32ULL * 1024 * 1024;
	ASSERT_EQ(___update_load_sum(now, &sa, 0, 0, 0), 1);
	___update_load_avg(&sa, 1024);
	EXPECT_NEAR((double)sa.util_avg, before / 2.0, 2.0);
	/* Blocked beyond 2016 periods: nothing left. */
	now += 2100ULL * 1024 * 1024;
	___update_load_sum(now, &sa, 0, 0, 0);
	___update_load_avg(&sa, 1024);
	EXPECT_EQ(sa.util_avg, 0u);
}
