// SPDX-License-Identifier: GPL-2.0
/*
 * Processors and emulated nodes: a processor belongs to every online node
 * that lives on its own node's physical node, and to no other.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/cpumask.h>
#include <tarvo/nodemask.h>
#include <tarvo/mm.h>
#include <asm/numa.h>

static void processors_join_every_node_of_their_physical_node(struct ktest *t)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		const int phys = emu_nid_to_phys[cpu_to_node((int)cpu)];
		int nid;
		for_each_online_node(nid) {
			const bool want = emu_nid_to_phys[nid] == phys;
			if (cpumask_test_cpu(cpu, cpumask_of_node(nid)) != want)
				ktest_fail(t, __FILE__, __LINE__, "cpu %u node %d (physical %d, cpu's %d): in mask %d", cpu, nid,
					   emu_nid_to_phys[nid], phys, !want);
		}
	}
}

/* Emulated nodes on one physical node are local to each other unless the option said otherwise. */
static void distances_follow_the_physical_nodes(struct ktest *t)
{
	int a, b;
	for_each_online_node(a) {
		for_each_online_node(b) {
			const int want = emu_nid_to_phys[a] == emu_nid_to_phys[b] ? LOCAL_DISTANCE : REMOTE_DISTANCE;
			if (node_distance(a, b) != want && a != b && numa_distance_cnt)
				ktest_fail(t, __FILE__, __LINE__, "distance %d->%d is %d, expected %d", a, b, node_distance(a, b),
					   want);
		}
		KTEST_EXPECT_EQ(t, node_distance(a, a), LOCAL_DISTANCE);
	}
}

KTEST_SUITE(numa_emulation,
	KTEST_CASE(processors_join_every_node_of_their_physical_node),
	KTEST_CASE(distances_follow_the_physical_nodes));
