// SPDX-License-Identifier: GPL-2.0
/*
 * The interrupt layer's /proc views: the table /proc/interrupts and the
 * per-interrupt files of /proc/irq/<n>. The show routines are complete;
 * the directories are created once the proc file system exists.
 */
#include <tarvo/kernel.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/interrupt.h>
#include <tarvo/seq_file.h>
#include <tarvo/bitmap.h>
#include "internals.h"

void register_irq_proc(unsigned int irq, struct irq_desc *desc) { }
void unregister_irq_proc(unsigned int irq, struct irq_desc *desc) { }
void register_handler_proc(unsigned int irq, struct irqaction *action) { }
void unregister_handler_proc(unsigned int irq, struct irqaction *action) { }

__weak int arch_show_interrupts(struct seq_file *p, int prec)
{
	return 0;
}

int irq_proc_prec(int nr)
{
	int prec = 3;
	for (long long j = 1000; prec < 10 && j <= nr; ++prec)
		j *= 10;
	return prec;
}

int show_interrupts(struct seq_file *p, void *v)
{
	static int prec;
	int i = *(loff_t *)v;
	unsigned int j;
	if (i > nr_irqs)
		return 0;
	if (i == nr_irqs)
		return arch_show_interrupts(p, prec);
	if (i == 0) {
		prec = irq_proc_prec(nr_irqs);
		seq_printf(p, "%*s", prec + 8, "");
		for_each_online_cpu(j)
			seq_printf(p, "CPU%-8d", j);
		seq_putc(p, '\n');
	}
	struct irq_desc *desc = irq_to_desc(i);
	if (!desc || irq_settings_has(desc, IRQ_HIDDEN))
		return 0;
	unsigned int any_count = 0;
	for_each_online_cpu(j)
		any_count |= desc->kstat_irqs ? desc->kstat_irqs[j] : 0;
	struct irqaction *action = desc->action;
	if ((!action || action == &chained_action) && !any_count)
		return 0;

	seq_printf(p, "%*d: ", prec, i);
	for_each_online_cpu(j)
		seq_printf(p, "%10u ", desc->kstat_irqs ? desc->kstat_irqs[j] : 0);
	unsigned long flags;
	raw_spin_lock_irqsave(&desc->lock, flags);
	struct irq_chip *chip = desc->irq_data.chip;
	if (chip) {
		if (chip->irq_print_chip)
			chip->irq_print_chip(&desc->irq_data, p);
		else if (chip->name)
			seq_printf(p, " %8s", chip->name);
		else
			seq_printf(p, " %8s", "-");
	} else {
		seq_printf(p, " %8s", "None");
	}
	if (desc->irq_data.domain)
		seq_printf(p, " %*lu", prec, desc->irq_data.hwirq);
	else
		seq_printf(p, " %*s", prec, "");
	if (desc->name)
		seq_printf(p, "-%-8s", desc->name);
	action = desc->action;
	if (action) {
		seq_printf(p, "  %s", action->name);
		while ((action = action->next) != nullptr)
			seq_printf(p, ", %s", action->name);
	}
	seq_putc(p, '\n');
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	return 0;
}

/* /proc/irq/<n>/ read routines; the private data is the number. */
static struct irq_desc *proc_desc(struct seq_file *m)
{
	return irq_to_desc((unsigned int)(unsigned long)m->private_);
}

int irq_affinity_proc_show(struct seq_file *m, void *v)
{
	struct irq_desc *desc = proc_desc(m);
	const struct cpumask *mask = irqd_is_setaffinity_pending(&desc->irq_data) ? &desc->pending_mask
										   : &desc->irq_common_data.affinity;
	seq_printf(m, "%*pb\n", cpumask_pr_args(mask));
	return 0;
}

int irq_affinity_list_proc_show(struct seq_file *m, void *v)
{
	struct irq_desc *desc = proc_desc(m);
	const struct cpumask *mask = irqd_is_setaffinity_pending(&desc->irq_data) ? &desc->pending_mask
										   : &desc->irq_common_data.affinity;
	seq_printf(m, "%*pbl\n", cpumask_pr_args(mask));
	return 0;
}

int irq_affinity_hint_proc_show(struct seq_file *m, void *v)
{
	struct irq_desc *desc = proc_desc(m);
	struct cpumask mask;
	unsigned long flags;

	cpumask_clear(&mask);
	raw_spin_lock_irqsave(&desc->lock, flags);
	if (desc->affinity_hint)
		cpumask_copy(&mask, desc->affinity_hint);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	seq_printf(m, "%*pb\n", cpumask_pr_args(&mask));
	return 0;
}

/* /proc/irq/default_smp_affinity. */
int default_affinity_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%*pb\n", cpumask_pr_args(&irq_default_affinity));
	return 0;
}

/* The write side on a kernel copy of the text: a mask without an online
 * processor is refused and changes nothing. */
int write_default_affinity_text(const char *buffer, size_t count)
{
	struct cpumask new_value;

	cpumask_clear(&new_value);
	int err = bitmap_parse(buffer, count, cpumask_bits(&new_value), nr_cpu_ids);
	if (err)
		return err;
	if (!cpumask_intersects(&new_value, cpu_online_mask))
		return -EINVAL;
	cpumask_copy(&irq_default_affinity, &new_value);
	return (int)count;
}

int irq_node_proc_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%d\n", proc_desc(m)->irq_common_data.node);
	return 0;
}

int irq_effective_aff_proc_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%*pb\n", cpumask_pr_args(&proc_desc(m)->irq_common_data.effective_affinity));
	return 0;
}

int irq_effective_aff_list_proc_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%*pbl\n", cpumask_pr_args(&proc_desc(m)->irq_common_data.effective_affinity));
	return 0;
}

int irq_spurious_proc_show(struct seq_file *m, void *v)
{
	struct irq_desc *desc = proc_desc(m);
	seq_printf(m, "count %u\nunhandled %u\nlast_unhandled %u ms\n", desc->irq_count, desc->irqs_unhandled,
		   (unsigned int)(desc->last_unhandled * (1000 / IRQ_HZ)));
	return 0;
}

/* The write routine of smp_affinity (type 0, a hexadecimal mask) and
 * smp_affinity_list (type 1, a list), on a kernel copy of the text. */
bool no_irq_affinity;
int write_irq_affinity_text(int type, unsigned int irq, const char *buffer, size_t count)
{
	if (!irq_can_set_affinity_usr(irq) || no_irq_affinity)
		return -EIO;
	struct cpumask new_value;
	cpumask_clear(&new_value);
	int err = type ? bitmap_parselist(buffer, cpumask_bits(&new_value), nr_cpu_ids)
		       : bitmap_parse(buffer, count, cpumask_bits(&new_value), nr_cpu_ids);
	if (err)
		return err;
	if (!cpumask_intersects(&new_value, cpu_online_mask))
		return -EINVAL;
	err = irq_set_affinity(irq, &new_value);
	return err ? err : (int)count;
}
