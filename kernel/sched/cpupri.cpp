// SPDX-License-Identifier: GPL-2.0
/*
 * Processor priority tracking. Writers of one processor's level are
 * serialised by that processor's queue lock; readers take no lock. A writer
 * publishes the mask before the count and retracts the count before the
 * mask, and readers read the count before the mask, so a processor whose
 * level rises is always seen at one of its two levels.
 */
#include "cpupri.h"
#include <tarvo/kernel.h>
#include <tarvo/bug.h>
#include <tarvo/slab.h>

/* -1 untracked, 0 normal work, 1..99 real-time priorities 98..0, 100 deadline. */
int convert_prio(int prio)
{
	if (prio == CPUPRI_INVALID)
		return CPUPRI_INVALID;
	if (prio == MAX_RT_PRIO - 1)
		return CPUPRI_NORMAL;
	if (prio == MAX_RT_PRIO)
		return CPUPRI_HIGHER;
	return MAX_RT_PRIO - 1 - prio;
}

static int __cpupri_find(struct cpupri *cp, struct task_struct *p, struct cpumask *lowest_mask, int idx)
{
	struct cpupri_vec *vec = &cp->pri_to_cpu[idx];
	int skip = 0;

	if (!atomic_read(&vec->count))
		skip = 1;
	/* The count is read before the mask: see cpupri_set. */
	smp_rmb();
	if (skip)
		return 0;
	if (cpumask_any_and(p->cpus_ptr, vec->mask) >= nr_cpu_ids)
		return 0;
	if (lowest_mask) {
		cpumask_and(lowest_mask, p->cpus_ptr, vec->mask);
		cpumask_and(lowest_mask, lowest_mask, cpu_active_mask);
		/* The level emptied while we looked. */
		if (cpumask_empty(lowest_mask))
			return 0;
	}
	return 1;
}

int cpupri_find(struct cpupri *cp, struct task_struct *p, struct cpumask *lowest_mask)
{
	return cpupri_find_fitness(cp, p, lowest_mask, nullptr);
}

int cpupri_find_fitness(struct cpupri *cp, struct task_struct *p, struct cpumask *lowest_mask,
			bool (*fitness_fn)(struct task_struct *p, int cpu))
{
	int task_pri = convert_prio(p->prio);
	int idx, cpu;

	WARN_ON_ONCE(task_pri >= CPUPRI_NR_PRIORITIES);
	for (idx = 0; idx < task_pri; idx++) {
		if (!__cpupri_find(cp, p, lowest_mask, idx))
			continue;
		if (!lowest_mask || !fitness_fn)
			return 1;
		for_each_cpu(cpu, lowest_mask) {
			if (!fitness_fn(p, cpu))
				cpumask_clear_cpu(cpu, lowest_mask);
		}
		if (cpumask_empty(lowest_mask))
			continue;
		return 1;
	}
	/* Nothing fits: priority comes before capacity, so search again without the test. */
	if (fitness_fn)
		return cpupri_find(cp, p, lowest_mask);
	return 0;
}

void cpupri_set(struct cpupri *cp, int cpu, int newpri)
{
	int *currpri = &cp->cpu_to_pri[cpu];
	int oldpri = *currpri;
	int do_mb = 0;

	newpri = convert_prio(newpri);
	BUG_ON(newpri >= CPUPRI_NR_PRIORITIES);
	if (newpri == oldpri)
		return;
	/* Add to the new level before leaving the old one. */
	if (likely(newpri != CPUPRI_INVALID)) {
		struct cpupri_vec *vec = &cp->pri_to_cpu[newpri];
		cpumask_set_cpu(cpu, vec->mask);
		smp_mb();
		atomic_inc(&vec->count);
		do_mb = 1;
	}
	if (likely(oldpri != CPUPRI_INVALID)) {
		struct cpupri_vec *vec = &cp->pri_to_cpu[oldpri];
		if (do_mb)
			smp_mb();
		atomic_dec(&vec->count);
		smp_mb();
		cpumask_clear_cpu(cpu, vec->mask);
	}
	*currpri = newpri;
}

int cpupri_init(struct cpupri *cp)
{
	int i;

	for (i = 0; i < CPUPRI_NR_PRIORITIES; i++) {
		struct cpupri_vec *vec = &cp->pri_to_cpu[i];
		atomic_set(&vec->count, 0);
		if (!zalloc_cpumask_var(&vec->mask, GFP_KERNEL))
			goto cleanup;
	}
	cp->cpu_to_pri = (int *)kcalloc(nr_cpu_ids, sizeof(int), GFP_KERNEL);
	if (!cp->cpu_to_pri)
		goto cleanup;
	for (unsigned int c = 0; c < nr_cpu_ids; c++)
		cp->cpu_to_pri[c] = CPUPRI_INVALID;
	return 0;

cleanup:
	for (i--; i >= 0; i--)
		free_cpumask_var(cp->pri_to_cpu[i].mask);
	return -ENOMEM;
}

void cpupri_cleanup(struct cpupri *cp)
{
	kfree(cp->cpu_to_pri);
	for (int i = 0; i < CPUPRI_NR_PRIORITIES; i++)
		free_cpumask_var(cp->pri_to_cpu[i].mask);
}
