/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Scheduling domains: per processor, a chain of domains from the lowest
 * topology level (SMT siblings) up to the whole machine; each domain is split
 * into groups (the child level's spans) between which load is balanced.
 * The builder lives in kernel/sched/topology.cpp.
 */
#include <tarvo/types.h>
#include <tarvo/cpumask.h>
#include <tarvo/percpu.h>
#include <tarvo/rcupdate.h>

/* Domain flags. The meta bits of each flag are in sd_flag_debug. */
#define SD_BALANCE_NEWIDLE 0x0001
#define SD_BALANCE_EXEC 0x0002
#define SD_BALANCE_FORK 0x0004
#define SD_BALANCE_WAKE 0x0008
#define SD_WAKE_AFFINE 0x0010
#define SD_ASYM_CPUCAPACITY 0x0020
#define SD_ASYM_CPUCAPACITY_FULL 0x0040
#define SD_SHARE_CPUCAPACITY 0x0080
#define SD_SHARE_PKG_RESOURCES 0x0100
#define SD_SERIALIZE 0x0200
#define SD_ASYM_PACKING 0x0400
#define SD_PREFER_SIBLING 0x0800
#define SD_OVERLAP 0x1000
#define SD_NUMA 0x2000
#define SD_FLAG_CNT 14

/* Meta bits: a domain with the flag expects its child (or parent) to have it
 * too; the flag is only meaningful with more than one group. */
#define SDF_SHARED_CHILD 0x1
#define SDF_SHARED_PARENT 0x2
#define SDF_NEEDS_GROUPS 0x4

/* Flags that only mean something with two groups or more. */
#define SD_DEGENERATE_GROUPS_MASK 0x3fef
/* Flags a topology level's flags function may return. */
#define TOPOLOGY_SD_FLAGS 0x2580

struct sd_flag_debug {
	unsigned int meta_flags;
	const char *name;
};
extern const struct sd_flag_debug sd_flag_debug[SD_FLAG_CNT];

/* Balancer idle types, the index of the per-domain statistics arrays. */
enum cpu_idle_type {
	CPU_IDLE,
	CPU_NOT_IDLE,
	CPU_NEWLY_IDLE,
	CPU_MAX_IDLE_TYPES
};

/* Shared by all processors of one last-level-cache domain. */
struct sched_domain_shared {
	int ref;
	int nr_busy_cpus;
	int has_idle_cores;
	int nr_idle_scan;
};

struct sched_group_capacity {
	int ref;
	unsigned long capacity;
	unsigned long min_capacity;
	unsigned long max_capacity;
	unsigned long next_update;
	int imbalance;
	int id;
	cpumask_t cpumask; /* balance mask: who may balance for the group */
};

struct sched_group {
	struct sched_group *next; /* circular */
	int ref;
	unsigned int group_weight;
	struct sched_group_capacity *sgc;
	int asym_prefer_cpu;
	int flags; /* the child domain's flags */
	cpumask_t cpumask;
};

struct sched_domain {
	struct sched_domain *parent;
	struct sched_domain *child;
	struct sched_group *groups; /* the first is the local group */
	unsigned long min_interval; /* milliseconds */
	unsigned long max_interval;
	unsigned int busy_factor;
	unsigned int imbalance_pct;
	unsigned int cache_nice_tries;
	unsigned int imb_numa_nr;
	int nohz_idle;
	int flags;
	int level;

	unsigned long last_balance; /* jiffies */
	unsigned int balance_interval; /* milliseconds */
	unsigned int nr_balance_failed;
	unsigned int newidle_call;
	unsigned int newidle_success;
	unsigned int newidle_ratio;
	u64 max_newidle_lb_cost;
	unsigned long last_decay_max_lb_cost;
	u64 avg_scan_cost;

	/* Balance statistics, indexed by enum cpu_idle_type. */
	unsigned int lb_count[CPU_MAX_IDLE_TYPES];
	unsigned int lb_failed[CPU_MAX_IDLE_TYPES];
	unsigned int lb_balanced[CPU_MAX_IDLE_TYPES];
	unsigned int lb_imbalance[CPU_MAX_IDLE_TYPES];
	unsigned int lb_gained[CPU_MAX_IDLE_TYPES];
	unsigned int lb_hot_gained[CPU_MAX_IDLE_TYPES];
	unsigned int lb_nobusyg[CPU_MAX_IDLE_TYPES];
	unsigned int lb_nobusyq[CPU_MAX_IDLE_TYPES];
	unsigned int alb_count;
	unsigned int alb_failed;
	unsigned int alb_pushed;
	unsigned int sbe_count;
	unsigned int sbe_balanced;
	unsigned int sbe_pushed;
	unsigned int sbf_count;
	unsigned int sbf_balanced;
	unsigned int sbf_pushed;
	unsigned int ttwu_wake_remote;
	unsigned int ttwu_move_affine;
	unsigned int ttwu_move_balance;

	const char *name;
	union {
		void *private_data; /* builder data while building */
		struct rcu_head rcu; /* while being freed */
	};
	struct sched_domain_shared *shared;
	unsigned int span_weight;
	cpumask_t span;
};

static inline struct cpumask *sched_domain_span(struct sched_domain *sd) { return &sd->span; }
static inline struct cpumask *sched_group_span(struct sched_group *sg) { return &sg->cpumask; }
/* The processors that may balance on behalf of a group. */
static inline struct cpumask *group_balance_mask(struct sched_group *sg) { return &sg->sgc->cpumask; }
int group_balance_cpu(struct sched_group *sg);

struct sched_domain_attr {
	int relax_domain_level; /* -1: the default applies */
};
#define SD_ATTR_INIT { -1 }

typedef const struct cpumask *(*sched_domain_mask_f)(int cpu);
typedef int (*sched_domain_flags_f)(void);

#define SDTL_OVERLAP 0x01

/* Builder scratch: per-processor records of one level. */
struct sd_data {
	struct sched_domain **sd;
	struct sched_domain_shared **sds;
	struct sched_group **sg;
	struct sched_group_capacity **sgc;
};

struct sched_domain_topology_level {
	sched_domain_mask_f mask;
	sched_domain_flags_f sd_flags;
	int flags;
	int numa_level;
	struct sd_data data;
	const char *name;
};

#define SDTL_INIT(maskfn, flagsfn, nm) { maskfn, flagsfn, 0, 0, { nullptr, nullptr, nullptr, nullptr }, nm }

/* Topology functions of the levels. */
static inline int cpu_smt_flags(void) { return SD_SHARE_CPUCAPACITY | SD_SHARE_PKG_RESOURCES; }
static inline int cpu_cluster_flags(void) { return SD_SHARE_PKG_RESOURCES; }
static inline int cpu_core_flags(void) { return SD_SHARE_PKG_RESOURCES; }
static inline int cpu_numa_flags(void) { return SD_NUMA; }
const struct cpumask *cpu_smt_mask(int cpu);
const struct cpumask *cpu_clustergroup_mask(int cpu);
const struct cpumask *cpu_coregroup_mask(int cpu);
const struct cpumask *cpu_cpu_mask(int cpu);

void set_sched_topology(struct sched_domain_topology_level *tl);
extern struct sched_domain_topology_level *sched_domain_topology;
extern struct sched_domain_topology_level *sched_domain_topology_saved;
extern struct sched_domain_topology_level default_topology[];

/* Partitions. */
cpumask_var_t *alloc_sched_domains(unsigned int ndoms);
void free_sched_domains(cpumask_var_t doms[], unsigned int ndoms);
void partition_sched_domains(int ndoms_new, cpumask_var_t doms_new[], struct sched_domain_attr *dattr_new);
void partition_sched_domains_locked(int ndoms_new, cpumask_var_t doms_new[], struct sched_domain_attr *dattr_new);
bool cpus_share_cache(int this_cpu, int that_cpu);

/* Per-processor shortcuts into the attached tree (read under RCU). */
DECLARE_PER_CPU(struct sched_domain *, sd_llc);
DECLARE_PER_CPU(int, sd_llc_size);
DECLARE_PER_CPU(int, sd_llc_id);
DECLARE_PER_CPU(struct sched_domain_shared *, sd_llc_shared);
DECLARE_PER_CPU(struct sched_domain *, sd_numa);
DECLARE_PER_CPU(struct sched_domain *, sd_asym_packing);
DECLARE_PER_CPU(struct sched_domain *, sd_asym_cpucapacity);

extern int sched_domain_level_max;
extern int sched_asym_cpucapacity; /* count of builds that found asymmetric capacities */
extern bool sched_debug_verbose;
extern int default_relax_domain_level;
extern int node_reclaim_distance;

/* NUMA distance levels. */
enum numa_topology_type {
	NUMA_DIRECT,
	NUMA_GLUELESS_MESH,
	NUMA_BACKPLANE,
};
extern int sched_domains_numa_levels;
extern int sched_max_numa_distance;
extern enum numa_topology_type sched_numa_topology_type;
void sched_init_numa(int offline_node);
void sched_update_numa(int cpu, bool online);
void sched_domains_numa_masks_set(unsigned int cpu);
void sched_domains_numa_masks_clear(unsigned int cpu);
int sched_numa_find_closest(const struct cpumask *cpus, int cpu);
bool find_numa_distance(int distance);
const struct cpumask *sd_numa_mask(int cpu);

/* Capacity of a processor as the architecture sees it (1024 unless overridden). */
DECLARE_PER_CPU(unsigned long, cpu_scale);
static inline unsigned long arch_scale_cpu_capacity(int cpu) { return per_cpu(cpu_scale, cpu); }
void topology_set_cpu_scale(unsigned int cpu, unsigned long capacity);
/* Priority for asymmetric packing: higher means preferred. */
int arch_asym_cpu_priority(int cpu);
