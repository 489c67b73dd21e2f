/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Processor priority tracking for real-time push and pull: per level, the
 * processors whose queue runs at that level, and per processor its level.
 * Also built for the host tests.
 */
#include <tarvo/types.h>
#include <tarvo/atomic.h>
#include <tarvo/cpumask.h>
#include <tarvo/sched.h>

#define CPUPRI_NR_PRIORITIES (MAX_RT_PRIO + 1)
#define CPUPRI_INVALID -1
#define CPUPRI_NORMAL 0
/* Levels 1..99 are real-time priorities; 100 is deadline work. */
#define CPUPRI_HIGHER 100

struct task_struct;

struct cpupri_vec {
	atomic_t count;
	cpumask_var_t mask;
};

struct cpupri {
	struct cpupri_vec pri_to_cpu[CPUPRI_NR_PRIORITIES];
	int *cpu_to_pri;
};

int cpupri_find(struct cpupri *cp, struct task_struct *p, struct cpumask *lowest_mask);
int cpupri_find_fitness(struct cpupri *cp, struct task_struct *p, struct cpumask *lowest_mask,
			bool (*fitness_fn)(struct task_struct *p, int cpu));
void cpupri_set(struct cpupri *cp, int cpu, int pri);
int cpupri_init(struct cpupri *cp);
void cpupri_cleanup(struct cpupri *cp);
int convert_prio(int prio);
