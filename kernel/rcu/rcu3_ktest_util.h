/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Test helpers for the RCU suites that need several processors: start a
 * kernel thread bound to one CPU, and wait, with a time limit, until a
 * condition holds.
 */
#include <tarvo/kthread.h>
#include <tarvo/sched.h>
#include <tarvo/jiffies.h>
#include <tarvo/timer.h>
#include <tarvo/cpumask.h>

static inline struct task_struct *ktest_spawn_on(int cpu, int (*fn)(void *), void *arg)
{
	struct task_struct *t = kthread_create(fn, arg, "ktest/%d", cpu);

	if (IS_ERR(t))
		return nullptr;
	if (cpu >= 0 && cpu_online(cpu))
		kthread_bind(t, cpu);
	wake_up_process(t);
	return t;
}

template <typename F>
static inline bool ktest_wait_until(F cond, unsigned int ms)
{
	unsigned long end = jiffies + msecs_to_jiffies(ms);

	while (!cond()) {
		if (time_after(jiffies, end))
			return cond();
		schedule_timeout_idle(1);
	}
	return true;
}

/* A CPU other than the caller's, or -1 on one processor. */
static inline int ktest_other_cpu(int not1, int not2 = -1)
{
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		if (cpu_online(cpu) && (int)cpu != not1 && (int)cpu != not2)
			return (int)cpu;
	return -1;
}
