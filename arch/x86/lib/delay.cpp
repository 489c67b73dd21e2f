// SPDX-License-Identifier: GPL-2.0
/*
 * Busy-wait delays: a calibrated count-down loop until the TSC is known,
 * then the TSC itself, or a low-power wait until a TSC deadline where the
 * processor offers one.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/delay.h>
#include <tarvo/percpu.h>
#include <tarvo/preempt.h>
#include <asm/processor.h>

static void delay_loop(u64 loops);
static void delay_tsc(u64 cycles);
static void delay_halt(u64 cycles);

static void (*delay_fn)(u64) __ro_after_init = delay_loop;
static void (*delay_halt_fn)(u64 start, u64 cycles) __ro_after_init;

/* A tight decrement-and-branch loop on an aligned address. */
static void delay_loop(u64 loops)
{
	if (!loops)
		return;
	asm volatile("	test %0,%0	\n"
		     "	jz 3f		\n"
		     "	jmp 1f		\n"
		     ".align 16		\n"
		     "1:	jmp 2f		\n"
		     ".align 16		\n"
		     "2:	dec %0		\n"
		     "	jnz 2b		\n"
		     "3:	dec %0		\n"
		     : "+a"(loops)
		     :
		     : "cc");
}

/* Waits on the TSC; a move to another CPU keeps only what is still owed,
 * since the counters of two CPUs are not compared. */
static void delay_tsc(u64 cycles)
{
	preempt_disable();
	int cpu = smp_processor_id();
	u64 bclock = rdtsc_ordered();
	for (;;) {
		u64 now = rdtsc_ordered();
		if (now - bclock >= cycles)
			break;
		preempt_enable();
		cpu_relax();
		preempt_disable();
		if (unlikely(cpu != smp_processor_id())) {
			cycles -= now - bclock;
			cpu = smp_processor_id();
			bclock = rdtsc_ordered();
		}
	}
	preempt_enable();
}

/* TPAUSE with the deeper C0.2 state allowed, until start + cycles. */
static void delay_halt_tpause(u64 start, u64 cycles)
{
	u64 until = start + cycles;
	u32 eax = (u32)until, edx = (u32)(until >> 32);
	/* tpause %ecx, control 0 */
	asm volatile(".byte 0x66, 0x0f, 0xae, 0xf1" : : "c"(0), "d"(edx), "a"(eax));
}

static char mwaitx_monitor_area[64] __aligned(64);

/* MONITORX on a private line, then MWAITX with its timer, no C-states. */
static void delay_halt_mwaitx(u64 unused, u64 cycles)
{
	u64 delay = cycles < 0xffffffffULL ? cycles : 0xffffffffULL;
	/* monitorx: rax = address, ecx = extensions, edx = hints */
	asm volatile(".byte 0x0f, 0x01, 0xfa" : : "a"(mwaitx_monitor_area), "c"(0), "d"(0));
	/* mwaitx: eax = hint, ecx = extensions (timer), ebx = timer value */
	asm volatile(".byte 0x0f, 0x01, 0xfb" : : "a"(0xf0), "b"((u32)delay), "c"(2));
}

static void delay_halt(u64 cycles)
{
	if (!cycles)
		return;
	u64 start = rdtsc_ordered();
	for (;;) {
		delay_halt_fn(start, cycles);
		u64 end = rdtsc_ordered();
		if (end - start >= cycles)
			break;
		cycles -= end - start;
		start = end;
	}
}

void __init use_tsc_delay(void)
{
	if (delay_fn == delay_loop)
		delay_fn = delay_tsc;
}

void __init use_tpause_delay(void)
{
	delay_halt_fn = delay_halt_tpause;
	delay_fn = delay_halt;
}

void __init use_mwaitx_delay(void)
{
	delay_halt_fn = delay_halt_mwaitx;
	delay_fn = delay_halt;
}

int read_current_timer(unsigned long *timer_val)
{
	if (delay_fn == delay_tsc) {
		*timer_val = rdtsc();
		return 0;
	}
	return -1;
}

void __delay(unsigned long loops)
{
	delay_fn(loops);
}

void __const_udelay(unsigned long xloops)
{
	unsigned long lpj = cpu_lpj(raw_smp_processor_id());
	if (!lpj)
		lpj = READ_ONCE(loops_per_jiffy);
	__delay(delay_xloops_to_units(xloops, lpj));
}

void __udelay(unsigned long usecs)
{
	__const_udelay(usecs * UDELAY_MULT);
}

void __ndelay(unsigned long nsecs)
{
	__const_udelay(nsecs * NDELAY_MULT);
}
