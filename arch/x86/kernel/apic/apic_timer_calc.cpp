// SPDX-License-Identifier: GPL-2.0
/*
 * The arithmetic of the local APIC timer's calibration: conversion factor,
 * the PM-timer cross-check and correction, and the verification window.
 */
#include "apic_timer_calc.h"

u32 lapic_timer_mult(u32 period, u32 shift)
{
	return (u32)((((u64)period / APIC_DIVISOR) << shift) / LAPIC_TICK_NSEC);
}

bool lapic_cal_pm_ok(long deltapm)
{
	return deltapm > PMTMR_CAL_TICKS - PMTMR_CAL_TOLERANCE && deltapm < PMTMR_CAL_TICKS + PMTMR_CAL_TOLERANCE;
}

long lapic_cal_pm_adjust(long delta, long deltapm)
{
	if (deltapm <= 0)
		return delta;
	return (long)(((s64)delta * PMTMR_CAL_TICKS) / deltapm);
}

long lapic_cal_pm_ms(long deltapm)
{
	return (long)((((s64)deltapm * 1171740171LL) >> 22) / 1000000);
}

bool lapic_cal_jiffies_ok(unsigned long deltaj)
{
	return deltaj >= LAPIC_CAL_LOOPS - 2 && deltaj <= LAPIC_CAL_LOOPS + 2;
}

u64 lapic_deadline_cycles(u64 delta)
{
	return delta * TSC_DIVISOR;
}
