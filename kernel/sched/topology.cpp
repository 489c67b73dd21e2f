// SPDX-License-Identifier: GPL-2.0
/*
 * Scheduling domains and root domains.
 *
 * For a set of processors the builder walks the topology table from the
 * lowest level up, giving every processor one domain per level, splits each
 * domain into groups (the child level's spans; overlapping groups for NUMA
 * levels), drops levels that add nothing and attaches the result to each
 * run queue together with a root domain. Partitions of the processors
 * (partition_sched_domains) each get a root domain of their own; old trees
 * and root domains are freed after a grace period.
 */
#include "sched.h"
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/jiffies.h>
#include <tarvo/init.h>
#include <tarvo/kstrtox.h>
#include <tarvo/cpu.h>
#include <tarvo/string.h>
#include <tarvo/mm.h>
#include <tarvo/list.h>
#include <tarvo/sched/isolation.h>
#include <asm/smp.h>

DEFINE_MUTEX(sched_domains_mutex);

static cpumask_var_t sched_domains_tmpmask;
static cpumask_var_t sched_domains_tmpmask2;

bool sched_debug_verbose;
int default_relax_domain_level = -1;
int node_reclaim_distance = 30;
int sched_domain_level_max;
int sched_asym_cpucapacity;

DEFINE_PER_CPU(struct sched_domain *, sd_llc);
DEFINE_PER_CPU(int, sd_llc_size);
DEFINE_PER_CPU(int, sd_llc_id);
DEFINE_PER_CPU(struct sched_domain_shared *, sd_llc_shared);
DEFINE_PER_CPU(struct sched_domain *, sd_numa);
DEFINE_PER_CPU(struct sched_domain *, sd_asym_packing);
DEFINE_PER_CPU(struct sched_domain *, sd_asym_cpucapacity);
DEFINE_PER_CPU(unsigned long, cpu_scale) = SCHED_CAPACITY_SCALE;

void topology_set_cpu_scale(unsigned int cpu, unsigned long capacity)
{
	per_cpu(cpu_scale, cpu) = capacity;
}

const struct sd_flag_debug sd_flag_debug[SD_FLAG_CNT] = {
	{ SDF_SHARED_CHILD | SDF_NEEDS_GROUPS, "SD_BALANCE_NEWIDLE" },
	{ SDF_SHARED_CHILD | SDF_NEEDS_GROUPS, "SD_BALANCE_EXEC" },
	{ SDF_SHARED_CHILD | SDF_NEEDS_GROUPS, "SD_BALANCE_FORK" },
	{ SDF_SHARED_CHILD | SDF_NEEDS_GROUPS, "SD_BALANCE_WAKE" },
	{ SDF_SHARED_CHILD, "SD_WAKE_AFFINE" },
	{ SDF_SHARED_PARENT | SDF_NEEDS_GROUPS, "SD_ASYM_CPUCAPACITY" },
	{ SDF_SHARED_PARENT | SDF_NEEDS_GROUPS, "SD_ASYM_CPUCAPACITY_FULL" },
	{ SDF_SHARED_CHILD | SDF_NEEDS_GROUPS, "SD_SHARE_CPUCAPACITY" },
	{ SDF_SHARED_CHILD | SDF_NEEDS_GROUPS, "SD_SHARE_PKG_RESOURCES" },
	{ SDF_SHARED_PARENT | SDF_NEEDS_GROUPS, "SD_SERIALIZE" },
	{ SDF_SHARED_CHILD | SDF_NEEDS_GROUPS, "SD_ASYM_PACKING" },
	{ SDF_NEEDS_GROUPS, "SD_PREFER_SIBLING" },
	{ SDF_SHARED_PARENT | SDF_NEEDS_GROUPS, "SD_OVERLAP" },
	{ SDF_SHARED_PARENT | SDF_NEEDS_GROUPS, "SD_NUMA" },
};

static int __init sched_debug_setup(char *str)
{
	sched_debug_verbose = true;
	return 0;
}
early_param("sched_verbose", sched_debug_setup);

static int __init setup_relax_domain_level(char *str)
{
	long v;
	if (!str || kstrtol(str, 0, &v) || v < INT_MIN || v > INT_MAX)
		pr_warn("Unable to set relax_domain_level\n");
	else
		default_relax_domain_level = (int)v;
	return 1;
}
__setup("relax_domain_level=", setup_relax_domain_level);

/* ---- topology levels ---- */

const struct cpumask *cpu_smt_mask(int cpu) { return topology_sibling_cpumask(cpu); }
const struct cpumask *cpu_clustergroup_mask(int cpu) { return &per_cpu(cpu_l2c_shared_map, cpu); }
const struct cpumask *cpu_coregroup_mask(int cpu) { return &per_cpu(cpu_llc_shared_map, cpu); }
const struct cpumask *cpu_cpu_mask(int cpu) { return cpumask_of_node(cpu_to_node(cpu)); }

struct sched_domain_topology_level default_topology[] = {
	SDTL_INIT(cpu_smt_mask, cpu_smt_flags, "SMT"),
	SDTL_INIT(cpu_clustergroup_mask, cpu_cluster_flags, "CLS"),
	SDTL_INIT(cpu_coregroup_mask, cpu_core_flags, "MC"),
	SDTL_INIT(cpu_cpu_mask, nullptr, "DIE"),
	SDTL_INIT(nullptr, nullptr, nullptr),
};

struct sched_domain_topology_level *sched_domain_topology = default_topology;
struct sched_domain_topology_level *sched_domain_topology_saved;

#define for_each_sd_topology(tl) for (tl = sched_domain_topology; tl->mask; tl++)

void set_sched_topology(struct sched_domain_topology_level *tl)
{
	if (WARN_ON_ONCE(sched_smp_initialized))
		return;
	sched_domain_topology = tl;
	sched_domain_topology_saved = nullptr;
}

__attribute__((weak)) int arch_asym_cpu_priority(int cpu) { return -cpu; }

/* ---- root domains ---- */

struct root_domain def_root_domain;

static void free_rootdomain(struct rcu_head *rcu)
{
	struct root_domain *rd = container_of(rcu, struct root_domain, rcu);
	cpupri_cleanup(&rd->cpupri);
	cpudl_cleanup(&rd->cpudl);
	struct perf_domain *pd = rd->pd;
	rd->pd = nullptr;
	if (pd)
		destroy_perf_domain_rcu(&pd->rcu);
	if (rd != &def_root_domain)
		kfree(rd);
}

int init_rootdomain(struct root_domain *rd)
{
	cpumask_clear(&rd->span);
	cpumask_clear(&rd->online);
	cpumask_clear(&rd->dlo_mask);
	cpumask_clear(&rd->rto_mask);
	init_irq_work(&rd->rto_push_work, rto_push_irq_work_func);
	raw_spin_lock_init(&rd->rto_lock);
	rd->rto_cpu = -1;
	rd->visit_gen = 0;
	init_dl_bw(&rd->dl_bw);
	if (cpudl_init(&rd->cpudl))
		return -ENOMEM;
	if (cpupri_init(&rd->cpupri)) {
		cpudl_cleanup(&rd->cpudl);
		return -ENOMEM;
	}
	return 0;
}

void init_defrootdomain(void)
{
	memset(&def_root_domain, 0, sizeof(def_root_domain));
	if (init_rootdomain(&def_root_domain))
		panic("sched: cannot allocate the default root domain's maps");
	def_root_domain.max_cpu_capacity = SCHED_CAPACITY_SCALE;
	__atomic_store_n(&def_root_domain.refcount, 1, __ATOMIC_RELAXED);
}

static struct root_domain *alloc_rootdomain(void)
{
	auto *rd = (struct root_domain *)kzalloc(sizeof(struct root_domain), GFP_KERNEL);
	if (!rd)
		return nullptr;
	if (init_rootdomain(rd)) {
		kfree(rd);
		return nullptr;
	}
	return rd;
}

void set_rq_online(struct rq *rq)
{
	if (rq->online)
		return;
	cpumask_set_cpu(rq->cpu, &rq->rd->online);
	rq->online = 1;
	for (struct sched_class *c = __sched_class_highest; c < __sched_class_lowest; c++)
		if (c->rq_online)
			c->rq_online(rq);
}

void set_rq_offline(struct rq *rq)
{
	if (!rq->online)
		return;
	update_rq_clock(rq);
	for (struct sched_class *c = __sched_class_highest; c < __sched_class_lowest; c++)
		if (c->rq_offline)
			c->rq_offline(rq);
	cpumask_clear_cpu(rq->cpu, &rq->rd->online);
	rq->online = 0;
}

void rq_attach_root(struct rq *rq, struct root_domain *rd)
{
	struct root_domain *old_rd = nullptr;
	struct rq_flags rf;

	rq_lock_irqsave(rq, &rf);
	if (rq->rd) {
		old_rd = rq->rd;
		if (cpumask_test_cpu(rq->cpu, &old_rd->online))
			set_rq_offline(rq);
		cpumask_clear_cpu(rq->cpu, &old_rd->span);
		/* Keep the old domain unless this was its last reference. */
		if (__atomic_sub_fetch(&old_rd->refcount, 1, __ATOMIC_ACQ_REL) != 0)
			old_rd = nullptr;
	}
	__atomic_add_fetch(&rd->refcount, 1, __ATOMIC_RELAXED);
	rq->rd = rd;
	cpumask_set_cpu(rq->cpu, &rd->span);
	if (cpumask_test_cpu(rq->cpu, cpu_active_mask))
		set_rq_online(rq);
	rq_unlock_irqrestore(rq, &rf);

	if (old_rd)
		call_rcu(&old_rd->rcu, free_rootdomain);
}

void sched_get_rd(struct root_domain *rd)
{
	__atomic_add_fetch(&rd->refcount, 1, __ATOMIC_RELAXED);
}

void sched_put_rd(struct root_domain *rd)
{
	if (__atomic_sub_fetch(&rd->refcount, 1, __ATOMIC_ACQ_REL) != 0)
		return;
	call_rcu(&rd->rcu, free_rootdomain);
}

/* ---- freeing ---- */

static void free_sched_groups(struct sched_group *sg, int free_sgc)
{
	if (!sg)
		return;
	struct sched_group *first = sg;
	do {
		struct sched_group *tmp = sg->next;
		if (free_sgc && __atomic_sub_fetch(&sg->sgc->ref, 1, __ATOMIC_ACQ_REL) == 0)
			kfree(sg->sgc);
		if (__atomic_sub_fetch(&sg->ref, 1, __ATOMIC_ACQ_REL) == 0)
			kfree(sg);
		sg = tmp;
	} while (sg != first);
}

static void destroy_sched_domain(struct sched_domain *sd)
{
	/* Overlapping groups own their capacities only by reference, like the
	 * plain ones: both are dropped here. */
	free_sched_groups(sd->groups, 1);
	if (sd->shared && __atomic_sub_fetch(&sd->shared->ref, 1, __ATOMIC_ACQ_REL) == 0)
		kfree(sd->shared);
	kfree(sd);
}

static void destroy_sched_domains_rcu(struct rcu_head *rcu)
{
	struct sched_domain *sd = container_of(rcu, struct sched_domain, rcu);
	while (sd) {
		struct sched_domain *parent = sd->parent;
		destroy_sched_domain(sd);
		sd = parent;
	}
}

static void destroy_sched_domains(struct sched_domain *sd)
{
	if (sd)
		call_rcu(&sd->rcu, destroy_sched_domains_rcu);
}

/* ---- the attach report ---- */

static int sched_domain_debug_one(struct sched_domain *sd, int cpu, int level, struct cpumask *groupmask)
{
	struct sched_group *group = sd->groups;
	unsigned long flags = (unsigned long)sd->flags;

	cpumask_clear(groupmask);
	printk(KERN_DEBUG "%*s domain-%d: ", level, "", level);
	printk(KERN_CONT "span=%*pbl level=%s\n", cpumask_pr_args(sched_domain_span(sd)), sd->name);

	if (!cpumask_test_cpu(cpu, sched_domain_span(sd)))
		printk(KERN_ERR "ERROR: domain->span does not contain CPU%d\n", cpu);
	if (group && !cpumask_test_cpu(cpu, sched_group_span(group)))
		printk(KERN_ERR "ERROR: domain->groups does not contain CPU%d\n", cpu);

	for (int idx = 0; idx < SD_FLAG_CNT; idx++) {
		if (!(flags & (1UL << idx)))
			continue;
		unsigned int meta = sd_flag_debug[idx].meta_flags;
		if ((meta & SDF_SHARED_CHILD) && sd->child && !(sd->child->flags & (1 << idx)))
			printk(KERN_ERR "ERROR: flag %s set here but not in child\n", sd_flag_debug[idx].name);
		if ((meta & SDF_SHARED_PARENT) && sd->parent && !(sd->parent->flags & (1 << idx)))
			printk(KERN_ERR "ERROR: flag %s set here but not in parent\n", sd_flag_debug[idx].name);
	}

	printk(KERN_DEBUG "%*s groups:", level + 1, "");
	do {
		if (!group) {
			printk(KERN_CONT "\n");
			printk(KERN_ERR "ERROR: group is NULL\n");
			break;
		}
		if (cpumask_empty(sched_group_span(group))) {
			printk(KERN_CONT "\n");
			printk(KERN_ERR "ERROR: empty group\n");
			break;
		}
		if (cpumask_intersects(groupmask, sched_group_span(group))) {
			printk(KERN_CONT "\n");
			printk(KERN_ERR "ERROR: repeated CPUs\n");
			break;
		}
		cpumask_or(groupmask, groupmask, sched_group_span(group));

		printk(KERN_CONT " %d:{ span=%*pbl", group->sgc->id, cpumask_pr_args(sched_group_span(group)));
		if ((sd->flags & SD_OVERLAP) && !cpumask_equal(group_balance_mask(group), sched_group_span(group)))
			printk(KERN_CONT " mask=%*pbl", cpumask_pr_args(group_balance_mask(group)));
		if (group->sgc->capacity != SCHED_CAPACITY_SCALE)
			printk(KERN_CONT " cap=%lu", group->sgc->capacity);
		if (group == sd->groups && sd->child &&
		    !cpumask_equal(sched_domain_span(sd->child), sched_group_span(group)))
			printk(KERN_ERR "ERROR: domain->groups does not match domain->child\n");
		printk(KERN_CONT " }");
		group = group->next;
		if (group != sd->groups)
			printk(KERN_CONT ",");
	} while (group != sd->groups);
	printk(KERN_CONT "\n");

	if (!cpumask_equal(sched_domain_span(sd), groupmask))
		printk(KERN_ERR "ERROR: groups don't span domain->span\n");
	if (sd->parent && !cpumask_subset(groupmask, sched_domain_span(sd->parent)))
		printk(KERN_ERR "ERROR: parent span is not a superset of domain->span\n");
	return 0;
}

static void sched_domain_debug(struct sched_domain *sd, int cpu)
{
	if (!sched_debug_verbose)
		return;
	if (!sd) {
		printk(KERN_DEBUG "CPU%d attaching NULL sched-domain.\n", cpu);
		return;
	}
	printk(KERN_DEBUG "CPU%d attaching sched-domain(s):\n", cpu);
	for (int level = 0; sd; level++, sd = sd->parent)
		if (sched_domain_debug_one(sd, cpu, level, sched_domains_tmpmask))
			break;
}

/* ---- degenerate levels ---- */

static int sd_degenerate(struct sched_domain *sd)
{
	if (cpumask_weight(sched_domain_span(sd)) == 1)
		return 1;
	if ((sd->flags & SD_DEGENERATE_GROUPS_MASK) && sd->groups != sd->groups->next)
		return 0;
	if (sd->flags & SD_WAKE_AFFINE)
		return 0;
	return 1;
}

static int sd_parent_degenerate(struct sched_domain *sd, struct sched_domain *parent)
{
	unsigned long cflags = (unsigned long)sd->flags, pflags = (unsigned long)parent->flags;
	if (sd_degenerate(parent))
		return 1;
	if (!cpumask_equal(sched_domain_span(sd), sched_domain_span(parent)))
		return 0;
	if (parent->groups == parent->groups->next)
		pflags &= ~(unsigned long)SD_DEGENERATE_GROUPS_MASK;
	if (~cflags & pflags)
		return 0;
	return 1;
}

/* Refresh the per-processor shortcuts from the attached tree. */
static void update_top_cache_domain(int cpu)
{
	struct sched_domain_shared *sds = nullptr;
	struct sched_domain *sd;
	int id = cpu, size = 1;

	sd = highest_flag_domain(cpu, SD_SHARE_PKG_RESOURCES);
	if (sd) {
		id = (int)cpumask_first(sched_domain_span(sd));
		size = (int)cpumask_weight(sched_domain_span(sd));
		sds = sd->shared;
	}
	rcu_assign_pointer(per_cpu(sd_llc, cpu), sd);
	per_cpu(sd_llc_size, cpu) = size;
	per_cpu(sd_llc_id, cpu) = id;
	rcu_assign_pointer(per_cpu(sd_llc_shared, cpu), sds);

	sd = lowest_flag_domain(cpu, SD_NUMA);
	rcu_assign_pointer(per_cpu(sd_numa, cpu), sd);
	sd = highest_flag_domain(cpu, SD_ASYM_PACKING);
	rcu_assign_pointer(per_cpu(sd_asym_packing, cpu), sd);
	sd = lowest_flag_domain(cpu, SD_ASYM_CPUCAPACITY_FULL);
	rcu_assign_pointer(per_cpu(sd_asym_cpucapacity, cpu), sd);
}

bool cpus_share_cache(int this_cpu, int that_cpu)
{
	if (this_cpu == that_cpu)
		return true;
	return per_cpu(sd_llc_id, this_cpu) == per_cpu(sd_llc_id, that_cpu);
}

__attribute__((weak)) void dirty_sched_domain_sysctl(int cpu) { }

void cpu_attach_domain(struct sched_domain *sd, struct root_domain *rd, int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct sched_domain *tmp;

	/* Remove the levels that add nothing to their child. */
	for (tmp = sd; tmp;) {
		struct sched_domain *parent = tmp->parent;
		if (!parent)
			break;
		if (sd_parent_degenerate(tmp, parent)) {
			tmp->parent = parent->parent;
			if (parent->parent)
				parent->parent->child = tmp;
			if (parent->flags & SD_PREFER_SIBLING)
				tmp->flags |= SD_PREFER_SIBLING;
			destroy_sched_domain(parent);
		} else {
			tmp = tmp->parent;
		}
	}

	if (sd && sd_degenerate(sd)) {
		tmp = sd;
		sd = sd->parent;
		destroy_sched_domain(tmp);
		if (sd) {
			struct sched_group *sg = sd->groups;
			/* The groups described the child that is gone. */
			do {
				sg->flags = 0;
				sg = sg->next;
			} while (sg != sd->groups);
			sd->child = nullptr;
		}
	}

	sched_domain_debug(sd, cpu);

	rq_attach_root(rq, rd);
	tmp = rq->sd;
	rcu_assign_pointer(rq->sd, sd);
	dirty_sched_domain_sysctl(cpu);
	destroy_sched_domains(tmp);
	update_top_cache_domain(cpu);
}

/* ---- capacity classes ---- */

struct asym_cap_data {
	struct list_head link;
	unsigned long capacity;
	cpumask_t cpus;
};

static LIST_HEAD(asym_cap_list);

static void free_asym_cap_entry(struct asym_cap_data *entry)
{
	list_del(&entry->link);
	kfree(entry);
}

void asym_cpu_capacity_scan(void)
{
	struct asym_cap_data *entry, *next;
	unsigned int cpu;

	list_for_each_entry(entry, &asym_cap_list, link)
		cpumask_clear(&entry->cpus);

	for_each_cpu_and(cpu, cpu_possible_mask, housekeeping_cpumask(HK_TYPE_DOMAIN)) {
		unsigned long capacity = arch_scale_cpu_capacity((int)cpu);
		struct asym_cap_data *found = nullptr;
		list_for_each_entry(entry, &asym_cap_list, link) {
			if (entry->capacity == capacity) {
				found = entry;
				break;
			}
		}
		if (!found) {
			found = (struct asym_cap_data *)kzalloc(sizeof(*found), GFP_KERNEL);
			if (WARN_ONCE(!found, "Failed to allocate memory for asymmetry data\n"))
				continue;
			found->capacity = capacity;
			list_add(&found->link, &asym_cap_list);
		}
		cpumask_set_cpu(cpu, &found->cpus);
	}

	list_for_each_entry_safe(entry, next, &asym_cap_list, link)
		if (cpumask_empty(&entry->cpus))
			free_asym_cap_entry(entry);

	/* One class left: the machine is symmetric. */
	if (!list_empty(&asym_cap_list) && asym_cap_list.next->next == &asym_cap_list)
		free_asym_cap_entry(list_first_entry(&asym_cap_list, struct asym_cap_data, link));
}

static int asym_cpu_capacity_classify(const struct cpumask *sd_span, const struct cpumask *cpu_map)
{
	struct asym_cap_data *entry;
	int count = 0, miss = 0;

	list_for_each_entry(entry, &asym_cap_list, link) {
		if (cpumask_intersects(sd_span, &entry->cpus))
			++count;
		else if (cpumask_intersects(cpu_map, &entry->cpus))
			++miss;
	}
	WARN_ON_ONCE(!count && !list_empty(&asym_cap_list));
	if (count < 2)
		return 0;
	if (miss)
		return SD_ASYM_CPUCAPACITY;
	return SD_ASYM_CPUCAPACITY | SD_ASYM_CPUCAPACITY_FULL;
}

/* ---- groups ---- */

int group_balance_cpu(struct sched_group *sg)
{
	return (int)cpumask_first(group_balance_mask(sg));
}

static struct sched_group *get_group(int cpu, struct sd_data *sdd)
{
	struct sched_domain *sd = sdd->sd[cpu];
	struct sched_domain *child = sd->child;

	if (child)
		cpu = (int)cpumask_first(sched_domain_span(child));
	struct sched_group *sg = sdd->sg[cpu];
	sg->sgc = sdd->sgc[cpu];

	bool already_visited = __atomic_add_fetch(&sg->ref, 1, __ATOMIC_RELAXED) > 1;
	WARN_ON(already_visited != (__atomic_add_fetch(&sg->sgc->ref, 1, __ATOMIC_RELAXED) > 1));
	if (already_visited)
		return sg;

	if (child) {
		cpumask_copy(sched_group_span(sg), sched_domain_span(child));
		cpumask_copy(group_balance_mask(sg), sched_group_span(sg));
		sg->flags = child->flags;
	} else {
		cpumask_set_cpu(cpu, sched_group_span(sg));
		cpumask_set_cpu(cpu, group_balance_mask(sg));
	}
	sg->sgc->capacity = SCHED_CAPACITY_SCALE * cpumask_weight(sched_group_span(sg));
	sg->sgc->min_capacity = SCHED_CAPACITY_SCALE;
	sg->sgc->max_capacity = SCHED_CAPACITY_SCALE;
	return sg;
}

static int build_sched_groups(struct sched_domain *sd, int cpu)
{
	struct sched_group *first = nullptr, *last = nullptr;
	auto *sdd = (struct sd_data *)sd->private_data;
	const struct cpumask *span = sched_domain_span(sd);
	struct cpumask *covered = sched_domains_tmpmask;
	unsigned int i;

	cpumask_clear(covered);
	for_each_cpu_wrap(i, span, cpu) {
		if (cpumask_test_cpu(i, covered))
			continue;
		struct sched_group *sg = get_group((int)i, sdd);
		cpumask_or(covered, covered, sched_group_span(sg));
		if (!first)
			first = sg;
		if (last)
			last->next = sg;
		last = sg;
	}
	last->next = first;
	sd->groups = first;
	return 0;
}

/* The processors of the group that may balance for it: those whose own
 * domain at this level has a child spanning exactly the group. */
static void build_balance_mask(struct sched_domain *sd, struct sched_group *sg, struct cpumask *mask)
{
	const struct cpumask *sg_span = sched_group_span(sg);
	auto *sdd = (struct sd_data *)sd->private_data;
	unsigned int i;

	cpumask_clear(mask);
	for_each_cpu(i, sg_span) {
		struct sched_domain *sibling = sdd->sd[i];
		if (!sibling->child)
			continue;
		if (!cpumask_equal(sg_span, sched_domain_span(sibling->child)))
			continue;
		cpumask_set_cpu(i, mask);
	}
	WARN_ON_ONCE(cpumask_empty(mask));
}

static struct sched_group *build_group_from_child_sched_domain(struct sched_domain *sd, int cpu)
{
	auto *sg = (struct sched_group *)kzalloc_node(sizeof(struct sched_group), GFP_KERNEL, cpu_to_node(cpu));
	if (!sg)
		return nullptr;
	if (sd->child) {
		cpumask_copy(sched_group_span(sg), sched_domain_span(sd->child));
		sg->flags = sd->child->flags;
	} else {
		cpumask_copy(sched_group_span(sg), sched_domain_span(sd));
	}
	__atomic_store_n(&sg->ref, 1, __ATOMIC_RELAXED);
	return sg;
}

static void init_overlap_sched_group(struct sched_domain *sd, struct sched_group *sg)
{
	struct cpumask *mask = sched_domains_tmpmask2;
	auto *sdd = (struct sd_data *)sd->private_data;

	build_balance_mask(sd, sg, mask);
	int cpu = (int)cpumask_first(mask);
	sg->sgc = sdd->sgc[cpu];
	if (__atomic_add_fetch(&sg->sgc->ref, 1, __ATOMIC_RELAXED) == 1)
		cpumask_copy(group_balance_mask(sg), mask);
	else
		WARN_ON_ONCE(!cpumask_equal(group_balance_mask(sg), mask));

	sg->sgc->capacity = SCHED_CAPACITY_SCALE * cpumask_weight(sched_group_span(sg));
	sg->sgc->min_capacity = SCHED_CAPACITY_SCALE;
	sg->sgc->max_capacity = SCHED_CAPACITY_SCALE;
}

static struct sched_domain *find_descended_sibling(struct sched_domain *sd, struct sched_domain *sibling)
{
	/* Descend to the first child that fits inside this domain... */
	while (sibling->child && !cpumask_subset(sched_domain_span(sibling->child), sched_domain_span(sd)))
		sibling = sibling->child;
	/* ...and past children that span as much as their parent. */
	while (sibling->child && cpumask_equal(sched_domain_span(sibling->child), sched_domain_span(sibling)))
		sibling = sibling->child;
	return sibling;
}

static int build_overlap_sched_groups(struct sched_domain *sd, int cpu)
{
	struct sched_group *first = nullptr, *last = nullptr, *sg;
	const struct cpumask *span = sched_domain_span(sd);
	struct cpumask *covered = sched_domains_tmpmask;
	auto *sdd = (struct sd_data *)sd->private_data;
	unsigned int i;

	cpumask_clear(covered);
	for_each_cpu_wrap(i, span, cpu) {
		if (cpumask_test_cpu(i, covered))
			continue;
		struct sched_domain *sibling = sdd->sd[i];
		/* An unequal-depth tree can end below this level for i. */
		if (!cpumask_test_cpu(i, sched_domain_span(sibling)))
			continue;
		if (sibling->child && !cpumask_subset(sched_domain_span(sibling->child), span))
			sibling = find_descended_sibling(sd, sibling);

		sg = build_group_from_child_sched_domain(sibling, cpu);
		if (!sg)
			goto fail;
		cpumask_or(covered, covered, sched_group_span(sg));
		init_overlap_sched_group(sibling, sg);
		if (!first)
			first = sg;
		if (last)
			last->next = sg;
		last = sg;
		last->next = first;
	}
	sd->groups = first;
	return 0;

fail:
	free_sched_groups(first, 0);
	return -ENOMEM;
}

/* ---- per-level builder data ---- */

static int __sdt_alloc(const struct cpumask *cpu_map)
{
	struct sched_domain_topology_level *tl;
	unsigned int j;
	size_t arr = sizeof(void *) * nr_cpu_ids;

	for_each_sd_topology(tl) {
		struct sd_data *sdd = &tl->data;
		sdd->sd = (struct sched_domain **)kzalloc(arr, GFP_KERNEL);
		sdd->sds = (struct sched_domain_shared **)kzalloc(arr, GFP_KERNEL);
		sdd->sg = (struct sched_group **)kzalloc(arr, GFP_KERNEL);
		sdd->sgc = (struct sched_group_capacity **)kzalloc(arr, GFP_KERNEL);
		if (!sdd->sd || !sdd->sds || !sdd->sg || !sdd->sgc)
			return -ENOMEM;

		for_each_cpu(j, cpu_map) {
			int node = cpu_to_node((int)j);
			auto *sd = (struct sched_domain *)kzalloc_node(sizeof(struct sched_domain), GFP_KERNEL, node);
			if (!sd)
				return -ENOMEM;
			sdd->sd[j] = sd;
			auto *sds = (struct sched_domain_shared *)kzalloc_node(sizeof(struct sched_domain_shared), GFP_KERNEL, node);
			if (!sds)
				return -ENOMEM;
			sdd->sds[j] = sds;
			auto *sg = (struct sched_group *)kzalloc_node(sizeof(struct sched_group), GFP_KERNEL, node);
			if (!sg)
				return -ENOMEM;
			sg->next = sg;
			sdd->sg[j] = sg;
			auto *sgc = (struct sched_group_capacity *)kzalloc_node(sizeof(struct sched_group_capacity), GFP_KERNEL, node);
			if (!sgc)
				return -ENOMEM;
			sgc->id = (int)j;
			sdd->sgc[j] = sgc;
		}
	}
	return 0;
}

static void __sdt_free(const struct cpumask *cpu_map)
{
	struct sched_domain_topology_level *tl;
	unsigned int j;

	for_each_sd_topology(tl) {
		struct sd_data *sdd = &tl->data;
		for_each_cpu(j, cpu_map) {
			if (sdd->sd) {
				struct sched_domain *sd = sdd->sd[j];
				if (sd && (sd->flags & SD_OVERLAP))
					free_sched_groups(sd->groups, 0);
				kfree(sd);
			}
			if (sdd->sds)
				kfree(sdd->sds[j]);
			if (sdd->sg)
				kfree(sdd->sg[j]);
			if (sdd->sgc)
				kfree(sdd->sgc[j]);
		}
		kfree(sdd->sd);
		sdd->sd = nullptr;
		kfree(sdd->sds);
		sdd->sds = nullptr;
		kfree(sdd->sg);
		sdd->sg = nullptr;
		kfree(sdd->sgc);
		sdd->sgc = nullptr;
	}
}

/* Take the records a finished tree uses out of the builder data. */
static void claim_allocations(int cpu, struct sched_domain *sd)
{
	auto *sdd = (struct sd_data *)sd->private_data;

	WARN_ON_ONCE(sdd->sd[cpu] != sd);
	sdd->sd[cpu] = nullptr;
	if (sdd->sds[cpu] && __atomic_load_n(&sdd->sds[cpu]->ref, __ATOMIC_RELAXED))
		sdd->sds[cpu] = nullptr;
	if (__atomic_load_n(&sdd->sg[cpu]->ref, __ATOMIC_RELAXED))
		sdd->sg[cpu] = nullptr;
	if (__atomic_load_n(&sdd->sgc[cpu]->ref, __ATOMIC_RELAXED))
		sdd->sgc[cpu] = nullptr;
}

/* ---- one level's domain ---- */

extern int sched_domains_curr_level;
int sched_domains_curr_level;
int sched_numa_level_distance(int level);

static struct sched_domain *sd_init(struct sched_domain_topology_level *tl, const struct cpumask *cpu_map,
				    struct sched_domain *child, int cpu)
{
	struct sd_data *sdd = &tl->data;
	struct sched_domain *sd = sdd->sd[cpu];
	int sd_flags = 0;

	/* NUMA levels read their masks through the level being built. */
	sched_domains_curr_level = tl->numa_level;
	int sd_weight = (int)cpumask_weight(tl->mask(cpu));

	if (tl->sd_flags)
		sd_flags = (*tl->sd_flags)();
	if (WARN_ONCE(sd_flags & ~TOPOLOGY_SD_FLAGS, "wrong sd_flags in topology description\n"))
		sd_flags &= TOPOLOGY_SD_FLAGS;

	memset(sd, 0, sizeof(*sd));
	sd->min_interval = (unsigned long)sd_weight;
	sd->max_interval = 2UL * sd_weight;
	sd->busy_factor = 16;
	sd->imbalance_pct = 117;
	sd->cache_nice_tries = 0;
	sd->flags = SD_BALANCE_NEWIDLE | SD_BALANCE_EXEC | SD_BALANCE_FORK | SD_WAKE_AFFINE | SD_PREFER_SIBLING |
		    sd_flags;
	sd->last_balance = jiffies;
	sd->balance_interval = (unsigned int)sd_weight;
	sd->newidle_call = 512;
	sd->newidle_success = 256;
	sd->newidle_ratio = 512;
	sd->max_newidle_lb_cost = 0;
	sd->last_decay_max_lb_cost = jiffies;
	sd->child = child;
	sd->name = tl->name;

	cpumask_and(sched_domain_span(sd), cpu_map, tl->mask(cpu));
	sd_weight = (int)cpumask_weight(sched_domain_span(sd));

	sd->flags |= asym_cpu_capacity_classify(sched_domain_span(sd), cpu_map);
	WARN_ONCE((sd->flags & (SD_SHARE_CPUCAPACITY | SD_ASYM_CPUCAPACITY)) ==
			  (SD_SHARE_CPUCAPACITY | SD_ASYM_CPUCAPACITY),
		  "CPU capacity asymmetry not supported on SMT\n");

	/* With asymmetric capacities, spreading to siblings is not the aim. */
	if ((sd->flags & SD_ASYM_CPUCAPACITY) && sd->child)
		sd->child->flags &= ~SD_PREFER_SIBLING;

	if (sd->flags & SD_SHARE_CPUCAPACITY) {
		sd->imbalance_pct = 110;
	} else if (sd->flags & SD_SHARE_PKG_RESOURCES) {
		sd->imbalance_pct = 117;
		sd->cache_nice_tries = 1;
	} else if (sd->flags & SD_NUMA) {
		sd->cache_nice_tries = 2;
		sd->flags &= ~SD_PREFER_SIBLING;
		sd->flags |= SD_SERIALIZE;
		if (sched_numa_level_distance(tl->numa_level) > node_reclaim_distance)
			sd->flags &= ~(SD_BALANCE_EXEC | SD_BALANCE_FORK | SD_WAKE_AFFINE);
	} else {
		sd->cache_nice_tries = 1;
	}

	/* One shared record per cache domain, that of the span's first processor. */
	if (sd->flags & SD_SHARE_PKG_RESOURCES) {
		sd->shared = sdd->sds[cpumask_first(sched_domain_span(sd))];
		__atomic_add_fetch(&sd->shared->ref, 1, __ATOMIC_RELAXED);
		__atomic_store_n(&sd->shared->nr_busy_cpus, sd_weight, __ATOMIC_RELAXED);
	}
	sd->private_data = sdd;
	return sd;
}

static void set_domain_attribute(struct sched_domain *sd, struct sched_domain_attr *attr)
{
	int request;
	if (!attr || attr->relax_domain_level < 0)
		request = default_relax_domain_level;
	else
		request = attr->relax_domain_level;
	if (request < 0)
		return;
	if (sd->level >= request)
		sd->flags &= ~(SD_BALANCE_WAKE | SD_BALANCE_NEWIDLE);
}

static struct sched_domain *build_sched_domain(struct sched_domain_topology_level *tl,
					       const struct cpumask *cpu_map, struct sched_domain_attr *attr,
					       struct sched_domain *child, int cpu)
{
	struct sched_domain *sd = sd_init(tl, cpu_map, child, cpu);

	if (child) {
		sd->level = child->level + 1;
		if (sd->level > sched_domain_level_max)
			sched_domain_level_max = sd->level;
		child->parent = sd;
		if (!cpumask_subset(sched_domain_span(child), sched_domain_span(sd))) {
			printk(KERN_ERR "BUG: arch topology borken\n");
			printk(KERN_ERR "     the %s domain not a subset of the %s domain\n", child->name, sd->name);
			cpumask_or(sched_domain_span(sd), sched_domain_span(sd), sched_domain_span(child));
		}
	}
	set_domain_attribute(sd, attr);
	return sd;
}

/* A non-overlapping level's masks must be equal or disjoint across the map. */
static bool topology_span_sane(struct sched_domain_topology_level *tl, const struct cpumask *cpu_map, int cpu)
{
	unsigned int i;
	if (tl->flags & SDTL_OVERLAP)
		return true;
	for_each_cpu(i, cpu_map) {
		if ((int)i == cpu)
			continue;
		if (!cpumask_equal(tl->mask(cpu), tl->mask((int)i)) &&
		    cpumask_intersects(tl->mask(cpu), tl->mask((int)i)))
			return false;
	}
	return true;
}

static void init_sched_groups_capacity(int cpu, struct sched_domain *sd)
{
	struct sched_group *sg = sd->groups;

	WARN_ON(!sg);
	do {
		sg->group_weight = cpumask_weight(sched_group_span(sg));
		if (sd->flags & SD_ASYM_PACKING) {
			int max_cpu = -1;
			unsigned int c;
			for_each_cpu(c, sched_group_span(sg)) {
				if (max_cpu < 0 || arch_asym_cpu_priority((int)c) > arch_asym_cpu_priority(max_cpu))
					max_cpu = (int)c;
			}
			sg->asym_prefer_cpu = max_cpu;
		}
		if (cpu == group_balance_cpu(sg))
			update_group_capacity(sd, cpu);
		sg = sg->next;
	} while (sg != sd->groups);
}

/* The NUMA imbalance each level tolerates. */
static void adjust_numa_imbalance(const struct cpumask *cpu_map, struct sched_domain **bottom)
{
	unsigned int i;
	for_each_cpu(i, cpu_map) {
		unsigned int imb = 0, imb_span = 1;
		for (struct sched_domain *sd = bottom[i]; sd; sd = sd->parent) {
			struct sched_domain *child = sd->child;
			if (!(sd->flags & SD_SHARE_PKG_RESOURCES) && child && (child->flags & SD_SHARE_PKG_RESOURCES)) {
				unsigned int nr_llcs = sd->span_weight / child->span_weight;
				imb = nr_llcs == 1 ? sd->span_weight >> 3 : nr_llcs;
				imb = max(1U, imb);
				sd->imb_numa_nr = imb;
				struct sched_domain *top_p = sd->parent;
				while (top_p && !(top_p->flags & SD_NUMA))
					top_p = top_p->parent;
				imb_span = top_p ? top_p->span_weight : sd->span_weight;
			} else {
				unsigned int factor = max(1U, sd->span_weight / imb_span);
				sd->imb_numa_nr = imb * factor;
			}
		}
	}
}

int build_sched_domains(const struct cpumask *cpu_map, struct sched_domain_attr *attr)
{
	struct sched_domain_topology_level *tl;
	struct sched_domain **bottom = nullptr;
	struct root_domain *rd = nullptr;
	bool has_asym = false;
	int ret = -ENOMEM;
	unsigned int i;

	if (WARN_ON(cpumask_empty(cpu_map)))
		return -ENOMEM;

	if (__sdt_alloc(cpu_map))
		goto out;
	bottom = (struct sched_domain **)kzalloc(sizeof(void *) * nr_cpu_ids, GFP_KERNEL);
	if (!bottom)
		goto out;
	rd = alloc_rootdomain();
	if (!rd)
		goto out;

	for_each_cpu(i, cpu_map) {
		struct sched_domain *sd = nullptr;
		for_each_sd_topology(tl) {
			if (WARN_ON(!topology_span_sane(tl, cpu_map, (int)i)))
				goto out;
			sd = build_sched_domain(tl, cpu_map, attr, sd, (int)i);
			has_asym |= (sd->flags & SD_ASYM_CPUCAPACITY) != 0;
			if (tl == sched_domain_topology)
				bottom[i] = sd;
			if (tl->flags & SDTL_OVERLAP)
				sd->flags |= SD_OVERLAP;
			if (cpumask_equal(cpu_map, sched_domain_span(sd)))
				break;
		}
	}

	for_each_cpu(i, cpu_map) {
		for (struct sched_domain *sd = bottom[i]; sd; sd = sd->parent) {
			sd->span_weight = cpumask_weight(sched_domain_span(sd));
			if (sd->flags & SD_OVERLAP) {
				if (build_overlap_sched_groups(sd, (int)i))
					goto out;
			} else {
				if (build_sched_groups(sd, (int)i))
					goto out;
			}
		}
	}

	adjust_numa_imbalance(cpu_map, bottom);

	for (int c = (int)nr_cpu_ids - 1; c >= 0; c--) {
		if (!cpumask_test_cpu((unsigned int)c, cpu_map))
			continue;
		for (struct sched_domain *sd = bottom[c]; sd; sd = sd->parent) {
			claim_allocations(c, sd);
			init_sched_groups_capacity(c, sd);
		}
	}

	rcu_read_lock();
	for_each_cpu(i, cpu_map) {
		struct rq *rq = cpu_rq(i);
		if (rq->cpu_capacity_orig > READ_ONCE(rd->max_cpu_capacity))
			WRITE_ONCE(rd->max_cpu_capacity, rq->cpu_capacity_orig);
		cpu_attach_domain(bottom[i], rd, (int)i);
	}
	rcu_read_unlock();

	if (has_asym)
		__atomic_add_fetch(&sched_asym_cpucapacity, 1, __ATOMIC_RELAXED);
	if (sched_debug_verbose)
		pr_info("root domain span: %*pbl (max cpu_capacity = %lu)\n", cpumask_pr_args(cpu_map),
			rd->max_cpu_capacity);
	ret = 0;
out:
	/* A root domain that nothing attached to goes now. */
	if (rd && !__atomic_load_n(&rd->refcount, __ATOMIC_ACQUIRE))
		free_rootdomain(&rd->rcu);
	kfree(bottom);
	__sdt_free(cpu_map);
	return ret;
}

/* ---- partitions ---- */

static cpumask_var_t *doms_cur;
static int ndoms_cur;
static struct sched_domain_attr *dattr_cur;
static cpumask_var_t fallback_doms;

cpumask_var_t *alloc_sched_domains(unsigned int ndoms)
{
	auto *doms = (cpumask_var_t *)kmalloc(sizeof(cpumask_var_t) * ndoms, GFP_KERNEL);
	if (!doms)
		return nullptr;
	for (unsigned int i = 0; i < ndoms; i++) {
		if (!alloc_cpumask_var(&doms[i], GFP_KERNEL)) {
			free_sched_domains(doms, i);
			return nullptr;
		}
	}
	return doms;
}

void free_sched_domains(cpumask_var_t doms[], unsigned int ndoms)
{
	for (unsigned int i = 0; i < ndoms; i++)
		free_cpumask_var(doms[i]);
	kfree(doms);
}

bool dattrs_equal(struct sched_domain_attr *cur, int idx_cur, struct sched_domain_attr *new_, int idx_new)
{
	if (!new_ && !cur)
		return true;
	int a = cur ? cur[idx_cur].relax_domain_level : -1;
	int b = new_ ? new_[idx_new].relax_domain_level : -1;
	return a == b;
}

int sched_init_domains(const struct cpumask *cpu_map)
{
	zalloc_cpumask_var(&sched_domains_tmpmask, GFP_KERNEL);
	zalloc_cpumask_var(&sched_domains_tmpmask2, GFP_KERNEL);
	zalloc_cpumask_var(&fallback_doms, GFP_KERNEL);

	arch_update_cpu_topology();
	asym_cpu_capacity_scan();
	ndoms_cur = 1;
	doms_cur = alloc_sched_domains(ndoms_cur);
	if (!doms_cur)
		doms_cur = &fallback_doms;
	cpumask_and(doms_cur[0], cpu_map, housekeeping_cpumask(HK_TYPE_DOMAIN));
	return build_sched_domains(doms_cur[0], nullptr);
}

static void detach_destroy_domains(const struct cpumask *cpu_map)
{
	unsigned int cpu = cpumask_any(cpu_map), i;

	if (rcu_access_pointer(per_cpu(sd_asym_cpucapacity, cpu)))
		__atomic_sub_fetch(&sched_asym_cpucapacity, 1, __ATOMIC_RELAXED);
	rcu_read_lock();
	for_each_cpu(i, cpu_map)
		cpu_attach_domain(nullptr, &def_root_domain, (int)i);
	rcu_read_unlock();
}

__attribute__((weak)) void update_sched_domain_debugfs(void) { }

void partition_sched_domains_locked(int ndoms_new, cpumask_var_t doms_new[], struct sched_domain_attr *dattr_new)
{
	bool has_eas = false;
	int i, j, n;
	int new_topology = arch_update_cpu_topology();

	if (new_topology)
		asym_cpu_capacity_scan();

	if (!doms_new) {
		WARN_ON_ONCE(dattr_new);
		n = 0;
		doms_new = alloc_sched_domains(1);
		if (doms_new) {
			n = 1;
			cpumask_and(doms_new[0], cpu_active_mask, housekeeping_cpumask(HK_TYPE_DOMAIN));
		}
	} else {
		n = ndoms_new;
	}

	/* Destroy the spans that go away. */
	for (i = 0; i < ndoms_cur; i++) {
		for (j = 0; j < n && !new_topology; j++) {
			if (cpumask_equal(doms_cur[i], doms_new[j]) && dattrs_equal(dattr_cur, i, dattr_new, j)) {
				/* Kept: its admitted deadline bandwidth is counted anew. */
				dl_clear_root_domain(cpu_rq(cpumask_first(doms_cur[i]))->rd);
				goto match1;
			}
		}
		detach_destroy_domains(doms_cur[i]);
match1:;
	}

	n = ndoms_cur;
	if (!doms_new) {
		n = 0;
		doms_new = &fallback_doms;
		cpumask_and(doms_new[0], cpu_active_mask, housekeeping_cpumask(HK_TYPE_DOMAIN));
	}

	/* Build the spans that are new. */
	for (i = 0; i < ndoms_new; i++) {
		for (j = 0; j < n && !new_topology; j++) {
			if (cpumask_equal(doms_new[i], doms_cur[j]) && dattrs_equal(dattr_new, i, dattr_cur, j))
				goto match2;
		}
		build_sched_domains(doms_new[i], dattr_new ? dattr_new + i : nullptr);
match2:;
	}

	/* Performance domains for the spans that have none. */
	for (i = 0; i < ndoms_new; i++) {
		for (j = 0; j < n && !sched_energy_update; j++) {
			if (cpumask_equal(doms_new[i], doms_cur[j]) && cpu_rq(cpumask_first(doms_cur[j]))->rd->pd) {
				has_eas = true;
				goto match3;
			}
		}
		has_eas |= build_perf_domains(doms_new[i]);
match3:;
	}
	sched_energy_set(has_eas);

	if (doms_cur != &fallback_doms)
		free_sched_domains(doms_cur, (unsigned int)ndoms_cur);
	kfree(dattr_cur);
	doms_cur = doms_new;
	dattr_cur = dattr_new;
	ndoms_cur = ndoms_new;

	update_sched_domain_debugfs();
}

void partition_sched_domains(int ndoms_new, cpumask_var_t doms_new[], struct sched_domain_attr *dattr_new)
{
	mutex_lock(&sched_domains_mutex);
	partition_sched_domains_locked(ndoms_new, doms_new, dattr_new);
	mutex_unlock(&sched_domains_mutex);
}
