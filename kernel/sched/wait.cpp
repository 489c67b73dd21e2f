// SPDX-License-Identifier: GPL-2.0
/*
 * The sleeping side of wait queues, simple wait queues and completions.
 */
#include "sched.h"
#include <tarvo/wait.h>
#include <tarvo/swait.h>
#include <tarvo/completion.h>

#define MAX_SCHEDULE_TIMEOUT ((long)(~0UL >> 1))
#define UINT_MAX_DONE (~0U)

extern "C" int default_wake_function(struct wait_queue_entry *curr, unsigned mode, int wake_flags, void *key)
{
	return try_to_wake_up((struct task_struct *)curr->private_, mode, wake_flags);
}

extern "C" void wait_set_current_state(unsigned int state)
{
	set_current_state(state);
}

extern "C" struct task_struct *wait_current_task(void)
{
	return current;
}

/* Simple wait queues. */

extern "C" void swake_up_locked(struct swait_queue_head *q)
{
	if (list_empty(&q->task_list))
		return;
	struct swait_queue *curr = list_first_entry(&q->task_list, struct swait_queue, task_list);
	wake_up_process(curr->task);
	list_del_init(&curr->task_list);
}

extern "C" void swake_up_all_locked(struct swait_queue_head *q)
{
	while (!list_empty(&q->task_list))
		swake_up_locked(q);
}

extern "C" void swake_up_one(struct swait_queue_head *q)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&q->lock, flags);
	swake_up_locked(q);
	raw_spin_unlock_irqrestore(&q->lock, flags);
}

extern "C" void swake_up_all(struct swait_queue_head *q)
{
	LIST_HEAD(tmp);

	raw_spin_lock_irq(&q->lock);
	list_splice_init(&q->task_list, &tmp);
	while (!list_empty(&tmp)) {
		struct swait_queue *curr = list_first_entry(&tmp, struct swait_queue, task_list);
		wake_up_state(curr->task, TASK_NORMAL);
		list_del_init(&curr->task_list);
		if (list_empty(&tmp))
			break;
		raw_spin_unlock_irq(&q->lock);
		raw_spin_lock_irq(&q->lock);
	}
	raw_spin_unlock_irq(&q->lock);
}

static void __prepare_to_swait(struct swait_queue_head *q, struct swait_queue *wait)
{
	wait->task = current;
	if (list_empty(&wait->task_list))
		list_add_tail(&wait->task_list, &q->task_list);
}

extern "C" void prepare_to_swait_exclusive(struct swait_queue_head *q, struct swait_queue *wait, int state)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&q->lock, flags);
	__prepare_to_swait(q, wait);
	set_current_state(state);
	raw_spin_unlock_irqrestore(&q->lock, flags);
}

extern "C" long prepare_to_swait_event(struct swait_queue_head *q, struct swait_queue *wait, int state)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&q->lock, flags);
	/* No signals yet: a sleep is never cut short here. */
	__prepare_to_swait(q, wait);
	set_current_state(state);
	raw_spin_unlock_irqrestore(&q->lock, flags);
	return 0;
}

extern "C" void __finish_swait(struct swait_queue_head *q, struct swait_queue *wait)
{
	__set_current_state(TASK_RUNNING);
	if (!list_empty(&wait->task_list))
		list_del_init(&wait->task_list);
}

extern "C" void finish_swait(struct swait_queue_head *q, struct swait_queue *wait)
{
	unsigned long flags;
	__set_current_state(TASK_RUNNING);
	if (!list_empty(&wait->task_list)) {
		raw_spin_lock_irqsave(&q->lock, flags);
		list_del_init(&wait->task_list);
		raw_spin_unlock_irqrestore(&q->lock, flags);
	}
}

/* Completions. */

extern "C" void complete(struct completion *x)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&x->wait.lock, flags);
	if (x->done != UINT_MAX_DONE)
		x->done++;
	swake_up_locked(&x->wait);
	raw_spin_unlock_irqrestore(&x->wait.lock, flags);
}

extern "C" void complete_all(struct completion *x)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&x->wait.lock, flags);
	x->done = UINT_MAX_DONE;
	swake_up_all_locked(&x->wait);
	raw_spin_unlock_irqrestore(&x->wait.lock, flags);
}

static long do_wait_for_common(struct completion *x, long (*action)(long), long timeout, unsigned int state)
{
	if (!x->done) {
		struct swait_queue wait;
		wait.task = current;
		INIT_LIST_HEAD(&wait.task_list);
		__prepare_to_swait(&x->wait, &wait);
		do {
			__set_current_state(state);
			raw_spin_unlock_irq(&x->wait.lock);
			timeout = action(timeout);
			raw_spin_lock_irq(&x->wait.lock);
		} while (!x->done && timeout);
		__finish_swait(&x->wait, &wait);
		if (!x->done)
			return timeout;
	}
	if (x->done != UINT_MAX_DONE)
		x->done--;
	return timeout ?: 1;
}

static long wait_for_common(struct completion *x, long timeout, unsigned int state, long (*action)(long))
{
	raw_spin_lock_irq(&x->wait.lock);
	timeout = do_wait_for_common(x, action, timeout, state);
	raw_spin_unlock_irq(&x->wait.lock);
	return timeout;
}

static long io_schedule_timeout_action(long t) { return io_schedule_timeout(t); }
static long schedule_timeout_action(long t) { return schedule_timeout(t); }

extern "C" void wait_for_completion(struct completion *x)
{
	wait_for_common(x, MAX_SCHEDULE_TIMEOUT, TASK_UNINTERRUPTIBLE, schedule_timeout_action);
}

extern "C" void wait_for_completion_io(struct completion *x)
{
	wait_for_common(x, MAX_SCHEDULE_TIMEOUT, TASK_UNINTERRUPTIBLE, io_schedule_timeout_action);
}

extern "C" unsigned long wait_for_completion_timeout(struct completion *x, unsigned long timeout)
{
	return wait_for_common(x, (long)timeout, TASK_UNINTERRUPTIBLE, schedule_timeout_action);
}

extern "C" unsigned long wait_for_completion_io_timeout(struct completion *x, unsigned long timeout)
{
	return wait_for_common(x, (long)timeout, TASK_UNINTERRUPTIBLE, io_schedule_timeout_action);
}

extern "C" int wait_for_completion_state(struct completion *x, unsigned int state)
{
	long t = wait_for_common(x, MAX_SCHEDULE_TIMEOUT, state, schedule_timeout_action);
	return t == -ERESTARTSYS ? (int)t : 0;
}

extern "C" int wait_for_completion_interruptible(struct completion *x)
{
	return wait_for_completion_state(x, TASK_INTERRUPTIBLE);
}

extern "C" int wait_for_completion_killable(struct completion *x)
{
	return wait_for_completion_state(x, TASK_KILLABLE);
}

extern "C" long wait_for_completion_interruptible_timeout(struct completion *x, unsigned long timeout)
{
	return wait_for_common(x, (long)timeout, TASK_INTERRUPTIBLE, schedule_timeout_action);
}

extern "C" long wait_for_completion_killable_timeout(struct completion *x, unsigned long timeout)
{
	return wait_for_common(x, (long)timeout, TASK_KILLABLE, schedule_timeout_action);
}

extern "C" bool try_wait_for_completion(struct completion *x)
{
	unsigned long flags;
	bool ret = true;

	if (!READ_ONCE(x->done))
		return false;
	raw_spin_lock_irqsave(&x->wait.lock, flags);
	if (!x->done)
		ret = false;
	else if (x->done != UINT_MAX_DONE)
		x->done--;
	raw_spin_unlock_irqrestore(&x->wait.lock, flags);
	return ret;
}

extern "C" bool completion_done(struct completion *x)
{
	unsigned long flags;
	if (!READ_ONCE(x->done))
		return false;
	raw_spin_lock_irqsave(&x->wait.lock, flags);
	raw_spin_unlock_irqrestore(&x->wait.lock, flags);
	return true;
}
