// SPDX-License-Identifier: GPL-2.0
/*
 * Spreading fair tasks over the processors: wake-up and fork placement,
 * pulling work between scheduling groups (periodic, newly idle and active
 * balancing), and balancing on behalf of processors whose tick is stopped.
 *
 * Nothing here does anything until the processors have scheduling domains:
 * without them placement keeps the previous processor and no balance runs.
 */
#include <tarvo/jiffies.h>
#include "fair.h"
#include "fair_lb_calc.h"
#include <tarvo/energy_model.h>
#include <tarvo/softirq.h>
#include <tarvo/stop_machine.h>
#include <tarvo/smp_call.h>
#include <tarvo/rcupdate.h>
#include <tarvo/sched/isolation.h>
#include <tarvo/string.h>

/* Tunables. */
unsigned int sysctl_sched_nr_migrate = 32;
unsigned long max_load_balance_interval = HZ / 10;

static DEFINE_RAW_SPINLOCK(balancing);

/* Per-processor scratch masks, used with interrupts off or in the balance softirq. */
static cpumask_t load_balance_mask[NR_CPUS];
static cpumask_t select_rq_mask[NR_CPUS];

/* Per-processor pseudo-random state for new-idle sampling. */
static u32 sched_rnd_state[NR_CPUS];

static u32 sched_rnd_10bit(int cpu)
{
	u32 x = sched_rnd_state[cpu];
	if (!x)
		x = 0x9e3779b9u ^ (u32)(cpu + 1) * 2654435761u;
	x ^= x << 13;
	x ^= x >> 17;
	x ^= x << 5;
	sched_rnd_state[cpu] = x;
	return x & 1023;
}

/* Run-queue and task numbers the balancer reads. */

static inline unsigned long cpu_load(struct rq *rq) { return rq->cfs.avg.load_avg; }
static inline unsigned long cpu_runnable(struct rq *rq) { return rq->cfs.avg.runnable_avg; }
static inline unsigned long capacity_of(int cpu) { return cpu_rq(cpu)->cpu_capacity; }
static inline unsigned long capacity_orig_of(int cpu) { return cpu_rq(cpu)->cpu_capacity_orig; }


static inline unsigned long task_util(struct task_struct *p) { return READ_ONCE(p->se.avg.util_avg); }

static unsigned long task_util_est(struct task_struct *p)
{
	unsigned long u = task_util(p);
	unsigned long ewma = p->se.avg.util_est.ewma;
	unsigned long enq = p->se.avg.util_est.enqueued & ~UTIL_AVG_UNCHANGED;
	if (ewma > u)
		u = ewma;
	if (enq > u)
		u = enq;
	return u;
}


static inline int sched_idle_rq(struct rq *rq)
{
	return unlikely(rq->nr_running == rq->cfs.idle_h_nr_running && rq->nr_running);
}
static inline int sched_idle_cpu(int cpu) { return sched_idle_rq(cpu_rq(cpu)); }
static inline int available_idle_cpu(int cpu) { return idle_cpu(cpu); }

static inline bool check_cpu_capacity(struct rq *rq, struct sched_domain *sd)
{
	return check_cpu_capacity_values(rq->cpu_capacity, rq->cpu_capacity_orig, sd->imbalance_pct);
}

static inline bool is_percpu_kthread(struct task_struct *p)
{
	return (p->flags & PF_KTHREAD) && p->nr_cpus_allowed == 1;
}

static inline unsigned long get_sd_balance_interval(struct sched_domain *sd, int cpu_busy)
{
	unsigned long interval = sd->balance_interval;
	if (cpu_busy)
		interval *= sd->busy_factor;
	interval = msecs_to_jiffies(interval);
	if (cpu_busy)
		interval -= 1;
	if (interval < 1)
		interval = 1;
	if (interval > max_load_balance_interval)
		interval = max_load_balance_interval;
	return interval;
}

void update_max_interval(void)
{
	max_load_balance_interval = HZ * num_online_cpus() / 10;
	if (!max_load_balance_interval)
		max_load_balance_interval = 1;
}

/*
 * Blocked load: the averages of queues that nobody touches while their
 * processor idles decay here, children before parents, each group queue's
 * change carried into its entity in the queue above. A queue with nothing
 * left leaves the list once no child of it is still listed.
 */
void update_blocked_averages(int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct cfs_rq *cfs_rq, *pos;
	bool decayed = false, done;
	struct rq_flags rf;

	rq_lock_irqsave(rq, &rf);
	rq->last_blocked_load_update_tick = jiffies;
	update_rq_clock(rq);
	{
		u64 now = rq_clock_pelt(rq);
		const struct sched_class *curr_class = rq->curr->sched_class;
		decayed |= update_rt_rq_load_avg(now, rq, curr_class == &rt_sched_class);
		decayed |= update_dl_rq_load_avg(now, rq, curr_class == &dl_sched_class);
	}
	done = !READ_ONCE(rq->avg_rt.util_avg) && !READ_ONCE(rq->avg_dl.util_avg);

	list_for_each_entry_safe(cfs_rq, pos, &rq->leaf_cfs_rq_list, leaf_cfs_rq_list) {
		struct sched_entity *se = cfs_rq->tg->se[cpu];

		if (update_cfs_rq_load_avg(cfs_rq_clock_pelt(cfs_rq), cfs_rq)) {
			update_tg_load_avg(cfs_rq);
			/* Readers of an idle queue's clock skip a throttled one. */
			if (!cfs_rq->nr_running)
				WRITE_ONCE(cfs_rq->throttled_pelt_idle,
					   cfs_rq->throttle_count ? U64_MAX : cfs_rq->throttled_clock_pelt_time);
			if (cfs_rq == &rq->cfs)
				decayed = true;
		}
		if (se && (se->avg.load_avg || se->avg.util_avg || group_cfs_rq(se)->propagate))
			update_load_avg(cfs_rq_of(se), se, UPDATE_TG);
		if (cfs_rq_is_decayed(cfs_rq))
			list_del_leaf_cfs_rq(cfs_rq);
		if (cfs_rq->avg.load_avg || cfs_rq->avg.util_avg)
			done = false;
	}
	if (done)
		rq->has_blocked_load = 0;
	if (decayed)
		cfs_rq_util_change(&rq->cfs, 0);
	rq_unlock_irqrestore(rq, &rf);
}

/* Capacities. */

static void update_cpu_capacity(struct sched_domain *sd, int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned long used = READ_ONCE(rq->avg_rt.util_avg) + READ_ONCE(rq->avg_dl.util_avg);
	unsigned long orig = arch_scale_cpu_capacity(cpu);
	unsigned long capacity = used >= orig ? 1 : orig - used;
	struct sched_group *sdg = sd->groups;

	/* The processor's own capacity: 1024 unless the platform says otherwise. */
	rq->cpu_capacity_orig = orig;
	rq->cpu_capacity = capacity;
	sdg->sgc->capacity = capacity;
	sdg->sgc->min_capacity = capacity;
	sdg->sgc->max_capacity = capacity;
}

void update_group_capacity(struct sched_domain *sd, int cpu)
{
	struct sched_domain *child = sd->child;
	struct sched_group *group, *sdg = sd->groups;
	unsigned long capacity = 0, min_capacity = ULONG_MAX, max_capacity = 0;
	unsigned long interval = msecs_to_jiffies(sd->balance_interval);

	if (interval < 1)
		interval = 1;
	if (interval > max_load_balance_interval)
		interval = max_load_balance_interval;
	sdg->sgc->next_update = jiffies + interval;

	if (!child) {
		update_cpu_capacity(sd, cpu);
		return;
	}
	if (child->flags & SD_OVERLAP) {
		unsigned int c;
		for_each_cpu(c, sched_group_span(sdg)) {
			unsigned long cap = capacity_of(c);
			capacity += cap;
			if (cap < min_capacity)
				min_capacity = cap;
			if (cap > max_capacity)
				max_capacity = cap;
		}
	} else {
		group = child->groups;
		do {
			struct sched_group_capacity *sgc = group->sgc;
			capacity += sgc->capacity;
			if (sgc->min_capacity < min_capacity)
				min_capacity = sgc->min_capacity;
			if (sgc->max_capacity > max_capacity)
				max_capacity = sgc->max_capacity;
			group = group->next;
		} while (group != child->groups);
	}
	sdg->sgc->capacity = capacity;
	sdg->sgc->min_capacity = min_capacity;
	sdg->sgc->max_capacity = max_capacity;
}

/* One balancing attempt. */

#define LBF_ALL_PINNED 0x01
#define LBF_NEED_BREAK 0x02
#define LBF_DST_PINNED 0x04
#define LBF_SOME_PINNED 0x08
#define LBF_ACTIVE_LB 0x10

struct lb_env {
	struct sched_domain *sd;
	struct rq *src_rq;
	int src_cpu;
	int dst_cpu;
	struct rq *dst_rq;
	struct cpumask *dst_grpmask;
	int new_dst_cpu;
	enum cpu_idle_type idle;
	long imbalance;
	struct cpumask *cpus;
	unsigned int flags;
	unsigned int loop;
	unsigned int loop_break;
	unsigned int loop_max;
	enum fbq_type fbq_type;
	enum migration_type migration_type;
	struct list_head tasks;
};

static int task_hot(struct task_struct *p, struct lb_env *env)
{
	if (p->sched_class != &fair_sched_class)
		return 0;
	if (unlikely(task_has_idle_policy(p)))
		return 0;
	if (env->sd->flags & SD_SHARE_CPUCAPACITY)
		return 0;
	if (sched_feat(CACHE_HOT_BUDDY) && env->dst_rq->nr_running &&
	    (&p->se == env->src_rq->cfs.next || &p->se == env->src_rq->cfs.last))
		return 1;
	if ((int)sysctl_sched_migration_cost == -1)
		return 1;
	if (sysctl_sched_migration_cost == 0)
		return 0;
	s64 delta = (s64)(rq_clock_task(env->src_rq) - p->se.exec_start);
	return delta < (s64)sysctl_sched_migration_cost;
}

/* A task of a group throttled at either end stays: it could not run there or must not leave. */
static inline int throttled_lb_pair(struct task_group *tg, int src_cpu, int dst_cpu)
{
	return throttled_hierarchy(tg->cfs_rq[src_cpu]) || throttled_hierarchy(tg->cfs_rq[dst_cpu]);
}

static int can_migrate_task(struct task_struct *p, struct lb_env *env)
{
	p->sched_task_hot = 0;

	if (throttled_lb_pair(task_group(p), env->src_cpu, env->dst_cpu))
		return 0;

	if ((p->flags & PF_KTHREAD) && p->nr_cpus_allowed == 1)
		return 0;

	if (!cpumask_test_cpu(env->dst_cpu, p->cpus_ptr)) {
		schedstat_inc(p->stats.nr_failed_migrations_affine);
		env->flags |= LBF_SOME_PINNED;
		if (env->idle == CPU_NEWLY_IDLE || (env->flags & (LBF_DST_PINNED | LBF_ACTIVE_LB)))
			return 0;
		unsigned int cpu;
		for_each_cpu_and(cpu, env->dst_grpmask, env->cpus) {
			if (cpumask_test_cpu(cpu, p->cpus_ptr)) {
				env->flags |= LBF_DST_PINNED;
				env->new_dst_cpu = cpu;
				break;
			}
		}
		return 0;
	}

	env->flags &= ~LBF_ALL_PINNED;

	if (task_running(env->src_rq, p) || task_current(env->src_rq, p)) {
		schedstat_inc(p->stats.nr_failed_migrations_running);
		return 0;
	}

	if (env->flags & LBF_ACTIVE_LB)
		return 1;

	int hot = task_hot(p, env);
	if (!hot)
		return 1;
	if (env->sd->nr_balance_failed > env->sd->cache_nice_tries) {
		p->sched_task_hot = 1;
		return 1;
	}
	schedstat_inc(p->stats.nr_failed_migrations_hot);
	return 0;
}

static void detach_task(struct task_struct *p, struct lb_env *env)
{
	if (p->sched_task_hot) {
		p->sched_task_hot = 0;
		schedstat_inc(env->sd->lb_hot_gained[env->idle]);
		schedstat_inc(p->stats.nr_forced_migrations);
	}
	deactivate_task(env->src_rq, p, DEQUEUE_NOCLOCK);
	set_task_cpu(p, env->dst_cpu);
}

/* Detaches up to the imbalance from the busiest queue onto env->tasks. */
static int detach_tasks(struct lb_env *env)
{
	struct list_head *tasks = &env->src_rq->cfs_tasks;
	unsigned long util, load;
	struct task_struct *p;
	int detached = 0;

	if (env->src_rq->nr_running <= 1) {
		env->flags &= ~LBF_ALL_PINNED;
		return 0;
	}
	if (env->imbalance <= 0)
		return 0;

	while (!list_empty(tasks)) {
		if (env->idle != CPU_NOT_IDLE && env->src_rq->nr_running <= 1)
			break;
		env->loop++;
		if (env->loop > env->loop_max)
			break;
		if (env->loop > env->loop_break) {
			env->loop_break += 32;
			env->flags |= LBF_NEED_BREAK;
			break;
		}

		p = list_last_entry(tasks, struct task_struct, se.group_node);
		if (!can_migrate_task(p, env))
			goto next;

		switch (env->migration_type) {
		case migrate_load:
			load = task_h_load(p);
			if (load < 1)
				load = 1;
			if (sched_feat(LB_MIN) && load < 16 && !env->sd->nr_balance_failed)
				goto next;
			if ((load >> (env->sd->nr_balance_failed < 63 ? env->sd->nr_balance_failed : 63)) >
			    (unsigned long)env->imbalance)
				goto next;
			env->imbalance -= load;
			break;
		case migrate_util:
			util = task_util_est(p);
			if ((util >> (env->sd->nr_balance_failed < 63 ? env->sd->nr_balance_failed : 63)) >
			    (unsigned long)env->imbalance)
				goto next;
			env->imbalance -= util;
			break;
		case migrate_task:
			env->imbalance--;
			break;
		case migrate_misfit:
			if (fits_capacity(task_util_est(p), capacity_of(env->src_cpu)))
				goto next;
			env->imbalance = 0;
			break;
		}

		detach_task(p, env);
		list_add(&p->se.group_node, &env->tasks);
		detached++;
		if (env->idle == CPU_NEWLY_IDLE)
			break;
		if (env->imbalance <= 0)
			break;
		continue;
next:
		list_move(&p->se.group_node, tasks);
	}
	schedstat_add(env->sd->lb_gained[env->idle], detached);
	return detached;
}

static void attach_task(struct rq *rq, struct task_struct *p)
{
	WARN_ON_ONCE(task_rq(p) != rq);
	activate_task(rq, p, ENQUEUE_NOCLOCK);
	check_preempt_curr(rq, p, 0);
}

static void attach_one_task(struct rq *rq, struct task_struct *p)
{
	struct rq_flags rf;
	rq_lock(rq, &rf);
	update_rq_clock(rq);
	attach_task(rq, p);
	rq_unlock(rq, &rf);
}

static void attach_tasks(struct lb_env *env)
{
	struct list_head *tasks = &env->tasks;
	struct rq_flags rf;

	rq_lock(env->dst_rq, &rf);
	update_rq_clock(env->dst_rq);
	while (!list_empty(tasks)) {
		struct task_struct *p = list_first_entry(tasks, struct task_struct, se.group_node);
		list_del_init(&p->se.group_node);
		attach_task(env->dst_rq, p);
	}
	rq_unlock(env->dst_rq, &rf);
}

/* Statistics of the groups of a domain. */

static inline bool sched_asym_prefer(int a, int b) { return arch_asym_cpu_priority(a) > arch_asym_cpu_priority(b); }

static void update_sg_lb_stats(struct lb_env *env, struct sd_lb_stats *sds, struct sched_group *group,
			       struct sg_lb_stats *sgs, int *sg_status)
{
	bool local_group = group == sds->local;
	unsigned int i;

	memset(sgs, 0, sizeof(*sgs));
	for_each_cpu_and(i, sched_group_span(group), env->cpus) {
		struct rq *rq = cpu_rq(i);
		unsigned long load = cpu_load(rq);

		sgs->group_load += load;
		sgs->group_util += cpu_util_cfs(i);
		sgs->group_runnable += cpu_runnable(rq);
		sgs->sum_h_nr_running += rq->cfs.h_nr_running;
		unsigned int nr_running = rq->nr_running;
		sgs->sum_nr_running += nr_running;
		if (nr_running > 1)
			*sg_status |= 1;
		if (sched_energy_enabled() && !fits_capacity(cpu_util_cfs(i), capacity_of(i)))
			*sg_status |= 2;
		sgs->nr_numa_running += rq->nr_numa_running;
		sgs->nr_preferred_running += rq->nr_preferred_running;
		if (!nr_running && idle_cpu(i)) {
			sgs->idle_cpus++;
			continue;
		}
		if (local_group)
			continue;
		if (env->sd->flags & SD_ASYM_CPUCAPACITY) {
			if (sgs->group_misfit_task_load < rq->misfit_task_load) {
				sgs->group_misfit_task_load = rq->misfit_task_load;
				*sg_status |= 1;
			}
		} else if (env->idle != CPU_NOT_IDLE && rq->cfs.h_nr_running == 1 && check_cpu_capacity(rq, env->sd)) {
			if (sgs->group_misfit_task_load < load)
				sgs->group_misfit_task_load = load;
		}
	}

	sgs->group_capacity = group->sgc->capacity;
	sgs->group_weight = group->group_weight;

	if ((env->sd->flags & SD_ASYM_PACKING) && env->idle != CPU_NOT_IDLE && sgs->sum_h_nr_running &&
	    !local_group && sched_asym_prefer(env->dst_cpu, group->asym_prefer_cpu))
		sgs->group_asym_packing = 1;

	sgs->group_type = group_classify(env->sd->imbalance_pct, group->sgc->imbalance, sgs);
	if (sgs->group_type == group_overloaded && sgs->group_capacity)
		sgs->avg_load = sgs->group_load * SCHED_CAPACITY_SCALE / sgs->group_capacity;
}

static void update_sd_lb_stats(struct lb_env *env, struct sd_lb_stats *sds)
{
	struct sched_group *sg = env->sd->groups;
	struct sg_lb_stats *local = &sds->local_stat;
	struct sg_lb_stats tmp_sgs;
	unsigned long sum_util = 0;
	int sg_status = 0;

	do {
		struct sg_lb_stats *sgs = &tmp_sgs;
		bool local_group = cpumask_test_cpu(env->dst_cpu, sched_group_span(sg));
		if (local_group) {
			sds->local = sg;
			sgs = local;
			if (env->idle != CPU_NEWLY_IDLE || time_after_eq(jiffies, sg->sgc->next_update))
				update_group_capacity(env->sd, env->dst_cpu);
		}
		update_sg_lb_stats(env, sds, sg, sgs, &sg_status);

		if (!local_group) {
			struct pick_busiest_args a = {
				env->sd->flags, capacity_of(env->dst_cpu), local->group_type == group_has_spare,
				sg->sgc->max_capacity, sg->sgc->min_capacity,
				sds->busiest ? sched_asym_prefer(sds->busiest->asym_prefer_cpu, sg->asym_prefer_cpu) : true,
			};
			if (update_sd_pick_busiest_values(&a, &sds->busiest_stat, sgs)) {
				sds->busiest = sg;
				sds->busiest_stat = *sgs;
			}
		}
		sds->total_load += sgs->group_load;
		sds->total_capacity += sgs->group_capacity;
		sum_util += sgs->group_util;
		sg = sg->next;
	} while (sg != env->sd->groups);

	if (env->sd->child && (env->sd->child->flags & SD_PREFER_SIBLING))
		sds->prefer_sibling = 1;
	if (env->sd->flags & SD_NUMA) {
		struct sg_lb_stats *b = &sds->busiest_stat;
		if (b->sum_h_nr_running > b->nr_numa_running)
			env->fbq_type = regular;
		else if (b->sum_h_nr_running > b->nr_preferred_running)
			env->fbq_type = remote;
		else
			env->fbq_type = all;
	}

	struct root_domain *rd = env->dst_rq->rd;
	if (!env->sd->parent) {
		WRITE_ONCE(rd->overload, sg_status & 1);
		if (sched_energy_enabled())
			WRITE_ONCE(rd->overutilized, sg_status & 2);
	} else {
		if (sg_status & 1)
			WRITE_ONCE(rd->overload, 1);
		if (sg_status & 2)
			WRITE_ONCE(rd->overutilized, 2);
	}

	/* The idle-scan depth of the wake-up path follows the cache domain's utilisation. */
	if (sched_feat(SIS_UTIL) && env->idle != CPU_NEWLY_IDLE) {
		struct sched_domain_shared *sd_share = READ_ONCE(per_cpu(sd_llc_shared, env->dst_cpu));
		if (sd_share && (int)env->sd->span_weight == per_cpu(sd_llc_size, env->dst_cpu)) {
			int nr_scan = idle_scan_from_util(sum_util, env->sd->span_weight, env->sd->imbalance_pct);
			if (READ_ONCE(sd_share->nr_idle_scan) != nr_scan)
				WRITE_ONCE(sd_share->nr_idle_scan, nr_scan);
		}
	}
}

static struct sched_group *find_busiest_group(struct lb_env *env)
{
	struct sd_lb_stats sds;

	memset(&sds, 0, sizeof(sds));
	sds.busiest_stat.idle_cpus = UINT_MAX;
	sds.busiest_stat.group_type = group_has_spare;
	sds.local_stat.group_type = group_has_spare;
	update_sd_lb_stats(env, &sds);

	struct lb_decision d = {};
	d.sd_flags = env->sd->flags;
	d.imbalance_pct = env->sd->imbalance_pct;
	d.imb_numa_nr = env->sd->imb_numa_nr;
	d.idle = env->idle;
	d.eas_balanced = sched_energy_enabled() && rcu_dereference(env->dst_rq->rd->pd) &&
			 !READ_ONCE(env->dst_rq->rd->overutilized);
	bool move = find_busiest_group_decide(&d, &sds);
	env->imbalance = d.imbalance;
	env->migration_type = d.migration_type;
	return move ? sds.busiest : nullptr;
}

static struct rq *find_busiest_queue(struct lb_env *env, struct sched_group *group)
{
	struct rq *busiest = nullptr;
	unsigned long busiest_util = 0, busiest_load = 0, busiest_capacity = 1;
	unsigned int busiest_nr = 0;
	unsigned int i;

	for_each_cpu_and(i, sched_group_span(group), env->cpus) {
		struct rq *rq = cpu_rq(i);
		enum fbq_type rt = rq->nr_running > rq->nr_numa_running ? regular
				   : rq->nr_running > rq->nr_preferred_running ? remote : all;
		if (rt > env->fbq_type)
			continue;
		unsigned int nr_running = rq->cfs.h_nr_running;
		if (!nr_running)
			continue;
		unsigned long capacity = capacity_of(i);
		if ((env->sd->flags & SD_ASYM_CPUCAPACITY) && !capacity_greater(capacity_of(env->dst_cpu), capacity) &&
		    nr_running == 1)
			continue;
		if ((env->sd->flags & SD_ASYM_PACKING) && sched_asym_prefer(i, env->dst_cpu) && nr_running == 1)
			continue;

		switch (env->migration_type) {
		case migrate_load: {
			unsigned long load = cpu_load(rq);
			if (nr_running == 1 && load > (unsigned long)env->imbalance && !check_cpu_capacity(rq, env->sd))
				break;
			if (load * busiest_capacity > busiest_load * capacity) {
				busiest_load = load;
				busiest_capacity = capacity;
				busiest = rq;
			}
			break;
		}
		case migrate_util: {
			unsigned long util = cpu_util_cfs(i);
			if (nr_running <= 1)
				continue;
			if (busiest_util < util) {
				busiest_util = util;
				busiest = rq;
			}
			break;
		}
		case migrate_task:
			if (busiest_nr < nr_running) {
				busiest_nr = nr_running;
				busiest = rq;
			}
			break;
		case migrate_misfit:
			if (rq->misfit_task_load > busiest_load) {
				busiest_load = rq->misfit_task_load;
				busiest = rq;
			}
			break;
		}
	}
	return busiest;
}

static bool need_active_balance(struct lb_env *env)
{
	struct sched_domain *sd = env->sd;

	if (env->idle != CPU_NOT_IDLE && (sd->flags & SD_ASYM_PACKING) && sched_asym_prefer(env->dst_cpu, env->src_cpu))
		return true;
	if (env->migration_type == migrate_task && sd->nr_balance_failed > sd->cache_nice_tries + 2)
		return true;
	if (env->idle != CPU_NOT_IDLE && env->src_rq->cfs.h_nr_running == 1 && check_cpu_capacity(env->src_rq, sd) &&
	    capacity_of(env->src_cpu) * sd->imbalance_pct < capacity_of(env->dst_cpu) * 100)
		return true;
	return env->migration_type == migrate_misfit;
}

static bool should_we_balance(struct lb_env *env)
{
	struct sched_group *sg = env->sd->groups;
	unsigned int cpu;

	if (!cpumask_test_cpu(env->dst_cpu, env->cpus))
		return false;
	if (env->idle == CPU_NEWLY_IDLE) {
		if (env->dst_rq->nr_running > 0 || env->dst_rq->ttwu_pending)
			return false;
		return true;
	}
	for_each_cpu_and(cpu, group_balance_mask(sg), env->cpus) {
		if (!idle_cpu(cpu))
			continue;
		return (int)cpu == env->dst_cpu;
	}
	return group_balance_cpu(sg) == env->dst_cpu;
}

static int active_load_balance_cpu_stop(void *data);

static int load_balance(int this_cpu, struct rq *this_rq, struct sched_domain *sd, enum cpu_idle_type idle,
			int *continue_balancing)
{
	int ld_moved = 0, cur_ld_moved, active_balance = 0;
	struct sched_domain *sd_parent = sd->parent;
	struct sched_group *group;
	struct rq *busiest;
	struct rq_flags rf;
	struct cpumask *cpus = &load_balance_mask[smp_processor_id()];
	struct lb_env env = {};

	env.sd = sd;
	env.dst_cpu = this_cpu;
	env.dst_rq = this_rq;
	env.dst_grpmask = sched_group_span(sd->groups);
	env.idle = idle;
	env.loop_break = 32;
	env.cpus = cpus;
	env.fbq_type = all;
	INIT_LIST_HEAD(&env.tasks);

	cpumask_and(cpus, sched_domain_span(sd), cpu_active_mask);
	schedstat_inc(sd->lb_count[idle]);

redo:
	if (!should_we_balance(&env)) {
		*continue_balancing = 0;
		goto out_balanced;
	}
	group = find_busiest_group(&env);
	if (!group) {
		schedstat_inc(sd->lb_nobusyg[idle]);
		goto out_balanced;
	}
	busiest = find_busiest_queue(&env, group);
	if (!busiest) {
		schedstat_inc(sd->lb_nobusyq[idle]);
		goto out_balanced;
	}
	if (WARN_ON_ONCE(busiest == env.dst_rq))
		goto out_balanced;
	schedstat_add(sd->lb_imbalance[idle], env.imbalance);

	env.src_cpu = busiest->cpu;
	env.src_rq = busiest;
	ld_moved = 0;
	env.flags |= LBF_ALL_PINNED;
	if (busiest->nr_running > 1) {
		env.loop_max = busiest->nr_running < sysctl_sched_nr_migrate ? busiest->nr_running
									       : sysctl_sched_nr_migrate;
more_balance:
		rq_lock_irqsave(busiest, &rf);
		update_rq_clock(busiest);
		cur_ld_moved = detach_tasks(&env);
		rq_unlock(busiest, &rf);
		if (cur_ld_moved) {
			attach_tasks(&env);
			ld_moved += cur_ld_moved;
		}
		local_irq_restore(rf.flags);

		if (env.flags & LBF_NEED_BREAK) {
			env.flags &= ~LBF_NEED_BREAK;
			goto more_balance;
		}
		if ((env.flags & LBF_DST_PINNED) && env.imbalance > 0) {
			__cpumask_clear_cpu(env.dst_cpu, env.cpus);
			env.dst_rq = cpu_rq(env.new_dst_cpu);
			env.dst_cpu = env.new_dst_cpu;
			env.flags &= ~LBF_DST_PINNED;
			env.loop = 0;
			env.loop_break = 32;
			goto more_balance;
		}
		if (sd_parent) {
			int *group_imbalance = &sd_parent->groups->sgc->imbalance;
			if ((env.flags & LBF_SOME_PINNED) && env.imbalance > 0)
				*group_imbalance = 1;
		}
		if (unlikely(env.flags & LBF_ALL_PINNED)) {
			__cpumask_clear_cpu(busiest->cpu, cpus);
			if (!cpumask_subset(cpus, env.dst_grpmask)) {
				env.loop = 0;
				env.loop_break = 32;
				goto redo;
			}
			goto out_all_pinned;
		}
	}

	if (!ld_moved) {
		schedstat_inc(sd->lb_failed[idle]);
		if (idle != CPU_NEWLY_IDLE)
			sd->nr_balance_failed++;
		if (need_active_balance(&env)) {
			unsigned long flags;
			raw_spin_lock_irqsave(&busiest->__lock, flags);
			if (!cpumask_test_cpu(this_cpu, busiest->curr->cpus_ptr)) {
				raw_spin_unlock_irqrestore(&busiest->__lock, flags);
				goto out_one_pinned;
			}
			env.flags &= ~LBF_ALL_PINNED;
			if (!busiest->active_balance) {
				busiest->active_balance = 1;
				busiest->push_cpu = this_cpu;
				active_balance = 1;
			}
			preempt_disable();
			raw_spin_unlock_irqrestore(&busiest->__lock, flags);
			if (active_balance)
				stop_one_cpu_nowait(cpu_of(busiest), active_load_balance_cpu_stop, busiest,
						    &busiest->active_balance_work);
			preempt_enable();
		}
	} else {
		sd->nr_balance_failed = 0;
	}

	if (likely(!active_balance) || need_active_balance(&env))
		sd->balance_interval = sd->min_interval;
	goto out;

out_balanced:
	schedstat_inc(sd->lb_balanced[idle]);
	if (sd_parent && !(env.flags & LBF_ALL_PINNED)) {
		int *group_imbalance = &sd_parent->groups->sgc->imbalance;
		if (*group_imbalance)
			*group_imbalance = 0;
	}
out_all_pinned:
	sd->nr_balance_failed = 0;
out_one_pinned:
	ld_moved = 0;
	if (env.idle == CPU_NEWLY_IDLE)
		goto out;
	if (((env.flags & LBF_ALL_PINNED) && sd->balance_interval < 512) || sd->balance_interval < sd->max_interval)
		sd->balance_interval *= 2;
out:
	return ld_moved;
}

/* The busiest processor's stopper pushes its queued task to the waiting one. */
static int active_load_balance_cpu_stop(void *data)
{
	struct rq *busiest_rq = (struct rq *)data;
	int busiest_cpu = cpu_of(busiest_rq);
	int target_cpu = busiest_rq->push_cpu;
	struct rq *target_rq = cpu_rq(target_cpu);
	struct sched_domain *sd;
	struct task_struct *p = nullptr;
	struct rq_flags rf;

	rq_lock_irqsave(busiest_rq, &rf);
	if (!cpu_active(busiest_cpu) || !cpu_active(target_cpu))
		goto out_unlock;
	if (busiest_cpu != smp_processor_id() || !busiest_rq->active_balance)
		goto out_unlock;
	if (busiest_rq->nr_running <= 1)
		goto out_unlock;
	BUG_ON(busiest_rq == target_rq);

	rcu_read_lock();
	for_each_domain(target_cpu, sd) {
		if (cpumask_test_cpu(busiest_cpu, sched_domain_span(sd)))
			break;
	}
	if (likely(sd)) {
		struct lb_env env = {};
		env.sd = sd;
		env.dst_cpu = target_cpu;
		env.dst_rq = target_rq;
		env.src_cpu = busiest_rq->cpu;
		env.src_rq = busiest_rq;
		env.idle = CPU_IDLE;
		env.flags = LBF_ACTIVE_LB;
		env.dst_grpmask = sched_group_span(sd->groups);
		env.cpus = &load_balance_mask[smp_processor_id()];
		cpumask_copy(env.cpus, cpu_active_mask);
		INIT_LIST_HEAD(&env.tasks);

		schedstat_inc(sd->alb_count);
		update_rq_clock(busiest_rq);
		struct task_struct *q;
		list_for_each_entry_reverse(q, &busiest_rq->cfs_tasks, se.group_node) {
			if (!can_migrate_task(q, &env))
				continue;
			detach_task(q, &env);
			p = q;
			break;
		}
		if (p) {
			schedstat_inc(sd->lb_gained[CPU_IDLE]);
			schedstat_inc(sd->alb_pushed);
			sd->nr_balance_failed = 0;
		} else {
			schedstat_inc(sd->alb_failed);
		}
	}
	rcu_read_unlock();
out_unlock:
	busiest_rq->active_balance = 0;
	rq_unlock(busiest_rq, &rf);
	if (p)
		attach_one_task(target_rq, p);
	local_irq_restore(rf.flags);
	return 0;
}

/* Periodic balancing. */

static bool update_newidle_cost(struct sched_domain *sd, u64 cost)
{
	if (cost > sd->max_newidle_lb_cost) {
		sd->max_newidle_lb_cost = cost;
		sd->last_decay_max_lb_cost = jiffies;
	} else if (time_after(jiffies, sd->last_decay_max_lb_cost + HZ)) {
		sd->max_newidle_lb_cost = (sd->max_newidle_lb_cost * 253) / 256;
		sd->last_decay_max_lb_cost = jiffies;
		return true;
	}
	return false;
}

static void rebalance_domains(struct rq *rq, enum cpu_idle_type idle)
{
	int continue_balancing = 1;
	int cpu = rq->cpu;
	int busy = idle != CPU_IDLE && !sched_idle_cpu(cpu);
	unsigned long interval;
	struct sched_domain *sd;
	unsigned long next_balance = jiffies + 60 * HZ;
	int update_next_balance = 0;
	int need_serialize, need_decay = 0;
	u64 max_cost = 0;

	rcu_read_lock();
	for_each_domain(cpu, sd) {
		need_decay = update_newidle_cost(sd, 0);
		max_cost += sd->max_newidle_lb_cost;
		if (!continue_balancing) {
			if (need_decay)
				continue;
			break;
		}
		interval = get_sd_balance_interval(sd, busy);
		need_serialize = sd->flags & SD_SERIALIZE;
		if (need_serialize && !raw_spin_trylock(&balancing))
			goto out;
		if (time_after_eq(jiffies, sd->last_balance + interval)) {
			if (load_balance(cpu, rq, sd, idle, &continue_balancing)) {
				idle = idle_cpu(cpu) ? CPU_IDLE : CPU_NOT_IDLE;
				busy = idle != CPU_IDLE && !sched_idle_cpu(cpu);
			}
			sd->last_balance = jiffies;
			interval = get_sd_balance_interval(sd, busy);
		}
		if (need_serialize)
			raw_spin_unlock(&balancing);
out:
		if (time_after(next_balance, sd->last_balance + interval)) {
			next_balance = sd->last_balance + interval;
			update_next_balance = 1;
		}
	}
	if (need_decay)
		rq->max_idle_balance_cost = max_cost > sysctl_sched_migration_cost ? max_cost : sysctl_sched_migration_cost;
	rcu_read_unlock();
	if (likely(update_next_balance))
		rq->next_balance = next_balance;
}

/* No-HZ idle balancing: one idle processor balances for all whose tick is stopped. */

#define NOHZ_BALANCE_KICK 0x1
#define NOHZ_STATS_KICK 0x2
#define NOHZ_NEWILB_KICK 0x4
#define NOHZ_NEXT_KICK 0x8
#define NOHZ_KICK_MASK (NOHZ_BALANCE_KICK | NOHZ_STATS_KICK | NOHZ_NEXT_KICK)

struct nohz_state nohz;

static void nohz_csd_func(void *info)
{
	struct rq *rq = (struct rq *)info;
	int cpu = cpu_of(rq);
	unsigned int flags = __atomic_fetch_and(&rq->nohz_flags, ~(unsigned int)NOHZ_KICK_MASK, __ATOMIC_SEQ_CST);

	flags &= NOHZ_KICK_MASK;
	WARN_ON(!flags);
	rq->idle_balance = idle_cpu(cpu);
	if (rq->idle_balance && !need_resched()) {
		rq->nohz_idle_balance = flags;
		raise_softirq_irqoff(SCHED_SOFTIRQ);
	}
}

static int find_new_ilb(void)
{
	const struct cpumask *hk_mask = housekeeping_cpumask(HK_TYPE_MISC);
	unsigned int ilb;

	for_each_cpu_and(ilb, &nohz.idle_cpus_mask, hk_mask) {
		if ((int)ilb == smp_processor_id())
			continue;
		if (idle_cpu(ilb))
			return ilb;
	}
	return nr_cpu_ids;
}

static void kick_ilb(unsigned int flags)
{
	if (flags & NOHZ_BALANCE_KICK)
		nohz.next_balance = jiffies + 1;
	int ilb_cpu = find_new_ilb();
	if ((unsigned int)ilb_cpu >= nr_cpu_ids)
		return;
	struct rq *ilb_rq = cpu_rq(ilb_cpu);
	unsigned int prev = __atomic_fetch_or(&ilb_rq->nohz_flags, flags, __ATOMIC_SEQ_CST);
	if (prev & NOHZ_KICK_MASK)
		return;
	smp_call_function_single_async(ilb_cpu, &ilb_rq->nohz_csd);
}

static void set_cpu_sd_state_busy(int cpu)
{
	struct sched_domain *sd;
	rcu_read_lock();
	sd = rcu_dereference(per_cpu(sd_llc, cpu));
	if (sd && sd->nohz_idle) {
		sd->nohz_idle = 0;
		if (sd->shared)
			__atomic_add_fetch(&sd->shared->nr_busy_cpus, 1, __ATOMIC_SEQ_CST);
	}
	rcu_read_unlock();
}

static void set_cpu_sd_state_idle(int cpu)
{
	struct sched_domain *sd;
	rcu_read_lock();
	sd = rcu_dereference(per_cpu(sd_llc, cpu));
	if (sd && !sd->nohz_idle) {
		sd->nohz_idle = 1;
		if (sd->shared)
			__atomic_sub_fetch(&sd->shared->nr_busy_cpus, 1, __ATOMIC_SEQ_CST);
	}
	rcu_read_unlock();
}

void nohz_balance_exit_idle(struct rq *rq)
{
	if (WARN_ONCE(rq != this_rq(), "rq != this_rq()"))
		return;
	if (likely(!rq->nohz_tick_stopped))
		return;
	rq->nohz_tick_stopped = 0;
	cpumask_clear_cpu(rq->cpu, &nohz.idle_cpus_mask);
	__atomic_sub_fetch(&nohz.nr_cpus, 1, __ATOMIC_SEQ_CST);
	set_cpu_sd_state_busy(rq->cpu);
}

extern "C" void nohz_balance_enter_idle(int cpu)
{
	struct rq *rq = cpu_rq(cpu);

	if (WARN_ONCE(cpu != smp_processor_id(), "cpu != smp_processor_id()"))
		return;
	if (!cpu_active(cpu))
		return;
	if (!housekeeping_cpu(cpu, HK_TYPE_SCHED))
		return;
	WRITE_ONCE(rq->has_blocked_load, 1);
	if (rq->nohz_tick_stopped)
		goto out;
	if (!rcu_dereference(rq->sd))
		return;
	rq->nohz_tick_stopped = 1;
	cpumask_set_cpu(cpu, &nohz.idle_cpus_mask);
	__atomic_add_fetch(&nohz.nr_cpus, 1, __ATOMIC_SEQ_CST);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	set_cpu_sd_state_idle(cpu);
	WRITE_ONCE(nohz.needs_update, 1);
out:
	WRITE_ONCE(nohz.has_blocked, 1);
}

/* Whether the busy processor's tick should wake an idle balancer, and with what. */
static void nohz_balancer_kick(struct rq *rq)
{
	unsigned long now = jiffies;
	struct sched_domain_shared *sds;
	struct sched_domain *sd;
	int nr_busy, cpu = rq->cpu;
	unsigned int i;
	unsigned int flags = 0;

	if (unlikely(rq->idle_balance))
		return;
	nohz_balance_exit_idle(rq);
	if (likely(!__atomic_load_n(&nohz.nr_cpus, __ATOMIC_RELAXED)))
		return;
	if (READ_ONCE(nohz.has_blocked) && time_after(now, READ_ONCE(nohz.next_blocked)))
		flags = NOHZ_STATS_KICK;
	if (time_before(now, nohz.next_balance))
		goto out;

	if (rq->nr_running >= 2) {
		flags = NOHZ_BALANCE_KICK | NOHZ_STATS_KICK;
		goto out;
	}

	rcu_read_lock();
	sd = rcu_dereference(rq->sd);
	if (sd && rq->cfs.h_nr_running >= 1 && check_cpu_capacity(rq, sd)) {
		flags = NOHZ_BALANCE_KICK | NOHZ_STATS_KICK;
		goto unlock;
	}
	sd = rcu_dereference(per_cpu(sd_asym_packing, cpu));
	if (sd) {
		for_each_cpu_and(i, sched_domain_span(sd), &nohz.idle_cpus_mask) {
			if (sched_asym_prefer(i, cpu)) {
				flags = NOHZ_BALANCE_KICK | NOHZ_STATS_KICK;
				goto unlock;
			}
		}
	}
	sd = rcu_dereference(per_cpu(sd_asym_cpucapacity, cpu));
	if (sd) {
		if (rq->misfit_task_load &&
		    (rq->cpu_capacity_orig < rq->rd->max_cpu_capacity || check_cpu_capacity(rq, sd)))
			flags = NOHZ_BALANCE_KICK | NOHZ_STATS_KICK;
		goto unlock;
	}
	sds = rcu_dereference(per_cpu(sd_llc_shared, cpu));
	if (sds) {
		nr_busy = __atomic_load_n(&sds->nr_busy_cpus, __ATOMIC_RELAXED);
		if (nr_busy > 1)
			flags = NOHZ_BALANCE_KICK | NOHZ_STATS_KICK;
	}
unlock:
	rcu_read_unlock();
out:
	if (READ_ONCE(nohz.needs_update))
		flags |= NOHZ_NEXT_KICK;
	if (flags)
		kick_ilb(flags);
}

static bool update_nohz_stats(struct rq *rq)
{
	unsigned int cpu = rq->cpu;

	if (!rq->has_blocked_load)
		return false;
	if (!cpumask_test_cpu(cpu, &nohz.idle_cpus_mask))
		return false;
	if (!time_after(jiffies, READ_ONCE(rq->last_blocked_load_update_tick)))
		return true;
	update_blocked_averages(cpu);
	return rq->has_blocked_load;
}

void _nohz_idle_balance(struct rq *this_rq, unsigned int flags)
{
	unsigned long now = jiffies;
	unsigned long next_balance = now + 60 * HZ;
	bool has_blocked_load = false;
	int update_next_balance = 0;
	int this_cpu = this_rq->cpu;
	unsigned int balance_cpu;
	struct rq *rq;

	WARN_ONCE((flags & NOHZ_KICK_MASK) == NOHZ_BALANCE_KICK, "(flags & NOHZ_KICK_MASK) == NOHZ_BALANCE_KICK");

	if (flags & NOHZ_STATS_KICK)
		WRITE_ONCE(nohz.has_blocked, 0);
	if (flags & NOHZ_NEXT_KICK)
		WRITE_ONCE(nohz.needs_update, 0);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);

	for_each_cpu_wrap(balance_cpu, &nohz.idle_cpus_mask, this_cpu + 1) {
		if (!idle_cpu(balance_cpu))
			continue;
		if (need_resched()) {
			if (flags & NOHZ_STATS_KICK)
				has_blocked_load = true;
			if (flags & NOHZ_NEXT_KICK)
				WRITE_ONCE(nohz.needs_update, 1);
			goto abort;
		}
		rq = cpu_rq(balance_cpu);
		if (flags & NOHZ_STATS_KICK)
			has_blocked_load |= update_nohz_stats(rq);
		if (time_after_eq(jiffies, rq->next_balance)) {
			struct rq_flags rf;
			rq_lock_irqsave(rq, &rf);
			update_rq_clock(rq);
			rq_unlock_irqrestore(rq, &rf);
			if (flags & NOHZ_BALANCE_KICK)
				rebalance_domains(rq, CPU_IDLE);
		}
		if (time_after(next_balance, rq->next_balance)) {
			next_balance = rq->next_balance;
			update_next_balance = 1;
		}
	}
	if (likely(update_next_balance))
		nohz.next_balance = next_balance;
	if (flags & NOHZ_STATS_KICK)
		WRITE_ONCE(nohz.next_blocked, now + msecs_to_jiffies(32));
abort:
	if (has_blocked_load)
		WRITE_ONCE(nohz.has_blocked, 1);
}

static bool nohz_idle_balance(struct rq *this_rq, enum cpu_idle_type idle)
{
	unsigned int flags = this_rq->nohz_idle_balance;
	if (!flags)
		return false;
	this_rq->nohz_idle_balance = 0;
	if (idle != CPU_IDLE)
		return false;
	_nohz_idle_balance(this_rq, flags);
	return true;
}

extern "C" void nohz_run_idle_balance(int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned int flags = __atomic_fetch_and(&rq->nohz_flags, ~(unsigned int)NOHZ_NEWILB_KICK, __ATOMIC_SEQ_CST);
	if (flags == NOHZ_NEWILB_KICK && !need_resched())
		_nohz_idle_balance(rq, NOHZ_STATS_KICK);
}

static void nohz_newidle_balance(struct rq *this_rq)
{
	int this_cpu = this_rq->cpu;

	if (!housekeeping_cpu(this_cpu, HK_TYPE_SCHED))
		return;
	if (this_rq->avg_idle < sysctl_sched_migration_cost)
		return;
	if (!READ_ONCE(nohz.has_blocked) || time_before(jiffies, READ_ONCE(nohz.next_blocked)))
		return;
	__atomic_fetch_or(&this_rq->nohz_flags, NOHZ_NEWILB_KICK, __ATOMIC_SEQ_CST);
}

/* The scheduler soft interrupt. */
static void run_rebalance_domains(void)
{
	struct rq *this_rq = this_rq();
	enum cpu_idle_type idle = this_rq->idle_balance ? CPU_IDLE : CPU_NOT_IDLE;

	if (nohz_idle_balance(this_rq, idle))
		return;
	update_blocked_averages(this_rq->cpu);
	rebalance_domains(this_rq, idle);
}

/* Called by the tick on every processor. */
void trigger_load_balance(struct rq *rq)
{
	if (unlikely(!rcu_dereference(rq->sd)) || !cpu_active(rq->cpu))
		return;
	if (time_after_eq(jiffies, rq->next_balance))
		raise_softirq(SCHED_SOFTIRQ);
	nohz_balancer_kick(rq);
}

/* New-idle balance: pull one task before this processor idles. */
int sched_balance_newidle(struct rq *this_rq, struct rq_flags *rf)
{
	unsigned long next_balance = jiffies + HZ;
	int this_cpu = this_rq->cpu;
	u64 t0, t1, curr_cost = 0;
	struct sched_domain *sd;
	int pulled_task = 0;

	this_rq->misfit_task_load = 0;
	if (this_rq->ttwu_pending)
		return 0;
	this_rq->idle_stamp = rq_clock(this_rq);
	if (!cpu_active(this_cpu))
		return 0;

	rq_unpin_lock(this_rq, rf);
	rcu_read_lock();
	sd = rcu_dereference_check(this_rq->sd, 1);
	if (!READ_ONCE(this_rq->rd->overload) || (sd && this_rq->avg_idle < sd->max_newidle_lb_cost)) {
		if (sd) {
			unsigned long nb = sd->last_balance + get_sd_balance_interval(sd, 0);
			if (time_after(next_balance, nb))
				next_balance = nb;
		}
		rcu_read_unlock();
		goto out;
	}
	rcu_read_unlock();

	raw_spin_rq_unlock(this_rq);
	t0 = sched_clock();
	update_blocked_averages(this_cpu);

	rcu_read_lock();
	for_each_domain(this_cpu, sd) {
		int continue_balancing = 1;
		unsigned long nb = sd->last_balance + get_sd_balance_interval(sd, 0);
		if (time_after(next_balance, nb))
			next_balance = nb;
		if (this_rq->avg_idle < curr_cost + sd->max_newidle_lb_cost)
			break;
		if (sd->flags & SD_BALANCE_NEWIDLE) {
			unsigned int weight = 1;
			if (sched_feat(NI_RANDOM)) {
				unsigned int d = sched_rnd_10bit(this_cpu);
				weight = sd->newidle_ratio + 1;
				if (weight < d) {
					/* Skipped this time: counts as a call without success. */
					if (++sd->newidle_call >= 1024) {
						sd->newidle_ratio = sd->newidle_success;
						sd->newidle_call /= 2;
						sd->newidle_success /= 2;
					}
					continue;
				}
				weight = (1024 + weight / 2) / weight;
			}
			pulled_task = load_balance(this_cpu, this_rq, sd, CPU_NEWLY_IDLE, &continue_balancing);
			t1 = sched_clock();
			u64 domain_cost = t1 - t0;
			curr_cost += domain_cost;
			t0 = t1;
			if (domain_cost) {
				sd->newidle_call += 1;
				sd->newidle_success += weight * (pulled_task != 0);
				if (sd->newidle_call >= 1024) {
					sd->newidle_ratio = sd->newidle_success;
					sd->newidle_call /= 2;
					sd->newidle_success /= 2;
				}
				update_newidle_cost(sd, domain_cost);
			}
		}
		if (pulled_task || this_rq->nr_running > 0 || this_rq->ttwu_pending)
			break;
	}
	rcu_read_unlock();

	raw_spin_rq_lock(this_rq);
	if (curr_cost > this_rq->max_idle_balance_cost)
		this_rq->max_idle_balance_cost = curr_cost;

	if (this_rq->cfs.h_nr_running && !pulled_task)
		pulled_task = 1;
	if (this_rq->nr_running != this_rq->cfs.h_nr_running)
		pulled_task = -1;
out:
	if (time_after(this_rq->next_balance, next_balance))
		this_rq->next_balance = next_balance;
	if (pulled_task)
		this_rq->idle_stamp = 0;
	else
		nohz_newidle_balance(this_rq);
	rq_repin_lock(this_rq, rf);
	return pulled_task;
}

int balance_fair(struct rq *rq, struct task_struct *prev, struct rq_flags *rf)
{
	if (rq->nr_running)
		return 1;
	return sched_balance_newidle(rq, rf) != 0;
}

/* Wake-up and fork placement. */

static void record_wakee(struct task_struct *p)
{
	if (time_after(jiffies, current->wakee_flip_decay_ts + HZ)) {
		current->wakee_flips >>= 1;
		current->wakee_flip_decay_ts = jiffies;
	}
	if (current->last_wakee != p) {
		current->last_wakee = p;
		current->wakee_flips++;
	}
}

static int wake_wide(struct task_struct *p)
{
	unsigned int master = current->wakee_flips;
	unsigned int slave = p->wakee_flips;
	int factor = per_cpu(sd_llc_size, smp_processor_id());

	if (master < slave) {
		unsigned int t = master;
		master = slave;
		slave = t;
	}
	if (slave < (unsigned int)factor || master < slave * factor)
		return 0;
	return 1;
}

static int wake_affine_idle(int this_cpu, int prev_cpu, int sync)
{
	if (available_idle_cpu(this_cpu) && cpus_share_cache(this_cpu, prev_cpu))
		return available_idle_cpu(prev_cpu) ? prev_cpu : this_cpu;
	if (sync && cpu_rq(this_cpu)->nr_running == 1)
		return this_cpu;
	if (available_idle_cpu(prev_cpu))
		return prev_cpu;
	return nr_cpu_ids;
}

static int wake_affine_weight(struct sched_domain *sd, struct task_struct *p, int this_cpu, int prev_cpu, int sync)
{
	s64 this_eff_load, prev_eff_load;
	unsigned long task_load;

	long this_load = cpu_load(cpu_rq(this_cpu));
	if (sync) {
		unsigned long current_load = task_h_load(current);
		if ((long)current_load > this_load)
			return this_cpu;
		this_load -= current_load;
	}
	task_load = task_h_load(p);
	this_eff_load = this_load + task_load;
	if (sched_feat(WA_BIAS))
		this_eff_load *= 100;
	this_eff_load *= capacity_of(prev_cpu);

	prev_eff_load = (s64)cpu_load(cpu_rq(prev_cpu)) - (s64)task_load;
	if (sched_feat(WA_BIAS))
		prev_eff_load *= 100 + (sd->imbalance_pct - 100) / 2;
	prev_eff_load *= capacity_of(this_cpu);
	if (sync)
		prev_eff_load += 1;
	return this_eff_load < prev_eff_load ? this_cpu : nr_cpu_ids;
}

static int wake_affine(struct sched_domain *sd, struct task_struct *p, int this_cpu, int prev_cpu, int sync)
{
	int target = nr_cpu_ids;

	if (sched_feat(WA_IDLE))
		target = wake_affine_idle(this_cpu, prev_cpu, sync);
	if (sched_feat(WA_WEIGHT) && target == (int)nr_cpu_ids)
		target = wake_affine_weight(sd, p, this_cpu, prev_cpu, sync);
	schedstat_inc(p->stats.nr_wakeups_affine_attempts);
	if (target != this_cpu)
		return prev_cpu;
	schedstat_inc(sd->ttwu_move_affine);
	schedstat_inc(p->stats.nr_wakeups_affine);
	return target;
}

static inline bool sched_smt_active(void) { return READ_ONCE(sched_smt_present) > 0; }

static inline void set_idle_cores(int cpu, int val)
{
	struct sched_domain_shared *sds = rcu_dereference(per_cpu(sd_llc_shared, cpu));
	if (sds)
		WRITE_ONCE(sds->has_idle_cores, val);
}

static inline bool test_idle_cores(int cpu)
{
	struct sched_domain_shared *sds = rcu_dereference(per_cpu(sd_llc_shared, cpu));
	if (sds)
		return READ_ONCE(sds->has_idle_cores);
	return false;
}

/* Called when a processor enters idle: note when its whole core is idle. */
void __update_idle_core(struct rq *rq)
{
	int core = cpu_of(rq);
	unsigned int cpu;

	if (!sched_smt_active())
		return;
	rcu_read_lock();
	if (test_idle_cores(core))
		goto unlock;
	for_each_cpu(cpu, cpu_smt_mask(core)) {
		if ((int)cpu == core)
			continue;
		if (!available_idle_cpu(cpu))
			goto unlock;
	}
	set_idle_cores(core, 1);
unlock:
	rcu_read_unlock();
}

static int select_idle_core(struct task_struct *p, int core, struct cpumask *cpus, int *idle_cpu_out)
{
	bool idle = true;
	unsigned int cpu;

	for_each_cpu(cpu, cpu_smt_mask(core)) {
		if (!available_idle_cpu(cpu)) {
			idle = false;
			if (*idle_cpu_out == -1) {
				if (sched_idle_cpu(cpu) && cpumask_test_cpu(cpu, p->cpus_ptr)) {
					*idle_cpu_out = cpu;
					break;
				}
				continue;
			}
			break;
		}
		if (*idle_cpu_out == -1 && cpumask_test_cpu(cpu, p->cpus_ptr))
			*idle_cpu_out = cpu;
	}
	if (idle)
		return core;
	cpumask_andnot(cpus, cpus, cpu_smt_mask(core));
	return -1;
}

static int select_idle_smt(struct task_struct *p, struct sched_domain *sd, int target)
{
	unsigned int cpu;

	for_each_cpu_and(cpu, cpu_smt_mask(target), p->cpus_ptr) {
		if ((int)cpu == target)
			continue;
		if (!cpumask_test_cpu(cpu, sched_domain_span(sd)))
			continue;
		if (available_idle_cpu(cpu) || sched_idle_cpu(cpu))
			return cpu;
	}
	return -1;
}

static int select_idle_cpu(struct task_struct *p, struct sched_domain *sd, bool has_idle_core, int target)
{
	struct cpumask *cpus = &select_rq_mask[smp_processor_id()];
	int i, idle_cpu_found = -1, nr = INT_MAX;
	unsigned int cpu;

	cpumask_and(cpus, sched_domain_span(sd), p->cpus_ptr);

	if (sched_feat(SIS_UTIL)) {
		struct sched_domain_shared *sd_share = rcu_dereference(per_cpu(sd_llc_shared, target));
		if (sd_share) {
			nr = READ_ONCE(sd_share->nr_idle_scan) + 1;
			if (nr == 1)
				return -1;
		}
	}

	for_each_cpu_wrap(cpu, cpus, target + 1) {
		if (has_idle_core) {
			i = select_idle_core(p, cpu, cpus, &idle_cpu_found);
			if ((unsigned int)i < nr_cpu_ids)
				return i;
		} else {
			if (!--nr)
				return -1;
			if (available_idle_cpu(cpu) || sched_idle_cpu(cpu))
				return cpu;
		}
	}
	if (has_idle_core)
		set_idle_cores(target, false);
	return idle_cpu_found;
}

static inline bool asym_fits_cpu(unsigned long util, int cpu)
{
	if (READ_ONCE(sched_asym_cpucapacity) > 0)
		return fits_capacity(util, capacity_of(cpu));
	return true;
}

static int select_idle_capacity(struct task_struct *p, struct sched_domain *sd, int target)
{
	unsigned long task_util_v, best_cap = 0;
	int best_cpu = -1;
	struct cpumask *cpus = &select_rq_mask[smp_processor_id()];
	unsigned int cpu;

	cpumask_and(cpus, sched_domain_span(sd), p->cpus_ptr);
	task_util_v = task_util_est(p);
	for_each_cpu_wrap(cpu, cpus, target) {
		unsigned long cpu_cap = capacity_of(cpu);
		if (!available_idle_cpu(cpu) && !sched_idle_cpu(cpu))
			continue;
		if (fits_capacity(task_util_v, cpu_cap))
			return cpu;
		if (cpu_cap > best_cap) {
			best_cap = cpu_cap;
			best_cpu = cpu;
		}
	}
	return best_cpu;
}

static int select_idle_sibling(struct task_struct *p, int prev, int target)
{
	bool has_idle_core = false;
	struct sched_domain *sd;
	unsigned long task_util_v = 0;
	int i, recent_used_cpu;
	bool asym = READ_ONCE(sched_asym_cpucapacity) > 0;

	if (asym)
		task_util_v = task_util_est(p);

	if ((available_idle_cpu(target) || sched_idle_cpu(target)) && (!asym || asym_fits_cpu(task_util_v, target)))
		return target;

	if (prev != target && cpus_share_cache(prev, target) && (available_idle_cpu(prev) || sched_idle_cpu(prev)) &&
	    (!asym || asym_fits_cpu(task_util_v, prev)))
		return prev;

	if (is_percpu_kthread(current) && in_task() && prev == smp_processor_id() && this_rq()->nr_running <= 1 &&
	    (!asym || asym_fits_cpu(task_util_v, prev)))
		return prev;

	recent_used_cpu = p->recent_used_cpu;
	p->recent_used_cpu = prev;
	if (recent_used_cpu != prev && recent_used_cpu != target && (unsigned)recent_used_cpu < nr_cpu_ids &&
	    cpus_share_cache(recent_used_cpu, target) &&
	    (available_idle_cpu(recent_used_cpu) || sched_idle_cpu(recent_used_cpu)) &&
	    cpumask_test_cpu(recent_used_cpu, p->cpus_ptr) && (!asym || asym_fits_cpu(task_util_v, recent_used_cpu)))
		return recent_used_cpu;

	if (asym) {
		sd = rcu_dereference(per_cpu(sd_asym_cpucapacity, target));
		if (sd) {
			i = select_idle_capacity(p, sd, target);
			return ((unsigned)i < nr_cpu_ids) ? i : target;
		}
	}

	sd = rcu_dereference(per_cpu(sd_llc, target));
	if (!sd)
		return target;

	if (sched_smt_active()) {
		has_idle_core = test_idle_cores(target);
		if (!has_idle_core && cpus_share_cache(prev, target)) {
			i = select_idle_smt(p, sd, prev);
			if ((unsigned int)i < nr_cpu_ids)
				return i;
		}
	}

	i = select_idle_cpu(p, sd, has_idle_core, target);
	if ((unsigned)i < nr_cpu_ids)
		return i;
	return target;
}

/* Slow path: statistics of a group without the placed task. */

static unsigned long cpu_load_without(struct rq *rq, struct task_struct *p)
{
	if (cpu_of(rq) != (int)task_cpu(p) || !p->se.avg.last_update_time)
		return cpu_load(rq);
	unsigned long load = rq->cfs.avg.load_avg;
	unsigned long tl = task_h_load(p);
	return load > tl ? load - tl : 0;
}

static unsigned long cpu_runnable_without(struct rq *rq, struct task_struct *p)
{
	if (cpu_of(rq) != (int)task_cpu(p) || !p->se.avg.last_update_time)
		return cpu_runnable(rq);
	unsigned long r = rq->cfs.avg.runnable_avg;
	unsigned long tr = p->se.avg.runnable_avg;
	return r > tr ? r - tr : 0;
}

static unsigned long cpu_util_without(int cpu, struct task_struct *p)
{
	unsigned long util = cpu_util_cfs(cpu);
	if (cpu != (int)task_cpu(p) || !p->se.avg.last_update_time)
		return util;
	unsigned long tu = task_util(p);
	return util > tu ? util - tu : 0;
}

static inline int task_running_on_cpu(int cpu, struct task_struct *p)
{
	if (cpu != (int)task_cpu(p) || !READ_ONCE(p->se.avg.last_update_time))
		return 0;
	if (task_on_rq_queued(p))
		return 1;
	return 0;
}

static int idle_cpu_without(int cpu, struct task_struct *p)
{
	struct rq *rq = cpu_rq(cpu);
	if (rq->curr != rq->idle && rq->curr != p)
		return 0;
	if (rq->ttwu_pending)
		return 0;
	return 1;
}

static void update_sg_wakeup_stats(struct sched_domain *sd, struct sched_group *group, struct sg_lb_stats *sgs,
				   struct task_struct *p)
{
	unsigned int i;

	memset(sgs, 0, sizeof(*sgs));
	if (sd->flags & SD_ASYM_CPUCAPACITY)
		sgs->group_misfit_task_load = 1;

	for_each_cpu(i, sched_group_span(group)) {
		struct rq *rq = cpu_rq(i);
		sgs->group_load += cpu_load_without(rq, p);
		sgs->group_util += cpu_util_without(i, p);
		sgs->group_runnable += cpu_runnable_without(rq, p);
		unsigned int local = task_running_on_cpu(i, p);
		sgs->sum_h_nr_running += rq->cfs.h_nr_running - local;
		unsigned int nr_running = rq->nr_running - local;
		sgs->sum_nr_running += nr_running;
		if (!nr_running && idle_cpu_without(i, p))
			sgs->idle_cpus++;
		if ((sd->flags & SD_ASYM_CPUCAPACITY) && sgs->group_misfit_task_load &&
		    fits_capacity(task_util_est(p), capacity_of(i)))
			sgs->group_misfit_task_load = 0;
	}
	sgs->group_capacity = group->sgc->capacity;
	sgs->group_weight = group->group_weight;
	sgs->group_type = group_classify(sd->imbalance_pct, group->sgc->imbalance, sgs);
	if (sgs->group_type == group_fully_busy || sgs->group_type == group_overloaded) {
		if (sgs->group_capacity)
			sgs->avg_load = sgs->group_load * SCHED_CAPACITY_SCALE / sgs->group_capacity;
	}
}

static struct sched_group *find_idlest_group(struct sched_domain *sd, struct task_struct *p, int this_cpu)
{
	struct sched_group *idlest = nullptr, *local = nullptr, *group = sd->groups;
	struct sg_lb_stats local_sgs, tmp_sgs;
	struct sg_lb_stats idlest_sgs;

	memset(&idlest_sgs, 0, sizeof(idlest_sgs));
	idlest_sgs.avg_load = UINT_MAX;
	idlest_sgs.group_type = group_overloaded;

	do {
		struct sg_lb_stats *sgs;
		if (!cpumask_intersects(sched_group_span(group), p->cpus_ptr))
			continue;
		bool local_group = cpumask_test_cpu(this_cpu, sched_group_span(group));
		if (local_group) {
			sgs = &local_sgs;
			local = group;
		} else {
			sgs = &tmp_sgs;
		}
		update_sg_wakeup_stats(sd, group, sgs, p);
		if (!local_group &&
		    update_pick_idlest_values(&idlest_sgs, idlest ? idlest->sgc->max_capacity : 0, sgs,
					      group->sgc->max_capacity)) {
			idlest = group;
			idlest_sgs = *sgs;
		}
	} while (group = group->next, group != sd->groups);

	if (!idlest)
		return nullptr;
	if (!local)
		return idlest;

	struct idlest_choice_args a = {};
	a.sd_flags = sd->flags;
	a.imbalance_pct = sd->imbalance_pct;
	a.imb_numa_nr = sd->imb_numa_nr;
	if (p->nr_cpus_allowed != (int)NR_CPUS) {
		unsigned int allowed = cpumask_weight_and(sched_group_span(local), p->cpus_ptr);
		if (allowed < a.imb_numa_nr)
			a.imb_numa_nr = allowed;
	}
	a.local_max_capacity = local->sgc->max_capacity;
	a.idlest_max_capacity = idlest->sgc->max_capacity;
	return idlest_group_wins(&a, &local_sgs, &idlest_sgs) ? idlest : nullptr;
}

static int find_idlest_group_cpu(struct sched_group *group, struct task_struct *p, int this_cpu)
{
	unsigned long load, min_load = ULONG_MAX;
	u64 latest_idle_timestamp = 0;
	int least_loaded_cpu = this_cpu;
	int shallowest_idle_cpu = -1;
	unsigned int i;

	if (group->group_weight == 1)
		return cpumask_first(sched_group_span(group));

	for_each_cpu_and(i, sched_group_span(group), p->cpus_ptr) {
		struct rq *rq = cpu_rq(i);
		if (sched_idle_cpu(i))
			return i;
		if (available_idle_cpu(i)) {
			/* No idle-state latencies here: prefer the most recently idled. */
			if (rq->idle_stamp > latest_idle_timestamp || shallowest_idle_cpu == -1) {
				latest_idle_timestamp = rq->idle_stamp;
				shallowest_idle_cpu = i;
			}
		} else if (shallowest_idle_cpu == -1) {
			load = cpu_load(rq);
			if (load < min_load) {
				min_load = load;
				least_loaded_cpu = i;
			}
		}
	}
	return shallowest_idle_cpu != -1 ? shallowest_idle_cpu : least_loaded_cpu;
}

static int find_idlest_cpu(struct sched_domain *sd, struct task_struct *p, int cpu, int prev_cpu, int sd_flag)
{
	int new_cpu = cpu;

	if (!cpumask_intersects(sched_domain_span(sd), p->cpus_ptr))
		return prev_cpu;
	/* A forked task has no history yet; any other is aged to its queue's time. */
	if (!(sd_flag & SD_BALANCE_FORK) && p->se.avg.last_update_time && p->se.cfs_rq)
		sync_entity_load_avg(&p->se);

	while (sd) {
		struct sched_group *group;
		struct sched_domain *tmp;
		unsigned int weight;

		if (!(sd->flags & sd_flag)) {
			sd = sd->child;
			continue;
		}
		group = find_idlest_group(sd, p, cpu);
		if (!group) {
			sd = sd->child;
			continue;
		}
		new_cpu = find_idlest_group_cpu(group, p, cpu);
		if (new_cpu == cpu) {
			sd = sd->child;
			continue;
		}
		cpu = new_cpu;
		weight = sd->span_weight;
		sd = nullptr;
		for_each_domain(cpu, tmp) {
			if (weight <= tmp->span_weight)
				break;
			if (tmp->flags & sd_flag)
				sd = tmp;
		}
	}
	return new_cpu;
}

/* Energy-aware placement: the processor where the task costs least energy, or -1. */
static int find_energy_efficient_cpu(struct task_struct *p, int prev_cpu)
{
	struct cpumask *cpus = &select_rq_mask[smp_processor_id()];
	unsigned long prev_delta = ULONG_MAX, best_delta = ULONG_MAX;
	unsigned long best_fits_spare = 0;
	struct root_domain *rd = this_rq()->rd;
	int best_energy_cpu = prev_cpu, target = -1;
	struct sched_domain *sd;
	struct perf_domain *pd;
	struct energy_env eenv = {};

	rcu_read_lock();
	pd = rcu_dereference(rd->pd);
	if (!pd || READ_ONCE(rd->overutilized))
		goto unlock;
	sd = rcu_dereference(per_cpu(sd_asym_cpucapacity, smp_processor_id()));
	while (sd && !cpumask_test_cpu(prev_cpu, sched_domain_span(sd)))
		sd = sd->parent;
	if (!sd)
		goto unlock;
	target = prev_cpu;
	if (!task_util_est(p))
		goto unlock;
	eenv.task_busy_time = task_util_est(p);

	for (; pd; pd = pd->next) {
		unsigned long cpu_cap, cpu_thermal_cap, util;
		unsigned long cur_delta, max_spare_cap = 0, prev_spare_cap = 0;
		bool compute_prev_delta = false;
		int max_spare_cap_cpu = -1;
		unsigned long base_energy;
		unsigned int cpu;

		cpumask_and(cpus, perf_domain_span(pd), cpu_online_mask);
		if (cpumask_empty(cpus))
			continue;
		cpu_thermal_cap = capacity_orig_of(cpumask_first(cpus));
		eenv.cpu_cap = cpu_thermal_cap;
		eenv.pd_cap = 0;
		for_each_cpu(cpu, cpus)
			eenv.pd_cap += cpu_thermal_cap;

		for_each_cpu_and(cpu, perf_domain_span(pd), sched_domain_span(sd)) {
			if (!cpumask_test_cpu(cpu, p->cpus_ptr))
				continue;
			util = cpu_util_next(cpu, p, cpu);
			cpu_cap = capacity_of(cpu);
			if (!fits_capacity(util, cpu_cap))
				continue;
			unsigned long spare = cpu_cap - (util < cpu_cap ? util : cpu_cap);
			if ((int)cpu == prev_cpu) {
				prev_spare_cap = spare;
				compute_prev_delta = true;
			} else if (spare > max_spare_cap) {
				max_spare_cap = spare;
				max_spare_cap_cpu = cpu;
			}
		}
		if (max_spare_cap_cpu < 0 && !compute_prev_delta)
			continue;

		/* The domain's busy time without the task. */
		eenv.pd_busy_time = 0;
		for_each_cpu(cpu, cpus)
			eenv.pd_busy_time += effective_cpu_util(cpu, cpu_util_next(cpu, p, -1), ENERGY_UTIL, nullptr);
		if (eenv.pd_busy_time > eenv.pd_cap)
			eenv.pd_busy_time = eenv.pd_cap;
		base_energy = compute_energy(&eenv, pd, cpus, p, -1);

		if (compute_prev_delta) {
			prev_delta = compute_energy(&eenv, pd, cpus, p, prev_cpu);
			if (prev_delta < base_energy)
				goto unlock;
			prev_delta -= base_energy;
			if (prev_delta < best_delta)
				best_delta = prev_delta;
		}
		if (max_spare_cap_cpu >= 0 && max_spare_cap > prev_spare_cap) {
			cur_delta = compute_energy(&eenv, pd, cpus, p, max_spare_cap_cpu);
			if (cur_delta < base_energy)
				goto unlock;
			cur_delta -= base_energy;
			if (best_fits_spare && cur_delta >= best_delta)
				continue;
			best_fits_spare = max_spare_cap;
			best_delta = cur_delta;
			best_energy_cpu = max_spare_cap_cpu;
		}
	}
	rcu_read_unlock();
	if (best_delta < prev_delta)
		target = best_energy_cpu;
	return target;
unlock:
	rcu_read_unlock();
	return target;
}

/* Marks the root domain over-utilised when this processor's fair load no longer fits it. */
void update_overutilized_status(struct rq *rq)
{
	if (!sched_energy_enabled() || READ_ONCE(rq->rd->overutilized))
		return;
	if (!fits_capacity(cpu_util_cfs(rq->cpu), capacity_of(rq->cpu)))
		WRITE_ONCE(rq->rd->overutilized, 2);
}

int select_task_rq_fair(struct task_struct *p, int prev_cpu, int wake_flags)
{
	int sync = (wake_flags & WF_SYNC) && !(current->flags & PF_EXITING);
	struct sched_domain *tmp, *sd = nullptr;
	int cpu = smp_processor_id();
	int new_cpu = prev_cpu;
	int want_affine = 0;
	int sd_flag = wake_flags & 0xF;

	if (wake_flags & WF_TTWU) {
		record_wakee(p);
		if (sched_energy_enabled()) {
			new_cpu = find_energy_efficient_cpu(p, prev_cpu);
			if (new_cpu >= 0)
				return new_cpu;
			new_cpu = prev_cpu;
		}
		want_affine = !wake_wide(p) && cpumask_test_cpu(cpu, p->cpus_ptr);
	}

	rcu_read_lock();
	for_each_domain(cpu, tmp) {
		if (want_affine && (tmp->flags & SD_WAKE_AFFINE) && cpumask_test_cpu(prev_cpu, sched_domain_span(tmp))) {
			if (cpu != prev_cpu)
				new_cpu = wake_affine(tmp, p, cpu, prev_cpu, sync);
			sd = nullptr;
			break;
		}
		if (tmp->flags & sd_flag)
			sd = tmp;
		else if (!want_affine)
			break;
	}

	if (unlikely(sd)) {
		new_cpu = find_idlest_cpu(sd, p, cpu, prev_cpu, sd_flag);
	} else if (wake_flags & WF_TTWU) {
		/* Only while domains exist: without them placement keeps prev_cpu. */
		if (rcu_dereference(per_cpu(sd_llc, prev_cpu)) || rcu_dereference(per_cpu(sd_llc, new_cpu)))
			new_cpu = select_idle_sibling(p, prev_cpu, new_cpu);
	}
	rcu_read_unlock();
	return new_cpu;
}

/* Test-only entry points for the balancing suites. */
int balance_test_select_idle_sibling(struct task_struct *p, int prev, int target)
{
	rcu_read_lock();
	int cpu = select_idle_sibling(p, prev, target);
	rcu_read_unlock();
	return cpu;
}

void init_sched_fair_balance(void)
{
	unsigned int cpu;

	open_softirq(SCHED_SOFTIRQ, run_rebalance_domains);
	nohz.next_balance = jiffies;
	nohz.next_blocked = jiffies;
	cpumask_clear(&nohz.idle_cpus_mask);
	for (cpu = 0; cpu < NR_CPUS; cpu++) {
		struct rq *rq = cpu_rq(cpu);
		INIT_CSD(&rq->nohz_csd, nohz_csd_func, rq);
		rq->next_balance = jiffies;
	}
}

/* Test-only: one balancing pass of cpu's lowest domain, as the periodic balance would run it. */
int balance_bench_load_balance(int cpu, int idle)
{
	int moved = 0, continue_balancing = 1;
	struct sched_domain *sd = rcu_dereference(cpu_rq(cpu)->sd);
	if (sd)
		moved = load_balance(cpu, cpu_rq(cpu), sd, (enum cpu_idle_type)idle, &continue_balancing);
	return moved;
}
