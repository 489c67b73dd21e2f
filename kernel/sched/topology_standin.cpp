// SPDX-License-Identifier: GPL-2.0
/*
 * STAND-IN, to be replaced by the scheduling-domain builder (topology.cpp):
 * weak definitions of the domain shortcuts the balancer reads, and, only
 * when "balance_standin_domains" is on the command line, one flat
 * cache-sharing domain over the online processors with a group per
 * processor, so that the balancing suites have domains to work on.
 */
#include <tarvo/jiffies.h>
#include "sched.h"
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/smp.h>
#include <tarvo/smp_call.h>

__attribute__((weak)) DEFINE_PER_CPU(struct sched_domain *, sd_llc);
__attribute__((weak)) DEFINE_PER_CPU(int, sd_llc_size);
__attribute__((weak)) DEFINE_PER_CPU(int, sd_llc_id);
__attribute__((weak)) DEFINE_PER_CPU(struct sched_domain_shared *, sd_llc_shared);
__attribute__((weak)) DEFINE_PER_CPU(struct sched_domain *, sd_numa);
__attribute__((weak)) DEFINE_PER_CPU(struct sched_domain *, sd_asym_packing);
__attribute__((weak)) DEFINE_PER_CPU(struct sched_domain *, sd_asym_cpucapacity);
__attribute__((weak)) int sched_smt_present;
__attribute__((weak)) int sched_asym_cpucapacity;
__attribute__((weak)) int sched_energy_present;

__attribute__((weak)) int group_balance_cpu(struct sched_group *sg)
{
	return cpumask_first(group_balance_mask(sg));
}

__attribute__((weak)) bool cpus_share_cache(int this_cpu, int that_cpu)
{
	if (this_cpu == that_cpu)
		return true;
	return per_cpu(sd_llc_id, this_cpu) == per_cpu(sd_llc_id, that_cpu);
}

__attribute__((weak)) int arch_asym_cpu_priority(int cpu)
{
	return -cpu;
}

__attribute__((weak)) const struct cpumask *cpu_smt_mask(int cpu)
{
	return cpumask_of(cpu);
}

static bool standin_domains;

static int __init balance_standin_domains_setup(char *str)
{
	standin_domains = true;
	return 1;
}
__setup("balance_standin_domains", balance_standin_domains_setup);

static struct sched_domain_shared standin_shared;

/* One domain for cpu over span, with a group per processor, the local one first. */
static struct sched_domain *standin_build_one(int cpu, const struct cpumask *span)
{
	struct sched_domain *sd = (struct sched_domain *)kzalloc(sizeof(*sd), GFP_KERNEL);
	struct sched_group *first = nullptr, *last = nullptr;
	unsigned int weight = cpumask_weight(span);
	unsigned int c;

	if (!sd)
		return nullptr;
	cpumask_copy(&sd->span, span);
	sd->span_weight = weight;
	sd->min_interval = weight;
	sd->max_interval = 2 * weight;
	sd->balance_interval = weight;
	sd->busy_factor = 16;
	sd->imbalance_pct = 117;
	sd->cache_nice_tries = 0;
	sd->flags = SD_BALANCE_NEWIDLE | SD_BALANCE_EXEC | SD_BALANCE_FORK | SD_WAKE_AFFINE | SD_PREFER_SIBLING |
		    SD_SHARE_PKG_RESOURCES;
	sd->newidle_call = 512;
	sd->newidle_success = 256;
	sd->newidle_ratio = 512;
	sd->last_balance = jiffies;
	sd->max_newidle_lb_cost = 0;
	sd->last_decay_max_lb_cost = jiffies;
	sd->name = "MC";
	sd->shared = &standin_shared;

	for_each_cpu_wrap(c, span, cpu) {
		struct sched_group *sg = (struct sched_group *)kzalloc(sizeof(*sg), GFP_KERNEL);
		struct sched_group_capacity *sgc =
			(struct sched_group_capacity *)kzalloc(sizeof(*sgc), GFP_KERNEL);
		if (!sg || !sgc)
			return nullptr;
		cpumask_set_cpu(c, &sg->cpumask);
		cpumask_set_cpu(c, &sgc->cpumask);
		sg->group_weight = 1;
		sg->sgc = sgc;
		sg->asym_prefer_cpu = c;
		sgc->capacity = sgc->min_capacity = sgc->max_capacity = SCHED_CAPACITY_SCALE;
		sgc->id = c;
		if (!first)
			first = sg;
		else
			last->next = sg;
		last = sg;
	}
	last->next = first;
	sd->groups = first;
	return sd;
}

static int __init balance_standin_build(void)
{
	unsigned int cpu;

	if (!standin_domains)
		return 0;
	for_each_online_cpu(cpu) {
		struct rq *rq = cpu_rq(cpu);
		set_cpu_active(cpu, true);
		if (!rq->online) {
			unsigned long flags;
			raw_spin_lock_irqsave(&rq->__lock, flags);
			cpumask_set_cpu(cpu, &rq->rd->span);
			cpumask_set_cpu(cpu, &rq->rd->online);
			rq->online = 1;
			for (struct sched_class *c = __sched_class_highest; c < __sched_class_lowest; c++)
				if (c->rq_online)
					c->rq_online(rq);
			raw_spin_unlock_irqrestore(&rq->__lock, flags);
		}
	}
	update_max_interval();
	standin_shared.nr_busy_cpus = num_online_cpus();
	standin_shared.nr_idle_scan = num_online_cpus();
	for_each_online_cpu(cpu) {
		struct sched_domain *sd = standin_build_one(cpu, cpu_online_mask);
		if (!sd)
			return -ENOMEM;
		per_cpu(sd_llc, cpu) = sd;
		per_cpu(sd_llc_size, cpu) = sd->span_weight;
		per_cpu(sd_llc_id, cpu) = cpumask_first(cpu_online_mask);
		per_cpu(sd_llc_shared, cpu) = &standin_shared;
		WRITE_ONCE(cpu_rq(cpu)->sd, sd);
	}
	/* Idle processors pass their idle loop once more to join the idle balancing set. */
	wake_up_all_idle_cpus();
	pr_info("balance: stand-in domain MC over %u processors\n", num_online_cpus());
	return 0;
}
late_initcall(balance_standin_build);
