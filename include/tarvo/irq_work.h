/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * irq_work: a callback queued from any context, NMI included, and run soon
 * in hard-interrupt context from a self-interrupt on vector 0xf6, or from
 * the next tick for lazy work.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/atomic.h>
#include <tarvo/llist.h>

#define IRQ_WORK_PENDING 0x01
#define IRQ_WORK_BUSY 0x02
#define IRQ_WORK_LAZY 0x04
#define IRQ_WORK_HARD_IRQ 0x08
#define IRQ_WORK_CLAIMED (IRQ_WORK_PENDING | IRQ_WORK_BUSY)
#define CSD_TYPE_IRQ_WORK 0x20

struct __call_single_node {
	struct llist_node llist;
	atomic_t flags;
	u16 src, dst;
};

struct irq_work {
	struct __call_single_node node;
	void (*func)(struct irq_work *);
	struct task_struct *irqwait;
};

#define IRQ_WORK_INIT_FLAGS(_func, _flags) { { { nullptr }, { _flags }, 0, 0 }, _func, nullptr }
#define IRQ_WORK_INIT(_func) IRQ_WORK_INIT_FLAGS(_func, 0)
#define IRQ_WORK_INIT_LAZY(_func) IRQ_WORK_INIT_FLAGS(_func, IRQ_WORK_LAZY)
#define IRQ_WORK_INIT_HARD(_func) IRQ_WORK_INIT_FLAGS(_func, IRQ_WORK_HARD_IRQ)
#define DEFINE_IRQ_WORK(name, _f) struct irq_work name = IRQ_WORK_INIT(_f)

static inline void init_irq_work(struct irq_work *work, void (*func)(struct irq_work *))
{
	*work = (struct irq_work)IRQ_WORK_INIT(func);
}
static inline bool irq_work_is_pending(struct irq_work *work) { return atomic_read(&work->node.flags) & IRQ_WORK_PENDING; }
static inline bool irq_work_is_busy(struct irq_work *work) { return atomic_read(&work->node.flags) & IRQ_WORK_BUSY; }

extern "C" {
bool irq_work_queue(struct irq_work *work);
bool irq_work_queue_on(struct irq_work *work, int cpu);
void irq_work_run(void);
void irq_work_tick(void);
bool irq_work_needs_cpu(void);
void irq_work_sync(struct irq_work *work);
void irq_work_single(void *arg);
void arch_irq_work_raise(void);
}
/* The local APIC's send-to-self and end-of-interrupt, once the APIC
 * driver provides them; without them queued work waits for the tick. */
extern void (*irq_work_apic_self_ipi)(unsigned int vector);
extern void (*irq_work_apic_eoi)(void);
