// SPDX-License-Identifier: GPL-2.0
/*
 * Wake-up paths beside the plain one: batched wake lists, remote wake-ups
 * handed to the target's call queue, waiting for a task to be off every
 * processor, kicking a running task, and the hashed bit and variable waits.
 * Cases that need a second processor pass trivially on one.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/kthread.h>
#include <tarvo/sched/wake_q.h>
#include <tarvo/wait_bit.h>
#include <tarvo/smp_call.h>
#include <tarvo/timekeeping.h>
#include <tarvo/jiffies.h>
#include <tarvo/timer.h>
#include <tarvo/errno.h>
#include <asm/hw_irq.h>

#define WAIT_NS (2 * NSEC_PER_SEC)

/* Waits, by time, until cond holds. */
#define wait_until(cond) ({ \
	u64 __end = ktime_get_ns() + WAIT_NS; \
	while (!(cond) && ktime_get_ns() < __end) \
		schedule_timeout_uninterruptible(1); \
	(bool)(cond); \
})

struct sleeper {
	struct task_struct *task;
	volatile int wakeups;
	volatile bool stop;
	volatile bool spin;
	volatile int ran_on;
};

static int sleeper_fn(void *arg)
{
	struct sleeper *s = (struct sleeper *)arg;

	for (;;) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		if (READ_ONCE(s->stop))
			break;
		schedule();
		__set_current_state(TASK_RUNNING);
		WRITE_ONCE(s->ran_on, smp_processor_id());
		WRITE_ONCE(s->wakeups, s->wakeups + 1);
		while (READ_ONCE(s->spin))
			cond_resched();
	}
	__set_current_state(TASK_RUNNING);
	return 0;
}

static bool asleep(struct task_struct *p)
{
	return READ_ONCE(p->__state) == TASK_UNINTERRUPTIBLE && !READ_ONCE(p->on_rq) && !READ_ONCE(p->on_cpu);
}

static bool start_sleeper(struct ktest *t, struct sleeper *s, int cpu)
{
	memset((void *)s, 0, sizeof(*s));
	s->ran_on = -1;
	s->task = cpu < 0 ? kthread_create(sleeper_fn, s, "wk_sleeper")
			  : kthread_create_on_cpu(sleeper_fn, s, (unsigned)cpu, "wk_sleeper/%u");
	KTEST_EXPECT(t, !IS_ERR(s->task));
	if (IS_ERR(s->task))
		return false;
	wake_up_process(s->task);
	KTEST_EXPECT(t, wait_until(asleep(s->task)));
	return true;
}

static void stop_sleeper(struct sleeper *s)
{
	WRITE_ONCE(s->spin, false);
	WRITE_ONCE(s->stop, true);
	wake_up_process(s->task);
	wait_until(READ_ONCE(s->task->__state) == TASK_DEAD);
}

/* A task sits on one wake list at a time; the list wakes in order and holds a reference meanwhile. */
static void wake_lists_claim_once_and_wake_in_order(struct ktest *t)
{
	struct sleeper a, b;
	if (!start_sleeper(t, &a, -1) || !start_sleeper(t, &b, -1))
		return;
	DEFINE_WAKE_Q(q1);
	DEFINE_WAKE_Q(q2);
	KTEST_EXPECT(t, wake_q_empty(&q1));
	int ua = a.task->usage, ub = b.task->usage;

	wake_q_add(&q1, a.task);
	wake_q_add(&q1, b.task);
	wake_q_add(&q2, a.task);	/* claimed by q1: no link, no reference */
	KTEST_EXPECT_EQ(t, a.task->usage, ua + 1);
	KTEST_EXPECT(t, wake_q_empty(&q2));
	get_task_struct(b.task);
	wake_q_add_safe(&q2, b.task);	/* claimed: the handed-over reference is dropped */
	KTEST_EXPECT_EQ(t, b.task->usage, ub + 1);
	KTEST_EXPECT(t, q1.first == &a.task->wake_q && a.task->wake_q.next == &b.task->wake_q);
	KTEST_EXPECT(t, b.task->wake_q.next == WAKE_Q_TAIL);
	KTEST_EXPECT(t, asleep(a.task) && asleep(b.task));	/* nothing woken before wake_up_q */

	wake_up_q(&q1);
	KTEST_EXPECT(t, !a.task->wake_q.next && !b.task->wake_q.next);
	KTEST_EXPECT_EQ(t, a.task->usage, ua);
	KTEST_EXPECT_EQ(t, b.task->usage, ub);
	KTEST_EXPECT(t, wait_until(a.wakeups == 1 && b.wakeups == 1));
	/* Free again: a new list may claim it. */
	wake_q_add(&q2, a.task);
	KTEST_EXPECT(t, q2.first == &a.task->wake_q);
	wake_up_q(&q2);
	KTEST_EXPECT(t, wait_until(a.wakeups == 2));
	stop_sleeper(&a);
	stop_sleeper(&b);
}

/*
 * A wake-up for another processor of this cache domain goes through its
 * call queue when that processor has nothing to run, and is enqueued
 * directly when it is busy.
 */
static void remote_wakeups_use_the_target_queue_when_it_is_idle(struct ktest *t)
{
	if (num_online_cpus() < 2)
		return;
	int here = smp_processor_id();
	int there = cpumask_any_but(cpu_online_mask, here);
	struct sleeper s, hog;
	if (!start_sleeper(t, &s, there))
		return;
	preempt_disable();	/* stay here while waking */
	bool idle_target = !cpu_rq(there)->nr_running && cpus_share_cache(smp_processor_id(), there);
	atomic_set(&s.task->wake_entry.flags, 0);
	KTEST_EXPECT_EQ(t, wake_up_process(s.task), 1);
	int flags = atomic_read(&s.task->wake_entry.flags);
	preempt_enable();
	if (idle_target)
		KTEST_EXPECT_EQ(t, flags, CSD_TYPE_TTWU);
	KTEST_EXPECT(t, wait_until(s.wakeups == 1));
	KTEST_EXPECT_EQ(t, s.ran_on, there);
	KTEST_EXPECT(t, wait_until(asleep(s.task)));

	/* Busy target: a spinning task keeps it from being idle. */
	if (!start_sleeper(t, &hog, there))
		goto out;
	hog.spin = true;
	wake_up_process(hog.task);
	KTEST_EXPECT(t, wait_until(hog.wakeups == 1));
	preempt_disable();
	atomic_set(&s.task->wake_entry.flags, 0);
	if (cpu_rq(there)->nr_running && cpus_share_cache(smp_processor_id(), there)) {
		KTEST_EXPECT_EQ(t, wake_up_process(s.task), 1);
		KTEST_EXPECT_EQ(t, atomic_read(&s.task->wake_entry.flags), 0);
	} else {
		wake_up_process(s.task);
	}
	preempt_enable();
	KTEST_EXPECT(t, wait_until(s.wakeups == 2));
	KTEST_EXPECT_EQ(t, s.ran_on, there);
	stop_sleeper(&hog);
out:
	stop_sleeper(&s);
}

/* Two concurrent wakers of one sleeper: exactly one succeeds. */
static struct sleeper race_s;
static volatile int race_go, race_won[2];

static int race_waker(void *arg)
{
	int i = (int)(long)arg;
	while (!READ_ONCE(race_go))
		cond_resched();
	race_won[i] = wake_up_process(race_s.task);
	return 0;
}

static void concurrent_wakers_wake_once(struct ktest *t)
{
	if (num_online_cpus() < 2)
		return;
	for (int round = 0; round < 20; round++) {
		if (!start_sleeper(t, &race_s, -1))
			return;
		race_s.spin = true;	/* once woken it stays running: a late waker finds it so */
		race_go = 0;
		race_won[0] = -1;
		race_won[1] = -1;
		struct task_struct *w[2];
		for (int i = 0; i < 2; i++) {
			w[i] = kthread_create_on_cpu(race_waker, (void *)(long)i,
						     cpumask_nth(i, cpu_online_mask), "wk_racer/%u");
			wake_up_process(w[i]);
		}
		WRITE_ONCE(race_go, 1);
		KTEST_EXPECT(t, wait_until(race_won[0] >= 0 && race_won[1] >= 0));
		KTEST_EXPECT_EQ(t, race_won[0] + race_won[1], 1);
		KTEST_EXPECT(t, wait_until(race_s.wakeups == 1));
		stop_sleeper(&race_s);
	}
}

/* The switch count tells whether the task ran in between; a changed state ends the wait with 0. */
static void waiting_for_an_inactive_task(struct ktest *t)
{
	struct sleeper s;
	if (!start_sleeper(t, &s, -1))
		return;
	unsigned long n1 = wait_task_inactive(s.task, TASK_UNINTERRUPTIBLE);
	unsigned long n2 = wait_task_inactive(s.task, TASK_UNINTERRUPTIBLE);
	KTEST_EXPECT(t, n1 != 0);
	KTEST_EXPECT_EQ(t, n1, n2);
	KTEST_EXPECT_EQ(t, wait_task_inactive(s.task, TASK_INTERRUPTIBLE), 0UL);
	KTEST_EXPECT(t, wait_task_inactive(s.task, 0) != 0);	/* 0 matches any state */
	wake_up_process(s.task);
	KTEST_EXPECT(t, wait_until(s.wakeups == 1 && asleep(s.task)));
	KTEST_EXPECT(t, wait_task_inactive(s.task, TASK_UNINTERRUPTIBLE) != n1);
	stop_sleeper(&s);
}

/* A task that runs on another processor gets that processor's reschedule interrupt. */
static void kicking_a_running_task_interrupts_its_processor(struct ktest *t)
{
	if (num_online_cpus() < 2)
		return;
	int there = cpumask_any_but(cpu_online_mask, raw_smp_processor_id());
	struct sleeper s;
	if (!start_sleeper(t, &s, there))
		return;
	s.spin = true;
	wake_up_process(s.task);
	KTEST_EXPECT(t, wait_until(s.wakeups == 1 && task_curr(s.task)));
	unsigned int before = READ_ONCE(irq_stat[there].irq_resched_count);
	kick_process(s.task);
	KTEST_EXPECT(t, wait_until(READ_ONCE(irq_stat[there].irq_resched_count) != before));
	/* Not running anywhere: no interrupt is due. */
	WRITE_ONCE(s.spin, false);
	KTEST_EXPECT(t, wait_until(asleep(s.task)));
	stop_sleeper(&s);
}

/* ---- Bit and variable waits ---- */

static unsigned long bit_word;
static volatile int bit_woken;
static int var_value;

static int bit_waiter(void *arg)
{
	int ret = wait_on_bit(&bit_word, 3, TASK_UNINTERRUPTIBLE);
	WRITE_ONCE(bit_woken, ret == 0 ? 1 : -1);
	return 0;
}

static int var_waiter(void *arg)
{
	wait_var_event(&var_value, READ_ONCE(var_value) == 2);
	WRITE_ONCE(bit_woken, 2);
	return 0;
}

static bool queued_on(struct wait_queue_head *h)
{
	return waitqueue_active(h);
}

/* A bit waiter is woken only for its own bit, and only once it is clear. */
static void bit_waits_filter_by_word_bit_and_value(struct ktest *t)
{
	/* Same word, bits 3 and 4: the table index follows the hash of (word << 6 | bit). */
	struct wait_queue_head *q3 = bit_waitqueue(&bit_word, 3);
	u64 v = ((u64)(unsigned long)&bit_word << 6) | 3;
	KTEST_EXPECT(t, q3 == bit_waitqueue(&bit_word, 3));
	KTEST_EXPECT(t, q3 - bit_waitqueue(&bit_word, 0) ==
			     (long)((v * 0x61C8864680B583EBull) >> 56) -
				     (long)(((((u64)(unsigned long)&bit_word << 6)) * 0x61C8864680B583EBull) >> 56));

	bit_word = (1UL << 3) | (1UL << 4);
	bit_woken = 0;
	struct task_struct *w = kthread_run(bit_waiter, nullptr, "wk_bit");
	KTEST_EXPECT(t, wait_until(queued_on(q3) && READ_ONCE(w->__state) == TASK_UNINTERRUPTIBLE));
	/* The other bit, and our bit while still set: no wake-up reaches the waiter. */
	clear_and_wake_up_bit(4, &bit_word);
	wake_up_bit(&bit_word, 3);
	schedule_timeout_uninterruptible(2);
	KTEST_EXPECT_EQ(t, bit_woken, 0);
	clear_and_wake_up_bit(3, &bit_word);
	KTEST_EXPECT(t, wait_until(bit_woken == 1));

	/* Variables: woken per address, re-checking the condition. */
	var_value = 0;
	bit_woken = 0;
	w = kthread_run(var_waiter, nullptr, "wk_var");
	KTEST_EXPECT(t, wait_until(queued_on(__var_waitqueue(&var_value)) &&
				   READ_ONCE(w->__state) == TASK_UNINTERRUPTIBLE));
	WRITE_ONCE(var_value, 1);
	smp_mb();
	wake_up_var(&var_value);
	schedule_timeout_uninterruptible(2);
	KTEST_EXPECT_EQ(t, bit_woken, 0);
	WRITE_ONCE(var_value, 2);
	smp_mb();
	wake_up_var(&var_value);
	KTEST_EXPECT(t, wait_until(bit_woken == 2));
	KTEST_EXPECT_EQ(t, wait_var_event_timeout(&var_value, READ_ONCE(var_value) == 3, 2), 0L);
}

static int failing_action(struct wait_bit_key *key, int mode)
{
	clear_bit(key->bit_nr, (unsigned long *)key->flags);	/* freed meanwhile */
	return -EINTR;
}

/* Taking a bit: a failed action that finds the bit clear still owns it; a passed deadline does not sleep. */
static void bit_lock_and_timed_actions(struct ktest *t)
{
	unsigned long word = 0;
	KTEST_EXPECT_EQ(t, wait_on_bit_lock(&word, 5, TASK_UNINTERRUPTIBLE), 0);
	KTEST_EXPECT(t, test_bit(5, &word));
	KTEST_EXPECT_EQ(t, out_of_line_wait_on_bit_lock(&word, 5, failing_action, TASK_UNINTERRUPTIBLE), 0);
	KTEST_EXPECT(t, test_bit(5, &word));

	struct wait_bit_key key = __WAIT_BIT_KEY_INITIALIZER(&word, 5);
	key.timeout = jiffies - 1;
	u64 t0 = ktime_get_ns();
	KTEST_EXPECT_EQ(t, bit_wait_timeout(&key, TASK_UNINTERRUPTIBLE), -EAGAIN);
	KTEST_EXPECT(t, ktime_get_ns() - t0 < NSEC_PER_SEC / HZ);
	/* The bit stays set: the timed wait gives up after its time-out. */
	KTEST_EXPECT_EQ(t, wait_on_bit_timeout(&word, 5, TASK_UNINTERRUPTIBLE, 2), -EAGAIN);
	clear_bit(5, &word);
	KTEST_EXPECT_EQ(t, wait_on_bit_timeout(&word, 5, TASK_UNINTERRUPTIBLE, 2), 0);
}

KTEST_SUITE(wakeup,
	    KTEST_CASE(wake_lists_claim_once_and_wake_in_order),
	    KTEST_CASE(remote_wakeups_use_the_target_queue_when_it_is_idle),
	    KTEST_CASE(concurrent_wakers_wake_once),
	    KTEST_CASE(waiting_for_an_inactive_task),
	    KTEST_CASE(kicking_a_running_task_interrupts_its_processor),
	    KTEST_CASE(bit_waits_filter_by_word_bit_and_value),
	    KTEST_CASE(bit_lock_and_timed_actions));
