/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Busy-wait delays. The unit of __delay depends on the routine in use: one
 * count-down iteration of the loop, or one TSC cycle.
 */
#include <tarvo/types.h>
#include <tarvo/jiffies.h>

extern unsigned long loops_per_jiffy;
extern unsigned long lpj_fine;
extern unsigned long preset_lpj;

extern "C" {
void __delay(unsigned long loops);
void __const_udelay(unsigned long xloops);
void __udelay(unsigned long usecs);
void __ndelay(unsigned long nsecs);
void use_tsc_delay(void);
void use_tpause_delay(void);
void use_mwaitx_delay(void);
int read_current_timer(unsigned long *timer_val);
void calibrate_delay(void);
unsigned long calibrate_delay_is_known(void);
void calibration_delay_done(void);
/* The per-CPU calibrated value, 0 until that CPU is calibrated. */
unsigned long cpu_lpj(unsigned int cpu);
}

/*
 * Delay units for a time in units of 2^-32 seconds at lpj units per jiffy:
 * the high half of (xloops * 4) * (lpj * HZ / 4) in 32-bit factors, plus
 * one, so at least one unit is always waited.
 */
static inline unsigned long delay_xloops_to_units(unsigned long xloops, unsigned long lpj)
{
	u32 a = (u32)(xloops * 4);
	u32 b = (u32)(lpj * (HZ / 4));
	return (unsigned long)(((u64)a * b) >> 32) + 1;
}

/* 2^32 / 10^6 and 2^32 / 10^9, rounded up. */
#define UDELAY_MULT 0x10c7UL
#define NDELAY_MULT 0x5UL

#define udelay(n) __udelay(n)
#define ndelay(n) __ndelay(n)
#define MAX_UDELAY_MS 5
static inline void mdelay(unsigned long n)
{
	while (n--)
		udelay(1000);
}
