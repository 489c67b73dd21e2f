// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <string>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/ratelimit.h>

/* The tick counter, moved by hand here. */
__attribute__((weak)) volatile unsigned long jiffies;

namespace {

struct ratelimit_fixture : ::testing::Test {
	void SetUp() override
	{
		jiffies = 1000;
		host_take_log();
	}
	/* Calls through the shorthand so that reports carry this name. */
	static int limited_event(struct ratelimit_state *rs) { return __ratelimit(rs); }
};

TEST_F(ratelimit_fixture, burst_per_interval_then_one_report)
{
	DEFINE_RATELIMIT_STATE(rs, 100, 10);
	int allowed = 0;
	for (int i = 0; i < 15; i++)
		allowed += limited_event(&rs);
	EXPECT_EQ(allowed, 10);
	EXPECT_EQ(rs.missed, 5);
	EXPECT_EQ(rs.begin, 1000u);

	/* Still inside the interval (its end is not "after"). */
	jiffies = 1100;
	EXPECT_EQ(limited_event(&rs), 0);
	EXPECT_EQ(host_take_log(), "");

	jiffies = 1101;
	EXPECT_EQ(limited_event(&rs), 1);
	EXPECT_EQ(host_take_log(), "limited_event: 6 callbacks suppressed\n");
	EXPECT_EQ(rs.missed, 0);
	EXPECT_EQ(rs.printed, 1);
	EXPECT_EQ(rs.begin, 1101u);

	/* A quiet interval produces no report. */
	jiffies = 1300;
	EXPECT_EQ(limited_event(&rs), 1);
	EXPECT_EQ(host_take_log(), "");
}

TEST_F(ratelimit_fixture, zero_interval_lets_everything_through_untouched)
{
	DEFINE_RATELIMIT_STATE(rs, 0, 0);
	for (int i = 0; i < 50; i++)
		EXPECT_EQ(limited_event(&rs), 1);
	EXPECT_EQ(rs.begin, 0u);
	EXPECT_EQ(rs.printed, 0);
	EXPECT_EQ(rs.missed, 0);
}

TEST_F(ratelimit_fixture, zero_or_negative_burst_holds_everything_back)
{
	for (int burst : { 0, -3 }) {
		struct ratelimit_state rs;
		ratelimit_state_init(&rs, 10, burst);
		EXPECT_EQ(limited_event(&rs), 0);
		EXPECT_EQ(limited_event(&rs), 0);
		EXPECT_EQ(rs.missed, 2);
	}
}

TEST_F(ratelimit_fixture, report_at_exit_keeps_counting_across_intervals)
{
	DEFINE_RATELIMIT_STATE(rs, 10, 1);
	ratelimit_set_flags(&rs, RATELIMIT_REPORT_AT_EXIT);
	EXPECT_EQ(limited_event(&rs), 1);
	EXPECT_EQ(limited_event(&rs), 0);
	jiffies = jiffies + 11;
	EXPECT_EQ(limited_event(&rs), 1);
	EXPECT_EQ(limited_event(&rs), 0);
	EXPECT_EQ(rs.missed, 2);
	EXPECT_EQ(host_take_log(), "");
}

TEST_F(ratelimit_fixture, busy_lock_holds_the_event_back_uncounted)
{
	DEFINE_RATELIMIT_STATE(rs, 10, 5);
	raw_spin_lock(&rs.lock);
	EXPECT_EQ(limited_event(&rs), 0);
	raw_spin_unlock(&rs.lock);
	EXPECT_EQ(rs.missed, 0);
	EXPECT_EQ(rs.printed, 0);
	EXPECT_EQ(rs.begin, 0u);
	EXPECT_EQ(limited_event(&rs), 1);
}

TEST_F(ratelimit_fixture, tick_counter_wrap_is_handled)
{
	jiffies = ~0UL - 5;
	DEFINE_RATELIMIT_STATE(rs, 10, 1);
	EXPECT_EQ(limited_event(&rs), 1);
	EXPECT_EQ(limited_event(&rs), 0);
	jiffies = 3; /* 9 ticks later */
	EXPECT_EQ(limited_event(&rs), 0);
	jiffies = 5; /* 11 ticks later */
	EXPECT_EQ(limited_event(&rs), 1);
}

} // namespace
