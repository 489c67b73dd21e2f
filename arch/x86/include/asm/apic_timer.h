/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The local APIC timer: one clock event device per CPU.
 */
#include <tarvo/types.h>

struct clock_event_device;
struct cpumask;

extern u32 lapic_timer_period;

extern "C" {
void setup_boot_APIC_clock(void);
void setup_secondary_APIC_clock(void);
void setup_APIC_timer(void);
int lapic_init_clockevent(void);
void lapic_update_tsc_freq(void);
/* Number of local timer interrupts taken on a CPU. */
unsigned long lapic_timer_irqs(unsigned int cpu);
/* This CPU's registered device, or null. */
struct clock_event_device *lapic_this_cpu_device(void);
}
