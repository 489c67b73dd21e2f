// SPDX-License-Identifier: GPL-2.0
/*
 * Group bandwidth: a group with a quota draws run time from its pool in
 * slices, one queue per processor; a queue that finds the pool empty is
 * throttled (its entity leaves the parent's queue with all its tasks) until
 * the period timer refills the pool and hands run time out again. A queue
 * that empties gives back what it will not use, and the slack timer passes
 * that on to the throttled.
 */
#include "fair.h"
#include "bandwidth_math.h"
#include <tarvo/rculist.h>
#include <tarvo/rcupdate.h>
#include <tarvo/mm.h>

unsigned int sysctl_sched_cfs_bandwidth_slice = 5000UL;	/* microseconds */
int __cfs_bandwidth_used;

static inline u64 sched_cfs_bandwidth_slice(void)
{
	return (u64)sysctl_sched_cfs_bandwidth_slice * NSEC_PER_USEC;
}

void cfs_bandwidth_usage_inc(void)
{
	__atomic_add_fetch(&__cfs_bandwidth_used, 1, __ATOMIC_RELAXED);
}

void cfs_bandwidth_usage_dec(void)
{
	__atomic_sub_fetch(&__cfs_bandwidth_used, 1, __ATOMIC_RELAXED);
}

void __refill_cfs_bandwidth_runtime(struct cfs_bandwidth *cfs_b)
{
	if (unlikely(cfs_b->quota == RUNTIME_INF))
		return;
	struct cfs_refill r = cfs_refill_runtime(cfs_b->runtime, cfs_b->quota, cfs_b->burst, cfs_b->runtime_snap);
	if (r.burst_used) {
		cfs_b->burst_time += r.burst_used;
		cfs_b->nr_burst++;
	}
	cfs_b->runtime = r.runtime;
	cfs_b->runtime_snap = r.runtime;
}

/* Moves run time from the pool toward target; true when the queue has some. */
static bool __assign_cfs_rq_runtime(struct cfs_bandwidth *cfs_b, struct cfs_rq *cfs_rq, u64 target_runtime)
{
	bool unlimited = cfs_b->quota == RUNTIME_INF;
	u64 amount = 0;

	if (unlimited) {
		amount = cfs_assign_amount(cfs_rq->runtime_remaining, target_runtime, 0, true);
	} else {
		start_cfs_bandwidth(cfs_b);
		if (cfs_b->runtime > 0) {
			amount = cfs_assign_amount(cfs_rq->runtime_remaining, target_runtime, cfs_b->runtime, false);
			cfs_b->runtime -= amount;
			cfs_b->idle = 0;
		}
	}
	cfs_rq->runtime_remaining += (s64)amount;
	return cfs_rq->runtime_remaining > 0;
}

static bool assign_cfs_rq_runtime(struct cfs_rq *cfs_rq)
{
	struct cfs_bandwidth *cfs_b = tg_cfs_bandwidth(cfs_rq->tg);
	raw_spin_lock(&cfs_b->lock);
	bool ret = __assign_cfs_rq_runtime(cfs_b, cfs_rq, sched_cfs_bandwidth_slice());
	raw_spin_unlock(&cfs_b->lock);
	return ret;
}

void __account_cfs_rq_runtime(struct cfs_rq *cfs_rq, u64 delta_exec)
{
	cfs_rq->runtime_remaining -= (s64)delta_exec;
	if (likely(cfs_rq->runtime_remaining > 0))
		return;
	if (cfs_rq->throttled)
		return;
	/* Out of run time: the running task gives way, and the queue is
	 * throttled when its entity is put back. */
	if (!assign_cfs_rq_runtime(cfs_rq) && likely(cfs_rq->curr))
		resched_curr(rq_of(cfs_rq));
}

/* Throttling and unthrottling. */

static int tg_throttle_down(struct task_group *tg, void *data)
{
	struct rq *rq = (struct rq *)data;
	struct cfs_rq *cfs_rq = tg->cfs_rq[cpu_of(rq)];

	/* The first throttled ancestor freezes the queue's load clock. */
	if (!cfs_rq->throttle_count) {
		cfs_rq->throttled_clock_pelt = rq_clock_pelt(rq);
		list_del_leaf_cfs_rq(cfs_rq);
	}
	cfs_rq->throttle_count++;
	return 0;
}

static int tg_unthrottle_up(struct task_group *tg, void *data)
{
	struct rq *rq = (struct rq *)data;
	struct cfs_rq *cfs_rq = tg->cfs_rq[cpu_of(rq)];

	cfs_rq->throttle_count--;
	if (!cfs_rq->throttle_count) {
		cfs_rq->throttled_clock_pelt_time += rq_clock_pelt(rq) - cfs_rq->throttled_clock_pelt;
		if (!cfs_rq_is_decayed(cfs_rq))
			list_add_leaf_cfs_rq(cfs_rq);
	}
	return 0;
}

bool throttle_cfs_rq(struct cfs_rq *cfs_rq)
{
	struct rq *rq = rq_of(cfs_rq);
	struct cfs_bandwidth *cfs_b = tg_cfs_bandwidth(cfs_rq->tg);
	struct sched_entity *se;
	long task_delta, idle_task_delta;
	bool dequeue = true;

	raw_spin_lock(&cfs_b->lock);
	/* A refill may have raced with us: 1 ns is enough not to throttle. */
	if (__assign_cfs_rq_runtime(cfs_b, cfs_rq, 1))
		dequeue = false;
	else
		list_add_tail_rcu(&cfs_rq->throttled_list, &cfs_b->throttled_cfs_rq);
	raw_spin_unlock(&cfs_b->lock);
	if (!dequeue)
		return false;

	rcu_read_lock();
	walk_tg_tree_from(cfs_rq->tg, tg_throttle_down, tg_nop, (void *)rq);
	rcu_read_unlock();

	task_delta = cfs_rq->h_nr_running;
	idle_task_delta = cfs_rq->idle_h_nr_running;
	se = cfs_rq->tg->se[cpu_of(rq)];
	for_each_sched_entity(se) {
		struct cfs_rq *qcfs_rq = cfs_rq_of(se);
		/* Already off its parent: throttled above, or being dequeued. */
		if (!se->on_rq)
			goto done;
		dequeue_entity(qcfs_rq, se, DEQUEUE_SLEEP);
		if (cfs_rq_is_idle(group_cfs_rq(se)))
			idle_task_delta = cfs_rq->h_nr_running;
		qcfs_rq->h_nr_running -= task_delta;
		qcfs_rq->idle_h_nr_running -= idle_task_delta;
		if (qcfs_rq->load.weight) {
			se = parent_entity(se);
			break;
		}
	}
	for_each_sched_entity(se) {
		struct cfs_rq *qcfs_rq = cfs_rq_of(se);
		if (!se->on_rq)
			goto done;
		update_load_avg(qcfs_rq, se, 0);
		se_update_runnable(se);
		if (cfs_rq_is_idle(group_cfs_rq(se)))
			idle_task_delta = cfs_rq->h_nr_running;
		qcfs_rq->h_nr_running -= task_delta;
		qcfs_rq->idle_h_nr_running -= idle_task_delta;
	}
	sub_nr_running(rq, task_delta);
done:
	cfs_rq->throttled = 1;
	cfs_rq->throttled_clock = rq_clock(rq);
	return true;
}

void unthrottle_cfs_rq(struct cfs_rq *cfs_rq)
{
	struct rq *rq = rq_of(cfs_rq);
	struct cfs_bandwidth *cfs_b = tg_cfs_bandwidth(cfs_rq->tg);
	struct sched_entity *se = cfs_rq->tg->se[cpu_of(rq)];
	long task_delta, idle_task_delta;

	cfs_rq->throttled = 0;
	update_rq_clock(rq);
	raw_spin_lock(&cfs_b->lock);
	cfs_b->throttled_time += rq_clock(rq) - cfs_rq->throttled_clock;
	list_del_rcu(&cfs_rq->throttled_list);
	raw_spin_unlock(&cfs_b->lock);

	rcu_read_lock();
	walk_tg_tree_from(cfs_rq->tg, tg_nop, tg_unthrottle_up, (void *)rq);
	rcu_read_unlock();

	if (!cfs_rq->load.weight) {
		if (!cfs_rq->on_list)
			return;
		/* Nothing to run, but load to decay: complete the leaf branch. */
		goto unthrottle_throttle;
	}

	task_delta = cfs_rq->h_nr_running;
	idle_task_delta = cfs_rq->idle_h_nr_running;
	for_each_sched_entity(se) {
		struct cfs_rq *qcfs_rq = cfs_rq_of(se);
		if (se->on_rq)
			break;
		enqueue_entity(qcfs_rq, se, ENQUEUE_WAKEUP);
		if (cfs_rq_is_idle(group_cfs_rq(se)))
			idle_task_delta = cfs_rq->h_nr_running;
		qcfs_rq->h_nr_running += task_delta;
		qcfs_rq->idle_h_nr_running += idle_task_delta;
		if (cfs_rq_throttled(qcfs_rq))
			goto unthrottle_throttle;
	}
	for_each_sched_entity(se) {
		struct cfs_rq *qcfs_rq = cfs_rq_of(se);
		update_load_avg(qcfs_rq, se, UPDATE_TG);
		se_update_runnable(se);
		if (cfs_rq_is_idle(group_cfs_rq(se)))
			idle_task_delta = cfs_rq->h_nr_running;
		qcfs_rq->h_nr_running += task_delta;
		qcfs_rq->idle_h_nr_running += idle_task_delta;
		if (cfs_rq_throttled(qcfs_rq))
			goto unthrottle_throttle;
	}
	add_nr_running(rq, task_delta);

unthrottle_throttle:
	/* Stopped at a throttled ancestor: the branch above still joins the leaf list. */
	for_each_sched_entity(se)
		if (list_add_leaf_cfs_rq(cfs_rq_of(se)))
			break;
	assert_list_leaf_cfs_rq(rq);
	if (rq->curr == rq->idle && rq->cfs.nr_running)
		resched_curr(rq);
}

/* Hands the pool to throttled queues in the order they were throttled. */
void distribute_cfs_runtime(struct cfs_bandwidth *cfs_b)
{
	struct cfs_rq *cfs_rq;
	u64 remaining = 1;

	rcu_read_lock();
	list_for_each_entry_rcu(cfs_rq, &cfs_b->throttled_cfs_rq, throttled_list) {
		struct rq *rq = rq_of(cfs_rq);
		struct rq_flags rf;

		rq_lock_irqsave(rq, &rf);
		if (cfs_rq_throttled(cfs_rq)) {
			WARN_ONCE(cfs_rq->runtime_remaining > 0, "cfs_rq->runtime_remaining > 0");
			raw_spin_lock(&cfs_b->lock);
			u64 runtime = cfs_distribute_amount(cfs_rq->runtime_remaining, cfs_b->runtime);
			cfs_b->runtime -= runtime;
			remaining = cfs_b->runtime;
			raw_spin_unlock(&cfs_b->lock);
			cfs_rq->runtime_remaining += (s64)runtime;
			if (cfs_rq->runtime_remaining > 0)
				unthrottle_cfs_rq(cfs_rq);
		}
		rq_unlock_irqrestore(rq, &rf);
		if (!remaining)
			break;
	}
	rcu_read_unlock();
}

/* Timers. */

void start_cfs_bandwidth(struct cfs_bandwidth *cfs_b)
{
	if (cfs_b->period_active)
		return;
	cfs_b->period_active = 1;
	hrtimer_forward_now(&cfs_b->period_timer, cfs_b->period);
	hrtimer_start_expires(&cfs_b->period_timer, HRTIMER_MODE_ABS_PINNED);
}

/* One period boundary (or overrun of several): refill and hand out.
 * Called and returns with the pool lock held; true when the pool went idle. */
static int do_sched_cfs_period_timer(struct cfs_bandwidth *cfs_b, int overrun, unsigned long flags)
{
	if (cfs_b->quota == RUNTIME_INF)
		return 1;
	bool throttled = !list_empty(&cfs_b->throttled_cfs_rq);
	cfs_b->nr_periods += overrun;
	__refill_cfs_bandwidth_runtime(cfs_b);
	if (cfs_b->idle && !throttled)
		return 1;
	if (!throttled) {
		/* Marked idle until someone draws run time this period. */
		cfs_b->idle = 1;
		return 0;
	}
	cfs_b->nr_throttled += overrun;
	while (throttled && cfs_b->runtime > 0) {
		raw_spin_unlock_irqrestore(&cfs_b->lock, flags);
		distribute_cfs_runtime(cfs_b);
		raw_spin_lock_irqsave(&cfs_b->lock, flags);
		throttled = !list_empty(&cfs_b->throttled_cfs_rq);
	}
	cfs_b->idle = 0;
	return 0;
}

static bool period_warn_allowed(void)
{
	static u64 last;
	u64 now = sched_clock();
	if (last && now - last < 5 * NSEC_PER_SEC)
		return false;
	last = now;
	return true;
}

static enum hrtimer_restart sched_cfs_period_timer(struct hrtimer *timer)
{
	struct cfs_bandwidth *cfs_b = container_of(timer, struct cfs_bandwidth, period_timer);
	unsigned long flags;
	int overrun, idle = 0, count = 0;

	raw_spin_lock_irqsave(&cfs_b->lock, flags);
	for (;;) {
		overrun = (int)hrtimer_forward_now(timer, cfs_b->period);
		if (!overrun)
			break;
		idle = do_sched_cfs_period_timer(cfs_b, overrun, flags);
		if (++count > 3) {
			/* The period is shorter than we can serve: lengthen it. */
			u64 old = (u64)cfs_b->period, new_period = old * 2;
			if (new_period < MAX_CFS_QUOTA_PERIOD_NS) {
				cfs_b->period = (ktime_t)new_period;
				cfs_b->quota *= 2;
				cfs_b->burst *= 2;
				if (period_warn_allowed())
					pr_warn("cfs_period_timer[cpu%d]: period too short, scaling up (new cfs_period_us = %lld, cfs_quota_us = %lld)\n",
						smp_processor_id(), (long long)(new_period / NSEC_PER_USEC),
						(long long)(cfs_b->quota / NSEC_PER_USEC));
			} else if (period_warn_allowed()) {
				pr_warn("cfs_period_timer[cpu%d]: period too short, but cannot scale up without losing precision (cfs_period_us = %lld, cfs_quota_us = %lld)\n",
					smp_processor_id(), (long long)(old / NSEC_PER_USEC),
					(long long)(cfs_b->quota / NSEC_PER_USEC));
			}
			count = 0;
		}
	}
	if (idle)
		cfs_b->period_active = 0;
	raw_spin_unlock_irqrestore(&cfs_b->lock, flags);
	return idle ? HRTIMER_NORESTART : HRTIMER_RESTART;
}

/* Whether the period timer runs or expires within min_expire. */
static bool runtime_refresh_within(struct cfs_bandwidth *cfs_b, u64 min_expire)
{
	struct hrtimer *refresh_timer = &cfs_b->period_timer;
	if (hrtimer_callback_running(refresh_timer))
		return true;
	s64 remaining = (s64)hrtimer_get_remaining(refresh_timer);
	return remaining < (s64)min_expire;
}

static void start_cfs_slack_bandwidth(struct cfs_bandwidth *cfs_b)
{
	u64 min_left = CFS_SLACK_PERIOD_NS + CFS_MIN_EXPIRATION_NS;

	if (runtime_refresh_within(cfs_b, min_left))
		return;
	if (cfs_b->slack_started)
		return;
	cfs_b->slack_started = 1;
	hrtimer_start(&cfs_b->slack_timer, (ktime_t)CFS_SLACK_PERIOD_NS, HRTIMER_MODE_REL);
}

void __return_cfs_rq_runtime(struct cfs_rq *cfs_rq)
{
	struct cfs_bandwidth *cfs_b = tg_cfs_bandwidth(cfs_rq->tg);
	s64 slack_runtime = cfs_slack_runtime(cfs_rq->runtime_remaining);

	if (!slack_runtime)
		return;
	raw_spin_lock(&cfs_b->lock);
	if (cfs_b->quota != RUNTIME_INF) {
		cfs_b->runtime += (u64)slack_runtime;
		if (cfs_b->runtime > sched_cfs_bandwidth_slice() && !list_empty(&cfs_b->throttled_cfs_rq))
			start_cfs_slack_bandwidth(cfs_b);
	}
	raw_spin_unlock(&cfs_b->lock);
	cfs_rq->runtime_remaining -= slack_runtime;
}

static enum hrtimer_restart sched_cfs_slack_timer(struct hrtimer *timer)
{
	struct cfs_bandwidth *cfs_b = container_of(timer, struct cfs_bandwidth, slack_timer);
	unsigned long flags;
	u64 runtime = 0;

	raw_spin_lock_irqsave(&cfs_b->lock, flags);
	cfs_b->slack_started = 0;
	if (runtime_refresh_within(cfs_b, CFS_MIN_EXPIRATION_NS)) {
		raw_spin_unlock_irqrestore(&cfs_b->lock, flags);
		return HRTIMER_NORESTART;
	}
	if (cfs_b->quota != RUNTIME_INF && cfs_b->runtime > sched_cfs_bandwidth_slice())
		runtime = cfs_b->runtime;
	raw_spin_unlock_irqrestore(&cfs_b->lock, flags);
	if (runtime)
		distribute_cfs_runtime(cfs_b);
	return HRTIMER_NORESTART;
}

void init_cfs_bandwidth(struct cfs_bandwidth *cfs_b)
{
	raw_spin_lock_init(&cfs_b->lock);
	cfs_b->runtime = 0;
	cfs_b->quota = RUNTIME_INF;
	cfs_b->period = (ktime_t)(100 * NSEC_PER_MSEC);
	cfs_b->burst = 0;
	INIT_LIST_HEAD(&cfs_b->throttled_cfs_rq);
	hrtimer_init(&cfs_b->period_timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS_PINNED);
	cfs_b->period_timer.function = sched_cfs_period_timer;
	hrtimer_init(&cfs_b->slack_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	cfs_b->slack_timer.function = sched_cfs_slack_timer;
	cfs_b->slack_started = 0;
}

void destroy_cfs_bandwidth(struct cfs_bandwidth *cfs_b)
{
	/* Never initialised: the root group's pool. */
	if (!cfs_b->throttled_cfs_rq.next)
		return;
	hrtimer_cancel(&cfs_b->period_timer);
	hrtimer_cancel(&cfs_b->slack_timer);
}

/*
 * Processor hot plug. A processor coming up draws run time again for the
 * queues of every limited group; one going down gives up its limits and
 * releases whatever it had throttled, so that nothing it holds stays stuck
 * there while its tasks are pushed away. Both run under its queue's lock.
 */
void update_runtime_enabled(struct rq *rq)
{
	struct task_group *tg;

	rcu_read_lock();
	list_for_each_entry_rcu(tg, &task_groups, list) {
		struct cfs_bandwidth *cfs_b = tg_cfs_bandwidth(tg);
		struct cfs_rq *cfs_rq = tg->cfs_rq[cpu_of(rq)];

		if (tg == &root_task_group)
			continue;
		raw_spin_lock(&cfs_b->lock);
		cfs_rq->runtime_enabled = cfs_b->quota != RUNTIME_INF;
		raw_spin_unlock(&cfs_b->lock);
	}
	rcu_read_unlock();
}

void unthrottle_offline_cfs_rqs(struct rq *rq)
{
	struct task_group *tg;

	rcu_read_lock();
	list_for_each_entry_rcu(tg, &task_groups, list) {
		struct cfs_rq *cfs_rq = tg->cfs_rq[cpu_of(rq)];

		if (tg == &root_task_group || !cfs_rq->runtime_enabled)
			continue;
		/* The clock stands still here now: any positive run time will do. */
		cfs_rq->runtime_remaining = 1;
		cfs_rq->runtime_enabled = 0;
		if (cfs_rq_throttled(cfs_rq))
			unthrottle_cfs_rq(cfs_rq);
	}
	rcu_read_unlock();
}

/* Hooks of the enqueue and pick paths. */

bool check_cfs_rq_runtime(struct cfs_rq *cfs_rq)
{
	if (!cfs_bandwidth_used())
		return false;
	if (likely(!cfs_rq->runtime_enabled || cfs_rq->runtime_remaining > 0))
		return false;
	if (cfs_rq_throttled(cfs_rq))
		return true;
	return throttle_cfs_rq(cfs_rq);
}

/* A queue that becomes non-empty while out of run time is throttled at once;
 * the running queue is left to the put and pick paths. */
void check_enqueue_throttle(struct cfs_rq *cfs_rq)
{
	if (!cfs_bandwidth_used())
		return;
	if (!cfs_rq->runtime_enabled || cfs_rq->curr)
		return;
	if (cfs_rq_throttled(cfs_rq))
		return;
	account_cfs_rq_runtime(cfs_rq, 0);
	if (cfs_rq->runtime_remaining <= 0)
		throttle_cfs_rq(cfs_rq);
}
