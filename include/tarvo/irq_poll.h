/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Interrupt polling: a driver's completion interrupt schedules its
 * irq_poll, and the IRQ_POLL_SOFTIRQ handler calls poll(iop, weight) in
 * round-robin order with a shared budget, so a flood of completions does
 * not keep the processor in hard-interrupt context.
 */
#include <tarvo/list.h>

struct irq_poll;
typedef int(irq_poll_fn)(struct irq_poll *, int);

struct irq_poll {
	struct list_head list;
	unsigned long state;
	int weight;
	irq_poll_fn *poll;
};

enum {
	IRQ_POLL_F_SCHED = 0,   /* queued or being polled; owned by the poller */
	IRQ_POLL_F_DISABLE = 1, /* being disabled */
};

/* Work allowed per softirq run. */
extern int irq_poll_budget;

extern "C" {
void irq_poll_sched(struct irq_poll *iop);
void irq_poll_init(struct irq_poll *iop, int weight, irq_poll_fn *poll_fn);
void irq_poll_complete(struct irq_poll *iop);
void __irq_poll_complete(struct irq_poll *iop);
void irq_poll_enable(struct irq_poll *iop);
void irq_poll_disable(struct irq_poll *iop);
int irq_poll_setup(void);
int irq_poll_cpu_dead(unsigned int cpu);
}
