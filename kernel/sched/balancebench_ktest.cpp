// SPDX-License-Identifier: GPL-2.0
/*
 * Balancing costs against floors built into the same image: run by hand
 * with tests/qemu/run.py --icount --smp 4 (or 16) --ktest balancebench
 * (one nanosecond of guest time per instruction).
 */
#include <tarvo/timer.h>
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/kthread.h>
#include <tarvo/completion.h>
#include <tarvo/timekeeping.h>
#include <tarvo/sprintf.h>

int balance_bench_load_balance(int cpu, int idle);

namespace {

constexpr int LOOPS = 2000;
constexpr unsigned int NTASKS = 64;

void report(const char *what, u64 per_op, u64 floor)
{
	pr_info("balancebench: %s: %llu per op, floor %llu, ratio %llu.%02llu\n", what, per_op, floor,
		floor ? per_op / floor : 0, floor ? (per_op * 100 / floor) % 100 : 0);
}

volatile bool stop_all;
struct completion all_done;
int nr_alive;

int spin_fn(void *arg)
{
	while (!READ_ONCE(stop_all)) {
		if (need_resched())
			__cond_resched();
		cpu_relax();
	}
	if (__atomic_sub_fetch(&nr_alive, 1, __ATOMIC_SEQ_CST) == 0)
		complete(&all_done);
	return 0;
}

struct task_struct *tasks[NTASKS];

/* NTASKS busy threads, spread evenly by binding, then free to move. */
void start_tasks(void)
{
	unsigned int ncpu = num_online_cpus();
	stop_all = false;
	init_completion(&all_done);
	nr_alive = NTASKS;
	for (unsigned int i = 0; i < NTASKS; i++) {
		tasks[i] = kthread_create(spin_fn, nullptr, "bbench/%u", i);
		kthread_bind(tasks[i], i % ncpu);
		wake_up_process(tasks[i]);
		set_cpus_allowed_ptr(tasks[i], cpu_online_mask);
	}
}

void stop_tasks(void)
{
	WRITE_ONCE(stop_all, true);
	wait_for_completion(&all_done);
}

/* The least statistics pass: every processor's count of runnable tasks. */
noinline unsigned long floor_pass(void)
{
	unsigned long sum = 0;
	unsigned int cpu;
	for_each_online_cpu(cpu)
		sum += READ_ONCE(cpu_rq(cpu)->nr_running);
	return sum;
}

noinline int keep_prev(struct task_struct *p, int prev_cpu, int wake_flags)
{
	barrier();
	return prev_cpu;
}

void periodic_load_balance(struct ktest *t)
{
	if (!rcu_dereference(cpu_rq(0)->sd)) {
		ktest_fail(t, __FILE__, __LINE__, "needs scheduling domains");
		return;
	}
	set_cpus_allowed_ptr(current, cpumask_of(0));
	start_tasks();
	msleep(200);

	unsigned long flags;
	volatile unsigned long sink = 0;
	local_irq_save(flags);
	u64 t0 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++)
		sink = sink + floor_pass();
	u64 t1 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++)
		sink = sink + balance_bench_load_balance(0, CPU_NOT_IDLE);
	u64 t2 = ktime_get_ns();
	local_irq_restore(flags);
	char what[96];
	snprintf(what, sizeof(what), "load_balance, %u processors, %u tasks (floor: nr_running pass)",
		 num_online_cpus(), NTASKS);
	report(what, (t2 - t1) / LOOPS, (t1 - t0) / LOOPS);
	stop_tasks();
}

void wakeup_placement(struct ktest *t)
{
	if (!rcu_dereference(cpu_rq(0)->sd)) {
		ktest_fail(t, __FILE__, __LINE__, "needs scheduling domains");
		return;
	}
	set_cpus_allowed_ptr(current, cpumask_of(0));
	/* A sleeping task last run on processor 1 while every processor is idle but this one. */
	struct task_struct *p = kthread_create(spin_fn, nullptr, "bbench/wakee");
	kthread_bind(p, 1);
	set_cpus_allowed_ptr(p, cpu_online_mask);
	msleep(20);

	unsigned long flags;
	volatile int sink = 0;
	local_irq_save(flags);
	u64 t0 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++)
		sink = sink + keep_prev(p, 1, WF_TTWU);
	u64 t1 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++)
		sink = sink + select_task_rq_fair(p, 1, WF_TTWU);
	u64 t2 = ktime_get_ns();
	local_irq_restore(flags);
	report("select_task_rq_fair, wake-up (floor: keep the previous processor)", (t2 - t1) / LOOPS,
	       (t1 - t0) / LOOPS);
	/* Let it run once and leave. */
	stop_all = true;
	nr_alive = 1;
	init_completion(&all_done);
	wake_up_process(p);
	wait_for_completion(&all_done);
}

} // namespace

KTEST_SUITE(balancebench,
	KTEST_CASE(wakeup_placement),
	KTEST_CASE(periodic_load_balance));
