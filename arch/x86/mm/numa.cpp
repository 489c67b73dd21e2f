// SPDX-License-Identifier: GPL-2.0
/*
 * Memory nodes on x86: the node of every memory range and processor, the
 * distances between nodes, and the registration of the node map that
 * discovery or emulation (numa_emulation.cpp) produced.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/memblock.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/cpumask.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>
#include <asm/page.h>
#include <asm/numa.h>

#define SMP_CACHE_BYTES 64

int numa_node_of_cpu[NR_CPUS];
static struct cpumask node_to_cpumask_map[MAX_NUMNODES];
static u8 *numa_distance;
int numa_distance_cnt;
bool numa_off;

extern "C" int cpu_to_node(int cpu) { return numa_node_of_cpu[cpu]; }
const struct cpumask *cpumask_of_node(int node) { return &node_to_cpumask_map[node]; }

/* Set by the firmware-table reader for the memory affinity it found. */
struct numa_meminfo numa_meminfo;

/*
 * The distance table: one byte per pair of nodes up to the highest node
 * found, local on the diagonal and remote elsewhere until set.
 * The marker 1 with a count of 0 records a failed allocation.
 */
static int __init numa_alloc_distance(void)
{
	int cnt = 0;
	for (int i = 0; i < numa_meminfo.nr_blks; i++)
		cnt = max(cnt, numa_meminfo.blk[i].nid);
	/* Nodes with processors only count too. */
	for (size_t c = 0; c < ARRAY_SIZE(numa_meminfo.cpu_nid); c++)
		if (numa_meminfo.cpu_nid_valid[c])
			cnt = max(cnt, numa_meminfo.cpu_nid[c]);
	cnt++;
	u8 *table = (u8 *)memblock_alloc((phys_addr_t)cnt * cnt, PAGE_SIZE);
	if (!table) {
		pr_warn("Warning: can't allocate distance table!\n");
		numa_distance = (u8 *)1LU;
		return -ENOMEM;
	}
	numa_distance = table;
	numa_distance_cnt = cnt;
	for (int i = 0; i < cnt; i++)
		for (int j = 0; j < cnt; j++)
			numa_distance[i * cnt + j] = i == j ? LOCAL_DISTANCE : REMOTE_DISTANCE;
	pr_debug("NUMA: Initialized distance table, cnt=%d\n", cnt);
	return 0;
}

void __init numa_reset_distance(void)
{
	if (numa_distance_cnt)
		memblock_free(numa_distance, (size_t)numa_distance_cnt * numa_distance_cnt);
	numa_distance_cnt = 0;
	numa_distance = nullptr;
}

int __node_distance(int from, int to)
{
	if (from >= numa_distance_cnt || to >= numa_distance_cnt)
		return from == to ? LOCAL_DISTANCE : REMOTE_DISTANCE;
	return numa_distance[from * numa_distance_cnt + to];
}

void __init numa_set_distance(int from, int to, int distance)
{
	if (!numa_distance && numa_alloc_distance() < 0)
		return;
	if (from >= numa_distance_cnt || to >= numa_distance_cnt || from < 0 || to < 0) {
		pr_warn_once("Warning: node ids are out of bound, from=%d to=%d distance=%d\n", from, to, distance);
		return;
	}
	if ((u8)distance != distance || (from == to && distance != LOCAL_DISTANCE)) {
		pr_warn_once("Warning: invalid distance parameter, from=%d to=%d distance=%d\n", from, to, distance);
		return;
	}
	numa_distance[from * numa_distance_cnt + to] = (u8)distance;
}

static int __init numa_setup(char *opt)
{
	if (!opt)
		return -EINVAL;
	if (!strncmp(opt, "off", 3))
		numa_off = true;
	if (!strncmp(opt, "fake=", 5))
		return numa_emu_cmdline(opt + 5);
	return 0;
}
early_param("numa", numa_setup);

static void __init alloc_node_data(int nid)
{
	void *nd = memblock_alloc(sizeof(pg_data_t), SMP_CACHE_BYTES);
	if (!nd)
		panic("Cannot allocate node data for node %d\n", nid);
	node_data[nid] = (pg_data_t *)nd;
	node_set_online(nid);
}

static int __init numa_register_meminfo(void)
{
	for (int i = 0; i < numa_meminfo.nr_blks; i++) {
		struct numa_memblk *mb = &numa_meminfo.blk[i];
		memblock_set_node(mb->start, mb->end - mb->start, &memblock.memory, mb->nid);
		if (mb->hotpluggable)
			memblock_mark_hotplug(mb->start, mb->end - mb->start);
		node_set(mb->nid, &node_states[N_POSSIBLE]);
	}
	int nid;
	for_each_node_state(nid, N_POSSIBLE)
		alloc_node_data(nid);
	return 0;
}

void __init x86_numa_init(void)
{
	nodes_clear(&node_states[N_POSSIBLE]);
	nodes_clear(&node_states[N_ONLINE]);
	nr_online_nodes = 0;
	memblock_set_node(0, (phys_addr_t)ULLONG_MAX / 2, &memblock.memory, 0);
	/* The affinity table first, else the AMD northbridge's address map. */
	const bool srat = !numa_off && x86_acpi_numa_init();
	bool found = srat && numa_meminfo.nr_blks > 1;
	if (!found && !numa_off && !srat && !amd_numa_init() && numa_meminfo.nr_blks > 1)
		found = true;
	/* Emulation splits what was found, or one node over all memory. */
	bool emulated = false;
	if (!numa_off) {
		if (!found) {
			numa_meminfo.nr_blks = 1;
			numa_meminfo.blk[0] = { 0, memblock_end_of_DRAM(), 0, false };
		}
		emulated = numa_cleanup_meminfo(&numa_meminfo) == 0 && numa_emulation(&numa_meminfo, numa_distance_cnt);
		if (!found && !emulated)
			numa_meminfo.nr_blks = 0;
	} else {
		for (int i = 0; i < MAX_NUMNODES; i++)
			emu_nid_to_phys[i] = i;
	}
	if (found || emulated) {
		numa_register_meminfo();
	} else {
		pr_info("No NUMA configuration found\n");
		pr_info("Faking a node at [mem %#018llx-%#018llx]\n", (unsigned long long)memblock_start_of_DRAM(),
			(unsigned long long)memblock_end_of_DRAM() - 1);
		node_set(0, &node_states[N_POSSIBLE]);
		alloc_node_data(0);
	}
	/* Processors go to the node of their affinity entry, else round-robin over the nodes. */
	int nodes = num_node_state(N_ONLINE);
	for (int cpu = 0; cpu < NR_CPUS; cpu++) {
		int node = numa_meminfo.cpu_nid_valid[cpu] ? numa_meminfo.cpu_nid[cpu] : cpu % nodes;
		numa_node_of_cpu[cpu] = node;
	}
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		numa_add_cpu((int)cpu);
}

/* A processor belongs to every node that lives on its node's physical node. */
void numa_add_cpu(int cpu)
{
	const int physnid = emu_nid_to_phys[numa_node_of_cpu[cpu]];
	int nid;
	for_each_online_node(nid)
		if (emu_nid_to_phys[nid] == physnid)
			cpumask_set_cpu((unsigned int)cpu, &node_to_cpumask_map[nid]);
}

void numa_remove_cpu(int cpu)
{
	int nid;
	for_each_online_node(nid)
		cpumask_clear_cpu((unsigned int)cpu, &node_to_cpumask_map[nid]);
}

/* Threads that initialise a node's deferred memory map: one per processor of the node. */
extern "C" int deferred_page_init_max_threads(const struct cpumask *node_cpumask)
{
	return max_t(int, (int)cpumask_weight(node_cpumask), 1);
}
