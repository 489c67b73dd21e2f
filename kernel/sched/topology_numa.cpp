// SPDX-License-Identifier: GPL-2.0
/*
 * NUMA distance levels: one domain level for the node itself and one per
 * larger distinct distance in the firmware's table, each with, per node,
 * the processors within that distance.
 */
#include "sched.h"
#include "numa_levels.h"
#include <tarvo/slab.h>
#include <tarvo/mm.h>
#include <tarvo/nodemask.h>
#include <asm/numa.h>

int sched_domains_numa_levels;
static int *sched_domains_numa_distance;
static struct cpumask ***sched_domains_numa_masks;
int sched_max_numa_distance;
enum numa_topology_type sched_numa_topology_type;
extern int sched_domains_curr_level;

static int firmware_distance(int from, int to) { return node_distance(from, to); }

int sched_numa_level_distance(int level)
{
	int *d = rcu_dereference(sched_domains_numa_distance);
	if (!d || level < 0 || level >= sched_domains_numa_levels)
		return 0;
	return d[level];
}

/* The one-time report of a distance table the scheduler cannot use. */
static void sched_numa_warn(const char *str)
{
	static bool done;
	if (done)
		return;
	done = true;
	printk(KERN_WARNING "ERROR: %s\n\n", str);
	for (int i = 0; i < (int)nr_node_ids; i++) {
		printk(KERN_WARNING "  ");
		for (int j = 0; j < (int)nr_node_ids; j++) {
			if (!node_state(i, N_CPU) || !node_state(j, N_CPU))
				printk(KERN_CONT "(%02d) ", node_distance(i, j));
			else
				printk(KERN_CONT " %02d  ", node_distance(i, j));
		}
		printk(KERN_CONT "\n");
	}
	printk(KERN_WARNING "\n");
}

bool find_numa_distance(int distance)
{
	if (distance == node_distance(0, 0))
		return true;
	bool found = false;
	rcu_read_lock();
	int *d = rcu_dereference(sched_domains_numa_distance);
	for (int i = 0; d && i < sched_domains_numa_levels; i++) {
		if (d[i] == distance) {
			found = true;
			break;
		}
	}
	rcu_read_unlock();
	return found;
}

const struct cpumask *sd_numa_mask(int cpu)
{
	return sched_domains_numa_masks[sched_domains_curr_level][cpu_to_node(cpu)];
}

static int cpu_nodes(int offline_node, int *nodes)
{
	int nr = 0;
	for (int n = 0; n < (int)nr_node_ids && n < MAX_NUMNODES; n++)
		if (node_state(n, N_CPU) && n != offline_node)
			nodes[nr++] = n;
	return nr;
}

void sched_init_numa(int offline_node)
{
	static int nodes[MAX_NUMNODES];
	int distances[NUMA_MAX_DISTANCE + 1];
	int nr = cpu_nodes(offline_node, nodes);

	int nr_levels = numa_distinct_distances(nodes, nr, firmware_distance, distances);
	if (nr_levels < 0) {
		sched_numa_warn("Invalid distance value range");
		return;
	}
	if (nr_levels == 0)
		return;

	auto *dist = (int *)kcalloc((size_t)nr_levels, sizeof(int), GFP_KERNEL);
	if (!dist)
		return;
	for (int i = 0; i < nr_levels; i++)
		dist[i] = distances[i];
	rcu_assign_pointer(sched_domains_numa_distance, dist);

	/* Levels stay 0 until the masks are complete. */
	sched_domains_numa_levels = 0;
	auto ***masks = (struct cpumask ***)kzalloc(sizeof(void *) * nr_levels, GFP_KERNEL);
	if (!masks)
		return;
	for (int i = 0; i < nr_levels; i++) {
		masks[i] = (struct cpumask **)kzalloc(sizeof(void *) * nr_node_ids, GFP_KERNEL);
		if (!masks[i])
			return;
		for (int a = 0; a < nr; a++) {
			int j = nodes[a];
			auto *mask = (struct cpumask *)kzalloc(sizeof(struct cpumask), GFP_KERNEL);
			if (!mask)
				return;
			masks[i][j] = mask;
			for (int b = 0; b < nr; b++) {
				int k = nodes[b];
				if (sched_debug_verbose && node_distance(j, k) != node_distance(k, j))
					sched_numa_warn("Node-distance not symmetric");
				if (node_distance(j, k) > dist[i])
					continue;
				cpumask_or(mask, mask, cpumask_of_node(k));
			}
		}
	}
	rcu_assign_pointer(sched_domains_numa_masks, masks);

	/* Append the node levels to the topology table. */
	int i = 0;
	while (sched_domain_topology[i].mask)
		i++;
	auto *tl = (struct sched_domain_topology_level *)kzalloc(sizeof(struct sched_domain_topology_level) * (i + nr_levels + 1), GFP_KERNEL);
	if (!tl)
		return;
	for (i = 0; sched_domain_topology[i].mask; i++)
		tl[i] = sched_domain_topology[i];
	tl[i++] = (struct sched_domain_topology_level)SDTL_INIT(sd_numa_mask, nullptr, "NODE");
	for (int j = 1; j < nr_levels; i++, j++) {
		tl[i] = (struct sched_domain_topology_level)SDTL_INIT(sd_numa_mask, cpu_numa_flags, "NUMA");
		tl[i].flags = SDTL_OVERLAP;
		tl[i].numa_level = j;
	}
	sched_domain_topology_saved = sched_domain_topology;
	sched_domain_topology = tl;

	sched_domains_numa_levels = nr_levels;
	WRITE_ONCE(sched_max_numa_distance, dist[nr_levels - 1]);
	sched_numa_topology_type = numa_classify_topology(nodes, nr, nr_levels, dist[nr_levels - 1], firmware_distance);
}

static void sched_reset_numa(void)
{
	int nr_levels = sched_domains_numa_levels;
	sched_domains_numa_levels = 0;
	sched_max_numa_distance = 0;
	sched_numa_topology_type = NUMA_DIRECT;
	int *distances = sched_domains_numa_distance;
	struct cpumask ***masks = sched_domains_numa_masks;
	rcu_assign_pointer(sched_domains_numa_distance, nullptr);
	rcu_assign_pointer(sched_domains_numa_masks, nullptr);
	if (distances || masks) {
		synchronize_rcu();
		kfree(distances);
		for (int i = 0; i < nr_levels && masks; i++) {
			if (!masks[i])
				continue;
			for (int j = 0; j < (int)nr_node_ids; j++)
				kfree(masks[i][j]);
			kfree(masks[i]);
		}
		kfree(masks);
	}
	if (sched_domain_topology_saved) {
		kfree(sched_domain_topology);
		sched_domain_topology = sched_domain_topology_saved;
		sched_domain_topology_saved = nullptr;
	}
}

void sched_update_numa(int cpu, bool online)
{
	int node = cpu_to_node(cpu);
	/* Only a node's first processor arriving or its last leaving counts. */
	if (cpumask_weight(cpumask_of_node(node)) != 1)
		return;
	sched_reset_numa();
	sched_init_numa(online ? NUMA_NO_NODE : node);
}

void sched_domains_numa_masks_set(unsigned int cpu)
{
	int node = cpu_to_node((int)cpu);
	for (int i = 0; i < sched_domains_numa_levels; i++) {
		for (int j = 0; j < (int)nr_node_ids; j++) {
			if (!node_state(j, N_CPU))
				continue;
			if (node_distance(j, node) <= sched_domains_numa_distance[i] && sched_domains_numa_masks[i][j])
				cpumask_set_cpu(cpu, sched_domains_numa_masks[i][j]);
		}
	}
}

void sched_domains_numa_masks_clear(unsigned int cpu)
{
	for (int i = 0; i < sched_domains_numa_levels; i++)
		for (int j = 0; j < (int)nr_node_ids; j++)
			if (sched_domains_numa_masks[i][j])
				cpumask_clear_cpu(cpu, sched_domains_numa_masks[i][j]);
}

int sched_numa_find_closest(const struct cpumask *cpus, int cpu)
{
	int found = (int)nr_cpu_ids;
	int node = cpu_to_node(cpu);

	rcu_read_lock();
	struct cpumask ***masks = rcu_dereference(sched_domains_numa_masks);
	for (int i = 0; masks && i < sched_domains_numa_levels; i++) {
		if (!masks[i][node])
			break;
		unsigned int c = cpumask_first_and(cpus, masks[i][node]);
		if (c < nr_cpu_ids) {
			found = (int)c;
			break;
		}
	}
	rcu_read_unlock();
	return found;
}
