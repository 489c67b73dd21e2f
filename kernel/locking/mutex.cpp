// SPDX-License-Identifier: GPL-2.0
/*
 * Mutexes. The fast paths are one compare-and-exchange of the owner word.
 * A contended locker spins while the owner runs (one spinner at a time,
 * through the optimistic spin queue), then sleeps in a FIFO wait list. A
 * woken first waiter that loses the race again asks for a hand-off, and the
 * next unlock gives the lock straight to it.
 */
#include <tarvo/mutex.h>
#include <tarvo/errno.h>
#include <tarvo/atomic.h>
#include "lock_sleep.h"
#include "lock_events.h"
#include "ww_mutex_hooks.h"

static inline struct task_struct *__owner_task(unsigned long owner)
{
	return (struct task_struct *)(owner & ~MUTEX_FLAGS);
}
static inline unsigned long __owner_flags(unsigned long owner) { return owner & MUTEX_FLAGS; }
static inline unsigned long owner_read(struct mutex *lock) { return __atomic_load_n(&lock->owner, __ATOMIC_RELAXED); }

extern "C" void __mutex_init(struct mutex *lock, const char *name, void *key)
{
	lock->owner = 0;
	raw_spin_lock_init(&lock->wait_lock);
	osq_lock_init(&lock->osq);
	INIT_LIST_HEAD(&lock->wait_list);
}

static __always_inline bool __mutex_trylock_fast(struct mutex *lock)
{
	long zero = 0;

	return __atomic_compare_exchange_n(&lock->owner, &zero, (long)current, false, __ATOMIC_ACQUIRE,
					   __ATOMIC_RELAXED);
}

static __always_inline bool __mutex_unlock_fast(struct mutex *lock)
{
	long curr = (long)current;

	return __atomic_compare_exchange_n(&lock->owner, &curr, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
}

/*
 * Returns the task that blocks us, or NULL when we got the lock. With
 * handoff set, a held lock gets the hand-off flag instead.
 */
static struct task_struct *__mutex_trylock_common(struct mutex *lock, bool handoff)
{
	unsigned long owner, curr = (unsigned long)current;

	owner = owner_read(lock);
	for (;;) {
		unsigned long flags = __owner_flags(owner);
		unsigned long task = owner & ~MUTEX_FLAGS;

		if (task) {
			if (flags & MUTEX_FLAG_PICKUP) {
				if (task != curr)
					break;
				flags &= ~MUTEX_FLAG_PICKUP;
			} else if (handoff) {
				if (flags & MUTEX_FLAG_HANDOFF)
					break;
				flags |= MUTEX_FLAG_HANDOFF;
			} else {
				break;
			}
		} else {
			task = curr;
		}

		long expect = (long)owner;
		if (__atomic_compare_exchange_n(&lock->owner, &expect, (long)(task | flags), false, __ATOMIC_ACQUIRE,
						__ATOMIC_RELAXED)) {
			if (task == curr)
				return nullptr;
			break;
		}
		owner = (unsigned long)expect;
	}
	return __owner_task(owner);
}

static inline bool __mutex_trylock(struct mutex *lock) { return !__mutex_trylock_common(lock, false); }

static inline void __mutex_set_flag(struct mutex *lock, unsigned long flag)
{
	__atomic_fetch_or(&lock->owner, (long)flag, __ATOMIC_SEQ_CST);
}

static inline void __mutex_clear_flag(struct mutex *lock, unsigned long flag)
{
	__atomic_fetch_and(&lock->owner, ~(long)flag, __ATOMIC_SEQ_CST);
}

void __mutex_add_waiter(struct mutex *lock, struct mutex_waiter *waiter, struct list_head *pos)
{
	list_add_tail(&waiter->list, pos ? pos : &lock->wait_list);
	if (__mutex_waiter_is_first(lock, waiter))
		__mutex_set_flag(lock, MUTEX_FLAG_WAITERS);
}

static void __mutex_remove_waiter(struct mutex *lock, struct mutex_waiter *waiter)
{
	list_del(&waiter->list);
	if (list_empty(&lock->wait_list))
		__mutex_clear_flag(lock, MUTEX_FLAGS);
}

/* Spins while the lock's owner stays the same task and keeps running. */
static bool mutex_spin_on_owner(struct mutex *lock, struct task_struct *owner, struct ww_acquire_ctx *ww_ctx,
				struct mutex_waiter *waiter)
{
	while (__owner_task(owner_read(lock)) == owner) {
		if (!lock_owner_on_cpu(owner) || lock_need_resched())
			return false;
		if (ww_ctx && !ww_mutex_spin_on_owner(lock, ww_ctx, waiter))
			return false;
		cpu_relax();
	}
	return true;
}

static bool mutex_can_spin_on_owner(struct mutex *lock)
{
	if (lock_need_resched())
		return false;
	struct task_struct *owner = __owner_task(owner_read(lock));
	return !owner || lock_owner_on_cpu(owner);
}

static bool mutex_optimistic_spin(struct mutex *lock, struct ww_acquire_ctx *ww_ctx, struct mutex_waiter *waiter)
{
	if (!waiter) {
		if (!mutex_can_spin_on_owner(lock))
			return false;
		if (!osq_lock(&lock->osq))
			return false;
	}
	bool got = false;
	for (;;) {
		struct task_struct *owner = __mutex_trylock_common(lock, false);

		if (!owner) {
			got = true;
			break;
		}
		if (!mutex_spin_on_owner(lock, owner, ww_ctx, waiter))
			break;
		cpu_relax();
	}
	if (!waiter)
		osq_unlock(&lock->osq);
	return got;
}

/*
 * The slow path of every lock variant. A locker with an acquire context
 * (ww_ctx) also follows the wound/wait rules: it may be told to back off
 * with -EDEADLK, and it lets younger contexts know when they must.
 */
static int __mutex_lock_common(struct mutex *lock, unsigned int state, struct ww_acquire_ctx *ww_ctx)
{
	struct mutex_waiter waiter;
	int ret = 0;
	bool first = false;

	preempt_disable();
	if (ww_ctx) {
		ret = __ww_mutex_lock_begin(lock, ww_ctx);
		if (ret) {
			preempt_enable();
			return ret;
		}
	}
	trace_contention_begin(lock, LCB_F_MUTEX | LCB_F_SPIN);
	if (__mutex_trylock(lock) || mutex_optimistic_spin(lock, ww_ctx, nullptr)) {
		if (ww_ctx)
			ww_mutex_set_context_fastpath(lock, ww_ctx);
		trace_contention_end(lock, 0);
		preempt_enable();
		return 0;
	}

	raw_spin_lock(&lock->wait_lock);
	if (__mutex_trylock(lock)) {
		if (ww_ctx)
			__ww_mutex_check_waiters(lock, ww_ctx);
		goto skip_wait;
	}

	waiter.task = current;
	waiter.ww_ctx = ww_ctx;
	if (!ww_ctx) {
		__mutex_add_waiter(lock, &waiter, nullptr);
	} else {
		ret = __ww_mutex_add_waiter(&waiter, lock, ww_ctx);
		if (ret)
			goto err_early;
	}

	set_current_state(state);
	trace_contention_begin(lock, LCB_F_MUTEX);
	for (;;) {
		if (__mutex_trylock(lock))
			goto acquired;
		if (signal_pending_state(state, current)) {
			ret = -EINTR;
			goto err;
		}
		if (ww_ctx) {
			ret = __ww_mutex_check_kill(lock, &waiter, ww_ctx);
			if (ret)
				goto err;
		}
		raw_spin_unlock(&lock->wait_lock);
		lock_schedule_preempt_disabled();

		first = __mutex_waiter_is_first(lock, &waiter);
		set_current_state(state);
		if (!__mutex_trylock_common(lock, first))
			break;
		if (first) {
			trace_contention_begin(lock, LCB_F_MUTEX | LCB_F_SPIN);
			if (mutex_optimistic_spin(lock, ww_ctx, &waiter))
				break;
			trace_contention_begin(lock, LCB_F_MUTEX);
		}
		raw_spin_lock(&lock->wait_lock);
	}
	raw_spin_lock(&lock->wait_lock);
acquired:
	__set_current_state(TASK_RUNNING);
	/* A wound-wait context that stole the lock from the first waiter may have to yield it. */
	if (ww_ctx && !ww_ctx->is_wait_die && !__mutex_waiter_is_first(lock, &waiter))
		__ww_mutex_check_waiters(lock, ww_ctx);
	__mutex_remove_waiter(lock, &waiter);
skip_wait:
	trace_contention_end(lock, 0);
	if (ww_ctx)
		ww_mutex_lock_acquired(lock, ww_ctx);
	raw_spin_unlock(&lock->wait_lock);
	preempt_enable();
	return 0;

err:
	__set_current_state(TASK_RUNNING);
	__mutex_remove_waiter(lock, &waiter);
err_early:
	trace_contention_end(lock, ret);
	raw_spin_unlock(&lock->wait_lock);
	preempt_enable();
	return ret;
}

static noinline void __mutex_unlock_slowpath(struct mutex *lock)
{
	struct task_struct *next = nullptr;
	unsigned long owner = owner_read(lock);

	for (;;) {
		if (owner & MUTEX_FLAG_HANDOFF)
			break;
		long expect = (long)owner;
		if (__atomic_compare_exchange_n(&lock->owner, &expect, (long)__owner_flags(owner), false,
						__ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
			if (owner & MUTEX_FLAG_WAITERS)
				break;
			return;
		}
		owner = (unsigned long)expect;
	}

	raw_spin_lock(&lock->wait_lock);
	if (!list_empty(&lock->wait_list))
		next = list_first_entry(&lock->wait_list, struct mutex_waiter, list)->task;
	if (owner & MUTEX_FLAG_HANDOFF) {
		/* Give the lock to the first waiter; it picks it up when it runs. */
		unsigned long val = owner_read(lock);
		for (;;) {
			unsigned long nv = (val & MUTEX_FLAG_WAITERS) | (unsigned long)next;
			if (next)
				nv |= MUTEX_FLAG_PICKUP;
			long expect = (long)val;
			if (__atomic_compare_exchange_n(&lock->owner, &expect, (long)nv, false, __ATOMIC_RELEASE,
							__ATOMIC_RELAXED))
				break;
			val = (unsigned long)expect;
		}
	}
	raw_spin_unlock(&lock->wait_lock);
	if (next)
		wake_up_process(next);
}

extern "C" {

void mutex_lock(struct mutex *lock)
{
	if (!__mutex_trylock_fast(lock))
		__mutex_lock_common(lock, TASK_UNINTERRUPTIBLE, nullptr);
}

void mutex_lock_nested(struct mutex *lock, unsigned int subclass)
{
	mutex_lock(lock);
}

int mutex_lock_interruptible(struct mutex *lock)
{
	if (__mutex_trylock_fast(lock))
		return 0;
	return __mutex_lock_common(lock, TASK_INTERRUPTIBLE, nullptr);
}

int mutex_lock_killable(struct mutex *lock)
{
	if (__mutex_trylock_fast(lock))
		return 0;
	return __mutex_lock_common(lock, TASK_KILLABLE, nullptr);
}

void mutex_lock_io(struct mutex *lock)
{
	mutex_lock(lock);
}

int __ww_mutex_lock_slowpath(struct ww_mutex *lock, struct ww_acquire_ctx *ctx)
{
	return __mutex_lock_common(&lock->base, TASK_UNINTERRUPTIBLE, ctx);
}

int __ww_mutex_lock_interruptible_slowpath(struct ww_mutex *lock, struct ww_acquire_ctx *ctx)
{
	return __mutex_lock_common(&lock->base, TASK_INTERRUPTIBLE, ctx);
}

int mutex_trylock(struct mutex *lock)
{
	return __mutex_trylock(lock);
}

void mutex_unlock(struct mutex *lock)
{
	if (__mutex_unlock_fast(lock))
		return;
	__mutex_unlock_slowpath(lock);
}

int atomic_dec_and_mutex_lock(atomic_t *cnt, struct mutex *lock)
{
	/* Not the last reference: drop it without the lock. */
	int old = atomic_read(cnt);
	while (old != 1)
		if (atomic_try_cmpxchg(cnt, &old, old - 1))
			return 0;
	mutex_lock(lock);
	if (!atomic_dec_and_test(cnt)) {
		mutex_unlock(lock);
		return 0;
	}
	return 1;
}

} // extern "C"
