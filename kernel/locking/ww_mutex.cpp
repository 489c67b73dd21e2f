// SPDX-License-Identifier: GPL-2.0
/*
 * Wound/wait mutexes. The lock itself is a mutex; what this file adds is
 * the bookkeeping of acquire contexts and the rules that decide, between
 * two contexts contending for locks of one class, which one backs off.
 *
 * A context A is "less" than B when A is younger (its stamp is later).
 * Wait-die: a younger context that holds locks never waits behind an older
 * one; it dies (-EDEADLK) instead, and waiters that an older context would
 * have to wait for are woken to die. Wound-wait: an older context never
 * dies; it wounds a younger holder, which backs off at its next contended
 * lock, while a younger context may wait for an older one.
 *
 * The wait list of a ww mutex stays in stamp order among the waiters with
 * a context, oldest first; waiters without a context keep their place.
 */
#include <tarvo/ww_mutex.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include "ww_mutex_hooks.h"

static inline struct ww_mutex *to_ww_mutex(struct mutex *lock)
{
	return container_of(lock, struct ww_mutex, base);
}

static inline struct task_struct *ww_mutex_owner(struct mutex *lock)
{
	return (struct task_struct *)(__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) & ~MUTEX_FLAGS);
}

/* Whether a is younger than b; stamps wrap, so compare by signed difference. */
static inline bool __ww_ctx_less(struct ww_acquire_ctx *a, struct ww_acquire_ctx *b)
{
	return (long)(a->stamp - b->stamp) > 0;
}

/* A context that holds locks must give them up; one that holds none may simply wait. */
static inline int __ww_mutex_kill(struct ww_acquire_ctx *ww_ctx)
{
	return ww_ctx->acquired > 0 ? -EDEADLK : 0;
}

static inline struct mutex_waiter *waiter_prev(struct mutex *lock, struct mutex_waiter *w)
{
	return w->list.prev == &lock->wait_list ? nullptr : list_entry(w->list.prev, struct mutex_waiter, list);
}

static inline struct mutex_waiter *waiter_last(struct mutex *lock)
{
	return list_empty(&lock->wait_list) ? nullptr : list_last_entry(&lock->wait_list, struct mutex_waiter, list);
}

/*
 * Wait-die: wake a waiter that holds locks and is younger than ww_ctx, so
 * that it notices it must die. True under wait-die whatever was done: only
 * the first waiter with a context needs the check.
 */
static bool __ww_mutex_die(struct mutex_waiter *waiter, struct ww_acquire_ctx *ww_ctx)
{
	if (!ww_ctx->is_wait_die)
		return false;
	if (waiter->ww_ctx->acquired > 0 && __ww_ctx_less(waiter->ww_ctx, ww_ctx))
		wake_up_process(waiter->task);
	return true;
}

/*
 * Wound-wait: ww_ctx (holding locks) wants a lock held under hold_ctx. A
 * younger holder is wounded and woken, so that it backs off at its next
 * contended lock. Called with wait_lock held, which ww_mutex_unlock() also
 * takes to clear the holder's context: a context read here is still the
 * holder's, and neither it nor the owner can go away before we are done.
 */
static bool __ww_mutex_wound(struct mutex *lock, struct ww_acquire_ctx *ww_ctx, struct ww_acquire_ctx *hold_ctx)
{
	struct task_struct *owner = ww_mutex_owner(lock);

	/* No context yet: the holder will check the waiters itself once it has recorded one. */
	if (!hold_ctx || !owner)
		return false;
	if (ww_ctx->acquired > 0 && __ww_ctx_less(hold_ctx, ww_ctx)) {
		WRITE_ONCE(hold_ctx->wounded, 1);
		if (owner != current)
			wake_up_process(owner);
		return true;
	}
	return false;
}

void __ww_mutex_check_waiters(struct mutex *lock, struct ww_acquire_ctx *ww_ctx)
{
	struct mutex_waiter *cur;

	list_for_each_entry(cur, &lock->wait_list, list) {
		if (!cur->ww_ctx)
			continue;
		if (__ww_mutex_die(cur, ww_ctx) || __ww_mutex_wound(lock, cur->ww_ctx, ww_ctx))
			break;
	}
}

void ww_mutex_lock_acquired(struct mutex *lock, struct ww_acquire_ctx *ww_ctx)
{
	ww_ctx->acquired++;
	WRITE_ONCE(to_ww_mutex(lock)->ctx, ww_ctx);
}

void ww_mutex_set_context_fastpath(struct mutex *lock, struct ww_acquire_ctx *ww_ctx)
{
	ww_mutex_lock_acquired(lock, ww_ctx);
	/*
	 * Pairs with the barrier a queueing waiter issues between setting the
	 * waiters flag and reading ctx: either it sees our context and acts on
	 * it, or we see its flag and check the waiters here.
	 */
	smp_mb();
	if (!(__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) & MUTEX_FLAG_WAITERS))
		return;
	raw_spin_lock(&lock->wait_lock);
	__ww_mutex_check_waiters(lock, ww_ctx);
	raw_spin_unlock(&lock->wait_lock);
}

int __ww_mutex_lock_begin(struct mutex *lock, struct ww_acquire_ctx *ww_ctx)
{
	if (READ_ONCE(to_ww_mutex(lock)->ctx) == ww_ctx)
		return -EALREADY;
	/* A context that holds nothing starts afresh: an old wound no longer matters. */
	if (ww_ctx->acquired == 0)
		ww_ctx->wounded = 0;
	return 0;
}

bool ww_mutex_spin_on_owner(struct mutex *lock, struct ww_acquire_ctx *ww_ctx, struct mutex_waiter *waiter)
{
	/* A context holding locks must not spin on another context: it may have to back off. */
	if (ww_ctx->acquired > 0 && READ_ONCE(to_ww_mutex(lock)->ctx))
		return false;
	/* Sleeping waiters may have to be woken to back off when the lock is taken: let the slow path see them. */
	if (!waiter && (__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) & MUTEX_FLAG_WAITERS))
		return false;
	if (waiter && !__mutex_waiter_is_first(lock, waiter))
		return false;
	return true;
}

int __ww_mutex_add_waiter(struct mutex_waiter *waiter, struct mutex *lock, struct ww_acquire_ctx *ww_ctx)
{
	struct mutex_waiter *cur, *pos = nullptr;
	bool is_wait_die = ww_ctx->is_wait_die;

	/* From the youngest waiter back to the first one older than us. */
	for (cur = waiter_last(lock); cur; cur = waiter_prev(lock, cur)) {
		if (!cur->ww_ctx)
			continue;
		if (__ww_ctx_less(ww_ctx, cur->ww_ctx)) {
			/* Wait-die: queueing behind an older context means dying later anyway. */
			if (is_wait_die) {
				int ret = __ww_mutex_kill(ww_ctx);
				if (ret)
					return ret;
			}
			break;
		}
		pos = cur;
		/* A younger waiter now waits for us: wake it so it can back off. */
		__ww_mutex_die(cur, ww_ctx);
	}

	__mutex_add_waiter(lock, waiter, pos ? &pos->list : nullptr);

	/* Wound-wait: a younger holder must give way. See ww_mutex_set_context_fastpath(). */
	if (!is_wait_die) {
		smp_mb();
		__ww_mutex_wound(lock, ww_ctx, READ_ONCE(to_ww_mutex(lock)->ctx));
	}
	return 0;
}

int __ww_mutex_check_kill(struct mutex *lock, struct mutex_waiter *waiter, struct ww_acquire_ctx *ww_ctx)
{
	struct ww_acquire_ctx *hold_ctx = READ_ONCE(to_ww_mutex(lock)->ctx);
	struct mutex_waiter *cur;

	if (ww_ctx->acquired == 0)
		return 0;
	if (!ww_ctx->is_wait_die)
		return READ_ONCE(ww_ctx->wounded) ? __ww_mutex_kill(ww_ctx) : 0;
	if (hold_ctx && __ww_ctx_less(ww_ctx, hold_ctx))
		return __ww_mutex_kill(ww_ctx);
	/* A waiter with a context ahead of us is older (stamp order): we would wait for it. */
	for (cur = waiter_prev(lock, waiter); cur; cur = waiter_prev(lock, cur))
		if (cur->ww_ctx)
			return __ww_mutex_kill(ww_ctx);
	return 0;
}

/* The uncontended lock: one compare-and-exchange of the owner word, then the context's bookkeeping. */
static __always_inline bool ww_mutex_lock_fast(struct ww_mutex *lock, struct ww_acquire_ctx *ctx)
{
	long zero = 0;

	if (!__atomic_compare_exchange_n(&lock->base.owner, &zero, (long)current, false, __ATOMIC_ACQUIRE,
					 __ATOMIC_RELAXED))
		return false;
	ww_mutex_set_context_fastpath(&lock->base, ctx);
	return true;
}

extern "C" {

void ww_mutex_init(struct ww_mutex *lock, struct ww_class *ww_class)
{
	__mutex_init(&lock->base, ww_class->mutex_name, nullptr);
	lock->ctx = nullptr;
}

void ww_acquire_init(struct ww_acquire_ctx *ctx, struct ww_class *ww_class)
{
	ctx->task = current;
	ctx->stamp = (unsigned long)atomic_long_inc_return(&ww_class->stamp);
	ctx->acquired = 0;
	ctx->wounded = 0;
	ctx->is_wait_die = ww_class->is_wait_die;
}

/* The context takes no further locks; nothing to record without lock debugging. */
void ww_acquire_done(struct ww_acquire_ctx *ctx)
{
}

/* The context is finished; its locks must have been released. */
void ww_acquire_fini(struct ww_acquire_ctx *ctx)
{
}

/* A context that holds nothing starts afresh, however it then takes the lock. */
static inline void ww_ctx_forget_wound(struct ww_acquire_ctx *ctx)
{
	if (ctx->acquired == 0)
		ctx->wounded = 0;
}

int ww_mutex_lock(struct ww_mutex *lock, struct ww_acquire_ctx *ctx)
{
	if (!ctx) {
		mutex_lock(&lock->base);
		return 0;
	}
	ww_ctx_forget_wound(ctx);
	if (ww_mutex_lock_fast(lock, ctx))
		return 0;
	return __ww_mutex_lock_slowpath(lock, ctx);
}

int ww_mutex_lock_interruptible(struct ww_mutex *lock, struct ww_acquire_ctx *ctx)
{
	if (!ctx)
		return mutex_lock_interruptible(&lock->base);
	ww_ctx_forget_wound(ctx);
	if (ww_mutex_lock_fast(lock, ctx))
		return 0;
	return __ww_mutex_lock_interruptible_slowpath(lock, ctx);
}

int ww_mutex_trylock(struct ww_mutex *lock, struct ww_acquire_ctx *ctx)
{
	if (!ctx)
		return mutex_trylock(&lock->base);
	ww_ctx_forget_wound(ctx);
	if (!mutex_trylock(&lock->base))
		return 0;
	ww_mutex_set_context_fastpath(&lock->base, ctx);
	return 1;
}

void ww_mutex_unlock(struct ww_mutex *lock)
{
	struct ww_acquire_ctx *ctx = lock->ctx;

	if (ctx) {
		if (ctx->acquired > 0)
			ctx->acquired--;
		/*
		 * Under wait_lock: a waiter deciding to wound this context
		 * either sees it cleared or finishes before we go on, so no
		 * wound lands after the context has let go and started afresh
		 * (or has gone away with the caller's stack).
		 */
		raw_spin_lock(&lock->base.wait_lock);
		WRITE_ONCE(lock->ctx, nullptr);
		raw_spin_unlock(&lock->base.wait_lock);
	}
	mutex_unlock(&lock->base);
}

} // extern "C"
