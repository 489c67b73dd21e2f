/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Hard-interrupt entry and exit: the interrupt levels of the preemption
 * count, and softirqs run at the last exit. */
#include <tarvo/preempt.h>

extern "C" {
void irq_enter(void);
void irq_enter_rcu(void);
void irq_exit(void);
void irq_exit_rcu(void);
}
