// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/cpu_rmap.h>
#include <tarvo/cpumask.h>
#include <tarvo/group_cpus.h>
#include <tarvo/interrupt.h>
#include <tarvo/slab.h>
#include <tarvo/workqueue.h>

/*
 * A machine for the topology services: processors on nodes, hyper-thread
 * sibling pairs (2k, 2k+1) and packages, set up per test.
 */
namespace {
std::vector<int> node_of_cpu;
unsigned int package_size = 6;
struct cpumask sibling_masks[NR_CPUS], core_masks[NR_CPUS];
} // namespace

extern "C" {
unsigned int nr_node_ids = 1;
}
extern "C" int cpu_to_node(int cpu) { return cpu < (int)node_of_cpu.size() ? node_of_cpu[cpu] : 0; }
extern "C" const struct cpumask *topology_sibling_cpumask(unsigned int cpu) { return &sibling_masks[cpu]; }
extern "C" const struct cpumask *topology_core_cpumask(unsigned int cpu) { return &core_masks[cpu]; }

namespace {
class topology_test : public ::testing::Test {
protected:
	unsigned int saved_ids;
	struct cpumask saved_possible, saved_present, saved_online;

	void SetUp() override
	{
		host_reset_state();
		saved_ids = nr_cpu_ids;
		saved_possible = __cpu_possible_mask;
		saved_present = __cpu_present_mask;
		saved_online = __cpu_online_mask;
	}
	void TearDown() override
	{
		nr_cpu_ids = saved_ids;
		__cpu_possible_mask = saved_possible;
		__cpu_present_mask = saved_present;
		__cpu_online_mask = saved_online;
		nr_node_ids = 1;
		node_of_cpu.clear();
	}
	/* Processors 0..n-1, all possible, present and online, nodes of the given sizes. */
	void machine(std::vector<unsigned int> node_sizes)
	{
		unsigned int n = 0;
		node_of_cpu.clear();
		for (unsigned int node = 0; node < node_sizes.size(); node++)
			for (unsigned int i = 0; i < node_sizes[node]; i++, n++)
				node_of_cpu.push_back(node);
		nr_node_ids = node_sizes.size();
		nr_cpu_ids = n;
		cpumask_clear(&__cpu_possible_mask);
		for (unsigned int cpu = 0; cpu < n; cpu++) {
			cpumask_set_cpu(cpu, &__cpu_possible_mask);
			cpumask_clear(&sibling_masks[cpu]);
			cpumask_clear(&core_masks[cpu]);
		}
		__cpu_present_mask = __cpu_possible_mask;
		__cpu_online_mask = __cpu_possible_mask;
		for (unsigned int cpu = 0; cpu < n; cpu++) {
			cpumask_set_cpu(cpu & ~1U, &sibling_masks[cpu]);
			if ((cpu | 1) < n)
				cpumask_set_cpu(cpu | 1, &sibling_masks[cpu]);
			unsigned int pkg = cpu / package_size * package_size;
			for (unsigned int c = pkg; c < pkg + package_size && c < n; c++)
				cpumask_set_cpu(c, &core_masks[cpu]);
		}
	}
	static std::set<unsigned int> cpus(const struct cpumask *m)
	{
		std::set<unsigned int> s;
		unsigned int cpu;
		for_each_cpu(cpu, m)
			s.insert(cpu);
		return s;
	}
};

using S = std::set<unsigned int>;
} // namespace

TEST_F(topology_test, groups_are_shared_among_nodes_by_size_with_siblings_together)
{
	machine({ 8, 4 });
	struct cpumask *g = group_cpus_evenly(4);
	ASSERT_NE(g, nullptr);
	/* The small node goes first and gets max(1, 4 * 4 / 12) = 1 group. */
	EXPECT_EQ(cpus(&g[0]), (S{ 8, 9, 10, 11 }));
	EXPECT_EQ(cpus(&g[1]), (S{ 0, 1, 2 }));
	EXPECT_EQ(cpus(&g[2]), (S{ 3, 4, 5 }));
	EXPECT_EQ(cpus(&g[3]), (S{ 6, 7 }));
	EXPECT_EQ(host_warn_count(), 0);
	kfree(g);
}

TEST_F(topology_test, fewer_groups_than_nodes_or_nodes_round_robin)
{
	machine({ 4, 4, 4 });
	struct cpumask *g = group_cpus_evenly(2);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(cpus(&g[0]), (S{ 0, 1, 2, 3, 8, 9, 10, 11 }));
	EXPECT_EQ(cpus(&g[1]), (S{ 4, 5, 6, 7 }));
	kfree(g);
}

TEST_F(topology_test, absent_processors_are_grouped_after_present_ones)
{
	for (unsigned int numgrps : { 1U, 3U, 4U, 6U, 12U }) {
		machine({ 8, 4 });
		for (unsigned int cpu = 8; cpu < 12; cpu++)
			set_cpu_present(cpu, false);
		struct cpumask *g = group_cpus_evenly(numgrps);
		ASSERT_NE(g, nullptr);
		/* Every possible processor is in exactly one group; no group is empty. */
		std::multiset<unsigned int> all;
		for (unsigned int i = 0; i < numgrps; i++) {
			auto s = cpus(&g[i]);
			EXPECT_FALSE(s.empty()) << numgrps << " " << i;
			all.insert(s.begin(), s.end());
		}
		EXPECT_EQ(all.size(), 12u) << numgrps;
		EXPECT_EQ(S(all.begin(), all.end()).size(), 12u) << numgrps;
		if (numgrps == 4) {
			/* Present 0..7 fill the four groups; 8..11 are spread over them again. */
			EXPECT_EQ(cpus(&g[0]), (S{ 0, 1, 8 }));
			EXPECT_EQ(cpus(&g[3]), (S{ 6, 7, 11 }));
		}
		kfree(g);
	}
	EXPECT_EQ(host_warn_count(), 0);
}

TEST_F(topology_test, too_many_groups_warn_and_zero_groups_give_nothing)
{
	machine({ 4 });
	struct cpumask *g = group_cpus_evenly(6);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(host_warn_count(), 1);
	EXPECT_TRUE(cpumask_empty(&g[4]));
	EXPECT_TRUE(cpumask_empty(&g[5]));
	kfree(g);
	EXPECT_EQ(group_cpus_evenly(0), nullptr);

	host_fail_kmalloc(2, -1);
	EXPECT_EQ(group_cpus_evenly(2), nullptr);
	host_reset_state();
}

TEST_F(topology_test, reverse_map_starts_as_a_rota_at_infinite_distance)
{
	machine({ 5 });
	struct cpu_rmap *rmap = alloc_cpu_rmap(3, GFP_KERNEL);
	ASSERT_NE(rmap, nullptr);
	const u16 want[] = { 0, 1, 2, 0, 1 };
	for (unsigned int cpu = 0; cpu < 5; cpu++) {
		EXPECT_EQ(cpu_rmap_lookup_index(rmap, cpu), want[cpu]);
		EXPECT_EQ(rmap->near[cpu].dist, CPU_RMAP_DIST_INF);
	}
	EXPECT_EQ(rmap->size, 3);
	EXPECT_EQ(cpu_rmap_put(rmap), 1);
	EXPECT_EQ(alloc_cpu_rmap(0, GFP_KERNEL), nullptr);
	EXPECT_EQ(alloc_cpu_rmap(65536, GFP_KERNEL), nullptr);
}

TEST_F(topology_test, reverse_map_distances_follow_siblings_packages_and_node)
{
	machine({ 12 });
	struct cpu_rmap *rmap = alloc_cpu_rmap(2, GFP_KERNEL);
	int a, b;
	ASSERT_EQ(cpu_rmap_add(rmap, &a), 0);
	ASSERT_EQ(cpu_rmap_add(rmap, &b), 1);

	ASSERT_EQ(cpu_rmap_update(rmap, 0, cpumask_of(2)), 0);
	const u16 dist_a[] = { 2, 2, 0, 1, 2, 2, 3, 3, 3, 3, 3, 3 };
	for (unsigned int cpu = 0; cpu < 12; cpu++) {
		EXPECT_EQ(rmap->near[cpu].dist, dist_a[cpu]) << cpu;
		EXPECT_EQ(cpu_rmap_lookup_obj(rmap, cpu), &a) << cpu;
	}

	/* A second object in the other package takes over there, not here. */
	ASSERT_EQ(cpu_rmap_update(rmap, 1, cpumask_of(7)), 0);
	const u16 dist_b[] = { 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 2, 2 };
	const u16 index_b[] = { 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1 };
	for (unsigned int cpu = 0; cpu < 12; cpu++) {
		EXPECT_EQ(rmap->near[cpu].dist, dist_b[cpu]) << cpu;
		EXPECT_EQ(cpu_rmap_lookup_index(rmap, cpu), index_b[cpu]) << cpu;
	}
	cpu_rmap_put(rmap);
}

/* The interrupt layer's side of affinity notification, as a table of notifiers. */
struct irq_affinity_notify {
	unsigned int irq;
	struct kref kref;
	struct work_struct work;
	void (*notify)(struct irq_affinity_notify *notify, const struct cpumask *mask);
	void (*release)(struct kref *ref);
};

namespace {
std::map<unsigned int, struct irq_affinity_notify *> notifiers;
}

extern "C" int irq_set_affinity_notifier(unsigned int irq, struct irq_affinity_notify *notify)
{
	if (irq >= 64)
		return -EINVAL;
	struct irq_affinity_notify *old = notifiers.count(irq) ? notifiers[irq] : nullptr;
	if (notify) {
		notify->irq = irq;
		kref_init(&notify->kref);
		notifiers[irq] = notify;
	} else {
		notifiers.erase(irq);
	}
	if (old)
		kref_put(&old->kref, old->release);
	return 0;
}

TEST_F(topology_test, interrupt_glue_updates_the_map_and_is_released_with_it)
{
	machine({ 4 });
	struct cpu_rmap *rmap = alloc_irq_cpu_rmap(3);
	ASSERT_NE(rmap, nullptr);
	ASSERT_EQ(irq_cpu_rmap_add(rmap, 10), 0);
	ASSERT_EQ(irq_cpu_rmap_add(rmap, 99), -EINVAL); /* refused: slot counted, left empty */
	ASSERT_EQ(irq_cpu_rmap_add(rmap, 11), 0);
	EXPECT_EQ(rmap->used, 3);
	EXPECT_EQ(rmap->obj[1], nullptr);
	EXPECT_EQ(kref_read(&rmap->refcount), 3u);

	/* An affinity change of interrupt 11 moves processor 3 to it. */
	notifiers[11]->notify(notifiers[11], cpumask_of(3));
	EXPECT_EQ(cpu_rmap_lookup_index(rmap, 3), 2);
	EXPECT_EQ(rmap->near[3].dist, 0);

	/* Unregistering releases each glue, and the last reference frees the map. */
	free_irq_cpu_rmap(rmap);
	EXPECT_TRUE(notifiers.empty());
	free_irq_cpu_rmap(nullptr);
}

/* Spreading a device's vectors: the fixed vectors at both ends keep the
 * default affinity and stay unmanaged; the rest cover every processor,
 * one group each, and are managed. */
extern struct cpumask irq_default_affinity;

TEST_F(topology_test, spread_vectors_are_managed_fixed_ones_keep_the_default)
{
	machine({ 3, 3 });
	cpumask_clear(&irq_default_affinity);
	cpumask_set_cpu(0, &irq_default_affinity);
	struct irq_affinity affd = { .pre_vectors = 2, .post_vectors = 1 };
	struct irq_affinity_desc *m = irq_create_affinity_masks(8, &affd);
	ASSERT_NE(m, nullptr);
	struct cpumask all;
	cpumask_clear(&all);
	for (unsigned int v = 0; v < 8; v++) {
		bool spread = v >= 2 && v < 7;
		EXPECT_EQ(spread, (bool)m[v].is_managed) << v;
		if (spread) {
			EXPECT_FALSE(cpumask_empty(&m[v].mask)) << v;
			cpumask_or(&all, &all, &m[v].mask);
		} else {
			EXPECT_EQ(cpus(&m[v].mask), S({ 0 })) << v;
		}
	}
	EXPECT_EQ(cpus(&all), S({ 0, 1, 2, 3, 4, 5 }));
	EXPECT_EQ(affd.nr_sets, 1u);
	EXPECT_EQ(affd.set_size[0], 5u);
	kfree(m);
	cpumask_setall(&irq_default_affinity);
}

static void two_sets(struct irq_affinity *affd, unsigned int nvecs)
{
	affd->nr_sets = 2;
	affd->set_size[0] = 2;
	affd->set_size[1] = nvecs - 2;
}

static void five_sets(struct irq_affinity *affd, unsigned int nvecs)
{
	affd->nr_sets = 5;
}

TEST_F(topology_test, each_set_of_vectors_spreads_over_every_processor)
{
	machine({ 4 });
	struct irq_affinity affd = { .calc_sets = two_sets };
	struct irq_affinity_desc *m = irq_create_affinity_masks(6, &affd);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(cpus(&m[0].mask), S({ 0, 1 }));
	EXPECT_EQ(cpus(&m[1].mask), S({ 2, 3 }));
	for (unsigned int v = 2; v < 6; v++)
		EXPECT_EQ(cpus(&m[v].mask).size(), 1u) << v;
	kfree(m);

	/* More than four sets, or nothing left to spread: no masks. */
	int warns = host_warn_count();
	struct irq_affinity too_many = { .calc_sets = five_sets };
	EXPECT_EQ(irq_create_affinity_masks(8, &too_many), nullptr);
	EXPECT_EQ(host_warn_count(), warns + 1);
	struct irq_affinity all_fixed = { .pre_vectors = 2, .post_vectors = 2 };
	EXPECT_EQ(irq_create_affinity_masks(4, &all_fixed), nullptr);
}

TEST_F(topology_test, vector_count_is_capped_by_the_processors)
{
	machine({ 2, 2 });
	struct {
		unsigned int minvec, maxvec, pre, post;
		bool sets;
		unsigned int want;
	} cases[] = {
		{ 1, 8, 0, 0, false, 4 },  /* one per processor */
		{ 2, 8, 1, 1, false, 6 },  /* plus the fixed ones */
		{ 1, 3, 0, 0, false, 3 },  /* the device's maximum wins */
		{ 1, 8, 1, 1, false, 0 },  /* fixed vectors exceed the minimum */
		{ 2, 16, 1, 1, true, 16 }, /* a set callback takes them all */
	};
	for (auto &c : cases) {
		struct irq_affinity affd = { .pre_vectors = c.pre, .post_vectors = c.post,
					     .calc_sets = c.sets ? two_sets : nullptr };
		EXPECT_EQ(irq_calc_affinity_vectors(c.minvec, c.maxvec, &affd), c.want)
			<< c.minvec << " " << c.maxvec << " " << c.pre << " " << c.post;
	}
}
