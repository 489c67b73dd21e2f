// SPDX-License-Identifier: GPL-2.0
/*
 * Moving interrupts off a processor that goes offline. Runs on the outgoing
 * processor with interrupts disabled, after it has left the online mask, so
 * every target chosen here is a processor that stays.
 */
#include <tarvo/kernel.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/interrupt.h>
#include <tarvo/printk.h>
#include <tarvo/ratelimit.h>
#include <tarvo/percpu.h>
#include "internals.h"

static DEFINE_RATELIMIT_STATE(migrate_rs, 5 * 250, 10);

/* Whether the interrupt's delivery still names the processor going away. */
static bool irq_needs_fixup(struct irq_data *d)
{
	const struct cpumask *m = irq_data_get_effective_affinity_mask(d);
	unsigned int cpu = smp_processor_id();

	if (cpumask_empty(m))
		m = irq_data_get_affinity_mask(d);

	/*
	 * A mask that names another processor but no online one is stale: move
	 * the interrupt anyway, and say so.
	 */
	if (cpumask_any_but(m, cpu) < nr_cpu_ids && cpumask_any_and(m, cpu_online_mask) >= nr_cpu_ids) {
		pr_warn("Eff. affinity %*pbl of IRQ %u contains only offline CPUs after offlining CPU %u\n",
			cpumask_pr_args(m), d->irq, cpu);
		return true;
	}
	return cpumask_test_cpu(cpu, m);
}

/* Moves one interrupt; returns whether its affinity had to be broken. */
static bool migrate_one_irq(struct irq_desc *desc)
{
	struct irq_data *d = irq_desc_get_irq_data(desc);
	struct irq_chip *chip = d->chip;

	if (!chip || !chip->irq_set_affinity) {
		pr_debug("IRQ %u: Unable to migrate away\n", d->irq);
		return false;
	}

	if (irqd_has(d, IRQD_PER_CPU) || !irqd_is_started(d) || !irq_needs_fixup(d)) {
		/* Drop a pending move whose every target is offline. */
		irq_fixup_move_pending(desc, false);
		return false;
	}

	irq_force_complete_move(desc);

	const struct cpumask *affinity;
	if (irq_fixup_move_pending(desc, true))
		affinity = &desc->pending_mask;
	else
		affinity = irq_data_get_affinity_mask(d);

	bool maskchip = !irqd_has(d, IRQD_MOVE_PCNTXT) && !irqd_irq_masked(d);
	if (maskchip && chip->irq_mask)
		chip->irq_mask(d);

	bool brokeaff = false;
	if (cpumask_any_and(affinity, cpu_online_mask) >= nr_cpu_ids) {
		if (irqd_affinity_is_managed(d)) {
			/* A managed interrupt stays with its processors: shut it down until one returns. */
			irqd_set(d, IRQD_MANAGED_SHUTDOWN);
			irq_shutdown_and_deactivate(desc);
			return false;
		}
		affinity = cpu_online_mask;
		brokeaff = true;
	}

	/* Not forced: a forced write would keep the outgoing processor. */
	int err = irq_do_set_affinity(d, affinity, false);
	if (err) {
		if (__ratelimit(&migrate_rs))
			pr_warn("IRQ%u: set affinity failed(%d).\n", d->irq, err);
		brokeaff = false;
	}

	if (maskchip && chip->irq_unmask)
		chip->irq_unmask(d);
	return brokeaff;
}

void irq_migrate_all_off_this_cpu(void)
{
	unsigned int irq;

	for_each_active_irq(irq) {
		struct irq_desc *desc = irq_to_desc(irq);
		if (!desc)
			continue;
		raw_spin_lock(&desc->lock);
		bool affinity_broken = migrate_one_irq(desc);
		raw_spin_unlock(&desc->lock);

		if (affinity_broken && __ratelimit(&migrate_rs))
			pr_debug("IRQ %u: no longer affine to CPU%u\n", irq, smp_processor_id());
	}
}

/*
 * A processor came online: managed lines that include it and were shut
 * down for want of a processor start again; the others get their
 * affinity applied again so the newcomer is used.
 */
static void irq_restore_affinity_of_irq(struct irq_desc *desc, unsigned int cpu)
{
	struct irq_data *data = irq_desc_get_irq_data(desc);
	const struct cpumask *affinity = irq_data_get_affinity_mask(data);

	if (!irqd_affinity_is_managed(data) || !desc->action || !data->chip ||
	    !cpumask_test_cpu(cpu, affinity))
		return;
	if (irqd_is_managed_and_shutdown(data)) {
		irq_startup(desc, true, false);
		return;
	}
	/* A single-target line is left where it is: it keeps working. */
	if (!irqd_has(data, IRQD_SINGLE_TARGET))
		irq_set_affinity_locked(data, affinity, false);
}

int irq_affinity_online_cpu(unsigned int cpu)
{
	unsigned int irq;

	mutex_lock(&sparse_irq_lock);
	for_each_active_irq(irq) {
		struct irq_desc *desc = irq_to_desc(irq);
		if (!desc)
			continue;
		raw_spin_lock_irq(&desc->lock);
		irq_restore_affinity_of_irq(desc, cpu);
		raw_spin_unlock_irq(&desc->lock);
	}
	mutex_unlock(&sparse_irq_lock);
	return 0;
}
