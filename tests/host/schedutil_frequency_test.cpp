// The frequency governor's arithmetic: the frequency for a utilisation, the
// I/O-wait boost as it rises and decays, and the rate limit.
#include <gtest/gtest.h>

#include "kernel/sched/cpufreq_schedutil_calc.h"

namespace {

TEST(SchedutilFrequency, RawFrequencyHasQuarterHeadroom)
{
	struct {
		unsigned int base;
		unsigned long util, max;
		unsigned int expect;
	} cases[] = {
		{ 2000000, 512, 1024, 1250000 },	/* half load: 1.25 × 0.5 × max */
		{ 2000000, 1024, 1024, 2500000 },	/* full load asks above the maximum */
		{ 2000000, 819, 1024, 1998046 },	/* 80 % is just below the maximum */
		{ 2000000, 0, 1024, 0 },
		{ 1000000, 100, 1024, 122070 },		/* 125 × 10^6 / 1024, truncated */
		{ 1000000, 256, 512, 625000 },		/* a half-capacity processor */
		{ 3000000, 1024, 1024, 3750000 },	/* the product needs 64 bits */
	};
	for (auto &c : cases)
		EXPECT_EQ(sugov_raw_freq(c.base, c.util, c.max), c.expect)
			<< c.base << " " << c.util << "/" << c.max;
}

/* One hook call: record the wake-up, then take the boost into the utilisation. */
static unsigned long update(struct sugov_cpu *sg, u64 time, bool io, unsigned long util = 0)
{
	sugov_iowait_boost(sg, time, io ? SCHED_CPUFREQ_IOWAIT : 0);
	sg->last_update = time;
	sg->util = util;
	sugov_iowait_apply(sg, time);
	return sg->util;
}

TEST(SchedutilFrequency, IowaitBoostDoublesThenHalvesBackToZero)
{
	struct sugov_cpu sg = {};
	sg.max = 1024;
	u64 t = 1000000000;
	const unsigned long expect[] = { 128, 256, 512, 256, 128, 0 };
	for (int i = 0; i < 6; i++, t += 1000000)
		EXPECT_EQ(update(&sg, t, i < 3), expect[i]) << "update " << i;
	EXPECT_EQ(sg.iowait_boost, 0u);
	EXPECT_FALSE(sg.iowait_boost_pending);

	/* The boost tops out at the full capacity. */
	for (int i = 0; i < 6; i++, t += 1000000)
		update(&sg, t, true);
	EXPECT_EQ(sg.iowait_boost, 1024u);
	/* A utilisation above the boost wins. */
	EXPECT_EQ(update(&sg, t, false, 900), 900u);
}

TEST(SchedutilFrequency, IowaitBoostRisesOncePerAppliedUpdate)
{
	struct sugov_cpu sg = {};
	sg.max = 1024;
	sugov_iowait_boost(&sg, 100, SCHED_CPUFREQ_IOWAIT);
	sugov_iowait_boost(&sg, 200, SCHED_CPUFREQ_IOWAIT);
	EXPECT_EQ(sg.iowait_boost, 128u);
	sg.last_update = 200;
	sugov_iowait_apply(&sg, 200);
	EXPECT_EQ(sg.util, 128u);
	sugov_iowait_boost(&sg, 300, SCHED_CPUFREQ_IOWAIT);
	EXPECT_EQ(sg.iowait_boost, 256u);
}

TEST(SchedutilFrequency, IowaitBoostOlderThanATickIsReset)
{
	struct sugov_cpu sg = {};
	sg.max = 512;	/* the boost scales with the capacity */
	u64 t = 0;
	for (int i = 0; i < 3; i++, t += 1000)
		update(&sg, t, true);
	EXPECT_EQ(sg.iowait_boost, 512u);
	EXPECT_EQ(sg.util, 256u);

	/* Exactly one tick later the boost still stands... */
	sugov_iowait_boost(&sg, sg.last_update + SUGOV_BOOST_RESET_NS, 0);
	EXPECT_EQ(sg.iowait_boost, 512u);
	/* ...one nanosecond more and it starts over: from nothing, or from the minimum on I/O. */
	sugov_iowait_boost(&sg, sg.last_update + SUGOV_BOOST_RESET_NS + 1, 0);
	EXPECT_EQ(sg.iowait_boost, 0u);
	sg.iowait_boost = 512;
	sugov_iowait_boost(&sg, sg.last_update + SUGOV_BOOST_RESET_NS + 1, SCHED_CPUFREQ_IOWAIT);
	EXPECT_EQ(sg.iowait_boost, IOWAIT_BOOST_MIN);
	EXPECT_TRUE(sg.iowait_boost_pending);
}

TEST(SchedutilFrequency, RateLimitUsesSignedTime)
{
	const u64 last = 50000000;
	EXPECT_FALSE(sugov_rate_limit_passed(last + 5000000, last, 10000000));	/* 5 ms into 10 ms */
	EXPECT_TRUE(sugov_rate_limit_passed(last + 10000000, last, 10000000));
	EXPECT_FALSE(sugov_rate_limit_passed(last - 1, last, 0));	/* a clock behind the last update */
	EXPECT_TRUE(sugov_rate_limit_passed(0, 0, 0));			/* the first update */
}

} // namespace
