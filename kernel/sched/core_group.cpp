// SPDX-License-Identifier: GPL-2.0
/*
 * Task groups: their tree and life cycle (created, online, released, freed
 * two grace periods later), moving a task between groups, and the checks
 * and update of a group's bandwidth limit.
 */
#include "fair.h"
#include "bandwidth_math.h"
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/rculist.h>
#include <tarvo/rcupdate.h>
#include <tarvo/cpu.h>
#include <tarvo/err.h>

extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);

static struct cfs_rq *root_cfs_rq_ptrs[NR_CPUS];
static struct sched_entity *root_se_ptrs[NR_CPUS];
struct task_group root_task_group;
LIST_HEAD(task_groups);
DEFINE_RAW_SPINLOCK(task_group_lock);
static DEFINE_MUTEX(cfs_constraints_mutex);
static struct kmem_cache *task_group_cache;

/* Which hierarchy the cpu controller is mounted on: on the unified one a
 * child's effective quota is the smaller of its own and its parent's. */
bool sched_tg_unified_hierarchy;

void sched_init_task_groups(void)
{
	struct task_group *tg = &root_task_group;

	tg->cfs_rq = root_cfs_rq_ptrs;
	tg->se = root_se_ptrs;
	tg->shares = ROOT_TASK_GROUP_LOAD;
	tg->cfs_bandwidth.quota = RUNTIME_INF;
	tg->cfs_bandwidth.hierarchical_quota = -1;
	INIT_LIST_HEAD(&tg->children);
	INIT_LIST_HEAD(&tg->siblings);
	list_add(&tg->list, &task_groups);
	for (unsigned int i = 0; i < NR_CPUS; i++) {
		struct rq *rq = cpu_rq(i);
		INIT_LIST_HEAD(&rq->leaf_cfs_rq_list);
		rq->tmp_alone_branch = &rq->leaf_cfs_rq_list;
		init_tg_cfs_entry(tg, &rq->cfs, nullptr, i, nullptr);
	}
}

int walk_tg_tree_from(struct task_group *from, tg_visitor down, tg_visitor up, void *data)
{
	struct task_group *parent = from, *child;
	int ret;

down:
	ret = (*down)(parent, data);
	if (ret)
		goto out;
	list_for_each_entry_rcu(child, &parent->children, siblings) {
		parent = child;
		goto down;
up:
		continue;
	}
	ret = (*up)(parent, data);
	if (ret || parent == from)
		goto out;
	child = parent;
	parent = parent->parent;
	if (parent)
		goto up;
out:
	return ret;
}

static void sched_free_group(struct task_group *tg)
{
	free_fair_sched_group(tg);
	kmem_cache_free(task_group_cache, tg);
}

struct task_group *sched_create_group(struct task_group *parent)
{
	if (!task_group_cache)
		task_group_cache = KMEM_CACHE(task_group, 0);
	if (!task_group_cache)
		return ERR_PTR(-ENOMEM);
	auto *tg = (struct task_group *)kmem_cache_zalloc(task_group_cache, GFP_KERNEL);
	if (!tg)
		return ERR_PTR(-ENOMEM);
	if (!alloc_fair_sched_group(tg, parent)) {
		sched_free_group(tg);
		return ERR_PTR(-ENOMEM);
	}
	INIT_LIST_HEAD(&tg->children);
	INIT_LIST_HEAD(&tg->siblings);
	return tg;
}

void sched_online_group(struct task_group *tg, struct task_group *parent)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&task_group_lock, flags);
	list_add_rcu(&tg->list, &task_groups);
	WARN_ON(!parent);
	tg->parent = parent;
	INIT_LIST_HEAD(&tg->children);
	list_add_rcu(&tg->siblings, &parent->children);
	raw_spin_unlock_irqrestore(&task_group_lock, flags);
	online_fair_sched_group(tg);
}

struct tg_busy {
	struct task_group *tg;
	bool busy;
};

static void note_member(struct task_struct *p, void *arg)
{
	auto *b = (struct tg_busy *)arg;
	/* An exited task never runs again. */
	if (READ_ONCE(p->__state) == TASK_DEAD && !READ_ONCE(p->on_cpu) && !READ_ONCE(p->on_rq))
		return;
	if (p->sched_task_group == b->tg || p->sched_cgroup_tg == b->tg)
		b->busy = true;
}

/*
 * Unlinks tg so that no new walk finds it. A group that still holds tasks
 * or child groups stays: its queues are in use, so -EBUSY.
 */
int sched_release_group(struct task_group *tg)
{
	struct tg_busy b = { tg, false };
	unsigned long flags;

	if (tg == &root_task_group)
		return -EINVAL;
	for_each_task_call(note_member, &b);
	raw_spin_lock_irqsave(&task_group_lock, flags);
	if (b.busy || !list_empty(&tg->children)) {
		raw_spin_unlock_irqrestore(&task_group_lock, flags);
		return -EBUSY;
	}
	list_del_rcu(&tg->list);
	list_del_rcu(&tg->siblings);
	raw_spin_unlock_irqrestore(&task_group_lock, flags);
	return 0;
}

static void sched_free_group_rcu(struct rcu_head *rhp)
{
	sched_free_group(container_of(rhp, struct task_group, rcu));
}

static void sched_unregister_group_rcu(struct rcu_head *rhp)
{
	struct task_group *tg = container_of(rhp, struct task_group, rcu);
	unregister_fair_sched_group(tg);
	/* Readers of the queues (statistics) may still run: wait once more. */
	call_rcu(&tg->rcu, sched_free_group_rcu);
}

void sched_destroy_group(struct task_group *tg)
{
	call_rcu(&tg->rcu, sched_unregister_group_rcu);
}

/* The group a task's control-group state names; the root until it names one. */
static struct task_group *sched_get_task_group(struct task_struct *tsk)
{
	return tsk->sched_cgroup_tg ? tsk->sched_cgroup_tg : &root_task_group;
}

static void sched_change_group(struct task_struct *tsk, struct task_group *group)
{
	tsk->sched_task_group = group;
	if (tsk->sched_class->task_change_group)
		tsk->sched_class->task_change_group(tsk);
	else
		set_task_rq(tsk, task_cpu(tsk));
}

void sched_move_task(struct task_struct *tsk)
{
	int queue_flags = DEQUEUE_SAVE | DEQUEUE_MOVE | DEQUEUE_NOCLOCK;
	task_rq_guard g(tsk);
	struct rq *rq = g.rq();

	update_rq_clock(rq);
	bool running = task_current(rq, tsk);
	bool queued = task_on_rq_queued(tsk);
	if (queued)
		dequeue_task(rq, tsk, queue_flags);
	if (running)
		put_prev_task(rq, tsk);
	sched_change_group(tsk, sched_get_task_group(tsk));
	if (queued)
		enqueue_task(rq, tsk, queue_flags);
	if (running) {
		set_next_task(rq, tsk);
		/* The group joined may be throttled: let the task go. */
		resched_curr(rq);
	}
}

/* A new task runs in its parent's group. */
void sched_fork_group(struct task_struct *p)
{
	p->sched_task_group = current->sched_task_group;
	p->sched_cgroup_tg = current->sched_cgroup_tg;
	set_task_rq(p, task_cpu(p));
}

/* Bandwidth limits. */

struct cfs_schedulable_data {
	struct task_group *tg;
	u64 period, quota;
};

static u64 normalize_cfs_quota(struct task_group *tg, struct cfs_schedulable_data *d)
{
	u64 quota, period;

	if (tg == d->tg) {
		period = d->period;
		quota = d->quota;
	} else {
		period = (u64)tg_cfs_bandwidth(tg)->period / NSEC_PER_USEC;
		quota = tg_cfs_bandwidth(tg)->quota;
		if (quota != RUNTIME_INF)
			quota /= NSEC_PER_USEC;
	}
	if (quota == RUNTIME_INF || quota == (u64)-1)
		return RUNTIME_INF;
	return cfs_to_ratio(period, quota);
}

static int tg_cfs_schedulable_down(struct task_group *tg, void *data)
{
	auto *d = (struct cfs_schedulable_data *)data;
	struct cfs_bandwidth *cfs_b = tg_cfs_bandwidth(tg);
	s64 quota = 0;
	int err = 0;

	if (!tg->parent) {
		quota = -1;
	} else {
		u64 own = normalize_cfs_quota(tg, d);
		s64 parent_quota = tg_cfs_bandwidth(tg->parent)->hierarchical_quota;
		quota = cfs_hierarchical_quota(own == RUNTIME_INF ? -1 : (s64)own, parent_quota,
					       sched_tg_unified_hierarchy, &err);
		if (err)
			return err;
	}
	cfs_b->hierarchical_quota = quota;
	return 0;
}

static int __cfs_schedulable(struct task_group *tg, u64 period, u64 quota)
{
	struct cfs_schedulable_data data = { tg, period, quota };

	if (quota != RUNTIME_INF) {
		data.period /= NSEC_PER_USEC;
		data.quota /= NSEC_PER_USEC;
	}
	rcu_read_lock();
	int ret = walk_tg_tree(tg_cfs_schedulable_down, tg_nop, &data);
	rcu_read_unlock();
	return ret;
}

int tg_set_cfs_bandwidth(struct task_group *tg, u64 period, u64 quota, u64 burst)
{
	struct cfs_bandwidth *cfs_b = tg_cfs_bandwidth(tg);
	int ret;

	if (tg == &root_task_group)
		return -EINVAL;
	ret = cfs_bandwidth_limits_check(period, quota, burst);
	if (ret)
		return ret;

	cpus_read_lock();
	mutex_lock(&cfs_constraints_mutex);
	ret = __cfs_schedulable(tg, period, quota);
	if (ret)
		goto out_unlock;

	{
		bool runtime_enabled = quota != RUNTIME_INF;
		bool runtime_was_enabled = cfs_b->quota != RUNTIME_INF;
		/* Count the group in before its queues can throttle. */
		if (runtime_enabled && !runtime_was_enabled)
			cfs_bandwidth_usage_inc();

		raw_spin_lock_irq(&cfs_b->lock);
		cfs_b->period = (ktime_t)period;
		cfs_b->quota = quota;
		cfs_b->burst = burst;
		__refill_cfs_bandwidth_runtime(cfs_b);
		if (runtime_enabled)
			start_cfs_bandwidth(cfs_b);
		raw_spin_unlock_irq(&cfs_b->lock);

		unsigned int i;
		for_each_online_cpu(i) {
			struct cfs_rq *cfs_rq = tg->cfs_rq[i];
			struct rq *rq = rq_of(cfs_rq);
			struct rq_flags rf;

			rq_lock_irqsave(rq, &rf);
			cfs_rq->runtime_enabled = runtime_enabled;
			cfs_rq->runtime_remaining = 0;
			if (cfs_rq->throttled)
				unthrottle_cfs_rq(cfs_rq);
			rq_unlock_irqrestore(rq, &rf);
		}
		if (runtime_was_enabled && !runtime_enabled)
			cfs_bandwidth_usage_dec();
	}
out_unlock:
	mutex_unlock(&cfs_constraints_mutex);
	cpus_read_unlock();
	return ret;
}
