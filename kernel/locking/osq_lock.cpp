// SPDX-License-Identifier: GPL-2.0
/*
 * The optimistic spin queue: spinners on a sleeping lock queue on per-CPU
 * nodes so that only the head polls the lock owner. A spinner that must
 * stop (reschedule pending) unlinks itself from the middle of the queue.
 */
#include <tarvo/osq_lock.h>
#include <tarvo/percpu.h>
#include <tarvo/irqflags.h>
#include "lock_sleep.h"

static struct optimistic_spin_node osq_node[NR_CPUS];

static inline int encode_cpu(int cpu) { return cpu + 1; }
static inline struct optimistic_spin_node *decode_cpu(int val) { return &osq_node[val - 1]; }

/* Waits for our successor after we leave; NULL when we were the tail. */
static struct optimistic_spin_node *osq_wait_next(struct optimistic_spin_queue *lock,
						   struct optimistic_spin_node *node, int old_cpu)
{
	int curr = encode_cpu(smp_processor_id());

	for (;;) {
		int c = curr;

		if (__atomic_load_n(&lock->tail.counter, __ATOMIC_RELAXED) == curr &&
		    __atomic_compare_exchange_n(&lock->tail.counter, &c, old_cpu, false, __ATOMIC_RELEASE,
						__ATOMIC_RELAXED))
			return nullptr;
		if (__atomic_load_n(&node->next, __ATOMIC_RELAXED)) {
			struct optimistic_spin_node *next = __atomic_exchange_n(&node->next, nullptr, __ATOMIC_SEQ_CST);

			if (next)
				return next;
		}
		cpu_relax();
	}
}

extern "C" bool osq_lock(struct optimistic_spin_queue *lock)
{
	struct optimistic_spin_node *node = &osq_node[smp_processor_id()];
	struct optimistic_spin_node *prev, *next;
	int curr = encode_cpu(smp_processor_id());
	int old;

	node->locked = 0;
	node->next = nullptr;
	node->cpu = curr;

	old = __atomic_exchange_n(&lock->tail.counter, curr, __ATOMIC_SEQ_CST);
	if (old == OSQ_UNLOCKED_VAL)
		return true;

	prev = decode_cpu(old);
	node->prev = prev;
	__atomic_store_n(&prev->next, node, __ATOMIC_RELEASE);

	while (!__atomic_load_n(&node->locked, __ATOMIC_ACQUIRE)) {
		if (lock_need_resched())
			goto unqueue;
		cpu_relax();
	}
	return true;

unqueue:
	for (;;) {
		struct optimistic_spin_node *expect = node;

		if (__atomic_load_n(&prev->next, __ATOMIC_RELAXED) == node &&
		    __atomic_compare_exchange_n(&prev->next, &expect, nullptr, false, __ATOMIC_SEQ_CST,
						__ATOMIC_RELAXED))
			break;
		if (__atomic_load_n(&node->locked, __ATOMIC_ACQUIRE))
			return true;
		cpu_relax();
		prev = __atomic_load_n(&node->prev, __ATOMIC_RELAXED);
	}

	next = osq_wait_next(lock, node, prev->cpu);
	if (!next)
		return false;
	__atomic_store_n(&next->prev, prev, __ATOMIC_RELAXED);
	__atomic_store_n(&prev->next, next, __ATOMIC_RELEASE);
	return false;
}

extern "C" void osq_unlock(struct optimistic_spin_queue *lock)
{
	struct optimistic_spin_node *node = &osq_node[smp_processor_id()], *next;
	int curr = encode_cpu(smp_processor_id());
	int c = curr;

	if (__atomic_compare_exchange_n(&lock->tail.counter, &c, OSQ_UNLOCKED_VAL, false, __ATOMIC_RELEASE,
					__ATOMIC_RELAXED))
		return;

	next = __atomic_exchange_n(&node->next, nullptr, __ATOMIC_SEQ_CST);
	if (next) {
		__atomic_store_n(&next->locked, 1, __ATOMIC_RELEASE);
		return;
	}
	next = osq_wait_next(lock, node, OSQ_UNLOCKED_VAL);
	if (next)
		__atomic_store_n(&next->locked, 1, __ATOMIC_RELEASE);
}
