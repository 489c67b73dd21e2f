// SPDX-License-Identifier: GPL-2.0
/*
 * Fair group scheduling: each task group's queue and entity on every
 * processor, the group entity's weight as the group's shares split by where
 * its load is, the hand-over of load signals when an entity joins or leaves
 * a queue, and the list of queues that carry load.
 */
#include "fair.h"
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/rcupdate.h>
#include <tarvo/string.h>
#include <tarvo/mm.h>
#include <tarvo/jiffies.h>

static DEFINE_MUTEX(shares_mutex);

/* The group's load is the sum of its queues' published contributions. */
void update_tg_load_avg(struct cfs_rq *cfs_rq)
{
	/* The root group's load is the processors' own; a queue of no group
	 * (a test's private queue) has none to publish. */
	if (!cfs_rq->tg || cfs_rq->tg == &root_task_group)
		return;
	long delta = (long)cfs_rq->avg.load_avg - (long)cfs_rq->tg_load_avg_contrib;
	long abs = delta < 0 ? -delta : delta;
	if (abs > (long)(cfs_rq->tg_load_avg_contrib / 64)) {
		atomic_long_add(delta, &cfs_rq->tg->load_avg);
		cfs_rq->tg_load_avg_contrib = cfs_rq->avg.load_avg;
	}
}

/* Carries what changed in a group queue into its entity and the queue above. */
int propagate_entity_load_avg(struct sched_entity *se)
{
	if (entity_is_task(se))
		return 0;
	struct cfs_rq *gcfs_rq = group_cfs_rq(se);
	if (!gcfs_rq->propagate)
		return 0;
	gcfs_rq->propagate = 0;

	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	cfs_rq->propagate = 1;
	cfs_rq->prop_runnable_sum += gcfs_rq->prop_runnable_sum;
	u32 divider = PELT_MIN_DIVIDER + cfs_rq->avg.period_contrib;

	/* Utilisation and runnable follow the group queue directly. */
	long d = (long)gcfs_rq->avg.util_avg - (long)se->avg.util_avg;
	if (d) {
		se->avg.util_avg = gcfs_rq->avg.util_avg;
		u32 new_sum = (u32)(se->avg.util_avg * divider);
		long dsum = (long)new_sum - (long)se->avg.util_sum;
		se->avg.util_sum = new_sum;
		add_positive(&cfs_rq->avg.util_avg, d);
		add_positive(&cfs_rq->avg.util_sum, dsum);
		if (cfs_rq->avg.util_sum < cfs_rq->avg.util_avg * PELT_MIN_DIVIDER)
			cfs_rq->avg.util_sum = (u32)(cfs_rq->avg.util_avg * PELT_MIN_DIVIDER);
	}
	d = (long)gcfs_rq->avg.runnable_avg - (long)se->avg.runnable_avg;
	if (d) {
		se->avg.runnable_avg = gcfs_rq->avg.runnable_avg;
		u64 new_sum = (u64)se->avg.runnable_avg * divider;
		long dsum = (long)(new_sum - se->avg.runnable_sum);
		se->avg.runnable_sum = new_sum;
		add_positive(&cfs_rq->avg.runnable_avg, d);
		add_positive(&cfs_rq->avg.runnable_sum, dsum);
		if (cfs_rq->avg.runnable_sum < (u64)cfs_rq->avg.runnable_avg * PELT_MIN_DIVIDER)
			cfs_rq->avg.runnable_sum = (u64)cfs_rq->avg.runnable_avg * PELT_MIN_DIVIDER;
	}

	/* Load: the runnable time added or removed below, weighted by the entity. */
	long r = gcfs_rq->prop_runnable_sum;
	if (!r)
		return 1;
	gcfs_rq->prop_runnable_sum = 0;
	u64 runnable_sum;
	if (r >= 0) {
		runnable_sum = (u64)r + se->avg.load_sum;
		if (runnable_sum > divider)
			runnable_sum = divider;
	} else {
		unsigned long w = scale_load_down(gcfs_rq->load.weight);
		u64 estimate = w ? gcfs_rq->avg.load_sum / w : 0;
		runnable_sum = se->avg.load_sum < estimate ? se->avg.load_sum : estimate;
	}
	if (runnable_sum < (u64)(se->avg.util_sum >> SCHED_CAPACITY_SHIFT))
		runnable_sum = se->avg.util_sum >> SCHED_CAPACITY_SHIFT;
	u64 load_sum = (u64)scale_load_down(se->load.weight) * runnable_sum;
	unsigned long load_avg = (unsigned long)(load_sum / divider);
	if (load_avg == se->avg.load_avg)
		return 1;
	long delta_avg = (long)load_avg - (long)se->avg.load_avg;
	long delta_sum = (long)(load_sum - (u64)scale_load_down(se->load.weight) * se->avg.load_sum);
	se->avg.load_sum = runnable_sum;
	se->avg.load_avg = load_avg;
	add_positive(&cfs_rq->avg.load_avg, delta_avg);
	add_positive(&cfs_rq->avg.load_sum, delta_sum);
	if (cfs_rq->avg.load_sum < (u64)cfs_rq->avg.load_avg * PELT_MIN_DIVIDER)
		cfs_rq->avg.load_sum = (u64)cfs_rq->avg.load_avg * PELT_MIN_DIVIDER;
	return 1;
}

/* The group's shares split in proportion to the load on this processor. */
static unsigned long calc_group_shares(struct cfs_rq *cfs_rq)
{
	struct task_group *tg = cfs_rq->tg;
	long tg_shares = (long)READ_ONCE(tg->shares);
	long load = (long)scale_load_down(cfs_rq->load.weight);
	if ((long)cfs_rq->avg.load_avg > load)
		load = (long)cfs_rq->avg.load_avg;
	long tg_weight = atomic_long_read(&tg->load_avg);
	tg_weight -= (long)cfs_rq->tg_load_avg_contrib;
	tg_weight += load;
	long shares = tg_shares * load;
	if (tg_weight)
		shares /= tg_weight;
	if (shares < (long)MIN_SHARES)
		shares = MIN_SHARES;
	if (shares > tg_shares)
		shares = tg_shares;
	return (unsigned long)shares;
}

void update_cfs_group(struct sched_entity *se)
{
	struct cfs_rq *gcfs_rq = group_cfs_rq(se);
	if (!gcfs_rq || throttled_hierarchy(gcfs_rq))
		return;
	unsigned long shares = calc_group_shares(gcfs_rq);
	if (se->load.weight != shares)
		reweight_entity(cfs_rq_of(se), se, shares);
}

/*
 * The leaf list holds every queue that carries load, each child before its
 * parent. A queue whose parent is not listed yet waits at tmp_alone_branch
 * until the parent follows; true when the branch is complete.
 */
bool list_add_leaf_cfs_rq(struct cfs_rq *cfs_rq)
{
	struct rq *rq = rq_of(cfs_rq);
	int cpu = cpu_of(rq);

	if (cfs_rq->on_list)
		return rq->tmp_alone_branch == &rq->leaf_cfs_rq_list;
	cfs_rq->on_list = 1;
	if (cfs_rq->tg->parent && cfs_rq->tg->parent->cfs_rq[cpu]->on_list) {
		list_add_tail(&cfs_rq->leaf_cfs_rq_list, &cfs_rq->tg->parent->cfs_rq[cpu]->leaf_cfs_rq_list);
		rq->tmp_alone_branch = &rq->leaf_cfs_rq_list;
		return true;
	}
	if (!cfs_rq->tg->parent) {
		list_add_tail(&cfs_rq->leaf_cfs_rq_list, &rq->leaf_cfs_rq_list);
		rq->tmp_alone_branch = &rq->leaf_cfs_rq_list;
		return true;
	}
	list_add(&cfs_rq->leaf_cfs_rq_list, rq->tmp_alone_branch);
	rq->tmp_alone_branch = &cfs_rq->leaf_cfs_rq_list;
	return false;
}

void list_del_leaf_cfs_rq(struct cfs_rq *cfs_rq)
{
	if (!cfs_rq->on_list)
		return;
	struct rq *rq = rq_of(cfs_rq);
	if (rq->tmp_alone_branch == &cfs_rq->leaf_cfs_rq_list)
		rq->tmp_alone_branch = cfs_rq->leaf_cfs_rq_list.prev;
	list_del_init(&cfs_rq->leaf_cfs_rq_list);
	cfs_rq->on_list = 0;
}

/* A listed child sits just before its parent (or waits at the open branch). */
static bool child_cfs_rq_on_list(struct cfs_rq *cfs_rq)
{
	struct rq *rq = rq_of(cfs_rq);
	struct list_head *prev = cfs_rq->on_list ? cfs_rq->leaf_cfs_rq_list.prev : rq->tmp_alone_branch;

	if (prev == &rq->leaf_cfs_rq_list)
		return false;
	struct cfs_rq *prev_cfs_rq = container_of(prev, struct cfs_rq, leaf_cfs_rq_list);
	return prev_cfs_rq->tg->parent == cfs_rq->tg;
}

/* Nothing queued, nothing left to decay, and no listed child that still needs it. */
bool cfs_rq_is_decayed(struct cfs_rq *cfs_rq)
{
	if (cfs_rq->load.weight)
		return false;
	if (cfs_rq->avg.load_sum || cfs_rq->avg.util_sum || cfs_rq->avg.runnable_sum)
		return false;
	if (child_cfs_rq_on_list(cfs_rq))
		return false;
	WARN_ONCE(cfs_rq->avg.load_avg || cfs_rq->avg.util_avg || cfs_rq->avg.runnable_avg,
		  "sa->load_avg || sa->util_avg || sa->runnable_avg");
	return true;
}

void assert_list_leaf_cfs_rq(struct rq *rq)
{
	WARN_ONCE(rq->tmp_alone_branch != &rq->leaf_cfs_rq_list, "rq->tmp_alone_branch != &rq->leaf_cfs_rq_list");
}

void propagate_entity_cfs_rq(struct sched_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	if (cfs_rq_throttled(cfs_rq))
		return;
	if (!throttled_hierarchy(cfs_rq))
		list_add_leaf_cfs_rq(cfs_rq);
	for (se = se->parent; se; se = se->parent) {
		cfs_rq = cfs_rq_of(se);
		update_load_avg(cfs_rq, se, UPDATE_TG);
		if (cfs_rq_throttled(cfs_rq))
			break;
		if (!throttled_hierarchy(cfs_rq))
			list_add_leaf_cfs_rq(cfs_rq);
	}
}

void detach_entity_cfs_rq(struct sched_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	update_load_avg(cfs_rq, se, 0);
	detach_entity_load_avg(cfs_rq, se);
	update_tg_load_avg(cfs_rq);
	propagate_entity_cfs_rq(se);
}

void attach_entity_cfs_rq(struct sched_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	update_load_avg(cfs_rq, se, sched_feat(ATTACH_AGE_LOAD) ? 0 : SKIP_AGE_LOAD);
	attach_entity_load_avg(cfs_rq, se);
	update_tg_load_avg(cfs_rq);
	propagate_entity_cfs_rq(se);
}

void detach_task_cfs_rq(struct task_struct *p)
{
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	if (!vruntime_normalized(p)) {
		/* Left asleep: its lag is forgotten, it counts as waking now. */
		place_entity(cfs_rq, se, 0);
		se->vruntime -= cfs_rq->min_vruntime;
	}
	/* Never attached: nothing to take away. */
	if (!se->avg.last_update_time)
		return;
	detach_entity_cfs_rq(se);
}

void attach_task_cfs_rq(struct task_struct *p)
{
	struct sched_entity *se = &p->se;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	attach_entity_cfs_rq(se);
	if (!vruntime_normalized(p))
		se->vruntime += cfs_rq->min_vruntime;
}

/*
 * Points a task's entity at its group's queue and entity on cpu. A task
 * with signals ages them to the old queue's time and takes the new one's.
 */
void set_task_rq(struct task_struct *p, unsigned int cpu)
{
	struct task_group *tg = task_group(p);
	struct sched_entity *se = &p->se;
	struct cfs_rq *prev = se->cfs_rq, *next = tg->cfs_rq[cpu];

	if (prev != next && se->avg.last_update_time && prev) {
		___update_load_sum(prev->avg.last_update_time, &se->avg, 0, 0, 0);
		se->avg.last_update_time = next->avg.last_update_time;
	}
	se->cfs_rq = next;
	se->parent = tg->se[cpu];
	se->depth = se->parent ? se->parent->depth + 1 : 0;
}

void task_change_group_fair(struct task_struct *p)
{
	/* A new task is placed in its group when it is first woken. */
	if (READ_ONCE(p->__state) == TASK_NEW) {
		set_task_rq(p, task_cpu(p));
		return;
	}
	detach_task_cfs_rq(p);
	/* Its signals start afresh at the new queue's time. */
	p->se.avg.last_update_time = 0;
	set_task_rq(p, task_cpu(p));
	attach_task_cfs_rq(p);
}

/*
 * A task's load as the top queue sees it: its own, scaled down by each
 * group entity's share of the queue above on the way up. The shares are
 * cached per queue and refreshed at most once a jiffy.
 */
static void update_cfs_rq_h_load(struct cfs_rq *cfs_rq)
{
	struct rq *rq = rq_of(cfs_rq);
	struct sched_entity *se = cfs_rq->tg->se[cpu_of(rq)];
	u64 now = jiffies;

	if (cfs_rq->last_h_load_update == now)
		return;
	WRITE_ONCE(cfs_rq->h_load_next, nullptr);
	for_each_sched_entity(se) {
		cfs_rq = cfs_rq_of(se);
		WRITE_ONCE(cfs_rq->h_load_next, se);
		if (cfs_rq->last_h_load_update == now)
			break;
	}
	if (!se) {
		cfs_rq->h_load = cfs_rq->avg.load_avg;
		cfs_rq->last_h_load_update = now;
	}
	while ((se = READ_ONCE(cfs_rq->h_load_next)) != nullptr) {
		unsigned long load = (unsigned long)((u64)cfs_rq->h_load * se->avg.load_avg / (cfs_rq->avg.load_avg + 1));
		cfs_rq = group_cfs_rq(se);
		cfs_rq->h_load = load;
		cfs_rq->last_h_load_update = now;
	}
}

unsigned long task_h_load(struct task_struct *p)
{
	struct cfs_rq *cfs_rq = task_cfs_rq(p);

	/* Never placed in a queue (an idle task): its own. */
	if (!cfs_rq)
		return p->se.avg.load_avg;
	update_cfs_rq_h_load(cfs_rq);
	return (unsigned long)((u64)p->se.avg.load_avg * cfs_rq->h_load / (cfs_rq->avg.load_avg + 1));
}

/* Per-processor pieces of a group. */

void init_tg_cfs_entry(struct task_group *tg, struct cfs_rq *cfs_rq, struct sched_entity *se, int cpu,
		       struct sched_entity *parent)
{
	struct rq *rq = cpu_rq(cpu);

	cfs_rq->tg = tg;
	cfs_rq->rq = rq;
	cfs_rq->runtime_enabled = 0;
	INIT_LIST_HEAD(&cfs_rq->throttled_list);
	tg->cfs_rq[cpu] = cfs_rq;
	tg->se[cpu] = se;
	if (!se)
		return;
	if (!parent) {
		se->cfs_rq = &rq->cfs;
		se->depth = 0;
	} else {
		se->cfs_rq = parent->my_q;
		se->depth = parent->depth + 1;
	}
	se->my_q = cfs_rq;
	se->load.weight = NICE_0_LOAD;
	se->load.inv_weight = 0;
	se->parent = parent;
}

/* A group entity starts with no load: it earns it as its tasks run. */
static void init_entity_runnable_average(struct sched_entity *se)
{
	memset(&se->avg, 0, sizeof(se->avg));
	if (entity_is_task(se))
		se->avg.load_avg = scale_load_down(se->load.weight);
}

int alloc_fair_sched_group(struct task_group *tg, struct task_group *parent)
{
	tg->cfs_rq = (struct cfs_rq **)kcalloc(nr_cpu_ids, sizeof(struct cfs_rq *), GFP_KERNEL);
	if (!tg->cfs_rq)
		return 0;
	tg->se = (struct sched_entity **)kcalloc(nr_cpu_ids, sizeof(struct sched_entity *), GFP_KERNEL);
	if (!tg->se)
		return 0;
	tg->shares = NICE_0_LOAD;
	init_cfs_bandwidth(tg_cfs_bandwidth(tg));

	for (unsigned int i = 0; i < nr_cpu_ids; i++) {
		auto *cfs_rq = (struct cfs_rq *)kzalloc_node(sizeof(struct cfs_rq), GFP_KERNEL, cpu_to_node(i));
		if (!cfs_rq)
			return 0;
		auto *se = (struct sched_entity *)kzalloc_node(sizeof(struct sched_entity), GFP_KERNEL, cpu_to_node(i));
		if (!se) {
			kfree(cfs_rq);
			return 0;
		}
		init_cfs_rq(cfs_rq);
		init_tg_cfs_entry(tg, cfs_rq, se, i, parent->se[i]);
		init_entity_runnable_average(se);
	}
	return 1;
}

void free_fair_sched_group(struct task_group *tg)
{
	for (unsigned int i = 0; i < nr_cpu_ids; i++) {
		if (tg->cfs_rq)
			kfree(tg->cfs_rq[i]);
		if (tg->se)
			kfree(tg->se[i]);
	}
	kfree(tg->cfs_rq);
	kfree(tg->se);
}

void online_fair_sched_group(struct task_group *tg)
{
	for (unsigned int i = 0; i < nr_cpu_ids; i++) {
		struct rq *rq = cpu_rq(i);
		struct sched_entity *se = tg->se[i];
		struct rq_flags rf;

		rq_lock_irqsave(rq, &rf);
		update_rq_clock(rq);
		attach_entity_cfs_rq(se);
		if (cfs_bandwidth_used() && tg->parent) {
			struct cfs_rq *cfs_rq = tg->cfs_rq[i];
			cfs_rq->throttle_count = tg->parent->cfs_rq[i]->throttle_count;
			cfs_rq->throttled_clock_pelt = rq_clock_pelt(rq);
		}
		rq_unlock_irqrestore(rq, &rf);
	}
}

/* Ages a blocked entity to its queue's last update, averages included. */
void sync_entity_load_avg(struct sched_entity *se)
{
	if (___update_load_sum(cfs_rq_of(se)->avg.last_update_time, &se->avg, 0, 0, 0))
		___update_load_avg(&se->avg, scale_load_down(se->load.weight));
}

/* Hands an entity's load to its queue for removal at the queue's next update. */
void remove_entity_load_avg(struct sched_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	unsigned long flags;

	sync_entity_load_avg(se);
	raw_spin_lock_irqsave(&cfs_rq->removed.lock, flags);
	cfs_rq->removed.nr++;
	cfs_rq->removed.util_avg += se->avg.util_avg;
	cfs_rq->removed.load_avg += se->avg.load_avg;
	cfs_rq->removed.runnable_avg += se->avg.runnable_avg;
	raw_spin_unlock_irqrestore(&cfs_rq->removed.lock, flags);
}

void unregister_fair_sched_group(struct task_group *tg)
{
	destroy_cfs_bandwidth(tg_cfs_bandwidth(tg));
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		if (tg->se[cpu])
			remove_entity_load_avg(tg->se[cpu]);
		/* Only an empty queue leaves the list, and an empty one stays off. */
		if (!tg->cfs_rq[cpu]->on_list)
			continue;
		struct rq *rq = cpu_rq(cpu);
		struct rq_flags rf;
		rq_lock_irqsave(rq, &rf);
		list_del_leaf_cfs_rq(tg->cfs_rq[cpu]);
		rq_unlock_irqrestore(rq, &rf);
	}
}

/* Shares and idle groups. */

int __sched_group_set_shares(struct task_group *tg, unsigned long shares)
{
	if (!tg->se[0])
		return -EINVAL;
	shares = clamp(shares, scale_load(MIN_SHARES), scale_load(MAX_SHARES));
	if (tg->shares == shares)
		return 0;
	tg->shares = shares;
	for (unsigned int i = 0; i < nr_cpu_ids; i++) {
		struct rq *rq = cpu_rq(i);
		struct sched_entity *se = tg->se[i];
		struct rq_flags rf;

		rq_lock_irqsave(rq, &rf);
		update_rq_clock(rq);
		for_each_sched_entity(se) {
			update_load_avg(cfs_rq_of(se), se, UPDATE_TG);
			update_cfs_group(se);
		}
		rq_unlock_irqrestore(rq, &rf);
	}
	return 0;
}

int sched_group_set_shares(struct task_group *tg, unsigned long shares)
{
	int ret;

	mutex_lock(&shares_mutex);
	if (tg->idle)
		ret = -EINVAL;
	else
		ret = __sched_group_set_shares(tg, shares);
	mutex_unlock(&shares_mutex);
	return ret;
}

int sched_group_set_idle(struct task_group *tg, long idle)
{
	if (tg == &root_task_group || idle < 0 || idle > 1)
		return -EINVAL;

	mutex_lock(&shares_mutex);
	if (tg->idle == idle) {
		mutex_unlock(&shares_mutex);
		return 0;
	}
	tg->idle = (int)idle;
	for (unsigned int i = 0; i < nr_cpu_ids; i++) {
		struct rq *rq = cpu_rq(i);
		struct sched_entity *se = tg->se[i];
		struct cfs_rq *grp_cfs_rq = tg->cfs_rq[i];
		struct rq_flags rf;

		rq_lock_irqsave(rq, &rf);
		if (WARN_ONCE(grp_cfs_rq->idle == idle, "grp_cfs_rq->idle == idle")) {
			rq_unlock_irqrestore(rq, &rf);
			continue;
		}
		grp_cfs_rq->idle = (int)idle;
		if (se->on_rq) {
			struct cfs_rq *parent = cfs_rq_of(se);
			if (idle)
				parent->idle_nr_running++;
			else
				parent->idle_nr_running--;
			long delta = (long)grp_cfs_rq->h_nr_running - (long)grp_cfs_rq->idle_h_nr_running;
			if (!idle)
				delta = -delta;
			for_each_sched_entity(se) {
				struct cfs_rq *cfs_rq = cfs_rq_of(se);
				if (!se->on_rq)
					break;
				cfs_rq->idle_h_nr_running += delta;
				if (cfs_rq_is_idle(cfs_rq))
					break;
			}
		}
		rq_unlock_irqrestore(rq, &rf);
	}
	/* An idle group weighs next to nothing. */
	__sched_group_set_shares(tg, idle ? scale_load(3) : NICE_0_LOAD);
	mutex_unlock(&shares_mutex);
	return 0;
}

/*
 * The debug dump of a processor's fair queues: each queue that carries
 * load, children first. The list is read under the queue's lock and the
 * queues printed after it (the printer takes that lock itself); they stay
 * allocated for the read-side section.
 */
void print_cfs_stats(struct seq_file *m, int cpu)
{
	constexpr unsigned int max_queues = 64;
	struct cfs_rq *queues[max_queues];
	struct rq *rq = cpu_rq(cpu);
	struct cfs_rq *cfs_rq;
	unsigned int n = 0;
	unsigned long flags;

	rcu_read_lock();
	local_irq_save(flags);
	raw_spin_rq_lock(rq);
	list_for_each_entry(cfs_rq, &rq->leaf_cfs_rq_list, leaf_cfs_rq_list) {
		if (n == max_queues)
			break;
		queues[n++] = cfs_rq;
	}
	raw_spin_rq_unlock(rq);
	local_irq_restore(flags);
	for (unsigned int i = 0; i < n; i++)
		print_cfs_rq(m, cpu, queues[i]);
	rcu_read_unlock();
}
