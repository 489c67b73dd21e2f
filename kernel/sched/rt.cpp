// SPDX-License-Identifier: GPL-2.0
/*
 * The real-time class: FIFO and round-robin tasks on 100 priority lists,
 * with a bitmap of the non-empty ones, and the bandwidth limit that keeps
 * real-time tasks below sched_rt_runtime_us in every sched_rt_period_us.
 */
#include "sched.h"
#include <tarvo/string.h>
#include <tarvo/rcupdate.h>
#include <tarvo/jiffies.h>

int sysctl_sched_rt_period = 1000000;
int sysctl_sched_rt_runtime = 950000;
int sysctl_sched_rr_timeslice = RR_TIMESLICE;
struct rt_bandwidth def_rt_bandwidth;
static bool rt_period_active;

void init_rt_bandwidth(struct rt_bandwidth *rt_b, u64 period, u64 runtime)
{
	rt_b->rt_period = period;
	rt_b->rt_runtime = runtime;
	raw_spin_lock_init(&rt_b->rt_runtime_lock);
}

void init_rt_rq(struct rt_rq *rt_rq)
{
	struct rt_prio_array *array = &rt_rq->active;
	for (int i = 0; i < MAX_RT_PRIO; i++) {
		INIT_LIST_HEAD(array->queue + i);
		__clear_bit(i, array->bitmap);
	}
	__set_bit(MAX_RT_PRIO, array->bitmap);
	rt_rq->highest_prio.curr = MAX_RT_PRIO - 1;
	rt_rq->highest_prio.next = MAX_RT_PRIO - 1;
	rt_rq->rt_nr_migratory = 0;
	rt_rq->overloaded = 0;
	rt_rq->rt_queued = 0;
	rt_rq->rt_time = 0;
	rt_rq->rt_throttled = 0;
	rt_rq->rt_runtime = 0;
	raw_spin_lock_init(&rt_rq->rt_runtime_lock);
	plist_head_init(&rt_rq->pushable_tasks);
}

static inline struct task_struct *rt_task_of(struct sched_rt_entity *rt_se)
{
	return container_of(rt_se, struct task_struct, rt);
}
static inline struct rq *rq_of_rt_rq(struct rt_rq *rt_rq) { return container_of(rt_rq, struct rq, rt); }
static inline int rt_se_prio(struct sched_rt_entity *rt_se) { return rt_task_of(rt_se)->prio; }

static void dequeue_top_rt_rq(struct rt_rq *rt_rq, unsigned int count)
{
	struct rq *rq = rq_of_rt_rq(rt_rq);
	if (!rt_rq->rt_queued)
		return;
	sub_nr_running(rq, count);
	rt_rq->rt_queued = 0;
}

static void enqueue_top_rt_rq(struct rt_rq *rt_rq)
{
	struct rq *rq = rq_of_rt_rq(rt_rq);
	if (rt_rq->rt_queued)
		return;
	if (rt_rq->rt_throttled)
		return;
	if (rt_rq->rt_nr_running) {
		add_nr_running(rq, rt_rq->rt_nr_running);
		rt_rq->rt_queued = 1;
	}
	cpufreq_update_util(rq, 0);
}

static int sched_rt_runtime_exceeded(struct rt_rq *rt_rq)
{
	u64 runtime = rt_rq->rt_runtime;

	if (rt_rq->rt_throttled)
		return 1;
	if (runtime >= def_rt_bandwidth.rt_period)
		return 0;
	if (runtime == RUNTIME_INF)
		return 0;
	if (rt_rq->rt_time > runtime) {
		if (likely(def_rt_bandwidth.rt_runtime)) {
			static bool once;
			rt_rq->rt_throttled = 1;
			if (!once) {
				once = true;
				pr_warn("sched: RT throttling activated\n");
			}
		} else {
			rt_rq->rt_time = 0;
		}
		if (rt_rq->rt_throttled) {
			dequeue_top_rt_rq(rt_rq, rt_rq->rt_nr_running);
			return 1;
		}
	}
	return 0;
}

static void update_curr_rt(struct rq *rq)
{
	struct task_struct *curr = rq->curr;
	struct rt_rq *rt_rq = &rq->rt;

	if (curr->sched_class != &rt_sched_class)
		return;
	s64 delta_exec = (s64)(rq_clock_task(rq) - curr->se.exec_start);
	if (unlikely(delta_exec <= 0))
		return;
	schedstat_set(curr->stats.exec_max, max(curr->stats.exec_max, (u64)delta_exec));
	curr->se.sum_exec_runtime += delta_exec;
	curr->se.exec_start = rq_clock_task(rq);

	if (global_rt_runtime() == RUNTIME_INF)
		return;
	raw_spin_lock(&rt_rq->rt_runtime_lock);
	rt_rq->rt_time += delta_exec;
	int exceeded = sched_rt_runtime_exceeded(rt_rq);
	if (exceeded)
		resched_curr(rq);
	raw_spin_unlock(&rt_rq->rt_runtime_lock);
	if (exceeded)
		rt_period_active = true;
}

/*
 * The period timer's work, run from the tick until high-resolution timers
 * exist: a period ends when the queue clock has moved one rt_period past
 * the start of the current one.
 */
static int do_sched_rt_period_timer(struct rq *rq, int overrun)
{
	struct rt_rq *rt_rq = &rq->rt;
	int idle = 1, enqueue = 0;

	raw_spin_lock(&rt_rq->rt_runtime_lock);
	if (rt_rq->rt_runtime != RUNTIME_INF)
		rt_rq->rt_runtime = def_rt_bandwidth.rt_runtime;
	if (rt_rq->rt_time) {
		u64 runtime = rt_rq->rt_runtime;
		u64 take = (u64)overrun * runtime;
		rt_rq->rt_time -= rt_rq->rt_time < take ? rt_rq->rt_time : take;
		if (rt_rq->rt_throttled && rt_rq->rt_time < runtime) {
			rt_rq->rt_throttled = 0;
			enqueue = 1;
			if (rt_rq->rt_nr_running && rq->curr == rq->idle)
				rq_clock_cancel_skipupdate(rq);
		}
		if (rt_rq->rt_time || rt_rq->rt_nr_running)
			idle = 0;
	} else if (rt_rq->rt_nr_running) {
		idle = 0;
		if (!rt_rq->rt_throttled)
			enqueue = 1;
	}
	raw_spin_unlock(&rt_rq->rt_runtime_lock);
	if (enqueue) {
		enqueue_top_rt_rq(rt_rq);
		/* The queue is back: let a waiting real-time task preempt. */
		if (rt_rq->rt_nr_running && rq->curr->sched_class != &rt_sched_class &&
		    sched_class_above(&rt_sched_class, rq->curr->sched_class))
			resched_curr(rq);
	}
	return idle;
}

void rt_period_tick(struct rq *rq)
{
	u64 period = def_rt_bandwidth.rt_period;
	struct rt_rq *rt_rq = &rq->rt;

	if (!period)
		return;
	if (!rt_rq->rt_period_start) {
		rt_rq->rt_period_start = rq_clock(rq);
		return;
	}
	u64 elapsed = rq_clock(rq) - rt_rq->rt_period_start;
	if (elapsed < period)
		return;
	int overrun = (int)(elapsed / period);
	rt_rq->rt_period_start += (u64)overrun * period;
	do_sched_rt_period_timer(rq, overrun);
}

/* The processor's level in its root domain's priority map follows its best queued priority. */
static void rt_prio_changed(struct rt_rq *rt_rq, int prev_prio)
{
	struct rq *rq = rq_of_rt_rq(rt_rq);
	if (rq->online && rt_rq->highest_prio.curr != prev_prio)
		cpupri_set(&rq->rd->cpupri, rq->cpu, rt_rq->highest_prio.curr);
}

static void inc_rt_prio(struct rt_rq *rt_rq, int prio)
{
	int prev_prio = rt_rq->highest_prio.curr;
	if (prio < rt_rq->highest_prio.curr)
		rt_rq->highest_prio.curr = prio;
	rt_prio_changed(rt_rq, prev_prio);
}

static void dec_rt_prio(struct rt_rq *rt_rq, int prio)
{
	int prev_prio = rt_rq->highest_prio.curr;
	if (rt_rq->rt_nr_running) {
		if (prio == rt_rq->highest_prio.curr) {
			struct rt_prio_array *array = &rt_rq->active;
			rt_rq->highest_prio.curr = (int)find_first_bit(array->bitmap, MAX_RT_PRIO);
		}
	} else {
		rt_rq->highest_prio.curr = MAX_RT_PRIO - 1;
	}
	rt_prio_changed(rt_rq, prev_prio);
}

/*
 * Overload: more than one queued real-time task, one of which may move.
 * The root domain's mask bit is published before its count, and the count
 * retracted before the bit, so a reader that sees the count sees the bit.
 */
static void rt_set_overload(struct rq *rq)
{
	if (!rq->online)
		return;
	cpumask_set_cpu(rq->cpu, &rq->rd->rto_mask);
	smp_wmb();
	__atomic_add_fetch(&rq->rd->rto_count, 1, __ATOMIC_RELAXED);
}

static void rt_clear_overload(struct rq *rq)
{
	if (!rq->online)
		return;
	__atomic_sub_fetch(&rq->rd->rto_count, 1, __ATOMIC_RELAXED);
	cpumask_clear_cpu(rq->cpu, &rq->rd->rto_mask);
}

static void update_rt_migration(struct rt_rq *rt_rq)
{
	if (rt_rq->rt_nr_migratory && rt_rq->rt_nr_total > 1) {
		if (!rt_rq->overloaded) {
			rt_set_overload(rq_of_rt_rq(rt_rq));
			rt_rq->overloaded = 1;
		}
	} else if (rt_rq->overloaded) {
		rt_clear_overload(rq_of_rt_rq(rt_rq));
		rt_rq->overloaded = 0;
	}
}

static void __enqueue_rt_entity(struct sched_rt_entity *rt_se, unsigned int flags)
{
	struct task_struct *p = rt_task_of(rt_se);
	struct rt_rq *rt_rq = &task_rq(p)->rt;
	struct rt_prio_array *array = &rt_rq->active;
	struct list_head *queue = array->queue + rt_se_prio(rt_se);

	if (flags & ENQUEUE_HEAD)
		list_add(&rt_se->run_list, queue);
	else
		list_add_tail(&rt_se->run_list, queue);
	__set_bit(rt_se_prio(rt_se), array->bitmap);
	rt_se->on_list = 1;
	rt_se->on_rq = 1;
	rt_rq->rt_nr_running++;
	rt_rq->rt_nr_total++;
	if (p->policy == SCHED_RR)
		rt_rq->rr_nr_running++;
	if (p->nr_cpus_allowed > 1)
		rt_rq->rt_nr_migratory++;
	update_rt_migration(rt_rq);
	inc_rt_prio(rt_rq, rt_se_prio(rt_se));
}

static void __dequeue_rt_entity(struct sched_rt_entity *rt_se, unsigned int flags)
{
	struct task_struct *p = rt_task_of(rt_se);
	struct rt_rq *rt_rq = &task_rq(p)->rt;
	struct rt_prio_array *array = &rt_rq->active;

	list_del_init(&rt_se->run_list);
	if (list_empty(array->queue + rt_se_prio(rt_se)))
		__clear_bit(rt_se_prio(rt_se), array->bitmap);
	rt_se->on_list = 0;
	rt_se->on_rq = 0;
	rt_rq->rt_nr_running--;
	rt_rq->rt_nr_total--;
	if (p->policy == SCHED_RR)
		rt_rq->rr_nr_running--;
	if (p->nr_cpus_allowed > 1)
		rt_rq->rt_nr_migratory--;
	update_rt_migration(rt_rq);
	dec_rt_prio(rt_rq, rt_se_prio(rt_se));
}

/* The pushable list: queued tasks that are not running and may move, best priority first. */
static void enqueue_pushable_task(struct rq *rq, struct task_struct *p)
{
	plist_del(&p->pushable_tasks, &rq->rt.pushable_tasks);
	plist_node_init(&p->pushable_tasks, p->prio);
	plist_add(&p->pushable_tasks, &rq->rt.pushable_tasks);
	if (p->prio < rq->rt.highest_prio.next)
		rq->rt.highest_prio.next = p->prio;
}

static void dequeue_pushable_task(struct rq *rq, struct task_struct *p)
{
	plist_del(&p->pushable_tasks, &rq->rt.pushable_tasks);
	if (!plist_head_empty(&rq->rt.pushable_tasks))
		rq->rt.highest_prio.next =
			plist_first_entry(&rq->rt.pushable_tasks, struct task_struct, pushable_tasks)->prio;
	else
		rq->rt.highest_prio.next = MAX_RT_PRIO - 1;
}

static inline int has_pushable_tasks(struct rq *rq) { return !plist_head_empty(&rq->rt.pushable_tasks); }

static struct balance_callback rt_push_head[NR_CPUS], rt_pull_head[NR_CPUS];
static void push_rt_tasks(struct rq *rq);
static void pull_rt_task(struct rq *this_rq);

static inline void rt_queue_push_tasks(struct rq *rq)
{
	if (!has_pushable_tasks(rq))
		return;
	queue_balance_callback(rq, &rt_push_head[rq->cpu], push_rt_tasks);
}

static inline void rt_queue_pull_task(struct rq *rq)
{
	queue_balance_callback(rq, &rt_pull_head[rq->cpu], pull_rt_task);
}

static void enqueue_task_rt(struct rq *rq, struct task_struct *p, int flags)
{
	struct sched_rt_entity *rt_se = &p->rt;

	if (flags & ENQUEUE_WAKEUP)
		rt_se->timeout = 0;
	dequeue_top_rt_rq(&rq->rt, rq->rt.rt_nr_running);
	__enqueue_rt_entity(rt_se, flags);
	enqueue_top_rt_rq(&rq->rt);
	if (!task_current(rq, p) && p->nr_cpus_allowed > 1)
		enqueue_pushable_task(rq, p);
}

static void dequeue_task_rt(struct rq *rq, struct task_struct *p, int flags)
{
	update_curr_rt(rq);
	dequeue_top_rt_rq(&rq->rt, rq->rt.rt_nr_running);
	__dequeue_rt_entity(&p->rt, flags);
	enqueue_top_rt_rq(&rq->rt);
	dequeue_pushable_task(rq, p);
}

static void requeue_task_rt(struct rq *rq, struct task_struct *p, int head)
{
	struct sched_rt_entity *rt_se = &p->rt;
	if (!rt_se->on_rq)
		return;
	struct list_head *queue = rq->rt.active.queue + rt_se_prio(rt_se);
	if (head)
		list_move(&rt_se->run_list, queue);
	else
		list_move_tail(&rt_se->run_list, queue);
}

static void yield_task_rt(struct rq *rq)
{
	requeue_task_rt(rq, rq->curr, 0);
}

static void check_preempt_equal_prio(struct rq *rq, struct task_struct *p);

static void check_preempt_curr_rt(struct rq *rq, struct task_struct *p, int flags)
{
	if (p->prio < rq->curr->prio) {
		resched_curr(rq);
		return;
	}
	if (p->prio == rq->curr->prio && !test_tsk_need_resched(rq->curr))
		check_preempt_equal_prio(rq, p);
}

static void set_next_task_rt(struct rq *rq, struct task_struct *p, bool first)
{
	p->se.exec_start = rq_clock_task(rq);
	dequeue_pushable_task(rq, p);
	if (!first)
		return;
	/* The class starts running: the time since it last ran counts as idle for it. */
	if (rq->curr->sched_class != &rt_sched_class)
		update_rt_rq_load_avg(rq_clock_pelt(rq), rq, 0);
	rt_queue_push_tasks(rq);
}

static struct task_struct *pick_task_rt(struct rq *rq)
{
	struct rt_rq *rt_rq = &rq->rt;
	if (!rt_rq->rt_queued)
		return nullptr;
	struct rt_prio_array *array = &rt_rq->active;
	int idx = (int)find_first_bit(array->bitmap, MAX_RT_PRIO);
	if (idx >= MAX_RT_PRIO)
		return nullptr;
	struct sched_rt_entity *rt_se = list_first_entry(array->queue + idx, struct sched_rt_entity, run_list);
	return rt_task_of(rt_se);
}

static struct task_struct *pick_next_task_rt(struct rq *rq)
{
	struct task_struct *p = pick_task_rt(rq);
	if (p)
		set_next_task_rt(rq, p, true);
	return p;
}

static void put_prev_task_rt(struct rq *rq, struct task_struct *p)
{
	update_curr_rt(rq);
	update_rt_rq_load_avg(rq_clock_pelt(rq), rq, 1);
	if (task_on_rq_queued(p) && p->nr_cpus_allowed > 1)
		enqueue_pushable_task(rq, p);
}

/* Before picking: a processor about to run something less important pulls first. */
static int balance_rt(struct rq *rq, struct task_struct *p, struct rq_flags *rf)
{
	if (!task_on_rq_queued(p) && rq->online && p->prio < rq->rt.highest_prio.curr) {
		rq_unpin_lock(rq, rf);
		pull_rt_task(rq);
		rq_repin_lock(rq, rf);
	}
	return sched_stop_runnable(rq) || rq->dl.dl_nr_running || (rq->rt.rt_queued && rq->rt.rt_nr_running);
}

static void task_tick_rt(struct rq *rq, struct task_struct *p, int queued)
{
	struct sched_rt_entity *rt_se = &p->rt;

	update_curr_rt(rq);
	update_rt_rq_load_avg(rq_clock_pelt(rq), rq, 1);
	/* Ticks run since the task last slept, for its real-time limit. */
	if (p->rt.watchdog_stamp != jiffies) {
		p->rt.timeout++;
		p->rt.watchdog_stamp = jiffies;
	}
	if (p->policy != SCHED_RR)
		return;
	if (--p->rt.time_slice)
		return;
	p->rt.time_slice = sysctl_sched_rr_timeslice;
	/* Requeue at the end of its list if others share the priority. */
	if (rt_se->run_list.prev != rt_se->run_list.next) {
		requeue_task_rt(rq, p, 0);
		resched_curr(rq);
	}
}

static unsigned int get_rr_interval_rt(struct rq *rq, struct task_struct *task)
{
	if (task->policy == SCHED_RR)
		return sysctl_sched_rr_timeslice;
	return 0;
}

static void switched_from_rt(struct rq *rq, struct task_struct *p)
{
	if (!task_on_rq_queued(p) || rq->rt.rt_nr_running)
		return;
	rt_queue_pull_task(rq);
}

static void switched_to_rt(struct rq *rq, struct task_struct *p)
{
	if (task_current(rq, p)) {
		update_curr_rt(rq);
		return;
	}
	if (task_on_rq_queued(p)) {
		if (p->nr_cpus_allowed > 1 && rq->rt.overloaded)
			rt_queue_push_tasks(rq);
		if (p->prio < rq->curr->prio && cpu_online(rq->cpu))
			resched_curr(rq);
	}
}

static void prio_changed_rt(struct rq *rq, struct task_struct *p, int oldprio)
{
	if (!task_on_rq_queued(p))
		return;
	if (task_current(rq, p)) {
		if (oldprio < p->prio)
			rt_queue_pull_task(rq);
		if (p->prio > rq->rt.highest_prio.curr)
			resched_curr(rq);
	} else if (p->prio < rq->curr->prio) {
		resched_curr(rq);
	}
}

static void rq_online_rt(struct rq *rq)
{
	raw_spin_lock(&rq->rt.rt_runtime_lock);
	rq->rt.rt_runtime = def_rt_bandwidth.rt_runtime;
	rq->rt.rt_time = 0;
	rq->rt.rt_throttled = 0;
	raw_spin_unlock(&rq->rt.rt_runtime_lock);
	if (rq->rt.overloaded)
		rt_set_overload(rq);
	cpupri_set(&rq->rd->cpupri, rq->cpu, rq->rt.highest_prio.curr);
}

static void rq_offline_rt(struct rq *rq)
{
	if (rq->rt.overloaded)
		rt_clear_overload(rq);
	cpupri_set(&rq->rd->cpupri, rq->cpu, CPUPRI_INVALID);
	raw_spin_lock(&rq->rt.rt_runtime_lock);
	rq->rt.rt_runtime = RUNTIME_INF;
	rq->rt.rt_throttled = 0;
	raw_spin_unlock(&rq->rt.rt_runtime_lock);
	enqueue_top_rt_rq(&rq->rt);
}

/* The processor running the least important work among those p may use, or -1. */
static int find_lowest_rq(struct task_struct *p)
{
	cpumask_t lowest_mask;

	if (p->nr_cpus_allowed == 1)
		return -1;
	if (!cpupri_find(&task_rq(p)->rd->cpupri, p, &lowest_mask))
		return -1;
	return nearest_push_target(&lowest_mask, task_cpu(p));
}

#define RT_MAX_TRIES 3

/* Finds and locks (with rq) a processor running less important work than task. */
static struct rq *find_lock_lowest_rq(struct task_struct *task, struct rq *rq)
{
	struct rq *lowest_rq = nullptr;

	for (int tries = 0; tries < RT_MAX_TRIES; tries++) {
		int cpu = find_lowest_rq(task);
		if (cpu == -1 || cpu == rq->cpu)
			break;
		lowest_rq = cpu_rq(cpu);
		if (lowest_rq->rt.highest_prio.curr <= task->prio) {
			/* Its best is already at least as good: nothing lower to find. */
			lowest_rq = nullptr;
			break;
		}
		if (double_lock_balance(rq, lowest_rq)) {
			/* Our lock was dropped: the task may have changed meanwhile. */
			if (unlikely(task_rq(task) != rq || !cpumask_test_cpu(lowest_rq->cpu, &task->cpus_mask) ||
				     task_running(rq, task) || !rt_task(task) || is_migration_disabled(task) ||
				     !task_on_rq_queued(task))) {
				double_unlock_balance(rq, lowest_rq);
				lowest_rq = nullptr;
				break;
			}
		}
		if (lowest_rq->rt.highest_prio.curr > task->prio)
			break;
		double_unlock_balance(rq, lowest_rq);
		lowest_rq = nullptr;
	}
	return lowest_rq;
}

static struct task_struct *pick_next_pushable_task(struct rq *rq)
{
	if (!has_pushable_tasks(rq))
		return nullptr;
	struct task_struct *p = plist_first_entry(&rq->rt.pushable_tasks, struct task_struct, pushable_tasks);
	BUG_ON(rq->cpu != (int)task_cpu(p));
	BUG_ON(task_current(rq, p));
	BUG_ON(p->nr_cpus_allowed <= 1);
	BUG_ON(!task_on_rq_queued(p));
	BUG_ON(!rt_task(p));
	return p;
}

/* Asks this processor's stopper to push its running task away; entered and left with rq locked. */
static void push_current_by_stopper(struct rq *rq, struct task_struct *push_task)
{
	preempt_disable();
	raw_spin_rq_unlock(rq);
	stop_one_cpu_nowait(rq->cpu, push_cpu_stop, push_task, &rq->push_work);
	preempt_enable_no_resched();
	raw_spin_rq_lock(rq);
}

/*
 * Moves the best waiting task of an overloaded queue to a processor running
 * less important work. With pull, a waiting task that may not migrate has
 * the running task pushed away by the stopper instead.
 */
static int push_rt_task(struct rq *rq, bool pull)
{
	struct task_struct *next_task;
	struct rq *lowest_rq;
	int ret = 0;

	if (!rq->rt.overloaded)
		return 0;
	next_task = pick_next_pushable_task(rq);
	if (!next_task)
		return 0;
retry:
	if (unlikely(next_task->prio < rq->curr->prio)) {
		/* It will preempt here; no need to move it. */
		resched_curr(rq);
		return 0;
	}
	if (is_migration_disabled(next_task)) {
		if (!pull || rq->push_busy)
			return 0;
		if (rq->curr->sched_class != &rt_sched_class)
			return 0;
		int cpu = find_lowest_rq(rq->curr);
		if (cpu == -1 || cpu == rq->cpu)
			return 0;
		struct task_struct *push_task = get_push_task(rq);
		if (push_task)
			push_current_by_stopper(rq, push_task);
		return 0;
	}
	if (WARN_ON_ONCE(next_task == rq->curr))
		return 0;

	lowest_rq = find_lock_lowest_rq(next_task, rq);
	if (!lowest_rq) {
		/* Our lock may have been dropped: look again at what is pushable now. */
		struct task_struct *task = pick_next_pushable_task(rq);
		if (task == next_task || !task)
			return 0;
		next_task = task;
		goto retry;
	}
	deactivate_task(rq, next_task, 0);
	set_task_cpu(next_task, lowest_rq->cpu);
	activate_task(lowest_rq, next_task, 0);
	resched_curr(lowest_rq);
	ret = 1;
	double_unlock_balance(rq, lowest_rq);
	return ret;
}

static void push_rt_tasks(struct rq *rq)
{
	while (push_rt_task(rq, false))
		;
}

/*
 * The push chain: a pull does not lock every overloaded queue itself; it
 * sends one work item from overloaded processor to overloaded processor,
 * each pushing its own waiting tasks away.
 */
static int rto_next_cpu(struct root_domain *rd)
{
	for (;;) {
		int cpu = cpumask_next(rd->rto_cpu, &rd->rto_mask);
		rd->rto_cpu = cpu;
		if (cpu < (int)nr_cpu_ids)
			return cpu;
		rd->rto_cpu = -1;
		int next = __atomic_load_n(&rd->rto_loop_next, __ATOMIC_ACQUIRE);
		if (rd->rto_loop == next)
			break;
		rd->rto_loop = next;
	}
	return -1;
}

static inline bool rto_start_trylock(int *v)
{
	int expected = 0;
	return __atomic_compare_exchange_n(v, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

static inline void rto_start_unlock(int *v)
{
	__atomic_store_n(v, 0, __ATOMIC_RELEASE);
}

static void tell_cpu_to_push(struct rq *rq)
{
	struct root_domain *rd = rq->rd;
	int cpu = -1;

	__atomic_add_fetch(&rd->rto_loop_next, 1, __ATOMIC_RELAXED);
	if (!rto_start_trylock(&rd->rto_loop_start))
		return;
	raw_spin_lock(&rd->rto_lock);
	if (rd->rto_cpu < 0)
		cpu = rto_next_cpu(rd);
	raw_spin_unlock(&rd->rto_lock);
	rto_start_unlock(&rd->rto_loop_start);
	if (cpu >= 0) {
		__atomic_add_fetch(&rd->refcount, 1, __ATOMIC_RELAXED);	/* the chain holds the domain */
		irq_work_queue_on(&rd->rto_push_work, cpu);
	}
}

/* The chain's step, in hard-interrupt context on the processor it reached. */
void rto_push_irq_work_func(struct irq_work *work)
{
	struct root_domain *rd = container_of(work, struct root_domain, rto_push_work);
	struct rq *rq = this_rq();
	int cpu;

	if (has_pushable_tasks(rq)) {
		raw_spin_rq_lock(rq);
		while (push_rt_task(rq, true))
			;
		raw_spin_rq_unlock(rq);
	}
	raw_spin_lock(&rd->rto_lock);
	cpu = rto_next_cpu(rd);
	raw_spin_unlock(&rd->rto_lock);
	if (cpu < 0) {
		__atomic_sub_fetch(&rd->refcount, 1, __ATOMIC_RELAXED);
		return;
	}
	irq_work_queue_on(&rd->rto_push_work, cpu);
}

/* The best pushable task of rq that may run on cpu and is not running. */
static struct task_struct *pick_highest_pushable_task(struct rq *rq, int cpu)
{
	struct task_struct *p;

	if (!has_pushable_tasks(rq))
		return nullptr;
	plist_for_each_entry(p, &rq->rt.pushable_tasks, pushable_tasks) {
		if (!task_running(rq, p) && cpumask_test_cpu(cpu, &p->cpus_mask))
			return p;
	}
	return nullptr;
}

/* This processor's real-time priority dropped: take waiting tasks from overloaded ones. */
static void pull_rt_task(struct rq *this_rq)
{
	int this_cpu = this_rq->cpu, cpu;
	bool resched = false;
	struct task_struct *p, *push_task;
	struct rq *src_rq;
	int rt_overload_count = __atomic_load_n(&this_rq->rd->rto_count, __ATOMIC_RELAXED);

	if (likely(!rt_overload_count))
		return;
	smp_rmb();
	/* The only overloaded processor is this one: nothing to take. */
	if (rt_overload_count == 1 && cpumask_test_cpu(this_rq->cpu, &this_rq->rd->rto_mask))
		return;
	if (sched_feat(RT_PUSH_IPI)) {
		tell_cpu_to_push(this_rq);
		return;
	}
	for_each_cpu(cpu, &this_rq->rd->rto_mask) {
		if (this_cpu == cpu)
			continue;
		src_rq = cpu_rq(cpu);
		if (src_rq->rt.highest_prio.next >= this_rq->rt.highest_prio.curr)
			continue;
		push_task = nullptr;
		double_lock_balance(this_rq, src_rq);
		p = pick_highest_pushable_task(src_rq, this_cpu);
		if (p && p->prio < this_rq->rt.highest_prio.curr) {
			WARN_ON(p == src_rq->curr);
			WARN_ON(!task_on_rq_queued(p));
			/* Better than what runs there: it is waking and will preempt there. */
			if (p->prio < src_rq->curr->prio)
				goto skip;
			if (is_migration_disabled(p)) {
				push_task = get_push_task(src_rq);
			} else {
				deactivate_task(src_rq, p, 0);
				set_task_cpu(p, this_cpu);
				activate_task(this_rq, p, 0);
				resched = true;
			}
		}
skip:
		double_unlock_balance(this_rq, src_rq);
		if (push_task) {
			preempt_disable();
			raw_spin_rq_unlock(this_rq);
			stop_one_cpu_nowait(src_rq->cpu, push_cpu_stop, push_task, &src_rq->push_work);
			preempt_enable_no_resched();
			raw_spin_rq_lock(this_rq);
		}
	}
	if (resched)
		resched_curr(this_rq);
}

/* A woken task that cannot preempt here is pushed to where it can run now. */
static void task_woken_rt(struct rq *rq, struct task_struct *p)
{
	bool need_to_push = !task_running(rq, p) && !test_tsk_need_resched(rq->curr) && p->nr_cpus_allowed > 1 &&
			    (dl_task(rq->curr) || rt_task(rq->curr)) &&
			    (rq->curr->nr_cpus_allowed < 2 || rq->curr->prio <= p->prio);
	if (need_to_push)
		push_rt_tasks(rq);
}

static int select_task_rq_rt(struct task_struct *p, int cpu, int flags)
{
	if (!(flags & (WF_TTWU | WF_FORK)))
		return cpu;
	rcu_read_lock();
	struct rq *rq = cpu_rq(cpu);
	struct task_struct *curr = READ_ONCE(rq->curr);
	/* The processor runs something at least as important: look for a lower one. */
	if (curr && curr->prio < MAX_RT_PRIO && (curr->nr_cpus_allowed < 2 || curr->prio <= p->prio)) {
		int target = find_lowest_rq(p);
		if (target != -1 && p->prio < cpu_rq(target)->rt.highest_prio.curr)
			cpu = target;
	}
	rcu_read_unlock();
	return cpu;
}

/* Equal priority: when the running task could go elsewhere and p cannot, let p run here. */
static void check_preempt_equal_prio(struct rq *rq, struct task_struct *p)
{
	if (rq->curr->nr_cpus_allowed == 1 || !cpupri_find(&rq->rd->cpupri, rq->curr, nullptr))
		return;
	if (p->nr_cpus_allowed != 1 && cpupri_find(&rq->rd->cpupri, p, nullptr))
		return;
	requeue_task_rt(rq, p, 1);
	resched_curr(rq);
}

void init_rt_class(struct sched_class *c)
{
	c->enqueue_task = enqueue_task_rt;
	c->dequeue_task = dequeue_task_rt;
	c->yield_task = yield_task_rt;
	c->check_preempt_curr = check_preempt_curr_rt;
	c->pick_next_task = pick_next_task_rt;
	c->put_prev_task = put_prev_task_rt;
	c->set_next_task = set_next_task_rt;
	c->select_task_rq = select_task_rq_rt;
	c->balance = balance_rt;
	c->task_woken = task_woken_rt;
	c->find_lock_rq = find_lock_lowest_rq;
	c->switched_from = switched_from_rt;
	c->pick_task = pick_task_rt;
	c->set_cpus_allowed = set_cpus_allowed_common;
	c->rq_online = rq_online_rt;
	c->rq_offline = rq_offline_rt;
	c->task_tick = task_tick_rt;
	c->switched_to = switched_to_rt;
	c->prio_changed = prio_changed_rt;
	c->get_rr_interval = get_rr_interval_rt;
	c->update_curr = update_curr_rt;
}
