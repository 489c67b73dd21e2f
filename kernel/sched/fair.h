/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * What the fair class's files share: the entity hierarchy (a task's entity
 * sits in its group's queue, each group's entity in its parent's queue up
 * to the processor's top queue), the load-signal entries and the bandwidth
 * hooks the enqueue, dequeue, pick and tick paths call.
 */
#include "sched.h"

static inline struct rq *rq_of(struct cfs_rq *cfs_rq) { return cfs_rq->rq; }
static inline struct cfs_rq *cfs_rq_of(struct sched_entity *se) { return se->cfs_rq; }
static inline struct cfs_rq *group_cfs_rq(struct sched_entity *grp) { return grp->my_q; }
static inline struct sched_entity *parent_entity(struct sched_entity *se) { return se->parent; }
static inline struct cfs_rq *task_cfs_rq(struct task_struct *p) { return p->se.cfs_rq; }
static inline bool entity_is_task(const struct sched_entity *se) { return !se->my_q; }
#define for_each_sched_entity(se) for (; se; se = (se)->parent)

static inline int cfs_rq_is_idle(struct cfs_rq *cfs_rq) { return cfs_rq->idle > 0; }
static inline int se_is_idle(struct sched_entity *se)
{
	if (entity_is_task(se))
		return task_has_idle_policy(task_of(se));
	return cfs_rq_is_idle(group_cfs_rq(se));
}

/* A group entity's runnable count is its queue's task count. */
static inline void se_update_runnable(struct sched_entity *se)
{
	if (!entity_is_task(se))
		se->runnable_weight = se->my_q->h_nr_running;
}

/* The queue's load-tracking clock stands still while its hierarchy is throttled. */
static inline u64 cfs_rq_clock_pelt(struct cfs_rq *cfs_rq)
{
	if (unlikely(cfs_rq->throttle_count))
		return cfs_rq->throttled_clock_pelt - cfs_rq->throttled_clock_pelt_time;
	return rq_clock_pelt(rq_of(cfs_rq)) - cfs_rq->throttled_clock_pelt_time;
}

#define sub_positive(ptr, val) do { \
	__typeof__(*(ptr)) __v = (val), __r = *(ptr); \
	*(ptr) = __r > __v ? __r - __v : 0; \
} while (0)
#define add_positive(ptr, val) do { \
	__typeof__(*(ptr)) __r = *(ptr); \
	long long __v = (long long)(val); \
	*(ptr) = (__v < 0 && (__typeof__(__r))(-__v) > __r) ? 0 : __r + __v; \
} while (0)

/* update_load_avg flags. */
#define UPDATE_TG 0x1
#define SKIP_AGE_LOAD 0x2
#define DO_ATTACH 0x4
#define DO_DETACH 0x8

/* fair.cpp */
void update_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags);
int update_cfs_rq_load_avg(u64 now, struct cfs_rq *cfs_rq);
void attach_entity_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se);
void detach_entity_load_avg(struct cfs_rq *cfs_rq, struct sched_entity *se);
void enqueue_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags);
void dequeue_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int flags);
void reweight_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, unsigned long weight);
void place_entity(struct cfs_rq *cfs_rq, struct sched_entity *se, int initial);

/* fair_group.cpp */
void update_tg_load_avg(struct cfs_rq *cfs_rq);
int propagate_entity_load_avg(struct sched_entity *se);
void update_cfs_group(struct sched_entity *se);
void propagate_entity_cfs_rq(struct sched_entity *se);
void attach_entity_cfs_rq(struct sched_entity *se);
void detach_entity_cfs_rq(struct sched_entity *se);
void detach_task_cfs_rq(struct task_struct *p);
void attach_task_cfs_rq(struct task_struct *p);
void task_change_group_fair(struct task_struct *p);
bool list_add_leaf_cfs_rq(struct cfs_rq *cfs_rq);
void list_del_leaf_cfs_rq(struct cfs_rq *cfs_rq);
void assert_list_leaf_cfs_rq(struct rq *rq);
bool vruntime_normalized(struct task_struct *p);
bool cfs_rq_is_decayed(struct cfs_rq *cfs_rq);
unsigned long task_h_load(struct task_struct *p);
void remove_entity_load_avg(struct sched_entity *se);
void sync_entity_load_avg(struct sched_entity *se);

/* fair_bandwidth.cpp: all hooks return at once while no group has a quota. */
void update_runtime_enabled(struct rq *rq);
void unthrottle_offline_cfs_rqs(struct rq *rq);
void __account_cfs_rq_runtime(struct cfs_rq *cfs_rq, u64 delta_exec);
void __return_cfs_rq_runtime(struct cfs_rq *cfs_rq);
bool check_cfs_rq_runtime(struct cfs_rq *cfs_rq);
void check_enqueue_throttle(struct cfs_rq *cfs_rq);
static inline void account_cfs_rq_runtime(struct cfs_rq *cfs_rq, u64 delta_exec)
{
	if (!cfs_bandwidth_used() || !cfs_rq->runtime_enabled)
		return;
	__account_cfs_rq_runtime(cfs_rq, delta_exec);
}
static inline void return_cfs_rq_runtime(struct cfs_rq *cfs_rq)
{
	if (!cfs_bandwidth_used() || !cfs_rq->runtime_enabled || cfs_rq->nr_running)
		return;
	__return_cfs_rq_runtime(cfs_rq);
}
