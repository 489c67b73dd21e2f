/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The arithmetic of the local APIC timer's calibration (portable, so the
 * host tests check it too).
 */
#include <tarvo/types.h>
#include <tarvo/jiffies.h>

#define LAPIC_CAL_LOOPS (HZ / 10)		/* 25 ticks, 100 ms */
#define APIC_DIVISOR 16
#define TSC_DIVISOR 8
#define LAPIC_TICK_NSEC (1000000000ULL / HZ)
#define LAPIC_MIN_PERIOD (1000000 / HZ)		/* bus clocks per tick */
#define PMTMR_CAL_TICKS 357954			/* 100 ms of PM timer */
#define PMTMR_CAL_TOLERANCE 3579		/* 1 % */
#define MSR_IA32_TSC_DEADLINE 0x6e0

extern "C" {
/* Multiplier for the device from the bus clocks per tick (undivided). */
u32 lapic_timer_mult(u32 period, u32 shift);
/* The PM-timer cross-check: true when deltapm lies within 1 % of 100 ms. */
bool lapic_cal_pm_ok(long deltapm);
/* A delta measured over deltapm PM ticks, scaled to exactly 100 ms. */
long lapic_cal_pm_adjust(long delta, long deltapm);
/* deltapm in milliseconds, as the inconsistency warning prints it. */
long lapic_cal_pm_ms(long deltapm);
/* Jiffies seen during verification: accepted in 23..27. */
bool lapic_cal_jiffies_ok(unsigned long deltaj);
/* TSC cycles to program for a deadline delta in device units. */
u64 lapic_deadline_cycles(u64 delta);
}
