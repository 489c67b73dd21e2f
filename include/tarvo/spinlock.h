/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/irqflags.h>

/* A test-and-test-and-set lock. Preemption is not yet a thing; once it is,
 * taking a lock disables it. */
typedef struct raw_spinlock {
	volatile int locked;
} raw_spinlock_t;
typedef raw_spinlock_t spinlock_t;

#define __RAW_SPIN_LOCK_UNLOCKED(name) { 0 }
#define __SPIN_LOCK_UNLOCKED(name) { 0 }
#define DEFINE_RAW_SPINLOCK(x) raw_spinlock_t x = __RAW_SPIN_LOCK_UNLOCKED(x)
#define DEFINE_SPINLOCK(x) spinlock_t x = __SPIN_LOCK_UNLOCKED(x)

static inline void raw_spin_lock_init(raw_spinlock_t *l) { l->locked = 0; }
static inline void raw_spin_lock(raw_spinlock_t *l)
{
	while (__atomic_exchange_n(&l->locked, 1, __ATOMIC_ACQUIRE))
		while (__atomic_load_n(&l->locked, __ATOMIC_RELAXED))
			cpu_relax();
}
static inline bool raw_spin_trylock(raw_spinlock_t *l) { return !__atomic_exchange_n(&l->locked, 1, __ATOMIC_ACQUIRE); }
static inline void raw_spin_unlock(raw_spinlock_t *l) { __atomic_store_n(&l->locked, 0, __ATOMIC_RELEASE); }
static inline bool raw_spin_is_locked(raw_spinlock_t *l) { return __atomic_load_n(&l->locked, __ATOMIC_RELAXED); }
#define raw_spin_lock_irqsave(l, flags) do { local_irq_save(flags); raw_spin_lock(l); } while (0)
#define raw_spin_unlock_irqrestore(l, flags) do { raw_spin_unlock(l); local_irq_restore(flags); } while (0)
static inline void raw_spin_lock_irq(raw_spinlock_t *l) { local_irq_disable(); raw_spin_lock(l); }
static inline void raw_spin_unlock_irq(raw_spinlock_t *l) { raw_spin_unlock(l); local_irq_enable(); }

#define spin_lock_init raw_spin_lock_init
#define spin_lock raw_spin_lock
#define spin_trylock raw_spin_trylock
#define spin_unlock raw_spin_unlock
#define spin_is_locked raw_spin_is_locked
#define spin_lock_irqsave raw_spin_lock_irqsave
#define spin_unlock_irqrestore raw_spin_unlock_irqrestore
#define spin_lock_irq raw_spin_lock_irq
#define spin_unlock_irq raw_spin_unlock_irq
#define spin_lock_bh raw_spin_lock
#define spin_unlock_bh raw_spin_unlock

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
