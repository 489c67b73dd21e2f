// SPDX-License-Identifier: GPL-2.0
/*
 * Stuck and misrouted lines: unclaimed deliveries are counted per line, a
 * line that is stuck is disabled and then served by a periodic poll, and
 * with "irqfixup"/"irqpoll" every other shared line is tried when a line
 * goes unclaimed. Also the replay of edge interrupts lost while disabled.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/softirq.h>
#include <tarvo/bitmap.h>
#include <tarvo/bitops.h>
#include <tarvo/printk.h>
#include <tarvo/moduleparam.h>
#include "internals.h"

bool noirqdebug;
int irqfixup;
static atomic_t irq_poll_active;
static int irq_poll_cpu;
static int bogus_budget = 100;
bool irq_poll_timer_armed;

#define POLL_SPURIOUS_IRQ_INTERVAL (IRQ_HZ / 10)
#define SPURIOUS_WINDOW 100000
#define SPURIOUS_STUCK 99900

bool irq_wait_for_poll(struct irq_desc *desc)
{
	if (WARN_ONCE(irq_poll_cpu == smp_processor_id(), "irq poll in progress on cpu %d for irq %d\n",
		      smp_processor_id(), desc->irq_data.irq))
		return false;
	do {
		raw_spin_unlock(&desc->lock);
		while (irqd_irq_inprogress(&desc->irq_data))
			cpu_relax();
		raw_spin_lock(&desc->lock);
	} while (irqd_irq_inprogress(&desc->irq_data));
	return !irqd_irq_disabled(&desc->irq_data) && desc->action;
}

static bool try_one_irq(struct irq_desc *desc, bool force)
{
	int ret = IRQ_NONE;
	raw_spin_lock(&desc->lock);
	if (irq_settings_has(desc, IRQ_PER_CPU | IRQ_NESTED_THREAD | IRQ_IS_POLLED))
		goto out;
	if (irqd_irq_disabled(&desc->irq_data) && !force)
		goto out;
	{
		struct irqaction *action = desc->action;
		if (!action || !(action->flags & IRQR_SHARED) || (action->flags & IRQR_TIMER_BIT))
			goto out;
	}
	if (irqd_irq_inprogress(&desc->irq_data)) {
		desc->istate |= IRQS_PENDING;
		goto out;
	}
	desc->istate |= IRQS_POLL_INPROGRESS;
	do {
		if (handle_irq_event(desc) & IRQ_HANDLED)
			ret = IRQ_HANDLED;
	} while ((desc->istate & IRQS_PENDING) && desc->action);
	desc->istate &= ~IRQS_POLL_INPROGRESS;
out:
	raw_spin_unlock(&desc->lock);
	return ret == IRQ_HANDLED;
}

static int misrouted_irq(unsigned int irq)
{
	int ok = 0;
	if (atomic_inc_return(&irq_poll_active) != 1)
		goto out;
	irq_poll_cpu = smp_processor_id();
	unsigned int i;
	for_each_active_irq(i) {
		if (!i || i == irq)
			continue;
		struct irq_desc *desc = irq_to_desc(i);
		if (desc && try_one_irq(desc, false))
			ok = 1;
	}
out:
	atomic_dec(&irq_poll_active);
	irq_poll_cpu = -1;
	return ok;
}

/* The periodic poll of lines the detector disabled (every 100 ms once armed). */
void poll_spurious_irqs(void)
{
	if (atomic_inc_return(&irq_poll_active) == 1) {
		irq_poll_cpu = smp_processor_id();
		unsigned int i;
		for_each_active_irq(i) {
			struct irq_desc *desc = irq_to_desc(i);
			if (!i || !desc)
				continue;
			if (!(READ_ONCE(desc->istate) & IRQS_SPURIOUS_DISABLED))
				continue;
			unsigned long flags;
			local_irq_save(flags);
			try_one_irq(desc, true);
			local_irq_restore(flags);
		}
		irq_poll_cpu = -1;
	}
	atomic_dec(&irq_poll_active);
}

/* The poll timer: the timer wheel arms it once it exists; until then the
 * flag records that the detector asked for it. */
__weak void irq_arm_poll_timer(unsigned long delay)
{
	irq_poll_timer_armed = true;
}

void __report_bad_irq(struct irq_desc *desc, int action_ret)
{
	unsigned int irq = desc->irq_data.irq;
	if (action_ret & ~(IRQ_HANDLED | IRQ_WAKE_THREAD))
		pr_err("irq event %d: bogus return value %x\n", irq, action_ret);
	else
		pr_err("irq %d: nobody cared (try booting with the \"irqpoll\" option)\n", irq);
	dump_stack();
	pr_err("handlers:\n");
	unsigned long flags;
	raw_spin_lock_irqsave(&desc->lock, flags);
	for (struct irqaction *action = desc->action; action; action = action->next) {
		pr_err("[<%p>] %ps", (void *)action->handler, (void *)action->handler);
		if (action->thread_fn)
			pr_cont(" threaded [<%p>] %ps", (void *)action->thread_fn, (void *)action->thread_fn);
		pr_cont("\n");
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
}

static bool try_misrouted_irq(unsigned int irq, struct irq_desc *desc, int action_ret)
{
	if (!irqfixup)
		return false;
	if (action_ret == IRQ_NONE)
		return true;
	if (irqfixup < 2)
		return false;
	if (!irq)
		return true;
	struct irqaction *action = READ_ONCE(desc->action);
	return action && (action->flags & IRQR_IRQPOLL);
}

#define SPURIOUS_DEFERRED 0x80000000

void note_interrupt(struct irq_desc *desc, int action_ret)
{
	unsigned int irq = desc->irq_data.irq;
	if ((desc->istate & IRQS_POLL_INPROGRESS) || irq_settings_has(desc, IRQ_IS_POLLED))
		return;
	if (action_ret & ~(IRQ_HANDLED | IRQ_WAKE_THREAD)) {
		if (bogus_budget > 0) {
			bogus_budget--;
			__report_bad_irq(desc, action_ret);
		}
		return;
	}
	if (action_ret & IRQ_WAKE_THREAD) {
		if (action_ret == IRQ_WAKE_THREAD) {
			if (!(desc->threads_handled_last & SPURIOUS_DEFERRED)) {
				desc->threads_handled_last |= SPURIOUS_DEFERRED;
				return;
			}
			int handled = atomic_read(&desc->threads_handled) | SPURIOUS_DEFERRED;
			if (handled != desc->threads_handled_last) {
				action_ret = IRQ_HANDLED;
				desc->threads_handled_last = handled;
			} else {
				action_ret = IRQ_NONE;
			}
		} else {
			desc->threads_handled_last &= ~SPURIOUS_DEFERRED;
		}
	}
	if (unlikely(action_ret == IRQ_NONE)) {
		unsigned long now = irq_jiffies();
		if (now - desc->last_unhandled > POLL_SPURIOUS_IRQ_INTERVAL)
			desc->irqs_unhandled = 1;
		else
			desc->irqs_unhandled++;
		desc->last_unhandled = now;
	}
	if (unlikely(try_misrouted_irq(irq, desc, action_ret))) {
		int ok = misrouted_irq(irq);
		if (action_ret == IRQ_NONE)
			desc->irqs_unhandled -= ok;
	}
	if (likely(!desc->irqs_unhandled))
		return;
	desc->irq_count++;
	if (likely(desc->irq_count < SPURIOUS_WINDOW))
		return;
	desc->irq_count = 0;
	if (unlikely(desc->irqs_unhandled > SPURIOUS_STUCK)) {
		__report_bad_irq(desc, action_ret);
		printk(KERN_EMERG "Disabling IRQ #%d\n", irq);
		desc->istate |= IRQS_SPURIOUS_DISABLED;
		desc->depth++;
		irq_disable(desc);
		irq_arm_poll_timer(POLL_SPURIOUS_IRQ_INTERVAL);
	}
	desc->irqs_unhandled = 0;
}

static int __init noirqdebug_setup(char *str)
{
	noirqdebug = 1;
	pr_info("IRQ lockup detection disabled\n");
	return 1;
}
__setup("noirqdebug", noirqdebug_setup);

static int __init irqfixup_setup(char *str)
{
	irqfixup = 1;
	pr_warn("Misrouted IRQ fixup support enabled.\n");
	pr_warn("This may impact system performance.\n");
	return 1;
}
__setup("irqfixup", irqfixup_setup);

static int __init irqpoll_setup(char *str)
{
	irqfixup = 2;
	pr_warn("Misrouted IRQ fixup and polling support enabled\n");
	pr_warn("This may significantly impact system performance\n");
	return 1;
}
__setup("irqpoll", irqpoll_setup);

/* Replaying an edge interrupt that arrived while its line was off: the
 * numbers wait in a bitmap that a tasklet drains. */
unsigned long irqs_resend[BITS_TO_LONGS(IRQ_BITMAP_BITS)];

void resend_irqs(unsigned long arg)
{
	for (;;) {
		unsigned long irq = find_first_bit(irqs_resend, nr_irqs);
		if (irq >= (unsigned)nr_irqs)
			break;
		clear_bit(irq, irqs_resend);
		struct irq_desc *desc = irq_to_desc(irq);
		if (!desc)
			continue;
		local_irq_disable();
		desc->handle_irq(desc);
		local_irq_enable();
	}
}

static struct tasklet_struct resend_tasklet = {
	.next = nullptr, .state = 0, .count = ATOMIC_INIT(0), .use_callback = false, .func = resend_irqs, .data = 0,
};

void irq_resend_schedule(void)
{
	tasklet_schedule(&resend_tasklet);
}

static int irq_sw_resend(struct irq_desc *desc)
{
	unsigned int irq = desc->irq_data.irq;
	if (irqd_has(&desc->irq_data, IRQD_HANDLE_ENFORCE_IRQCTX))
		return -EINVAL;
	if (irq_settings_has(desc, IRQ_NESTED_THREAD)) {
		if (!desc->parent_irq)
			return -EINVAL;
		irq = desc->parent_irq;
	}
	set_bit(irq, irqs_resend);
	irq_resend_schedule();
	return 0;
}

int check_irq_resend(struct irq_desc *desc, bool inject)
{
	if (irq_settings_has(desc, IRQ_LEVEL)) {
		desc->istate &= ~IRQS_PENDING;
		return -EINVAL;
	}
	if (desc->istate & IRQS_REPLAY)
		return -EBUSY;
	if (!(desc->istate & IRQS_PENDING) && !inject)
		return 0;
	desc->istate &= ~IRQS_PENDING;
	int err;
	struct irq_chip *chip = desc->irq_data.chip;
	int ok = chip->irq_retrigger ? chip->irq_retrigger(&desc->irq_data)
				     : irq_chip_retrigger_hierarchy(&desc->irq_data);
	err = ok ? 0 : irq_sw_resend(desc);
	if (!err)
		desc->istate |= IRQS_REPLAY;
	return err;
}

int irq_inject_interrupt(unsigned int irq)
{
	if (!irq_set_irqchip_state(irq, IRQCHIP_STATE_PENDING, true))
		return 0;
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, true, 0);
	if (!desc)
		return -EINVAL;
	int err;
	if ((desc->istate & IRQS_NMI) || !irqd_is_activated(&desc->irq_data))
		err = -EINVAL;
	else
		err = check_irq_resend(desc, true);
	__irq_put_desc_unlock(desc, flags, true);
	return err;
}

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "spurious."
module_param(noirqdebug, bool, 0644);
module_param(irqfixup, int, 0644);
