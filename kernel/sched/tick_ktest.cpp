// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler's side of the tick: when the tick may stop, the
 * high-resolution tick that ends a slice between ticks, and the remote tick
 * that runs once a second for processors outside the tick housekeeping set
 * ("nohz_full=").
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/completion.h>
#include <tarvo/kthread.h>
#include <tarvo/moduleparam.h>
#include <tarvo/timer.h>
#include <tarvo/tick.h>
#include <tarvo/sched/isolation.h>

/* Tight bounds under instruction counting only. */
static bool sched_tick_ktest_strict;
core_param(sched_tick_ktest_strict, sched_tick_ktest_strict, bool, 0444);

static void stop_tick_decision_follows_the_queue(struct ktest *t)
{
	static const struct {
		unsigned int dl, rt, rr, nr;
		bool can_stop;
	} cases[] = {
		{ 1, 0, 0, 1, false },	/* a deadline task needs it */
		{ 0, 1, 1, 5, true },	/* one round-robin task: fair ones do not count */
		{ 0, 2, 2, 2, false },	/* two round-robin tasks share by it */
		{ 0, 2, 1, 4, true },	/* one round-robin task beside a FIFO one */
		{ 0, 1, 0, 3, true },	/* FIFO runs until it gives way */
		{ 0, 0, 0, 1, true },	/* one fair task */
		{ 0, 0, 0, 0, true },	/* idle */
		{ 0, 0, 0, 2, false },	/* two fair tasks */
	};
	static struct rq rq;
	for (const auto &c : cases) {
		rq.dl.dl_nr_running = c.dl;
		rq.rt.rt_nr_running = c.rt;
		rq.rt.rr_nr_running = c.rr;
		rq.nr_running = c.nr;
		if (sched_can_stop_tick(&rq) != c.can_stop)
			ktest_fail(t, __FILE__, __LINE__, "dl %u rt %u rr %u tasks %u: %d", c.dl, c.rt, c.rr, c.nr,
				   !c.can_stop);
	}
}

/* A short request is armed 10 us ahead; its expiry runs a queued tick, which ends a fair slice. */
static void hrtick_arms_at_least_10us_ahead_and_ends_the_slice(struct ktest *t)
{
	struct rq *rq;
	struct rq_flags rf;

	preempt_disable();
	rq = this_rq();
	rq_lock_irqsave(rq, &rf);
	u64 now = (u64)ktime_to_ns(hrtimer_cb_get_time(&rq->hrtick_timer));
	hrtick_start(rq, 1);
	u64 ahead = rq->hrtick_time - now;
	bool queued = hrtimer_is_queued(&rq->hrtick_timer);
	rq_unlock_irqrestore(rq, &rf);
	KTEST_EXPECT(t, queued);
	/* Without instruction counting the emulator may stall between the two readings. */
	if (ahead < 10000 || (sched_tick_ktest_strict && ahead > 10000 + 100000))
		ktest_fail(t, __FILE__, __LINE__, "armed %llu ns ahead", ahead);
	u64 until = sched_clock() + 100 * NSEC_PER_MSEC;
	while (!need_resched() && sched_clock() < until)
		cpu_relax();
	KTEST_EXPECT(t, need_resched());
	preempt_enable();
	cond_resched();
}

/*
 * With the feature on, two fair threads on one processor take turns at the
 * end of their slices (half the latency each: 3 ms on one processor, 9 ms on
 * four), not on the 4 ms tick.
 */
static struct { u64 until; int last; u64 last_switch; u64 gaps[32]; int n; struct completion done[2]; } turns;

static int turn_fn(void *arg)
{
	int me = (int)(long)arg;
	while (sched_clock() < turns.until) {
		if (turns.last != me) {
			u64 now = sched_clock();
			if (turns.last >= 0 && turns.n < 32)
				turns.gaps[turns.n++] = now - turns.last_switch;
			turns.last = me;
			turns.last_switch = now;
		}
		if (need_resched())
			__cond_resched();
	}
	complete(&turns.done[me]);
	return 0;
}

static void hrtick_ends_fair_slices_between_ticks(struct ktest *t)
{
	int cpu = (int)raw_smp_processor_id();
	if (!hrtick_enabled(cpu_rq(cpu))) {
		pr_info("sched_tick: high-resolution timers not active here, nothing to measure\n");
		return;
	}
	struct task_struct *p[2];
	turns.last = -1;
	turns.n = 0;
	for (long i = 0; i < 2; i++) {
		init_completion(&turns.done[i]);
		p[i] = kthread_create(turn_fn, (void *)i, "turns");
		KTEST_EXPECT(t, !IS_ERR(p[i]));
		if (IS_ERR(p[i]))
			return;
		kthread_bind(p[i], cpu);
	}
	unsigned int saved = sysctl_sched_features;
	sysctl_sched_features |= 1U << __SCHED_FEAT_HRTICK;
	turns.until = sched_clock() + 100 * NSEC_PER_MSEC;
	preempt_disable();
	wake_up_process(p[0]);
	wake_up_process(p[1]);
	preempt_enable();
	wait_for_completion(&turns.done[0]);
	wait_for_completion(&turns.done[1]);
	sysctl_sched_features = saved;

	/* The first turn starts mid-slice; the others last one slice, half the latency. */
	u64 slice = sysctl_sched_latency / 2;
	int off = 0;
	for (int i = 1; i < turns.n; i++)
		if (turns.gaps[i] + 500 * NSEC_PER_USEC < slice || turns.gaps[i] > slice + 500 * NSEC_PER_USEC)
			off++;
	if (sched_tick_ktest_strict) {
		KTEST_EXPECT(t, turns.n >= 100 * NSEC_PER_MSEC / slice - 1);
		KTEST_EXPECT_EQ(t, off, 0);
	}
	if (off)
		pr_info("sched_tick: %d of %d turns away from the %llu ns slice (second %llu ns)\n", off, turns.n - 1,
			slice, turns.n > 1 ? turns.gaps[1] : 0);
}

/* The processor outside the tick housekeeping set, or -1. */
static int remote_tick_cpu(void)
{
	unsigned int cpu;
	for_each_online_cpu(cpu)
		if (!housekeeping_cpu((int)cpu, HK_TYPE_TICK))
			return (int)cpu;
	return -1;
}

static volatile bool busy_stop;
static struct completion busy_done;

static int busy_fn(void *arg)
{
	while (!READ_ONCE(busy_stop))
		if (need_resched())
			__cond_resched();
	complete(&busy_done);
	return 0;
}

/*
 * Once a second the item runs for its processor; only when that processor's
 * tick is stopped (here: idle) does it tick it. A stop and a start within
 * the second leave the one item running.
 */
static void remote_tick_runs_once_a_second_and_ticks_only_stopped_processors(struct ktest *t)
{
	int cpu = remote_tick_cpu();
	if (cpu < 0) {
		pr_info("sched_tick: every processor keeps its own tick\n");
		return;
	}
	unsigned long runs0, ticks0, runs1, ticks1, runs2, ticks2;
	KTEST_EXPECT_EQ(t, sched_tick_remote_state(cpu), 2);
	KTEST_EXPECT_EQ(t, sched_tick_remote_state((int)raw_smp_processor_id()), 0);

	/*
	 * Busy with two tasks: the scheduler keeps its tick for them, the item
	 * only re-queues itself. (One task alone may run tickless: the item
	 * then ticks it, as it does an idle processor below.)
	 */
	busy_stop = false;
	init_completion(&busy_done);
	int started = 0;
	for (int i = 0; i < 2; i++) {
		struct task_struct *p = kthread_create(busy_fn, nullptr, "busy%d", i);
		KTEST_EXPECT(t, !IS_ERR(p));
		if (IS_ERR(p))
			break;
		kthread_bind(p, cpu);
		wake_up_process(p);
		started++;
	}
	schedule_timeout_uninterruptible(HZ / 10);
	sched_tick_remote_counts(cpu, &runs0, &ticks0);
	schedule_timeout_uninterruptible(3 * HZ);
	sched_tick_remote_counts(cpu, &runs1, &ticks1);
	WRITE_ONCE(busy_stop, true);
	for (int i = 0; i < started; i++)
		wait_for_completion(&busy_done);
	if (started < 2)
		return;
	KTEST_EXPECT(t, runs1 - runs0 >= 2);
	KTEST_EXPECT(t, runs1 - runs0 <= 4);
	KTEST_EXPECT_EQ(t, ticks1, ticks0);

	/* Down and up within the second: still one item, one run a second. */
	sched_tick_stop(cpu);
	KTEST_EXPECT_EQ(t, sched_tick_remote_state(cpu), 1);
	sched_tick_start(cpu);
	KTEST_EXPECT_EQ(t, sched_tick_remote_state(cpu), 2);

	/* Idle: the tick stops, the item ticks it. */
	schedule_timeout_uninterruptible(3 * HZ);
	sched_tick_remote_counts(cpu, &runs2, &ticks2);
	KTEST_EXPECT(t, runs2 - runs1 >= 2);
	KTEST_EXPECT(t, runs2 - runs1 <= 4);
	KTEST_EXPECT(t, ticks2 > ticks1);
}

KTEST_SUITE(sched_tick,
	KTEST_CASE(stop_tick_decision_follows_the_queue),
	KTEST_CASE(hrtick_arms_at_least_10us_ahead_and_ends_the_slice),
	KTEST_CASE(hrtick_ends_fair_slices_between_ticks),
	KTEST_CASE(remote_tick_runs_once_a_second_and_ticks_only_stopped_processors));
