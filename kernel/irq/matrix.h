/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The vector matrix's records, visible to its tests. */
#include <tarvo/types.h>
#include <tarvo/bitops.h>

#define IRQ_MATRIX_BITS 256
#define IRQ_MATRIX_SIZE (BITS_TO_LONGS(IRQ_MATRIX_BITS))

struct cpumap {
	unsigned int available;
	unsigned int allocated;
	unsigned int managed;
	unsigned int managed_allocated;
	bool initialized;
	bool online;
	unsigned long alloc_map[IRQ_MATRIX_SIZE];
	unsigned long managed_map[IRQ_MATRIX_SIZE];
};

struct irq_matrix {
	unsigned int matrix_bits;
	unsigned int alloc_start;
	unsigned int alloc_end;
	unsigned int alloc_size;
	unsigned int global_available;
	unsigned int global_reserved;
	unsigned int systembits_inalloc;
	unsigned int total_allocated;
	unsigned int online_maps;
	struct cpumap *maps;
	unsigned long scratch_map[IRQ_MATRIX_SIZE];
	unsigned long system_map[IRQ_MATRIX_SIZE];
};

/* Per-processor operations on a named processor (the plain forms act on the caller's). */
void __irq_matrix_online(struct irq_matrix *m, unsigned int cpu);
void __irq_matrix_offline(struct irq_matrix *m, unsigned int cpu);
void __irq_matrix_assign(struct irq_matrix *m, unsigned int cpu, unsigned int bit);
void __irq_matrix_assign_system(struct irq_matrix *m, unsigned int cpu, unsigned int bit, bool replace);
unsigned int __irq_matrix_available(struct irq_matrix *m, unsigned int cpu, bool cpudown);
unsigned int __irq_matrix_allocated(struct irq_matrix *m, unsigned int cpu);
