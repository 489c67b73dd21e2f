// SPDX-License-Identifier: GPL-2.0
/*
 * irq_work: claim with one atomic operation, push on a lock-free list of
 * this processor (one per processor: work runs where it was queued), and run from the irq-work vector's interrupt (or the
 * tick for lazy work). Lists are pushed at the head and taken whole, so
 * the newest work runs first.
 */
#include <tarvo/kernel.h>
#include <tarvo/irq_work.h>
#include <asm/irq_stack.h>
#include <tarvo/irqflags.h>
#include <tarvo/preempt.h>
#include <tarvo/percpu.h>
#include <tarvo/sched.h>
#include <tarvo/hardirq.h>
#include <tarvo/entry-common.h>
#include <tarvo/bug.h>
#include <tarvo/smp_call.h>
#include <tarvo/cpumask.h>
#include <asm/idtentry.h>
#include <asm/processor.h>
#include <asm/hw_irq.h>
#include <tarvo/tick.h>

static DEFINE_PER_CPU(struct llist_head, raised_list);
static DEFINE_PER_CPU(struct llist_head, lazy_list);
void (*irq_work_apic_self_ipi)(unsigned int vector);
void (*irq_work_apic_eoi)(void);


static bool arch_irq_work_has_interrupt(void)
{
	return READ_ONCE(irq_work_apic_self_ipi) != nullptr;
}

static bool irq_work_claim(struct irq_work *work)
{
	int oflags = atomic_read(&work->node.flags);
	for (;;) {
		if (oflags & IRQ_WORK_PENDING)
			return false;
		int nflags = oflags | IRQ_WORK_CLAIMED | CSD_TYPE_IRQ_WORK;
		if (__atomic_compare_exchange_n(&work->node.flags.counter, &oflags, nflags, false, __ATOMIC_SEQ_CST,
						__ATOMIC_RELAXED))
			return true;
	}
}

extern "C" void arch_irq_work_raise(void)
{
	if (auto send = READ_ONCE(irq_work_apic_self_ipi))
		send(IRQ_WORK_VECTOR);
}

static void __irq_work_queue_local(struct irq_work *work)
{
	bool lazy = atomic_read(&work->node.flags) & IRQ_WORK_LAZY;
	struct llist_head *list = lazy ? this_cpu_ptr(&lazy_list) : this_cpu_ptr(&raised_list);
	if (!llist_add(&work->node.llist, list))
		return;
	if (!lazy || tick_nohz_tick_stopped())
		arch_irq_work_raise();
}

extern "C" bool irq_work_queue(struct irq_work *work)
{
	if (!irq_work_claim(work))
		return false;
	preempt_disable();
	__irq_work_queue_local(work);
	preempt_enable();
	return true;
}

/* Another processor's work goes through its cross-call queue, run from its call interrupt. */
extern "C" bool irq_work_queue_on(struct irq_work *work, int cpu)
{
	WARN_ON_ONCE(atomic_read(&work->node.flags) & IRQ_WORK_LAZY);
	if (!irq_work_claim(work))
		return false;
	preempt_disable();
	if (cpu != smp_processor_id()) {
		WARN_ON_ONCE(!cpu_online(cpu));
		__smp_call_single_queue(cpu, &work->node.llist);
	} else {
		__irq_work_queue_local(work);
	}
	preempt_enable();
	return true;
}

extern "C" void irq_work_single(void *arg)
{
	struct irq_work *work = (struct irq_work *)arg;
	int flags = atomic_read(&work->node.flags) & ~IRQ_WORK_PENDING;
	atomic_set(&work->node.flags, flags);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);

	work->func(work);

	int expect = flags;
	__atomic_compare_exchange_n(&work->node.flags.counter, &expect, flags & ~IRQ_WORK_BUSY, false,
				    __ATOMIC_SEQ_CST, __ATOMIC_RELAXED);
	if (!arch_irq_work_has_interrupt() && work->irqwait)
		wake_up_process(work->irqwait);
}

static void irq_work_run_list(struct llist_head *list)
{
	BUG_ON(!irqs_disabled());
	if (llist_empty(list))
		return;
	struct llist_node *llnode = llist_del_all(list);
	struct irq_work *work, *tmp;
	llist_for_each_entry_safe(work, tmp, llnode, node.llist)
		irq_work_single(work);
}

extern "C" void irq_work_run(void)
{
	irq_work_run_list(this_cpu_ptr(&raised_list));
	irq_work_run_list(this_cpu_ptr(&lazy_list));
}

extern "C" void irq_work_tick(void)
{
	struct llist_head *raised = this_cpu_ptr(&raised_list);
	if (!llist_empty(raised) && !arch_irq_work_has_interrupt())
		irq_work_run_list(raised);
	irq_work_run_list(this_cpu_ptr(&lazy_list));
}

extern "C" bool irq_work_needs_cpu(void)
{
	struct llist_head *raised = this_cpu_ptr(&raised_list);
	if (llist_empty(this_cpu_ptr(&lazy_list)) && (llist_empty(raised) || arch_irq_work_has_interrupt()))
		return false;
	return true;
}

extern "C" void irq_work_sync(struct irq_work *work)
{
	if (arch_irq_work_has_interrupt()) {
		while (irq_work_is_busy(work))
			cpu_relax();
		return;
	}
	while (irq_work_is_busy(work)) {
		work->irqwait = current;
		schedule();
	}
	work->irqwait = nullptr;
}

static void sysvec_irq_work_body(struct pt_regs *regs, unsigned long unused)
{
	irq_enter_rcu();
	if (auto eoi = READ_ONCE(irq_work_apic_eoi))
		eoi();
	irq_stat[smp_processor_id()].apic_irq_work_irqs++;
	irq_work_run();
	irq_exit_rcu();
}

/* The irq-work vector: a system-vector frame around irq_work_run(). */
extern "C" void sysvec_irq_work(struct pt_regs *regs)
{
	irqentry_state_t state = irqentry_enter(regs);
	run_on_irqstack_cond(sysvec_irq_work_body, regs, 0);
	irqentry_exit(regs, state);
}
