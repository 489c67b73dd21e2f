// SPDX-License-Identifier: GPL-2.0
/*
 * Timekeeper changes besides the advance: device cross-timestamps (inside
 * the current update interval and interpolated from a history snapshot),
 * injected sleep time and its histogram, and a suspend/resume cycle that
 * leaves the monotonic clock standing.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/ktime.h>
#include <tarvo/timekeeping.h>
#include <tarvo/clocksource.h>
#include <tarvo/cpumask.h>
#include <tarvo/delay.h>
#include <tarvo/irqflags.h>
#include <tarvo/errno.h>
#include <tarvo/jiffies.h>
#include <tarvo/sched.h>
#include <asm/processor.h>

struct fake_device {
	u64 cycles;
	struct clocksource *cs;
};

static int device_time(ktime_t *device, struct system_counterval_t *sc, void *ctx)
{
	struct fake_device *d = (struct fake_device *)ctx;

	*device = 12345;
	sc->cycles = d->cycles;
	sc->cs = d->cs;
	return 0;
}

static bool near(ktime_t a, ktime_t b, s64 slack) { return a - b <= slack && b - a <= slack; }

/*
 * Boot may still switch clock sources (the refined TSC comes late): a try
 * across a switch mixes two counters and is repeated.
 */
static bool same_clock(const struct system_time_snapshot *a, const struct system_time_snapshot *b)
{
	return a->cs_was_changed_seq == b->cs_was_changed_seq;
}

static void crosststamp_now_and_from_history(struct ktest *t)
{
	struct system_time_snapshot before, mid, after, history;
	struct system_device_crosststamp xt;
	struct fake_device dev;
	int r, tries;

	/* A counter value inside the interval maps straight to system time.
	 * An update between the two reads (another processor's tick) puts it
	 * before the interval: that try is repeated too. */
	for (tries = 0; tries < 5; tries++) {
		unsigned long flags;
		local_irq_save(flags);
		struct clocksource *cs = clocksource_current();
		ktime_get_snapshot(&before);
		dev = { before.cycles, cs };
		r = get_device_system_crosststamp(device_time, &dev, nullptr, &xt);
		ktime_get_snapshot(&after);
		local_irq_restore(flags);
		if (!r && same_clock(&before, &after) && cs == clocksource_current())
			break;
	}
	KTEST_EXPECT_EQ(t, r, 0);
	if (!near(xt.sys_monoraw, before.raw, 50000))
		pr_err("timekeeping: %s try %d: cycles %llu raw %lld against %lld, seq %u/%u\n", clocksource_current()->name,
		       tries, before.cycles, xt.sys_monoraw, before.raw, before.cs_was_changed_seq, after.cs_was_changed_seq);
	KTEST_EXPECT_EQ(t, xt.device, (ktime_t)12345);
	KTEST_EXPECT(t, near(xt.sys_realtime, before.real, 50000));
	KTEST_EXPECT(t, near(xt.sys_monoraw, before.raw, 50000));
	KTEST_EXPECT(t, after.raw >= before.raw);

	/* Another clock's counter cannot be placed. */
	struct clocksource other = {};
	dev.cs = &other;
	KTEST_EXPECT_EQ(t, get_device_system_crosststamp(device_time, &dev, nullptr, &xt), -ENODEV);

	/* A value from before the last update: interpolated along the
	 * history, or refused without one. */
	int r_none = 0, r_changed = 0;
	for (tries = 0; tries < 5; tries++) {
		struct clocksource *cs = clocksource_current();
		ktime_get_snapshot(&history);
		mdelay(3);
		ktime_get_snapshot(&mid);
		unsigned long j = jiffies;
		u64 deadline = ktime_get_ns() + 2 * NSEC_PER_SEC;
		while (jiffies - j < 3 && ktime_get_ns() < deadline)
			cpu_relax();	/* the timekeeper moves on past mid */
		dev = { mid.cycles, cs };
		r_none = get_device_system_crosststamp(device_time, &dev, nullptr, &xt);
		r = get_device_system_crosststamp(device_time, &dev, &history, &xt);
		/* A history from before a clock-source change cannot help. */
		struct system_time_snapshot stale = history;
		stale.cs_was_changed_seq++;
		struct system_device_crosststamp xt2;
		r_changed = get_device_system_crosststamp(device_time, &dev, &stale, &xt2);
		ktime_get_snapshot(&after);
		if (same_clock(&history, &after) && cs == clocksource_current())
			break;
	}
	KTEST_EXPECT_EQ(t, r_none, -EINVAL);
	KTEST_EXPECT_EQ(t, r, 0);
	KTEST_EXPECT_EQ(t, r_changed, -EINVAL);
	if (!r) {
		KTEST_EXPECT(t, near(xt.sys_monoraw, mid.raw, 200000));
		KTEST_EXPECT(t, near(xt.sys_realtime, mid.real, 200000));
	}
}

/* The two clocks are read one after the other: a vCPU held up between the
 * reads shifts the difference a little, never by seconds. */
static void injected_sleep_moves_boot_time_and_is_counted(struct ktest *t)
{
	struct timespec64 delta = { 3, 500000000 };
	s64 boot_minus_mono = ktime_get_boottime() - ktime_get();
	unsigned int bin2 = timekeeping_sleep_time_bin(2);

	timekeeping_inject_sleeptime64(&delta);
	s64 moved = (ktime_get_boottime() - ktime_get()) - boot_minus_mono;
	KTEST_EXPECT(t, near(moved, 3500000000LL, 50 * (s64)NSEC_PER_MSEC));
	KTEST_EXPECT_EQ(t, timekeeping_sleep_time_bin(2), bin2 + 1);
	KTEST_EXPECT(t, timekeeping_rtc_skipresume());

	/* An impossible length changes nothing. */
	struct timespec64 bad = { -1, 0 };
	boot_minus_mono = ktime_get_boottime() - ktime_get();
	timekeeping_inject_sleeptime64(&bad);
	KTEST_EXPECT(t, near(ktime_get_boottime() - ktime_get(), boot_minus_mono, 50 * (s64)NSEC_PER_MSEC));
}

/* One processor only: the whole machine takes part in a suspend. */
static void suspend_stops_the_monotonic_clock(struct ktest *t)
{
	if (num_online_cpus() != 1) {
		pr_info("ktest: timekeeping: more than one processor, no suspend cycle\n");
		return;
	}
	unsigned long flags;
	local_irq_save(flags);
	ktime_t before = ktime_get();
	KTEST_EXPECT_EQ(t, timekeeping_suspend(), 0);
	KTEST_EXPECT(t, !timekeeping_rtc_skipresume());
	/* A fifth of a second passes on the counter while suspended. */
	u64 tsc0 = rdtsc_ordered();
	udelay(200000);
	u64 spun = rdtsc_ordered() - tsc0;
	timekeeping_resume();
	ktime_t after = ktime_get();
	local_irq_restore(flags);
	/* The counter kept running, but suspended time is not monotonic time
	 * (under a second, the CMOS clock has nothing to add to boot time). */
	KTEST_EXPECT(t, spun > 0);
	KTEST_EXPECT(t, after >= before && after - before < 100 * (s64)NSEC_PER_MSEC);
	/* The tick runs again. */
	unsigned long j = jiffies;
	u64 deadline = ktime_get_ns() + NSEC_PER_SEC;
	while (jiffies == j && ktime_get_ns() < deadline)
		cpu_relax();
	KTEST_EXPECT(t, jiffies != j);
}

KTEST_SUITE(timekeeping,
	    KTEST_CASE(crosststamp_now_and_from_history),
	    KTEST_CASE(injected_sleep_moves_boot_time_and_is_counted),
	    KTEST_CASE(suspend_stops_the_monotonic_clock));
