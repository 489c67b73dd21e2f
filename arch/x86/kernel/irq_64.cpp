// SPDX-License-Identifier: GPL-2.0
/* The per-processor hard-interrupt stacks. */
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>
#include <tarvo/vmalloc.h>
#include <tarvo/mm.h>
#include <asm/page_types.h>
#include <asm/pgtable.h>
#include <asm/irq_stack.h>

struct irq_stack {
	char stack[IRQ_STACK_SIZE];
};

static DEFINE_PER_CPU_PAGE_ALIGNED(struct irq_stack, irq_stack_backing_store);
DEFINE_PER_CPU(unsigned long *, hardirq_stack_ptr);
DEFINE_PER_CPU(bool, hardirq_stack_inuse);

/* Maps the processor's backing store with a guard page behind it and
 * publishes its top word. */
int irq_init_percpu_irqstack(unsigned int cpu)
{
	if (per_cpu(hardirq_stack_ptr, cpu))
		return 0;

	char *store = per_cpu_ptr(&irq_stack_backing_store, cpu)->stack;
	struct page *pages[IRQ_STACK_SIZE / PAGE_SIZE];
	for (unsigned int i = 0; i < ARRAY_SIZE(pages); i++)
		pages[i] = pfn_to_page(per_cpu_ptr_to_phys(store + i * PAGE_SIZE) >> PAGE_SHIFT);

	char *va = (char *)vmap(pages, ARRAY_SIZE(pages), VM_MAP, PAGE_KERNEL);
	if (!va)
		return -ENOMEM;
	per_cpu(hardirq_stack_ptr, cpu) = (unsigned long *)(va + IRQ_STACK_SIZE) - 1;
	return 0;
}
