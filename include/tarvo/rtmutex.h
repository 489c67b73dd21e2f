/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Real-time mutexes: sleeping locks whose owner inherits the priority of
 * its highest-priority waiter, transitively along chains of blocked tasks.
 * The owner word holds the owning task with bit 0 set while waiters exist,
 * so every fast path fails and takes wait_lock while anyone waits.
 */
#include <tarvo/types.h>
#include <tarvo/rbtree.h>
#include <tarvo/spinlock.h>

struct task_struct;
struct hrtimer_sleeper;

struct rt_mutex_base {
	raw_spinlock_t wait_lock;
	struct rb_root_cached waiters;
	struct task_struct *owner;
};

struct rt_mutex {
	struct rt_mutex_base rtmutex;
};

#define RT_MUTEX_HAS_WAITERS 1UL

#define __RT_MUTEX_BASE_INITIALIZER(name) \
	{ __RAW_SPIN_LOCK_UNLOCKED(name.wait_lock), RB_ROOT_CACHED, nullptr }
#define DEFINE_RT_MUTEX(name) struct rt_mutex name = { __RT_MUTEX_BASE_INITIALIZER(name.rtmutex) }

struct rt_waiter_node {
	struct rb_node entry;
	int prio;
	u64 deadline;
};

struct rt_mutex_waiter {
	struct rt_waiter_node tree;
	struct rt_waiter_node pi_tree;
	struct task_struct *task;
	struct rt_mutex_base *lock;
	unsigned int wake_state;
	void *ww_ctx;
};

enum rtmutex_chainwalk {
	RT_MUTEX_MIN_CHAINWALK,
	RT_MUTEX_FULL_CHAINWALK,
};

/* The one task an unlock hands the lock to, woken after wait_lock is dropped. */
struct rt_wake_q_head {
	struct task_struct *task;
};
#define DEFINE_RT_WAKE_Q(name) struct rt_wake_q_head name = { nullptr }

extern int max_lock_depth;

static inline struct task_struct *rt_mutex_owner(struct rt_mutex_base *lock)
{
	unsigned long owner = (unsigned long)__atomic_load_n(&lock->owner, __ATOMIC_RELAXED);
	return (struct task_struct *)(owner & ~RT_MUTEX_HAS_WAITERS);
}

static inline bool rt_mutex_base_is_locked(struct rt_mutex_base *lock)
{
	return __atomic_load_n(&lock->owner, __ATOMIC_RELAXED) != nullptr;
}

static inline bool rt_mutex_has_waiters(struct rt_mutex_base *lock)
{
	return !RB_EMPTY_ROOT(&lock->waiters.rb_root);
}

static inline void rt_mutex_init_waiter(struct rt_mutex_waiter *waiter)
{
	RB_CLEAR_NODE(&waiter->pi_tree.entry);
	RB_CLEAR_NODE(&waiter->tree.entry);
	waiter->wake_state = 0x00000002;	/* TASK_UNINTERRUPTIBLE */
	waiter->task = nullptr;
	waiter->lock = nullptr;
	waiter->ww_ctx = nullptr;
}

extern "C" {
void rt_mutex_base_init(struct rt_mutex_base *lock);
void __rt_mutex_init(struct rt_mutex *lock, const char *name, void *key);
void rt_mutex_lock(struct rt_mutex *lock);
int rt_mutex_lock_interruptible(struct rt_mutex *lock);
int rt_mutex_lock_killable(struct rt_mutex *lock);
int rt_mutex_trylock(struct rt_mutex *lock);
void rt_mutex_unlock(struct rt_mutex *lock);
void rt_mutex_adjust_pi(struct task_struct *task);

/* The proxy interface of the priority-inheritance futexes. */
void rt_mutex_init_proxy_locked(struct rt_mutex_base *lock, struct task_struct *proxy_owner);
void rt_mutex_proxy_unlock(struct rt_mutex_base *lock);
int __rt_mutex_start_proxy_lock(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter,
				struct task_struct *task);
int rt_mutex_start_proxy_lock(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter,
			      struct task_struct *task);
int rt_mutex_wait_proxy_lock(struct rt_mutex_base *lock, struct hrtimer_sleeper *to,
			     struct rt_mutex_waiter *waiter);
bool rt_mutex_cleanup_proxy_lock(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter);
int rt_mutex_futex_trylock(struct rt_mutex_base *lock);
int __rt_mutex_futex_trylock(struct rt_mutex_base *lock);
void rt_mutex_futex_unlock(struct rt_mutex_base *lock);
bool __rt_mutex_futex_unlock(struct rt_mutex_base *lock, struct rt_wake_q_head *wqh);
void rt_mutex_postunlock(struct rt_wake_q_head *wqh);

/* The scheduler: effective priority from the top donor (nullptr: none). */
void rt_mutex_setprio(struct task_struct *p, struct task_struct *pi_task);
}

#define rt_mutex_init(mutex) __rt_mutex_init(mutex, #mutex, nullptr)
