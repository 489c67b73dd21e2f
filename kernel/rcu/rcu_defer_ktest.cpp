// SPDX-License-Identifier: GPL-2.0
/*
 * Quiescent states owed at an outermost unlock that runs with preemption or
 * interrupts off wait for a safe point (the next reschedule, or interrupt
 * work when an expedited grace period waits); a task that exits inside a
 * section releases the grace periods it held up.
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/sched.h>
#include <tarvo/preempt.h>
#include <tarvo/string.h>
#include "kernel/locking/lock_ktest_util.h"
#include "rcu.h"
#include "tree.h"

/* Enter a section and get switched out in it, so that the task is queued on its leaf. */
static void read_lock_and_get_queued(void)
{
	rcu_read_lock();
	schedule();
}

static void unlock_with_preemption_off_waits_for_reschedule(struct ktest *t)
{
	read_lock_and_get_queued();
	KTEST_EXPECT(t, current->rcu_blocked_node != nullptr);
	unsigned long s = start_poll_synchronize_rcu();

	preempt_disable();
	rcu_read_unlock();
	/* Still queued: the report waits until preemption is back. */
	KTEST_EXPECT(t, current->rcu_blocked_node != nullptr);
	KTEST_EXPECT(t, current->rcu_read_unlock_special & RCU_SPECIAL_BLOCKED);
	KTEST_EXPECT(t, test_tsk_need_resched(current));
	KTEST_EXPECT(t, !poll_state_synchronize_rcu(s));
	preempt_enable();

	schedule();
	KTEST_EXPECT(t, current->rcu_blocked_node == nullptr);
	KTEST_EXPECT_EQ(t, (int)current->rcu_read_unlock_special, 0);
	KTEST_EXPECT(t, ktest_yield_until([s] { return poll_state_synchronize_rcu(s); }));
}

static volatile bool exp_done;
static void exp_waiter(void *)
{
	synchronize_rcu_expedited();
	exp_done = true;
}

static void unlock_with_irqs_off_queues_irq_work_once(struct ktest *t)
{
	exp_done = false;
	read_lock_and_get_queued();
	ktest_spawn(exp_waiter, nullptr);
	/* The expedited grace period finds the queued reader and waits for it. */
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(current->rcu_blocks_exp); }));
	KTEST_EXPECT(t, !exp_done);

	local_irq_disable();
	struct rcu_data *rdp = &rcu_data_percpu[smp_processor_id()];
	rcu_read_unlock();
	bool pending = READ_ONCE(rdp->defer_qs_iw_pending);
	bool queued = current->rcu_blocked_node != nullptr;
	/* A second unlock with the report still owed does not queue it again. */
	struct irq_work before = rdp->defer_qs_iw;
	rcu_read_lock();
	rcu_read_unlock();
	bool same = !memcmp(&before, &rdp->defer_qs_iw, sizeof(before));
	local_irq_enable();
	KTEST_EXPECT(t, pending);
	KTEST_EXPECT(t, queued);
	KTEST_EXPECT(t, same);

	/* Interrupts on: the work runs, the reschedule reports, the grace period ends. */
	KTEST_EXPECT(t, ktest_yield_until([rdp] { return !READ_ONCE(rdp->defer_qs_iw_pending); }));
	KTEST_EXPECT(t, ktest_yield_until([] { return exp_done; }));
	KTEST_EXPECT(t, current->rcu_blocked_node == nullptr);
}

/*
 * With interrupts off and no expedited grace period waiting, nothing but
 * the need-resched flag is left behind; a task that then runs on without
 * switching has its report made from the next tick (or the softirq after
 * it), where nothing of the task is held.
 */
static void unlock_with_irqs_off_is_reported_from_an_interrupt(struct ktest *t)
{
	read_lock_and_get_queued();
	unsigned long s = start_poll_synchronize_rcu();
	struct task_struct *me = current;

	local_irq_disable();
	struct rcu_data *rdp = &rcu_data_percpu[smp_processor_id()];
	rcu_read_unlock();
	bool queued = me->rcu_blocked_node != nullptr;
	bool no_work = !READ_ONCE(rdp->defer_qs_iw_pending);
	unsigned long switches = me->nvcsw;
	local_irq_enable();
	KTEST_EXPECT(t, queued);
	KTEST_EXPECT(t, no_work);

	/* Spin without a voluntary switch (a preemption, under full preemption, would report too). */
	unsigned long until = jiffies + HZ;
	while (READ_ONCE(me->rcu_blocked_node) && time_before(jiffies, until))
		cpu_relax();
	KTEST_EXPECT(t, READ_ONCE(me->rcu_blocked_node) == nullptr);
	KTEST_EXPECT_EQ(t, me->nvcsw, switches);
	KTEST_EXPECT(t, ktest_yield_until([s] { return poll_state_synchronize_rcu(s); }));
}

static volatile int exiting_state;	/* 1 queued in its section, 2 told to exit */
static void exiting_reader(void *)
{
	rcu_read_lock();
	exiting_state = 1;
	while (exiting_state != 2)
		schedule();
	/* Returns inside the section. */
}

static void task_exiting_inside_section_releases_grace_period(struct ktest *t)
{
	exiting_state = 0;
	ktest_spawn(exiting_reader, nullptr);
	KTEST_EXPECT(t, ktest_yield_until([] { return exiting_state == 1; }));
	ktest_let_run(5);
	unsigned long s = start_poll_synchronize_rcu();
	ktest_let_run(50);
	KTEST_EXPECT(t, !poll_state_synchronize_rcu(s));
	exiting_state = 2;
	KTEST_EXPECT(t, ktest_yield_until([s] { return poll_state_synchronize_rcu(s); }));
}

KTEST_SUITE(rcu_defer,
	KTEST_CASE(unlock_with_preemption_off_waits_for_reschedule),
	KTEST_CASE(unlock_with_irqs_off_queues_irq_work_once),
	KTEST_CASE(unlock_with_irqs_off_is_reported_from_an_interrupt),
	KTEST_CASE(task_exiting_inside_section_releases_grace_period));
