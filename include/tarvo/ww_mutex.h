/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Wound/wait mutexes: mutexes of one class that a caller may take many of,
 * in any order, under an acquire context. Contexts draw stamps from their
 * class; a larger stamp is a younger context. When two contexts contend,
 * the younger one backs off with -EDEADLK: under wait-die it dies as soon
 * as it would wait behind an older context, under wound-wait an older
 * context wounds the younger holder, which backs off at its next contended
 * lock. A context that backs off releases every lock it holds, waits for
 * the contended one with ww_mutex_lock_slow() and starts again.
 */
#include <tarvo/mutex.h>
#include <tarvo/atomic.h>

struct ww_class {
	atomic_long_t stamp;
	const char *acquire_name;
	const char *mutex_name;
	unsigned int is_wait_die;
};

struct ww_acquire_ctx {
	struct task_struct *task;
	unsigned long stamp;
	unsigned int acquired;
	unsigned short wounded;
	unsigned short is_wait_die;
};

struct ww_mutex {
	struct mutex base;
	struct ww_acquire_ctx *ctx;
};

#define __WW_CLASS_INITIALIZER(ww_class, _is_wait_die) \
	{ ATOMIC_INIT(0), #ww_class "_acquire", #ww_class "_mutex", _is_wait_die }
/* A class whose contexts follow the wound-wait rules. */
#define DEFINE_WW_CLASS(classname) struct ww_class classname = __WW_CLASS_INITIALIZER(classname, 0)
/* A class whose contexts follow the wait-die rules. */
#define DEFINE_WD_CLASS(classname) struct ww_class classname = __WW_CLASS_INITIALIZER(classname, 1)

#define __WW_MUTEX_INITIALIZER(name, ww_class) { __MUTEX_INITIALIZER(name.base), nullptr }
#define DEFINE_WW_MUTEX(name, ww_class) struct ww_mutex name = __WW_MUTEX_INITIALIZER(name, ww_class)

extern "C" {
void ww_mutex_init(struct ww_mutex *lock, struct ww_class *ww_class);
void ww_acquire_init(struct ww_acquire_ctx *ctx, struct ww_class *ww_class);
void ww_acquire_done(struct ww_acquire_ctx *ctx);
void ww_acquire_fini(struct ww_acquire_ctx *ctx);
int ww_mutex_lock(struct ww_mutex *lock, struct ww_acquire_ctx *ctx);
int ww_mutex_lock_interruptible(struct ww_mutex *lock, struct ww_acquire_ctx *ctx);
int ww_mutex_trylock(struct ww_mutex *lock, struct ww_acquire_ctx *ctx);
void ww_mutex_unlock(struct ww_mutex *lock);
/* Slow paths of the mutex's common lock routine, with an acquire context. */
int __ww_mutex_lock_slowpath(struct ww_mutex *lock, struct ww_acquire_ctx *ctx);
int __ww_mutex_lock_interruptible_slowpath(struct ww_mutex *lock, struct ww_acquire_ctx *ctx);
}

/*
 * After -EDEADLK, with every other lock of the context released: wait for
 * the contended lock. The context holds nothing, so it cannot be made to
 * back off again here.
 */
static inline void ww_mutex_lock_slow(struct ww_mutex *lock, struct ww_acquire_ctx *ctx)
{
	(void)ww_mutex_lock(lock, ctx);
}

/* The same, but a pending signal ends the wait with -EINTR. */
static inline int ww_mutex_lock_slow_interruptible(struct ww_mutex *lock, struct ww_acquire_ctx *ctx)
{
	return ww_mutex_lock_interruptible(lock, ctx);
}

static inline bool ww_mutex_is_locked(struct ww_mutex *lock) { return mutex_is_locked(&lock->base); }
static inline void ww_mutex_destroy(struct ww_mutex *lock) { }
