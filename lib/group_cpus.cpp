// SPDX-License-Identifier: GPL-2.0
/*
 * Grouping processors evenly for multi-queue devices: groups are shared
 * among NUMA nodes in proportion to their processors (each involved node
 * gets at least one), and inside a node hyper-thread siblings go to the
 * same group. Present processors are grouped first, the others after.
 */
#include <tarvo/group_cpus.h>
#include <tarvo/bitmap.h>
#include <tarvo/bug.h>
#include <tarvo/cpumask.h>
#include <tarvo/errno.h>
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/sort.h>

#define GROUP_MAX_NODES 64

/* Topology, from the processor support code where linked in: one node, no siblings otherwise. */
extern "C" __weak unsigned int nr_node_ids;
extern "C" __weak int cpu_to_node(int cpu);
extern "C" __weak const struct cpumask *topology_sibling_cpumask(unsigned int cpu);

static unsigned int gc_nr_node_ids(void)
{
	unsigned int n = &nr_node_ids ? nr_node_ids : 1;

	return clamp(n, 1U, (unsigned int)GROUP_MAX_NODES);
}

static int gc_cpu_to_node(unsigned int cpu)
{
	int node = cpu_to_node ? cpu_to_node(cpu) : 0;

	return node >= 0 && (unsigned int)node < gc_nr_node_ids() ? node : 0;
}

static const struct cpumask *gc_sibling_mask(unsigned int cpu)
{
	return topology_sibling_cpumask ? topology_sibling_cpumask(cpu) : cpumask_of(cpu);
}

static void grp_spread_init_one(struct cpumask *irqmsk, struct cpumask *nmsk, unsigned int cpus_per_grp)
{
	while (cpus_per_grp > 0) {
		unsigned int cpu = cpumask_first(nmsk);
		const struct cpumask *siblmsk;
		unsigned int sibl;

		if (cpu >= nr_cpu_ids)
			return;
		cpumask_clear_cpu(cpu, nmsk);
		cpumask_set_cpu(cpu, irqmsk);
		cpus_per_grp--;

		/* Its siblings come along first. */
		siblmsk = gc_sibling_mask(cpu);
		for (sibl = (unsigned int)-1; cpus_per_grp > 0;) {
			sibl = cpumask_next(sibl, siblmsk);
			if (sibl >= nr_cpu_ids)
				break;
			if (!cpumask_test_and_clear_cpu(sibl, nmsk))
				continue;
			cpumask_set_cpu(sibl, irqmsk);
			cpus_per_grp--;
		}
	}
}

static cpumask_var_t *alloc_node_to_cpumask(void)
{
	cpumask_var_t *masks;
	int node;

	masks = (cpumask_var_t *)kcalloc(gc_nr_node_ids(), sizeof(cpumask_var_t), GFP_KERNEL);
	if (!masks)
		return nullptr;
	for (node = 0; node < (int)gc_nr_node_ids(); node++)
		if (!zalloc_cpumask_var(&masks[node], GFP_KERNEL))
			goto out_unwind;
	return masks;

out_unwind:
	while (--node >= 0)
		free_cpumask_var(masks[node]);
	kfree(masks);
	return nullptr;
}

static void free_node_to_cpumask(cpumask_var_t *masks)
{
	for (unsigned int node = 0; node < gc_nr_node_ids(); node++)
		free_cpumask_var(masks[node]);
	kfree(masks);
}

static void build_node_to_cpumask(cpumask_var_t *masks)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu)
		cpumask_set_cpu(cpu, masks[gc_cpu_to_node(cpu)]);
}

static unsigned int get_nodes_in_cpumask(cpumask_var_t *node_to_cpumask, const struct cpumask *mask,
					 unsigned long *nodemsk)
{
	unsigned int nodes = 0;

	for (unsigned int n = 0; n < gc_nr_node_ids(); n++) {
		if (cpumask_intersects(mask, node_to_cpumask[n])) {
			__set_bit(n, nodemsk);
			nodes++;
		}
	}
	return nodes;
}

struct node_groups {
	unsigned int id;
	union {
		unsigned int ngroups;
		unsigned int ncpus;	/* UINT_MAX: node not involved */
	};
};

/* Fewer processors first; the 32-bit difference also puts uninvolved nodes first. */
static int ncpus_cmp_func(const void *l, const void *r)
{
	const struct node_groups *ln = (const struct node_groups *)l;
	const struct node_groups *rn = (const struct node_groups *)r;

	return (int)(ln->ncpus - rn->ncpus);
}

/*
 * Shares numgrps among the nodes by their processor counts. Walking from
 * the smallest node, each gets max(1, its share), so every involved node
 * has a group and the total stays within numgrps.
 */
static void alloc_nodes_groups(unsigned int numgrps, cpumask_var_t *node_to_cpumask, const struct cpumask *cpu_mask,
			       const unsigned long *nodemsk, struct cpumask *nmsk, struct node_groups *node_groups)
{
	unsigned int n, remaining_ncpus = 0;

	for (n = 0; n < gc_nr_node_ids(); n++) {
		node_groups[n].id = n;
		node_groups[n].ncpus = UINT_MAX;
	}

	for_each_set_bit(n, nodemsk, GROUP_MAX_NODES) {
		unsigned int ncpus;

		cpumask_and(nmsk, cpu_mask, node_to_cpumask[n]);
		ncpus = cpumask_weight(nmsk);
		if (!ncpus)
			continue;
		remaining_ncpus += ncpus;
		node_groups[n].ncpus = ncpus;
	}

	numgrps = min_t(unsigned int, remaining_ncpus, numgrps);

	sort(node_groups, gc_nr_node_ids(), sizeof(node_groups[0]), ncpus_cmp_func, nullptr);

	for (n = 0; n < gc_nr_node_ids(); n++) {
		unsigned int ngroups, ncpus;

		if (node_groups[n].ncpus == UINT_MAX)
			continue;

		WARN_ON_ONCE(numgrps == 0);
		ncpus = node_groups[n].ncpus;
		ngroups = max_t(unsigned int, 1, numgrps * ncpus / remaining_ncpus);
		WARN_ON_ONCE(ngroups > ncpus);

		node_groups[n].ngroups = ngroups;
		remaining_ncpus -= ncpus;
		numgrps -= ngroups;
	}
}

/* ORs the processors of cpu_mask into groups from startgrp on; returns the groups filled. */
static int __group_cpus_evenly(unsigned int startgrp, unsigned int numgrps, cpumask_var_t *node_to_cpumask,
			       const struct cpumask *cpu_mask, struct cpumask *nmsk, struct cpumask *masks)
{
	unsigned int i, nodes, cpus_per_grp, extra_grps, done = 0;
	unsigned int last_grp = numgrps;
	unsigned int curgrp = startgrp;
	DECLARE_BITMAP(nodemsk, GROUP_MAX_NODES) = {};
	struct node_groups *node_groups;

	if (cpumask_empty(cpu_mask))
		return 0;

	nodes = get_nodes_in_cpumask(node_to_cpumask, cpu_mask, nodemsk);

	/* No more groups than nodes: one node (or several) per group. */
	if (numgrps <= nodes) {
		unsigned int n;

		for_each_set_bit(n, nodemsk, GROUP_MAX_NODES) {
			cpumask_and(nmsk, cpu_mask, node_to_cpumask[n]);
			cpumask_or(&masks[curgrp], &masks[curgrp], nmsk);
			if (++curgrp == last_grp)
				curgrp = 0;
		}
		return numgrps;
	}

	node_groups = (struct node_groups *)kcalloc(gc_nr_node_ids(), sizeof(struct node_groups), GFP_KERNEL);
	if (!node_groups)
		return -ENOMEM;

	alloc_nodes_groups(numgrps, node_to_cpumask, cpu_mask, nodemsk, nmsk, node_groups);
	for (i = 0; i < gc_nr_node_ids(); i++) {
		struct node_groups *nv = &node_groups[i];
		unsigned int ncpus;

		if (nv->ngroups == UINT_MAX)
			continue;

		cpumask_and(nmsk, cpu_mask, node_to_cpumask[nv->id]);
		ncpus = cpumask_weight(nmsk);
		if (!ncpus)
			continue;
		WARN_ON_ONCE(nv->ngroups > ncpus);

		/* The first ncpus % ngroups groups take one more. */
		extra_grps = ncpus - nv->ngroups * (ncpus / nv->ngroups);
		for (unsigned int v = 0; v < nv->ngroups; v++, curgrp++) {
			cpus_per_grp = ncpus / nv->ngroups;
			if (extra_grps) {
				cpus_per_grp++;
				--extra_grps;
			}
			/* startgrp may be anywhere: wrap. */
			if (curgrp >= last_grp)
				curgrp = 0;
			grp_spread_init_one(&masks[curgrp], nmsk, cpus_per_grp);
		}
		done += nv->ngroups;
	}
	kfree(node_groups);
	return done;
}

extern "C" struct cpumask *group_cpus_evenly(unsigned int numgrps)
{
	unsigned int curgrp = 0, nr_present = 0, nr_others = 0;
	cpumask_var_t *node_to_cpumask;
	cpumask_var_t nmsk, npresmsk;
	int ret = -ENOMEM;
	struct cpumask *masks = nullptr;

	/* No groups: nothing to fill, and nothing to write into. */
	if (!numgrps)
		return nullptr;

	if (!zalloc_cpumask_var(&nmsk, GFP_KERNEL))
		return nullptr;
	if (!zalloc_cpumask_var(&npresmsk, GFP_KERNEL))
		goto fail_nmsk;
	node_to_cpumask = alloc_node_to_cpumask();
	if (!node_to_cpumask)
		goto fail_npresmsk;
	masks = (struct cpumask *)kcalloc(numgrps, sizeof(*masks), GFP_KERNEL);
	if (!masks)
		goto fail_node_to_cpumask;

	build_node_to_cpumask(node_to_cpumask);

	/*
	 * One copy of the present mask for both stages: a processor plugged
	 * in or out meanwhile is grouped by one stage or the other, and no
	 * hot-plug lock is held.
	 */
	cpumask_copy(npresmsk, cpu_present_mask);

	ret = __group_cpus_evenly(curgrp, numgrps, node_to_cpumask, npresmsk, nmsk, masks);
	if (ret < 0)
		goto fail_build_affinity;
	nr_present = ret;

	/* The others go on after the present ones, or over them if all groups are used. */
	curgrp = nr_present >= numgrps ? 0 : nr_present;
	cpumask_andnot(npresmsk, cpu_possible_mask, npresmsk);
	ret = __group_cpus_evenly(curgrp, numgrps, node_to_cpumask, npresmsk, nmsk, masks);
	if (ret >= 0)
		nr_others = ret;

fail_build_affinity:
	if (ret >= 0)
		WARN_ON(nr_present + nr_others < numgrps);
fail_node_to_cpumask:
	free_node_to_cpumask(node_to_cpumask);
fail_npresmsk:
	free_cpumask_var(npresmsk);
fail_nmsk:
	free_cpumask_var(nmsk);
	if (ret < 0) {
		kfree(masks);
		return nullptr;
	}
	return masks;
}
