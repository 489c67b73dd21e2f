// SPDX-License-Identifier: GPL-2.0
/*
 * The tick counter and the clocksources built on it: "jiffies", the clock
 * of last resort, and "refined-jiffies", scaled by the real tick source.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/jiffies.h>
#include <tarvo/clocksource.h>

u64 jiffies_64 __attribute__((aligned(64))) = INITIAL_JIFFIES;
/* jiffies is the same word as jiffies_64 (little-endian, 64-bit longs). */
extern "C" volatile unsigned long jiffies __attribute__((alias("jiffies_64")));

DEFINE_RAW_SPINLOCK(jiffies_lock);
seqcount_t jiffies_seq;

u64 get_jiffies_64(void)
{
	return READ_ONCE(jiffies_64);
}

static u64 jiffies_read(struct clocksource *cs)
{
	return (u64)jiffies;
}

#define NSEC_PER_JIFFY ((NSEC_PER_SEC + HZ / 2) / HZ)
#define JIFFIES_SHIFT 8

static struct clocksource clocksource_jiffies = {
	.read = jiffies_read,
	.mask = CLOCKSOURCE_MASK(32),
	.mult = (u32)(NSEC_PER_JIFFY << JIFFIES_SHIFT),
	.shift = JIFFIES_SHIFT,
	.uncertainty_margin = 32 * NSEC_PER_MSEC,
	.max_cycles = 10,
	.name = "jiffies",
	.rating = 1,
};

struct clocksource *clocksource_default_clock(void)
{
	return &clocksource_jiffies;
}

int init_jiffies_clocksource(void)
{
	return __clocksource_register(&clocksource_jiffies);
}
#ifndef TARVO_HOSTED
core_initcall(init_jiffies_clocksource);
#endif

static struct clocksource refined_jiffies;

int register_refined_jiffies(long cycles_per_second)
{
	u64 nsec_per_tick, shift_hz;
	long cycles_per_tick;

	refined_jiffies = clocksource_jiffies;
	refined_jiffies.name = "refined-jiffies";
	refined_jiffies.rating++;
	INIT_LIST_HEAD(&refined_jiffies.list);

	cycles_per_tick = (cycles_per_second + HZ / 2) / HZ;
	shift_hz = (u64)cycles_per_second << 8;
	shift_hz += (u64)cycles_per_tick / 2;
	shift_hz /= (u64)cycles_per_tick;
	nsec_per_tick = (u64)NSEC_PER_SEC << 8;
	nsec_per_tick += (u32)shift_hz / 2;
	nsec_per_tick /= (u32)shift_hz;

	refined_jiffies.mult = ((u32)nsec_per_tick) << JIFFIES_SHIFT;
	__clocksource_register(&refined_jiffies);
	return 0;
}
