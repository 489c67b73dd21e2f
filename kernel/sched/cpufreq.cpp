// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler's side of frequency scaling: the per-CPU hook a governor
 * registers, called from the classes whenever a processor's utilisation
 * changes, and the utilisation the governor reads back.
 */
#include "sched.h"
#include <tarvo/cpufreq.h>
#include <tarvo/rcupdate.h>

DEFINE_PER_CPU(struct update_util_data *, cpufreq_update_util_data);

void cpufreq_add_update_util_hook(int cpu, struct update_util_data *data,
				  void (*func)(struct update_util_data *data, u64 time, unsigned int flags))
{
	if (WARN_ON(!data || !func))
		return;
	if (WARN_ON(per_cpu(cpufreq_update_util_data, cpu)))
		return;
	data->func = func;
	rcu_assign_pointer(per_cpu(cpufreq_update_util_data, cpu), data);
}

void cpufreq_remove_update_util_hook(int cpu)
{
	rcu_assign_pointer(per_cpu(cpufreq_update_util_data, cpu), (struct update_util_data *)nullptr);
}

bool cpufreq_this_cpu_can_update(struct cpufreq_policy *policy)
{
	int cpu = smp_processor_id();
	return cpumask_test_cpu(cpu, &policy->cpus) ||
	       (policy->dvfs_possible_from_any_cpu && rcu_dereference(per_cpu(cpufreq_update_util_data, cpu)));
}

/*
 * The utilisation a processor needs, in capacity units: fair plus
 * real-time utilisation with the deadline bandwidth on top, or all of it
 * while real-time tasks are runnable (they run at the highest frequency).
 */
unsigned long effective_cpu_util(int cpu, unsigned long util_cfs, enum cpu_util_type type,
					struct task_struct *p)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned long max = rq->cpu_capacity_orig ? rq->cpu_capacity_orig : SCHED_CAPACITY_SCALE;

	if (type == FREQUENCY_UTIL && rq->rt.rt_queued && rq->rt.rt_nr_running)
		return max;
	unsigned long util = util_cfs + READ_ONCE(rq->avg_rt.util_avg);
	if (util + READ_ONCE(rq->avg_dl.util_avg) >= max)
		return max;
	if (type == ENERGY_UTIL)
		util += READ_ONCE(rq->avg_dl.util_avg);
	else
		util += (READ_ONCE(rq->dl.running_bw) * SCHED_CAPACITY_SCALE) >> BW_SHIFT;
	return min(util, max);
}
