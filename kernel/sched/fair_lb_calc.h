/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Load-balancing decisions on gathered statistics: how busy a group of
 * processors is, whether a domain is balanced, what to move and how much,
 * and the idlest group for a new or waking task. These functions read only
 * the numbers handed to them, so they are also built for the host tests.
 */
#include <tarvo/types.h>
#include <tarvo/sched/topology.h>

struct sched_group;

/* Ordered: a higher value is a busier group. */
enum group_type {
	group_has_spare = 0,
	group_fully_busy,
	group_misfit_task,
	group_asym_packing,
	group_imbalanced,
	group_overloaded,
};

enum migration_type {
	migrate_load = 0,
	migrate_util,
	migrate_task,
	migrate_misfit,
};

enum fbq_type { regular = 0, remote, all };

struct sg_lb_stats {
	unsigned long avg_load;
	unsigned long group_load;
	unsigned long group_capacity;
	unsigned long group_util;
	unsigned long group_runnable;
	unsigned int sum_nr_running;
	unsigned int sum_h_nr_running;
	unsigned int idle_cpus;
	unsigned int group_weight;
	enum group_type group_type;
	unsigned int group_asym_packing;
	unsigned long group_misfit_task_load;
	unsigned int nr_numa_running;
	unsigned int nr_preferred_running;
};

struct sd_lb_stats {
	struct sched_group *busiest;
	struct sched_group *local;
	unsigned long total_load;
	unsigned long total_capacity;
	unsigned long avg_load;
	unsigned int prefer_sibling;
	struct sg_lb_stats busiest_stat;
	struct sg_lb_stats local_stat;
};

/*
 * What a decision needs of one balancing attempt: the domain's flags and
 * thresholds, the destination's idle type, and the result.
 */
struct lb_decision {
	int sd_flags;
	unsigned int imbalance_pct;
	unsigned int imb_numa_nr;
	enum cpu_idle_type idle;
	/* Set when energy-aware placement owns this root domain (not over-utilised). */
	bool eas_balanced;
	long imbalance;
	enum migration_type migration_type;
};

/* Capacity comparisons: a clearly greater than b; a queue lost capacity. */
static inline bool capacity_greater(unsigned long a, unsigned long b) { return a * 1024 > b * 1078; }
static inline bool check_cpu_capacity_values(unsigned long cap, unsigned long cap_orig, unsigned int pct)
{
	return cap * pct < cap_orig * 100;
}
/* A utilisation fits a capacity with 20 % headroom. */
static inline bool fits_capacity(unsigned long util, unsigned long cap) { return util * 1280 < cap * 1024; }

bool group_has_capacity(unsigned int imbalance_pct, const struct sg_lb_stats *sgs);
bool group_is_overloaded(unsigned int imbalance_pct, const struct sg_lb_stats *sgs);
/* asym_packing and imbalanced come from the caller's own tests. */
enum group_type group_classify(unsigned int imbalance_pct, bool imbalanced, const struct sg_lb_stats *sgs);

/* Fills d->imbalance and d->migration_type from the domain statistics. */
void calculate_imbalance(struct lb_decision *d, struct sd_lb_stats *sds);
/*
 * The decision half of finding the busiest group, on statistics already
 * gathered: true (with the imbalance set) when something should move.
 */
bool find_busiest_group_decide(struct lb_decision *d, struct sd_lb_stats *sds);

/*
 * Whether candidate sgs beats the current busiest on a tie-free ordering
 * of group types, as used while gathering statistics. dst_capacity and
 * local_has_spare matter only on asymmetric-capacity domains; sg_prefers
 * says (for asymmetric packing) that the candidate's preferred processor
 * has lower priority than the busiest one's.
 */
struct pick_busiest_args {
	int sd_flags;
	unsigned long dst_capacity;
	bool local_has_spare;
	unsigned long sg_max_capacity;
	unsigned long sg_min_capacity;
	bool sg_asym_lower_prio;
};
bool update_sd_pick_busiest_values(const struct pick_busiest_args *a, const struct sg_lb_stats *busiest,
				   const struct sg_lb_stats *sgs);

/* Idlest-group search: whether candidate sgs beats idlest (both without the task). */
bool update_pick_idlest_values(const struct sg_lb_stats *idlest, unsigned long idlest_max_capacity,
			       const struct sg_lb_stats *sgs, unsigned long sg_max_capacity);

/*
 * The final choice of the idlest-group search between the local group and
 * the idlest other one: true to go to the idlest, false to stay local.
 * numa_* describe the task's preferred node for an SD_NUMA domain.
 */
struct idlest_choice_args {
	int sd_flags;
	unsigned int imbalance_pct;
	unsigned int imb_numa_nr;	/* already reduced by the task's affinity */
	bool this_on_preferred_node;
	bool idlest_on_preferred_node;
	unsigned long local_max_capacity;
	unsigned long idlest_max_capacity;
};
bool idlest_group_wins(const struct idlest_choice_args *a, const struct sg_lb_stats *local,
		       const struct sg_lb_stats *idlest);

/* The number of idle processors to scan on wake-up for a cache domain of llc_weight. */
int idle_scan_from_util(unsigned long sum_util, unsigned int llc_weight, unsigned int imbalance_pct);
