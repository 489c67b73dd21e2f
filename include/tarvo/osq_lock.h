/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The queue of optimistic spinners: tail is the CPU number plus one of the last spinner, 0 when empty. */
#include <tarvo/types.h>

struct optimistic_spin_node {
	struct optimistic_spin_node *next, *prev;
	int locked;
	int cpu;
};

struct optimistic_spin_queue {
	atomic_t tail;
};

#define OSQ_UNLOCKED_VAL 0
#define OSQ_LOCK_UNLOCKED { { OSQ_UNLOCKED_VAL } }

static inline void osq_lock_init(struct optimistic_spin_queue *lock) { lock->tail.counter = OSQ_UNLOCKED_VAL; }
static inline bool osq_is_locked(struct optimistic_spin_queue *lock)
{
	return __atomic_load_n(&lock->tail.counter, __ATOMIC_RELAXED) != OSQ_UNLOCKED_VAL;
}

extern "C" {
bool osq_lock(struct optimistic_spin_queue *lock);
void osq_unlock(struct optimistic_spin_queue *lock);
}
