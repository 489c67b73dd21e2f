// SPDX-License-Identifier: GPL-2.0
/*
 * The queued spin lock slow path. A second contender spins as the pending
 * waiter without a queue node; everyone after it queues on a per-CPU node
 * (one per nesting level: task, softirq, hard interrupt, NMI) and spins on
 * its own node until its predecessor hands the head of the queue on.
 */
#include <tarvo/spinlock.h>
#include <tarvo/percpu.h>
#include <tarvo/irqflags.h>
#include "lock_events.h"

#define __lockfunc __attribute__((section(".spinlock.text"))) noinline

struct mcs_spinlock {
	struct mcs_spinlock *next;
	int locked;
	int count;
};

/* Room for the paravirtual view of the node keeps the layout fixed. */
struct qnode {
	struct mcs_spinlock mcs;
	long reserved[2];
};

static struct qnode qnodes[NR_CPUS][_Q_MAX_NODES] __aligned(64);

/*
 * On: waiters spin on the word with test-and-set instead of queueing, which
 * is what a guest whose processors can be preempted by their host needs.
 * Builds that run the native lock turn it off at start-up.
 */
bool virt_spin_lock_key = true;

extern "C" void native_pv_lock_init(void)
{
#ifndef TARVO_HOSTED
	virt_spin_lock_key = false;
#endif
}

static inline u32 encode_tail(int cpu, int idx)
{
	return ((u32)(cpu + 1) << _Q_TAIL_CPU_OFFSET) | ((u32)idx << _Q_TAIL_IDX_OFFSET);
}

static inline struct mcs_spinlock *decode_tail(u32 tail)
{
	int cpu = (int)(tail >> _Q_TAIL_CPU_OFFSET) - 1;
	int idx = (tail & _Q_TAIL_IDX_MASK) >> _Q_TAIL_IDX_OFFSET;

	return &qnodes[cpu][idx].mcs;
}

static inline u32 lock_val(struct qspinlock *lock) { return __atomic_load_n(&lock->val, __ATOMIC_RELAXED); }
static inline u32 lock_val_acquire(struct qspinlock *lock) { return __atomic_load_n(&lock->val, __ATOMIC_ACQUIRE); }

static inline bool word_trylock(struct qspinlock *lock)
{
	u32 v = 0;

	return __atomic_compare_exchange_n(&lock->val, &v, _Q_LOCKED_VAL, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

static bool virt_spin_lock(struct qspinlock *lock)
{
	if (!READ_ONCE(virt_spin_lock_key))
		return false;
	for (;;) {
		while (lock_val(lock))
			cpu_relax();
		if (word_trylock(lock))
			return true;
	}
}

extern "C" void __lockfunc native_queued_spin_lock_slowpath(struct qspinlock *lock, u32 val)
{
	struct mcs_spinlock *prev, *next, *node;
	u32 old, tail;
	int idx, cpu;

	if (virt_spin_lock(lock))
		return;

	/* Pending to locked hand-over in flight: give it a moment. */
	if (val == _Q_PENDING_VAL) {
		int cnt = 512;

		while ((val = lock_val(lock)) == _Q_PENDING_VAL && cnt--)
			cpu_relax();
	}

	if (val & ~_Q_LOCKED_MASK)
		goto queue;

	val = __atomic_fetch_or(&lock->val, _Q_PENDING_VAL, __ATOMIC_ACQUIRE);
	if (unlikely(val & ~_Q_LOCKED_MASK)) {
		if (!(val & _Q_PENDING_MASK))
			__atomic_store_n(&lock->pending, 0, __ATOMIC_RELAXED);
		goto queue;
	}

	/* The pending waiter: wait for the owner, then take over in one store. */
	if (val & _Q_LOCKED_MASK)
		while (__atomic_load_n(&lock->locked, __ATOMIC_ACQUIRE))
			cpu_relax();
	__atomic_store_n(&lock->locked_pending, (u16)_Q_LOCKED_VAL, __ATOMIC_RELAXED);
	return;

queue:
	cpu = smp_processor_id();
	node = &qnodes[cpu][0].mcs;
	idx = node->count++;
	tail = encode_tail(cpu, idx);
	trace_contention_begin(lock, LCB_F_SPIN);

	/* Nested deeper than there are nodes: spin on the word instead. */
	if (unlikely(idx >= _Q_MAX_NODES)) {
		while (!word_trylock(lock))
			cpu_relax();
		goto release;
	}

	node = &qnodes[cpu][idx].mcs;
	barrier();
	node->locked = 0;
	node->next = nullptr;

	if (word_trylock(lock))
		goto release;

	/* Publish the node before the tail names it. */
	__atomic_thread_fence(__ATOMIC_RELEASE);
	old = (u32)__atomic_exchange_n(&lock->tail, (u16)(tail >> _Q_TAIL_IDX_OFFSET), __ATOMIC_RELAXED)
	      << _Q_TAIL_IDX_OFFSET;
	next = nullptr;

	if (old & _Q_TAIL_MASK) {
		prev = decode_tail(old);
		__atomic_store_n(&prev->next, node, __ATOMIC_RELAXED);
		while (!__atomic_load_n(&node->locked, __ATOMIC_ACQUIRE))
			cpu_relax();
		next = __atomic_load_n(&node->next, __ATOMIC_RELAXED);
		if (next)
			__builtin_prefetch(next, 1);
	}

	/* Head of the queue: wait for the owner and the pending waiter to go. */
	while ((val = lock_val_acquire(lock)) & _Q_LOCKED_PENDING_MASK)
		cpu_relax();

	if ((val & _Q_TAIL_MASK) == tail) {
		if (__atomic_compare_exchange_n(&lock->val, &val, _Q_LOCKED_VAL, false, __ATOMIC_RELAXED,
						__ATOMIC_RELAXED))
			goto release;
	}

	/* Someone queued behind us: take the lock and make them head. */
	__atomic_store_n(&lock->locked, (u8)_Q_LOCKED_VAL, __ATOMIC_RELAXED);
	if (!next)
		while (!(next = __atomic_load_n(&node->next, __ATOMIC_RELAXED)))
			cpu_relax();
	__atomic_store_n(&next->locked, 1, __ATOMIC_RELEASE);

release:
	trace_contention_end(lock, 0);
	qnodes[cpu][0].mcs.count--;
}

/* Bits of the preemption count that say we run in softirq, hard-interrupt or NMI context. */
static constexpr unsigned int IRQ_CONTEXT_MASK = 0x00ffff00;

extern "C" void __lockfunc queued_read_lock_slowpath(struct qrwlock *lock)
{
	if (preempt_count() & IRQ_CONTEXT_MASK) {
		/* Our bias stays counted: a writer that only waits lets us through. */
		while (__atomic_load_n(&lock->wlocked, __ATOMIC_ACQUIRE))
			cpu_relax();
		return;
	}
	__atomic_fetch_sub(&lock->cnts, _QR_BIAS, __ATOMIC_RELAXED);
	trace_contention_begin(lock, LCB_F_SPIN | LCB_F_READ);
	queued_spin_lock(&lock->wait_lock);
	__atomic_fetch_add(&lock->cnts, _QR_BIAS, __ATOMIC_RELAXED);
	while (__atomic_load_n(&lock->cnts, __ATOMIC_ACQUIRE) & _QW_LOCKED)
		cpu_relax();
	queued_spin_unlock(&lock->wait_lock);
	trace_contention_end(lock, 0);
}

extern "C" void __lockfunc queued_write_lock_slowpath(struct qrwlock *lock)
{
	u32 cnts;

	trace_contention_begin(lock, LCB_F_SPIN | LCB_F_WRITE);
	queued_spin_lock(&lock->wait_lock);

	cnts = 0;
	if (!__atomic_load_n(&lock->cnts, __ATOMIC_RELAXED) &&
	    __atomic_compare_exchange_n(&lock->cnts, &cnts, _QW_LOCKED, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
		goto unlock;

	__atomic_fetch_or(&lock->cnts, _QW_WAITING, __ATOMIC_RELAXED);
	for (;;) {
		cnts = _QW_WAITING;
		if (__atomic_load_n(&lock->cnts, __ATOMIC_RELAXED) == _QW_WAITING &&
		    __atomic_compare_exchange_n(&lock->cnts, &cnts, _QW_LOCKED, false, __ATOMIC_ACQUIRE,
						__ATOMIC_RELAXED))
			break;
		cpu_relax();
	}
unlock:
	queued_spin_unlock(&lock->wait_lock);
	trace_contention_end(lock, 0);
}
