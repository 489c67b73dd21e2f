/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Sleeping locks, at their least until the scheduler can put a waiter to
 * sleep: a waiter spins. The names are the ones the real mutexes keep.
 */
#include <tarvo/types.h>
#include <tarvo/spinlock.h>

struct mutex {
	raw_spinlock_t wait_lock;
};

#define __MUTEX_INITIALIZER(name) { __RAW_SPIN_LOCK_UNLOCKED(name) }
#define DEFINE_MUTEX(name) struct mutex name = __MUTEX_INITIALIZER(name)

static inline void mutex_init(struct mutex *lock) { raw_spin_lock_init(&lock->wait_lock); }
static inline void mutex_lock(struct mutex *lock) { raw_spin_lock(&lock->wait_lock); }
static inline int mutex_trylock(struct mutex *lock) { return raw_spin_trylock(&lock->wait_lock); }
static inline void mutex_unlock(struct mutex *lock) { raw_spin_unlock(&lock->wait_lock); }
static inline bool mutex_is_locked(struct mutex *lock) { return raw_spin_is_locked(&lock->wait_lock); }
static inline void mutex_destroy(struct mutex *lock) { }
