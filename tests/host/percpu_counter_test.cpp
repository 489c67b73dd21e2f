// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/flex_proportions.h>
#include <tarvo/percpu_counter.h>

namespace {
s32 local_delta(struct percpu_counter *fbc) { return *this_cpu_ptr(fbc->counters); }
} // namespace

TEST(percpu_counter, deltas_fold_into_count_at_the_batch)
{
	struct percpu_counter c;
	ASSERT_EQ(percpu_counter_init(&c, 100, GFP_KERNEL), 0);
	for (int i = 0; i < 31; i++)
		percpu_counter_add_batch(&c, 1, 32);
	EXPECT_EQ(percpu_counter_read(&c), 100);
	EXPECT_EQ(local_delta(&c), 31);
	EXPECT_EQ(percpu_counter_sum(&c), 131);
	percpu_counter_add_batch(&c, 1, 32);
	EXPECT_EQ(percpu_counter_read(&c), 132);
	EXPECT_EQ(local_delta(&c), 0);

	/* Negative amounts fold on their magnitude too. */
	percpu_counter_add_batch(&c, -40, 32);
	EXPECT_EQ(percpu_counter_read(&c), 92);
	percpu_counter_add_batch(&c, -5, 32);
	percpu_counter_sync(&c);
	EXPECT_EQ(percpu_counter_read(&c), 87);
	EXPECT_EQ(local_delta(&c), 0);

	percpu_counter_add_batch(&c, 7, 32);
	percpu_counter_set(&c, -3);
	EXPECT_EQ(local_delta(&c), 0);
	EXPECT_EQ(percpu_counter_sum(&c), -3);
	EXPECT_EQ(percpu_counter_read_positive(&c), 0);
	percpu_counter_destroy(&c);
	EXPECT_FALSE(percpu_counter_initialized(&c));
	percpu_counter_destroy(&c); /* harmless twice */
}

TEST(percpu_counter, compare_uses_the_rough_count_only_outside_the_error_bound)
{
	struct percpu_counter c;
	ASSERT_EQ(percpu_counter_init(&c, 0, GFP_KERNEL), 0);
	percpu_counter_add_batch(&c, 250, 1000); /* all in the delta: read 0, exact 250 */
	/* |0 - 200| > 128: the rough value decides, and says "below". */
	EXPECT_EQ(__percpu_counter_compare(&c, 200, 128), -1);
	/* |0 - 100| <= 128: exact sum, 250 > 100. */
	EXPECT_EQ(__percpu_counter_compare(&c, 100, 128), 1);
	EXPECT_EQ(__percpu_counter_compare(&c, 250, 300), 0);
	EXPECT_EQ(__percpu_counter_compare(&c, 300, 300), -1);
	percpu_counter_destroy(&c);
}

TEST(percpu_counter, dead_processor_delta_is_folded)
{
	struct percpu_counter a, b;
	ASSERT_EQ(percpu_counter_init(&a, 0, GFP_KERNEL), 0);
	ASSERT_EQ(percpu_counter_init(&b, 10, GFP_KERNEL), 0);
	percpu_counter_add_batch(&a, 5, 100);
	percpu_counter_add_batch(&b, -7, 100);
	EXPECT_EQ(percpu_counter_cpu_dead(0), 0);
	EXPECT_EQ(percpu_counter_read(&a), 5);
	EXPECT_EQ(percpu_counter_read(&b), 3);
	EXPECT_EQ(local_delta(&a), 0);
	EXPECT_GE(percpu_counter_batch, 32);
	percpu_counter_destroy(&a);
	percpu_counter_destroy(&b);
}

class fprop_test : public ::testing::Test {
protected:
	struct fprop_global p;
	void SetUp() override { ASSERT_EQ(fprop_global_init(&p, GFP_KERNEL), 0); }
	void TearDown() override { fprop_global_destroy(&p); }
	void set_events(s64 n) { percpu_counter_set(&p.events, n); }
};

TEST_F(fprop_test, new_period_halves_events_and_skips_an_empty_domain)
{
	EXPECT_FALSE(fprop_new_period(&p, 1)); /* only the initial event */
	EXPECT_EQ(p.period, 0u);

	set_events(101);
	EXPECT_TRUE(fprop_new_period(&p, 1));
	EXPECT_EQ(percpu_counter_sum(&p.events), 50);
	EXPECT_EQ(p.period, 1u);

	EXPECT_TRUE(fprop_new_period(&p, 70)); /* 64 or more empties it */
	EXPECT_EQ(percpu_counter_sum(&p.events), 0);
	EXPECT_EQ(p.period, 71u);
}

TEST_F(fprop_test, single_type_catches_up_with_missed_periods)
{
	struct {
		unsigned long events;
		int missed;
		unsigned long want;
	} cases[] = { { 8, 3, 1 }, { 8, 64, 0 }, { 1000, 1, 500 }, { 5, 0, 5 } };

	for (auto &c : cases) {
		struct fprop_local_single pl;
		fprop_local_init_single(&pl);
		pl.events = c.events;
		pl.period = p.period;
		set_events(1000000);
		if (c.missed) {
			ASSERT_TRUE(fprop_new_period(&p, c.missed));
		}
		unsigned long num, den;
		fprop_fraction_single(&p, &pl, &num, &den);
		EXPECT_EQ(num, c.want) << c.events << " " << c.missed;
		EXPECT_EQ(pl.period, p.period);
		fprop_local_destroy_single(&pl);
	}
}

TEST_F(fprop_test, fractions_are_at_most_one_with_positive_denominator)
{
	struct fprop_local_single pl;
	fprop_local_init_single(&pl);
	unsigned long num, den;

	pl.events = 5;
	set_events(3); /* counter skew */
	fprop_fraction_single(&p, &pl, &num, &den);
	EXPECT_EQ(num, 5u);
	EXPECT_EQ(den, 5u);

	pl.events = 0;
	set_events(0);
	fprop_fraction_single(&p, &pl, &num, &den);
	EXPECT_EQ(num, 0u);
	EXPECT_EQ(den, 1u);

	set_events(10);
	for (int i = 0; i < 10; i++)
		__fprop_inc_single(&p, &pl);
	/* The domain count is read approximately: fold it to see all 20. */
	percpu_counter_sync(&p.events);
	fprop_fraction_single(&p, &pl, &num, &den);
	EXPECT_EQ(num, 10u);
	EXPECT_EQ(den, 20u);
}

TEST_F(fprop_test, capped_add_counts_only_up_to_the_share)
{
	struct fprop_local_percpu pl;
	ASSERT_EQ(fprop_local_init_percpu(&pl, GFP_KERNEL), 0);
	percpu_counter_set(&pl.events, 100);
	set_events(400);

	/* tmp = 400 * 512 - 100 * 1024 = 102400 < 1000 * 512: only 200 counted. */
	__fprop_add_percpu_max(&p, &pl, 512, 1000);
	EXPECT_EQ(percpu_counter_sum(&pl.events), 300);
	EXPECT_EQ(percpu_counter_sum(&p.events), 600);

	/* Exactly at the cap (300/600): one more is still allowed by rounding up... */
	unsigned long num, den;
	fprop_fraction_percpu(&p, &pl, &num, &den);
	EXPECT_EQ(num * 1024, den * 512);
	/* ...but a type over its cap gets nothing. */
	percpu_counter_set(&pl.events, 400);
	__fprop_add_percpu_max(&p, &pl, 512, 10);
	EXPECT_EQ(percpu_counter_sum(&pl.events), 400);

	/* max_frac of 1024 or more never caps. */
	__fprop_add_percpu_max(&p, &pl, 1024, 10);
	EXPECT_EQ(percpu_counter_sum(&pl.events), 410);

	/* Ageing a per-CPU type: 410 halved over two periods. */
	ASSERT_TRUE(fprop_new_period(&p, 2));
	fprop_fraction_percpu(&p, &pl, &num, &den);
	EXPECT_EQ(num, 102u);
	fprop_local_destroy_percpu(&pl);
}
