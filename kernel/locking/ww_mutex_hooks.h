/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * What the mutex's common lock routine shares with the wound/wait rules:
 * the waiter record on the sleeper's stack, and the checks it runs for a
 * locker with an acquire context. All of them expect wait_lock held unless
 * said otherwise.
 */
#include <tarvo/ww_mutex.h>

struct mutex_waiter {
	struct list_head list;
	struct task_struct *task;
	struct ww_acquire_ctx *ww_ctx;
};

static inline bool __mutex_waiter_is_first(struct mutex *lock, struct mutex_waiter *waiter)
{
	return list_first_entry(&lock->wait_list, struct mutex_waiter, list) == waiter;
}

/* Queues the waiter before pos, or at the tail; the first sets the waiters flag. */
void __mutex_add_waiter(struct mutex *lock, struct mutex_waiter *waiter, struct list_head *pos);

/* -EALREADY when the context holds the lock already; forgets an old wound when it holds nothing. */
int __ww_mutex_lock_begin(struct mutex *lock, struct ww_acquire_ctx *ww_ctx);
/* Whether a spinner with this context (and waiter, if it sleeps already) may keep spinning. */
bool ww_mutex_spin_on_owner(struct mutex *lock, struct ww_acquire_ctx *ww_ctx, struct mutex_waiter *waiter);
/* A context took the lock without waiting (no wait_lock held). */
void ww_mutex_set_context_fastpath(struct mutex *lock, struct ww_acquire_ctx *ww_ctx);
/* A context took the lock while others wait: let the right one back off. */
void __ww_mutex_check_waiters(struct mutex *lock, struct ww_acquire_ctx *ww_ctx);
/* Queues in stamp order, or -EDEADLK (not queued) when the context must back off. */
int __ww_mutex_add_waiter(struct mutex_waiter *waiter, struct mutex *lock, struct ww_acquire_ctx *ww_ctx);
/* In the sleep loop: -EDEADLK when the context must give up what it holds. */
int __ww_mutex_check_kill(struct mutex *lock, struct mutex_waiter *waiter, struct ww_acquire_ctx *ww_ctx);
/* The lock is the context's now. */
void ww_mutex_lock_acquired(struct mutex *lock, struct ww_acquire_ctx *ww_ctx);
