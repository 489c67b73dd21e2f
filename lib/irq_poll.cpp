// SPDX-License-Identifier: GPL-2.0
/*
 * Interrupt polling for drivers that move completion processing out of
 * hard-interrupt context under load.
 *
 * IRQ_POLL_F_SCHED is ownership: whoever sets it owns the instance until
 * it is cleared. Each processor's list is touched only with interrupts off
 * on that processor.
 */
#include <tarvo/irq_poll.h>
#include <tarvo/softirq.h>
#include <tarvo/bitops.h>
#include <tarvo/atomic.h>
#include <tarvo/percpu.h>
#include <tarvo/irqflags.h>
#include <tarvo/init.h>
#include <tarvo/bug.h>
#include <tarvo/cpumask.h>

int irq_poll_budget = 256;

static DEFINE_PER_CPU(struct list_head, blk_cpu_iopoll);

/*
 * The tick counter and a sleeping wait, from the timer code when it is
 * there. Without a tick the softirq stops only on its budget; without
 * msleep the disabler spins.
 */
extern volatile unsigned long jiffies __weak;
extern "C" __weak void msleep(unsigned int msecs);

static unsigned long read_jiffies(void)
{
	return &jiffies ? jiffies : 0;
}

extern "C" {

void irq_poll_sched(struct irq_poll *iop)
{
	unsigned long flags;

	if (test_bit(IRQ_POLL_F_DISABLE, &iop->state))
		return;
	if (test_and_set_bit(IRQ_POLL_F_SCHED, &iop->state))
		return;

	local_irq_save(flags);
	list_add_tail(&iop->list, this_cpu_ptr(&blk_cpu_iopoll));
	raise_softirq_irqoff(IRQ_POLL_SOFTIRQ);
	local_irq_restore(flags);
}

/* Interrupts must be off. */
void __irq_poll_complete(struct irq_poll *iop)
{
	list_del(&iop->list);
	smp_mb__before_atomic();
	clear_bit_unlock(IRQ_POLL_F_SCHED, &iop->state);
}

/* For a driver that finished before using its weight. */
void irq_poll_complete(struct irq_poll *iop)
{
	unsigned long flags;

	local_irq_save(flags);
	__irq_poll_complete(iop);
	local_irq_restore(flags);
}

static void irq_poll_softirq(void)
{
	struct list_head *list = this_cpu_ptr(&blk_cpu_iopoll);
	int rearm = 0, budget = irq_poll_budget;
	unsigned long start_time = read_jiffies();

	local_irq_disable();

	while (!list_empty(list)) {
		struct irq_poll *iop;
		int work, weight;

		/* Out of budget or out of time: the rest waits for the next run. */
		if (budget <= 0 || read_jiffies() != start_time) {
			rearm = 1;
			break;
		}

		local_irq_enable();

		/*
		 * Interrupts may add to the tail meanwhile, but only poll
		 * removes the head, so this entry stays valid.
		 */
		iop = list_entry(list->next, struct irq_poll, list);

		weight = iop->weight;
		work = 0;
		if (test_bit(IRQ_POLL_F_SCHED, &iop->state))
			work = iop->poll(iop, weight);

		budget -= work;

		local_irq_disable();

		/*
		 * A driver that used its whole weight has more to do and did
		 * not complete: rotate it to the tail, unless it is being
		 * disabled, in which case complete it for the disabler.
		 */
		if (work >= weight) {
			if (test_bit(IRQ_POLL_F_DISABLE, &iop->state))
				__irq_poll_complete(iop);
			else
				list_move_tail(&iop->list, list);
		}
	}

	if (rearm)
		__raise_softirq_irqoff(IRQ_POLL_SOFTIRQ);

	local_irq_enable();
}

/* Stops polling and waits until the instance is idle; may sleep. */
void irq_poll_disable(struct irq_poll *iop)
{
	set_bit(IRQ_POLL_F_DISABLE, &iop->state);
	while (test_and_set_bit(IRQ_POLL_F_SCHED, &iop->state)) {
		if (msleep)
			msleep(1);
		else
			cpu_relax();
	}
	clear_bit(IRQ_POLL_F_DISABLE, &iop->state);
}

void irq_poll_enable(struct irq_poll *iop)
{
	BUG_ON(!test_bit(IRQ_POLL_F_SCHED, &iop->state));
	smp_mb__before_atomic();
	clear_bit_unlock(IRQ_POLL_F_SCHED, &iop->state);
}

void irq_poll_init(struct irq_poll *iop, int weight, irq_poll_fn *poll_fn)
{
	iop->state = 0;
	INIT_LIST_HEAD(&iop->list);
	iop->weight = weight;
	iop->poll = poll_fn;
}

/* A processor went away: its pending instances move here. */
int irq_poll_cpu_dead(unsigned int cpu)
{
	struct list_head *dead = per_cpu_ptr(&blk_cpu_iopoll, cpu), *here = this_cpu_ptr(&blk_cpu_iopoll);

	local_bh_disable();
	local_irq_disable();
	/* While per-CPU data has one instance both are the same list, and
	 * splicing a list onto itself would tear it apart. */
	if (dead != here)
		list_splice_init(dead, here);
	__raise_softirq_irqoff(IRQ_POLL_SOFTIRQ);
	local_irq_enable();
	local_bh_enable();

	return 0;
}

int irq_poll_setup(void)
{
	unsigned int i;

	for_each_possible_cpu(i)
		INIT_LIST_HEAD(per_cpu_ptr(&blk_cpu_iopoll, i));

	open_softirq(IRQ_POLL_SOFTIRQ, irq_poll_softirq);
	/* Processor hot-unplug ("irq_poll:dead") calls irq_poll_cpu_dead once
	 * processors can go away. */
	return 0;
}

} // extern "C"

subsys_initcall(irq_poll_setup);
