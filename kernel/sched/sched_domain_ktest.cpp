// SPDX-License-Identifier: GPL-2.0
/*
 * Scheduling domains on the running machine: every attached tree is well
 * formed, the cache shortcuts agree with the topology maps, partitions get
 * root domains of their own, hot plug rebuilds the tree, and an asymmetric
 * machine with an energy model turns energy-aware placement on.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/cpu.h>
#include <tarvo/mutex.h>
#include <tarvo/energy_model.h>
#include <drivers/cpufreq/fake_cpufreq.h>
#include "fake_energy_model_ktest.h"
#include <tarvo/device.h>
#include <tarvo/slab.h>
#include <tarvo/mm.h>

/* Groups of a domain: a circle whose spans are disjoint, cover the domain,
 * and whose first member holds the processor. */
static void check_groups(struct ktest *t, struct sched_domain *sd, int cpu)
{
	cpumask_t covered;
	struct sched_group *sg = sd->groups;
	int n = 0;

	cpumask_clear(&covered);
	KTEST_EXPECT(t, cpumask_test_cpu(cpu, sched_group_span(sg)));
	do {
		KTEST_EXPECT(t, !cpumask_intersects(&covered, sched_group_span(sg)));
		KTEST_EXPECT(t, cpumask_subset(sched_group_span(sg), sched_domain_span(sd)));
		KTEST_EXPECT_EQ(t, sg->group_weight, cpumask_weight(sched_group_span(sg)));
		cpumask_or(&covered, &covered, sched_group_span(sg));
		if (sd->child && !(sd->flags & SD_OVERLAP))
			KTEST_EXPECT(t, cpumask_equal(sched_group_span(sg), sched_domain_span(sd->child)) ||
						!cpumask_test_cpu(cpu, sched_group_span(sg)));
		sg = sg->next;
		n++;
	} while (sg != sd->groups && n <= (int)nr_cpu_ids);
	KTEST_EXPECT(t, sg == sd->groups);
	KTEST_EXPECT(t, cpumask_equal(&covered, sched_domain_span(sd)));
	/* A level that survived has something to balance. */
	KTEST_EXPECT(t, n >= 2);
}

/* Every active processor's tree: spans grow, the top spans its root domain. */
static void check_trees(struct ktest *t)
{
	unsigned int cpu;
	rcu_read_lock();
	for_each_cpu(cpu, cpu_active_mask) {
		struct rq *rq = cpu_rq(cpu);
		struct sched_domain *sd, *top = nullptr;
		int level = -1;
		KTEST_EXPECT(t, cpumask_test_cpu(cpu, &rq->rd->span));
		KTEST_EXPECT(t, cpumask_test_cpu(cpu, &rq->rd->online));
		for_each_domain(cpu, sd) {
			KTEST_EXPECT(t, cpumask_test_cpu(cpu, sched_domain_span(sd)));
			KTEST_EXPECT(t, sd->level > level);
			KTEST_EXPECT_EQ(t, sd->span_weight, cpumask_weight(sched_domain_span(sd)));
			if (sd->parent) {
				KTEST_EXPECT(t, sd->parent->child == sd);
				KTEST_EXPECT(t, cpumask_subset(sched_domain_span(sd), sched_domain_span(sd->parent)));
				KTEST_EXPECT(t, !cpumask_equal(sched_domain_span(sd), sched_domain_span(sd->parent)) ||
							(sd->parent->flags & ~sd->flags));
			}
			check_groups(t, sd, (int)cpu);
			level = sd->level;
			top = sd;
		}
		if (cpumask_weight(&rq->rd->span) > 1) {
			KTEST_EXPECT(t, top != nullptr);
			if (top)
				KTEST_EXPECT(t, cpumask_equal(sched_domain_span(top), &rq->rd->span));
		} else {
			KTEST_EXPECT(t, rq->sd == nullptr);
		}
	}
	rcu_read_unlock();
}

static bool need_cpus(unsigned int n)
{
	if (num_online_cpus() >= n)
		return true;
	pr_info("ktest: sched_domain: fewer than %u processors, skipped\n", n);
	return false;
}

static void domains_are_well_formed(struct ktest *t)
{
	check_trees(t);
}

/* The cache shortcuts follow the last-level-cache maps of the topology. */
static void llc_shortcuts_match_the_topology(struct ktest *t)
{
	unsigned int cpu;
	rcu_read_lock();
	for_each_cpu(cpu, cpu_active_mask) {
		cpumask_t llc;
		cpumask_and(&llc, cpu_coregroup_mask((int)cpu), cpu_active_mask);
		struct sched_domain *sd = rcu_dereference(per_cpu(sd_llc, cpu));
		if (cpumask_weight(&llc) > 1) {
			KTEST_EXPECT(t, sd != nullptr);
			if (!sd)
				continue;
			KTEST_EXPECT(t, cpumask_equal(sched_domain_span(sd), &llc));
			KTEST_EXPECT(t, sd->shared != nullptr && sd->shared == per_cpu(sd_llc_shared, cpu));
		}
		KTEST_EXPECT_EQ(t, per_cpu(sd_llc_size, cpu), (int)cpumask_weight(&llc));
		KTEST_EXPECT_EQ(t, per_cpu(sd_llc_id, cpu), (int)cpumask_first(&llc));
		unsigned int other;
		for_each_cpu(other, cpu_active_mask)
			KTEST_EXPECT_EQ(t, cpus_share_cache((int)cpu, (int)other), cpumask_test_cpu(other, &llc));
		/* NUMA shortcut: only where a node level exists. */
		struct sched_domain *numa = per_cpu(sd_numa, cpu);
		if (numa)
			KTEST_EXPECT(t, numa->flags & SD_NUMA);
		else
			KTEST_EXPECT(t, !lowest_flag_domain((int)cpu, SD_NUMA));
	}
	rcu_read_unlock();
}

static void split(unsigned int first, unsigned int count)
{
	cpumask_var_t *doms = alloc_sched_domains(2);
	BUG_ON(!doms);
	cpumask_clear(doms[0]);
	cpumask_clear(doms[1]);
	for (unsigned int c = 0; c < nr_cpu_ids; c++)
		if (cpu_active(c))
			cpumask_set_cpu(c, (c >= first && c < first + count) ? doms[1] : doms[0]);
	cpus_read_lock();
	partition_sched_domains(2, doms, nullptr);
	cpus_read_unlock();
}

static void rejoin(void)
{
	cpus_read_lock();
	partition_sched_domains(1, nullptr, nullptr);
	cpus_read_unlock();
}

/* Two partitions: two root domains whose spans are the partitions. */
static void partitions_get_their_own_root_domains(struct ktest *t)
{
	if (!need_cpus(4))
		return;
	unsigned int last = nr_cpu_ids - 1;
	split(last - 1, 2);
	struct root_domain *a = cpu_rq(0)->rd, *b = cpu_rq(last)->rd;
	KTEST_EXPECT(t, a != b);
	KTEST_EXPECT(t, a != &def_root_domain && b != &def_root_domain);
	KTEST_EXPECT(t, cpu_rq(last - 1)->rd == b);
	KTEST_EXPECT(t, cpumask_test_cpu(last - 1, &b->span) && cpumask_test_cpu(last, &b->span));
	KTEST_EXPECT_EQ(t, cpumask_weight(&b->span), 2);
	KTEST_EXPECT(t, !cpumask_intersects(&a->span, &b->span));
	KTEST_EXPECT(t, cpumask_equal(&b->online, &b->span));
	check_trees(t);

	/* The same partition again changes nothing. */
	struct sched_domain *sd_before = cpu_rq(0)->sd;
	split(last - 1, 2);
	KTEST_EXPECT(t, cpu_rq(0)->rd == a && cpu_rq(0)->sd == sd_before);

	rejoin();
	KTEST_EXPECT(t, cpu_rq(0)->rd == cpu_rq(last)->rd);
	KTEST_EXPECT(t, cpumask_equal(&cpu_rq(0)->rd->span, cpu_active_mask));
	check_trees(t);
}

/* A partition whose attribute relaxes from level 0 keeps no wake-up or
 * new-idle balancing anywhere; the default attribute brings them back. */
static void relax_level_zero_drops_wake_and_newidle_balancing(struct ktest *t)
{
	if (!need_cpus(2))
		return;
	cpumask_var_t *doms = alloc_sched_domains(1);
	auto *attr = (struct sched_domain_attr *)kzalloc(sizeof(struct sched_domain_attr), GFP_KERNEL);
	BUG_ON(!doms || !attr);
	cpumask_copy(doms[0], cpu_active_mask);
	attr->relax_domain_level = 0;
	cpus_read_lock();
	partition_sched_domains(1, doms, attr);
	cpus_read_unlock();

	unsigned int cpu;
	struct sched_domain *sd;
	int seen = 0;
	rcu_read_lock();
	for_each_cpu(cpu, cpu_active_mask) {
		for_each_domain(cpu, sd) {
			KTEST_EXPECT_EQ(t, sd->flags & (SD_BALANCE_WAKE | SD_BALANCE_NEWIDLE), 0);
			seen++;
		}
	}
	rcu_read_unlock();
	KTEST_EXPECT(t, seen > 0);

	rejoin();
	rcu_read_lock();
	KTEST_EXPECT(t, cpu_rq(0)->sd && (cpu_rq(0)->sd->flags & SD_BALANCE_NEWIDLE));
	rcu_read_unlock();
}

/* Two firmware nodes at distance 20: a node level and one NUMA level, and
 * the nearest processor of a set is found through them. */
static void numa_levels_follow_the_firmware_distances(struct ktest *t)
{
	if (sched_domains_numa_levels < 2) {
		pr_info("ktest: sched_domain: one node, NUMA case skipped\n");
		return;
	}
	KTEST_EXPECT_EQ(t, sched_domains_numa_levels, 2);
	KTEST_EXPECT_EQ(t, sched_max_numa_distance, 20);
	KTEST_EXPECT_EQ(t, sched_numa_topology_type, NUMA_DIRECT);
	KTEST_EXPECT(t, find_numa_distance(10) && find_numa_distance(20) && !find_numa_distance(30));

	unsigned int cpu;
	cpumask_t far;
	cpumask_clear(&far);
	for_each_cpu(cpu, cpu_active_mask)
		if (cpu_to_node((int)cpu) != cpu_to_node(0))
			cpumask_set_cpu(cpu, &far);
	KTEST_EXPECT_EQ(t, sched_numa_find_closest(cpu_active_mask, 0), 0);
	KTEST_EXPECT_EQ(t, sched_numa_find_closest(&far, 0), (int)cpumask_first(&far));
	cpumask_t none;
	cpumask_clear(&none);
	KTEST_EXPECT_EQ(t, sched_numa_find_closest(&none, 0), (int)nr_cpu_ids);

	rcu_read_lock();
	struct sched_domain *sd = rcu_dereference(per_cpu(sd_numa, 0));
	KTEST_EXPECT(t, sd != nullptr);
	if (sd) {
		KTEST_EXPECT(t, (sd->flags & (SD_NUMA | SD_SERIALIZE | SD_OVERLAP)) == (SD_NUMA | SD_SERIALIZE | SD_OVERLAP));
		KTEST_EXPECT(t, !(sd->flags & SD_PREFER_SIBLING));
		KTEST_EXPECT(t, cpumask_equal(sched_domain_span(sd), cpu_active_mask));
	}
	rcu_read_unlock();
}

/* Taking a processor down removes it from every span; bringing it back restores them. */
static void hot_plug_rebuilds_the_domains(struct ktest *t)
{
	if (!need_cpus(3))
		return;
	unsigned int cpu = nr_cpu_ids - 1;
	/* The last processor of a node takes the node's level with it. */
	int levels = sched_domains_numa_levels;
	bool lone = cpumask_weight(cpumask_of_node(cpu_to_node((int)cpu))) == 1 && levels >= 2;
	KTEST_EXPECT_EQ(t, remove_cpu(cpu), 0);
	KTEST_EXPECT(t, !cpu_active(cpu));
	if (lone) {
		KTEST_EXPECT_EQ(t, sched_domains_numa_levels, levels - 1);
		KTEST_EXPECT(t, per_cpu(sd_numa, 0) == nullptr);
	}
	KTEST_EXPECT(t, !cpumask_test_cpu(cpu, &cpu_rq(0)->rd->span));
	KTEST_EXPECT(t, cpu_rq(cpu)->rd == &def_root_domain);
	KTEST_EXPECT(t, cpu_rq(cpu)->sd == nullptr);
	KTEST_EXPECT(t, !cpu_rq(cpu)->online);
	check_trees(t);

	KTEST_EXPECT_EQ(t, add_cpu(cpu), 0);
	KTEST_EXPECT(t, cpu_active(cpu));
	KTEST_EXPECT(t, cpumask_equal(&cpu_rq(0)->rd->span, cpu_active_mask));
	KTEST_EXPECT(t, cpu_rq(cpu)->rd == cpu_rq(0)->rd);
	KTEST_EXPECT_EQ(t, sched_domains_numa_levels, levels);
	if (lone)
		KTEST_EXPECT(t, per_cpu(sd_numa, 0) != nullptr);
	check_trees(t);
}


/* Half the processors at capacity 512 with an energy model: the domains
 * classify the asymmetry and the root domain gets performance domains. */
static void asymmetric_capacities_enable_energy_aware_placement(struct ktest *t)
{
	if (!need_cpus(4))
		return;
	if (num_online_cpus() != nr_cpu_ids) {
		pr_info("ktest: sched_domain: energy case needs all processors online\n");
		return;
	}
	/* Energy-aware placement wants every processor under the
	 * utilisation-driven governor and frequency-invariant load. */
	struct fake_cpufreq_config cfg = { true, false, 0, 0 };
	KTEST_EXPECT_EQ(t, fake_cpufreq_register(&cfg), 0);
	arch_freq_invariant = true;
	unsigned int half = nr_cpu_ids / 2, c;
	cpumask_t little, big;
	cpumask_clear(&little);
	cpumask_clear(&big);
	for (c = 0; c < nr_cpu_ids; c++)
		cpumask_set_cpu(c, c >= half ? &little : &big);

	register_fake_energy_model(t, &big, &little);
	/* A second registration for the same processors is refused. */
	static const struct em_data_callback cb = { fake_power, nullptr };
	KTEST_EXPECT_EQ(t, em_dev_register_perf_domain(&big_dev, 2, &cb, &big, true), -EEXIST);

	for_each_cpu(c, &little) {
		topology_set_cpu_scale(c, 512);
		cpu_rq(c)->cpu_capacity_orig = cpu_rq(c)->cpu_capacity = 512;
	}
	asym_cpu_capacity_scan();
	split(0, 1);
	rejoin();

	rcu_read_lock();
	struct sched_domain *asym = rcu_dereference(per_cpu(sd_asym_cpucapacity, 0));
	KTEST_EXPECT(t, asym != nullptr);
	if (asym) {
		KTEST_EXPECT(t, asym->flags & SD_ASYM_CPUCAPACITY_FULL);
		KTEST_EXPECT(t, cpumask_equal(sched_domain_span(asym), cpu_active_mask));
	}
	struct root_domain *rd = cpu_rq(0)->rd;
	struct perf_domain *pd = rcu_dereference(rd->pd);
	int n = 0;
	for (struct perf_domain *p = pd; p; p = p->next)
		n++;
	KTEST_EXPECT_EQ(t, n, 2);
	KTEST_EXPECT(t, sched_energy_enabled());

	/* The same task costs less energy on a little processor. */
	if (n == 2) {
		struct perf_domain *lpd = cpumask_test_cpu(half, perf_domain_span(pd)) ? pd : pd->next;
		struct perf_domain *bpd = lpd == pd ? pd->next : pd;
		struct energy_env le = { 200, 0, 512, 512 * half }, be = { 200, 0, 1024, 1024 * half };
		unsigned long e_little = compute_energy(&le, lpd, perf_domain_span(lpd), current, (int)half);
		unsigned long e_big = compute_energy(&be, bpd, perf_domain_span(bpd), current, 0);
		KTEST_EXPECT(t, e_little > 0 && e_big > 0);
		KTEST_EXPECT(t, e_little < e_big);
		/* Without the task nothing is busy: no energy. */
		struct energy_env idle = { 200, 0, 1024, 1024 * half };
		KTEST_EXPECT_EQ(t, compute_energy(&idle, bpd, perf_domain_span(bpd), current, -1), 0);
	}
	rcu_read_unlock();

	/* Symmetric again: energy-aware placement goes off. */
	for_each_cpu(c, &little) {
		topology_set_cpu_scale(c, SCHED_CAPACITY_SCALE);
		cpu_rq(c)->cpu_capacity_orig = cpu_rq(c)->cpu_capacity = SCHED_CAPACITY_SCALE;
	}
	asym_cpu_capacity_scan();
	split(0, 1);
	rejoin();
	KTEST_EXPECT(t, !sched_energy_enabled());
	KTEST_EXPECT(t, per_cpu(sd_asym_cpucapacity, 0) == nullptr);
	KTEST_EXPECT(t, cpu_rq(0)->rd->pd == nullptr);
	check_trees(t);
	fake_cpufreq_unregister();
	arch_freq_invariant = false;
}

KTEST_SUITE(sched_domain,
	KTEST_CASE(domains_are_well_formed),
	KTEST_CASE(llc_shortcuts_match_the_topology),
	KTEST_CASE(partitions_get_their_own_root_domains),
	KTEST_CASE(relax_level_zero_drops_wake_and_newidle_balancing),
	KTEST_CASE(numa_levels_follow_the_firmware_distances),
	KTEST_CASE(hot_plug_rebuilds_the_domains),
	KTEST_CASE(asymmetric_capacities_enable_energy_aware_placement));
