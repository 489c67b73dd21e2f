// SPDX-License-Identifier: GPL-2.0
/*
 * Update-side services shared by every RCU flavour: the switches that make
 * grace periods expedited or forbid expediting, the boot-time modes, the
 * generic wait for grace periods of several flavours, and the boot lines
 * that list non-default settings.
 */
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/init.h>
#include <tarvo/moduleparam.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rcupdate_wait.h>
#include <tarvo/atomic.h>
#include "rcu.h"
#include "tree.h"

#define RCUPDATE_PARAM(name, type, perm) __module_param_call("rcupdate.", name, &param_ops_##type, &name, perm, -1, 0)

static int rcu_expedited;
static int rcu_normal;
static int rcu_normal_after_boot;
RCUPDATE_PARAM(rcu_expedited, int, 0444);
RCUPDATE_PARAM(rcu_normal, int, 0444);
RCUPDATE_PARAM(rcu_normal_after_boot, int, 0444);

int rcu_cpu_stall_ftrace_dump;
int rcu_task_ipi_delay;
int rcu_task_stall_timeout = 150000;
int rcu_task_stall_info = 2500;
int rcu_task_stall_info_mult = 3;
int rcu_task_enqueue_lim = -1;
int rcu_task_contend_lim = 100;
int rcu_task_collapse_lim = 10;
RCUPDATE_PARAM(rcu_cpu_stall_ftrace_dump, int, 0644);
RCUPDATE_PARAM(rcu_task_ipi_delay, int, 0644);
RCUPDATE_PARAM(rcu_task_stall_timeout, int, 0644);
RCUPDATE_PARAM(rcu_task_stall_info, int, 0644);
RCUPDATE_PARAM(rcu_task_stall_info_mult, int, 0444);
RCUPDATE_PARAM(rcu_task_enqueue_lim, int, 0444);
RCUPDATE_PARAM(rcu_task_contend_lim, int, 0444);
RCUPDATE_PARAM(rcu_task_collapse_lim, int, 0444);

/* Every grace period is expedited until in-kernel boot has ended. */
static atomic_t rcu_expedited_nesting = ATOMIC_INIT(1);
static bool rcu_boot_ended;

extern "C" bool rcu_gp_is_normal(void)
{
	return READ_ONCE(rcu_normal) && rcu_scheduler_active != 1;
}

extern "C" bool rcu_gp_is_expedited(void)
{
	return rcu_expedited || atomic_read(&rcu_expedited_nesting);
}

extern "C" void rcu_expedite_gp(void)
{
	atomic_inc(&rcu_expedited_nesting);
}

extern "C" void rcu_unexpedite_gp(void)
{
	atomic_dec(&rcu_expedited_nesting);
}

extern "C" bool rcu_inkernel_boot_has_ended(void)
{
	return READ_ONCE(rcu_boot_ended);
}

extern "C" void rcu_end_inkernel_boot(void)
{
	rcu_unexpedite_gp();
	if (rcu_normal_after_boot)
		WRITE_ONCE(rcu_normal, 1);
	WRITE_ONCE(rcu_boot_ended, true);
}

static int rcu_set_runtime_mode(void)
{
	rcu_scheduler_active = 2;
	kfree_rcu_scheduler_running();
	return 0;
}
core_initcall(rcu_set_runtime_mode);

extern "C" void wakeme_after_rcu(struct rcu_head *head)
{
	struct rcu_synchronize *rcu = container_of(head, struct rcu_synchronize, head);

	complete(&rcu->completion);
}

/* Waits for a grace period of each distinct flavour in the array. */
extern "C" void __wait_rcu_gp(bool checktiny, int n, call_rcu_func_t *crcu_array, struct rcu_synchronize *rs_array)
{
	auto duplicate = [crcu_array](int i) {
		for (int j = 0; j < i; j++)
			if (crcu_array[j] == crcu_array[i])
				return true;
		return false;
	};

	for (int i = 0; i < n; i++) {
		if (checktiny && crcu_array[i] == call_rcu)
			continue;
		if (duplicate(i))
			continue;
		init_completion(&rs_array[i].completion);
		crcu_array[i](&rs_array[i].head, wakeme_after_rcu);
	}
	for (int i = 0; i < n; i++) {
		if (checktiny && crcu_array[i] == call_rcu)
			continue;
		if (duplicate(i))
			continue;
		wait_for_completion(&rs_array[i].completion);
	}
}

void rcupdate_announce_bootup_oddness(void)
{
	if (rcu_normal)
		pr_info("\tNo expedited grace period (rcu_normal).\n");
	else if (rcu_normal_after_boot)
		pr_info("\tNo expedited grace period (rcu_normal_after_boot).\n");
	else if (rcu_expedited)
		pr_info("\tAll grace periods are expedited (rcu_expedited).\n");
	if (rcu_cpu_stall_suppress)
		pr_info("\tRCU CPU stall warnings suppressed (rcu_cpu_stall_suppress).\n");
	if (rcu_cpu_stall_timeout != 21)
		pr_info("\tRCU CPU stall warnings timeout set to %d (rcu_cpu_stall_timeout).\n", rcu_cpu_stall_timeout);
	if (rcu_task_stall_timeout != 150000)
		pr_info("\tTasks-RCU CPU stall warnings timeout set to %d (rcu_task_stall_timeout).\n",
			rcu_task_stall_timeout);
	int mult = rcu_task_stall_info_mult < 1 ? 1 : rcu_task_stall_info_mult > 10 ? 10 : rcu_task_stall_info_mult;
	if (mult != rcu_task_stall_info_mult) {
		pr_info("\tTasks-RCU CPU stall info multiplier clamped to %d (rcu_task_stall_info_mult).\n", mult);
		WRITE_ONCE(rcu_task_stall_info_mult, mult);
	}
	pr_info("\tTrampoline variant of Tasks RCU enabled.\n");
	pr_info("\tRude variant of Tasks RCU enabled.\n");
	pr_info("\tTracing variant of Tasks RCU enabled.\n");
}
