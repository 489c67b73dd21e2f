/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Contention events of the lock slow paths, with the flags the trace output
 * names. They are hooks for the tracing core; until it exists they count.
 */
#include <tarvo/types.h>

#define LCB_F_SPIN (1U << 0)
#define LCB_F_READ (1U << 1)
#define LCB_F_WRITE (1U << 2)
#define LCB_F_RT (1U << 3)
#define LCB_F_PERCPU (1U << 4)
#define LCB_F_MUTEX (1U << 5)

extern "C" unsigned long lock_contention_events;
static inline void trace_contention_begin(void *lock, unsigned int flags)
{
	__atomic_fetch_add(&lock_contention_events, 1, __ATOMIC_RELAXED);
}
static inline void trace_contention_end(void *lock, int ret) { }
