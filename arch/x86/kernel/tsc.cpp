// SPDX-License-Identifier: GPL-2.0
/*
 * The time-stamp counter as the clock: calibrated once against the PIT's
 * channel 2, then read as nanoseconds through a fixed-point factor.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/ktime.h>
#include <tarvo/delay.h>
#include <asm/io.h>
#include <asm/processor.h>

#define PIT_TICK_RATE 1193182UL
#define CAL_MS 10
#define CAL_LATCH (PIT_TICK_RATE / (1000 / CAL_MS))
#define CYC2NS_SHIFT 22

unsigned int tsc_khz;
static u64 tsc_base;
static u64 cyc2ns_mul;
unsigned long loops_per_jiffy = 4096;

/* Count TSC cycles over CAL_MS milliseconds of PIT channel 2. */
static u64 pit_calibrate_tsc(void)
{
	/* Gate high, speaker off. */
	outb((inb(0x61) & ~0x02) | 0x01, 0x61);
	/* Channel 2, mode 0, binary. */
	outb(0xb0, 0x43);
	outb(CAL_LATCH & 0xff, 0x42);
	outb(CAL_LATCH >> 8, 0x42);

	u64 t1 = rdtsc_ordered();
	unsigned long loops = 0;
	while ((inb(0x61) & 0x20) == 0)
		loops++;
	u64 t2 = rdtsc_ordered();
	if (loops < 5)
		return 0;
	return (t2 - t1) / CAL_MS;	/* kHz */
}

extern "C" void __init tsc_init(void)
{
	u64 khz = pit_calibrate_tsc();
	if (!khz) {
		pr_warn("tsc: Fast TSC calibration failed\n");
		khz = 1000000;
	}
	tsc_khz = (unsigned int)khz;
	cyc2ns_mul = ((u64)NSEC_PER_MSEC << CYC2NS_SHIFT) / tsc_khz;
	tsc_base = rdtsc();
	loops_per_jiffy = (unsigned long)tsc_khz * 4;
	pr_info("tsc: Detected %u.%03u MHz processor\n", tsc_khz / 1000, tsc_khz % 1000);
}

static u64 cycles_to_ns(u64 cyc)
{
	return (u64)(((unsigned __int128)cyc * cyc2ns_mul) >> CYC2NS_SHIFT);
}

extern "C" u64 sched_clock(void)
{
	if (!cyc2ns_mul)
		return 0;
	return cycles_to_ns(rdtsc() - tsc_base);
}

extern "C" u64 local_clock(void)
{
	return sched_clock();
}

extern "C" ktime_t ktime_get(void)
{
	return (ktime_t)sched_clock();
}

extern "C" void __udelay(unsigned long usecs)
{
	if (!tsc_khz) {
		while (usecs--)
			for (int i = 0; i < 1000; i++)
				cpu_relax();
		return;
	}
	u64 wait = (u64)usecs * tsc_khz / 1000, start = rdtsc();
	while (rdtsc() - start < wait)
		cpu_relax();
}

extern "C" void __ndelay(unsigned long nsecs)
{
	__udelay((nsecs + 999) / 1000);
}
