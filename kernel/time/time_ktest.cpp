// SPDX-License-Identifier: GPL-2.0
/*
 * Time on the running machine: the tick, the wheel's accuracy windows, an
 * hrtimer's slack, the dynamic tick stopping in idle, the clocks' order.
 * Long waits halt the processor, so under instruction counting they cost
 * emulated time, not instructions.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/slab.h>
#include <tarvo/jiffies.h>
#include <tarvo/ktime.h>
#include <tarvo/timer.h>
#include <tarvo/hrtimer.h>
#include <tarvo/tick.h>
#include <tarvo/clocksource.h>
#include <tarvo/moduleparam.h>
#include <tarvo/sched.h>
#include <asm/processor.h>

/* Under instruction counting emulated time is exact, and the boot test
 * asks for the tight bounds; a loaded host delays interrupts unevenly. */
static bool time_ktest_strict;
core_param(time_ktest_strict, time_ktest_strict, bool, 0444);

/* Halt until cond holds or limit jiffies pass; false on time-out. */
template <class F> static bool wait_for(F cond, unsigned long limit)
{
	unsigned long end = jiffies + limit;

	while (!cond()) {
		if (time_after(jiffies, end))
			return false;
		/* Let threads woken meanwhile run (timer work deferred to
		 * ksoftirqd among them), then wait for the next interrupt. */
		_cond_resched();
		safe_halt();
	}
	return true;
}

static void tick_advances_jiffies_and_clocks(struct ktest *t)
{
	unsigned long j0 = jiffies;
	ktime_t m0 = ktime_get();

	KTEST_EXPECT(t, wait_for([&] { return time_after_eq(jiffies, j0 + 25); }, 100));
	ktime_t elapsed = ktime_get() - m0;
	/* 25 ticks of 4 ms, give or take a tick. Without instruction
	 * counting a busy host skews the emulated tick against the TSC
	 * either way, so only the strict run bounds the time closely. */
	KTEST_EXPECT(t, elapsed >= (time_ktest_strict ? 96 : 50) * NSEC_PER_MSEC);
	KTEST_EXPECT(t, elapsed <= (time_ktest_strict ? 112 : 1000) * NSEC_PER_MSEC);
}

static void monotonic_never_decreases(struct ktest *t)
{
	ktime_t prev = ktime_get();
	int backwards = 0;

	for (int i = 0; i < 100000; i++) {
		ktime_t now = ktime_get();
		backwards += now < prev;
		prev = now;
	}
	KTEST_EXPECT_EQ(t, backwards, 0);
	ktime_t raw = ktime_get_raw();
	KTEST_EXPECT(t, raw > 0);
}

#define NR_WHEEL_TIMERS 10000

struct wheel_probe {
	struct timer_list timer;
	unsigned long armed_at;
	unsigned long due;
	unsigned long fired_at;
};

static unsigned int wheel_fired;

static void wheel_probe_fn(struct timer_list *tl)
{
	struct wheel_probe *p = from_timer(p, tl, timer);

	p->fired_at = jiffies;
	wheel_fired++;
}

/* The granularity of the level a timer due delta jiffies ahead lands in. */
static unsigned long level_granularity(unsigned long delta)
{
	unsigned long gran = 1, start = 63;

	while (delta >= start && gran < (1UL << 21)) {
		gran <<= 3;
		start <<= 3;
	}
	return gran;
}

static void wheel_timers_fire_within_their_level_window(struct ktest *t)
{
	struct wheel_probe *probes = (struct wheel_probe *)kcalloc(NR_WHEEL_TIMERS, sizeof(*probes), GFP_KERNEL);
	struct rnd_state rnd;
	int early = 0, late = 0;

	if (!probes) {
		KTEST_EXPECT(t, probes);
		return;
	}
	ktest_rnd_init(&rnd, 14);
	wheel_fired = 0;
	for (int i = 0; i < NR_WHEEL_TIMERS; i++) {
		struct wheel_probe *p = &probes[i];
		unsigned long delta = 1 + ktest_rnd(&rnd, i % 10 ? 60 : 600);

		timer_setup(&p->timer, wheel_probe_fn, 0);
		p->armed_at = jiffies;
		p->due = p->armed_at + delta;
		mod_timer(&p->timer, p->due);
	}
	KTEST_EXPECT(t, wait_for([] { return wheel_fired == NR_WHEEL_TIMERS; }, 1000));
	for (int i = 0; i < NR_WHEEL_TIMERS; i++) {
		struct wheel_probe *p = &probes[i];
		unsigned long delta = p->due - p->armed_at;

		if (time_before(p->fired_at, p->due))
			early++;
		/* One granule of rounding plus a tick of soft-interrupt delay;
		 * a busy host may hold the emulator back longer unless
		 * instructions are counted. */
		else if (p->fired_at - p->due > level_granularity(delta) + (time_ktest_strict ? 1 : 50))
			late++;
	}
	KTEST_EXPECT_EQ(t, early, 0);
	KTEST_EXPECT_EQ(t, late, 0);
	for (int i = 0; i < NR_WHEEL_TIMERS; i++)
		timer_delete_sync(&probes[i].timer);
	kfree(probes);
}

struct hr_probe {
	struct hrtimer timer;
	ktime_t fired;
};

static enum hrtimer_restart hr_probe_fn(struct hrtimer *timer)
{
	struct hr_probe *p = container_of(timer, struct hr_probe, timer);

	p->fired = ktime_get();
	return HRTIMER_NORESTART;
}

static void hrtimer_fires_after_its_time_within_slack(struct ktest *t)
{
	struct hr_probe p = {};
	const u64 slack = 50 * NSEC_PER_USEC;

	hrtimer_init(&p.timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	p.timer.function = hr_probe_fn;
	ktime_t start = ktime_get();
	hrtimer_start_range_ns(&p.timer, ms_to_ktime(1), slack, HRTIMER_MODE_REL);
	KTEST_EXPECT(t, wait_for([&] { return p.fired != 0; }, 50));
	ktime_t took = p.fired - start;
	KTEST_EXPECT(t, took >= NSEC_PER_MSEC);
	/* In high-resolution mode the slack bounds the lateness; before it,
	 * the tick does. */
	ktime_t bound = hrtimer_hres_active_this_cpu() && time_ktest_strict
				? (ktime_t)(NSEC_PER_MSEC + slack + 100 * NSEC_PER_USEC)
				: (ktime_t)(NSEC_PER_MSEC + 3 * TICK_NSEC);
	KTEST_EXPECT(t, took <= bound);
	KTEST_EXPECT_EQ(t, hrtimer_try_to_cancel(&p.timer), 0);
}

static void hrtimer_forward_counts_overruns(struct ktest *t)
{
	struct hrtimer timer;

	hrtimer_init(&timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	hrtimer_set_expires(&timer, 1000);
	unsigned int res = hrtimer_resolution;
	ktime_t interval = res > 1000 ? (ktime_t)res : 1000;
	/* Exactly three intervals late: three overruns and one more to get
	 * strictly past now. */
	u64 n = hrtimer_forward(&timer, 1000 + 3 * interval, interval);
	KTEST_EXPECT_EQ(t, n, 4);
	KTEST_EXPECT(t, hrtimer_get_expires(&timer) > 1000 + 3 * interval);
	KTEST_EXPECT_EQ(t, hrtimer_forward(&timer, 0, interval), 0);
}

static void tick_stops_in_idle_and_restarts_with_jiffies(struct ktest *t)
{
	struct tick_sched *ts = tick_get_tick_sched(0);

	/* Only a clocksource valid for one-shot use lets the tick stop; the
	 * jiffies clock alone keeps it periodic by design. */
	if (!timekeeping_valid_for_hres()) {
		pr_info("ktest: time: periodic tick only, no clocksource for one-shot mode\n");
		return;
	}
	/* Wait until the processor runs the scheduled tick. */
	if (!wait_for([&] { return ts->nohz_mode != NOHZ_MODE_INACTIVE; }, 500)) {
		KTEST_EXPECT(t, ts->nohz_mode != NOHZ_MODE_INACTIVE);
		return;
	}
	struct hr_probe wake = {};
	hrtimer_init(&wake.timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	wake.timer.function = hr_probe_fn;

	unsigned long j0 = jiffies;
	unsigned long sleeps = ts->idle_sleeps;
	local_irq_disable();
	tick_nohz_idle_enter();
	local_irq_disable();
	hrtimer_start(&wake.timer, ms_to_ktime(200), HRTIMER_MODE_REL);
	tick_nohz_idle_stop_tick();
	bool stopped = ts->tick_stopped;
	while (!wake.fired) {
		safe_halt();
		local_irq_disable();
	}
	tick_nohz_idle_exit();
	local_irq_enable();

	KTEST_EXPECT(t, stopped);
	KTEST_EXPECT(t, ts->idle_sleeps > sleeps);
	KTEST_EXPECT(t, !ts->tick_stopped);
	/* 200 ms is 50 jiffies, all caught up at once on wake-up (a loaded host
	 * may wake the guest late: only the strict run bounds it closely). */
	KTEST_EXPECT(t, jiffies - j0 >= 50);
	KTEST_EXPECT(t, jiffies - j0 <= (time_ktest_strict ? 52UL : 75UL));
	unsigned long j1 = jiffies;
	KTEST_EXPECT(t, wait_for([&] { return jiffies - j1 >= 5; }, 20));
}

static void real_minus_monotonic_is_constant(struct ktest *t)
{
	ktime_t d0 = ktime_get_real() - ktime_get();
	unsigned long j0 = jiffies;

	wait_for([&] { return jiffies - j0 >= 10; }, 20);
	ktime_t d1 = ktime_get_real() - ktime_get();
	/* The two reads of a pair are not simultaneous. */
	ktime_t tol = time_ktest_strict ? 1000 : NSEC_PER_MSEC;
	KTEST_EXPECT(t, d1 - d0 < tol && d0 - d1 < tol);

	struct timespec64 ts;
	ktime_get_real_ts64(&ts);
	struct timespec64 later = { ts.tv_sec + 3600, ts.tv_nsec };
	KTEST_EXPECT_EQ(t, do_settimeofday64(&later), 0);
	ktime_t d2 = ktime_get_real() - ktime_get();
	KTEST_EXPECT(t, d2 - d0 > 3599 * NSEC_PER_SEC && d2 - d0 < 3601 * NSEC_PER_SEC);
	/* Before the monotonic clock's zero: refused. */
	struct timespec64 early = { 0, 0 };
	if (ktime_get() > NSEC_PER_SEC)
		KTEST_EXPECT_EQ(t, do_settimeofday64(&early), -EINVAL);
	/* Back by the hour only: the clocks ran on meanwhile, and on a guest
	 * whose wall clock starts near zero the first reading may now lie
	 * before the monotonic clock's zero. */
	struct timespec64 now;
	ktime_get_real_ts64(&now);
	struct timespec64 back = { now.tv_sec - 3600, now.tv_nsec };
	KTEST_EXPECT_EQ(t, do_settimeofday64(&back), 0);
}

KTEST_SUITE(time,
	    KTEST_CASE(tick_advances_jiffies_and_clocks),
	    KTEST_CASE(monotonic_never_decreases),
	    KTEST_CASE(wheel_timers_fire_within_their_level_window),
	    KTEST_CASE(hrtimer_fires_after_its_time_within_slack),
	    KTEST_CASE(hrtimer_forward_counts_overruns),
	    KTEST_CASE(tick_stops_in_idle_and_restarts_with_jiffies),
	    KTEST_CASE(real_minus_monotonic_is_constant));
