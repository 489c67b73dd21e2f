/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _ASM_X86_IRQ_REGS_H
#define _ASM_X86_IRQ_REGS_H

#include <tarvo/percpu.h>

struct pt_regs;

/* The registers of the context the interrupt being handled interrupted;
 * NULL outside interrupt handling. */
DECLARE_PER_CPU(struct pt_regs *, __irq_regs);

static inline struct pt_regs *get_irq_regs(void)
{
	return this_cpu_read(__irq_regs);
}

#endif
