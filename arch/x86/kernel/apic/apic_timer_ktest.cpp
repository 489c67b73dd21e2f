// SPDX-License-Identifier: GPL-2.0
/*
 * The local APIC timer as this CPU's tick device, and the busy-wait delays
 * that run on the TSC.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/clockchips.h>
#include <tarvo/delay.h>
#include <tarvo/tick.h>
#include <tarvo/hrtimer.h>
#include <tarvo/ktime.h>
#include <tarvo/timekeeping.h>
#include <tarvo/string.h>
#include <asm/apic.h>
#include <asm/apic_timer.h>
#include "apic_timer_calc.h"
#include <asm/processor.h>
#include <asm/tsc.h>

static void local_timer_is_the_tick_device(struct ktest *t)
{
	struct clock_event_device *dev = lapic_this_cpu_device();
	KTEST_EXPECT(t, dev);
	if (!dev)
		return;
	KTEST_EXPECT(t, lapic_timer_period >= LAPIC_MIN_PERIOD);
	KTEST_EXPECT(t, !(dev->features & CE_FEAT_DUMMY));
	KTEST_EXPECT_EQ(t, dev->rating, 150);		/* ARAT: always running */
	KTEST_EXPECT(t, !(dev->features & CE_FEAT_STOPS_IDLE));
	KTEST_EXPECT(t, tick_get_device(0)->evtdev == dev);
	KTEST_EXPECT(t, !strcmp(clockevents_current_device_name(0), "lapic"));
	KTEST_EXPECT_EQ(t, dev->min_delta_ticks, 0xFUL);
	KTEST_EXPECT_EQ(t, dev->max_delta_ticks, 0x7FFFFFFFUL);
	/* The multiplier matches the calibrated period. */
	KTEST_EXPECT_EQ(t, dev->mult, lapic_timer_mult(lapic_timer_period, 32));
}

/* A 3 ms sleep is woken by the local timer, not early. */
static void local_timer_interrupts_wake_sleepers(struct ktest *t)
{
	unsigned long before = lapic_timer_irqs(0);
	ktime_t start = ktime_get();
	ktime_t exp = 3 * NSEC_PER_MSEC;
	set_current_state(TASK_UNINTERRUPTIBLE);
	schedule_hrtimeout(&exp, HRTIMER_MODE_REL);
	ktime_t slept = ktime_get() - start;
	KTEST_EXPECT(t, slept >= 3 * NSEC_PER_MSEC);
	KTEST_EXPECT(t, lapic_timer_irqs(0) > before);
}

static void delays_wait_on_the_tsc(struct ktest *t)
{
	unsigned long v;
	KTEST_EXPECT_EQ(t, read_current_timer(&v), 0);
	KTEST_EXPECT(t, v);
	KTEST_EXPECT(t, cpu_lpj(0) == loops_per_jiffy);
	/* 1 ms of busy wait: HZ / 4 is taken as 62 in the conversion, so
	 * the wait is 62/62.5 of the request at most short. */
	u64 start = rdtsc();
	udelay(1000);
	KTEST_EXPECT(t, rdtsc() - start >= (u64)tsc_khz * 992 / 1000);
	start = rdtsc();
	ndelay(20000);
	KTEST_EXPECT(t, rdtsc() - start >= (u64)tsc_khz * 20 * 992 / 1000000);
	/* Zero still waits a unit, and returns. */
	udelay(0);
	__delay(0);
}

KTEST_SUITE(apic_timer,
	KTEST_CASE(local_timer_is_the_tick_device),
	KTEST_CASE(local_timer_interrupts_wake_sleepers),
	KTEST_CASE(delays_wait_on_the_tsc));
