// SPDX-License-Identifier: GPL-2.0
/*
 * Real-time mutexes with priority inheritance.
 *
 * Waiters sit in the lock's tree in priority order; the top waiter of every
 * lock a task owns sits in that task's pi_waiters tree, whose leftmost entry
 * gives the priority the task inherits. When a waiter's priority or the top
 * waiter changes, the chain of owners blocked on further locks is walked and
 * each owner's priority recomputed. Lock order: a lock's wait_lock, then a
 * task's pi_lock; the walk takes them in the other order only by trylock.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/printk.h>
#include <tarvo/rtmutex.h>
#include <tarvo/hrtimer.h>
#include <tarvo/bug.h>
#include "lock_sleep.h"
#include "lock_events.h"

int max_lock_depth = 1024;

/* Deadline priorities are negative; the deadline scheduler's tasks. */
static inline bool rt_dl_prio(int prio) { return prio < 0; }

/* Owner word. */

static inline struct task_struct *owner_word(struct task_struct *owner, bool waiters)
{
	return (struct task_struct *)((unsigned long)owner | (waiters ? RT_MUTEX_HAS_WAITERS : 0));
}

static inline void rt_mutex_set_owner(struct rt_mutex_base *lock, struct task_struct *owner)
{
	__atomic_exchange_n(&lock->owner, owner_word(owner, rt_mutex_has_waiters(lock)), __ATOMIC_ACQUIRE);
}

static inline void rt_mutex_clear_owner(struct rt_mutex_base *lock)
{
	__atomic_store_n(&lock->owner, owner_word(nullptr, rt_mutex_has_waiters(lock)), __ATOMIC_RELAXED);
}

static inline void clear_rt_mutex_waiters(struct rt_mutex_base *lock)
{
	__atomic_store_n(&lock->owner, rt_mutex_owner(lock), __ATOMIC_RELAXED);
}

static inline void fixup_rt_mutex_waiters(struct rt_mutex_base *lock, bool acquire_lock)
{
	unsigned long owner = (unsigned long)__atomic_load_n(&lock->owner, __ATOMIC_RELAXED);

	if (rt_mutex_has_waiters(lock) || !(owner & RT_MUTEX_HAS_WAITERS))
		return;
	/* A stale waiters bit: clear it; a lock taken this way needs acquire order. */
	__atomic_store_n(&lock->owner, (struct task_struct *)(owner & ~RT_MUTEX_HAS_WAITERS),
			 acquire_lock ? __ATOMIC_SEQ_CST : __ATOMIC_RELAXED);
}

static inline void mark_rt_mutex_waiters(struct rt_mutex_base *lock)
{
	unsigned long owner = (unsigned long)__atomic_load_n(&lock->owner, __ATOMIC_RELAXED);

	while (!__atomic_compare_exchange_n((unsigned long *)&lock->owner, &owner, owner | RT_MUTEX_HAS_WAITERS,
					    false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
		;
}

static inline bool rt_mutex_cmpxchg_acquire(struct rt_mutex_base *lock, struct task_struct *old,
					    struct task_struct *nw)
{
	return __atomic_compare_exchange_n(&lock->owner, &old, nw, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

static inline bool rt_mutex_cmpxchg_release(struct rt_mutex_base *lock, struct task_struct *old,
					    struct task_struct *nw)
{
	return __atomic_compare_exchange_n(&lock->owner, &old, nw, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
}

/*
 * Unlocks with no waiter queued: clear the waiters bit under wait_lock,
 * then release by compare-and-exchange; false when a waiter came in
 * between (wait_lock is then held again).
 */
static inline bool unlock_rt_mutex_safe(struct rt_mutex_base *lock, unsigned long flags)
{
	struct task_struct *owner = rt_mutex_owner(lock);

	clear_rt_mutex_waiters(lock);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
	return rt_mutex_cmpxchg_release(lock, owner, nullptr);
}

/* Waiter order. */

static inline int __waiter_prio(struct task_struct *task)
{
	int prio = task->prio;
	return prio < MAX_RT_PRIO ? prio : DEFAULT_PRIO;
}

static inline void waiter_update_prio(struct rt_mutex_waiter *waiter, struct task_struct *task)
{
	waiter->tree.prio = __waiter_prio(task);
	waiter->tree.deadline = task->dl.deadline;
}

static inline void waiter_clone_prio(struct rt_mutex_waiter *waiter, struct task_struct *task)
{
	waiter->pi_tree.prio = waiter->tree.prio;
	waiter->pi_tree.deadline = waiter->tree.deadline;
}

static inline bool rt_waiter_node_equal(const struct rt_waiter_node *left, const struct rt_waiter_node *right);

/* Whether the waiter's snapshot still equals the task's priority. */
static inline bool waiter_matches_task(struct rt_mutex_waiter *waiter, struct task_struct *task)
{
	struct rt_waiter_node n = {};
	n.prio = __waiter_prio(task);
	n.deadline = task->dl.deadline;
	return rt_waiter_node_equal(&waiter->tree, &n);
}

static inline bool rt_waiter_node_less(const struct rt_waiter_node *left, const struct rt_waiter_node *right)
{
	if (left->prio < right->prio)
		return true;
	if (rt_dl_prio(left->prio))
		return (s64)(left->deadline - right->deadline) < 0;
	return false;
}

static inline bool rt_waiter_node_equal(const struct rt_waiter_node *left, const struct rt_waiter_node *right)
{
	if (left->prio != right->prio)
		return false;
	if (rt_dl_prio(left->prio))
		return left->deadline == right->deadline;
	return true;
}

/* Whether waiter may take the lock ahead of the queued top waiter. */
static inline bool rt_mutex_steal(struct rt_mutex_waiter *waiter, struct rt_mutex_waiter *top_waiter)
{
	if (rt_waiter_node_less(&waiter->tree, &top_waiter->tree))
		return true;
	/* Real-time tasks of equal priority may steal; normal tasks are served in order. */
	if (rt_dl_prio(waiter->tree.prio) || waiter->tree.prio >= MAX_RT_PRIO)
		return false;
	return rt_waiter_node_equal(&waiter->tree, &top_waiter->tree);
}

#define __node_2_waiter(node) rb_entry((node), struct rt_mutex_waiter, tree.entry)
#define __node_2_rt_node(node) rb_entry((node), struct rt_waiter_node, entry)
#define __node_2_pi_waiter(node) rb_entry((node), struct rt_mutex_waiter, pi_tree.entry)

static bool __waiter_less(struct rb_node *a, const struct rb_node *b)
{
	return rt_waiter_node_less(__node_2_rt_node(a), __node_2_rt_node(b));
}

static inline struct rt_mutex_waiter *rt_mutex_top_waiter(struct rt_mutex_base *lock)
{
	struct rb_node *leftmost = rb_first_cached(&lock->waiters);
	return leftmost ? __node_2_waiter(leftmost) : nullptr;
}

static inline bool task_has_pi_waiters(struct task_struct *p)
{
	return !RB_EMPTY_ROOT(&p->pi_waiters.rb_root);
}

static inline struct rt_mutex_waiter *task_top_pi_waiter(struct task_struct *p)
{
	return __node_2_pi_waiter(rb_first_cached(&p->pi_waiters));
}

static inline void rt_mutex_enqueue(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter)
{
	rb_add_cached(&waiter->tree.entry, &lock->waiters, __waiter_less);
}

static inline void rt_mutex_dequeue(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter)
{
	if (RB_EMPTY_NODE(&waiter->tree.entry))
		return;
	rb_erase_cached(&waiter->tree.entry, &lock->waiters);
	RB_CLEAR_NODE(&waiter->tree.entry);
}

static inline void rt_mutex_enqueue_pi(struct task_struct *task, struct rt_mutex_waiter *waiter)
{
	rb_add_cached(&waiter->pi_tree.entry, &task->pi_waiters, __waiter_less);
}

static inline void rt_mutex_dequeue_pi(struct task_struct *task, struct rt_mutex_waiter *waiter)
{
	if (RB_EMPTY_NODE(&waiter->pi_tree.entry))
		return;
	rb_erase_cached(&waiter->pi_tree.entry, &task->pi_waiters);
	RB_CLEAR_NODE(&waiter->pi_tree.entry);
}

/* Effective priority from the top PI waiter. The task's pi_lock is held. */
static void rt_mutex_adjust_prio(struct task_struct *p)
{
	struct task_struct *pi_task = nullptr;

	if (task_has_pi_waiters(p))
		pi_task = task_top_pi_waiter(p)->task;
	rt_mutex_setprio(p, pi_task);
}

static inline void rt_mutex_wake_q_add(struct rt_wake_q_head *wqh, struct rt_mutex_waiter *w)
{
	wqh->task = w->task;
}

static inline void rt_mutex_wake_up_q(struct rt_wake_q_head *wqh)
{
	if (wqh->task) {
		wake_up_state(wqh->task, TASK_NORMAL);
		wqh->task = nullptr;
	}
}

static inline struct rt_mutex_base *task_blocked_on_lock(struct task_struct *p)
{
	return p->pi_blocked_on ? p->pi_blocked_on->lock : nullptr;
}

/* The chain walk. */

static int rt_mutex_adjust_prio_chain(struct task_struct *task, enum rtmutex_chainwalk chwalk,
				      struct rt_mutex_base *orig_lock, struct rt_mutex_base *next_lock,
				      struct rt_mutex_waiter *orig_waiter, struct task_struct *top_task)
{
	static int prev_max = -1;
	struct rt_mutex_waiter *waiter, *top_waiter = orig_waiter;
	struct rt_mutex_waiter *prerequeue_top_waiter;
	bool detect_deadlock = chwalk == RT_MUTEX_FULL_CHAINWALK;
	struct rt_mutex_base *lock;
	int ret = 0, depth = 0;
	unsigned long flags;
	bool requeue = true;

again:
	if (++depth > max_lock_depth) {
		if (prev_max != max_lock_depth) {
			prev_max = max_lock_depth;
			pr_warn("Maximum lock depth %d reached task: %s (%d)\n", max_lock_depth, top_task->comm,
				top_task->pid);
		}
		return -EDEADLK;
	}
retry:
	raw_spin_lock_irqsave(&task->pi_lock, flags);
	waiter = task->pi_blocked_on;
	if (!waiter)
		goto out_unlock_pi;
	if (orig_waiter && !rt_mutex_owner(orig_lock))
		goto out_unlock_pi;
	if (next_lock != waiter->lock)
		goto out_unlock_pi;
	if (top_waiter) {
		if (!task_has_pi_waiters(task))
			goto out_unlock_pi;
		if (top_waiter != task_top_pi_waiter(task)) {
			if (!detect_deadlock)
				goto out_unlock_pi;
			requeue = false;
		}
	}
	if (waiter_matches_task(waiter, task)) {
		if (!detect_deadlock)
			goto out_unlock_pi;
		requeue = false;
	}

	lock = waiter->lock;
	if (!raw_spin_trylock(&lock->wait_lock)) {
		raw_spin_unlock_irqrestore(&task->pi_lock, flags);
		cpu_relax();
		goto retry;
	}

	if (lock == orig_lock || rt_mutex_owner(lock) == top_task) {
		ret = -EDEADLK;
		raw_spin_unlock(&lock->wait_lock);
		goto out_unlock_pi;
	}

	if (!requeue) {
		raw_spin_unlock(&task->pi_lock);
		if (!rt_mutex_owner(lock)) {
			raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
			return 0;
		}
		task = rt_mutex_owner(lock);
		raw_spin_lock(&task->pi_lock);
		next_lock = task_blocked_on_lock(task);
		top_waiter = rt_mutex_top_waiter(lock);
		raw_spin_unlock(&task->pi_lock);
		raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
		if (!next_lock)
			return 0;
		goto again;
	}

	prerequeue_top_waiter = rt_mutex_top_waiter(lock);
	rt_mutex_dequeue(lock, waiter);
	waiter_update_prio(waiter, task);
	rt_mutex_enqueue(lock, waiter);
	raw_spin_unlock(&task->pi_lock);

	if (!rt_mutex_owner(lock)) {
		struct rt_mutex_waiter *lock_top_waiter = rt_mutex_top_waiter(lock);
		if (prerequeue_top_waiter != lock_top_waiter)
			wake_up_state(lock_top_waiter->task, lock_top_waiter->wake_state);
		raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
		return 0;
	}

	task = rt_mutex_owner(lock);
	raw_spin_lock(&task->pi_lock);
	if (waiter == rt_mutex_top_waiter(lock)) {
		rt_mutex_dequeue_pi(task, prerequeue_top_waiter);
		waiter_clone_prio(waiter, task);
		rt_mutex_enqueue_pi(task, waiter);
		rt_mutex_adjust_prio(task);
	} else if (prerequeue_top_waiter == waiter) {
		rt_mutex_dequeue_pi(task, waiter);
		waiter = rt_mutex_top_waiter(lock);
		waiter_clone_prio(waiter, task);
		rt_mutex_enqueue_pi(task, waiter);
		rt_mutex_adjust_prio(task);
	}

	next_lock = task_blocked_on_lock(task);
	top_waiter = rt_mutex_top_waiter(lock);
	raw_spin_unlock(&task->pi_lock);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);

	if (!next_lock)
		return 0;
	if (!detect_deadlock && waiter != top_waiter)
		return 0;
	goto again;

out_unlock_pi:
	raw_spin_unlock_irqrestore(&task->pi_lock, flags);
	return ret;
}

/* Taking the lock; wait_lock held. */
static int try_to_take_rt_mutex(struct rt_mutex_base *lock, struct task_struct *task,
				struct rt_mutex_waiter *waiter)
{
	mark_rt_mutex_waiters(lock);
	if (rt_mutex_owner(lock))
		return 0;

	if (waiter) {
		struct rt_mutex_waiter *top_waiter = rt_mutex_top_waiter(lock);
		if (waiter == top_waiter || rt_mutex_steal(waiter, top_waiter))
			rt_mutex_dequeue(lock, waiter);
		else
			return 0;
	} else if (rt_mutex_has_waiters(lock)) {
		struct rt_mutex_waiter probe;
		waiter_update_prio(&probe, task);
		if (!rt_mutex_steal(&probe, rt_mutex_top_waiter(lock)))
			return 0;
	} else {
		goto takeit;
	}

	raw_spin_lock(&task->pi_lock);
	task->pi_blocked_on = nullptr;
	if (rt_mutex_has_waiters(lock))
		rt_mutex_enqueue_pi(task, rt_mutex_top_waiter(lock));
	raw_spin_unlock(&task->pi_lock);
takeit:
	rt_mutex_set_owner(lock, task);
	return 1;
}

static int task_blocks_on_rt_mutex(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter,
				   struct task_struct *task, enum rtmutex_chainwalk chwalk)
{
	struct task_struct *owner = rt_mutex_owner(lock);
	struct rt_mutex_waiter *top_waiter = waiter;
	struct rt_mutex_base *next_lock;
	int chain_walk = 0, res;

	if (owner == task)
		return -EDEADLK;

	raw_spin_lock(&task->pi_lock);
	waiter->task = task;
	waiter->lock = lock;
	waiter_update_prio(waiter, task);
	waiter_clone_prio(waiter, task);
	if (rt_mutex_has_waiters(lock))
		top_waiter = rt_mutex_top_waiter(lock);
	rt_mutex_enqueue(lock, waiter);
	task->pi_blocked_on = waiter;
	raw_spin_unlock(&task->pi_lock);

	if (!owner)
		return 0;

	raw_spin_lock(&owner->pi_lock);
	if (waiter == rt_mutex_top_waiter(lock)) {
		rt_mutex_dequeue_pi(owner, top_waiter);
		rt_mutex_enqueue_pi(owner, waiter);
		rt_mutex_adjust_prio(owner);
		if (owner->pi_blocked_on)
			chain_walk = 1;
	} else if (chwalk == RT_MUTEX_FULL_CHAINWALK) {
		chain_walk = 1;
	}
	next_lock = task_blocked_on_lock(owner);
	raw_spin_unlock(&owner->pi_lock);

	if (!chain_walk || !next_lock)
		return 0;

	raw_spin_unlock_irq(&lock->wait_lock);
	res = rt_mutex_adjust_prio_chain(owner, chwalk, lock, next_lock, waiter, task);
	raw_spin_lock_irq(&lock->wait_lock);
	return res;
}

/* Hands the lock to the top waiter: de-boost first, the owner word keeps only the waiters bit. */
static void mark_wakeup_next_waiter(struct rt_wake_q_head *wqh, struct rt_mutex_base *lock)
{
	struct rt_mutex_waiter *waiter;

	raw_spin_lock(&current->pi_lock);
	waiter = rt_mutex_top_waiter(lock);
	rt_mutex_dequeue_pi(current, waiter);
	rt_mutex_adjust_prio(current);
	__atomic_store_n(&lock->owner, (struct task_struct *)RT_MUTEX_HAS_WAITERS, __ATOMIC_RELEASE);
	preempt_disable();
	rt_mutex_wake_q_add(wqh, waiter);
	raw_spin_unlock(&current->pi_lock);
}

static void remove_waiter(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter)
{
	bool is_top_waiter = (waiter == rt_mutex_top_waiter(lock));
	struct task_struct *owner = rt_mutex_owner(lock);
	struct rt_mutex_base *next_lock;

	raw_spin_lock(&current->pi_lock);
	rt_mutex_dequeue(lock, waiter);
	current->pi_blocked_on = nullptr;
	raw_spin_unlock(&current->pi_lock);

	if (!owner || !is_top_waiter)
		return;

	raw_spin_lock(&owner->pi_lock);
	rt_mutex_dequeue_pi(owner, waiter);
	if (rt_mutex_has_waiters(lock))
		rt_mutex_enqueue_pi(owner, rt_mutex_top_waiter(lock));
	rt_mutex_adjust_prio(owner);
	next_lock = task_blocked_on_lock(owner);
	raw_spin_unlock(&owner->pi_lock);

	if (!next_lock)
		return;
	raw_spin_unlock_irq(&lock->wait_lock);
	rt_mutex_adjust_prio_chain(owner, RT_MUTEX_MIN_CHAINWALK, lock, next_lock, nullptr, current);
	raw_spin_lock_irq(&lock->wait_lock);
}

/* The wait loop; wait_lock held with interrupts off, current enqueued. */
static int rt_mutex_slowlock_block(struct rt_mutex_base *lock, unsigned int state, struct hrtimer_sleeper *timeout,
				   struct rt_mutex_waiter *waiter)
{
	int ret = 0;

	for (;;) {
		if (try_to_take_rt_mutex(lock, current, waiter))
			break;
		if (timeout && !timeout->task) {
			ret = -ETIMEDOUT;
			break;
		}
		if (signal_pending_state(state, current)) {
			ret = -EINTR;
			break;
		}
		/* No spinning: owners are not known to run on other processors. */
		raw_spin_unlock_irq(&lock->wait_lock);
		schedule();
		raw_spin_lock_irq(&lock->wait_lock);
		set_current_state(state);
	}
	__set_current_state(TASK_RUNNING);
	return ret;
}

static void rt_mutex_handle_deadlock(int res, enum rtmutex_chainwalk chwalk)
{
	if (res != -EDEADLK || chwalk == RT_MUTEX_FULL_CHAINWALK)
		return;
	WARN(1, "rtmutex deadlock detected\n");
	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		schedule();
	}
}

static int rt_mutex_slowlock_locked(struct rt_mutex_base *lock, unsigned int state)
{
	struct rt_mutex_waiter waiter;
	int ret;

	rt_mutex_init_waiter(&waiter);
	waiter.wake_state = state;
	if (try_to_take_rt_mutex(lock, current, nullptr))
		return 0;

	set_current_state(state);
	trace_contention_begin(lock, LCB_F_RT);
	ret = task_blocks_on_rt_mutex(lock, &waiter, current, RT_MUTEX_MIN_CHAINWALK);
	if (likely(!ret))
		ret = rt_mutex_slowlock_block(lock, state, nullptr, &waiter);
	if (unlikely(ret)) {
		__set_current_state(TASK_RUNNING);
		remove_waiter(lock, &waiter);
		rt_mutex_handle_deadlock(ret, RT_MUTEX_MIN_CHAINWALK);
	}
	fixup_rt_mutex_waiters(lock, true);
	trace_contention_end(lock, ret);
	return ret;
}

static int rt_mutex_slowlock(struct rt_mutex_base *lock, unsigned int state)
{
	unsigned long flags;
	int ret;

	raw_spin_lock_irqsave(&lock->wait_lock, flags);
	ret = rt_mutex_slowlock_locked(lock, state);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
	return ret;
}

static inline int __rt_mutex_lock(struct rt_mutex_base *lock, unsigned int state)
{
	if (likely(rt_mutex_cmpxchg_acquire(lock, nullptr, current)))
		return 0;
	return rt_mutex_slowlock(lock, state);
}

static void rt_mutex_slowunlock(struct rt_mutex_base *lock)
{
	DEFINE_RT_WAKE_Q(wqh);
	unsigned long flags;

	raw_spin_lock_irqsave(&lock->wait_lock, flags);
	while (!rt_mutex_has_waiters(lock)) {
		if (unlock_rt_mutex_safe(lock, flags))
			return;
		raw_spin_lock_irqsave(&lock->wait_lock, flags);
	}
	mark_wakeup_next_waiter(&wqh, lock);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
	rt_mutex_postunlock(&wqh);
}

/* The in-kernel interface. */

extern "C" void rt_mutex_base_init(struct rt_mutex_base *lock)
{
	raw_spin_lock_init(&lock->wait_lock);
	lock->waiters = RB_ROOT_CACHED;
	lock->owner = nullptr;
}

extern "C" void __rt_mutex_init(struct rt_mutex *lock, const char *name, void *key)
{
	rt_mutex_base_init(&lock->rtmutex);
}

extern "C" void rt_mutex_lock(struct rt_mutex *lock)
{
	__rt_mutex_lock(&lock->rtmutex, TASK_UNINTERRUPTIBLE);
}

extern "C" int rt_mutex_lock_interruptible(struct rt_mutex *lock)
{
	return __rt_mutex_lock(&lock->rtmutex, TASK_INTERRUPTIBLE);
}

extern "C" int rt_mutex_lock_killable(struct rt_mutex *lock)
{
	return __rt_mutex_lock(&lock->rtmutex, TASK_KILLABLE);
}

extern "C" int rt_mutex_trylock(struct rt_mutex *lock)
{
	struct rt_mutex_base *base = &lock->rtmutex;
	unsigned long flags;
	int ret;

	if (rt_mutex_cmpxchg_acquire(base, nullptr, current))
		return 1;
	if (rt_mutex_owner(base))
		return 0;
	raw_spin_lock_irqsave(&base->wait_lock, flags);
	ret = try_to_take_rt_mutex(base, current, nullptr);
	fixup_rt_mutex_waiters(base, true);
	raw_spin_unlock_irqrestore(&base->wait_lock, flags);
	return ret;
}

extern "C" void rt_mutex_unlock(struct rt_mutex *lock)
{
	if (likely(rt_mutex_cmpxchg_release(&lock->rtmutex, current, nullptr)))
		return;
	rt_mutex_slowunlock(&lock->rtmutex);
}

extern "C" void rt_mutex_postunlock(struct rt_wake_q_head *wqh)
{
	rt_mutex_wake_up_q(wqh);
	preempt_enable();
}

extern "C" void rt_mutex_adjust_pi(struct task_struct *task)
{
	struct rt_mutex_waiter *waiter;
	struct rt_mutex_base *next_lock;
	unsigned long flags;

	raw_spin_lock_irqsave(&task->pi_lock, flags);
	waiter = task->pi_blocked_on;
	if (!waiter || waiter_matches_task(waiter, task)) {
		raw_spin_unlock_irqrestore(&task->pi_lock, flags);
		return;
	}
	next_lock = waiter->lock;
	raw_spin_unlock_irqrestore(&task->pi_lock, flags);
	rt_mutex_adjust_prio_chain(task, RT_MUTEX_MIN_CHAINWALK, nullptr, next_lock, nullptr, task);
}

/* Proxy locking for the priority-inheritance futexes. */

extern "C" void rt_mutex_init_proxy_locked(struct rt_mutex_base *lock, struct task_struct *proxy_owner)
{
	rt_mutex_base_init(lock);
	rt_mutex_set_owner(lock, proxy_owner);
}

extern "C" void rt_mutex_proxy_unlock(struct rt_mutex_base *lock)
{
	rt_mutex_clear_owner(lock);
}

extern "C" int __rt_mutex_start_proxy_lock(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter,
					   struct task_struct *task)
{
	int ret;

	if (try_to_take_rt_mutex(lock, task, nullptr))
		return 1;
	ret = task_blocks_on_rt_mutex(lock, waiter, task, RT_MUTEX_FULL_CHAINWALK);
	if (ret && !rt_mutex_owner(lock))
		ret = 0;	/* the lock was released meanwhile: the waiter takes it itself */
	return ret;
}

extern "C" int rt_mutex_start_proxy_lock(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter,
					 struct task_struct *task)
{
	int ret;

	raw_spin_lock_irq(&lock->wait_lock);
	ret = __rt_mutex_start_proxy_lock(lock, waiter, task);
	if (unlikely(ret < 0)) {
		/* The waiter belongs to task, which may not be current: dequeue it directly. */
		raw_spin_lock(&task->pi_lock);
		rt_mutex_dequeue(lock, waiter);
		task->pi_blocked_on = nullptr;
		raw_spin_unlock(&task->pi_lock);
		struct task_struct *owner = rt_mutex_owner(lock);
		if (owner) {
			raw_spin_lock(&owner->pi_lock);
			rt_mutex_dequeue_pi(owner, waiter);
			if (rt_mutex_has_waiters(lock))
				rt_mutex_enqueue_pi(owner, rt_mutex_top_waiter(lock));
			rt_mutex_adjust_prio(owner);
			raw_spin_unlock(&owner->pi_lock);
		}
	}
	raw_spin_unlock_irq(&lock->wait_lock);
	return ret;
}

extern "C" int rt_mutex_wait_proxy_lock(struct rt_mutex_base *lock, struct hrtimer_sleeper *to,
					struct rt_mutex_waiter *waiter)
{
	int ret;

	raw_spin_lock_irq(&lock->wait_lock);
	set_current_state(TASK_INTERRUPTIBLE);
	ret = rt_mutex_slowlock_block(lock, TASK_INTERRUPTIBLE, to, waiter);
	fixup_rt_mutex_waiters(lock, true);
	raw_spin_unlock_irq(&lock->wait_lock);
	return ret;
}

extern "C" bool rt_mutex_cleanup_proxy_lock(struct rt_mutex_base *lock, struct rt_mutex_waiter *waiter)
{
	bool cleanup = false;

	raw_spin_lock_irq(&lock->wait_lock);
	try_to_take_rt_mutex(lock, current, waiter);
	if (rt_mutex_owner(lock) != current) {
		remove_waiter(lock, waiter);
		cleanup = true;
	}
	fixup_rt_mutex_waiters(lock, false);
	raw_spin_unlock_irq(&lock->wait_lock);
	return cleanup;
}

extern "C" int __rt_mutex_futex_trylock(struct rt_mutex_base *lock)
{
	return try_to_take_rt_mutex(lock, current, nullptr);
}

extern "C" int rt_mutex_futex_trylock(struct rt_mutex_base *lock)
{
	unsigned long flags;
	int ret;

	if (rt_mutex_owner(lock))
		return 0;
	raw_spin_lock_irqsave(&lock->wait_lock, flags);
	ret = try_to_take_rt_mutex(lock, current, nullptr);
	fixup_rt_mutex_waiters(lock, true);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
	return ret;
}

extern "C" bool __rt_mutex_futex_unlock(struct rt_mutex_base *lock, struct rt_wake_q_head *wqh)
{
	if (!rt_mutex_has_waiters(lock)) {
		__atomic_store_n(&lock->owner, (struct task_struct *)nullptr, __ATOMIC_RELEASE);
		return false;
	}
	mark_wakeup_next_waiter(wqh, lock);
	return true;
}

extern "C" void rt_mutex_futex_unlock(struct rt_mutex_base *lock)
{
	DEFINE_RT_WAKE_Q(wqh);
	unsigned long flags;
	bool postunlock;

	raw_spin_lock_irqsave(&lock->wait_lock, flags);
	postunlock = __rt_mutex_futex_unlock(lock, &wqh);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
	if (postunlock)
		rt_mutex_postunlock(&wqh);
}
