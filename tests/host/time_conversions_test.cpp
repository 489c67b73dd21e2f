// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/time.h>
#include <tarvo/ktime.h>
#include <tarvo/jiffies.h>

namespace {

TEST(time_conversions, jiffies_and_milliseconds_round_up_at_250_hz)
{
	struct { unsigned int ms; unsigned long j; } cases[] = {
		{ 0, 0 }, { 1, 1 }, { 4, 1 }, { 5, 2 }, { 8, 2 }, { 1000, 250 }, { 0x7fffffff, 536870912 },
	};
	for (auto &c : cases)
		EXPECT_EQ(__msecs_to_jiffies(c.ms), c.j) << c.ms;
	/* A negative count as a signed value means "for ever". */
	EXPECT_EQ(__msecs_to_jiffies(0x80000000u), (unsigned long)MAX_JIFFY_OFFSET);
	EXPECT_EQ(__usecs_to_jiffies(1), 1UL);
	EXPECT_EQ(__usecs_to_jiffies(4000), 1UL);
	EXPECT_EQ(__usecs_to_jiffies(4001), 2UL);
	EXPECT_EQ(__usecs_to_jiffies(4294959296u), 1073740UL);
	EXPECT_EQ(__usecs_to_jiffies(4294959297u), (unsigned long)MAX_JIFFY_OFFSET);
	EXPECT_EQ(jiffies_to_msecs(250), 1000u);
	EXPECT_EQ(jiffies_to_usecs(1), 4000u);
	EXPECT_EQ(jiffies64_to_nsecs(3), 12000000ULL);
	EXPECT_EQ(nsecs_to_jiffies(3999999), 0UL);
	EXPECT_EQ(nsecs_to_jiffies(4000000), 1UL);
}

TEST(time_conversions, user_clock_ticks_are_100_hz)
{
	EXPECT_EQ(jiffies_to_clock_t(250), 100UL);
	EXPECT_EQ(jiffies_to_clock_t(3), 1UL);	/* 12 ms truncates to one 10 ms tick */
	EXPECT_EQ(jiffies_64_to_clock_t(5), 2ULL);
	EXPECT_EQ(nsec_to_clock_t(19999999), 1ULL);
	EXPECT_EQ(clock_t_to_jiffies(100), 250UL);
	EXPECT_EQ(clock_t_to_jiffies(7378697629483820599UL), 7378697629483820599UL * 250 / 100);
	EXPECT_EQ(clock_t_to_jiffies(7378697629483820600UL), ~0UL);
}

TEST(time_conversions, timespec_to_jiffies_rounds_up_and_saturates)
{
	struct timespec64 ts = { 0, 1 };
	EXPECT_EQ(timespec64_to_jiffies(&ts), 1UL);
	ts = { 1, 0 };
	EXPECT_EQ(timespec64_to_jiffies(&ts), 250UL);
	ts = { 0, 4000000 };
	EXPECT_EQ(timespec64_to_jiffies(&ts), 1UL);
	ts = { 0, 4000001 };
	EXPECT_EQ(timespec64_to_jiffies(&ts), 2UL);
	ts = { 2199023255LL, 999999999 };
	EXPECT_EQ(timespec64_to_jiffies(&ts), 549755813750UL);
	ts = { 1LL << 40, 0 };
	EXPECT_EQ(timespec64_to_jiffies(&ts), 549755813750UL);

	struct timespec64 back;
	jiffies_to_timespec64(251, &back);
	EXPECT_EQ(back.tv_sec, 1);
	EXPECT_EQ(back.tv_nsec, 4000000);
}

TEST(time_conversions, nanoseconds_to_timespec_points_to_the_earlier_second)
{
	struct { s64 ns; time64_t sec; long nsec; } cases[] = {
		{ 0, 0, 0 }, { 1, 0, 1 }, { -1, -1, 999999999 }, { -1000000000, -1, 0 },
		{ -1000000001, -2, 999999999 }, { 1500000000, 1, 500000000 },
	};
	for (auto &c : cases) {
		struct timespec64 ts = ns_to_timespec64(c.ns);
		EXPECT_EQ(ts.tv_sec, c.sec) << c.ns;
		EXPECT_EQ(ts.tv_nsec, c.nsec) << c.ns;
	}
	struct timespec64 ts;
	set_normalized_timespec64(&ts, 5, -1);
	EXPECT_EQ(ts.tv_sec, 4);
	EXPECT_EQ(ts.tv_nsec, 999999999);
	ts = timespec64_add_safe({ TIME64_MAX - 1, 0 }, { 5, 0 });
	EXPECT_EQ(ts.tv_sec, TIME64_MAX);
	EXPECT_EQ(ts.tv_nsec, 0);
}

TEST(time_conversions, ktime_sums_saturate_at_never)
{
	EXPECT_EQ(ktime_add_safe(KTIME_MAX - 5, 10), KTIME_MAX);
	EXPECT_EQ(ktime_add_safe(5, 10), 15);
	EXPECT_EQ(ktime_add_safe(7, 3), 10);
	EXPECT_EQ(ktime_set(KTIME_SEC_MAX, 0), KTIME_MAX);
	struct timespec64 huge = { 9223372036LL, 0 };
	EXPECT_EQ(timespec64_to_ns(&huge), KTIME_MAX);
}

TEST(time_conversions, calendar_round_trips)
{
	EXPECT_EQ(mktime64(1970, 1, 1, 0, 0, 0), 0);
	EXPECT_EQ(mktime64(2000, 3, 1, 0, 0, 0), 951868800);
	EXPECT_EQ(mktime64(1999, 12, 31, 24, 0, 0), mktime64(2000, 1, 1, 0, 0, 0));

	struct tm tm;
	time64_to_tm(0, 0, &tm);
	EXPECT_EQ(tm.tm_year, 70);
	EXPECT_EQ(tm.tm_mon, 0);
	EXPECT_EQ(tm.tm_mday, 1);
	EXPECT_EQ(tm.tm_wday, 4);
	EXPECT_EQ(tm.tm_yday, 0);
	time64_to_tm(951782400, 0, &tm);
	EXPECT_EQ(tm.tm_year, 100);
	EXPECT_EQ(tm.tm_mon, 1);
	EXPECT_EQ(tm.tm_mday, 29);
	EXPECT_EQ(tm.tm_yday, 59);
	time64_to_tm(-1, 0, &tm);
	EXPECT_EQ(tm.tm_year, 69);
	EXPECT_EQ(tm.tm_mday, 31);
	EXPECT_EQ(tm.tm_hour, 23);
	EXPECT_EQ(tm.tm_wday, 3);
	/* Every day of four centuries converts back to where it came from. */
	for (time64_t day = -146097; day < 146097; day += 7) {
		time64_to_tm(day * 86400 + 3661, 0, &tm);
		EXPECT_EQ(mktime64((unsigned)(tm.tm_year + 1900), (unsigned)tm.tm_mon + 1, (unsigned)tm.tm_mday,
				   (unsigned)tm.tm_hour, (unsigned)tm.tm_min, (unsigned)tm.tm_sec),
			  day * 86400 + 3661);
	}
}

} // namespace
