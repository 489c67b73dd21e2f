/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Fast paths of the queued spin lock and the queued reader-writer lock:
 * one compare-and-exchange to take a free lock, one release store to drop
 * it. Everything else is the slow path in kernel/locking/.
 */
#include <tarvo/spinlock_types.h>
#include <tarvo/compiler.h>

extern "C" {
void native_queued_spin_lock_slowpath(struct qspinlock *lock, u32 val);
void queued_read_lock_slowpath(struct qrwlock *lock);
void queued_write_lock_slowpath(struct qrwlock *lock);
}

static __always_inline u32 queued_spin_read(const struct qspinlock *lock) { return __atomic_load_n(&lock->val, __ATOMIC_RELAXED); }
static __always_inline bool queued_spin_value_unlocked(struct qspinlock lock) { return !lock.val; }
static __always_inline bool queued_spin_is_locked(const struct qspinlock *lock) { return queued_spin_read(lock) != 0; }
static __always_inline bool queued_spin_is_contended(const struct qspinlock *lock)
{
	return queued_spin_read(lock) & ~_Q_LOCKED_MASK;
}

static __always_inline bool queued_spin_trylock(struct qspinlock *lock)
{
	u32 val = queued_spin_read(lock);

	if (unlikely(val))
		return false;
	return __atomic_compare_exchange_n(&lock->val, &val, _Q_LOCKED_VAL, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

static __always_inline void queued_spin_lock(struct qspinlock *lock)
{
	u32 val = 0;

	if (likely(__atomic_compare_exchange_n(&lock->val, &val, _Q_LOCKED_VAL, false, __ATOMIC_ACQUIRE,
					       __ATOMIC_RELAXED)))
		return;
	native_queued_spin_lock_slowpath(lock, val);
}

static __always_inline void queued_spin_unlock(struct qspinlock *lock)
{
	__atomic_store_n(&lock->locked, 0, __ATOMIC_RELEASE);
}

static __always_inline bool queued_read_trylock(struct qrwlock *lock)
{
	u32 cnts = __atomic_load_n(&lock->cnts, __ATOMIC_RELAXED);

	if (likely(!(cnts & _QW_WMASK))) {
		cnts = __atomic_add_fetch(&lock->cnts, _QR_BIAS, __ATOMIC_ACQUIRE);
		if (likely(!(cnts & _QW_WMASK)))
			return true;
		__atomic_fetch_sub(&lock->cnts, _QR_BIAS, __ATOMIC_RELAXED);
	}
	return false;
}

static __always_inline bool queued_write_trylock(struct qrwlock *lock)
{
	u32 cnts = __atomic_load_n(&lock->cnts, __ATOMIC_RELAXED);

	if (unlikely(cnts))
		return false;
	return __atomic_compare_exchange_n(&lock->cnts, &cnts, _QW_LOCKED, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

static __always_inline void queued_read_lock(struct qrwlock *lock)
{
	u32 cnts = __atomic_add_fetch(&lock->cnts, _QR_BIAS, __ATOMIC_ACQUIRE);

	if (likely(!(cnts & _QW_WMASK)))
		return;
	queued_read_lock_slowpath(lock);
}

static __always_inline void queued_write_lock(struct qrwlock *lock)
{
	u32 cnts = 0;

	if (likely(__atomic_compare_exchange_n(&lock->cnts, &cnts, _QW_LOCKED, false, __ATOMIC_ACQUIRE,
					       __ATOMIC_RELAXED)))
		return;
	queued_write_lock_slowpath(lock);
}

static __always_inline void queued_read_unlock(struct qrwlock *lock)
{
	__atomic_fetch_sub(&lock->cnts, _QR_BIAS, __ATOMIC_RELEASE);
}

static __always_inline void queued_write_unlock(struct qrwlock *lock)
{
	__atomic_store_n(&lock->wlocked, 0, __ATOMIC_RELEASE);
}
