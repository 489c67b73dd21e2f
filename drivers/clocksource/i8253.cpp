// SPDX-License-Identifier: GPL-2.0
/*
 * The 8253/8254 PIT's channel 0 as the clock event device "pit" on IRQ 0.
 */
#include <tarvo/kernel.h>
#include <tarvo/spinlock.h>
#include <tarvo/clockchips.h>
#include <tarvo/jiffies.h>
#include <asm/io.h>

DEFINE_RAW_SPINLOCK(i8253_lock);

#define PIT_MODE 0x43
#define PIT_CH0 0x40

void clockevent_i8253_disable(void)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&i8253_lock, flags);
	/* Mode, count, mode: some emulations stop the interrupt only once a
	 * count is loaded. */
	outb(0x30, PIT_MODE);
	io_delay();
	outb(0, PIT_CH0);
	io_delay();
	outb(0, PIT_CH0);
	io_delay();
	outb(0x30, PIT_MODE);
	io_delay();
	raw_spin_unlock_irqrestore(&i8253_lock, flags);
}

static int pit_shutdown(struct clock_event_device *evt)
{
	if (!clockevent_state_oneshot(evt) && !clockevent_state_periodic(evt))
		return 0;
	clockevent_i8253_disable();
	return 0;
}

static int pit_set_oneshot(struct clock_event_device *evt)
{
	raw_spin_lock(&i8253_lock);
	outb(0x38, PIT_MODE);
	io_delay();
	raw_spin_unlock(&i8253_lock);
	return 0;
}

static int pit_set_periodic(struct clock_event_device *evt)
{
	raw_spin_lock(&i8253_lock);
	outb(0x34, PIT_MODE);
	io_delay();
	outb(LATCH & 0xff, PIT_CH0);
	io_delay();
	outb(LATCH >> 8, PIT_CH0);
	io_delay();
	raw_spin_unlock(&i8253_lock);
	return 0;
}

static int pit_next_event(unsigned long delta, struct clock_event_device *evt)
{
	raw_spin_lock(&i8253_lock);
	outb(delta & 0xff, PIT_CH0);
	io_delay();
	outb((u8)(delta >> 8), PIT_CH0);
	io_delay();
	raw_spin_unlock(&i8253_lock);
	return 0;
}

struct clock_event_device i8253_clockevent = {
	.set_next_event = pit_next_event,
	.features = CE_FEAT_PERIODIC,
	.set_state_periodic = pit_set_periodic,
	.set_state_shutdown = pit_shutdown,
	.name = "pit",
	.rating = 0,
	.irq = 0,
};

void clockevent_i8253_init(bool oneshot)
{
	if (oneshot) {
		i8253_clockevent.features |= CE_FEAT_ONESHOT;
		i8253_clockevent.set_state_oneshot = pit_set_oneshot;
	}
	i8253_clockevent.cpumask = cpumask_of(smp_processor_id());
	clockevents_config_and_register(&i8253_clockevent, PIT_TICK_RATE, 0xF, 0x7FFF);
}
