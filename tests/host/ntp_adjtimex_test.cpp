// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/timex.h>
#include <tarvo/errno.h>

extern "C" void ntp_reset_for_test(void);

namespace {

struct ntp_fixture : ::testing::Test {
	s32 tai = 37;
	struct timespec64 now = { 1700000000, 123456789 };
	void SetUp() override
	{
		ntp_reset_for_test();
		host_take_log();
	}
	int adj(struct __kernel_timex *t) { return __do_adjtimex(t, &now, &tai, nullptr); }
};

TEST_F(ntp_fixture, request_checks_follow_privilege_and_limits)
{
	struct { unsigned int modes; long long tick; long long freq; long long usec; bool priv; int err; } cases[] = {
		{ 0, 0, 0, 0, false, 0 },				/* a plain read needs nothing */
		{ ADJ_OFFSET_SS_READ, 0, 0, 0, false, 0 },
		{ 0x8000, 0, 0, 0, true, -EINVAL },			/* single shot without 0x0001 */
		{ ADJ_OFFSET_SINGLESHOT, 0, 0, 0, false, -EPERM },
		{ ADJ_TICK, 8999, 0, 0, true, -EINVAL },
		{ ADJ_TICK, 9000, 0, 0, true, 0 },
		{ ADJ_TICK, 11000, 0, 0, true, 0 },
		{ ADJ_TICK, 11001, 0, 0, true, -EINVAL },
		{ ADJ_TICK, 10000, 0, 0, false, -EPERM },
		{ ADJ_FREQUENCY, 0, 140737488355LL, 0, true, 0 },
		{ ADJ_FREQUENCY, 0, 140737488356LL, 0, true, -EINVAL },
		{ ADJ_SETOFFSET, 0, 0, 999999, true, 0 },
		{ ADJ_SETOFFSET, 0, 0, 1000000, true, -EINVAL },
		{ ADJ_SETOFFSET | ADJ_NANO, 0, 0, 999999999, true, 0 },
		{ ADJ_SETOFFSET, 0, 0, -1, true, -EINVAL },
	};
	for (auto &c : cases) {
		struct __kernel_timex t = {};
		t.modes = c.modes;
		t.tick = c.tick;
		t.freq = c.freq;
		t.time.tv_usec = c.usec;
		EXPECT_EQ(ntp_validate_timex(&t, c.priv), c.err) << std::hex << c.modes << std::dec << " " << c.tick;
	}
}

TEST_F(ntp_fixture, read_reports_unsynchronised_defaults)
{
	struct __kernel_timex t = {};
	EXPECT_EQ(adj(&t), TIME_ERROR);
	EXPECT_EQ(t.status, STA_UNSYNC);
	EXPECT_EQ(t.tick, 10000);
	EXPECT_EQ(t.maxerror, 16000000);
	EXPECT_EQ(t.constant, 2);
	EXPECT_EQ(t.precision, 1);
	EXPECT_EQ(t.tolerance, 32768000);
	EXPECT_EQ(t.tai, 37);
	EXPECT_EQ(t.time.tv_usec, 123456);
	EXPECT_EQ(ntp_tick_length(), (u64)4000000 << 32);
}

TEST_F(ntp_fixture, frequency_and_tick_change_the_interval_length)
{
	struct __kernel_timex t = {};
	t.modes = ADJ_FREQUENCY | ADJ_STATUS;
	t.freq = 65536 * 10;	/* 10 ppm */
	t.status = STA_PLL;
	adj(&t);
	EXPECT_EQ(t.freq, 65536 * 10);
	/* 10 ppm of 4 ms is 40 ns more per interval. */
	EXPECT_EQ(ntp_tick_length(), (u64)4000040 << 32);

	t = {};
	t.modes = ADJ_TICK;
	t.tick = 10001;
	adj(&t);
	EXPECT_EQ(ntp_tick_length(), ((u64)(10001ULL * 1000 * 100) << 32) / 250 + ((u64)40 << 32));

	/* Out-of-range values are clamped, not refused. */
	t = {};
	t.modes = ADJ_FREQUENCY | ADJ_MAXERROR | ADJ_TIMECONST;
	t.freq = 100000000;
	t.maxerror = 99999999;
	t.constant = 50;
	adj(&t);
	EXPECT_EQ(t.freq, 500 * 65536);
	EXPECT_EQ(t.maxerror, 16000000);
	EXPECT_EQ(t.constant, 10);
}

TEST_F(ntp_fixture, tai_offset_only_within_range)
{
	struct __kernel_timex t = {};
	t.modes = ADJ_TAI;
	t.constant = -1;
	adj(&t);
	EXPECT_EQ(tai, 37);
	t.constant = 100001;
	adj(&t);
	EXPECT_EQ(tai, 37);
	t.constant = 100000;
	adj(&t);
	EXPECT_EQ(tai, 100000);
}

TEST_F(ntp_fixture, singleshot_slews_500_us_a_second)
{
	struct __kernel_timex t = {};
	t.modes = ADJ_OFFSET_SINGLESHOT;
	t.offset = 1000000;
	adj(&t);
	EXPECT_EQ(t.offset, 0);	/* the previous slew */

	int seconds = 0;
	u64 base = (u64)4000000 << 32;
	while (true) {
		second_overflow(now.tv_sec + seconds);
		seconds++;
		if (ntp_tick_length() != base + ((u64)2000 << 32))
			break;
	}
	/* 1,000,000 µs at 500 µs a second: 2000 seconds, then back to normal. */
	EXPECT_EQ(seconds, 2001);
	EXPECT_EQ(ntp_tick_length(), base);
	t = {};
	t.modes = ADJ_OFFSET_SS_READ;
	adj(&t);
	EXPECT_EQ(t.offset, 0);
}

TEST_F(ntp_fixture, leap_insertion_repeats_the_last_second_of_the_day)
{
	struct __kernel_timex t = {};
	t.modes = ADJ_STATUS | ADJ_MAXERROR;
	t.status = STA_PLL | STA_INS;
	t.maxerror = 0;
	adj(&t);
	time64_t midnight = 1700006400;	/* a multiple of 86400 */
	EXPECT_EQ(second_overflow(midnight - 100), 0);
	EXPECT_EQ(ntp_get_next_leap(), (ktime_t)midnight * NSEC_PER_SEC);
	EXPECT_EQ(second_overflow(midnight - 1), 0);
	EXPECT_EQ(second_overflow(midnight), -1);
	EXPECT_NE(host_take_log().find("Clock: inserting leap second 23:59:60 UTC"), std::string::npos);

	now.tv_sec = midnight - 1;
	t = {};
	EXPECT_EQ(adj(&t), TIME_OOP);
	EXPECT_EQ(second_overflow(midnight), 0);
	t = {};
	now.tv_sec = midnight + 1;
	EXPECT_EQ(adj(&t), TIME_WAIT);
	t.modes = ADJ_STATUS;
	t.status = STA_PLL;
	adj(&t);
	second_overflow(midnight + 2);
	t = {};
	EXPECT_EQ(adj(&t), TIME_OK);
}

TEST_F(ntp_fixture, leap_deletion_skips_the_last_second)
{
	struct __kernel_timex t = {};
	t.modes = ADJ_STATUS | ADJ_MAXERROR;
	t.status = STA_PLL | STA_DEL;
	t.maxerror = 0;
	adj(&t);
	time64_t midnight = 1700006400;
	EXPECT_EQ(second_overflow(midnight - 10), 0);
	EXPECT_EQ(second_overflow(midnight - 1), 1);
	EXPECT_NE(host_take_log().find("Clock: deleting leap second 23:59:59 UTC"), std::string::npos);
	now.tv_sec = midnight + 1;
	EXPECT_EQ(adj(&t), TIME_WAIT);
}

TEST_F(ntp_fixture, pll_off_clears_the_read_only_bits)
{
	struct __kernel_timex t = {};
	t.modes = ADJ_STATUS | ADJ_NANO;
	t.status = STA_PLL;
	adj(&t);
	EXPECT_TRUE(t.status & STA_NANO);
	t.modes = ADJ_STATUS;
	t.status = 0;
	adj(&t);
	EXPECT_EQ(t.status, 0);
	EXPECT_EQ(adj(&t), TIME_OK);
}

TEST_F(ntp_fixture, offset_without_pll_changes_nothing)
{
	struct __kernel_timex t = {};
	t.modes = ADJ_OFFSET;
	t.offset = 1000;
	adj(&t);
	EXPECT_EQ(t.offset, 0);
	EXPECT_EQ(ntp_tick_length(), (u64)4000000 << 32);
}

} // namespace
