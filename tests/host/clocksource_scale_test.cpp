// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/clocksource.h>
#include <tarvo/clockchips.h>

namespace {

/* Converting maxsec seconds of counts must not overflow 64 bits, and the
 * factor must be as precise as that allows. */
TEST(clocksource_scale, mult_shift_is_exact_enough_and_never_overflows)
{
	struct { u32 from, to, maxsec; } cases[] = {
		{ 1000000000, NSEC_PER_SEC, 600 }, { 14318180, NSEC_PER_SEC, 299 }, { 3579545, NSEC_PER_SEC, 4 },
		{ 100000000, NSEC_PER_SEC, 42 }, { 1193182, NSEC_PER_SEC, 3599 }, { 3000000000u, NSEC_PER_SEC, 600 },
		{ 1000000, NSEC_PER_MSEC, 0 }, { NSEC_PER_SEC, 1193182, 1 },
	};
	for (auto &c : cases) {
		u32 mult, shift;
		clocks_calc_mult_shift(&mult, &shift, c.from, c.to, c.maxsec);
		u64 span = (u64)c.from * (c.maxsec ? c.maxsec : 1);
		EXPECT_LE((unsigned __int128)span * mult, (unsigned __int128)~0ULL) << c.from;
		/* One second of counts converts to within one part in a million. */
		double got = (double)(((unsigned __int128)c.from * mult) >> shift);
		EXPECT_NEAR(got, (double)c.to, (double)c.to / 1e6 + 1) << c.from;
		EXPECT_LE(shift, 32u);
	}
}

TEST(clocksource_scale, registration_limits_follow_the_frequency)
{
	struct clocksource cs = {};
	cs.name = "wide";
	cs.mask = CLOCKSOURCE_MASK(64);
	__clocksource_update_freq_scale(&cs, 1000, 2000000);	/* 2 GHz, counted in kHz */
	EXPECT_EQ(cs.maxadj, (u32)((u64)cs.mult * 11 / 100));
	EXPECT_LE((unsigned __int128)cs.max_cycles * (cs.mult + cs.maxadj), (unsigned __int128)~0ULL);
	/* A wide counter is sized for ten minutes, not for its full wrap. */
	EXPECT_GE(cs.max_idle_ns, 300ULL * NSEC_PER_SEC / 2);
	EXPECT_EQ(cs.uncertainty_margin, 200000u);

	struct clocksource j = {};
	j.name = "ticks";
	j.mask = CLOCKSOURCE_MASK(32);
	j.mult = 1024000000;
	j.shift = 8;
	j.uncertainty_margin = 32000000;
	__clocksource_update_freq_scale(&j, 1, 0);
	EXPECT_EQ(j.mult, 1024000000u);
	EXPECT_EQ(j.shift, 8u);
	EXPECT_EQ(j.uncertainty_margin, 32000000u);
	EXPECT_EQ(j.max_cycles, 0xffffffffULL);

	struct clocksource pm = {};
	pm.name = "slow";
	pm.mask = CLOCKSOURCE_MASK(24);
	__clocksource_update_freq_scale(&pm, 1, 3579545);
	EXPECT_EQ(pm.max_cycles, 0xffffffULL);
	EXPECT_EQ(pm.uncertainty_margin, 200000u);	/* 279 ns raised to the floor */
	host_take_log();
}

TEST(clocksource_scale, counter_deltas_wrap_and_refuse_to_go_back)
{
	EXPECT_EQ(clocksource_delta(0x10, 0xfffffff0, 0xffffffff), 0x20ULL);
	EXPECT_EQ(clocksource_delta(0xfffffff0, 0x10, 0xffffffff), 0ULL);	/* stepped back */
	EXPECT_EQ(clocksource_delta(100, 90, ~0ULL), 10ULL);
	EXPECT_EQ(clocksource_delta(90, 100, ~0ULL), 0ULL);
}

TEST(clocksource_scale, event_device_ranges_round_the_minimum_up_only)
{
	struct clock_event_device dev = {};
	dev.features = CE_FEAT_ONESHOT;
	dev.min_delta_ticks = 0xf;
	dev.max_delta_ticks = 0x7fff;
	clockevents_config(&dev, 1193182);
	EXPECT_EQ(dev.min_delta_ns, 12572ULL);	/* 15 PIT ticks, rounded up */
	EXPECT_GE(dev.max_delta_ns, 27461000ULL);
	EXPECT_LE(dev.max_delta_ns, 27463000ULL);

	/* Fewer than 1000 ns is raised to 1000; a 2 GHz maximum is not rounded up. */
	struct clock_event_device fast = {};
	fast.features = CE_FEAT_ONESHOT;
	fast.min_delta_ticks = 1;
	fast.max_delta_ticks = 0x7fffffff;
	clockevents_config(&fast, 2000000000u);
	EXPECT_EQ(fast.min_delta_ns, 1000ULL);
	EXPECT_LE(fast.max_delta_ns, 0x7fffffffULL / 2 + 1);
	EXPECT_EQ(clockevent_delta2ns(1, &fast), 1000ULL);
}

} // namespace
