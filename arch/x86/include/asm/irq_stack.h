/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Each processor's hard-interrupt stack: 16 KiB of per-CPU memory mapped
 * again in the vmalloc area, so that an overflow runs into a guard page.
 * Interrupts from kernel mode switch onto it; its top word holds the stack
 * pointer they interrupted while it is in use.
 */
#include <tarvo/percpu.h>
#include <asm/page_types.h>
#include <asm/ptrace.h>

#define IRQ_STACK_SIZE (4 * PAGE_SIZE)

DECLARE_PER_CPU(unsigned long *, hardirq_stack_ptr);
DECLARE_PER_CPU(bool, hardirq_stack_inuse);

int irq_init_percpu_irqstack(unsigned int cpu);

/* The range of this processor's hard-interrupt stack, if it has one. */
static inline bool irq_stack_bounds(unsigned long *begin, unsigned long *end)
{
	unsigned long *top = this_cpu_read(hardirq_stack_ptr);

	if (!top)
		return false;
	*end = (unsigned long)(top + 1);
	*begin = *end - IRQ_STACK_SIZE;
	return true;
}

/*
 * Runs fn(regs, vector) on this processor's hard-interrupt stack: the
 * interrupted stack pointer goes into the top word, the call runs 16-byte
 * aligned below it, and the saved value brings the stack back.
 */
static __always_inline void call_on_irqstack(void (*fn)(struct pt_regs *, unsigned long), struct pt_regs *regs,
					     unsigned long vector, unsigned long *top)
{
	asm volatile("movq %%rsp, (%[top])\n\t"
		     "movq %[top], %%rsp\n\t"
		     "subq $8, %%rsp\n\t"
		     "call *%[fn]\n\t"
		     "movq 8(%%rsp), %%rsp\n\t"
		     : "+D"(regs), "+S"(vector), [top] "+r"(top)
		     : [fn] "r"(fn)
		     : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "memory", "cc");
}

/*
 * The body of an interrupt from kernel mode moves to the interrupt stack;
 * from user mode the task stack is empty anyway, and a nested interrupt is
 * already on the interrupt stack.
 */
static __always_inline void run_on_irqstack_cond(void (*fn)(struct pt_regs *, unsigned long), struct pt_regs *regs,
						 unsigned long arg)
{
	unsigned long *top = this_cpu_read(hardirq_stack_ptr);

	if (user_mode(regs) || this_cpu_read(hardirq_stack_inuse) || !top) {
		fn(regs, arg);
		return;
	}
	this_cpu_write(hardirq_stack_inuse, true);
	call_on_irqstack(fn, regs, arg, top);
	this_cpu_write(hardirq_stack_inuse, false);
}
