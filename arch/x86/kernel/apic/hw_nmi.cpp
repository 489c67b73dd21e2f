// SPDX-License-Identifier: GPL-2.0
/* Processor backtraces on demand: an NMI to each asked-for processor. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/nmi.h>
#include <asm/apic.h>
#include <asm/nmi.h>
#include <asm/irq_vectors.h>


static void nmi_raise_cpu_backtrace(const struct cpumask *mask)
{
	apic->send_IPI_mask(mask, NMI_VECTOR);
}

bool arch_trigger_cpumask_backtrace(const struct cpumask *mask, bool exclude_self)
{
	nmi_trigger_cpumask_backtrace(mask, exclude_self, nmi_raise_cpu_backtrace);
	return true;
}

static int nmi_cpu_backtrace_handler(unsigned int cmd, struct pt_regs *regs)
{
	return nmi_cpu_backtrace(regs) ? NMI_HANDLED : NMI_DONE;
}

static int __init register_nmi_cpu_backtrace_handler(void)
{
	register_nmi_handler(NMI_LOCAL, nmi_cpu_backtrace_handler, 0, "arch_bt");
	return 0;
}
early_initcall(register_nmi_cpu_backtrace_handler);
