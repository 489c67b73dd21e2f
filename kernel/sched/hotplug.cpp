// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler's side of processor start-up and hot plug: building the
 * domains once every boot processor is up, and following processors as
 * they become active or inactive (run queue online or offline, the SMT
 * count, NUMA masks and a rebuild of the domains).
 */
#include "sched.h"
#include <tarvo/mutex.h>
#include <tarvo/cpu.h>
#include <tarvo/cpuset.h>
#include <tarvo/mm.h>
#include <tarvo/nodemask.h>
#include <tarvo/sched/isolation.h>
#include <asm/smp.h>

bool sched_smp_initialized;
int sched_smt_present;

extern "C" void sched_init_smp(void)
{
	unsigned int cpu;

	/* Nodes that hold processors. */
	for_each_possible_cpu(cpu)
		node_set_state(cpu_to_node((int)cpu), N_CPU);

	sched_init_numa(NUMA_NO_NODE);

	cpus_read_lock();
	mutex_lock(&sched_domains_mutex);
	sched_init_domains(cpu_active_mask);
	mutex_unlock(&sched_domains_mutex);
	cpus_read_unlock();

	sched_smp_initialized = true;
}

static inline bool smt_pair(unsigned int cpu)
{
	return cpumask_weight(cpu_smt_mask((int)cpu)) == 2;
}

extern "C" int sched_cpu_activate(unsigned int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_flags rf;

	if (smt_pair(cpu))
		__atomic_add_fetch(&sched_smt_present, 1, __ATOMIC_RELAXED);
	set_cpu_active(cpu, true);

	if (sched_smp_initialized) {
		sched_update_numa((int)cpu, true);
		sched_domains_numa_masks_set(cpu);
		cpuset_update_active_cpus();
	}

	rq_lock_irqsave(rq, &rf);
	if (rq->rd) {
		BUG_ON(!cpumask_test_cpu(cpu, &rq->rd->span));
		set_rq_online(rq);
	}
	rq_unlock_irqrestore(rq, &rf);
	return 0;
}

extern "C" int sched_cpu_deactivate(unsigned int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_flags rf;

	set_cpu_active(cpu, false);
	/*
	 * Wake-ups that chose this processor before it went inactive still
	 * land here; the take-down moves them away under stop-machine. (A
	 * grace-period wait here would need a tick on this processor.)
	 */

	rq_lock_irqsave(rq, &rf);
	if (rq->rd) {
		BUG_ON(!cpumask_test_cpu(cpu, &rq->rd->span));
		set_rq_offline(rq);
	}
	rq_unlock_irqrestore(rq, &rf);

	if (smt_pair(cpu))
		__atomic_sub_fetch(&sched_smt_present, 1, __ATOMIC_RELAXED);

	if (!sched_smp_initialized)
		return 0;
	sched_update_numa((int)cpu, false);
	cpuset_update_active_cpus();
	sched_domains_numa_masks_clear(cpu);
	return 0;
}
