// SPDX-License-Identifier: GPL-2.0
/*
 * The idle loop: forced polling, the refusal to rest with a reschedule
 * pending, the built-in idle states, and forced idle injected by a
 * real-time kernel thread.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/completion.h>
#include <tarvo/cpuidle.h>
#include <tarvo/kthread.h>
#include <tarvo/timer.h>

bool cpu_in_idle(unsigned long ip);
extern char __cpuidle_text_start[], __cpuidle_text_end[];

static void poll_control_counts_and_idle_polls_while_forced(struct ktest *t)
{
	/* The counter is not clamped: below zero it warns and stays there. */
	int saved = cpu_idle_force_poll;
	cpu_idle_force_poll = 0;
	cpu_idle_poll_ctrl(false);
	KTEST_EXPECT_EQ(t, cpu_idle_force_poll, -1);
	cpu_idle_poll_ctrl(true);
	KTEST_EXPECT_EQ(t, cpu_idle_force_poll, 0);

	/* While forced, resting processors poll and never enter a state. */
	int cpu = (int)raw_smp_processor_id();
	struct cpuidle_device *dev = cpuidle_get_device();
	unsigned long long entries = 0, after = 0;
	for (int i = 0; i < CPUIDLE_STATE_MAX; i++)
		entries += dev->states_usage[i].usage;
	unsigned long polls = cpu_idle_poll_count(cpu);
	cpu_idle_poll_ctrl(true);
	schedule_timeout_uninterruptible(HZ / 50);
	cpu_idle_poll_ctrl(false);
	for (int i = 0; i < CPUIDLE_STATE_MAX; i++)
		after += dev->states_usage[i].usage;
	KTEST_EXPECT(t, cpu_idle_poll_count(cpu) > polls);
	/* Only the rest that was under way when polling was forced may count. */
	KTEST_EXPECT(t, after - entries <= 1);
	cpu_idle_force_poll = saved;

	/* The idle text range: its start is in it, its end is not. */
	KTEST_EXPECT(t, cpu_in_idle((unsigned long)__cpuidle_text_start));
	KTEST_EXPECT(t, !cpu_in_idle((unsigned long)__cpuidle_text_end));
}

static void a_pending_reschedule_refuses_the_state(struct ktest *t)
{
	struct cpuidle_device *dev;
	struct cpuidle_driver *drv;

	preempt_disable();
	dev = cpuidle_get_device();
	drv = cpuidle_get_cpu_driver(dev);
	KTEST_EXPECT(t, !cpuidle_not_available(drv, dev));
	if (cpuidle_not_available(drv, dev)) {
		preempt_enable();
		return;
	}
	int last = drv->state_count - 1;
	unsigned long long usage = dev->states_usage[last].usage, rejected = dev->states_usage[last].rejected;
	dev->last_residency_ns = 12345;
	local_irq_disable();
	set_tsk_need_resched(current);
	int ret = call_cpuidle(drv, dev, last);
	KTEST_EXPECT(t, !irqs_disabled());
	KTEST_EXPECT_EQ(t, ret, -EBUSY);
	KTEST_EXPECT_EQ(t, dev->last_residency_ns, 0);
	KTEST_EXPECT_EQ(t, dev->states_usage[last].usage, usage);
	KTEST_EXPECT_EQ(t, dev->states_usage[last].rejected, rejected + 1);
	preempt_enable();
	cond_resched();

	/* The built-in states: polling first, then the halt; the deepest within a latency. */
	KTEST_EXPECT_EQ(t, drv->state_count, 2);
	KTEST_EXPECT(t, drv->states[0].flags & CPUIDLE_FLAG_POLLING);
	KTEST_EXPECT_EQ(t, cpuidle_find_deepest_state(drv, dev, 0), 0);
	KTEST_EXPECT_EQ(t, cpuidle_find_deepest_state(drv, dev, drv->states[1].exit_latency_ns), 1);
	/* A second driver is refused. */
	static struct cpuidle_driver other = { "other", { { "X", 0, 0, 0, nullptr } }, 1 };
	KTEST_EXPECT_EQ(t, cpuidle_register(&other), -EBUSY);
}

/*
 * Injection: a FIFO thread bound to one processor rests for the whole
 * duration, also when an early wake-up ends a pass of the loop, in states
 * within its latency limit; afterwards it is itself again.
 */
static struct {
	u64 duration, latency;
	u64 took;
	bool idle_during, idle_after;
	u64 limit_after;
	unsigned long long poll_entries, halt_entries;
	struct completion done;
} inj;

static struct hrtimer early;
static enum hrtimer_restart early_fn(struct hrtimer *timer)
{
	/* Ends the current pass of the idle loop without ending the injection. */
	set_tsk_need_resched(current);
	return HRTIMER_NORESTART;
}

static int inject_fn(void *arg)
{
	struct cpuidle_device *dev = cpuidle_get_device();
	unsigned long long poll = dev->states_usage[0].usage, halt = dev->states_usage[1].usage;

	sched_set_fifo(current);
	hrtimer_init(&early, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	early.function = early_fn;
	hrtimer_start(&early, ns_to_ktime((s64)(inj.duration / 3)), HRTIMER_MODE_REL_PINNED_HARD);
	u64 start = ktime_get_ns();
	play_idle_precise(inj.duration, inj.latency);
	inj.took = ktime_get_ns() - start;
	inj.idle_after = current->flags & PF_IDLE;
	inj.limit_after = dev->forced_idle_latency_limit_ns;
	inj.poll_entries = dev->states_usage[0].usage - poll;
	inj.halt_entries = dev->states_usage[1].usage - halt;
	complete(&inj.done);
	return 0;
}

static void injected_idle_lasts_its_duration(struct ktest *t)
{
	static const struct {
		u64 duration, latency;
		bool halts;	/* may enter the halt */
	} cases[] = {
		{ 10 * NSEC_PER_MSEC, 0, true },	/* any state */
		{ 5 * NSEC_PER_MSEC, 1, false },	/* within 1 ns: polling only */
	};
	for (const auto &c : cases) {
		inj.duration = c.duration;
		inj.latency = c.latency;
		init_completion(&inj.done);
		struct task_struct *p = kthread_create(inject_fn, nullptr, "idle_inject");
		KTEST_EXPECT(t, !IS_ERR(p));
		if (IS_ERR(p))
			return;
		kthread_bind(p, raw_smp_processor_id());
		wake_up_process(p);
		wait_for_completion(&inj.done);
		if (inj.took < c.duration)
			ktest_fail(t, __FILE__, __LINE__, "%llu ns injection ended after %llu ns", c.duration, inj.took);
		KTEST_EXPECT(t, !inj.idle_after);
		KTEST_EXPECT_EQ(t, inj.limit_after, 0);
		KTEST_EXPECT(t, inj.poll_entries + inj.halt_entries > 0);
		if (!c.halts)
			KTEST_EXPECT_EQ(t, inj.halt_entries, 0);
	}
}

KTEST_SUITE(idle,
	KTEST_CASE(poll_control_counts_and_idle_polls_while_forced),
	KTEST_CASE(a_pending_reschedule_refuses_the_state),
	KTEST_CASE(injected_idle_lasts_its_duration));
