// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <random>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/timer.h>
#include "kernel/time/timer_internal.h"

/* The tick counter, moved by hand here. */
extern "C" __attribute__((weak)) volatile unsigned long jiffies;

extern "C" u64 cmp_next_hrtimer_event(u64 basem, u64 expires)
{
	return expires;
}

namespace {

/* The wheel as documented: level n covers deltas from 63 * 8^(n-1), has a
 * granularity of 8^n, and rounds the expiry up by one granule. */
struct model_slot { unsigned int idx; unsigned long bucket_expiry; };

model_slot model_index(unsigned long expires, unsigned long clk)
{
	static const unsigned long starts[] = { 0, 63, 504, 4032, 32256, 258048, 2064384, 16515072, 132120576 };
	unsigned long delta = expires - clk;
	if ((long)delta < 0)
		return { (unsigned)(clk % 64), clk };
	unsigned lvl = 8;
	for (unsigned l = 1; l < 9; l++)
		if (delta < starts[l]) {
			lvl = l - 1;
			break;
		}
	if (lvl == 8 && delta >= 0x3F000000UL)
		expires = clk + 0x3E000000UL;
	unsigned long e = (expires >> (3 * lvl)) + 1;
	return { (unsigned)(lvl * 64 + e % 64), e << (3 * lvl) };
}

TEST(timer_wheel, index_matches_the_model)
{
	std::mt19937_64 rng(14);
	for (int i = 0; i < 200000; i++) {
		unsigned long clk = rng();
		unsigned long delta;
		switch (i % 4) {
		case 0: delta = rng() % 70; break;
		case 1: delta = rng() % 300000; break;
		case 2: delta = rng() % 0x50000000UL; break;
		default: delta = rng(); break;
		}
		unsigned long bucket, expires = clk + delta;
		unsigned int idx = calc_wheel_index(expires, clk, &bucket);
		model_slot m = model_index(expires, clk);
		ASSERT_EQ(idx, m.idx) << clk << " + " << delta;
		ASSERT_EQ(bucket, m.bucket_expiry) << clk << " + " << delta;
		if ((long)delta >= 0 && delta < 0x3E000000UL) {
			/* Never early, late by less than one granule of the level. */
			ASSERT_TRUE(time_after(bucket, expires) || bucket == expires + 0);
			ASSERT_LE(bucket - expires, 1UL << (3 * (idx / 64)));
		}
	}
}

TEST(timer_wheel, level_edges)
{
	unsigned long bucket;
	EXPECT_EQ(calc_wheel_index(1000 + 62, 1000, &bucket) / 64, 0u);
	EXPECT_EQ(bucket, 1000UL + 63);
	EXPECT_EQ(calc_wheel_index(1000 + 63, 1000, &bucket) / 64, 1u);
	EXPECT_EQ(calc_wheel_index(1000 + 2000000000UL, 1000, &bucket) / 64, 8u);
	EXPECT_GE(bucket, 1000UL + 0x3E000000UL);
	EXPECT_EQ(calc_wheel_index(990, 1000, &bucket), 1000u % 64);
	EXPECT_EQ(bucket, 1000UL);
}

struct wheel_fixture : ::testing::Test {
	static inline int fired;
	static inline unsigned long fired_at[64];
	void SetUp() override
	{
		jiffies = 5000;
		init_timer_cpu(0);
		fired = 0;
	}
	static void note(struct timer_list *t)
	{
		fired_at[fired++ % 64] = jiffies;
	}
	void run_until(unsigned long j)
	{
		while (time_before(jiffies, j)) {
			jiffies = jiffies + 1;
			run_timer_softirq();
		}
	}
};

TEST_F(wheel_fixture, timers_fire_in_their_window_and_deletion_stops_them)
{
	struct timer_list a, b, c;
	timer_setup(&a, note, 0);
	timer_setup(&b, note, 0);
	timer_setup(&c, note, 0);
	EXPECT_EQ(mod_timer(&a, jiffies + 10), 0);
	EXPECT_EQ(mod_timer(&b, jiffies + 100), 0);
	EXPECT_EQ(mod_timer(&c, jiffies + 5), 0);
	EXPECT_EQ(mod_timer(&a, jiffies + 10), 1);	/* same expiry: pending, unchanged */
	EXPECT_EQ(timer_delete(&c), 1);
	EXPECT_EQ(timer_delete(&c), 0);
	run_until(5000 + 200);
	EXPECT_EQ(fired, 2);
	EXPECT_EQ(fired_at[0], 5011UL);		/* level 0 rounds up by one jiffy */
	EXPECT_GE(fired_at[1], 5100UL);
	EXPECT_LE(fired_at[1], 5100UL + 8);
}

TEST_F(wheel_fixture, reduce_pending_only_and_shutdown)
{
	struct timer_list t;
	timer_setup(&t, note, 0);
	EXPECT_EQ(mod_timer_pending(&t, jiffies + 5), 0);
	EXPECT_FALSE(timer_pending(&t));
	EXPECT_EQ(timer_reduce(&t, jiffies + 50), 0);
	EXPECT_EQ(timer_reduce(&t, jiffies + 80), 1);
	EXPECT_EQ(t.expires, jiffies + 50);
	EXPECT_EQ(timer_reduce(&t, jiffies + 20), 1);
	EXPECT_EQ(t.expires, jiffies + 20);
	timer_shutdown_sync(&t);
	EXPECT_EQ(mod_timer(&t, jiffies + 1), 0);
	run_until(5100);
	EXPECT_EQ(fired, 0);
}

TEST_F(wheel_fixture, next_event_and_idle_marking)
{
	struct timer_list t;
	timer_setup(&t, note, 0);
	EXPECT_EQ(get_next_timer_interrupt(jiffies, 1000000), (u64)KTIME_MAX);
	mod_timer(&t, jiffies + 100);
	u64 next = get_next_timer_interrupt(jiffies, 0);
	EXPECT_GE(next, 100ULL * 4000000);
	EXPECT_LE(next, 108ULL * 4000000);
	timer_delete(&t);
}

} // namespace
