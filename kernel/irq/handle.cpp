// SPDX-License-Identifier: GPL-2.0
/*
 * Running the action chain of one delivery, waking interrupt threads, the
 * handler of unconfigured numbers and the two placeholder chips.
 */
#include <tarvo/kernel.h>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/sched.h>
#include <tarvo/bitops.h>
#include <tarvo/printk.h>
#include <tarvo/ratelimit.h>
#include "internals.h"

void print_irq_desc(unsigned int irq, struct irq_desc *desc)
{
	printk("irq %d, desc: %p, depth: %d, count: %d, unhandled: %d\n", irq, desc, desc->depth, desc->irq_count,
	       desc->irqs_unhandled);
	printk("->handle_irq():  %p, %pS\n", (void *)desc->handle_irq, (void *)desc->handle_irq);
	printk("->irq_data.chip(): %p, %pS\n", desc->irq_data.chip, desc->irq_data.chip);
	printk("->action(): %p\n", desc->action);
	if (desc->action)
		printk("->action->handler(): %p, %pS\n", (void *)desc->action->handler, (void *)desc->action->handler);
	static const struct { unsigned int bit; bool istate; const char *name; } bits[] = {
		{ IRQ_LEVEL, false, "IRQ_LEVEL" },	    { IRQ_PER_CPU, false, "IRQ_PER_CPU" },
		{ IRQ_NOPROBE, false, "IRQ_NOPROBE" },	    { IRQ_NOREQUEST, false, "IRQ_NOREQUEST" },
		{ IRQ_NOTHREAD, false, "IRQ_NOTHREAD" },    { IRQ_NOAUTOEN, false, "IRQ_NOAUTOEN" },
		{ IRQS_AUTODETECT, true, "IRQS_AUTODETECT" }, { IRQS_REPLAY, true, "IRQS_REPLAY" },
		{ IRQS_WAITING, true, "IRQS_WAITING" },	    { IRQS_PENDING, true, "IRQS_PENDING" },
	};
	for (const auto &b : bits)
		if ((b.istate ? desc->istate : desc->status_use_accessors) & b.bit)
			printk("%14s set\n", b.name);
}

static DEFINE_RATELIMIT_STATE(bad_irq_rs, 1250, 5);
static DEFINE_RATELIMIT_STATE(ack_bad_rs, 1250, 5);

void handle_bad_irq(struct irq_desc *desc)
{
	unsigned int irq = desc->irq_data.irq;
	if (__ratelimit(&bad_irq_rs))
		print_irq_desc(irq, desc);
	kstat_incr_irqs_this_cpu(desc);
	ack_bad_irq(irq);
}

static void ack_bad(struct irq_data *data)
{
	struct irq_desc *desc = irq_data_to_desc(data);
	if (__ratelimit(&ack_bad_rs))
		print_irq_desc(data->irq, desc);
	ack_bad_irq(data->irq);
}

static unsigned int noop_ret(struct irq_data *data) { return 0; }
static void noop(struct irq_data *data) { }

struct irq_chip no_irq_chip = {
	.name = "none",
	.irq_startup = noop_ret,
	.irq_shutdown = noop,
	.irq_enable = noop,
	.irq_disable = noop,
	.irq_ack = ack_bad,
	.flags = IRQCHIP_SKIP_SET_WAKE,
};

struct irq_chip dummy_irq_chip = {
	.name = "dummy",
	.irq_startup = noop_ret,
	.irq_shutdown = noop,
	.irq_enable = noop,
	.irq_disable = noop,
	.irq_ack = noop,
	.irq_mask = noop,
	.irq_unmask = noop,
	.flags = IRQCHIP_SKIP_SET_WAKE,
};

irqreturn_t no_action(int cpl, void *dev_id)
{
	return IRQ_NONE;
}

void __irq_wake_thread(struct irq_desc *desc, struct irqaction *action)
{
	if (!action->thread || action->thread_should_stop || action->thread_exited)
		return;
	if (test_and_set_bit(IRQTF_RUNTHREAD, &action->thread_flags))
		return;
	desc->threads_oneshot |= action->thread_mask;
	atomic_inc(&desc->threads_active);
	wake_up_process(action->thread);
}

static void warn_no_thread(unsigned int irq, struct irqaction *action)
{
	if (test_and_set_bit(IRQTF_WARNED, &action->thread_flags))
		return;
	printk(KERN_WARNING "IRQ %d device %s returned IRQ_WAKE_THREAD but no thread function available.", irq,
	       action->name);
}

int __handle_irq_event_percpu(struct irq_desc *desc)
{
	int retval = IRQ_NONE;
	unsigned int irq = desc->irq_data.irq;
	for (struct irqaction *action = desc->action; action; action = action->next) {
		irqreturn_t res = action->handler(irq, action->dev_id);
#ifndef TARVO_HOSTED
		if (WARN_ONCE(!irqs_disabled(), "irq %u handler %pS enabled interrupts\n", irq,
			      (void *)action->handler))
			local_irq_disable();
#endif
		if (res == IRQ_WAKE_THREAD) {
			if (unlikely(!action->thread_fn))
				warn_no_thread(irq, action);
			else
				__irq_wake_thread(desc, action);
		}
		retval |= res;
	}
	return retval;
}

int handle_irq_event_percpu(struct irq_desc *desc)
{
	int retval = __handle_irq_event_percpu(desc);
	if (!irq_settings_has(desc, IRQ_NO_DEBUG))
		note_interrupt(desc, retval);
	return retval;
}

int handle_irq_event(struct irq_desc *desc)
{
	desc->istate &= ~IRQS_PENDING;
	irqd_set(&desc->irq_data, IRQD_IRQ_INPROGRESS);
	raw_spin_unlock(&desc->lock);
	int ret = handle_irq_event_percpu(desc);
	raw_spin_lock(&desc->lock);
	irqd_clear(&desc->irq_data, IRQD_IRQ_INPROGRESS);
	return ret;
}
