/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _TARVO_NMI_H
#define _TARVO_NMI_H

#include <tarvo/types.h>
#include <tarvo/cpumask.h>

struct pt_regs;

void touch_softlockup_watchdog(void);

/* Backtraces of other processors, printed by each from its NMI handler. */
void nmi_trigger_cpumask_backtrace(const struct cpumask *mask, bool exclude_self,
				   void (*raise)(const struct cpumask *mask));
bool nmi_cpu_backtrace(struct pt_regs *regs);
bool arch_trigger_cpumask_backtrace(const struct cpumask *mask, bool exclude_self);

static inline bool trigger_all_cpu_backtrace(void)
{
	return arch_trigger_cpumask_backtrace(cpu_online_mask, false);
}

static inline bool trigger_allbutself_cpu_backtrace(void)
{
	return arch_trigger_cpumask_backtrace(cpu_online_mask, true);
}

static inline bool trigger_cpumask_backtrace(const struct cpumask *mask)
{
	return arch_trigger_cpumask_backtrace(mask, false);
}

static inline bool trigger_single_cpu_backtrace(int cpu)
{
	return arch_trigger_cpumask_backtrace(cpumask_of(cpu), false);
}

/* True while ip lies in the code a processor runs while it rests. */
bool cpu_in_idle(unsigned long ip);

#endif
