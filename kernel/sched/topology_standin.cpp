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

