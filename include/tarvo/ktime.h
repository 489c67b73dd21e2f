/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

#define NSEC_PER_USEC 1000L
#define NSEC_PER_MSEC 1000000L
#define NSEC_PER_SEC 1000000000L
#define USEC_PER_SEC 1000000L
#define MSEC_PER_SEC 1000L

extern "C" {
/* Monotonic time since boot in nanoseconds. */
ktime_t ktime_get(void);
/* The scheduler's clock: cheap, monotonic per CPU, 0 until calibrated. */
u64 local_clock(void);
u64 sched_clock(void);
}

static inline s64 ktime_to_us(ktime_t t) { return t / NSEC_PER_USEC; }
static inline s64 ktime_to_ns(ktime_t t) { return t; }
static inline ktime_t ktime_sub(ktime_t a, ktime_t b) { return a - b; }
