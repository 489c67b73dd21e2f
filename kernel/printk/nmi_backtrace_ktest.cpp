// SPDX-License-Identifier: GPL-2.0
/*
 * Processor backtraces: asking only for oneself prints at once with no NMI,
 * leaving oneself out of a one-processor mask prints nothing, and (with more
 * than one processor) every asked-for processor answers, resting ones with
 * the short line unless full traces of resting processors are wanted.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/nmi.h>
#include <tarvo/cpumask.h>
#include <tarvo/kthread.h>
#include <tarvo/sched.h>
#include <tarvo/preempt.h>
#include <tarvo/delay.h>
#include <tarvo/printk.h>
#include <asm/processor.h>

static int raised;

static void count_raise(const struct cpumask *mask)
{
	raised += cpumask_weight(mask);
}

static void only_this_processor_prints_at_once(struct ktest *t)
{
	raised = 0;
	preempt_disable();
	int self = smp_processor_id();
	pr_info("ktest: self-only backtrace on cpu %d\n", self);
	nmi_trigger_cpumask_backtrace(cpumask_of(self), false, count_raise);
	/* Left out, a mask of only this processor asks nobody. */
	nmi_trigger_cpumask_backtrace(cpumask_of(self), true, count_raise);
	preempt_enable();
	KTEST_EXPECT_EQ(t, raised, 0);
	/* Not asked: an NMI arriving now is somebody else's. */
	KTEST_EXPECT(t, !nmi_cpu_backtrace(nullptr));
}

static int spinner(void *)
{
	while (!kthread_should_stop())
		cpu_relax();
	return 0;
}

static void every_processor_answers(struct ktest *t)
{
	/* One processor has nobody else to ask. */
	if (num_online_cpus() < 3)
		return;
	/* This suite on processor 0, processor 1 busy, the others mostly
	 * resting (the variants' lines tell which form each one printed). */
	cpumask_t saved;
	cpumask_copy(&saved, current->cpus_ptr);
	set_cpus_allowed_ptr(current, cpumask_of(0));
	struct task_struct *k = kthread_create_on_cpu(spinner, nullptr, 1, "bt_spin/%u");
	KTEST_EXPECT(t, !IS_ERR(k));
	if (IS_ERR(k)) {
		set_cpus_allowed_ptr(current, &saved);
		return;
	}
	wake_up_process(k);
	mdelay(20);
	pr_info("ktest: backtrace of every processor\n");
	KTEST_EXPECT(t, trigger_all_cpu_backtrace());
	/* Later requests, once the first has ended, run as well. */
	pr_info("ktest: backtrace of processor 1\n");
	KTEST_EXPECT(t, trigger_single_cpu_backtrace(1));
	cpumask_t rest;
	cpumask_clear(&rest);
	cpumask_set_cpu(2, &rest);
	cpumask_set_cpu(3, &rest);
	pr_info("ktest: backtrace of processors 2-3\n");
	KTEST_EXPECT(t, trigger_cpumask_backtrace(&rest));
	kthread_stop(k);
	set_cpus_allowed_ptr(current, &saved);
}

KTEST_SUITE(nmi_backtrace,
	KTEST_CASE(only_this_processor_prints_at_once),
	KTEST_CASE(every_processor_answers));
