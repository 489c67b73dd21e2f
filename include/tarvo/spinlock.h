/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Spin locks. Every lock and unlock is an out-of-line function in the lock
 * text (kernel/locking/spinlock.cpp) that raises the protection first and
 * takes the lock, or drops the lock and lowers the protection after:
 *   plain     preemption count + 1
 *   _bh       bottom halves off and preemption count + 1
 *   _irq      interrupts off, preemption count + 1; unlock turns them on
 *   _irqsave  as _irq, but unlock restores the saved interrupt flag
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/irqflags.h>
#include <tarvo/spinlock_types.h>
#include <tarvo/qspinlock.h>

extern "C" {
void _raw_spin_lock(raw_spinlock_t *lock);
void _raw_spin_lock_nested(raw_spinlock_t *lock, int subclass);
void _raw_spin_lock_bh(raw_spinlock_t *lock);
void _raw_spin_lock_irq(raw_spinlock_t *lock);
unsigned long _raw_spin_lock_irqsave(raw_spinlock_t *lock);
int _raw_spin_trylock(raw_spinlock_t *lock);
int _raw_spin_trylock_bh(raw_spinlock_t *lock);
void _raw_spin_unlock(raw_spinlock_t *lock);
void _raw_spin_unlock_bh(raw_spinlock_t *lock);
void _raw_spin_unlock_irq(raw_spinlock_t *lock);
void _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, unsigned long flags);
int in_lock_functions(unsigned long addr);
}

static inline void raw_spin_lock_init(raw_spinlock_t *l) { l->raw_lock.val = 0; }
#define raw_spin_lock(l) _raw_spin_lock(l)
#define raw_spin_lock_nested(l, sub) _raw_spin_lock_nested(l, sub)
#define raw_spin_lock_bh(l) _raw_spin_lock_bh(l)
#define raw_spin_lock_irq(l) _raw_spin_lock_irq(l)
#define raw_spin_lock_irqsave(l, flags) do { (flags) = _raw_spin_lock_irqsave(l); } while (0)
#define raw_spin_trylock(l) _raw_spin_trylock(l)
#define raw_spin_trylock_bh(l) _raw_spin_trylock_bh(l)
#define raw_spin_unlock(l) _raw_spin_unlock(l)
#define raw_spin_unlock_bh(l) _raw_spin_unlock_bh(l)
#define raw_spin_unlock_irq(l) _raw_spin_unlock_irq(l)
#define raw_spin_unlock_irqrestore(l, flags) _raw_spin_unlock_irqrestore(l, flags)
static inline bool raw_spin_is_locked(raw_spinlock_t *l) { return queued_spin_is_locked(&l->raw_lock); }
static inline bool raw_spin_is_contended(raw_spinlock_t *l) { return queued_spin_is_contended(&l->raw_lock); }
static inline bool spin_value_unlocked(spinlock_t l) { return queued_spin_value_unlocked(l.raw_lock); }

#define spin_lock_init raw_spin_lock_init
#define spin_lock raw_spin_lock
#define spin_lock_nested raw_spin_lock_nested
#define spin_trylock raw_spin_trylock
#define spin_trylock_bh raw_spin_trylock_bh
#define spin_unlock raw_spin_unlock
#define spin_is_locked raw_spin_is_locked
#define spin_is_contended raw_spin_is_contended
#define spin_lock_irqsave raw_spin_lock_irqsave
#define spin_unlock_irqrestore raw_spin_unlock_irqrestore
#define spin_lock_irq raw_spin_lock_irq
#define spin_unlock_irq raw_spin_unlock_irq
#define spin_lock_bh raw_spin_lock_bh
#define spin_unlock_bh raw_spin_unlock_bh
#define assert_spin_locked(l) do { } while (0)
#define lockdep_assert_held(l) do { } while (0)

class [[nodiscard]] spin_guard {
public:
	explicit spin_guard(spinlock_t *l) : l_(l) { spin_lock(l_); }
	~spin_guard() { spin_unlock(l_); }
	spin_guard(const spin_guard &) = delete;
	spin_guard &operator=(const spin_guard &) = delete;
private:
	spinlock_t *l_;
};

class [[nodiscard]] spin_irqsave_guard {
public:
	explicit spin_irqsave_guard(spinlock_t *l) : l_(l) { spin_lock_irqsave(l_, flags_); }
	~spin_irqsave_guard() { spin_unlock_irqrestore(l_, flags_); }
	spin_irqsave_guard(const spin_irqsave_guard &) = delete;
	spin_irqsave_guard &operator=(const spin_irqsave_guard &) = delete;
private:
	spinlock_t *l_;
	unsigned long flags_;
};

#include <tarvo/rwlock.h>
