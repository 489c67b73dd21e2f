// SPDX-License-Identifier: GPL-2.0
/*
 * Grace periods at their least: one processor and no preemption, so every
 * read-side section has ended by the time a caller that queued a callback
 * gets back to the point where it could wait. Callbacks queue here and run
 * at the next synchronize_rcu or rcu_barrier, and from the idle loop.
 */
#include <tarvo/kernel.h>
#include <tarvo/rcupdate.h>
#include <tarvo/irqflags.h>

static struct rcu_head *rcu_cb_head;
static struct rcu_head **rcu_cb_tail = &rcu_cb_head;

extern "C" void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	unsigned long flags;
	head->func = func;
	head->next = nullptr;
	local_irq_save(flags);
	*rcu_cb_tail = head;
	rcu_cb_tail = &head->next;
	local_irq_restore(flags);
}

static void rcu_do_batch(void)
{
	unsigned long flags;
	local_irq_save(flags);
	struct rcu_head *list = rcu_cb_head;
	rcu_cb_head = nullptr;
	rcu_cb_tail = &rcu_cb_head;
	local_irq_restore(flags);
	while (list) {
		struct rcu_head *next = list->next;
		list->func(list);
		list = next;
	}
}

extern "C" void synchronize_rcu(void)
{
	rcu_do_batch();
}

extern "C" void rcu_barrier(void)
{
	rcu_do_batch();
}

extern "C" void rcu_init(void)
{
}

extern "C" void rcu_scheduler_starting(void)
{
}
