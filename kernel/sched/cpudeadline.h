/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * A max-heap of processors keyed by the earliest deadline queued on each,
 * and the set of processors with no deadline work. Also built for the host
 * tests.
 */
#include <tarvo/types.h>
#include <tarvo/spinlock.h>
#include <tarvo/cpumask.h>

#define IDX_INVALID -1

struct task_struct;

struct cpudl_item {
	u64 dl;
	int cpu;
	int idx;
};

struct cpudl {
	raw_spinlock_t lock;
	int size;
	cpumask_var_t free_cpus;
	struct cpudl_item *elements;
};

int cpudl_find(struct cpudl *cp, struct task_struct *p, struct cpumask *later_mask);
void cpudl_set(struct cpudl *cp, int cpu, u64 dl);
void cpudl_clear(struct cpudl *cp, int cpu, bool online);
int cpudl_init(struct cpudl *cp);
void cpudl_cleanup(struct cpudl *cp);
void cpudl_heapify(struct cpudl *cp, int idx);
void cpudl_heapify_up(struct cpudl *cp, int idx);
