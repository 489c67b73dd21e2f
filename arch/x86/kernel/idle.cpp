// SPDX-License-Identifier: GPL-2.0
/*
 * Resting a processor. The halt lives in its own text range so that an NMI
 * can tell a resting processor from a busy one.
 */
#include <tarvo/kernel.h>
#include <tarvo/nmi.h>
#include <asm/processor.h>

extern char __cpuidle_text_start[], __cpuidle_text_end[];

/* Called with interrupts off; returns with them on. */
noinline __section(".cpuidle.text") void default_idle(void)
{
	safe_halt();
}

bool cpu_in_idle(unsigned long ip)
{
	return ip >= (unsigned long)__cpuidle_text_start && ip < (unsigned long)__cpuidle_text_end;
}
