// SPDX-License-Identifier: GPL-2.0
/*
 * The vector matrix: a fixed range of bits on every processor, handed out
 * one at a time on a processor chosen from a mask. System bits are taken
 * everywhere, managed reservations are set aside per processor, and a
 * global count tracks vectors promised but not yet allocated. Callers
 * serialise every operation.
 */
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/bitmap.h>
#include <tarvo/bitops.h>
#include <tarvo/percpu.h>
#include <tarvo/printk.h>
#include <tarvo/irq.h>
#include "matrix.h"

struct irq_matrix *irq_alloc_matrix(unsigned int matrix_bits, unsigned int alloc_start, unsigned int alloc_end)
{
	if (matrix_bits > IRQ_MATRIX_BITS)
		return nullptr;
	struct irq_matrix *m = (struct irq_matrix *)kzalloc(sizeof(*m), GFP_KERNEL);
	if (!m)
		return nullptr;
	m->matrix_bits = matrix_bits;
	m->alloc_start = alloc_start;
	m->alloc_end = alloc_end;
	m->alloc_size = alloc_end - alloc_start;
	m->maps = (struct cpumap *)kcalloc(NR_CPUS, sizeof(struct cpumap), GFP_KERNEL);
	if (!m->maps) {
		kfree(m);
		return nullptr;
	}
	return m;
}

static unsigned int matrix_alloc_area(struct irq_matrix *m, struct cpumap *cm, bool managed)
{
	unsigned int end = m->alloc_end;
	bitmap_or(m->scratch_map, cm->managed_map, m->system_map, end);
	bitmap_or(m->scratch_map, m->scratch_map, cm->alloc_map, end);
	unsigned int area = find_next_zero_bit(m->scratch_map, end, m->alloc_start);
	if (area >= end)
		return area;
	if (managed)
		set_bit(area, cm->managed_map);
	else
		set_bit(area, cm->alloc_map);
	return area;
}

static unsigned int matrix_find_best_cpu(struct irq_matrix *m, const struct cpumask *msk)
{
	unsigned int cpu, best_cpu = UINT_MAX, maxavl = 0;
	for_each_cpu(cpu, msk) {
		struct cpumap *cm = &m->maps[cpu];
		if (!cm->online || cm->available <= maxavl)
			continue;
		best_cpu = cpu;
		maxavl = cm->available;
	}
	return best_cpu;
}

static unsigned int matrix_find_best_cpu_managed(struct irq_matrix *m, const struct cpumask *msk)
{
	unsigned int cpu, best_cpu = UINT_MAX, allocated = UINT_MAX;
	for_each_cpu(cpu, msk) {
		struct cpumap *cm = &m->maps[cpu];
		if (!cm->online || cm->managed_allocated > allocated)
			continue;
		best_cpu = cpu;
		allocated = cm->managed_allocated;
	}
	return best_cpu;
}

void __irq_matrix_online(struct irq_matrix *m, unsigned int cpu)
{
	struct cpumap *cm = &m->maps[cpu];
	BUG_ON(cm->online);
	if (!cm->initialized) {
		cm->available = m->alloc_size;
		cm->available -= cm->managed + m->systembits_inalloc;
		cm->initialized = true;
	}
	m->global_available += cm->available;
	cm->online = true;
	m->online_maps++;
}

void __irq_matrix_offline(struct irq_matrix *m, unsigned int cpu)
{
	struct cpumap *cm = &m->maps[cpu];
	m->global_available -= cm->available;
	cm->online = false;
	m->online_maps--;
}

void __irq_matrix_assign_system(struct irq_matrix *m, unsigned int cpu, unsigned int bit, bool replace)
{
	struct cpumap *cm = &m->maps[cpu];
	BUG_ON(bit > m->matrix_bits);
	BUG_ON(m->online_maps > 1 || (m->online_maps && !replace));
	set_bit(bit, m->system_map);
	if (replace) {
		BUG_ON(!test_and_clear_bit(bit, cm->alloc_map));
		cm->allocated--;
		m->total_allocated--;
	}
	if (bit >= m->alloc_start && bit < m->alloc_end)
		m->systembits_inalloc++;
}

int irq_matrix_reserve_managed(struct irq_matrix *m, const struct cpumask *msk)
{
	unsigned int cpu, failed_cpu;
	for_each_cpu(cpu, msk) {
		struct cpumap *cm = &m->maps[cpu];
		unsigned int bit = matrix_alloc_area(m, cm, true);
		if (bit >= m->alloc_end)
			goto cleanup;
		cm->managed++;
		if (cm->online) {
			cm->available--;
			m->global_available--;
		}
	}
	return 0;
cleanup:
	failed_cpu = cpu;
	for_each_cpu(cpu, msk) {
		if (cpu == failed_cpu)
			break;
		irq_matrix_remove_managed(m, cpumask_of(cpu));
	}
	return -ENOSPC;
}

void irq_matrix_remove_managed(struct irq_matrix *m, const struct cpumask *msk)
{
	unsigned int cpu;
	for_each_cpu(cpu, msk) {
		struct cpumap *cm = &m->maps[cpu];
		if (WARN_ON_ONCE(!cm->managed))
			continue;
		bitmap_andnot(m->scratch_map, cm->managed_map, cm->alloc_map, m->matrix_bits);
		unsigned int bit = find_first_bit(m->scratch_map, m->matrix_bits);
		if (WARN_ON_ONCE(bit >= m->alloc_end))
			continue;
		clear_bit(bit, cm->managed_map);
		cm->managed--;
		if (cm->online) {
			cm->available++;
			m->global_available++;
		}
	}
}

int irq_matrix_alloc_managed(struct irq_matrix *m, const struct cpumask *msk, unsigned int *mapped_cpu)
{
	if (cpumask_empty(msk))
		return -EINVAL;
	unsigned int cpu = matrix_find_best_cpu_managed(m, msk);
	if (cpu == UINT_MAX)
		return -ENOSPC;
	struct cpumap *cm = &m->maps[cpu];
	unsigned int end = m->alloc_end;
	bitmap_andnot(m->scratch_map, cm->managed_map, cm->alloc_map, end);
	unsigned int bit = find_first_bit(m->scratch_map, end);
	if (bit >= end)
		return -ENOSPC;
	set_bit(bit, cm->alloc_map);
	cm->allocated++;
	cm->managed_allocated++;
	m->total_allocated++;
	*mapped_cpu = cpu;
	return bit;
}

void __irq_matrix_assign(struct irq_matrix *m, unsigned int cpu, unsigned int bit)
{
	struct cpumap *cm = &m->maps[cpu];
	if (WARN_ON_ONCE(bit < m->alloc_start || bit >= m->alloc_end))
		return;
	if (WARN_ON_ONCE(test_and_set_bit(bit, cm->alloc_map)))
		return;
	cm->allocated++;
	m->total_allocated++;
	cm->available--;
	m->global_available--;
}

void irq_matrix_reserve(struct irq_matrix *m)
{
	if (m->global_reserved == m->global_available)
		pr_warn("Interrupt reservation exceeds available resources\n");
	m->global_reserved++;
}

void irq_matrix_remove_reserved(struct irq_matrix *m)
{
	m->global_reserved--;
}

int irq_matrix_alloc(struct irq_matrix *m, const struct cpumask *msk, bool reserved, unsigned int *mapped_cpu)
{
	if (cpumask_empty(msk))
		return -EINVAL;
	unsigned int cpu = matrix_find_best_cpu(m, msk);
	if (cpu == UINT_MAX)
		return -ENOSPC;
	struct cpumap *cm = &m->maps[cpu];
	unsigned int bit = matrix_alloc_area(m, cm, false);
	if (bit >= m->alloc_end)
		return -ENOSPC;
	cm->allocated++;
	cm->available--;
	m->total_allocated++;
	m->global_available--;
	if (reserved)
		m->global_reserved--;
	*mapped_cpu = cpu;
	return bit;
}

void irq_matrix_free(struct irq_matrix *m, unsigned int cpu, unsigned int bit, bool managed)
{
	struct cpumap *cm = &m->maps[cpu];
	if (WARN_ON_ONCE(bit < m->alloc_start || bit >= m->alloc_end))
		return;
	if (WARN_ON_ONCE(!test_and_clear_bit(bit, cm->alloc_map)))
		return;
	cm->allocated--;
	if (managed)
		cm->managed_allocated--;
	if (cm->online)
		m->total_allocated--;
	if (!managed) {
		cm->available++;
		if (cm->online)
			m->global_available++;
	}
}

unsigned int __irq_matrix_available(struct irq_matrix *m, unsigned int cpu, bool cpudown)
{
	struct cpumap *cm = &m->maps[cpu];
	if (!cpudown)
		return m->global_available;
	return m->global_available - cm->available;
}

unsigned int irq_matrix_reserved(struct irq_matrix *m)
{
	return m->global_reserved;
}

unsigned int __irq_matrix_allocated(struct irq_matrix *m, unsigned int cpu)
{
	struct cpumap *cm = &m->maps[cpu];
	return cm->allocated - cm->managed_allocated;
}

/* The calling processor's forms. */
void irq_matrix_online(struct irq_matrix *m) { __irq_matrix_online(m, smp_processor_id()); }
void irq_matrix_offline(struct irq_matrix *m) { __irq_matrix_offline(m, smp_processor_id()); }
void irq_matrix_assign(struct irq_matrix *m, unsigned int bit) { __irq_matrix_assign(m, smp_processor_id(), bit); }
void irq_matrix_assign_system(struct irq_matrix *m, unsigned int bit, bool replace)
{
	__irq_matrix_assign_system(m, smp_processor_id(), bit, replace);
}
unsigned int irq_matrix_available(struct irq_matrix *m, bool cpudown)
{
	return __irq_matrix_available(m, smp_processor_id(), cpudown);
}
unsigned int irq_matrix_allocated(struct irq_matrix *m) { return __irq_matrix_allocated(m, smp_processor_id()); }
