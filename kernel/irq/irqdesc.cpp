// SPDX-License-Identifier: GPL-2.0
/*
 * Interrupt descriptors: the sparse store from number to descriptor, range
 * allocation and release, start-up preallocation, lookup-and-lock and the
 * entry points that run a descriptor's flow handler.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/bitmap.h>
#include <tarvo/xarray.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/interrupt.h>
#include <tarvo/printk.h>
#include <tarvo/cmdline.h>
#include "internals.h"

int nr_irqs = NR_IRQS;
struct cpumask irq_default_affinity;
static bool default_affinity_set;
unsigned long kstat_irqs_total[NR_CPUS];

static DEFINE_XARRAY(irq_desc_tree);
static unsigned long allocated_irqs[BITS_TO_LONGS(IRQ_BITMAP_BITS)];
DEFINE_MUTEX(sparse_irq_lock);

struct irq_desc *irq_to_desc(unsigned int irq)
{
	return (struct irq_desc *)xa_load(&irq_desc_tree, irq);
}

static void free_masks_and_desc(struct irq_desc *desc)
{
	kfree(desc->kstat_irqs);
	kfree(desc);
}

static struct irq_desc *alloc_desc(int irq, int node, unsigned int flags, const struct cpumask *affinity, void *owner)
{
	struct irq_desc *desc = (struct irq_desc *)kzalloc(sizeof(*desc), GFP_KERNEL);
	if (!desc)
		return nullptr;
	desc->kstat_irqs = (unsigned int *)kcalloc(NR_CPUS, sizeof(unsigned int), GFP_KERNEL);
	if (!desc->kstat_irqs) {
		kfree(desc);
		return nullptr;
	}
	raw_spin_lock_init(&desc->lock);
	mutex_init(&desc->request_mutex);
	desc->status_use_accessors &= 0xFFE000F0U;
	desc->irq_common_data.state_use_accessors = IRQD_IRQ_DISABLED | IRQD_IRQ_MASKED;
	desc->irq_common_data.handler_data = nullptr;
	desc->irq_common_data.msi_desc = nullptr;
	desc->irq_data.common = &desc->irq_common_data;
	desc->irq_data.irq = irq;
	desc->irq_data.chip = &no_irq_chip;
	desc->irq_data.chip_data = nullptr;
	desc->handle_irq = handle_bad_irq;
	desc->depth = 1;
	desc->owner = owner;
	cpumask_copy(&desc->irq_common_data.affinity, affinity ? affinity : &irq_default_affinity);
	cpumask_clear(&desc->pending_mask);
	desc->irq_common_data.node = node < 0 ? 0 : node;
	desc->irq_common_data.state_use_accessors |= flags;
	return desc;
}

static int alloc_descs(unsigned int start, unsigned int cnt, int node, const struct irq_affinity_desc *affinity,
		       void *owner)
{
	for (unsigned int i = 0; i < cnt; i++) {
		const struct cpumask *mask = nullptr;
		unsigned int flags = 0;
		if (affinity) {
			flags = IRQD_AFFINITY_SET;
			if (affinity[i].is_managed)
				flags |= IRQD_AFFINITY_MANAGED | IRQD_MANAGED_SHUTDOWN;
			mask = &affinity[i].mask;
			node = 0;
		}
		struct irq_desc *desc = alloc_desc(start + i, node, flags, mask, owner);
		if (!desc) {
			while (i--) {
				struct irq_desc *d = (struct irq_desc *)xa_erase(&irq_desc_tree, start + i);
				free_masks_and_desc(d);
			}
			return -ENOMEM;
		}
		xa_store(&irq_desc_tree, start + i, desc, GFP_KERNEL);
	}
	bitmap_set(allocated_irqs, start, cnt);
	return start;
}

static int irq_expand_nr_irqs(unsigned int nr)
{
	if (nr > IRQ_BITMAP_BITS)
		return -ENOMEM;
	nr_irqs = nr;
	return 0;
}

int __irq_alloc_descs(int irq, unsigned int from, unsigned int cnt, int node, void *owner,
		      const struct irq_affinity_desc *affinity)
{
	if (!cnt)
		return -EINVAL;
	if (irq >= 0) {
		if (from > (unsigned)irq)
			return -EINVAL;
		from = irq;
	} else {
		from = arch_dynirq_lower_bound(from);
	}
	if (affinity)
		for (unsigned int i = 0; i < cnt; i++)
			if (cpumask_empty(&affinity[i].mask))
				return -EINVAL;

	mutex_lock(&sparse_irq_lock);
	int ret;
	unsigned long start = bitmap_find_next_zero_area(allocated_irqs, IRQ_BITMAP_BITS, from, cnt, 0);
	if (irq >= 0 && start != (unsigned)irq) {
		ret = -EEXIST;
		goto unlock;
	}
	if (start + cnt > (unsigned)nr_irqs) {
		ret = irq_expand_nr_irqs(start + cnt);
		if (ret)
			goto unlock;
	}
	ret = alloc_descs(start, cnt, node, affinity, owner);
unlock:
	mutex_unlock(&sparse_irq_lock);
	return ret;
}

static void free_desc(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc)
		return;
	unregister_irq_proc(irq, desc);
	xa_erase(&irq_desc_tree, irq);
	/* Lock-free readers run with interrupts off on this one processor;
	 * nobody can still hold the pointer once it is out of the tree. */
	free_masks_and_desc(desc);
}

void irq_free_descs(unsigned int from, unsigned int cnt)
{
	if (from >= (unsigned)nr_irqs || (from + cnt) > (unsigned)nr_irqs)
		return;
	mutex_lock(&sparse_irq_lock);
	for (unsigned int i = 0; i < cnt; i++)
		free_desc(from + i);
	bitmap_clear(allocated_irqs, from, cnt);
	mutex_unlock(&sparse_irq_lock);
}

unsigned int irq_get_next_irq(unsigned int offset)
{
	return find_next_bit(allocated_irqs, nr_irqs, offset);
}

extern "C" void __init early_irq_init(void)
{
	if (!default_affinity_set || cpumask_empty(&irq_default_affinity))
		cpumask_setall(&irq_default_affinity);

	int initcnt = arch_probe_nr_irqs();
	pr_info("NR_IRQS: %d, nr_irqs: %d, preallocated irqs: %d\n", NR_IRQS, nr_irqs, initcnt);
	if (WARN_ON(nr_irqs > IRQ_BITMAP_BITS))
		nr_irqs = IRQ_BITMAP_BITS;
	if (WARN_ON(initcnt > IRQ_BITMAP_BITS))
		initcnt = IRQ_BITMAP_BITS;
	if (initcnt > nr_irqs)
		nr_irqs = initcnt;
	for (int i = 0; i < initcnt; i++) {
		struct irq_desc *desc = alloc_desc(i, 0, 0, nullptr, nullptr);
		set_bit(i, allocated_irqs);
		if (desc)
			xa_store(&irq_desc_tree, i, desc, GFP_KERNEL);
	}
	arch_early_irq_init();
}

/* "irqaffinity=": the default affinity, always with the boot processor. */
int irq_affinity_setup(const char *str)
{
	cpumask_clear(&irq_default_affinity);
	if (bitmap_parselist(str, cpumask_bits(&irq_default_affinity), nr_cpu_ids))
		cpumask_clear(&irq_default_affinity);
	cpumask_set_cpu(0, &irq_default_affinity);
	default_affinity_set = true;
	return 1;
}

struct irq_desc *__irq_get_desc_lock(unsigned int irq, unsigned long *flags, bool bus, unsigned int check)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc)
		return nullptr;
	if (check & 1) {
		bool percpu = check & 2;
		if (percpu != irq_settings_has(desc, IRQ_PER_CPU_DEVID))
			return nullptr;
	}
	if (bus && desc->irq_data.chip->irq_bus_lock)
		desc->irq_data.chip->irq_bus_lock(&desc->irq_data);
	raw_spin_lock_irqsave(&desc->lock, *flags);
	return desc;
}

void __irq_put_desc_unlock(struct irq_desc *desc, unsigned long flags, bool bus)
{
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (bus && desc->irq_data.chip->irq_bus_sync_unlock)
		desc->irq_data.chip->irq_bus_sync_unlock(&desc->irq_data);
}

int handle_irq_desc(struct irq_desc *desc)
{
	if (!desc)
		return -EINVAL;
	if (WARN_ON_ONCE(irqd_has(&desc->irq_data, IRQD_HANDLE_ENFORCE_IRQCTX) && !in_hardirq_context()))
		return -EPERM;
	desc->handle_irq(desc);
	return 0;
}

int generic_handle_irq(unsigned int irq)
{
	return handle_irq_desc(irq_to_desc(irq));
}

int generic_handle_irq_safe(unsigned int irq)
{
	unsigned long flags;
	local_irq_save(flags);
	int ret = handle_irq_desc(irq_to_desc(irq));
	local_irq_restore(flags);
	return ret;
}

int generic_handle_domain_irq(struct irq_domain *domain, irq_hw_number_t hwirq)
{
	return handle_irq_desc(__irq_resolve_mapping(domain, hwirq, nullptr));
}

void kstat_incr_irqs_this_cpu(struct irq_desc *desc)
{
	desc->kstat_irqs[smp_processor_id()]++;
	kstat_irqs_total[smp_processor_id()]++;
	desc->tot_count++;
}

unsigned int kstat_irqs_cpu(unsigned int irq, int cpu)
{
	struct irq_desc *desc = irq_to_desc(irq);
	return desc && desc->kstat_irqs ? desc->kstat_irqs[cpu] : 0;
}

unsigned int kstat_irqs_usr(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (!desc)
		return 0;
	unsigned int sum = 0;
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		sum += desc->kstat_irqs[cpu];
	return sum;
}

/* Architecture hooks, with the defaults of a machine that has no say. */
__weak unsigned int arch_dynirq_lower_bound(unsigned int from)
{
	return from;
}

__weak int arch_probe_nr_irqs(void)
{
	return 16;
}

__weak int arch_early_irq_init(void)
{
	return 0;
}
