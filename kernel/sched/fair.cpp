// SPDX-License-Identifier: GPL-2.0
/*
 * The fair class: entities ordered by virtual runtime in a tree with a
 * cached leftmost node, weighted slices, wake-up and tick preemption, and
 * the per-entity load signals.
 */
#include "sched.h"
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

static inline struct rq *rq_of(struct cfs_rq *cfs_rq) { return cfs_rq->rq; }
static inline struct cfs_rq *cfs_rq_of(struct sched_entity *se) { return se->cfs_rq; }
static inline struct cfs_rq *task_cfs_rq(struct task_struct *p) { return &task_rq(p)->cfs; }
static inline bool entity_is_task(struct sched_entity *se) { return !se->my_q; }
static inline int se_is_idle(struct sched_entity *se) { return entity_is_task(se) && task_has_idle_policy(task_of(se)); }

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

	struct sched_entity *s = se;
	struct cfs_rq *qcfs = cfs_rq;
	struct load_weight lw = qcfs->load, *load = &qcfs->load;
	if (unlikely(!s->on_rq)) {
		lw = qcfs->load;
		update_load_add(&lw, s->load.weight);
		load = &lw;
	}
	slice = __calc_delta(slice, s->load.weight, load);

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
	if (___update_load_sum(now, &se->avg, !!se->on_rq, se->on_rq ? 1 : 0, cfs_rq->curr == se)) {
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

#define UPDATE_TG 0x1
#define SKIP_AGE_LOAD 0x2
#define DO_ATTACH 0x4

static void attach_entity_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se)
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
}

#define sub_positive(ptr, val) do { \
	__typeof__(*(ptr)) __v = (val), __r = *(ptr); \
	*(ptr) = __r > __v ? __r - __v : 0; \
} while (0)

static void detach_entity_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se)
{
	sub_positive(&cfs_rq->avg.util_avg, se->avg.util_avg);
	sub_positive(&cfs_rq->avg.util_sum, se->avg.util_sum);
	sub_positive(&cfs_rq->avg.runnable_avg, se->avg.runnable_avg);
	sub_positive(&cfs_rq->avg.runnable_sum, se->avg.runnable_sum);
	sub_positive(&cfs_rq->avg.load_avg, se->avg.load_avg);
	sub_positive(&cfs_rq->avg.load_sum, scale_load_down(se->load.weight) * se->avg.load_sum);
	if (cfs_rq->avg.load_sum < (u64)cfs_rq->avg.load_avg * PELT_MIN_DIVIDER)
		cfs_rq->avg.load_sum = (u64)cfs_rq->avg.load_avg * PELT_MIN_DIVIDER;
}

static void update_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags)
{
	u64 now = rq_clock_pelt(rq_of(cfs_rq));

	if (se->avg.last_update_time && !(flags & SKIP_AGE_LOAD))
		__update_load_avg_se(now, cfs_rq, se);
	__update_load_avg_cfs_rq(now, cfs_rq);
	if (!se->avg.last_update_time && (flags & DO_ATTACH))
		attach_entity_load_avg(cfs_rq, se);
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
}

void update_curr_fair_rq(struct rq *rq)
{
	update_curr(cfs_rq_of(&rq->curr->se));
}

static void update_curr_fair(struct rq *rq)
{
	update_curr_fair_rq(rq);
}

static void place_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int initial)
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

static void enqueue_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags)
{
	bool renorm = !(flags & ENQUEUE_WAKEUP) || (flags & ENQUEUE_MIGRATED);
	bool curr = cfs_rq->curr == se;

	if (renorm && curr)
		se->vruntime += cfs_rq->min_vruntime;
	update_curr(cfs_rq);
	if (renorm && !curr)
		se->vruntime += cfs_rq->min_vruntime;
	update_load_avg(cfs_rq, se, UPDATE_TG | DO_ATTACH);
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
}

static void __clear_buddies_last(struct sched_entity *se) { cfs_rq_of(se)->last = nullptr; }
static void __clear_buddies_next(struct sched_entity *se) { cfs_rq_of(se)->next = nullptr; }
static void __clear_buddies_skip(struct sched_entity *se) { cfs_rq_of(se)->skip = nullptr; }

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

static void dequeue_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags)
{
	update_curr(cfs_rq);
	update_load_avg(cfs_rq, se, UPDATE_TG);
	if (entity_is_task(se) && task_on_rq_migrating(task_of(se)))
		detach_entity_load_avg(cfs_rq, se);
	update_stats_wait_end(cfs_rq, se);
	clear_buddies(cfs_rq, se);
	if (se != cfs_rq->curr)
		__dequeue_entity(cfs_rq, se);
	se->on_rq = 0;
	account_entity_dequeue(cfs_rq, se);
	if (!(flags & DEQUEUE_SLEEP))
		se->vruntime -= cfs_rq->min_vruntime;
	if ((flags & (DEQUEUE_SAVE | DEQUEUE_MOVE)) != DEQUEUE_SAVE)
		update_min_vruntime(cfs_rq);
}

/* Hrtick re-arm: stricter test, fewer than sched_nr_latency entities. */
static void hrtick_update(struct rq *rq)
{
	struct task_struct *curr = rq->curr;
	if (!sched_feat(HRTICK) || curr->sched_class != &fair_sched_class)
		return;
	if (cfs_rq_of(&curr->se)->nr_running >= sched_nr_latency)
		return;
	/* No high-resolution timers yet: the periodic tick ends the slice. */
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

static void enqueue_task_fair(struct rq *rq, struct task_struct *p, int flags)
{
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq = &rq->cfs;
	int idle_h_nr_running = task_has_idle_policy(p);

	util_est_enqueue(cfs_rq, p);
	se->cfs_rq = cfs_rq;
	if (!se->on_rq) {
		enqueue_entity(cfs_rq, se, flags);
		cfs_rq->h_nr_running++;
		cfs_rq->idle_h_nr_running += idle_h_nr_running;
		add_nr_running(rq, 1);
	}
	hrtick_update(rq);
}

static void dequeue_task_fair(struct rq *rq, struct task_struct *p, int flags)
{
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	bool task_sleep = flags & DEQUEUE_SLEEP;
	bool was_sched_idle = rq->nr_running && rq->nr_running == cfs_rq->idle_h_nr_running;

	util_est_dequeue(&rq->cfs, p);
	dequeue_entity(cfs_rq, se, flags);
	cfs_rq->h_nr_running--;
	cfs_rq->idle_h_nr_running -= task_has_idle_policy(p);
	sub_nr_running(rq, 1);
	if (!was_sched_idle && rq->nr_running && rq->nr_running == rq->cfs.idle_h_nr_running)
		rq->next_balance = sched_jiffies();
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
	if (WARN_ONCE(!se->on_rq, "!se->on_rq") || se_is_idle(se))
		return;
	cfs_rq_of(se)->last = se;
}

static void set_next_buddy(struct sched_entity *se)
{
	if (WARN_ONCE(!se->on_rq, "!se->on_rq") || se_is_idle(se))
		return;
	cfs_rq_of(se)->next = se;
}

static void set_skip_buddy(struct sched_entity *se)
{
	cfs_rq_of(se)->skip = se;
}

static void check_preempt_wakeup(struct rq *rq, struct task_struct *p, int wake_flags)
{
	struct task_struct *curr = rq->curr;
	struct sched_entity *se = &curr->se, *pse = &p->se;
	struct cfs_rq *cfs_rq = task_cfs_rq(curr);
	int scale = cfs_rq->nr_running >= sched_nr_latency;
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
	update_curr(cfs_rq_of(se));
	if (wakeup_preempt_entity(se, pse) == 1) {
		if (!next_buddy_marked)
			set_next_buddy(pse);
		goto preempt;
	}
	return;
preempt:
	resched_curr(rq);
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
	struct cfs_rq *cfs_rq = &rq->cfs;
	struct sched_entity *se;
	struct task_struct *p;
	int new_tasks;

again:
	if (!cfs_rq->nr_running)
		goto idle;
	if (prev && prev->sched_class == &fair_sched_class) {
		struct sched_entity *curr = cfs_rq->curr;
		if (curr) {
			if (curr->on_rq)
				update_curr(cfs_rq);
			else
				curr = nullptr;
		}
		se = pick_next_entity(cfs_rq, curr);
		p = task_of(se);
		if (prev != p) {
			put_prev_entity(cfs_rq, &prev->se);
			set_next_entity(cfs_rq, se);
		}
		goto done;
	}
	if (prev)
		put_prev_task(rq, prev);
	se = pick_next_entity(cfs_rq, nullptr);
	set_next_entity(cfs_rq, se);
	p = task_of(se);
done:
	list_move(&p->se.group_node, &rq->cfs_tasks);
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
	if (!cfs_rq->nr_running)
		return nullptr;
	struct sched_entity *curr = cfs_rq->curr;
	if (curr) {
		if (curr->on_rq)
			update_curr(cfs_rq);
		else
			curr = nullptr;
	}
	return task_of(pick_next_entity(cfs_rq, curr));
}

static void put_prev_task_fair(struct rq *rq, struct task_struct *prev)
{
	put_prev_entity(cfs_rq_of(&prev->se), &prev->se);
}

static void set_next_task_fair(struct rq *rq, struct task_struct *p, bool first)
{
	struct sched_entity *se = &p->se;
	if (task_on_rq_queued(p))
		list_move(&se->group_node, &rq->cfs_tasks);
	set_next_entity(cfs_rq_of(se), se);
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
	if (!se->on_rq)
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

static void task_tick_fair(struct rq *rq, struct task_struct *curr, int queued)
{
	struct sched_entity *se = &curr->se;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	update_curr(cfs_rq);
	update_load_avg(cfs_rq, se, UPDATE_TG);
	if (queued) {
		resched_curr(rq);
		return;
	}
	if (cfs_rq->nr_running > 1)
		check_preempt_tick(cfs_rq, se);
	update_overutilized_status(rq);
}

static void task_fork_fair(struct task_struct *p)
{
	struct sched_entity *se = &p->se, *curr;
	struct rq *rq = this_rq();
	struct rq_flags rf;

	rq_lock(rq, &rf);
	update_rq_clock(rq);
	struct cfs_rq *cfs_rq = &rq->cfs;
	se->cfs_rq = cfs_rq;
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

static void task_dead_fair(struct task_struct *p)
{
}

static bool vruntime_normalized(struct task_struct *p)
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
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq = &rq->cfs;
	if (!vruntime_normalized(p)) {
		place_entity(cfs_rq, se, 0);
		se->vruntime -= cfs_rq->min_vruntime;
	}
	update_load_avg(cfs_rq, se, 0);
	detach_entity_load_avg(cfs_rq, se);
}

static void switched_to_fair(struct rq *rq, struct task_struct *p)
{
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq = &rq->cfs;
	se->cfs_rq = cfs_rq;
	update_load_avg(cfs_rq, se, 0);
	attach_entity_load_avg(cfs_rq, se);
	if (!vruntime_normalized(p))
		se->vruntime += cfs_rq->min_vruntime;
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

static void reweight_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, unsigned long weight)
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
	struct cfs_rq *cfs_rq = se->cfs_rq ? se->cfs_rq : &task_rq(p)->cfs;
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

static void rq_online_fair(struct rq *rq) { update_sysctl(); }
static void rq_offline_fair(struct rq *rq) { update_sysctl(); }

void init_cfs_rq(struct cfs_rq *cfs_rq)
{
	cfs_rq->tasks_timeline = RB_ROOT_CACHED;
	cfs_rq->min_vruntime = (u64)(-(1LL << 20));
}

/*
 * A task changing processor. A queued one was dequeued with its virtual
 * runtime made relative already. A sleeping one carries the old queue's
 * absolute virtual runtime: a waking one is made relative (its enqueue adds
 * the new queue's minimum), one moved while asleep is carried over to the
 * new queue's scale; a new one is relative since its fork. Its averages start afresh on the new queue; the old
 * queue's share of them decays there as blocked load.
 */
static void migrate_task_rq_fair(struct task_struct *p, int new_cpu)
{
	struct sched_entity *se = &p->se;

	unsigned int state = READ_ONCE(p->__state);

	/* A new task (still running state, not queued) is relative since its fork. */
	if (!task_on_rq_migrating(p) && state != TASK_RUNNING) {
		se->vruntime -= READ_ONCE(task_rq(p)->cfs.min_vruntime);
		if (state != TASK_WAKING)
			se->vruntime += READ_ONCE(cpu_rq(new_cpu)->cfs.min_vruntime);
	}
	se->avg.last_update_time = 0;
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
}
