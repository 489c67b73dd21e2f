// SPDX-License-Identifier: GPL-2.0
/*
 * Load-balancing decisions on gathered statistics (see fair_lb_calc.h).
 */
#include "fair_lb_calc.h"

#define LB_CAPACITY_SCALE 1024UL

template <typename T> static inline T lb_min(T a, T b) { return a < b ? a : b; }
template <typename T> static inline T lb_max(T a, T b) { return a > b ? a : b; }

bool group_has_capacity(unsigned int imbalance_pct, const struct sg_lb_stats *sgs)
{
	if (sgs->sum_nr_running < sgs->group_weight)
		return true;
	if (sgs->group_capacity * imbalance_pct < sgs->group_runnable * 100)
		return false;
	if (sgs->group_capacity * 100 > sgs->group_util * imbalance_pct)
		return true;
	return false;
}

bool group_is_overloaded(unsigned int imbalance_pct, const struct sg_lb_stats *sgs)
{
	if (sgs->sum_nr_running <= sgs->group_weight)
		return false;
	if (sgs->group_capacity * 100 < sgs->group_util * imbalance_pct)
		return true;
	if (sgs->group_capacity * imbalance_pct < sgs->group_runnable * 100)
		return true;
	return false;
}

enum group_type group_classify(unsigned int imbalance_pct, bool imbalanced, const struct sg_lb_stats *sgs)
{
	if (group_is_overloaded(imbalance_pct, sgs))
		return group_overloaded;
	if (imbalanced)
		return group_imbalanced;
	if (sgs->group_asym_packing)
		return group_asym_packing;
	if (sgs->group_misfit_task_load)
		return group_misfit_task;
	if (!group_has_capacity(imbalance_pct, sgs))
		return group_fully_busy;
	return group_has_spare;
}

static unsigned long domain_avg_load(const struct sd_lb_stats *sds)
{
	if (!sds->total_capacity)
		return 0;
	return sds->total_load * LB_CAPACITY_SCALE / sds->total_capacity;
}

void calculate_imbalance(struct lb_decision *d, struct sd_lb_stats *sds)
{
	struct sg_lb_stats *local = &sds->local_stat, *busiest = &sds->busiest_stat;

	if (busiest->group_type == group_misfit_task) {
		if (d->sd_flags & SD_ASYM_CPUCAPACITY) {
			d->migration_type = migrate_misfit;
			d->imbalance = 1;
		} else {
			d->migration_type = migrate_load;
			d->imbalance = (long)busiest->group_misfit_task_load;
		}
		return;
	}
	if (busiest->group_type == group_asym_packing) {
		d->migration_type = migrate_task;
		d->imbalance = busiest->sum_h_nr_running;
		return;
	}
	if (busiest->group_type == group_imbalanced) {
		d->migration_type = migrate_task;
		d->imbalance = 1;
		return;
	}

	if (local->group_type == group_has_spare) {
		if (busiest->group_type > group_fully_busy && !(d->sd_flags & SD_SHARE_PKG_RESOURCES)) {
			/* Fill the local group's spare capacity with utilisation. */
			d->migration_type = migrate_util;
			d->imbalance = (long)(lb_max(local->group_capacity, local->group_util) - local->group_util);
			if (d->idle != CPU_NOT_IDLE && d->imbalance == 0) {
				d->migration_type = migrate_task;
				d->imbalance = 1;
			}
			return;
		}
		if (busiest->group_weight == 1 || sds->prefer_sibling) {
			d->migration_type = migrate_task;
			long diff = (long)busiest->sum_nr_running - (long)local->sum_nr_running;
			d->imbalance = diff > 0 ? diff : 0;
		} else {
			d->migration_type = migrate_task;
			d->imbalance = (long)local->idle_cpus - (long)busiest->idle_cpus;
			if (d->imbalance < 0)
				d->imbalance = 0;
		}
		if ((d->sd_flags & SD_NUMA) && local->sum_nr_running + 1 <= d->imb_numa_nr && d->imbalance <= 2)
			d->imbalance = 0;
		d->imbalance >>= 1;
		return;
	}

	if (local->group_type < group_overloaded) {
		local->avg_load = local->group_capacity ? local->group_load * LB_CAPACITY_SCALE / local->group_capacity : 0;
		if (local->avg_load >= busiest->avg_load) {
			d->imbalance = 0;
			return;
		}
		sds->avg_load = domain_avg_load(sds);
		if (local->avg_load >= sds->avg_load) {
			d->imbalance = 0;
			return;
		}
	}

	d->migration_type = migrate_load;
	unsigned long up = busiest->avg_load > sds->avg_load ? busiest->avg_load - sds->avg_load : 0;
	unsigned long down = sds->avg_load > local->avg_load ? sds->avg_load - local->avg_load : 0;
	d->imbalance = (long)(lb_min(up * busiest->group_capacity, down * local->group_capacity) / LB_CAPACITY_SCALE);
}

bool find_busiest_group_decide(struct lb_decision *d, struct sd_lb_stats *sds)
{
	struct sg_lb_stats *local = &sds->local_stat, *busiest = &sds->busiest_stat;

	d->imbalance = 0;
	if (d->eas_balanced)
		return false;
	if (!sds->busiest)
		return false;

	if (busiest->group_type == group_misfit_task || busiest->group_type == group_asym_packing ||
	    busiest->group_type == group_imbalanced)
		goto force;

	if (local->group_type > busiest->group_type)
		return false;

	if (local->group_type == group_overloaded) {
		if (local->avg_load >= busiest->avg_load)
			return false;
		sds->avg_load = domain_avg_load(sds);
		if (local->avg_load >= sds->avg_load)
			return false;
		if (100 * busiest->avg_load <= d->imbalance_pct * local->avg_load)
			return false;
	}

	if (sds->prefer_sibling && local->group_type == group_has_spare &&
	    busiest->sum_nr_running > local->sum_nr_running + 1)
		goto force;

	if (busiest->group_type != group_overloaded) {
		if (d->idle == CPU_NOT_IDLE)
			return false;
		if (busiest->group_weight > 1 && local->idle_cpus <= busiest->idle_cpus + 1)
			return false;
		if (busiest->sum_h_nr_running == 1)
			return false;
	}

force:
	calculate_imbalance(d, sds);
	return d->imbalance != 0;
}

bool update_sd_pick_busiest_values(const struct pick_busiest_args *a, const struct sg_lb_stats *busiest,
				   const struct sg_lb_stats *sgs)
{
	if (!sgs->sum_h_nr_running)
		return false;

	if ((a->sd_flags & SD_ASYM_CPUCAPACITY) && sgs->group_type == group_misfit_task &&
	    (!capacity_greater(a->dst_capacity, a->sg_max_capacity) || !a->local_has_spare))
		return false;

	if (sgs->group_type > busiest->group_type)
		return true;
	if (sgs->group_type < busiest->group_type)
		return false;

	switch (sgs->group_type) {
	case group_overloaded:
		if (sgs->avg_load <= busiest->avg_load)
			return false;
		break;
	case group_imbalanced:
		return false;
	case group_asym_packing:
		if (!a->sg_asym_lower_prio)
			return false;
		break;
	case group_misfit_task:
		if (sgs->group_misfit_task_load < busiest->group_misfit_task_load)
			return false;
		break;
	case group_fully_busy:
		if (sgs->avg_load <= busiest->avg_load)
			return false;
		break;
	case group_has_spare:
		if (sgs->idle_cpus > busiest->idle_cpus)
			return false;
		if (sgs->idle_cpus == busiest->idle_cpus && sgs->sum_nr_running <= busiest->sum_nr_running)
			return false;
		break;
	}

	if ((a->sd_flags & SD_ASYM_CPUCAPACITY) && sgs->group_type <= group_fully_busy &&
	    capacity_greater(a->sg_min_capacity, a->dst_capacity))
		return false;
	return true;
}

bool update_pick_idlest_values(const struct sg_lb_stats *idlest, unsigned long idlest_max_capacity,
			       const struct sg_lb_stats *sgs, unsigned long sg_max_capacity)
{
	if (sgs->group_type < idlest->group_type)
		return true;
	if (sgs->group_type > idlest->group_type)
		return false;

	switch (sgs->group_type) {
	case group_overloaded:
	case group_fully_busy:
		return sgs->avg_load < idlest->avg_load;
	case group_imbalanced:
	case group_asym_packing:
		return false;
	case group_misfit_task:
		return sg_max_capacity > idlest_max_capacity;
	case group_has_spare:
		if (sgs->idle_cpus > idlest->idle_cpus)
			return true;
		return sgs->idle_cpus == idlest->idle_cpus && sgs->group_util < idlest->group_util;
	}
	return false;
}

bool idlest_group_wins(const struct idlest_choice_args *a, const struct sg_lb_stats *local,
		       const struct sg_lb_stats *idlest)
{
	if (local->group_type < idlest->group_type)
		return false;
	if (local->group_type > idlest->group_type)
		return true;

	switch (local->group_type) {
	case group_overloaded:
	case group_fully_busy: {
		unsigned long allowance = LB_CAPACITY_SCALE * (a->imbalance_pct - 100) / 100;
		if ((a->sd_flags & SD_NUMA) && idlest->avg_load + allowance >= local->avg_load)
			return false;
		if (idlest->avg_load >= local->avg_load + allowance)
			return false;
		if (100 * local->avg_load <= a->imbalance_pct * idlest->avg_load)
			return false;
		return true;
	}
	case group_imbalanced:
	case group_asym_packing:
		return false;
	case group_misfit_task:
		return local->group_type == group_misfit_task && a->local_max_capacity < a->idlest_max_capacity;
	case group_has_spare:
		if (a->sd_flags & SD_NUMA) {
			if (a->this_on_preferred_node)
				return false;
			if (a->idlest_on_preferred_node)
				return true;
			long diff = (long)idlest->idle_cpus - (long)local->idle_cpus;
			if (local->sum_nr_running + 1 <= a->imb_numa_nr && diff <= 2)
				return false;
		}
		return local->idle_cpus < idlest->idle_cpus;
	}
	return false;
}

int idle_scan_from_util(unsigned long sum_util, unsigned int llc_weight, unsigned int imbalance_pct)
{
	if (!llc_weight)
		return 0;
	unsigned long long x = sum_util / llc_weight;
	unsigned long long pct = imbalance_pct;
	unsigned long long t = x * x * pct * pct / (10000ULL * LB_CAPACITY_SCALE);
	if (t > LB_CAPACITY_SCALE)
		t = LB_CAPACITY_SCALE;
	return (int)((LB_CAPACITY_SCALE - t) * llc_weight / LB_CAPACITY_SCALE);
}
