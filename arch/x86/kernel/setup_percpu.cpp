// SPDX-License-Identifier: GPL-2.0
/* Processor numbers, the per-CPU preemption counter, and the switch of a
 * processor to the descriptor table in its own per-CPU area; the areas
 * themselves are built by setup_per_cpu_areas() (mm/percpu.cpp). */
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>
#include <asm/desc.h>
#include <asm/processor.h>

unsigned int nr_cpu_ids = 1;
DEFINE_PER_CPU(unsigned int, __preempt_count);

/* Loads the processor's own copy of the descriptor table. */
void load_direct_gdt(int cpu)
{
	struct desc_ptr gdt_descr;
	gdt_descr.address = (unsigned long)&per_cpu(gdt_page, cpu);
	gdt_descr.size = sizeof(struct gdt_page) - 1;
	native_load_gdt(&gdt_descr);
}

/* Called on the processor itself once its per-CPU area exists; the GS base
 * already points there. */
void switch_to_new_gdt(int cpu)
{
	load_direct_gdt(cpu);
}
