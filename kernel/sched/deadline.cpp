// SPDX-License-Identifier: GPL-2.0
/*
 * The deadline class: earliest deadline first over a tree ordered by
 * absolute deadline, each task a constant-bandwidth server that gets
 * dl_runtime every dl_period and is throttled when it overruns, plus the
 * bandwidth ledger that admits new deadline tasks.
 */
#include "sched.h"
#include <tarvo/string.h>
#include <tarvo/rcupdate.h>
#include <tarvo/sched/wake_q.h>

unsigned int sysctl_sched_dl_period_max = 1 << 22;	/* ~4 seconds, in microseconds */
unsigned int sysctl_sched_dl_period_min = 100;		/* 100 microseconds */
#define DL_SCALE 10
#define SCHED_FLAG_SUGOV 0x10000000ULL
#define SCHED_DL_FLAGS (SCHED_FLAG_RECLAIM | SCHED_FLAG_DL_OVERRUN | SCHED_FLAG_SUGOV)

static inline struct task_struct *dl_task_of(struct sched_dl_entity *dl_se)
{
	return container_of(dl_se, struct task_struct, dl);
}
/* The frequency governor's workers: deadline tasks outside admission control. */
static inline bool dl_entity_is_special(const struct sched_dl_entity *dl_se)
{
	return dl_se->flags & SCHED_FLAG_SUGOV;
}
static inline struct rq *rq_of_dl_rq(struct dl_rq *dl_rq) { return container_of(dl_rq, struct rq, dl); }
static inline int on_dl_rq(struct sched_dl_entity *dl_se) { return !RB_EMPTY_NODE(&dl_se->rb_node); }

/* The throttled entities wait here for their next period. */
static struct list_head dl_throttled[NR_CPUS];

void init_dl_bw(struct dl_bw *dl_b)
{
	raw_spin_lock_init(&dl_b->lock);
	if (global_rt_runtime() == RUNTIME_INF)
		dl_b->bw = (u64)-1;
	else
		dl_b->bw = to_ratio(global_rt_period(), global_rt_runtime());
	dl_b->total_bw = 0;
}

void init_dl_rq(struct dl_rq *dl_rq)
{
	dl_rq->root = RB_ROOT_CACHED;
	dl_rq->earliest_dl.curr = dl_rq->earliest_dl.next = 0;
	dl_rq->dl_nr_migratory = 0;
	dl_rq->overloaded = 0;
	dl_rq->pushable_dl_tasks_root = RB_ROOT_CACHED;
	dl_rq->running_bw = 0;
	dl_rq->this_bw = 0;
	dl_rq->max_bw = to_ratio(global_rt_period(), global_rt_runtime());
	dl_rq->extra_bw = dl_rq->max_bw;
	/* One over the usable fraction, 8 fraction bits: 269 for 0.95. */
	if (global_rt_runtime() == RUNTIME_INF)
		dl_rq->bw_ratio = 1 << 8;
	else
		dl_rq->bw_ratio = to_ratio(global_rt_runtime(), global_rt_period()) >> (BW_SHIFT - 8);
	struct rq *rq = rq_of_dl_rq(dl_rq);
	INIT_LIST_HEAD(&dl_throttled[rq - runqueues]);
}

void init_dl_entity(struct sched_dl_entity *dl_se)
{
	RB_CLEAR_NODE(&dl_se->rb_node);
	INIT_LIST_HEAD(&dl_se->throttle_node);
}

/*
 * Active utilisation. running_bw holds the bandwidth of the tasks that are
 * runnable or blocked but not yet past their zero-lag time; this_bw that of
 * every deadline task that belongs to the processor, sleeping ones too. The
 * frequency governor follows running_bw.
 */
static void add_running_bw(struct sched_dl_entity *dl_se, struct dl_rq *dl_rq)
{
	if (dl_entity_is_special(dl_se))
		return;
	u64 old = dl_rq->running_bw;
	dl_rq->running_bw += dl_se->dl_bw;
	WARN_ONCE(dl_rq->running_bw < old, "dl_rq->running_bw < old");
	WARN_ONCE(dl_rq->running_bw > dl_rq->this_bw, "dl_rq->running_bw > dl_rq->this_bw");
	cpufreq_update_util(rq_of_dl_rq(dl_rq), 0);
}

static void sub_running_bw(struct sched_dl_entity *dl_se, struct dl_rq *dl_rq)
{
	if (dl_entity_is_special(dl_se))
		return;
	u64 old = dl_rq->running_bw;
	dl_rq->running_bw -= dl_se->dl_bw;
	if (WARN_ONCE(dl_rq->running_bw > old, "dl_rq->running_bw > old"))
		dl_rq->running_bw = 0;
	cpufreq_update_util(rq_of_dl_rq(dl_rq), 0);
}

static void add_rq_bw(struct sched_dl_entity *dl_se, struct dl_rq *dl_rq)
{
	if (dl_entity_is_special(dl_se))
		return;
	u64 old = dl_rq->this_bw;
	dl_rq->this_bw += dl_se->dl_bw;
	WARN_ONCE(dl_rq->this_bw < old, "dl_rq->this_bw < old");
}

static void sub_rq_bw(struct sched_dl_entity *dl_se, struct dl_rq *dl_rq)
{
	if (dl_entity_is_special(dl_se))
		return;
	u64 old = dl_rq->this_bw;
	dl_rq->this_bw -= dl_se->dl_bw;
	if (WARN_ONCE(dl_rq->this_bw > old, "dl_rq->this_bw > old"))
		dl_rq->this_bw = 0;
	WARN_ONCE(dl_rq->running_bw > dl_rq->this_bw, "dl_rq->running_bw > dl_rq->this_bw");
}

/* A cancelled zero-lag timer gives back the task reference it held. */
static void cancel_inactive_timer(struct task_struct *p)
{
	if (hrtimer_try_to_cancel(&p->dl.inactive_timer) == 1)
		put_task_struct(p);
}

void __dl_clear_params(struct task_struct *p)
{
	struct sched_dl_entity *dl_se = &p->dl;
	dl_se->dl_runtime = 0;
	dl_se->dl_deadline = 0;
	dl_se->dl_period = 0;
	dl_se->flags = 0;
	dl_se->dl_bw = 0;
	dl_se->dl_density = 0;
	dl_se->dl_throttled = 0;
	dl_se->dl_yielded = 0;
	dl_se->dl_non_contending = 0;
	dl_se->dl_overrun = 0;
}

bool __checkparam_dl(const struct sched_attr *attr)
{
	u64 period, max, min;

	if (attr->sched_flags & SCHED_FLAG_SUGOV)
		return true;
	if (attr->sched_deadline == 0)
		return false;
	if (attr->sched_runtime < (1ULL << DL_SCALE))
		return false;
	if (attr->sched_deadline & (1ULL << 63) || attr->sched_period & (1ULL << 63))
		return false;
	period = attr->sched_period;
	if (!period)
		period = attr->sched_deadline;
	if (period < attr->sched_deadline || attr->sched_deadline < attr->sched_runtime)
		return false;
	max = (u64)READ_ONCE(sysctl_sched_dl_period_max) * NSEC_PER_USEC;
	min = (u64)READ_ONCE(sysctl_sched_dl_period_min) * NSEC_PER_USEC;
	if (period < min || period > max)
		return false;
	return true;
}

void __setparam_dl(struct task_struct *p, const struct sched_attr *attr)
{
	struct sched_dl_entity *dl_se = &p->dl;
	dl_se->dl_runtime = attr->sched_runtime;
	dl_se->dl_deadline = attr->sched_deadline;
	dl_se->dl_period = attr->sched_period ?: dl_se->dl_deadline;
	dl_se->flags = attr->sched_flags & SCHED_DL_FLAGS;
	dl_se->dl_bw = to_ratio(dl_se->dl_period, dl_se->dl_runtime);
	dl_se->dl_density = to_ratio(dl_se->dl_deadline, dl_se->dl_runtime);
}

void __getparam_dl(struct task_struct *p, struct sched_attr *attr)
{
	struct sched_dl_entity *dl_se = &p->dl;
	attr->sched_priority = p->rt_priority;
	attr->sched_runtime = dl_se->dl_runtime;
	attr->sched_deadline = dl_se->dl_deadline;
	attr->sched_period = dl_se->dl_period;
	attr->sched_flags &= ~SCHED_DL_FLAGS;
	attr->sched_flags |= dl_se->flags;
}

bool dl_param_changed(struct task_struct *p, const struct sched_attr *attr)
{
	struct sched_dl_entity *dl_se = &p->dl;
	return dl_se->dl_runtime != attr->sched_runtime || dl_se->dl_deadline != attr->sched_deadline ||
	       dl_se->dl_period != attr->sched_period || dl_se->flags != (attr->sched_flags & SCHED_DL_FLAGS);
}

/* Active processors of the root domain. */
static int dl_bw_cpus(int cpu)
{
	const struct cpumask *span = &cpu_rq(cpu)->rd->span;

	if (cpumask_subset(span, cpu_active_mask))
		return cpumask_weight(span);
	cpumask_t m;
	cpumask_and(&m, span, cpu_active_mask);
	return cpumask_weight(&m);
}

static unsigned long capacity_of_active(const struct cpumask *mask)
{
	unsigned long cap = 0;
	int i;

	for_each_cpu_and(i, mask, cpu_active_mask)
		cap += cpu_rq(i)->cpu_capacity_orig;
	return cap;
}

/* What the root domain of cpu can hold, in capacity units. */
static unsigned long dl_bw_capacity(int cpu)
{
	if (READ_ONCE(sched_asym_cpucapacity) <= 0 && cpu_rq(cpu)->cpu_capacity_orig == SCHED_CAPACITY_SCALE)
		return (unsigned long)dl_bw_cpus(cpu) << SCHED_CAPACITY_SHIFT;
	return capacity_of_active(&cpu_rq(cpu)->rd->span);
}

static inline bool __dl_overflow(struct dl_bw *dl_b, unsigned long cap, u64 old_bw, u64 new_bw)
{
	return dl_b->bw != (u64)-1 && ((dl_b->bw * cap) >> SCHED_CAPACITY_SHIFT) < dl_b->total_bw - old_bw + new_bw;
}

/* What is admitted is not reclaimable: spread the change over the active processors. */
static void dl_extra_bw_sub(struct root_domain *rd, s64 delta, int cpus)
{
	s64 share = (s32)delta / (cpus ? cpus : 1);
	int i;

	for_each_cpu_and(i, &rd->span, cpu_active_mask)
		cpu_rq(i)->dl.extra_bw -= share;
}

static void __dl_sub(struct root_domain *rd, u64 tsk_bw, int cpus)
{
	rd->dl_bw.total_bw -= tsk_bw;
	dl_extra_bw_sub(rd, -(s64)tsk_bw, cpus);
}

static void __dl_add(struct root_domain *rd, u64 tsk_bw, int cpus)
{
	rd->dl_bw.total_bw += tsk_bw;
	dl_extra_bw_sub(rd, (s64)tsk_bw, cpus);
}

/* A dead task's admitted bandwidth leaves its root domain at its zero-lag time. */
static void dl_release_dead(struct task_struct *p)
{
	struct root_domain *rd = task_rq(p)->rd;

	raw_spin_lock(&rd->dl_bw.lock);
	__dl_sub(rd, p->dl.dl_bw, dl_bw_cpus(task_cpu(p)));
	raw_spin_unlock(&rd->dl_bw.lock);
}

/*
 * The task blocks (or dies). Until its zero-lag time, when the remaining
 * runtime would have been used up at its reserved rate, its bandwidth still
 * counts as active; past it, it leaves running_bw at once.
 */
static void task_non_contending(struct task_struct *p)
{
	struct sched_dl_entity *dl_se = &p->dl;
	struct rq *rq = task_rq(p);
	struct dl_rq *dl_rq = &rq->dl;

	if (dl_se->dl_runtime == 0 || dl_entity_is_special(dl_se))
		return;
	WARN_ON_ONCE(dl_se->dl_non_contending);
	s64 lag = (s64)((__int128)dl_se->runtime * (s64)dl_se->dl_period / (s64)dl_se->dl_runtime);
	s64 zerolag = (s64)(dl_se->deadline - rq_clock(rq)) - lag;
	if (zerolag < 0 || hrtimer_active(&dl_se->inactive_timer)) {
		bool dead = READ_ONCE(p->__state) == TASK_DEAD;
		if (dl_task(p))
			sub_running_bw(dl_se, dl_rq);
		if (!dl_task(p) || dead) {
			/* A task that left the class gave its admitted share back when it left. */
			if (dead) {
				sub_rq_bw(dl_se, dl_rq);
				dl_release_dead(p);
			}
			__dl_clear_params(p);
		}
		return;
	}
	dl_se->dl_non_contending = 1;
	get_task_struct(p);
	hrtimer_start(&dl_se->inactive_timer, ns_to_ktime(zerolag), HRTIMER_MODE_REL_HARD);
}

/* The task wakes or is queued again: its bandwidth is active (again). */
static void task_contending(struct sched_dl_entity *dl_se, int flags)
{
	struct dl_rq *dl_rq = &task_rq(dl_task_of(dl_se))->dl;

	if (dl_se->dl_runtime == 0)
		return;
	if (flags & ENQUEUE_MIGRATED)
		add_rq_bw(dl_se, dl_rq);
	if (dl_se->dl_non_contending) {
		/* Still active: the timer that would have ended that is not needed. */
		dl_se->dl_non_contending = 0;
		cancel_inactive_timer(dl_task_of(dl_se));
	} else {
		add_running_bw(dl_se, dl_rq);
	}
}

/* The zero-lag time of a blocked task has come: its bandwidth is no longer active. */
static enum hrtimer_restart inactive_task_timer(struct hrtimer *timer)
{
	struct sched_dl_entity *dl_se = container_of(timer, struct sched_dl_entity, inactive_timer);
	struct task_struct *p = dl_task_of(dl_se);
	struct rq_flags rf;
	struct rq *rq = task_rq_lock(p, &rf);

	sched_clock_tick();
	update_rq_clock(rq);
	if (!dl_task(p) || READ_ONCE(p->__state) == TASK_DEAD) {
		if (READ_ONCE(p->__state) == TASK_DEAD && dl_se->dl_non_contending) {
			sub_running_bw(dl_se, &rq->dl);
			sub_rq_bw(dl_se, &rq->dl);
			dl_se->dl_non_contending = 0;
			dl_release_dead(p);
		}
		__dl_clear_params(p);
	} else if (dl_se->dl_non_contending) {
		sub_running_bw(dl_se, &rq->dl);
		dl_se->dl_non_contending = 0;
	}
	task_rq_unlock(rq, p, &rf);
	put_task_struct(p);
	return HRTIMER_NORESTART;
}

void init_dl_inactive_task_timer(struct sched_dl_entity *dl_se)
{
	hrtimer_init(&dl_se->inactive_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	dl_se->inactive_timer.function = inactive_task_timer;
}

/*
 * New parameters for a sleeping deadline task: its share of this_bw changes
 * with them; an active share not yet ended is ended now.
 */
static void dl_change_utilization(struct task_struct *p, u64 new_bw)
{
	WARN_ON_ONCE(dl_entity_is_special(&p->dl));
	if (task_on_rq_queued(p))
		return;
	struct rq *rq = task_rq(p);
	if (p->dl.dl_non_contending) {
		sub_running_bw(&p->dl, &rq->dl);
		p->dl.dl_non_contending = 0;
		cancel_inactive_timer(p);
	}
	sub_rq_bw(&p->dl, &rq->dl);
	p->dl.dl_bw = new_bw;
	add_rq_bw(&p->dl, &rq->dl);
}

/* Admission: returns 0 when the change fits the root domain's bandwidth, -1 otherwise. */
int sched_dl_overflow(struct task_struct *p, int policy, const struct sched_attr *attr)
{
	u64 period = attr->sched_period ?: attr->sched_deadline;
	u64 runtime = attr->sched_runtime;
	u64 new_bw = dl_policy(policy) ? to_ratio(period, runtime) : 0;
	struct root_domain *rd = task_rq(p)->rd;
	struct dl_bw *dl_b = &rd->dl_bw;
	int err = -1;

	if (attr->sched_flags & SCHED_FLAG_SUGOV)
		return 0;
	if (new_bw == p->dl.dl_bw && task_has_dl_policy(p))
		return 0;
	int cpu = task_cpu(p);
	int cpus = dl_bw_cpus(cpu);
	unsigned long cap = dl_bw_capacity(cpu);
	raw_spin_lock(&dl_b->lock);
	if (dl_policy(policy) && !task_has_dl_policy(p) && !__dl_overflow(dl_b, cap, 0, new_bw)) {
		__dl_add(rd, new_bw, cpus);
		err = 0;
	} else if (dl_policy(policy) && task_has_dl_policy(p) && !__dl_overflow(dl_b, cap, p->dl.dl_bw, new_bw)) {
		__dl_sub(rd, p->dl.dl_bw, cpus);
		__dl_add(rd, new_bw, cpus);
		dl_change_utilization(p, new_bw);
		err = 0;
	} else if (!dl_policy(policy) && task_has_dl_policy(p)) {
		__dl_sub(rd, p->dl.dl_bw, cpus);
		err = 0;
	}
	raw_spin_unlock(&dl_b->lock);
	return err;
}

enum dl_bw_request { dl_bw_req_check_overflow = 0, dl_bw_req_alloc, dl_bw_req_free };

static int dl_bw_manage(enum dl_bw_request req, int cpu, u64 dl_bw)
{
	struct root_domain *rd;
	unsigned long flags;
	bool overflow = false;

	rcu_read_lock_sched();
	rd = cpu_rq(cpu)->rd;
	raw_spin_lock_irqsave(&rd->dl_bw.lock, flags);
	if (req == dl_bw_req_free) {
		__dl_sub(rd, dl_bw, dl_bw_cpus(cpu));
	} else {
		overflow = __dl_overflow(&rd->dl_bw, dl_bw_capacity(cpu), 0, dl_bw);
		/* Reserved here first; the source frees its share later, so nothing fails after this. */
		if (req == dl_bw_req_alloc && !overflow)
			__dl_add(rd, dl_bw, dl_bw_cpus(cpu));
	}
	raw_spin_unlock_irqrestore(&rd->dl_bw.lock, flags);
	rcu_read_unlock_sched();
	return overflow ? -EBUSY : 0;
}

int dl_bw_alloc(int cpu, u64 dl_bw)
{
	return dl_bw_manage(dl_bw_req_alloc, cpu, dl_bw);
}

int dl_bw_free(int cpu, u64 dl_bw)
{
	return dl_bw_manage(dl_bw_req_free, cpu, dl_bw);
}

/* Whether the bandwidth admitted in cur's root domain still fits on the processors of trial. */
extern "C" int dl_cpuset_cpumask_can_shrink(const struct cpumask *cur, const struct cpumask *trial)
{
	struct dl_bw *dl_b = &cpu_rq(cpumask_first(cur))->rd->dl_bw;
	unsigned long cap = capacity_of_active(trial);
	unsigned long flags;

	raw_spin_lock_irqsave(&dl_b->lock, flags);
	bool fits = dl_b->bw == (u64)-1 || ((dl_b->bw * cap) >> SCHED_CAPACITY_SHIFT) >= dl_b->total_bw;
	raw_spin_unlock_irqrestore(&dl_b->lock, flags);
	return fits;
}

/* After the root domains were rebuilt: a deadline task's bandwidth counts in its current one again. */
void dl_add_task_root_domain(struct task_struct *p)
{
	struct rq_flags rf;
	struct rq *rq;

	raw_spin_lock_irqsave(&p->pi_lock, rf.flags);
	/* The frequency governor's workers were never admitted. */
	if (!dl_task(p) || dl_entity_is_special(&p->dl)) {
		raw_spin_unlock_irqrestore(&p->pi_lock, rf.flags);
		return;
	}
	rq = __task_rq_lock(p, &rf);
	struct root_domain *rd = rq->rd;
	/* On a processor going down it is about to move: count it where it can go. */
	if (!cpu_active(rq->cpu)) {
		unsigned int cpu = cpumask_any_and(p->cpus_ptr, cpu_active_mask);
		if (cpu < nr_cpu_ids)
			rd = cpu_rq(cpu)->rd;
	}
	raw_spin_lock(&rd->dl_bw.lock);
	__dl_add(rd, p->dl.dl_bw, cpumask_weight(&rd->span));
	raw_spin_unlock(&rd->dl_bw.lock);
	task_rq_unlock(rq, p, &rf);
}

static void dl_add_task_cb(struct task_struct *p, void *unused)
{
	dl_add_task_root_domain(p);
}

extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);

/* The domains were rebuilt with their totals cleared: every deadline task adds its share back. */
void dl_rebuild_root_domains(void)
{
	dl_clear_root_domain(&def_root_domain);
	for_each_task_call(dl_add_task_cb, nullptr);
}

/* Overload: more than one queued deadline task, one of which may move. */
static void dl_set_overload(struct rq *rq)
{
	if (!rq->online)
		return;
	cpumask_set_cpu(rq->cpu, &rq->rd->dlo_mask);
	smp_wmb();
	__atomic_add_fetch(&rq->rd->dlo_count, 1, __ATOMIC_RELAXED);
}

static void dl_clear_overload(struct rq *rq)
{
	if (!rq->online)
		return;
	__atomic_sub_fetch(&rq->rd->dlo_count, 1, __ATOMIC_RELAXED);
	cpumask_clear_cpu(rq->cpu, &rq->rd->dlo_mask);
}

static void update_dl_migration(struct dl_rq *dl_rq)
{
	if (dl_rq->dl_nr_migratory && dl_rq->dl_nr_running > 1) {
		if (!dl_rq->overloaded) {
			dl_set_overload(rq_of_dl_rq(dl_rq));
			dl_rq->overloaded = 1;
		}
	} else if (dl_rq->overloaded) {
		dl_clear_overload(rq_of_dl_rq(dl_rq));
		dl_rq->overloaded = 0;
	}
}

/* The pushable tree: queued deadline tasks that are not running and may move, earliest first. */
static inline struct task_struct *pushable_dl_task_of(struct rb_node *node)
{
	return rb_entry(node, struct task_struct, pushable_dl_tasks);
}

static void enqueue_pushable_dl_task(struct rq *rq, struct task_struct *p)
{
	struct rb_node **link = &rq->dl.pushable_dl_tasks_root.rb_root.rb_node, *parent = nullptr;
	bool leftmost = true;

	if (!RB_EMPTY_NODE(&p->pushable_dl_tasks))
		return;
	while (*link) {
		parent = *link;
		if (dl_time_before(p->dl.deadline, pushable_dl_task_of(parent)->dl.deadline)) {
			link = &parent->rb_left;
		} else {
			link = &parent->rb_right;
			leftmost = false;
		}
	}
	if (leftmost)
		rq->dl.earliest_dl.next = p->dl.deadline;
	rb_link_node(&p->pushable_dl_tasks, parent, link);
	rb_insert_color_cached(&p->pushable_dl_tasks, &rq->dl.pushable_dl_tasks_root, leftmost);
}

static void dequeue_pushable_dl_task(struct rq *rq, struct task_struct *p)
{
	struct rb_root_cached *root = &rq->dl.pushable_dl_tasks_root;

	if (RB_EMPTY_NODE(&p->pushable_dl_tasks))
		return;
	rb_erase_cached(&p->pushable_dl_tasks, root);
	RB_CLEAR_NODE(&p->pushable_dl_tasks);
	struct rb_node *left = rb_first_cached(root);
	if (left)
		rq->dl.earliest_dl.next = pushable_dl_task_of(left)->dl.deadline;
}

static inline bool has_pushable_dl_tasks(struct rq *rq)
{
	return !RB_EMPTY_ROOT(&rq->dl.pushable_dl_tasks_root.rb_root);
}

static struct balance_callback dl_push_head[NR_CPUS], dl_pull_head[NR_CPUS];
static void push_dl_tasks(struct rq *rq);
static void pull_dl_task(struct rq *this_rq);

static inline void deadline_queue_push_tasks(struct rq *rq)
{
	if (!has_pushable_dl_tasks(rq))
		return;
	queue_balance_callback(rq, &dl_push_head[rq->cpu], push_dl_tasks);
}

static inline void deadline_queue_pull_task(struct rq *rq)
{
	queue_balance_callback(rq, &dl_pull_head[rq->cpu], pull_dl_task);
}

/* The ready tree. */

/* The processor's place in its root domain's deadline heap follows its earliest deadline. */
static void dl_earliest_changed(struct dl_rq *dl_rq)
{
	struct rq *rq = rq_of_dl_rq(dl_rq);
	if (!rq->online)
		return;
	if (dl_rq->dl_nr_running)
		cpudl_set(&rq->rd->cpudl, rq->cpu, dl_rq->earliest_dl.curr);
	else
		cpudl_clear(&rq->rd->cpudl, rq->cpu, true);
}

static void __enqueue_dl_entity(struct sched_dl_entity *dl_se)
{
	struct dl_rq *dl_rq = &task_rq(dl_task_of(dl_se))->dl;
	struct rb_node **link = &dl_rq->root.rb_root.rb_node, *parent = nullptr;
	bool leftmost = true;

	while (*link) {
		parent = *link;
		struct sched_dl_entity *e = rb_entry(parent, struct sched_dl_entity, rb_node);
		if (dl_time_before(dl_se->deadline, e->deadline)) {
			link = &parent->rb_left;
		} else {
			link = &parent->rb_right;
			leftmost = false;
		}
	}
	rb_link_node(&dl_se->rb_node, parent, link);
	rb_insert_color_cached(&dl_se->rb_node, &dl_rq->root, leftmost);
	dl_rq->dl_nr_running++;
	add_nr_running(rq_of_dl_rq(dl_rq), 1);
	if (dl_task_of(dl_se)->nr_cpus_allowed > 1)
		dl_rq->dl_nr_migratory++;
	update_dl_migration(dl_rq);
	struct rb_node *left = rb_first_cached(&dl_rq->root);
	dl_rq->earliest_dl.curr = rb_entry(left, struct sched_dl_entity, rb_node)->deadline;
	dl_earliest_changed(dl_rq);
}

static void __dequeue_dl_entity(struct sched_dl_entity *dl_se)
{
	struct dl_rq *dl_rq = &task_rq(dl_task_of(dl_se))->dl;
	if (RB_EMPTY_NODE(&dl_se->rb_node))
		return;
	rb_erase_cached(&dl_se->rb_node, &dl_rq->root);
	RB_CLEAR_NODE(&dl_se->rb_node);
	dl_rq->dl_nr_running--;
	sub_nr_running(rq_of_dl_rq(dl_rq), 1);
	if (dl_task_of(dl_se)->nr_cpus_allowed > 1)
		dl_rq->dl_nr_migratory--;
	update_dl_migration(dl_rq);
	dequeue_pushable_dl_task(rq_of_dl_rq(dl_rq), dl_task_of(dl_se));
	struct rb_node *left = rb_first_cached(&dl_rq->root);
	dl_rq->earliest_dl.curr = left ? rb_entry(left, struct sched_dl_entity, rb_node)->deadline : 0;
	dl_earliest_changed(dl_rq);
}

/* A new instance: deadline one relative deadline from now, full runtime. */
static void setup_new_dl_entity(struct sched_dl_entity *dl_se, struct rq *rq)
{
	dl_se->deadline = rq_clock(rq) + dl_se->dl_deadline;
	dl_se->runtime = dl_se->dl_runtime;
}

/* Would the remaining runtime over the time left exceed the reserved bandwidth? */
static bool dl_entity_overflow(struct sched_dl_entity *dl_se, u64 t)
{
	u64 left = (dl_se->dl_deadline >> DL_SCALE) * ((u64)dl_se->runtime >> DL_SCALE);
	u64 right = ((dl_se->deadline - t) >> DL_SCALE) * (dl_se->dl_runtime >> DL_SCALE);
	return dl_time_before(right, left);
}

static void update_dl_entity(struct sched_dl_entity *dl_se, struct rq *rq)
{
	if (dl_time_before(dl_se->deadline, rq_clock(rq)) || dl_entity_overflow(dl_se, rq_clock(rq)))
		setup_new_dl_entity(dl_se, rq);
}

static void replenish_dl_entity(struct sched_dl_entity *dl_se, struct rq *rq)
{
	if (dl_se->deadline == 0) {
		setup_new_dl_entity(dl_se, rq);
		return;
	}
	while (dl_se->runtime <= 0) {
		dl_se->deadline += dl_se->dl_period;
		dl_se->runtime += dl_se->dl_runtime;
	}
	/* Far behind: start over rather than run on a deadline in the past. */
	if (dl_time_before(dl_se->deadline, rq_clock(rq))) {
		static bool once;
		if (!once) {
			once = true;
			pr_warn("sched: DL replenish lagged too much\n");
		}
		setup_new_dl_entity(dl_se, rq);
	}
	dl_se->dl_yielded = 0;
	dl_se->dl_throttled = 0;
}

static void enqueue_task_dl(struct rq *rq, struct task_struct *p, int flags)
{
	struct sched_dl_entity *dl_se = &p->dl;

	/* Moved or re-queued after a change: its bandwidth comes along. */
	if (p->on_rq == TASK_ON_RQ_MIGRATING || (flags & ENQUEUE_RESTORE)) {
		add_rq_bw(dl_se, &rq->dl);
		add_running_bw(dl_se, &rq->dl);
	}
	if (dl_se->dl_throttled && !(flags & ENQUEUE_REPLENISH)) {
		/* Out of budget but awake: its bandwidth is active all the same. */
		if (flags & ENQUEUE_WAKEUP)
			task_contending(dl_se, flags);
		/* Moved while throttled: wait for the next period on this processor,
		 * whose tick may have to start again for it. */
		if (list_empty(&dl_se->throttle_node)) {
			list_add_tail(&dl_se->throttle_node, &dl_throttled[rq->cpu]);
			wake_up_nohz_cpu(rq->cpu);
		}
		return;
	}
	if (flags & ENQUEUE_WAKEUP) {
		task_contending(dl_se, flags);
		update_dl_entity(dl_se, rq);
	} else if (flags & ENQUEUE_REPLENISH)
		replenish_dl_entity(dl_se, rq);
	else if ((flags & ENQUEUE_RESTORE) && dl_time_before(dl_se->deadline, rq_clock(rq)))
		setup_new_dl_entity(dl_se, rq);
	else if (!dl_se->deadline)
		setup_new_dl_entity(dl_se, rq);
	__enqueue_dl_entity(dl_se);
	if (!task_current(rq, p) && p->nr_cpus_allowed > 1)
		enqueue_pushable_dl_task(rq, p);
}

static void update_curr_dl(struct rq *rq);

static void dequeue_task_dl(struct rq *rq, struct task_struct *p, int flags)
{
	update_curr_dl(rq);
	__dequeue_dl_entity(&p->dl);
	if (!(flags & DEQUEUE_SAVE) && !list_empty(&p->dl.throttle_node) && !p->dl.dl_throttled)
		list_del_init(&p->dl.throttle_node);
	if (p->on_rq == TASK_ON_RQ_MIGRATING || (flags & DEQUEUE_SAVE)) {
		sub_running_bw(&p->dl, &rq->dl);
		sub_rq_bw(&p->dl, &rq->dl);
	}
	/* Blocking or dying: active until the zero-lag time. */
	if (flags & DEQUEUE_SLEEP)
		task_non_contending(p);
}

/* Start of the next period of the throttled instance. */
static u64 dl_next_period(struct sched_dl_entity *dl_se)
{
	return dl_se->deadline - dl_se->dl_deadline + dl_se->dl_period;
}

static enum hrtimer_restart dl_task_timer(struct hrtimer *timer);

/*
 * Arms the replenishment timer for the start of the next period, turning
 * the queue clock into the timer's clock. False when that moment has
 * passed: the caller refills the entity itself.
 */
static bool start_dl_timer(struct task_struct *p)
{
	struct sched_dl_entity *dl_se = &p->dl;
	struct hrtimer *timer = &dl_se->dl_timer;
	struct rq *rq = task_rq(p);

	if (!timer->function) {
		hrtimer_init(timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
		timer->function = dl_task_timer;
	}
	ktime_t now = hrtimer_cb_get_time(timer);
	s64 delta = ktime_to_ns(now) - (s64)rq_clock(rq);
	ktime_t act = ns_to_ktime((s64)dl_next_period(dl_se) + delta);
	if (ktime_us_delta(act, now) < 0)
		return false;
	/* Re-armed each time: a timer left from an earlier period must not refill early. */
	hrtimer_start(timer, act, HRTIMER_MODE_ABS_HARD);
	return true;
}

/* The next period began: a throttled entity still queued gets its runtime back. */
static enum hrtimer_restart dl_task_timer(struct hrtimer *timer)
{
	struct sched_dl_entity *dl_se = container_of(timer, struct sched_dl_entity, dl_timer);
	struct task_struct *p = dl_task_of(dl_se);
	struct rq_flags rf;
	struct rq *rq = task_rq_lock(p, &rf);

	if (!dl_se->dl_throttled)
		goto unlock;
	if (!list_empty(&dl_se->throttle_node))
		list_del_init(&dl_se->throttle_node);
	if (!dl_task(p) || !task_on_rq_queued(p)) {
		/* Asleep or no longer a deadline task: the wake-up sets it up afresh. */
		dl_se->dl_throttled = 0;
		goto unlock;
	}
	update_rq_clock(rq);
	enqueue_task_dl(rq, p, ENQUEUE_REPLENISH);
	if (dl_task(rq->curr))
		check_preempt_curr(rq, p, 0);
	else
		resched_curr(rq);
unlock:
	task_rq_unlock(rq, p, &rf);
	return HRTIMER_NORESTART;
}

/*
 * A reclaiming task is charged at the active utilisation of its processor
 * rather than at full rate: bandwidth that sleeping tasks and unadmitted
 * capacity leave unused is its to use, down to its own share over the
 * usable fraction.
 */
static u64 grub_reclaim(u64 delta, struct rq *rq, struct sched_dl_entity *dl_se)
{
	u64 u_inact = rq->dl.this_bw - rq->dl.running_bw;
	u64 u_act_min = (dl_se->dl_bw * rq->dl.bw_ratio) >> 8;
	u64 u_act;

	if (u_inact + rq->dl.extra_bw > BW_UNIT - u_act_min)
		u_act = u_act_min;
	else
		u_act = BW_UNIT - u_inact - rq->dl.extra_bw;
	return (delta * u_act) >> BW_SHIFT;
}

static void update_curr_dl(struct rq *rq)
{
	struct task_struct *curr = rq->curr;
	struct sched_dl_entity *dl_se = &curr->dl;

	if (curr->sched_class != &dl_sched_class || !on_dl_rq(dl_se))
		return;
	s64 delta_exec = (s64)(rq_clock_task(rq) - curr->se.exec_start);
	if (unlikely(delta_exec <= 0))
		return;
	schedstat_set(curr->stats.exec_max, max(curr->stats.exec_max, (u64)delta_exec));
	curr->se.sum_exec_runtime += delta_exec;
	curr->se.exec_start = rq_clock_task(rq);

	if (dl_entity_is_special(dl_se))
		return;
	if (dl_se->flags & SCHED_FLAG_RECLAIM)
		dl_se->runtime -= (s64)grub_reclaim(delta_exec, rq, dl_se);
	else
		dl_se->runtime -= delta_exec;
	if (dl_se->runtime <= 0 || dl_se->dl_yielded) {
		dl_se->dl_throttled = 1;
		if (dl_se->runtime <= 0 && (dl_se->flags & SCHED_FLAG_DL_OVERRUN))
			dl_se->dl_overrun = 1;
		__dequeue_dl_entity(dl_se);
		if (start_dl_timer(curr)) {
			if (list_empty(&dl_se->throttle_node))
				list_add_tail(&dl_se->throttle_node, &dl_throttled[rq->cpu]);
		} else {
			/* The next period has begun already: refill at once. */
			enqueue_task_dl(rq, curr, ENQUEUE_REPLENISH);
		}
		resched_curr(rq);
	}
	/* Deadline time also counts against the real-time budget. */
	if (global_rt_runtime() != RUNTIME_INF) {
		raw_spin_lock(&rq->rt.rt_runtime_lock);
		if (rq->rt.rt_time < rq->rt.rt_runtime)
			rq->rt.rt_time += delta_exec;
		raw_spin_unlock(&rq->rt.rt_runtime_lock);
	}
}

/*
 * Throttled entities come back from their replenishment timers, which wake
 * an idle processor themselves: no tick is needed for them. The tick still
 * sweeps the list, which catches an entity whose timer could not be armed.
 */
bool dl_has_throttled(struct rq *rq)
{
	return false;
}

void dl_replenish_tick(struct rq *rq)
{
	struct sched_dl_entity *dl_se, *tmp;

	list_for_each_entry_safe(dl_se, tmp, &dl_throttled[rq->cpu], throttle_node) {
		struct task_struct *p = dl_task_of(dl_se);
		if (!dl_se->dl_throttled) {
			list_del_init(&dl_se->throttle_node);
			continue;
		}
		if (dl_time_before(rq_clock(rq), dl_next_period(dl_se)))
			continue;
		list_del_init(&dl_se->throttle_node);
		if (!task_on_rq_queued(p) || !dl_task(p)) {
			/* Asleep or no longer a deadline task: the wake-up sets it up afresh. */
			dl_se->dl_throttled = 0;
			continue;
		}
		enqueue_task_dl(rq, p, ENQUEUE_REPLENISH);
		if (dl_task(rq->curr))
			check_preempt_curr(rq, p, 0);
		else
			resched_curr(rq);
	}
}

static void yield_task_dl(struct rq *rq)
{
	rq->curr->dl.dl_yielded = 1;
	update_rq_clock(rq);
	update_curr_dl(rq);
	rq_clock_skip_update(rq);
}

static void check_preempt_curr_dl(struct rq *rq, struct task_struct *p, int flags)
{
	if (dl_task(rq->curr) && dl_time_before(p->dl.deadline, rq->curr->dl.deadline))
		resched_curr(rq);
}

static void set_next_task_dl(struct rq *rq, struct task_struct *p, bool first)
{
	p->se.exec_start = rq_clock_task(rq);
	dequeue_pushable_dl_task(rq, p);
	if (!first)
		return;
	if (hrtick_enabled_dl(rq))
		hrtick_start(rq, (u64)p->dl.runtime);
	if (rq->curr->sched_class != &dl_sched_class)
		update_dl_rq_load_avg(rq_clock_pelt(rq), rq, 0);
	deadline_queue_push_tasks(rq);
}

static struct task_struct *pick_task_dl(struct rq *rq)
{
	struct rb_node *left = rb_first_cached(&rq->dl.root);
	if (!left)
		return nullptr;
	return dl_task_of(rb_entry(left, struct sched_dl_entity, rb_node));
}

static struct task_struct *pick_next_task_dl(struct rq *rq)
{
	struct task_struct *p = pick_task_dl(rq);
	if (p)
		set_next_task_dl(rq, p, true);
	return p;
}

static void put_prev_task_dl(struct rq *rq, struct task_struct *p)
{
	update_curr_dl(rq);
	update_dl_rq_load_avg(rq_clock_pelt(rq), rq, 1);
	if (on_dl_rq(&p->dl) && p->nr_cpus_allowed > 1)
		enqueue_pushable_dl_task(rq, p);
}

static void task_tick_dl(struct rq *rq, struct task_struct *p, int queued)
{
	update_curr_dl(rq);
	update_dl_rq_load_avg(rq_clock_pelt(rq), rq, 1);
	/* Between ticks: end the instance when its runtime runs out. */
	if (hrtick_enabled_dl(rq) && queued && p->dl.runtime > 0 && pick_task_dl(rq) == p)
		hrtick_start(rq, (u64)p->dl.runtime);
}

static void task_fork_dl(struct task_struct *p)
{
	/* A deadline task's child never inherits the class (sched_fork refuses). */
}

/* Its bandwidth was given back when it blocked for the last time (task_non_contending). */
static void task_dead_dl(struct task_struct *p)
{
	if (!list_empty(&p->dl.throttle_node))
		list_del_init(&p->dl.throttle_node);
}

static void switched_from_dl(struct rq *rq, struct task_struct *p)
{
	/* Until its zero-lag time it may come back and go on with its current instance. */
	if (task_on_rq_queued(p) && p->dl.dl_runtime)
		task_non_contending(p);
	if (!task_on_rq_queued(p)) {
		if (p->dl.dl_non_contending)
			sub_running_bw(&p->dl, &rq->dl);
		sub_rq_bw(&p->dl, &rq->dl);
	}
	p->dl.dl_non_contending = 0;
	if (task_on_rq_queued(p) && !rq->dl.dl_nr_running)
		deadline_queue_pull_task(rq);
	if (!list_empty(&p->dl.throttle_node))
		list_del_init(&p->dl.throttle_node);
	p->dl.dl_throttled = 0;
	p->dl.deadline = 0;
}

static void switched_to_dl(struct rq *rq, struct task_struct *p)
{
	cancel_inactive_timer(p);
	/* Asleep: it belongs here; its parameters are renewed when it wakes. */
	if (!task_on_rq_queued(p)) {
		add_rq_bw(&p->dl, &rq->dl);
		return;
	}
	if (rq->curr != p) {
		if (p->nr_cpus_allowed > 1 && rq->dl.overloaded)
			deadline_queue_push_tasks(rq);
		if (!dl_task(rq->curr))
			resched_curr(rq);
		else
			check_preempt_curr_dl(rq, p, 0);
	}
}

static void prio_changed_dl(struct rq *rq, struct task_struct *p, int oldprio)
{
	if (task_on_rq_queued(p) && rq->curr != p)
		check_preempt_curr_dl(rq, p, 0);
}

/* The processor whose earliest deadline is latest (or that has none) among those p may use, or -1. */
static int find_later_rq(struct task_struct *task)
{
	cpumask_t later_mask;

	if (task->nr_cpus_allowed == 1)
		return -1;
	if (!cpudl_find(&task_rq(task)->rd->cpudl, task, &later_mask))
		return -1;
	return nearest_push_target(&later_mask, task_cpu(task));
}

#define DL_MAX_TRIES 3

static struct rq *find_lock_later_rq(struct task_struct *task, struct rq *rq)
{
	struct rq *later_rq = nullptr;

	for (int tries = 0; tries < DL_MAX_TRIES; tries++) {
		int cpu = find_later_rq(task);
		if (cpu == -1 || cpu == rq->cpu)
			break;
		later_rq = cpu_rq(cpu);
		if (later_rq->dl.dl_nr_running && !dl_time_before(task->dl.deadline, later_rq->dl.earliest_dl.curr)) {
			/* Its earliest deadline is already earlier than ours: nothing later to find. */
			later_rq = nullptr;
			break;
		}
		if (double_lock_balance(rq, later_rq)) {
			if (unlikely(task_rq(task) != rq || !cpumask_test_cpu(later_rq->cpu, &task->cpus_mask) ||
				     task_running(rq, task) || !dl_task(task) || is_migration_disabled(task) ||
				     !task_on_rq_queued(task))) {
				double_unlock_balance(rq, later_rq);
				later_rq = nullptr;
				break;
			}
		}
		if (!later_rq->dl.dl_nr_running || dl_time_before(task->dl.deadline, later_rq->dl.earliest_dl.curr))
			break;
		double_unlock_balance(rq, later_rq);
		later_rq = nullptr;
	}
	return later_rq;
}

static struct task_struct *pick_next_pushable_dl_task(struct rq *rq)
{
	struct rb_node *left = rb_first_cached(&rq->dl.pushable_dl_tasks_root);
	if (!left)
		return nullptr;
	struct task_struct *p = pushable_dl_task_of(left);
	BUG_ON(rq->cpu != (int)task_cpu(p));
	BUG_ON(task_current(rq, p));
	BUG_ON(p->nr_cpus_allowed <= 1);
	BUG_ON(!task_on_rq_queued(p));
	BUG_ON(!dl_task(p));
	return p;
}

/* Moves the earliest waiting task of an overloaded queue to a processor with later deadlines. */
static int push_dl_task(struct rq *rq)
{
	struct task_struct *next_task;
	struct rq *later_rq;

	if (!rq->dl.overloaded)
		return 0;
	next_task = pick_next_pushable_dl_task(rq);
	if (!next_task)
		return 0;
retry:
	if (dl_task(rq->curr) && dl_time_before(next_task->dl.deadline, rq->curr->dl.deadline) &&
	    rq->curr->nr_cpus_allowed > 1) {
		/* It preempts here; the running task may be pushed instead. */
		resched_curr(rq);
		return 0;
	}
	if (is_migration_disabled(next_task))
		return 0;
	if (WARN_ON_ONCE(next_task == rq->curr))
		return 0;
	later_rq = find_lock_later_rq(next_task, rq);
	if (!later_rq) {
		struct task_struct *task = pick_next_pushable_dl_task(rq);
		if (task == next_task || !task)
			return 0;
		next_task = task;
		goto retry;
	}
	deactivate_task(rq, next_task, 0);
	set_task_cpu(next_task, later_rq->cpu);
	activate_task(later_rq, next_task, 0);
	resched_curr(later_rq);
	double_unlock_balance(rq, later_rq);
	return 1;
}

static void push_dl_tasks(struct rq *rq)
{
	while (push_dl_task(rq))
		;
}

/* This processor's earliest deadline got later: take earlier work from overloaded processors. */
static void pull_dl_task(struct rq *this_rq)
{
	int this_cpu = this_rq->cpu, cpu;
	bool resched = false;
	u64 dmin = (u64)LLONG_MAX;

	if (likely(!__atomic_load_n(&this_rq->rd->dlo_count, __ATOMIC_RELAXED)))
		return;
	smp_rmb();
	for_each_cpu(cpu, &this_rq->rd->dlo_mask) {
		struct task_struct *p = nullptr, *push_task = nullptr;
		if (this_cpu == cpu)
			continue;
		struct rq *src_rq = cpu_rq(cpu);
		if (this_rq->dl.dl_nr_running && dl_time_before(this_rq->dl.earliest_dl.curr, src_rq->dl.earliest_dl.next))
			continue;
		double_lock_balance(this_rq, src_rq);
		if (src_rq->dl.dl_nr_running <= 1)
			goto skip;
		/* The earliest pushable task of src that may run here and is not running. */
		for (struct rb_node *n = rb_first_cached(&src_rq->dl.pushable_dl_tasks_root); n; n = rb_next(n)) {
			struct task_struct *t = pushable_dl_task_of(n);
			if (!task_running(src_rq, t) && cpumask_test_cpu(this_cpu, &t->cpus_mask)) {
				p = t;
				break;
			}
		}
		if (p && dl_time_before(p->dl.deadline, dmin) &&
		    (!this_rq->dl.dl_nr_running || dl_time_before(p->dl.deadline, this_rq->dl.earliest_dl.curr))) {
			WARN_ON(p == src_rq->curr);
			WARN_ON(!task_on_rq_queued(p));
			if (dl_time_before(p->dl.deadline, src_rq->curr->dl.deadline))
				goto skip;
			if (is_migration_disabled(p)) {
				push_task = get_push_task(src_rq);
			} else {
				deactivate_task(src_rq, p, 0);
				set_task_cpu(p, this_cpu);
				activate_task(this_rq, p, 0);
				dmin = p->dl.deadline;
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

/* Before picking: a processor whose deadline task left pulls first. */
static int balance_dl(struct rq *rq, struct task_struct *p, struct rq_flags *rf)
{
	if (!on_dl_rq(&p->dl) && rq->online && dl_task(p)) {
		rq_unpin_lock(rq, rf);
		pull_dl_task(rq);
		rq_repin_lock(rq, rf);
	}
	return sched_stop_runnable(rq) || rq->dl.dl_nr_running;
}

static inline bool dl_entity_preempt(const struct sched_dl_entity *a, const struct sched_dl_entity *b)
{
	return (a->flags & SCHED_FLAG_SUGOV) || dl_time_before(a->deadline, b->deadline);
}

static int select_task_rq_dl(struct task_struct *p, int cpu, int flags)
{
	if (!(flags & WF_TTWU))
		return cpu;
	rcu_read_lock();
	struct task_struct *curr = READ_ONCE(cpu_rq(cpu)->curr);
	bool select = curr && dl_task(curr) &&
		      (curr->nr_cpus_allowed < 2 || !dl_entity_preempt(&p->dl, &curr->dl)) && p->nr_cpus_allowed > 1;
	if (select) {
		int target = find_later_rq(p);
		if (target != -1 && (!cpu_rq(target)->dl.dl_nr_running ||
				     dl_time_before(p->dl.deadline, cpu_rq(target)->dl.earliest_dl.curr)))
			cpu = target;
	}
	rcu_read_unlock();
	return cpu;
}

static void task_woken_dl(struct rq *rq, struct task_struct *p)
{
	if (!task_running(rq, p) && !test_tsk_need_resched(rq->curr) && p->nr_cpus_allowed > 1 && dl_task(rq->curr) &&
	    (rq->curr->nr_cpus_allowed < 2 || !dl_entity_preempt(&p->dl, &rq->curr->dl)))
		push_dl_tasks(rq);
}

/*
 * A throttled task waits on its processor's list for the next period: when
 * it changes processor it leaves the old list, and its enqueue on the new
 * processor puts it on that one's.
 */
static void migrate_task_rq_dl(struct task_struct *p, int new_cpu)
{
	struct rq *rq = task_rq(p);
	bool waking = READ_ONCE(p->__state) == TASK_WAKING;

	if (!waking) {
		if (!list_empty(&p->dl.throttle_node))
			list_del_init(&p->dl.throttle_node);
		return;
	}
	/* Moved by a wake-up: its bandwidth leaves the old processor; the new one adds it. */
	raw_spin_rq_lock(rq);
	if (!list_empty(&p->dl.throttle_node))
		list_del_init(&p->dl.throttle_node);
	if (p->dl.dl_non_contending) {
		update_rq_clock(rq);
		sub_running_bw(&p->dl, &rq->dl);
		p->dl.dl_non_contending = 0;
		cancel_inactive_timer(p);
	}
	sub_rq_bw(&p->dl, &rq->dl);
	raw_spin_rq_unlock(rq);
}

static void rq_online_dl(struct rq *rq)
{
	if (rq->dl.overloaded)
		dl_set_overload(rq);
	if (rq->dl.dl_nr_running)
		cpudl_set(&rq->rd->cpudl, rq->cpu, rq->dl.earliest_dl.curr);
	else
		cpudl_clear(&rq->rd->cpudl, rq->cpu, true);
}

static void rq_offline_dl(struct rq *rq)
{
	if (rq->dl.overloaded)
		dl_clear_overload(rq);
	cpudl_clear(&rq->rd->cpudl, rq->cpu, false);
}

void init_dl_class(struct sched_class *c)
{
	c->rq_online = rq_online_dl;
	c->rq_offline = rq_offline_dl;
	c->enqueue_task = enqueue_task_dl;
	c->dequeue_task = dequeue_task_dl;
	c->yield_task = yield_task_dl;
	c->check_preempt_curr = check_preempt_curr_dl;
	c->pick_next_task = pick_next_task_dl;
	c->put_prev_task = put_prev_task_dl;
	c->set_next_task = set_next_task_dl;
	c->select_task_rq = select_task_rq_dl;
	c->balance = balance_dl;
	c->task_woken = task_woken_dl;
	c->find_lock_rq = find_lock_later_rq;
	c->migrate_task_rq = migrate_task_rq_dl;
	c->pick_task = pick_task_dl;
	c->set_cpus_allowed = set_cpus_allowed_common;
	c->task_tick = task_tick_dl;
	c->task_fork = task_fork_dl;
	c->task_dead = task_dead_dl;
	c->switched_from = switched_from_dl;
	c->switched_to = switched_to_dl;
	c->prio_changed = prio_changed_dl;
	c->update_curr = update_curr_dl;
}

/*
 * Whether the deadline bandwidth admitted on cpu's root domain still fits
 * on its other active processors: 0, or -EBUSY when taking cpu away would
 * overcommit it.
 */
int dl_bw_check_overflow(int cpu)
{
	return dl_bw_manage(dl_bw_req_check_overflow, cpu, 0);
}

/* A root domain rebuilt from scratch starts with no admitted bandwidth; the
 * tasks re-add theirs as the domains are rebuilt. */
void dl_clear_root_domain(struct root_domain *rd)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&rd->dl_bw.lock, flags);
	rd->dl_bw.total_bw = 0;
	raw_spin_unlock_irqrestore(&rd->dl_bw.lock, flags);
}
