/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* What the interrupt layer's files share among themselves. */
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/mutex.h>
#include <tarvo/percpu.h>

extern struct mutex sparse_irq_lock;
extern struct irqaction chained_action;

/* The hard-interrupt bits of the preemption count. */
#define IRQ_HARDIRQ_OFFSET 0x10000
#define IRQ_HARDIRQ_MASK 0xF0000
static inline bool in_hardirq_context(void) { return preempt_count() & IRQ_HARDIRQ_MASK; }

unsigned int arch_dynirq_lower_bound(unsigned int from);
int arch_probe_nr_irqs(void);
int arch_early_irq_init(void);

static inline void irq_state_set_disabled(struct irq_desc *desc) { irqd_set(&desc->irq_data, IRQD_IRQ_DISABLED); }
static inline void irq_state_set_masked(struct irq_desc *desc) { irqd_set(&desc->irq_data, IRQD_IRQ_MASKED); }

int __irq_get_irqchip_state(struct irq_data *data, enum irqchip_irq_state which, bool *state);
void __synchronize_hardirq(struct irq_desc *desc, bool sync_chip);
int __setup_irq(unsigned int irq, struct irq_desc *desc, struct irqaction *new_);
bool irq_fixup_move_pending(struct irq_desc *desc, bool force_clear);

/* /proc registration; no-ops until /proc exists. */
void register_irq_proc(unsigned int irq, struct irq_desc *desc);
void unregister_irq_proc(unsigned int irq, struct irq_desc *desc);
void register_handler_proc(unsigned int irq, struct irqaction *action);
void unregister_handler_proc(unsigned int irq, struct irqaction *action);

/* Wake and stop handler threads. */
int setup_irq_thread(struct irqaction *new_, unsigned int irq, bool secondary);
void irq_thread_stop(struct irqaction *action);

/* Scheduling of the software resend. */
void irq_resend_schedule(void);
void resend_irqs(unsigned long arg);
extern unsigned long irqs_resend[];

/* The tick count, once the timekeeping code provides one; 0 until then. */
extern unsigned long jiffies __attribute__((weak));
static inline unsigned long irq_jiffies(void) { return &jiffies ? READ_ONCE(jiffies) : 0; }
#define IRQ_HZ 250
