// SPDX-License-Identifier: GPL-2.0
/*
 * Counting semaphores. A unit released while the list is not empty is
 * handed to the first waiter under the lock, so a later down cannot steal
 * it between the release and the waiter's wake-up.
 */
#include <tarvo/semaphore.h>
#include <tarvo/errno.h>
#include "lock_sleep.h"
#include "lock_events.h"

struct semaphore_waiter {
	struct list_head list;
	struct task_struct *task;
	bool up;
};

static constexpr long MAX_SCHEDULE_TIMEOUT = __LONG_MAX__;

/* Called with sem->lock held and interrupts off. */
static int __down_common(struct semaphore *sem, unsigned int state, long timeout, unsigned long *flags)
{
	struct semaphore_waiter waiter;
	int ret = 0;

	trace_contention_begin(sem, 0);
	waiter.task = current;
	waiter.up = false;
	list_add_tail(&waiter.list, &sem->wait_list);

	for (;;) {
		if (signal_pending_state(state, current)) {
			ret = -EINTR;
			break;
		}
		if (timeout <= 0) {
			ret = -ETIME;
			break;
		}
		__set_current_state(state);
		raw_spin_unlock_irqrestore(&sem->lock, *flags);
		/* No timers yet: a bounded wait sleeps until a unit comes. */
		schedule();
		raw_spin_lock_irqsave(&sem->lock, *flags);
		if (waiter.up)
			goto out;
	}
	list_del(&waiter.list);
out:
	__set_current_state(TASK_RUNNING);
	trace_contention_end(sem, ret);
	return ret;
}

static int __down(struct semaphore *sem, unsigned int state, long timeout)
{
	unsigned long flags;
	int ret = 0;

	raw_spin_lock_irqsave(&sem->lock, flags);
	if (likely(sem->count > 0))
		sem->count--;
	else
		ret = __down_common(sem, state, timeout, &flags);
	raw_spin_unlock_irqrestore(&sem->lock, flags);
	return ret;
}

extern "C" {

void down(struct semaphore *sem)
{
	__down(sem, TASK_UNINTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT);
}

int down_interruptible(struct semaphore *sem)
{
	return __down(sem, TASK_INTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT);
}

int down_killable(struct semaphore *sem)
{
	return __down(sem, TASK_KILLABLE, MAX_SCHEDULE_TIMEOUT);
}

int down_timeout(struct semaphore *sem, long timeout)
{
	return __down(sem, TASK_UNINTERRUPTIBLE, timeout);
}

int down_trylock(struct semaphore *sem)
{
	unsigned long flags;
	int count;

	raw_spin_lock_irqsave(&sem->lock, flags);
	count = (int)sem->count - 1;
	if (likely(count >= 0))
		sem->count = count;
	raw_spin_unlock_irqrestore(&sem->lock, flags);
	return count < 0;
}

void up(struct semaphore *sem)
{
	struct task_struct *wake = nullptr;
	unsigned long flags;

	raw_spin_lock_irqsave(&sem->lock, flags);
	if (likely(list_empty(&sem->wait_list))) {
		sem->count++;
	} else {
		struct semaphore_waiter *w = list_first_entry(&sem->wait_list, struct semaphore_waiter, list);

		list_del(&w->list);
		w->up = true;
		wake = w->task;
	}
	raw_spin_unlock_irqrestore(&sem->lock, flags);
	if (wake)
		wake_up_process(wake);
}

} // extern "C"
