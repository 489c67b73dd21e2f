// SPDX-License-Identifier: GPL-2.0
/*
 * x86 time start-up: the HPET or the PIT on IRQ 0, then the TSC.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/clockchips.h>
#include <tarvo/clocksource.h>
#include <tarvo/softirq.h>
#include <tarvo/tick.h>
#include <tarvo/interrupt.h>
#include <tarvo/acpi.h>
#include <asm/io.h>
#include <asm/pmtimer.h>
#include <asm/hpet.h>
#include <asm/i8253.h>
#include <asm/tsc.h>
#include <asm/x86_init.h>

extern void (*late_time_init)(void);

static irqreturn_t timer_interrupt(int irq, void *dev_id)
{
	struct clock_event_device *evt = global_clock_event;

	if (evt && evt->event_handler)
		evt->event_handler(evt);
	return IRQ_HANDLED;
}

static void setup_default_timer_irq(void)
{
	/* Requested even without a legacy PIC: HPET channel 0 in legacy mode
	 * raises IRQ 0 too. */
	if (request_irq(0, timer_interrupt, IRQR_TIMER, "timer", nullptr))
		pr_info("Failed to register legacy timer interrupt\n");
}

/* The firmware names the HPET block and the PM timer port. */
static void __init time_parse_firmware_tables(void)
{
	auto *hpet = (struct acpi_table_hpet *)acpi_get_table("HPET");
	if (hpet && !hpet_address)
		hpet_address = (unsigned long)hpet->address.address;

	auto *fadt = (struct acpi_table_fadt *)acpi_get_table("FACP");
	if (fadt && !pmtmr_ioport && fadt->pm_timer_length == 4)
		pmtmr_ioport = fadt->pm_timer_block;
}

void hpet_time_init(void)
{
	if (!hpet_enable()) {
		if (!pit_timer_init())
			return;
	}
	setup_default_timer_irq();
}

static void x86_late_time_init(void)
{
	x86_init.timers.timer_init();
	tsc_init();
	/* The local timers calibrate against the tick that now runs. */
	x86_init.timers.setup_percpu_clockev();
}

void clocksource_arch_init(struct clocksource *cs)
{
	if (cs->vdso_clock_mode == VDSO_CLOCKMODE_NONE)
		return;
	if (cs->mask != CLOCKSOURCE_MASK(64)) {
		pr_warn("clocksource %s registered with invalid mask %016llx for VDSO. Disabling VDSO support.\n",
			cs->name, cs->mask);
		cs->vdso_clock_mode = VDSO_CLOCKMODE_NONE;
	}
}

extern "C" void __init time_init(void)
{
	time_parse_firmware_tables();
	late_time_init = x86_late_time_init;
}
