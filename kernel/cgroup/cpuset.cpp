// SPDX-License-Identifier: GPL-2.0
/*
 * Processor sets, at their least: with no hierarchy configured the active
 * processors form one scheduling partition, rebuilt whenever the active
 * set changes or a rebuild is asked for.
 */
#include <tarvo/kernel.h>
#include <tarvo/cpu.h>
#include <tarvo/cpuset.h>
#include <tarvo/mutex.h>
#include <tarvo/sched/topology.h>
#include <tarvo/sched.h>
#include <tarvo/cpumask.h>

extern struct mutex sched_domains_mutex;

void cpuset_update_active_cpus(void)
{
	partition_sched_domains(1, nullptr, nullptr);
	dl_rebuild_root_domains();
}

void rebuild_sched_domains(void)
{
	cpus_read_lock();
	partition_sched_domains(1, nullptr, nullptr);
	dl_rebuild_root_domains();
	cpus_read_unlock();
}

/* Without a hierarchy every task's set is every processor its code can run on. */
void cpuset_cpus_allowed(struct task_struct *p, struct cpumask *mask)
{
	cpumask_copy(mask, cpu_possible_mask);
}
