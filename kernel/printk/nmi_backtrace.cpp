// SPDX-License-Identifier: GPL-2.0
/*
 * Backtraces of a set of processors: the requester marks them in a mask and
 * raises an NMI on them; each prints its own state from its NMI handler and
 * clears its bit. One request runs at a time; a second is dropped.
 */
#include <tarvo/kernel.h>
#include <tarvo/nmi.h>
#include <tarvo/printk.h>
#include <tarvo/smp.h>
#include <tarvo/delay.h>
#include <tarvo/moduleparam.h>
#include <tarvo/bitops.h>
#include <tarvo/preempt.h>
#include <asm/ptrace.h>
#include <asm/traps.h>

static struct cpumask backtrace_mask;
static unsigned long backtrace_flag;
static bool backtrace_idle;

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "nmi_backtrace."
module_param(backtrace_idle, bool, 0644);

void nmi_trigger_cpumask_backtrace(const struct cpumask *mask, bool exclude_self,
				   void (*raise)(const struct cpumask *mask))
{
	int this_cpu = get_cpu();

	if (test_and_set_bit(0, &backtrace_flag)) {
		/* Somebody else is already printing them all. */
		put_cpu();
		return;
	}

	cpumask_copy(&backtrace_mask, mask);
	if (exclude_self)
		cpumask_clear_cpu(this_cpu, &backtrace_mask);

	if (cpumask_test_cpu(this_cpu, &backtrace_mask))
		nmi_cpu_backtrace(nullptr);

	if (!cpumask_empty(&backtrace_mask)) {
		pr_info("Sending NMI from CPU %d to CPUs %*pbl:\n", this_cpu, cpumask_pr_args(&backtrace_mask));
		raise(&backtrace_mask);
	}

	/* Give them ten seconds at most. */
	for (int i = 0; i < 10 * 1000; i++) {
		if (cpumask_empty(&backtrace_mask))
			break;
		mdelay(1);
		touch_softlockup_watchdog();
	}

	printk_trigger_flush();
	clear_bit_unlock(0, &backtrace_flag);
	put_cpu();
}

bool nmi_cpu_backtrace(struct pt_regs *regs)
{
	int cpu = smp_processor_id();
	unsigned long flags;

	if (!cpumask_test_cpu(cpu, &backtrace_mask))
		return false;

	printk_cpu_sync_get_irqsave(flags);
	if (!backtrace_idle && regs && cpu_in_idle(instruction_pointer(regs))) {
		pr_warn("NMI backtrace for cpu %d skipped: idling at %pS\n", cpu, (void *)instruction_pointer(regs));
	} else {
		pr_warn("NMI backtrace for cpu %d\n", cpu);
		if (regs)
			show_regs(regs);
		else
			dump_stack();
	}
	printk_cpu_sync_put_irqrestore(flags);
	cpumask_clear_cpu(cpu, &backtrace_mask);
	return true;
}
