// SPDX-License-Identifier: GPL-2.0
/*
 * The spin lock entry points: protection first, then the lock; the lock
 * first, then protection on the way out. All of them live in the lock text
 * so that a sampled address inside them can be recognised.
 */
#include <tarvo/spinlock.h>
#include <tarvo/percpu.h>
#include <tarvo/softirq.h>
#include <tarvo/irqflags.h>

#define __lockfunc __attribute__((section(".spinlock.text"))) noinline

#ifndef TARVO_HOSTED
extern "C" char __lock_text_start[], __lock_text_end[];
#endif

#ifdef TARVO_HOSTED
/* Host builds of the libraries run on host threads: nothing to protect against. */
#define preempt_disable() barrier()
#define preempt_enable() barrier()
#define irq_save_off(flags) do { (flags) = 0; } while (0)
static __always_inline void bh_off(void) { }
static __always_inline void bh_on(void) { }
#else
#define irq_save_off(flags) local_irq_save(flags)
static __always_inline void bh_off(void)
{
	local_bh_disable();
	preempt_disable();
}

static __always_inline void bh_on(void)
{
	preempt_enable();
	local_bh_enable();
}
#endif

extern "C" {

unsigned long lock_contention_events;

void __lockfunc _raw_spin_lock(raw_spinlock_t *lock)
{
	preempt_disable();
	queued_spin_lock(&lock->raw_lock);
}

void __lockfunc _raw_spin_lock_nested(raw_spinlock_t *lock, int subclass)
{
	preempt_disable();
	queued_spin_lock(&lock->raw_lock);
}

void __lockfunc _raw_spin_lock_bh(raw_spinlock_t *lock)
{
	bh_off();
	queued_spin_lock(&lock->raw_lock);
}

void __lockfunc _raw_spin_lock_irq(raw_spinlock_t *lock)
{
	local_irq_disable();
	preempt_disable();
	queued_spin_lock(&lock->raw_lock);
}

unsigned long __lockfunc _raw_spin_lock_irqsave(raw_spinlock_t *lock)
{
	unsigned long flags;

	irq_save_off(flags);
	preempt_disable();
	queued_spin_lock(&lock->raw_lock);
	return flags;
}

int __lockfunc _raw_spin_trylock(raw_spinlock_t *lock)
{
	preempt_disable();
	if (queued_spin_trylock(&lock->raw_lock))
		return 1;
	preempt_enable();
	return 0;
}

int __lockfunc _raw_spin_trylock_bh(raw_spinlock_t *lock)
{
	bh_off();
	if (queued_spin_trylock(&lock->raw_lock))
		return 1;
	bh_on();
	return 0;
}

void __lockfunc _raw_spin_unlock(raw_spinlock_t *lock)
{
	queued_spin_unlock(&lock->raw_lock);
	preempt_enable();
}

void __lockfunc _raw_spin_unlock_bh(raw_spinlock_t *lock)
{
	queued_spin_unlock(&lock->raw_lock);
	bh_on();
}

void __lockfunc _raw_spin_unlock_irq(raw_spinlock_t *lock)
{
	queued_spin_unlock(&lock->raw_lock);
	local_irq_enable();
	preempt_enable();
}

void __lockfunc _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, unsigned long flags)
{
	queued_spin_unlock(&lock->raw_lock);
	local_irq_restore(flags);
	preempt_enable();
}

void __lockfunc _raw_read_lock(rwlock_t *lock)
{
	preempt_disable();
	queued_read_lock(&lock->raw_lock);
}

void __lockfunc _raw_read_lock_bh(rwlock_t *lock)
{
	bh_off();
	queued_read_lock(&lock->raw_lock);
}

void __lockfunc _raw_read_lock_irq(rwlock_t *lock)
{
	local_irq_disable();
	preempt_disable();
	queued_read_lock(&lock->raw_lock);
}

unsigned long __lockfunc _raw_read_lock_irqsave(rwlock_t *lock)
{
	unsigned long flags;

	irq_save_off(flags);
	preempt_disable();
	queued_read_lock(&lock->raw_lock);
	return flags;
}

int __lockfunc _raw_read_trylock(rwlock_t *lock)
{
	preempt_disable();
	if (queued_read_trylock(&lock->raw_lock))
		return 1;
	preempt_enable();
	return 0;
}

void __lockfunc _raw_read_unlock(rwlock_t *lock)
{
	queued_read_unlock(&lock->raw_lock);
	preempt_enable();
}

void __lockfunc _raw_read_unlock_bh(rwlock_t *lock)
{
	queued_read_unlock(&lock->raw_lock);
	bh_on();
}

void __lockfunc _raw_read_unlock_irq(rwlock_t *lock)
{
	queued_read_unlock(&lock->raw_lock);
	local_irq_enable();
	preempt_enable();
}

void __lockfunc _raw_read_unlock_irqrestore(rwlock_t *lock, unsigned long flags)
{
	queued_read_unlock(&lock->raw_lock);
	local_irq_restore(flags);
	preempt_enable();
}

void __lockfunc _raw_write_lock(rwlock_t *lock)
{
	preempt_disable();
	queued_write_lock(&lock->raw_lock);
}

void __lockfunc _raw_write_lock_nested(rwlock_t *lock, int subclass)
{
	preempt_disable();
	queued_write_lock(&lock->raw_lock);
}

void __lockfunc _raw_write_lock_bh(rwlock_t *lock)
{
	bh_off();
	queued_write_lock(&lock->raw_lock);
}

void __lockfunc _raw_write_lock_irq(rwlock_t *lock)
{
	local_irq_disable();
	preempt_disable();
	queued_write_lock(&lock->raw_lock);
}

unsigned long __lockfunc _raw_write_lock_irqsave(rwlock_t *lock)
{
	unsigned long flags;

	irq_save_off(flags);
	preempt_disable();
	queued_write_lock(&lock->raw_lock);
	return flags;
}

int __lockfunc _raw_write_trylock(rwlock_t *lock)
{
	preempt_disable();
	if (queued_write_trylock(&lock->raw_lock))
		return 1;
	preempt_enable();
	return 0;
}

void __lockfunc _raw_write_unlock(rwlock_t *lock)
{
	queued_write_unlock(&lock->raw_lock);
	preempt_enable();
}

void __lockfunc _raw_write_unlock_bh(rwlock_t *lock)
{
	queued_write_unlock(&lock->raw_lock);
	bh_on();
}

void __lockfunc _raw_write_unlock_irq(rwlock_t *lock)
{
	queued_write_unlock(&lock->raw_lock);
	local_irq_enable();
	preempt_enable();
}

void __lockfunc _raw_write_unlock_irqrestore(rwlock_t *lock, unsigned long flags)
{
	queued_write_unlock(&lock->raw_lock);
	local_irq_restore(flags);
	preempt_enable();
}

int in_lock_functions(unsigned long addr)
{
#ifdef TARVO_HOSTED
	return 0;
#else
	return addr >= (unsigned long)__lock_text_start && addr < (unsigned long)__lock_text_end;
#endif
}

} // extern "C"
