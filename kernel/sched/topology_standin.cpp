// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-ins, to be replaced by their owners' definitions (each is weak):
 * group capacity updates of the balancer, the real-time push chain's work
 * function, the deadline class's root-domain reset, the effective
 * utilisation of the frequency governor, and the frequency layer's answers
 * for energy-aware placement.
 */
#include "sched.h"

/* The balancer's update: a group's capacity from its processors' or child groups'. */
__attribute__((weak)) void update_group_capacity(struct sched_domain *sd, int cpu)
{
	struct sched_group *sdg = sd->groups;
	unsigned long capacity = 0, min_capacity = ~0UL, max_capacity = 0;

	if (!sd->child) {
		capacity = cpu_rq(cpu)->cpu_capacity;
		min_capacity = max_capacity = capacity;
	} else {
		struct sched_group *group = sd->child->groups;
		do {
			struct sched_group_capacity *sgc = group->sgc;
			capacity += sgc->capacity;
			min_capacity = min(sgc->min_capacity, min_capacity);
			max_capacity = max(sgc->max_capacity, max_capacity);
			group = group->next;
		} while (group != sd->child->groups);
	}
	sdg->sgc->capacity = capacity;
	sdg->sgc->min_capacity = min_capacity;
	sdg->sgc->max_capacity = max_capacity;
}

extern "C" __attribute__((weak)) void rto_push_irq_work_func(struct irq_work *work) {}

__attribute__((weak)) void dl_clear_root_domain(struct root_domain *rd)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&rd->dl_bw.lock, flags);
	rd->dl_bw.total_bw = 0;
	raw_spin_unlock_irqrestore(&rd->dl_bw.lock, flags);
}

__attribute__((weak)) unsigned long effective_cpu_util(int cpu, unsigned long util_cfs, enum cpu_util_type type,
						      struct task_struct *p)
{
	unsigned long max = cpu_rq(cpu)->cpu_capacity_orig;
	return min(util_cfs, max);
}

/* 0 when the processor's frequency policy runs the utilisation-driven
 * governor, -ENODEV without a policy, -EINVAL for another governor. */
__attribute__((weak)) int sched_energy_policy_check(int cpu) { return 0; }
__attribute__((weak)) bool arch_scale_freq_invariant(void) { return true; }
