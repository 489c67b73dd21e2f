// SPDX-License-Identifier: GPL-2.0
/*
 * The fair class: entities ordered by virtual runtime in a tree with a
 * cached leftmost node, weighted slices, wake-up and tick preemption, and
 * the per-entity load signals.
 */
#include "fair.h"
#include <tarvo/rcupdate.h>
#include <tarvo/string.h>

unsigned int sysctl_sched_latency = 6000000U;
static unsigned int normalized_sysctl_sched_latency = 6000000U;
unsigned int sysctl_sched_min_granularity = 750000U;
static unsigned int normalized_sysctl_sched_min_granularity = 750000U;
unsigned int sysctl_sched_idle_min_granularity = 750000U;
unsigned int sysctl_sched_wakeup_granularity = 1000000UL;
static unsigned int normalized_sysctl_sched_wakeup_granularity = 1000000UL;
unsigned int sched_nr_latency = 8;
unsigned int sysctl_sched_tunable_scaling = 1;	/* SCHED_TUNABLESCALING_LOG */
unsigned int sysctl_sched_child_runs_first;
unsigned int sysctl_sched_migration_cost = 500000UL;

enum { SCHED_TUNABLESCALING_NONE, SCHED_TUNABLESCALING_LOG, SCHED_TUNABLESCALING_LINEAR, SCHED_TUNABLESCALING_END };

static unsigned int get_update_sysctl_factor(void)
{
	unsigned int cpus = cpumask_weight(cpu_online_mask);
	if (cpus > 8)
		cpus = 8;
	if (!cpus)
		cpus = 1;
	switch (sysctl_sched_tunable_scaling) {
	case SCHED_TUNABLESCALING_NONE:
		return 1;
	case SCHED_TUNABLESCALING_LINEAR:
		return cpus;
	default:
		return 1 + (fls(cpus) - 1);
	}
}

void update_sysctl(void)
{
	unsigned int factor = get_update_sysctl_factor();
	sysctl_sched_latency = factor * normalized_sysctl_sched_latency;
	sysctl_sched_min_granularity = factor * normalized_sysctl_sched_min_granularity;
	sysctl_sched_wakeup_granularity = factor * normalized_sysctl_sched_wakeup_granularity;
}

int sched_update_scaling(void)
{
	unsigned int factor = get_update_sysctl_factor();
	sched_nr_latency = DIV_ROUND_UP(sysctl_sched_latency, sysctl_sched_min_granularity);
	normalized_sysctl_sched_latency = sysctl_sched_latency / factor;
	normalized_sysctl_sched_min_granularity = sysctl_sched_min_granularity / factor;
	normalized_sysctl_sched_wakeup_granularity = sysctl_sched_wakeup_granularity / factor;
	return 0;
}

/* The deepest queue two entities share: walk the deeper one up first. */
static inline struct cfs_rq *is_same_group(struct sched_entity *se, struct sched_entity *pse)
{
	return se->cfs_rq == pse->cfs_rq ? se->cfs_rq : nullptr;
}

static void find_matching_se(struct sched_entity **se, struct sched_entity **pse)
{
	int se_depth = (*se)->depth, pse_depth = (*pse)->depth;

	while (se_depth > pse_depth) {
		se_depth--;
		*se = parent_entity(*se);
	}
	while (pse_depth > se_depth) {
		pse_depth--;
		*pse = parent_entity(*pse);
	}
	while (!is_same_group(*se, *pse)) {
		*se = parent_entity(*se);
		*pse = parent_entity(*pse);
	}
}

static inline void update_load_add(struct load_weight *lw, unsigned long inc) { lw->weight += inc; lw->inv_weight = 0; }
static inline void update_load_sub(struct load_weight *lw, unsigned long dec) { lw->weight -= dec; lw->inv_weight = 0; }
static inline void update_load_set(struct load_weight *lw, unsigned long w) { lw->weight = w; lw->inv_weight = 0; }

static inline u64 calc_delta_fair(u64 delta, struct sched_entity *se)
{
	if (unlikely(se->load.weight != NICE_0_LOAD))
		delta = __calc_delta(delta, NICE_0_LOAD, &se->load);
	return delta;
}

static inline u64 max_vruntime(u64 max, u64 v) { return (s64)(v - max) > 0 ? v : max; }
static inline u64 min_vruntime(u64 min, u64 v) { return (s64)(v - min) < 0 ? v : min; }
static inline bool entity_before(const struct sched_entity *a, const struct sched_entity *b)
{
	return (s64)(a->vruntime - b->vruntime) < 0;
}
#define __node_2_se(node) rb_entry((node), struct sched_entity, run_node)

static void update_min_vruntime(struct cfs_rq *cfs_rq)
{
	struct sched_entity *curr = cfs_rq->curr;
	struct rb_node *leftmost = rb_first_cached(&cfs_rq->tasks_timeline);
	u64 vruntime = cfs_rq->min_vruntime;

	if (curr) {
		if (curr->on_rq)
			vruntime = curr->vruntime;
		else
			curr = nullptr;
	}
	if (leftmost) {
		struct sched_entity *se = __node_2_se(leftmost);
		vruntime = curr ? min_vruntime(vruntime, se->vruntime) : se->vruntime;
	}
	WRITE_ONCE(cfs_rq->min_vruntime, max_vruntime(cfs_rq->min_vruntime, vruntime));
}

static void __enqueue_entity(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	struct rb_node **link = &cfs_rq->tasks_timeline.rb_root.rb_node, *parent = nullptr;
	bool leftmost = true;

	while (*link) {
		parent = *link;
		if (entity_before(se, __node_2_se(parent))) {
			link = &parent->rb_left;
		} else {
			link = &parent->rb_right;
			leftmost = false;
		}
	}
	rb_link_node(&se->run_node, parent, link);
	rb_insert_color_cached(&se->run_node, &cfs_rq->tasks_timeline, leftmost);
}

static void __dequeue_entity(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	rb_erase_cached(&se->run_node, &cfs_rq->tasks_timeline);
}

struct sched_entity *__pick_first_entity(struct cfs_rq *cfs_rq)
{
	struct rb_node *left = rb_first_cached(&cfs_rq->tasks_timeline);
	return left ? __node_2_se(left) : nullptr;
}

static struct sched_entity *__pick_next_entity(struct sched_entity *se)
{
	struct rb_node *next = rb_next(&se->run_node);
	return next ? __node_2_se(next) : nullptr;
}

/* Period and slice. */

static u64 __sched_period(unsigned long nr_running)
{
	if (unlikely(nr_running > sched_nr_latency))
		return nr_running * sysctl_sched_min_granularity;
	return sysctl_sched_latency;
}

u64 sched_slice(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	unsigned int nr_running = cfs_rq->nr_running;
	u64 slice;

	if (sched_feat(ALT_PERIOD))
		nr_running = rq_of(cfs_rq)->cfs.h_nr_running;
	slice = __sched_period(nr_running + !se->on_rq);

	for (struct sched_entity *s = se; s; s = s->parent) {
		struct cfs_rq *qcfs = cfs_rq_of(s);
		struct load_weight lw, *load = &qcfs->load;
		if (unlikely(!s->on_rq)) {
			lw = qcfs->load;
			update_load_add(&lw, s->load.weight);
			load = &lw;
		}
		slice = __calc_delta(slice, s->load.weight, load);
	}

	if (sched_feat(BASE_SLICE)) {
		u64 min_gran;
		if (se_is_idle(se) && !(cfs_rq->nr_running > 0 && cfs_rq->nr_running == cfs_rq->idle_nr_running))
			min_gran = sysctl_sched_idle_min_granularity;
		else
			min_gran = sysctl_sched_min_granularity;
		if (slice < min_gran)
			slice = min_gran;
	}
	return slice;
}

static u64 sched_vslice(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	return calc_delta_fair(sched_slice(cfs_rq, se), se);
}

/* Load tracking of entities and queues. */

static int __update_load_avg_se(u64 now, struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	unsigned long runnable = se->on_rq ? (entity_is_task(se) ? 1 : se->runnable_weight) : 0;
	if (___update_load_sum(now, &se->avg, !!se->on_rq, runnable, cfs_rq->curr == se)) {
		___update_load_avg(&se->avg, scale_load_down(se->load.weight));
		if (sched_feat(UTIL_EST))
			se->avg.util_est.enqueued &= ~UTIL_AVG_UNCHANGED;
		return 1;
	}
	return 0;
}

static int __update_load_avg_cfs_rq(u64 now, struct cfs_rq *cfs_rq)
{
	if (___update_load_sum(now, &cfs_rq->avg, scale_load_down(cfs_rq->load.weight), cfs_rq->h_nr_running,
			       cfs_rq->curr != nullptr)) {
		___update_load_avg(&cfs_rq->avg, 1);
		return 1;
	}
	return 0;
}

/*
 * The real-time and deadline classes' utilisation of the processor: one
 * average each on the run queue, accumulating while a task of the class
 * runs. 1 when a period boundary was crossed and the averages changed.
 */
int update_rt_rq_load_avg(u64 now, struct rq *rq, int running)
{
	if (___update_load_sum(now, &rq->avg_rt, running, running, running)) {
		___update_load_avg(&rq->avg_rt, 1);
		return 1;
	}
	return 0;
}

int update_dl_rq_load_avg(u64 now, struct rq *rq, int running)
{
	if (___update_load_sum(now, &rq->avg_dl, running, running, running)) {
		___update_load_avg(&rq->avg_dl, 1);
		return 1;
	}
	return 0;
}

void attach_entity_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	u32 divider = PELT_MIN_DIVIDER + cfs_rq->avg.period_contrib;

	se->avg.last_update_time = cfs_rq->avg.last_update_time;
	se->avg.period_contrib = cfs_rq->avg.period_contrib;
	se->avg.util_sum = se->avg.util_avg * divider;
	se->avg.runnable_sum = se->avg.runnable_avg * divider;
	se->avg.load_sum = se->avg.load_avg * divider;
	if (scale_load_down(se->load.weight) < se->avg.load_sum)
		se->avg.load_sum /= scale_load_down(se->load.weight);
	else
		se->avg.load_sum = 1;
	cfs_rq->avg.util_avg += se->avg.util_avg;
	cfs_rq->avg.util_sum += se->avg.util_sum;
	cfs_rq->avg.runnable_avg += se->avg.runnable_avg;
	cfs_rq->avg.runnable_sum += se->avg.runnable_sum;
	cfs_rq->avg.load_avg += se->avg.load_avg;
	cfs_rq->avg.load_sum += scale_load_down(se->load.weight) * se->avg.load_sum;
	cfs_rq->propagate = 1;
	cfs_rq->prop_runnable_sum += se->avg.load_sum;
	cfs_rq_util_change(cfs_rq, 0);
}

void detach_entity_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	sub_positive(&cfs_rq->avg.util_avg, se->avg.util_avg);
	sub_positive(&cfs_rq->avg.util_sum, se->avg.util_sum);
	sub_positive(&cfs_rq->avg.runnable_avg, se->avg.runnable_avg);
	sub_positive(&cfs_rq->avg.runnable_sum, se->avg.runnable_sum);
	sub_positive(&cfs_rq->avg.load_avg, se->avg.load_avg);
	sub_positive(&cfs_rq->avg.load_sum, scale_load_down(se->load.weight) * se->avg.load_sum);
	if (cfs_rq->avg.load_sum < (u64)cfs_rq->avg.load_avg * PELT_MIN_DIVIDER)
		cfs_rq->avg.load_sum = (u64)cfs_rq->avg.load_avg * PELT_MIN_DIVIDER;
	cfs_rq->propagate = 1;
	cfs_rq->prop_runnable_sum -= se->avg.load_sum;
	cfs_rq_util_change(cfs_rq, 0);
}

/* Load queued for removal by other processors, then the queue's own ageing. */
int update_cfs_rq_load_avg(u64 now, struct cfs_rq *cfs_rq)
{
	int decayed = 0;

	if (cfs_rq->removed.nr) {
		unsigned long removed_load, removed_util, removed_runnable;
		u32 divider = PELT_MIN_DIVIDER + cfs_rq->avg.period_contrib;
		raw_spin_lock(&cfs_rq->removed.lock);
		removed_load = cfs_rq->removed.load_avg;
		removed_util = cfs_rq->removed.util_avg;
		removed_runnable = cfs_rq->removed.runnable_avg;
		cfs_rq->removed.load_avg = cfs_rq->removed.util_avg = cfs_rq->removed.runnable_avg = 0;
		cfs_rq->removed.nr = 0;
		raw_spin_unlock(&cfs_rq->removed.lock);

		struct sched_avg *sa = &cfs_rq->avg;
		sub_positive(&sa->load_avg, removed_load);
		sub_positive(&sa->load_sum, (u64)removed_load * divider);
		if (sa->load_sum < (u64)sa->load_avg * PELT_MIN_DIVIDER)
			sa->load_sum = (u64)sa->load_avg * PELT_MIN_DIVIDER;
		sub_positive(&sa->util_avg, removed_util);
		sub_positive(&sa->util_sum, (u32)(removed_util * divider));
		if (sa->util_sum < sa->util_avg * PELT_MIN_DIVIDER)
			sa->util_sum = sa->util_avg * PELT_MIN_DIVIDER;
		sub_positive(&sa->runnable_avg, removed_runnable);
		sub_positive(&sa->runnable_sum, (u64)removed_runnable * divider);
		if (sa->runnable_sum < (u64)sa->runnable_avg * PELT_MIN_DIVIDER)
			sa->runnable_sum = (u64)sa->runnable_avg * PELT_MIN_DIVIDER;
		cfs_rq->prop_runnable_sum += -(long)((u64)removed_runnable * divider) >> 10;
		cfs_rq->propagate = 1;
		decayed = 1;
	}
	decayed |= __update_load_avg_cfs_rq(now, cfs_rq);
	return decayed;
}

void update_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags)
{
	u64 now = cfs_rq_clock_pelt(cfs_rq);
	int decayed;

	if (se->avg.last_update_time && !(flags & SKIP_AGE_LOAD))
		__update_load_avg_se(now, cfs_rq, se);
	decayed = update_cfs_rq_load_avg(now, cfs_rq);
	decayed |= propagate_entity_load_avg(se);
	if (!se->avg.last_update_time && (flags & DO_ATTACH)) {
		attach_entity_load_avg(cfs_rq, se);
		update_tg_load_avg(cfs_rq);
		decayed = 1;
	} else if (flags & DO_DETACH) {
		detach_entity_load_avg(cfs_rq, se);
		update_tg_load_avg(cfs_rq);
	} else if (decayed && (flags & UPDATE_TG)) {
		update_tg_load_avg(cfs_rq);
	}
	if (decayed)
		cfs_rq_util_change(cfs_rq, 0);
}

/* Virtual time. */

static void update_curr(struct cfs_rq *cfs_rq)
{
	struct sched_entity *curr = cfs_rq->curr;
	u64 now = rq_clock_task(rq_of(cfs_rq));

	if (unlikely(!curr))
		return;
	s64 delta_exec = (s64)(now - curr->exec_start);
	if (unlikely(delta_exec <= 0))
		return;
	curr->exec_start = now;
	if (schedstat_enabled() && entity_is_task(curr)) {
		struct sched_statistics *st = &task_of(curr)->stats;
		if ((u64)delta_exec > st->exec_max)
			st->exec_max = delta_exec;
	}
	curr->sum_exec_runtime += delta_exec;
	schedstat_add(cfs_rq->exec_clock, delta_exec);
	curr->vruntime += calc_delta_fair(delta_exec, curr);
	update_min_vruntime(cfs_rq);
	account_cfs_rq_runtime(cfs_rq, delta_exec);
}

void update_curr_fair_rq(struct rq *rq)
{
	update_curr(cfs_rq_of(&rq->curr->se));
}

static void update_curr_fair(struct rq *rq)
{
	update_curr_fair_rq(rq);
}

void place_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int initial)
{
	u64 vruntime = cfs_rq->min_vruntime;

	if (initial && sched_feat(START_DEBIT))
		vruntime += sched_vslice(cfs_rq, se);
	if (!initial) {
		unsigned long thresh = se_is_idle(se) ? sysctl_sched_min_granularity : sysctl_sched_latency;
		if (sched_feat(GENTLE_FAIR_SLEEPERS))
			thresh >>= 1;
		vruntime -= thresh;
	}
	/* A very long sleeper: its old vruntime may have wrapped, take the fresh one. */
	u64 now = rq_clock_task(rq_of(cfs_rq));
	if (se->exec_start != 0 && (s64)(now - se->exec_start) > 0 && now - se->exec_start > (1ULL << 53))
		se->vruntime = vruntime;
	else
		se->vruntime = max_vruntime(se->vruntime, vruntime);
}

static void check_spread(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	s64 d = (s64)(se->vruntime - cfs_rq->min_vruntime);
	if (d < 0)
		d = -d;
	if (d > 3 * (s64)sysctl_sched_latency)
		schedstat_inc(cfs_rq->nr_spread_over);
}

static void account_entity_enqueue(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	update_load_add(&cfs_rq->load, se->load.weight);
	if (entity_is_task(se))
		list_add(&se->group_node, &rq_of(cfs_rq)->cfs_tasks);
	cfs_rq->nr_running++;
	if (se_is_idle(se))
		cfs_rq->idle_nr_running++;
}

static void account_entity_dequeue(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	update_load_sub(&cfs_rq->load, se->load.weight);
	if (entity_is_task(se))
		list_del_init(&se->group_node);
	cfs_rq->nr_running--;
	if (se_is_idle(se))
		cfs_rq->idle_nr_running--;
}

void enqueue_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags)
{
	bool renorm = !(flags & ENQUEUE_WAKEUP) || (flags & ENQUEUE_MIGRATED);
	bool curr = cfs_rq->curr == se;

	if (renorm && curr)
		se->vruntime += cfs_rq->min_vruntime;
	update_curr(cfs_rq);
	if (renorm && !curr)
		se->vruntime += cfs_rq->min_vruntime;
	update_load_avg(cfs_rq, se, UPDATE_TG | DO_ATTACH);
	se_update_runnable(se);
	update_cfs_group(se);
	account_entity_enqueue(cfs_rq, se);
	if (flags & ENQUEUE_WAKEUP)
		place_entity(cfs_rq, se, 0);
	if (flags & ENQUEUE_MIGRATED)
		se->exec_start = 0;
	if (schedstat_enabled() && !curr && entity_is_task(se))
		task_of(se)->stats.wait_start = rq_clock(rq_of(cfs_rq));
	check_spread(cfs_rq, se);
	if (!curr)
		__enqueue_entity(cfs_rq, se);
	se->on_rq = 1;
	if (cfs_rq->nr_running == 1) {
		check_enqueue_throttle(cfs_rq);
		if (!throttled_hierarchy(cfs_rq))
			list_add_leaf_cfs_rq(cfs_rq);
	}
}

/* Buddy marks run up the hierarchy: clear them as far as they point at us. */
#define DEFINE_CLEAR_BUDDY(field) \
	static void __clear_buddies_##field(struct sched_entity *se) \
	{ \
		for_each_sched_entity(se) { \
			struct cfs_rq *cfs_rq = cfs_rq_of(se); \
			if (cfs_rq->field != se) \
				break; \
			cfs_rq->field = nullptr; \
		} \
	}
DEFINE_CLEAR_BUDDY(last)
DEFINE_CLEAR_BUDDY(next)
DEFINE_CLEAR_BUDDY(skip)

static void clear_buddies(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	if (cfs_rq->last == se)
		__clear_buddies_last(se);
	if (cfs_rq->next == se)
		__clear_buddies_next(se);
	if (cfs_rq->skip == se)
		__clear_buddies_skip(se);
}

static void update_stats_wait_end(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	if (!schedstat_enabled() || !entity_is_task(se))
		return;
	struct sched_statistics *st = &task_of(se)->stats;
	if (!st->wait_start)
		return;
	u64 delta = rq_clock(rq_of(cfs_rq)) - st->wait_start;
	if (delta > st->wait_max)
		st->wait_max = delta;
	st->wait_count++;
	st->wait_sum += delta;
	st->wait_start = 0;
}

void dequeue_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags)
{
	int action = UPDATE_TG;

	if (entity_is_task(se) && task_on_rq_migrating(task_of(se)))
		action |= DO_DETACH;
	update_curr(cfs_rq);
	update_load_avg(cfs_rq, se, action);
	se_update_runnable(se);
	update_stats_wait_end(cfs_rq, se);
	clear_buddies(cfs_rq, se);
	if (se != cfs_rq->curr)
		__dequeue_entity(cfs_rq, se);
	se->on_rq = 0;
	account_entity_dequeue(cfs_rq, se);
	if (!(flags & DEQUEUE_SLEEP))
		se->vruntime -= cfs_rq->min_vruntime;
	return_cfs_rq_runtime(cfs_rq);
	update_cfs_group(se);
	if ((flags & (DEQUEUE_SAVE | DEQUEUE_MOVE)) != DEQUEUE_SAVE)
		update_min_vruntime(cfs_rq);
}

static void set_next_buddy(struct sched_entity *se);

/* Ends p's slice at its exact end rather than on the next tick. */
static void hrtick_start_fair(struct rq *rq, struct task_struct *p)
{
	struct sched_entity *se = &p->se;

	WARN_ON_ONCE(task_rq(p) != rq);
	if (rq->cfs.h_nr_running <= 1)
		return;
	u64 slice = sched_slice(cfs_rq_of(se), se);
	u64 ran = se->sum_exec_runtime - se->prev_sum_exec_runtime;
	s64 delta = (s64)(slice - ran);
	if (delta < 0) {
		if (task_current(rq, p))
			resched_curr(rq);
		return;
	}
	hrtick_start(rq, (u64)delta);
}

/* Re-arm after a queue change: stricter test, fewer than sched_nr_latency entities. */
static void hrtick_update(struct rq *rq)
{
	struct task_struct *curr = rq->curr;
	if (!hrtick_enabled_fair(rq) || curr->sched_class != &fair_sched_class)
		return;
	if (cfs_rq_of(&curr->se)->nr_running < sched_nr_latency)
		hrtick_start_fair(rq, curr);
}

static void util_est_enqueue(struct cfs_rq *cfs_rq, struct task_struct *p)
{
	if (!sched_feat(UTIL_EST))
		return;
	unsigned int est = p->se.avg.util_est.ewma;
	unsigned int enq = p->se.avg.util_est.enqueued & ~UTIL_AVG_UNCHANGED;
	cfs_rq->avg.util_est.enqueued += est > enq ? est : enq;
}

static void util_est_dequeue(struct cfs_rq *cfs_rq, struct task_struct *p)
{
	if (!sched_feat(UTIL_EST))
		return;
	unsigned int est = p->se.avg.util_est.ewma;
	unsigned int enq = p->se.avg.util_est.enqueued & ~UTIL_AVG_UNCHANGED;
	unsigned int v = est > enq ? est : enq;
	unsigned int cur = cfs_rq->avg.util_est.enqueued;
	cfs_rq->avg.util_est.enqueued = cur > v ? cur - v : 0;
}

static void util_est_update(struct cfs_rq *cfs_rq, struct task_struct *p, bool task_sleep)
{
	if (!sched_feat(UTIL_EST) || !task_sleep)
		return;
	struct util_est ue = p->se.avg.util_est;
	if (ue.enqueued & UTIL_AVG_UNCHANGED)
		return;
	unsigned int last_enqueued = ue.enqueued;
	ue.enqueued = (unsigned int)READ_ONCE(p->se.avg.util_avg);
	if (sched_feat(UTIL_EST_FASTUP) && ue.ewma < ue.enqueued) {
		ue.ewma = ue.enqueued;
		goto done;
	}
	{
		long last_ewma_diff = (long)ue.enqueued - (long)ue.ewma;
		long diff = (long)last_enqueued - (long)ue.enqueued;
		if (last_ewma_diff < 10 && last_ewma_diff > -10 && diff < 10 && diff > -10)
			return;
		if (ue.enqueued > rq_of(cfs_rq)->cpu_capacity_orig)
			return;
		long ewma = (long)(ue.ewma << UTIL_EST_WEIGHT_SHIFT) + last_ewma_diff;
		ue.ewma = (unsigned int)(ewma >> UTIL_EST_WEIGHT_SHIFT);
	}
done:
	ue.enqueued |= UTIL_AVG_UNCHANGED;
	p->se.avg.util_est = ue;
}

/*
 * A task joins its group's queue; each group entity above it that was not
 * queued joins its parent's, and the counts of the rest of the branch grow.
 * A throttled queue on the way keeps the task out of the processor's count.
 */
static void enqueue_task_fair(struct rq *rq, struct task_struct *p, int flags)
{
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq;
	int idle_h_nr_running = task_has_idle_policy(p);

	/* The queue follows the processor: paths that moved the task without
	 * telling the class are caught here. */
	if (unlikely(!se->cfs_rq || rq_of(se->cfs_rq) != rq))
		set_task_rq(p, cpu_of(rq));
	util_est_enqueue(&rq->cfs, p);
	if (p->in_iowait)
		cpufreq_update_util(rq, SCHED_CPUFREQ_IOWAIT);
	for_each_sched_entity(se) {
		if (se->on_rq)
			break;
		cfs_rq = cfs_rq_of(se);
		enqueue_entity(cfs_rq, se, flags);
		cfs_rq->h_nr_running++;
		cfs_rq->idle_h_nr_running += idle_h_nr_running;
		if (cfs_rq_is_idle(cfs_rq))
			idle_h_nr_running = 1;
		if (cfs_rq_throttled(cfs_rq))
			goto enqueue_throttle;
		flags = ENQUEUE_WAKEUP;
	}
	for_each_sched_entity(se) {
		cfs_rq = cfs_rq_of(se);
		update_load_avg(cfs_rq, se, UPDATE_TG);
		se_update_runnable(se);
		update_cfs_group(se);
		cfs_rq->h_nr_running++;
		cfs_rq->idle_h_nr_running += idle_h_nr_running;
		if (cfs_rq_is_idle(cfs_rq))
			idle_h_nr_running = 1;
		if (cfs_rq_throttled(cfs_rq))
			goto enqueue_throttle;
	}
	add_nr_running(rq, 1);
enqueue_throttle:
	/* Stopped at a throttled queue: the branch above still joins the leaf list. */
	if (cfs_bandwidth_used()) {
		for_each_sched_entity(se)
			if (list_add_leaf_cfs_rq(cfs_rq_of(se)))
				break;
	}
	assert_list_leaf_cfs_rq(rq);
	hrtick_update(rq);
}

static void dequeue_task_fair(struct rq *rq, struct task_struct *p, int flags)
{
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	bool task_sleep = flags & DEQUEUE_SLEEP;
	bool was_sched_idle = rq->nr_running && rq->nr_running == rq->cfs.idle_h_nr_running;

	int idle_h_nr_running = task_has_idle_policy(p);

	util_est_dequeue(&rq->cfs, p);
	for_each_sched_entity(se) {
		cfs_rq = cfs_rq_of(se);
		dequeue_entity(cfs_rq, se, flags);
		cfs_rq->h_nr_running--;
		cfs_rq->idle_h_nr_running -= idle_h_nr_running;
		if (cfs_rq_is_idle(cfs_rq))
			idle_h_nr_running = 1;
		if (cfs_rq_throttled(cfs_rq))
			goto dequeue_throttle;
		/* The parent still has entities: the rest of the branch stays queued. */
		if (cfs_rq->load.weight) {
			se = parent_entity(se);
			if (task_sleep && se && !throttled_hierarchy(cfs_rq))
				set_next_buddy(se);
			break;
		}
		flags |= DEQUEUE_SLEEP;
	}
	for_each_sched_entity(se) {
		cfs_rq = cfs_rq_of(se);
		update_load_avg(cfs_rq, se, UPDATE_TG);
		se_update_runnable(se);
		update_cfs_group(se);
		cfs_rq->h_nr_running--;
		cfs_rq->idle_h_nr_running -= idle_h_nr_running;
		if (cfs_rq_is_idle(cfs_rq))
			idle_h_nr_running = 1;
		if (cfs_rq_throttled(cfs_rq))
			goto dequeue_throttle;
	}
	sub_nr_running(rq, 1);
	if (!was_sched_idle && rq->nr_running && rq->nr_running == rq->cfs.idle_h_nr_running)
		rq->next_balance = sched_jiffies();
dequeue_throttle:
	util_est_update(&rq->cfs, p, task_sleep);
	hrtick_update(rq);
}

/* Buddies and wake-up preemption. */

static int wakeup_preempt_entity(struct sched_entity *curr, struct sched_entity *se)
{
	s64 vdiff = (s64)(curr->vruntime - se->vruntime);
	if (vdiff <= 0)
		return -1;
	s64 gran = (s64)calc_delta_fair(sysctl_sched_wakeup_granularity, se);
	if (vdiff > gran)
		return 1;
	return 0;
}

static void set_last_buddy(struct sched_entity *se)
{
	for_each_sched_entity(se) {
		if (WARN_ONCE(!se->on_rq, "!se->on_rq") || se_is_idle(se))
			return;
		cfs_rq_of(se)->last = se;
	}
}

static void set_next_buddy(struct sched_entity *se)
{
	for_each_sched_entity(se) {
		if (WARN_ONCE(!se->on_rq, "!se->on_rq") || se_is_idle(se))
			return;
		cfs_rq_of(se)->next = se;
	}
}

static void set_skip_buddy(struct sched_entity *se)
{
	for_each_sched_entity(se)
		cfs_rq_of(se)->skip = se;
}

static void check_preempt_wakeup(struct rq *rq, struct task_struct *p, int wake_flags)
{
	struct task_struct *curr = rq->curr;
	struct sched_entity *se = &curr->se, *pse = &p->se;
	struct cfs_rq *cfs_rq = task_cfs_rq(curr);
	int scale = cfs_rq->nr_running >= sched_nr_latency;
	int tse_is_idle, pse_is_idle;
	int next_buddy_marked = 0;

	if (unlikely(se == pse))
		return;
	if (sched_feat(NEXT_BUDDY) && scale && !(wake_flags & WF_FORK)) {
		set_next_buddy(pse);
		next_buddy_marked = 1;
	}
	if (test_tsk_need_resched(curr))
		return;
	if (unlikely(task_has_idle_policy(curr)) && likely(!task_has_idle_policy(p)))
		goto preempt;
	if (unlikely(p->policy != SCHED_NORMAL) || !sched_feat(WAKEUP_PREEMPTION))
		return;
	/* Compare the entities that share a queue: the task's own or its groups'. */
	find_matching_se(&se, &pse);
	tse_is_idle = se_is_idle(se);
	pse_is_idle = se_is_idle(pse);
	if (tse_is_idle && !pse_is_idle)
		goto preempt;
	if (pse_is_idle && !tse_is_idle)
		return;
	update_curr(cfs_rq_of(se));
	if (wakeup_preempt_entity(se, pse) == 1) {
		if (!next_buddy_marked)
			set_next_buddy(pse);
		goto preempt;
	}
	return;
preempt:
	resched_curr(rq);
	se = &curr->se;
	if (unlikely(!se->on_rq || curr == rq->idle))
		return;
	if (sched_feat(LAST_BUDDY) && scale && entity_is_task(se))
		set_last_buddy(se);
}

/* Picking. */

static struct sched_entity *pick_next_entity(struct cfs_rq *cfs_rq, struct sched_entity *curr)
{
	struct sched_entity *left = __pick_first_entity(cfs_rq);
	struct sched_entity *se;

	if (!left || (curr && entity_before(curr, left)))
		left = curr;
	se = left;
	if (cfs_rq->skip && cfs_rq->skip == se) {
		struct sched_entity *second;
		if (se == curr) {
			second = __pick_first_entity(cfs_rq);
		} else {
			second = __pick_next_entity(se);
			if (!second || (curr && entity_before(curr, second)))
				second = curr;
		}
		if (second && wakeup_preempt_entity(second, left) < 1)
			se = second;
	}
	if (cfs_rq->next && wakeup_preempt_entity(cfs_rq->next, left) < 1)
		se = cfs_rq->next;
	else if (cfs_rq->last && wakeup_preempt_entity(cfs_rq->last, left) < 1)
		se = cfs_rq->last;
	return se;
}

static void set_next_entity(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	clear_buddies(cfs_rq, se);
	if (se->on_rq) {
		update_stats_wait_end(cfs_rq, se);
		__dequeue_entity(cfs_rq, se);
		update_load_avg(cfs_rq, se, UPDATE_TG);
	}
	se->exec_start = rq_clock_task(rq_of(cfs_rq));
	cfs_rq->curr = se;
	if (schedstat_enabled() && entity_is_task(se) && rq_of(cfs_rq)->cfs.load.weight >= 2 * se->load.weight) {
		struct sched_statistics *st = &task_of(se)->stats;
		u64 ran = se->sum_exec_runtime - se->prev_sum_exec_runtime;
		if (ran > st->slice_max)
			st->slice_max = ran;
	}
	se->prev_sum_exec_runtime = se->sum_exec_runtime;
}

static void put_prev_entity(struct cfs_rq *cfs_rq, struct sched_entity *prev)
{
	if (prev->on_rq)
		update_curr(cfs_rq);
	/* A queue that ran out of run time leaves its parent here. */
	check_cfs_rq_runtime(cfs_rq);
	check_spread(cfs_rq, prev);
	if (prev->on_rq) {
		if (schedstat_enabled() && entity_is_task(prev))
			task_of(prev)->stats.wait_start = rq_clock(rq_of(cfs_rq));
		__enqueue_entity(cfs_rq, prev);
		update_load_avg(cfs_rq, prev, 0);
	}
	cfs_rq->curr = nullptr;
}

/*
 * Test-only entries for the pick benchmark, on a queue of the caller's own
 * whose entities are not tasks: queue an entity, and one pick of the
 * leftmost entity with its return to the tree after delta of virtual time.
 */
void fair_bench_enqueue(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	se->on_rq = 1;
	__enqueue_entity(cfs_rq, se);
	cfs_rq->nr_running++;
	update_load_add(&cfs_rq->load, se->load.weight);
}

struct sched_entity *fair_bench_pick_put(struct cfs_rq *cfs_rq, u64 delta)
{
	struct sched_entity *se = pick_next_entity(cfs_rq, nullptr);
	set_next_entity(cfs_rq, se);
	se->vruntime += delta;
	put_prev_entity(cfs_rq, se);
	return se;
}

static void update_idle_rq_clock_pelt(struct rq *rq)
{
	u32 divider = ((LOAD_AVG_MAX - 1024) << SCHED_CAPACITY_SHIFT) - LOAD_AVG_MAX;
	u32 util_sum = rq->cfs.avg.util_sum + rq->avg_rt.util_sum + rq->avg_dl.util_sum;
	if (util_sum >= divider)
		rq->lost_idle_time += rq->clock_task - rq->clock_pelt;
	rq->clock_pelt = rq->clock_task;
	rq->clock_idle = rq->clock;
	rq->clock_pelt_idle = rq->clock_pelt - rq->lost_idle_time;
}

struct task_struct *pick_next_task_fair(struct rq *rq, struct task_struct *prev, struct rq_flags *rf)
{
	struct cfs_rq *cfs_rq;
	struct sched_entity *se;
	struct task_struct *p;
	int new_tasks;

again:
	cfs_rq = &rq->cfs;
	if (!cfs_rq->nr_running)
		goto idle;
	if (!prev || prev->sched_class != &fair_sched_class)
		goto simple;

	/*
	 * Walk down from the top, updating the current entity of each level
	 * on the way; then put and set only the levels where the previous and
	 * the next task's branches differ.
	 */
	do {
		struct sched_entity *curr = cfs_rq->curr;
		if (curr) {
			if (curr->on_rq)
				update_curr(cfs_rq);
			else
				curr = nullptr;
			if (unlikely(check_cfs_rq_runtime(cfs_rq))) {
				cfs_rq = &rq->cfs;
				if (!cfs_rq->nr_running)
					goto idle;
				goto simple;
			}
		}
		se = pick_next_entity(cfs_rq, curr);
		cfs_rq = group_cfs_rq(se);
	} while (cfs_rq);
	p = task_of(se);
	if (prev != p) {
		struct sched_entity *pse = &prev->se;
		while (!(cfs_rq = is_same_group(se, pse))) {
			int se_depth = se->depth, pse_depth = pse->depth;
			if (se_depth <= pse_depth) {
				put_prev_entity(cfs_rq_of(pse), pse);
				pse = parent_entity(pse);
			}
			if (se_depth >= pse_depth) {
				set_next_entity(cfs_rq_of(se), se);
				se = parent_entity(se);
			}
		}
		put_prev_entity(cfs_rq, pse);
		set_next_entity(cfs_rq, se);
	}
	goto done;

simple:
	if (prev)
		put_prev_task(rq, prev);
	/* Putting prev may have throttled the only branch there was. */
	cfs_rq = &rq->cfs;
	if (!cfs_rq->nr_running)
		goto idle;
	do {
		se = pick_next_entity(cfs_rq, nullptr);
		set_next_entity(cfs_rq, se);
		cfs_rq = group_cfs_rq(se);
	} while (cfs_rq);
	p = task_of(se);
done:
	list_move(&p->se.group_node, &rq->cfs_tasks);
	if (hrtick_enabled_fair(rq))
		hrtick_start_fair(rq, p);
	return p;

idle:
	if (!rf)
		return nullptr;
	new_tasks = sched_balance_newidle(rq, rf);
	if (new_tasks < 0)
		return RETRY_TASK;
	if (new_tasks > 0)
		goto again;
	update_idle_rq_clock_pelt(rq);
	return nullptr;
}

static struct task_struct *__pick_next_task_fair(struct rq *rq)
{
	return pick_next_task_fair(rq, nullptr, nullptr);
}

static struct task_struct *pick_task_fair(struct rq *rq)
{
	struct cfs_rq *cfs_rq = &rq->cfs;
	struct sched_entity *se;

again:
	if (!cfs_rq->nr_running)
		return nullptr;
	do {
		struct sched_entity *curr = cfs_rq->curr;
		if (curr) {
			if (curr->on_rq)
				update_curr(cfs_rq);
			else
				curr = nullptr;
			if (unlikely(check_cfs_rq_runtime(cfs_rq))) {
				cfs_rq = &rq->cfs;
				goto again;
			}
		}
		se = pick_next_entity(cfs_rq, curr);
		cfs_rq = group_cfs_rq(se);
	} while (cfs_rq);
	return task_of(se);
}

static void put_prev_task_fair(struct rq *rq, struct task_struct *prev)
{
	struct sched_entity *se = &prev->se;

	/* Already put on the way to an empty pick. */
	if (cfs_rq_of(se)->curr != se)
		return;
	for_each_sched_entity(se)
		put_prev_entity(cfs_rq_of(se), se);
}

static void set_next_task_fair(struct rq *rq, struct task_struct *p, bool first)
{
	struct sched_entity *se = &p->se;
	if (task_on_rq_queued(p))
		list_move(&se->group_node, &rq->cfs_tasks);
	for_each_sched_entity(se) {
		struct cfs_rq *cfs_rq = cfs_rq_of(se);
		set_next_entity(cfs_rq, se);
		/* Make sure the run time the queue needs is there. */
		account_cfs_rq_runtime(cfs_rq, 0);
	}
}

static void yield_task_fair(struct rq *rq)
{
	struct task_struct *curr = rq->curr;
	struct cfs_rq *cfs_rq = task_cfs_rq(curr);
	struct sched_entity *se = &curr->se;

	if (unlikely(rq->nr_running == 1))
		return;
	clear_buddies(cfs_rq, se);
	if (curr->policy != SCHED_BATCH) {
		update_rq_clock(rq);
		update_curr(cfs_rq);
		rq_clock_skip_update(rq);
	}
	set_skip_buddy(se);
}

static bool yield_to_task_fair(struct rq *rq, struct task_struct *p)
{
	struct sched_entity *se = &p->se;
	if (!se->on_rq || throttled_hierarchy(cfs_rq_of(se)))
		return false;
	set_next_buddy(se);
	yield_task_fair(rq);
	return true;
}

/* Tick. */

static void check_preempt_tick(struct cfs_rq *cfs_rq, struct sched_entity *curr)
{
	u64 ideal_runtime = sched_slice(cfs_rq, curr);
	u64 delta_exec = curr->sum_exec_runtime - curr->prev_sum_exec_runtime;

	if (delta_exec > ideal_runtime) {
		resched_curr(rq_of(cfs_rq));
		clear_buddies(cfs_rq, curr);
		return;
	}
	if (delta_exec < sysctl_sched_min_granularity)
		return;
	struct sched_entity *se = __pick_first_entity(cfs_rq);
	if (!se)
		return;
	s64 delta = (s64)(curr->vruntime - se->vruntime);
	if (delta < 0)
		return;
	if ((u64)delta > ideal_runtime)
		resched_curr(rq_of(cfs_rq));
}

static void entity_tick(struct cfs_rq *cfs_rq, struct sched_entity *curr, int queued)
{
	update_curr(cfs_rq);
	update_load_avg(cfs_rq, curr, UPDATE_TG);
	update_cfs_group(curr);
	if (queued) {
		resched_curr(rq_of(cfs_rq));
		return;
	}
	if (cfs_rq->nr_running > 1)
		check_preempt_tick(cfs_rq, curr);
}

static void task_tick_fair(struct rq *rq, struct task_struct *curr, int queued)
{
	struct sched_entity *se = &curr->se;

	for_each_sched_entity(se)
		entity_tick(cfs_rq_of(se), se, queued);
	update_overutilized_status(rq);
}

static void task_fork_fair(struct task_struct *p)
{
	struct sched_entity *se = &p->se, *curr;
	struct rq *rq = this_rq();
	struct rq_flags rf;

	rq_lock(rq, &rf);
	update_rq_clock(rq);
	set_task_rq(p, cpu_of(rq));
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	curr = cfs_rq->curr;
	if (curr) {
		update_curr(cfs_rq);
		se->vruntime = curr->vruntime;
	}
	place_entity(cfs_rq, se, 1);
	if (sysctl_sched_child_runs_first && curr && entity_before(curr, se)) {
		u64 tmp = curr->vruntime;
		curr->vruntime = se->vruntime;
		se->vruntime = tmp;
		resched_curr(rq);
	}
	se->vruntime -= cfs_rq->min_vruntime;
	rq_unlock(rq, &rf);
}

/* A dead task's blocked load leaves its queue now rather than decaying there. */
static void task_dead_fair(struct task_struct *p)
{
	rcu_read_lock();
	if (p->se.avg.last_update_time && p->se.cfs_rq)
		remove_entity_load_avg(&p->se);
	rcu_read_unlock();
}

bool vruntime_normalized(struct task_struct *p)
{
	struct sched_entity *se = &p->se;
	if (p->on_rq)
		return true;
	/* A task that never ran still carries the relative vruntime of its fork. */
	if (!se->sum_exec_runtime)
		return true;
	return false;
}

static void switched_from_fair(struct rq *rq, struct task_struct *p)
{
	detach_task_cfs_rq(p);
}

static void switched_to_fair(struct rq *rq, struct task_struct *p)
{
	if (unlikely(!p->se.cfs_rq || rq_of(p->se.cfs_rq) != rq))
		set_task_rq(p, cpu_of(rq));
	attach_task_cfs_rq(p);
	if (task_on_rq_queued(p)) {
		if (task_current(rq, p))
			resched_curr(rq);
		else
			check_preempt_curr(rq, p, 0);
	}
}

static void prio_changed_fair(struct rq *rq, struct task_struct *p, int oldprio)
{
	if (!task_on_rq_queued(p))
		return;
	if (rq->cfs.nr_running == 1)
		return;
	if (task_current(rq, p)) {
		if (p->prio > oldprio)
			resched_curr(rq);
	} else {
		check_preempt_curr(rq, p, 0);
	}
}

static unsigned int get_rr_interval_fair(struct rq *rq, struct task_struct *task)
{
	if (!rq->cfs.load.weight)
		return 0;
	return (unsigned int)(sched_slice(cfs_rq_of(&task->se), &task->se) / TICK_NSEC);
}

void reweight_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, unsigned long weight)
{
	if (se->on_rq) {
		if (cfs_rq->curr == se)
			update_curr(cfs_rq);
		update_load_sub(&cfs_rq->load, se->load.weight);
	}
	sub_positive(&cfs_rq->avg.load_avg, se->avg.load_avg);
	sub_positive(&cfs_rq->avg.load_sum, scale_load_down(se->load.weight) * se->avg.load_sum);
	if (cfs_rq->avg.load_sum < (u64)cfs_rq->avg.load_avg * PELT_MIN_DIVIDER)
		cfs_rq->avg.load_sum = (u64)cfs_rq->avg.load_avg * PELT_MIN_DIVIDER;

	update_load_set(&se->load, weight);
	u32 divider = PELT_MIN_DIVIDER + se->avg.period_contrib;
	se->avg.load_avg = scale_load_down(se->load.weight) * se->avg.load_sum / divider;

	cfs_rq->avg.load_avg += se->avg.load_avg;
	cfs_rq->avg.load_sum += scale_load_down(se->load.weight) * se->avg.load_sum;
	if (se->on_rq)
		update_load_add(&cfs_rq->load, se->load.weight);
}

void reweight_task(struct task_struct *p, int prio)
{
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq = se->cfs_rq ? se->cfs_rq : task_group(p)->cfs_rq[task_cpu(p)];
	unsigned long weight;
	u32 inv;

	if (task_has_idle_policy(p)) {
		weight = scale_load(WEIGHT_IDLEPRIO);
		inv = WMULT_IDLEPRIO;
	} else {
		weight = scale_load(sched_prio_to_weight[prio]);
		inv = sched_prio_to_wmult[prio];
	}
	reweight_entity(cfs_rq, se, weight);
	se->load.inv_weight = inv;
}

static void rq_online_fair(struct rq *rq)
{
	update_sysctl();
	update_runtime_enabled(rq);
}

static void rq_offline_fair(struct rq *rq)
{
	update_sysctl();
	unthrottle_offline_cfs_rqs(rq);
}

void init_cfs_rq(struct cfs_rq *cfs_rq)
{
	cfs_rq->tasks_timeline = RB_ROOT_CACHED;
	cfs_rq->min_vruntime = (u64)(-(1LL << 20));
	raw_spin_lock_init(&cfs_rq->removed.lock);
	INIT_LIST_HEAD(&cfs_rq->leaf_cfs_rq_list);
	INIT_LIST_HEAD(&cfs_rq->throttled_list);
}

/*
 * A task changing processor. A queued one was dequeued with its virtual
 * runtime made relative already. A sleeping one carries the old queue's
 * absolute virtual runtime: a waking one is made relative (its enqueue adds
 * the new queue's minimum), one moved while asleep is carried over to the
 * new queue's scale; a new one is relative since its fork. Its averages
 * are taken out of the old queue (a queued one was detached by its dequeue)
 * and attached to the new queue at its enqueue.
 */
/*
 * A task leaving an idle processor: its old queue's clock stopped when the
 * processor went idle, so the task's average is aged by the idle time
 * since, estimated from the queue's idle stamps, before it moves.
 */
static bool load_avg_is_decayed(struct sched_avg *sa)
{
	if (sa->load_sum || sa->util_sum || sa->runnable_sum)
		return false;
	WARN_ONCE(sa->load_avg || sa->util_avg || sa->runnable_avg,
		  "sa->load_avg || sa->util_avg || sa->runnable_avg");
	return true;
}

static void migrate_se_pelt_lag(struct sched_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	struct rq *rq = rq_of(cfs_rq);
	u64 throttled, now, lut;
	bool is_idle;

	if (load_avg_is_decayed(&se->avg))
		return;
	rcu_read_lock();
	is_idle = is_idle_task(rcu_dereference(rq->curr));
	rcu_read_unlock();
	if (!is_idle)
		return;
	throttled = READ_ONCE(cfs_rq->throttled_pelt_idle);
	if (throttled == U64_MAX)
		return;
	now = READ_ONCE(rq->clock_pelt_idle) - throttled;
	lut = READ_ONCE(cfs_rq->avg.last_update_time);
	if (now < lut)
		now = lut;
	else
		now += sched_clock_cpu(cpu_of(rq)) - READ_ONCE(rq->clock_idle);
	___update_load_sum(now, &se->avg, 0, 0, 0);
}

static void migrate_task_rq_fair(struct task_struct *p, int new_cpu)
{
	struct sched_entity *se = &p->se;

	unsigned int state = READ_ONCE(p->__state);

	/* A new task (still running state, not queued) is relative since its fork.
	 * The scales are those of the task's own queues in its group. */
	if (!task_on_rq_migrating(p) && state != TASK_RUNNING) {
		se->vruntime -= READ_ONCE(cfs_rq_of(se)->min_vruntime);
		if (state != TASK_WAKING)
			se->vruntime += READ_ONCE(task_group(p)->cfs_rq[new_cpu]->min_vruntime);
	}
	/* Attached to the old queue (not new, not moved since): its load leaves it. */
	if (!task_on_rq_migrating(p) && se->avg.last_update_time && se->cfs_rq) {
		remove_entity_load_avg(se);
		migrate_se_pelt_lag(se);
	}
	se->avg.last_update_time = 0;
	se->exec_start = 0;
}

void init_fair_class(struct sched_class *c)
{
	c->enqueue_task = enqueue_task_fair;
	c->dequeue_task = dequeue_task_fair;
	c->yield_task = yield_task_fair;
	c->yield_to_task = yield_to_task_fair;
	c->check_preempt_curr = check_preempt_wakeup;
	c->pick_next_task = __pick_next_task_fair;
	c->put_prev_task = put_prev_task_fair;
	c->set_next_task = set_next_task_fair;
	c->balance = balance_fair;
	c->select_task_rq = select_task_rq_fair;
	c->migrate_task_rq = migrate_task_rq_fair;
	c->pick_task = pick_task_fair;
	c->set_cpus_allowed = set_cpus_allowed_common;
	c->rq_online = rq_online_fair;
	c->rq_offline = rq_offline_fair;
	c->task_tick = task_tick_fair;
	c->task_fork = task_fork_fair;
	c->task_dead = task_dead_fair;
	c->switched_from = switched_from_fair;
	c->switched_to = switched_to_fair;
	c->prio_changed = prio_changed_fair;
	c->get_rr_interval = get_rr_interval_fair;
	c->update_curr = update_curr_fair;
	c->task_change_group = task_change_group_fair;
}
