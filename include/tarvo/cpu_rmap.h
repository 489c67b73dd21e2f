/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Processor reverse maps: for each processor, the nearest of a set of
 * objects (typically interrupt vectors), by topological distance. Kept
 * current by interrupt affinity notifications.
 */
#include <tarvo/types.h>
#include <tarvo/gfp.h>
#include <tarvo/kref.h>

struct cpumask;

#define CPU_RMAP_DIST_INF 0xffff

struct cpu_rmap {
	struct kref refcount;
	u16 size;
	u16 used;
	void **obj;
	struct {
		u16 index;
		u16 dist;	/* 0 own affinity, 1 sibling, 2 package, 3 node */
	} near[];
};

extern "C" {
struct cpu_rmap *alloc_cpu_rmap(unsigned int size, gfp_t flags);
int cpu_rmap_put(struct cpu_rmap *rmap);
int cpu_rmap_add(struct cpu_rmap *rmap, void *obj);
[[nodiscard]] int cpu_rmap_update(struct cpu_rmap *rmap, u16 index, const struct cpumask *affinity);
void free_irq_cpu_rmap(struct cpu_rmap *rmap);
[[nodiscard]] int irq_cpu_rmap_add(struct cpu_rmap *rmap, int irq);
}

static inline u16 cpu_rmap_lookup_index(struct cpu_rmap *rmap, unsigned int cpu)
{
	return rmap->near[cpu].index;
}

static inline void *cpu_rmap_lookup_obj(struct cpu_rmap *rmap, unsigned int cpu)
{
	return rmap->obj[rmap->near[cpu].index];
}

static inline struct cpu_rmap *alloc_irq_cpu_rmap(unsigned int size)
{
	return alloc_cpu_rmap(size, GFP_KERNEL);
}
