// SPDX-License-Identifier: GPL-2.0
/*
 * Requesting, threading, enabling, disabling and freeing interrupts, and
 * the affinity of a line.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/sched.h>
#include <tarvo/bitops.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/interrupt.h>
#include <tarvo/printk.h>
#include <tarvo/sprintf.h>
#include "internals.h"

bool force_irqthreads;

static int __init setup_forced_irqthreads(char *arg)
{
	force_irqthreads = true;
	return 0;
}
early_param("threadirqs", setup_forced_irqthreads);

/* Waiting for running handlers. */
static bool __synchronize_hardirq_once(struct irq_desc *desc, bool sync_chip)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&desc->lock, flags);
	bool inprogress = irqd_irq_inprogress(&desc->irq_data);
	if (!inprogress && sync_chip) {
		bool active = false;
		__irq_get_irqchip_state(&desc->irq_data, IRQCHIP_STATE_ACTIVE, &active);
		inprogress = active;
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	return inprogress;
}

void __synchronize_hardirq(struct irq_desc *desc, bool sync_chip)
{
	do {
		while (irqd_irq_inprogress(&desc->irq_data))
			cpu_relax();
	} while (__synchronize_hardirq_once(desc, sync_chip));
}

bool synchronize_hardirq(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (desc) {
		__synchronize_hardirq(desc, false);
		return !atomic_read(&desc->threads_active);
	}
	return true;
}

/* Threads that still run for this line: waited for by yielding the processor. */
static void wait_for_threads(struct irq_desc *desc)
{
	while (atomic_read(&desc->threads_active))
		schedule();
}

void synchronize_irq(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (desc) {
		__synchronize_hardirq(desc, true);
		wait_for_threads(desc);
	}
}

int __irq_get_irqchip_state(struct irq_data *data, enum irqchip_irq_state which, bool *state)
{
	for (; data; data = data->parent_data) {
		struct irq_chip *chip = data->chip;
		if (WARN_ON_ONCE(!chip))
			return -ENODEV;
		if (chip->irq_get_irqchip_state)
			return chip->irq_get_irqchip_state(data, which, state);
	}
	return -EINVAL;
}

int irq_get_irqchip_state(unsigned int irq, enum irqchip_irq_state which, bool *state)
{
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, true, 0);
	if (!desc)
		return -EINVAL;
	int err = __irq_get_irqchip_state(&desc->irq_data, which, state);
	__irq_put_desc_unlock(desc, flags, true);
	return err;
}

int irq_set_irqchip_state(unsigned int irq, enum irqchip_irq_state which, bool val)
{
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, true, 0);
	if (!desc)
		return -EINVAL;
	int err = -EINVAL;
	for (struct irq_data *data = &desc->irq_data; data; data = data->parent_data) {
		if (data->chip && data->chip->irq_set_irqchip_state) {
			err = data->chip->irq_set_irqchip_state(data, which, val);
			break;
		}
	}
	__irq_put_desc_unlock(desc, flags, true);
	return err;
}

/* Affinity. */
static DEFINE_RAW_SPINLOCK(mask_lock);
static struct cpumask affinity_scratch;

bool irq_can_set_affinity_usr(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc || irqd_has(&desc->irq_data, IRQD_PER_CPU | IRQD_NO_BALANCING) ||
	    irqd_affinity_is_managed(&desc->irq_data))
		return false;
	return desc->irq_data.chip && desc->irq_data.chip->irq_set_affinity;
}

int irq_do_set_affinity(struct irq_data *data, const struct cpumask *mask, bool force)
{
	struct irq_desc *desc = irq_data_to_desc(data);
	struct irq_chip *chip = data->chip;
	if (!chip || !chip->irq_set_affinity)
		return -EINVAL;
	int ret;
	if (!force && !cpumask_intersects(mask, cpu_online_mask))
		return -EINVAL;
	if (force) {
		ret = chip->irq_set_affinity(data, mask, force);
	} else {
		raw_spin_lock(&mask_lock);
		cpumask_and(&affinity_scratch, mask, cpu_online_mask);
		ret = chip->irq_set_affinity(data, &affinity_scratch, force);
		raw_spin_unlock(&mask_lock);
	}
	switch (ret) {
	case IRQ_SET_MASK_OK:
	case IRQ_SET_MASK_OK_DONE:
		cpumask_copy(irq_data_get_affinity_mask(data), mask);
		[[fallthrough]];
	case IRQ_SET_MASK_OK_NOCOPY:
		ret = 0;
	}
	(void)desc;
	return ret;
}

static bool irq_set_affinity_deactivated(struct irq_data *data, const struct cpumask *mask)
{
	if (irqd_is_activated(data) || !irqd_has(data, IRQD_AFFINITY_ON_ACTIVATE))
		return false;
	cpumask_copy(irq_data_get_affinity_mask(data), mask);
	irq_data_update_effective_affinity(data, mask);
	irqd_set(data, IRQD_AFFINITY_SET);
	return true;
}

static bool irq_can_move_pcntxt(struct irq_data *data)
{
	return irqd_has(data, IRQD_MOVE_PCNTXT);
}

int irq_set_affinity_locked(struct irq_data *data, const struct cpumask *mask, bool force)
{
	struct irq_desc *desc = irq_data_to_desc(data);
	struct irq_chip *chip = data->chip;
	if (!chip || !chip->irq_set_affinity)
		return -EINVAL;
	if (irq_set_affinity_deactivated(data, mask))
		return 0;
	int ret = 0;
	if (irq_can_move_pcntxt(data) && !irqd_is_setaffinity_pending(data)) {
		ret = irq_do_set_affinity(data, mask, force);
		if (ret == -EBUSY && !force) {
			irqd_set(data, IRQD_SETAFFINITY_PENDING);
			cpumask_copy(&desc->pending_mask, mask);
			ret = 0;
		}
	} else {
		irqd_set(data, IRQD_SETAFFINITY_PENDING);
		cpumask_copy(&desc->pending_mask, mask);
	}
	irqd_set(data, IRQD_AFFINITY_SET);
	return ret;
}

int irq_set_affinity(unsigned int irq, const struct cpumask *cpumask)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc)
		return -EINVAL;
	unsigned long flags;
	raw_spin_lock_irqsave(&desc->lock, flags);
	int ret = irq_set_affinity_locked(&desc->irq_data, cpumask, false);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	return ret;
}

/* A driver's hint, shown in /proc/irq/<n>/affinity_hint; applied as the
 * affinity too when asked, whatever that yields. */
int __irq_apply_affinity_hint(unsigned int irq, const struct cpumask *m, bool setaffinity)
{
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, false, IRQ_GET_DESC_CHECK_GLOBAL);
	if (!desc)
		return -EINVAL;
	desc->affinity_hint = m;
	if (m && setaffinity)
		irq_set_affinity_locked(&desc->irq_data, m, false);
	__irq_put_desc_unlock(desc, flags, false);
	return 0;
}

int irq_set_affinity_hint(unsigned int irq, const struct cpumask *m)
{
	return __irq_apply_affinity_hint(irq, m, true);
}

/* The affinity a line gets when it starts: a user choice that still has an
 * online processor, else the default affinity. */
void irq_setup_affinity(struct irq_desc *desc)
{
	struct irq_data *data = &desc->irq_data;
	if (!desc->irq_data.chip->irq_set_affinity || irqd_has(data, IRQD_PER_CPU))
		return;
	raw_spin_lock(&mask_lock);
	struct cpumask *set = &affinity_scratch;
	if (irqd_affinity_is_managed(data) || irqd_has(data, IRQD_AFFINITY_SET)) {
		if (cpumask_intersects(irq_data_get_affinity_mask(data), cpu_online_mask))
			cpumask_copy(set, irq_data_get_affinity_mask(data));
		else {
			irqd_clear(data, IRQD_AFFINITY_SET);
			cpumask_copy(set, &irq_default_affinity);
		}
	} else {
		cpumask_copy(set, &irq_default_affinity);
	}
	cpumask_and(set, set, cpu_online_mask);
	if (cpumask_empty(set))
		cpumask_copy(set, cpu_online_mask);
	struct cpumask target;
	cpumask_copy(&target, set);
	raw_spin_unlock(&mask_lock);
	irq_do_set_affinity(data, &target, false);
}

void irq_move_masked_irq(struct irq_data *idata)
{
	struct irq_desc *desc = irq_data_to_desc(idata);
	struct irq_data *data = &desc->irq_data;
	if (likely(!irqd_is_setaffinity_pending(data)))
		return;
	irqd_clear(data, IRQD_SETAFFINITY_PENDING);
	if (WARN_ON(irqd_has(data, IRQD_PER_CPU)))
		return;
	if (unlikely(cpumask_empty(&desc->pending_mask)))
		return;
	if (!data->chip->irq_set_affinity)
		return;
	if (cpumask_intersects(&desc->pending_mask, cpu_online_mask)) {
		int ret = irq_do_set_affinity(data, &desc->pending_mask, false);
		if (ret == -EBUSY) {
			irqd_set(data, IRQD_SETAFFINITY_PENDING);
			return;
		}
	}
	cpumask_clear(&desc->pending_mask);
}

bool irq_fixup_move_pending(struct irq_desc *desc, bool force_clear)
{
	struct irq_data *data = &desc->irq_data;
	if (!irqd_is_setaffinity_pending(data))
		return false;
	if (!cpumask_intersects(&desc->pending_mask, cpu_online_mask)) {
		irqd_clear(data, IRQD_SETAFFINITY_PENDING);
		return false;
	}
	if (force_clear)
		irqd_clear(data, IRQD_SETAFFINITY_PENDING);
	return true;
}

void __irq_move_irq(struct irq_data *idata)
{
	struct irq_desc *desc = irq_data_to_desc(idata);
	struct irq_data *data = &desc->irq_data;
	if (irqd_irq_disabled(data))
		return;
	bool masked = irqd_irq_masked(data);
	if (!masked && data->chip->irq_mask)
		data->chip->irq_mask(data);
	irq_move_masked_irq(data);
	if (!masked && data->chip->irq_unmask)
		data->chip->irq_unmask(data);
}

/* Nested disable and enable. */
void __disable_irq(struct irq_desc *desc)
{
	if (!desc->depth++)
		irq_disable(desc);
}

static int __disable_irq_nosync(unsigned int irq)
{
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, true, IRQ_GET_DESC_CHECK_GLOBAL);
	if (!desc)
		return -EINVAL;
	__disable_irq(desc);
	__irq_put_desc_unlock(desc, flags, true);
	return 0;
}

void disable_irq_nosync(unsigned int irq)
{
	__disable_irq_nosync(irq);
}

void disable_irq(unsigned int irq)
{
	if (!__disable_irq_nosync(irq))
		synchronize_irq(irq);
}

bool disable_hardirq(unsigned int irq)
{
	if (!__disable_irq_nosync(irq))
		return synchronize_hardirq(irq);
	return false;
}

void __enable_irq(struct irq_desc *desc)
{
	switch (desc->depth) {
	case 0:
	err_out:
		WARN(1, "Unbalanced enable for IRQ %d\n", desc->irq_data.irq);
		break;
	case 1:
		if (desc->istate & IRQS_SUSPENDED)
			goto err_out;
		irq_settings_set(desc, IRQ_NOPROBE);
		irq_startup(desc, true, true);
		break;
	default:
		desc->depth--;
	}
}

void enable_irq(unsigned int irq)
{
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, true, IRQ_GET_DESC_CHECK_GLOBAL);
	if (!desc)
		return;
	if (WARN(!desc->irq_data.chip, "enable_irq before setup/request_irq: irq %u\n", irq))
		goto out;
	__enable_irq(desc);
out:
	__irq_put_desc_unlock(desc, flags, true);
}

/* Programming the trigger. */
int __irq_set_trigger(struct irq_desc *desc, unsigned long flags)
{
	struct irq_chip *chip = desc->irq_data.chip;
	if (!chip || !chip->irq_set_type) {
		pr_debug("genirq: No set_type function for IRQ %d (%s)\n", desc->irq_data.irq,
			 chip ? (chip->name ? chip->name : "") : "unknown");
		return 0;
	}
	bool unmask = false;
	if (chip->flags & IRQCHIP_SET_TYPE_MASKED) {
		if (!irqd_irq_masked(&desc->irq_data))
			mask_irq(desc);
		if (!irqd_irq_disabled(&desc->irq_data))
			unmask = true;
	}
	flags &= IRQ_TYPE_SENSE_MASK;
	int ret = chip->irq_set_type(&desc->irq_data, flags);
	switch (ret) {
	case IRQ_SET_MASK_OK:
	case IRQ_SET_MASK_OK_DONE:
		irqd_set_trigger_type(&desc->irq_data, flags);
		[[fallthrough]];
	case IRQ_SET_MASK_OK_NOCOPY:
		flags = irqd_get_trigger_type(&desc->irq_data);
		desc->status_use_accessors = (desc->status_use_accessors & ~IRQ_TYPE_SENSE_MASK) | flags;
		irqd_clear(&desc->irq_data, IRQD_LEVEL);
		irq_settings_clr(desc, IRQ_LEVEL);
		if (flags & IRQ_TYPE_LEVEL_MASK) {
			irq_settings_set(desc, IRQ_LEVEL);
			irqd_set(&desc->irq_data, IRQD_LEVEL);
		}
		ret = 0;
		break;
	default:
		pr_err("genirq: Setting trigger mode %lu for irq %u failed (%pS)\n", flags, desc->irq_data.irq,
		       (void *)chip->irq_set_type);
	}
	if (unmask)
		unmask_irq(desc);
	return ret;
}

/* Handler threads. */
static irqreturn_t irq_default_primary_handler(int irq, void *dev_id)
{
	return IRQ_WAKE_THREAD;
}

static irqreturn_t irq_nested_primary_handler(int irq, void *dev_id)
{
	WARN(1, "Primary handler called for nested irq %d\n", irq);
	return IRQ_NONE;
}

static irqreturn_t irq_forced_secondary_handler(int irq, void *dev_id)
{
	WARN(1, "Secondary action handler called for irq %d\n", irq);
	return IRQ_NONE;
}

/* A one-shot line is unmasked once its last thread has finished. */
static void irq_finalize_oneshot(struct irq_desc *desc, struct irqaction *action)
{
	if (!(desc->istate & IRQS_ONESHOT) || action->handler == irq_forced_secondary_handler)
		return;
	for (;;) {
		local_irq_disable();
		raw_spin_lock(&desc->lock);
		if (unlikely(irqd_irq_inprogress(&desc->irq_data))) {
			raw_spin_unlock(&desc->lock);
			local_irq_enable();
			cpu_relax();
			continue;
		}
		break;
	}
	if (!test_bit(IRQTF_RUNTHREAD, &action->thread_flags)) {
		desc->threads_oneshot &= ~action->thread_mask;
		if (!desc->threads_oneshot && !irqd_irq_disabled(&desc->irq_data) && irqd_irq_masked(&desc->irq_data))
			unmask_threaded_irq(desc);
	}
	raw_spin_unlock(&desc->lock);
	local_irq_enable();
}

static int irq_thread(void *data)
{
	struct irqaction *action = (struct irqaction *)data;
	struct irq_desc *desc = irq_to_desc(action->irq);
	set_bit(IRQTF_READY, &action->thread_flags);
	for (;;) {
		local_irq_disable();
		if (action->thread_should_stop) {
			local_irq_enable();
			break;
		}
		if (!test_and_clear_bit(IRQTF_RUNTHREAD, &action->thread_flags)) {
			set_current_state(TASK_INTERRUPTIBLE);
			local_irq_enable();
			schedule();
			continue;
		}
		local_irq_enable();
		irqreturn_t ret = action->thread_fn(action->irq, action->dev_id);
		irq_finalize_oneshot(desc, action);
		if (ret == IRQ_HANDLED)
			atomic_inc(&desc->threads_handled);
		atomic_dec(&desc->threads_active);
	}
	/* A wake-up that raced with the stop must not leave the count raised. */
	if (test_and_clear_bit(IRQTF_RUNTHREAD, &action->thread_flags)) {
		irq_finalize_oneshot(desc, action);
		atomic_dec(&desc->threads_active);
	}
	WRITE_ONCE(action->thread_exited, true);
	return 0;
}

static struct task_struct *task_by_pid(pid_t pid);

int setup_irq_thread(struct irqaction *new_, unsigned int irq, bool secondary)
{
	char name[TASK_COMM_LEN];
	if (!secondary)
		snprintf(name, sizeof(name), "irq/%d-%s", irq, new_->name);
	else
		snprintf(name, sizeof(name), "irq/%d-s-%s", irq, new_->name);
	new_->thread_should_stop = false;
	new_->thread_exited = false;
	pid_t pid = kernel_thread(irq_thread, new_, name, 0);
	if (pid < 0)
		return pid;
	new_->thread = task_by_pid(pid);
	if (!new_->thread)
		return -ENOMEM;
	return 0;
}

static struct task_struct *task_by_pid(pid_t pid)
{
	return find_task_by_pid_ns(pid, nullptr);
}

void irq_thread_stop(struct irqaction *action)
{
	if (!action || !action->thread)
		return;
	action->thread_should_stop = true;
	wake_up_process(action->thread);
	while (!READ_ONCE(action->thread_exited))
		schedule();
	action->thread = nullptr;
}

static void wake_up_and_wait_for_irq_thread_ready(struct irqaction *action)
{
	if (!action || !action->thread)
		return;
	wake_up_process(action->thread);
	while (!test_bit(IRQTF_READY, &action->thread_flags))
		schedule();
}

static int irq_setup_forced_threading(struct irqaction *new_)
{
	if (!force_irqthreads)
		return 0;
	if (new_->flags & (IRQR_NO_THREAD | IRQR_PERCPU | IRQR_ONESHOT))
		return 0;
	if (new_->handler == irq_default_primary_handler)
		return 0;
	new_->flags |= IRQR_ONESHOT;
	if (new_->handler && new_->thread_fn) {
		new_->secondary = (struct irqaction *)kzalloc(sizeof(struct irqaction), GFP_KERNEL);
		if (!new_->secondary)
			return -ENOMEM;
		new_->secondary->handler = irq_forced_secondary_handler;
		new_->secondary->thread_fn = new_->thread_fn;
		new_->secondary->dev_id = new_->dev_id;
		new_->secondary->irq = new_->irq;
		new_->secondary->name = new_->name;
	}
	set_bit(IRQTF_FORCED_THREAD, &new_->thread_flags);
	new_->thread_fn = new_->handler;
	new_->handler = irq_default_primary_handler;
	return 0;
}

static int irq_request_resources(struct irq_desc *desc)
{
	struct irq_chip *c = desc->irq_data.chip;
	return c->irq_request_resources ? c->irq_request_resources(&desc->irq_data) : 0;
}

static void irq_release_resources(struct irq_desc *desc)
{
	struct irq_chip *c = desc->irq_data.chip;
	if (c->irq_release_resources)
		c->irq_release_resources(&desc->irq_data);
}

static void chip_bus_lock(struct irq_desc *desc)
{
	if (desc->irq_data.chip->irq_bus_lock)
		desc->irq_data.chip->irq_bus_lock(&desc->irq_data);
}

static void chip_bus_sync_unlock(struct irq_desc *desc)
{
	if (desc->irq_data.chip->irq_bus_sync_unlock)
		desc->irq_data.chip->irq_bus_sync_unlock(&desc->irq_data);
}

int __setup_irq(unsigned int irq, struct irq_desc *desc, struct irqaction *new_)
{
	if (!desc)
		return -EINVAL;
	if (desc->irq_data.chip == &no_irq_chip)
		return -ENOSYS;
	new_->irq = irq;
	if (!(new_->flags & IRQR_TRIGGER_MASK))
		new_->flags |= irqd_get_trigger_type(&desc->irq_data);

	int ret;
	bool nested = irq_settings_has(desc, IRQ_NESTED_THREAD);
	if (nested) {
		if (!new_->thread_fn)
			return -EINVAL;
		new_->handler = irq_nested_primary_handler;
	} else if (!irq_settings_has(desc, IRQ_NOTHREAD)) {
		ret = irq_setup_forced_threading(new_);
		if (ret)
			return ret;
	}
	if (new_->thread_fn && !nested) {
		ret = setup_irq_thread(new_, irq, false);
		if (ret)
			return ret;
		if (new_->secondary) {
			ret = setup_irq_thread(new_->secondary, irq, true);
			if (ret)
				goto out_thread;
		}
	}
	if (desc->irq_data.chip->flags & IRQCHIP_ONESHOT_SAFE)
		new_->flags &= ~IRQR_ONESHOT;

	mutex_lock(&desc->request_mutex);
	chip_bus_lock(desc);
	if (!desc->action) {
		ret = irq_request_resources(desc);
		if (ret) {
			pr_err("genirq: Failed to request resources for %s (irq %d) on irqchip %s\n", new_->name, irq,
			       desc->irq_data.chip->name);
			goto out_bus_unlock;
		}
	}

	unsigned long flags;
	raw_spin_lock_irqsave(&desc->lock, flags);
	{
		struct irqaction *old = desc->action, **old_ptr = &desc->action;
		bool shared = false;
		unsigned long thread_mask = 0;
		if (old) {
			if (desc->istate & IRQS_NMI) {
				pr_err("genirq: Invalid attempt to share NMI for %s (irq %d) on irqchip %s.\n",
				       new_->name, irq, desc->irq_data.chip->name);
				ret = -EINVAL;
				goto out_unlock;
			}
			unsigned int oldtype;
			if (irqd_has(&desc->irq_data, IRQD_DEFAULT_TRIGGER_SET)) {
				oldtype = irqd_get_trigger_type(&desc->irq_data);
			} else {
				oldtype = new_->flags & IRQR_TRIGGER_MASK;
				irqd_set_trigger_type(&desc->irq_data, oldtype);
				irqd_set(&desc->irq_data, IRQD_DEFAULT_TRIGGER_SET);
			}
			if (!((old->flags & new_->flags) & IRQR_SHARED) ||
			    (oldtype != (new_->flags & IRQR_TRIGGER_MASK)) ||
			    ((old->flags ^ new_->flags) & IRQR_ONESHOT) || ((old->flags ^ new_->flags) & IRQR_PERCPU)) {
				if (!(new_->flags & IRQR_PROBE_SHARED))
					pr_err("genirq: Flags mismatch irq %d. %08x (%s) vs. %08x (%s)\n", irq,
					       new_->flags, new_->name, old->flags, old->name);
				ret = -EBUSY;
				goto out_unlock;
			}
			do {
				thread_mask |= old->thread_mask;
				old_ptr = &old->next;
				old = *old_ptr;
			} while (old);
			shared = true;
		}

		if (new_->flags & IRQR_ONESHOT) {
			if (thread_mask == ~0UL) {
				ret = -EBUSY;
				goto out_unlock;
			}
			new_->thread_mask = 1UL << ffz(thread_mask);
		} else if (new_->handler == irq_default_primary_handler &&
			   !(desc->irq_data.chip->flags & IRQCHIP_ONESHOT_SAFE)) {
			pr_err("genirq: Threaded irq requested with handler=NULL and !ONESHOT for %s (irq %d)\n",
			       new_->name, irq);
			ret = -EINVAL;
			goto out_unlock;
		}

		if (!shared) {
			if (new_->flags & IRQR_TRIGGER_MASK) {
				ret = __irq_set_trigger(desc, new_->flags & IRQR_TRIGGER_MASK);
				if (ret)
					goto out_unlock;
			}
			ret = irq_activate(desc);
			if (ret)
				goto out_unlock;
			desc->istate &= ~(IRQS_AUTODETECT | IRQS_SPURIOUS_DISABLED | IRQS_ONESHOT | IRQS_WAITING);
			irqd_clear(&desc->irq_data, IRQD_IRQ_INPROGRESS);
			if (new_->flags & IRQR_PERCPU) {
				irqd_set(&desc->irq_data, IRQD_PER_CPU);
				irq_settings_set(desc, IRQ_PER_CPU);
				if (new_->flags & IRQR_NO_DEBUG)
					irq_settings_set(desc, IRQ_NO_DEBUG);
			}
			if (noirqdebug)
				irq_settings_set(desc, IRQ_NO_DEBUG);
			if (new_->flags & IRQR_ONESHOT)
				desc->istate |= IRQS_ONESHOT;
			if (new_->flags & IRQR_NOBALANCING) {
				irq_settings_set(desc, IRQ_NO_BALANCING);
				irqd_set(&desc->irq_data, IRQD_NO_BALANCING);
			}
			if (!(new_->flags & IRQR_NO_AUTOEN) && !irq_settings_has(desc, IRQ_NOAUTOEN)) {
				irq_startup(desc, true, false);
			} else {
				WARN_ON_ONCE(new_->flags & IRQR_SHARED);
				desc->depth = 1;
			}
		}
		*old_ptr = new_;
		desc->nr_actions++;
		desc->irq_count = 0;
		desc->irqs_unhandled = 0;
		if (shared && (desc->istate & IRQS_SPURIOUS_DISABLED)) {
			desc->istate &= ~IRQS_SPURIOUS_DISABLED;
			__enable_irq(desc);
		}
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	chip_bus_sync_unlock(desc);
	mutex_unlock(&desc->request_mutex);

	wake_up_and_wait_for_irq_thread_ready(new_);
	wake_up_and_wait_for_irq_thread_ready(new_->secondary);
	register_irq_proc(irq, desc);
	new_->dir = nullptr;
	register_handler_proc(irq, new_);
	return 0;

out_unlock:
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (!desc->action)
		irq_release_resources(desc);
out_bus_unlock:
	chip_bus_sync_unlock(desc);
	mutex_unlock(&desc->request_mutex);
out_thread:
	irq_thread_stop(new_);
	if (new_->secondary)
		irq_thread_stop(new_->secondary);
	return ret;
}

int request_threaded_irq(unsigned int irq, irq_handler_t handler, irq_handler_t thread_fn, unsigned long irqflags,
			 const char *devname, void *dev_id)
{
	/* Shared lines identify their actions by dev_id; it must be given. */
	if (((irqflags & IRQR_SHARED) && !dev_id) || ((irqflags & IRQR_SHARED) && (irqflags & IRQR_NO_AUTOEN)) ||
	    (!(irqflags & IRQR_SHARED) && (irqflags & IRQR_COND_SUSPEND)))
		return -EINVAL;
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc)
		return -EINVAL;
	if (irq_settings_has(desc, IRQ_NOREQUEST) || irq_settings_has(desc, IRQ_PER_CPU_DEVID))
		return -EINVAL;
	if (!handler) {
		if (!thread_fn)
			return -EINVAL;
		handler = irq_default_primary_handler;
	}
	struct irqaction *action = (struct irqaction *)kzalloc(sizeof(*action), GFP_KERNEL);
	if (!action)
		return -ENOMEM;
	action->handler = handler;
	action->thread_fn = thread_fn;
	action->flags = irqflags;
	action->name = devname;
	action->dev_id = dev_id;
	int retval = __setup_irq(irq, desc, action);
	if (retval) {
		kfree(action->secondary);
		kfree(action);
	}
	return retval;
}

int request_any_context_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
			    void *dev_id)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc)
		return -EINVAL;
	if (irq_settings_has(desc, IRQ_NESTED_THREAD)) {
		int ret = request_threaded_irq(irq, nullptr, handler, flags, name, dev_id);
		return !ret ? 1 : ret;
	}
	int ret = request_threaded_irq(irq, handler, nullptr, flags, name, dev_id);
	return !ret ? 0 : ret;
}

const void *free_irq(unsigned int irq, void *dev_id)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc || WARN_ON(irq_settings_has(desc, IRQ_PER_CPU_DEVID)))
		return nullptr;
	WARN(in_hardirq_context(), "Trying to free IRQ %d from IRQ context!\n", irq);

	mutex_lock(&desc->request_mutex);
	chip_bus_lock(desc);
	unsigned long flags;
	raw_spin_lock_irqsave(&desc->lock, flags);
	struct irqaction *action, **action_ptr = &desc->action;
	for (;;) {
		action = *action_ptr;
		if (!action) {
			WARN(1, "Trying to free already-free IRQ %d\n", irq);
			raw_spin_unlock_irqrestore(&desc->lock, flags);
			chip_bus_sync_unlock(desc);
			mutex_unlock(&desc->request_mutex);
			return nullptr;
		}
		if (action->dev_id == dev_id)
			break;
		action_ptr = &action->next;
	}
	*action_ptr = action->next;
	desc->nr_actions--;
	if (!desc->action) {
		irq_settings_clr(desc, IRQ_DISABLE_UNLAZY);
		irq_shutdown(desc);
	}
	if (WARN_ON_ONCE(desc->affinity_hint))
		desc->affinity_hint = nullptr;
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	chip_bus_sync_unlock(desc);
	unregister_handler_proc(irq, action);

	__synchronize_hardirq(desc, true);
	irq_thread_stop(action);
	irq_thread_stop(action->secondary);

	if (!desc->action) {
		chip_bus_lock(desc);
		raw_spin_lock_irqsave(&desc->lock, flags);
		irq_domain_deactivate_irq(&desc->irq_data);
		raw_spin_unlock_irqrestore(&desc->lock, flags);
		irq_release_resources(desc);
		chip_bus_sync_unlock(desc);
	}
	mutex_unlock(&desc->request_mutex);
	const char *devname = action->name;
	kfree(action->secondary);
	kfree(action);
	return devname;
}

int can_request_irq(unsigned int irq, unsigned long irqflags)
{
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, false, 0);
	if (!desc)
		return 0;
	int canrequest = 0;
	if (!irq_settings_has(desc, IRQ_NOREQUEST)) {
		if (!desc->action || (irqflags & desc->action->flags & IRQR_SHARED))
			canrequest = 1;
	}
	__irq_put_desc_unlock(desc, flags, false);
	return canrequest;
}

/* Per-processor lines. */
int __request_percpu_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *devname,
			 void *dev_id)
{
	if (!dev_id)
		return -EINVAL;
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc || irq_settings_has(desc, IRQ_NOREQUEST) || !irq_settings_has(desc, IRQ_PER_CPU_DEVID))
		return -EINVAL;
	if (flags && flags != IRQR_TIMER)
		return -EINVAL;
	struct irqaction *action = (struct irqaction *)kzalloc(sizeof(*action), GFP_KERNEL);
	if (!action)
		return -ENOMEM;
	action->handler = handler;
	action->flags = flags | IRQR_PERCPU | IRQR_NO_SUSPEND;
	action->name = devname;
	action->percpu_dev_id = dev_id;
	int retval = __setup_irq(irq, desc, action);
	if (retval)
		kfree(action);
	return retval;
}

void enable_percpu_irq(unsigned int irq, unsigned int type)
{
	unsigned int cpu = smp_processor_id();
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, false, IRQ_GET_DESC_CHECK_PERCPU);
	if (!desc)
		return;
	type &= IRQ_TYPE_SENSE_MASK;
	if (type == IRQ_TYPE_NONE)
		type = irqd_get_trigger_type(&desc->irq_data);
	if (type != IRQ_TYPE_NONE) {
		if (__irq_set_trigger(desc, type)) {
			WARN(1, "failed to set type for IRQ%d\n", irq);
			goto out;
		}
	}
	irq_percpu_enable(desc, cpu);
out:
	__irq_put_desc_unlock(desc, flags, false);
}

void disable_percpu_irq(unsigned int irq)
{
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq, &flags, false, IRQ_GET_DESC_CHECK_PERCPU);
	if (!desc)
		return;
	irq_percpu_disable(desc, smp_processor_id());
	__irq_put_desc_unlock(desc, flags, false);
}

void free_percpu_irq(unsigned int irq, void *dev_id)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc || !irq_settings_has(desc, IRQ_PER_CPU_DEVID))
		return;
	unsigned long flags;
	raw_spin_lock_irqsave(&desc->lock, flags);
	struct irqaction *action = desc->action;
	if (!action || action->percpu_dev_id != dev_id) {
		WARN(1, "Trying to free already-free IRQ %d\n", irq);
		raw_spin_unlock_irqrestore(&desc->lock, flags);
		return;
	}
	if (desc->percpu_enabled && !cpumask_empty(desc->percpu_enabled)) {
		WARN(1, "percpu IRQ %d still enabled on CPU%d!\n", irq, cpumask_first(desc->percpu_enabled));
		raw_spin_unlock_irqrestore(&desc->lock, flags);
		return;
	}
	desc->action = nullptr;
	desc->istate &= ~IRQS_NMI;
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	unregister_handler_proc(irq, action);
	kfree(action);
}
