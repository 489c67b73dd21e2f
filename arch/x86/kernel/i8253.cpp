// SPDX-License-Identifier: GPL-2.0
/* Whether the PIT carries the timer interrupt. */
#include <tarvo/kernel.h>
#include <tarvo/clockchips.h>
#include <asm/i8253.h>
#include <asm/hpet.h>
#include <asm/processor.h>

/* The APIC layer decides whether the PIT is needed; until it does, the PIT
 * serves whenever no HPET took the timer interrupt. */
__attribute__((weak)) bool apic_needs_pit(void)
{
	return true;
}

bool pit_timer_init(void)
{
	if ((cpuid_edx(1) & (1U << 4)) && !apic_needs_pit()) {
		clockevent_i8253_disable();
		return false;
	}
	clockevent_i8253_init(true);
	global_clock_event = &i8253_clockevent;
	return true;
}
