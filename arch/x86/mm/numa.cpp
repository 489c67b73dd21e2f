// SPDX-License-Identifier: GPL-2.0
/*
 * Memory nodes on x86: the node of every memory range and processor, the
 * distances between nodes, and emulated nodes ("numa=fake=") that split
 * real memory into several nodes of equal size.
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
static u8 numa_distance_table[8][8];
static int numa_distance_cnt;
static int emu_nr_nodes;
static bool numa_off;

extern "C" int cpu_to_node(int cpu) { return numa_node_of_cpu[cpu]; }
const struct cpumask *cpumask_of_node(int node) { return &node_to_cpumask_map[node]; }

int __node_distance(int from, int to)
{
	if (from >= numa_distance_cnt || to >= numa_distance_cnt)
		return from == to ? LOCAL_DISTANCE : REMOTE_DISTANCE;
	return numa_distance_table[from][to];
}

void numa_set_distance(int from, int to, int distance)
{
	if (from < 8 && to < 8) {
		numa_distance_table[from][to] = (u8)distance;
		numa_distance_cnt = max(numa_distance_cnt, max(from, to) + 1);
	}
}

static int __init numa_setup(char *opt)
{
	if (!opt)
		return -EINVAL;
	if (!strncmp(opt, "off", 3))
		numa_off = true;
	if (!strncmp(opt, "fake=", 5)) {
		unsigned long n;
		if (kstrtoul(opt + 5, 0, &n) || n < 1 || n > MAX_EMU_NODES)
			return -EINVAL;
		emu_nr_nodes = (int)n;
	}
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

/*
 * Split all memory into n nodes of about equal size. Boundaries fall on
 * blocks of the highest order, so that no free block spans two nodes.
 */
#define NODE_ALIGN (4UL << 20)
static phys_addr_t __init addr_after_memory(phys_addr_t amount)
{
	phys_addr_t seen = 0;
	struct memblock_region *r;
	for_each_mem_region(r) {
		if (seen + r->size >= amount)
			return r->base + (amount - seen);
		seen += r->size;
	}
	return memblock_end_of_DRAM();
}

static void __init numa_emulation(int n)
{
	phys_addr_t total = memblock_phys_mem_size();
	phys_addr_t per_node = ALIGN_DOWN(total / (unsigned long)n, NODE_ALIGN);
	phys_addr_t start = 0;
	int nid;
	for (nid = 0; nid < n; nid++) {
		phys_addr_t end = nid == n - 1 ? (phys_addr_t)ULLONG_MAX / 2 : ALIGN_DOWN(addr_after_memory(per_node * (nid + 1)), NODE_ALIGN);
		if (end <= start)
			break;
		memblock_set_node(start, end - start, &memblock.memory, nid);
		start = end;
		if (start >= memblock_end_of_DRAM()) {
			nid++;
			break;
		}
	}
	for (int i = 0; i < nid; i++) {
		for (int j = 0; j < nid; j++)
			numa_set_distance(i, j, i == j ? LOCAL_DISTANCE : REMOTE_DISTANCE);
		node_set(i, &node_states[N_POSSIBLE]);
		alloc_node_data(i);
	}
	pr_info("Faking node %d..%d: %d nodes of %lluMB\n", 0, nid - 1, nid, (unsigned long long)(per_node >> 20));
}

/* Set by the firmware-table reader for the memory affinity it found. */
struct numa_meminfo numa_meminfo;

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
	const bool discover = !numa_off && !emu_nr_nodes;
	const bool srat = discover && x86_acpi_numa_init();
	if (srat && numa_meminfo.nr_blks > 1)
		numa_register_meminfo();
	else if (discover && !srat && !amd_numa_init() && numa_meminfo.nr_blks > 1)
		numa_register_meminfo();
	else if (!numa_off && emu_nr_nodes > 1)
		numa_emulation(emu_nr_nodes);
	else {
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
		cpumask_set_cpu((unsigned int)cpu, &node_to_cpumask_map[numa_node_of_cpu[cpu]]);
}

/* Threads that initialise a node's deferred memory map: one per processor of the node. */
extern "C" int deferred_page_init_max_threads(const struct cpumask *node_cpumask)
{
	return max_t(int, (int)cpumask_weight(node_cpumask), 1);
}
