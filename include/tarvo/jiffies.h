/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The tick counter: HZ ticks a second, counted in jiffies_64 (jiffies is the
 * same word). It starts five minutes before its low 32 bits wrap, so code
 * that mishandles the wrap fails early.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/kernel.h>
#include <tarvo/time64.h>
#include <tarvo/seqlock.h>
#include <tarvo/spinlock.h>

#define HZ 250
#define USER_HZ 100
#define TICK_NSEC ((NSEC_PER_SEC + HZ / 2) / HZ)
#define TICK_USEC ((USEC_PER_SEC + HZ / 2) / HZ)
#define LATCH ((PIT_TICK_RATE + HZ / 2) / HZ)
#define PIT_TICK_RATE 1193182UL
#define INITIAL_JIFFIES ((unsigned long)(unsigned int)(-300 * HZ))

/* The largest relative timeout in jiffies: "wait for ever". */
#define MAX_JIFFY_OFFSET ((LONG_MAX >> 1) - 1)
#define MAX_SCHEDULE_TIMEOUT LONG_MAX

extern u64 jiffies_64;
extern "C" volatile unsigned long jiffies;
extern raw_spinlock_t jiffies_lock;
extern seqcount_t jiffies_seq;

extern "C" u64 get_jiffies_64(void);

#define time_after(a, b) ((long)((b) - (a)) < 0)
#define time_before(a, b) time_after(b, a)
#define time_after_eq(a, b) ((long)((a) - (b)) >= 0)
#define time_before_eq(a, b) time_after_eq(b, a)
#define time_in_range(a, b, c) (time_after_eq(a, b) && time_before_eq(a, c))
#define time_after64(a, b) ((s64)((b) - (a)) < 0)
#define time_before64(a, b) time_after64(b, a)
#define time_after_eq64(a, b) ((s64)((a) - (b)) >= 0)
#define time_before_eq64(a, b) time_after_eq64(b, a)
#define time_is_before_jiffies(a) time_after(jiffies, a)
#define time_is_after_jiffies(a) time_before(jiffies, a)

extern "C" {
unsigned int jiffies_to_msecs(const unsigned long j);
unsigned int jiffies_to_usecs(const unsigned long j);
u64 jiffies64_to_msecs(u64 j);
u64 jiffies64_to_nsecs(u64 j);
unsigned long __msecs_to_jiffies(const unsigned int m);
unsigned long __usecs_to_jiffies(const unsigned int u);
unsigned long nsecs_to_jiffies(u64 n);
u64 nsecs_to_jiffies64(u64 n);
unsigned long jiffies_to_clock_t(unsigned long x);
u64 jiffies_64_to_clock_t(u64 x);
unsigned long clock_t_to_jiffies(unsigned long x);
u64 nsec_to_clock_t(u64 x);
void jiffies_to_timespec64(const unsigned long jiffies, struct timespec64 *value);
unsigned long timespec64_to_jiffies(const struct timespec64 *value);
int register_refined_jiffies(long clock_tick_rate);
}

static inline unsigned long msecs_to_jiffies(const unsigned int m) { return __msecs_to_jiffies(m); }
static inline unsigned long usecs_to_jiffies(const unsigned int u) { return __usecs_to_jiffies(u); }

/* Rounding of timeouts to whole seconds, skewed per processor. */
extern "C" {
unsigned long __round_jiffies(unsigned long j, int cpu);
unsigned long __round_jiffies_relative(unsigned long j, int cpu);
unsigned long round_jiffies(unsigned long j);
unsigned long round_jiffies_relative(unsigned long j);
unsigned long __round_jiffies_up(unsigned long j, int cpu);
unsigned long __round_jiffies_up_relative(unsigned long j, int cpu);
unsigned long round_jiffies_up(unsigned long j);
unsigned long round_jiffies_up_relative(unsigned long j);
}
