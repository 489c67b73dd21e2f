// SPDX-License-Identifier: GPL-2.0
/*
 * The lockup detectors under a stall made on purpose: a CPU spinning with
 * preemption off (soft lockup), one spinning with interrupts off (hard
 * lockup, through the test cycle counter), and a task left in
 * uninterruptible sleep (hung task). The boot test reads the reports.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/printk.h>
#include <tarvo/sched.h>
#include <tarvo/kthread.h>
#include <tarvo/preempt.h>
#include <tarvo/irqflags.h>
#include <tarvo/timekeeping.h>
#include <tarvo/timer.h>
#include <tarvo/bug.h>
#include <tarvo/nmi.h>
#include "watchdog_counter.h"

int hung_task_set_timing(unsigned long timeout_secs, unsigned long interval_secs);
extern unsigned long sysctl_hung_task_timeout_secs;
extern unsigned long sysctl_hung_task_check_interval_secs;

static void spin_for(u64 ns, bool poll_counter)
{
	u64 end = ktime_get_mono_fast_ns() + ns;

	while (ktime_get_mono_fast_ns() < end) {
		if (poll_counter)
			watchdog_test_counter_poll();
		cpu_relax();
	}
}

/* Twice the threshold and a timer period more, without scheduling. */
static u64 lockup_window_ns(void)
{
	return (u64)(2 * watchdog_thresh + 2) * NSEC_PER_SEC;
}

static void preempt_off_spin_is_a_soft_lockup(struct ktest *t)
{
	KTEST_EXPECT(t, watchdog_enabled & SOFT_WATCHDOG_ENABLED);
	KTEST_EXPECT(t, !test_taint(TAINT_SOFTLOCKUP));
	pr_info("lockup: spinning with preemption off\n");
	preempt_disable();
	spin_for(lockup_window_ns(), false);
	preempt_enable();
	KTEST_EXPECT(t, test_taint(TAINT_SOFTLOCKUP));
}

static void irq_off_spin_is_a_hard_lockup(struct ktest *t)
{
	if (!nmi_watchdog_available) {
		pr_info("lockup: no cycle counter, hard-lockup detector off\n");
		KTEST_EXPECT(t, !(watchdog_enabled & NMI_WATCHDOG_ENABLED));
		return;
	}
	KTEST_EXPECT(t, watchdog_enabled & NMI_WATCHDOG_ENABLED);
	pr_info("lockup: spinning with interrupts off\n");
	unsigned long flags;
	local_irq_save(flags);
	spin_for(lockup_window_ns(), true);
	local_irq_restore(flags);
	/* Touched: the next overflow is skipped, and ticking again clears the report. */
	touch_nmi_watchdog();
	msleep(100);
}

static volatile bool blocked_release;

static int blocked_fn(void *data)
{
	bool killable = data != nullptr;

	/* Run once first: a task that never ran is not looked at. */
	schedule();
	while (!READ_ONCE(blocked_release)) {
		set_current_state(killable ? TASK_KILLABLE : TASK_UNINTERRUPTIBLE);
		if (READ_ONCE(blocked_release))
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
	return 0;
}

static void blocked_task_is_reported(struct ktest *t)
{
	unsigned long timeout = sysctl_hung_task_timeout_secs, interval = sysctl_hung_task_check_interval_secs;

	blocked_release = false;
	struct task_struct *d = kthread_run(blocked_fn, nullptr, "hung_d");
	struct task_struct *k = kthread_run(blocked_fn, (void *)1, "hung_killable");
	KTEST_EXPECT(t, d && k);

	KTEST_EXPECT_EQ(t, hung_task_set_timing(2, 1), 0);
	/* Out-of-range settings are refused. */
	KTEST_EXPECT(t, hung_task_set_timing(~0UL, 1) < 0);
	msleep(4500);

	WRITE_ONCE(blocked_release, true);
	wake_up_process(d);
	wake_up_process(k);
	msleep(20);
	KTEST_EXPECT_EQ(t, hung_task_set_timing(timeout, interval), 0);
}

KTEST_SUITE(lockup,
	KTEST_CASE(preempt_off_spin_is_a_soft_lockup),
	KTEST_CASE(irq_off_spin_is_a_hard_lockup),
	KTEST_CASE(blocked_task_is_reported));
