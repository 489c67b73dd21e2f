// SPDX-License-Identifier: GPL-2.0
/*
 * Read-write semaphores. Readers and writers queue in one FIFO list; when
 * the first waiter is a reader, every waiting reader (up to 256 at a time)
 * is admitted together. A waiter that has waited longer than a tick, or a
 * real-time writer, sets the hand-off bit, which stops lock stealing until
 * it has the lock.
 */
#include <tarvo/rwsem.h>
#include <tarvo/errno.h>
#include <tarvo/bug.h>
#include "lock_sleep.h"
#include "lock_events.h"

enum rwsem_waiter_type { RWSEM_WAITING_FOR_WRITE, RWSEM_WAITING_FOR_READ };
enum rwsem_wake_type { RWSEM_WAKE_ANY, RWSEM_WAKE_READERS, RWSEM_WAKE_READ_OWNED };

struct rwsem_waiter {
	struct list_head list;
	struct task_struct *task;
	enum rwsem_waiter_type type;
	unsigned long timeout;
	bool handoff_set;
};

static constexpr int MAX_READERS_WAKEUP = 256;

/* A local list of tasks to wake once wait_lock is dropped. */
struct wake_list {
	struct task_struct *tasks[MAX_READERS_WAKEUP + 1];
	int nr = 0;
	void add(struct task_struct *t) { tasks[nr++] = t; }
	void wake()
	{
		for (int i = 0; i < nr; i++)
			wake_up_process(tasks[i]);
		nr = 0;
	}
};

static inline long count_read(struct rw_semaphore *sem) { return __atomic_load_n(&sem->count, __ATOMIC_RELAXED); }
static inline long owner_read(struct rw_semaphore *sem) { return __atomic_load_n(&sem->owner, __ATOMIC_RELAXED); }

static inline void rwsem_set_owner(struct rw_semaphore *sem)
{
	__atomic_store_n(&sem->owner, (long)current, __ATOMIC_RELAXED);
}

static inline void rwsem_clear_owner(struct rw_semaphore *sem)
{
	__atomic_store_n(&sem->owner, 0, __ATOMIC_RELAXED);
}

static inline void __rwsem_set_reader_owned(struct rw_semaphore *sem, struct task_struct *owner)
{
	long val = (long)owner | RWSEM_READER_OWNED | (owner_read(sem) & RWSEM_NONSPINNABLE);

	__atomic_store_n(&sem->owner, val, __ATOMIC_RELAXED);
}

static inline void rwsem_set_reader_owned(struct rw_semaphore *sem) { __rwsem_set_reader_owned(sem, current); }

static inline void rwsem_set_nonspinnable(struct rw_semaphore *sem)
{
	long owner = owner_read(sem);

	do {
		if (!(owner & RWSEM_READER_OWNED) || (owner & RWSEM_NONSPINNABLE))
			return;
	} while (!__atomic_compare_exchange_n(&sem->owner, &owner, owner | RWSEM_NONSPINNABLE, false,
					      __ATOMIC_RELAXED, __ATOMIC_RELAXED));
}

static inline void clear_nonspinnable(struct rw_semaphore *sem)
{
	if (owner_read(sem) & RWSEM_NONSPINNABLE)
		__atomic_fetch_and(&sem->owner, ~(long)RWSEM_NONSPINNABLE, __ATOMIC_RELAXED);
}

static inline struct rwsem_waiter *rwsem_first_waiter(struct rw_semaphore *sem)
{
	return list_first_entry(&sem->wait_list, struct rwsem_waiter, list);
}

static inline bool time_after(unsigned long a, unsigned long b) { return (long)(b - a) < 0; }

extern "C" void __init_rwsem(struct rw_semaphore *sem, const char *name, void *key)
{
	sem->count = 0;
	sem->owner = 0;
	osq_lock_init(&sem->osq);
	raw_spin_lock_init(&sem->wait_lock);
	INIT_LIST_HEAD(&sem->wait_list);
}

/* wait_lock held, list not empty. */
static void rwsem_mark_wake(struct rw_semaphore *sem, enum rwsem_wake_type wake_type, struct wake_list *wq)
{
	struct rwsem_waiter *waiter = rwsem_first_waiter(sem), *tmp;
	long oldcount, woken = 0, adjustment = 0;
	LIST_HEAD(wlist);

	if (waiter->type == RWSEM_WAITING_FOR_WRITE) {
		if (wake_type == RWSEM_WAKE_ANY)
			wq->add(waiter->task);
		return;
	}

	if (count_read(sem) < 0)
		return;

	if (wake_type != RWSEM_WAKE_READ_OWNED) {
		adjustment = RWSEM_READER_BIAS;
		oldcount = __atomic_fetch_add(&sem->count, adjustment, __ATOMIC_SEQ_CST);
		if (unlikely(oldcount & RWSEM_WRITER_MASK)) {
			/* A writer stole the lock: a reader that waited too long asks for a hand-off. */
			if (!(oldcount & RWSEM_FLAG_HANDOFF) && time_after(lock_jiffies(), waiter->timeout)) {
				adjustment -= RWSEM_FLAG_HANDOFF;
				waiter->handoff_set = true;
			}
			__atomic_fetch_sub(&sem->count, adjustment, __ATOMIC_SEQ_CST);
			return;
		}
		__rwsem_set_reader_owned(sem, waiter->task);
	}

	list_for_each_entry_safe(waiter, tmp, &sem->wait_list, list) {
		if (waiter->type == RWSEM_WAITING_FOR_WRITE)
			continue;
		woken++;
		list_move_tail(&waiter->list, &wlist);
		if (woken >= MAX_READERS_WAKEUP)
			break;
	}

	adjustment = woken * RWSEM_READER_BIAS - adjustment;
	oldcount = count_read(sem);
	if (list_empty(&sem->wait_list)) {
		adjustment -= RWSEM_FLAG_WAITERS;
		if (oldcount & RWSEM_FLAG_HANDOFF)
			adjustment -= RWSEM_FLAG_HANDOFF;
	} else if (woken) {
		if (oldcount & RWSEM_FLAG_HANDOFF)
			adjustment -= RWSEM_FLAG_HANDOFF;
	}
	if (adjustment)
		__atomic_fetch_add(&sem->count, adjustment, __ATOMIC_SEQ_CST);

	list_for_each_entry_safe(waiter, tmp, &wlist, list) {
		struct task_struct *t = waiter->task;

		/* After this store the waiter may return and its record go away. */
		__atomic_store_n(&waiter->task, nullptr, __ATOMIC_RELEASE);
		wq->add(t);
	}
}

/* wait_lock held; drops it. */
static void rwsem_del_wake_waiter(struct rw_semaphore *sem, struct rwsem_waiter *waiter, struct wake_list *wq)
{
	bool first = rwsem_first_waiter(sem) == waiter;

	list_del(&waiter->list);
	if (list_empty(&sem->wait_list))
		__atomic_fetch_and(&sem->count, ~(RWSEM_FLAG_WAITERS | RWSEM_FLAG_HANDOFF), __ATOMIC_SEQ_CST);
	else if (first)
		rwsem_mark_wake(sem, RWSEM_WAKE_ANY, wq);
	raw_spin_unlock_irq(&sem->wait_lock);
	wq->wake();
}

static void rwsem_cond_wake_waiter(struct rw_semaphore *sem, long count, struct wake_list *wq)
{
	enum rwsem_wake_type wake_type;

	if (count & RWSEM_WRITER_MASK)
		return;
	if (count & RWSEM_READER_MASK) {
		wake_type = RWSEM_WAKE_READERS;
	} else {
		wake_type = RWSEM_WAKE_ANY;
		clear_nonspinnable(sem);
	}
	rwsem_mark_wake(sem, wake_type, wq);
}

static int rwsem_down_read_slowpath(struct rw_semaphore *sem, long count, unsigned int state)
{
	long adjustment = -RWSEM_READER_BIAS;
	long rcnt = count >> RWSEM_READER_SHIFT;
	struct rwsem_waiter waiter;
	struct wake_list wq;

	if ((owner_read(sem) & RWSEM_READER_OWNED) && rcnt > 1 && !(count & RWSEM_WRITER_LOCKED))
		goto queue;

	if (!(count & (RWSEM_WRITER_LOCKED | RWSEM_FLAG_HANDOFF))) {
		/* Only the waiters bit stopped the fast path: we hold the lock already. */
		rwsem_set_reader_owned(sem);
		if (rcnt == 1 && (count & RWSEM_FLAG_WAITERS)) {
			raw_spin_lock_irq(&sem->wait_lock);
			if (!list_empty(&sem->wait_list))
				rwsem_mark_wake(sem, RWSEM_WAKE_READ_OWNED, &wq);
			raw_spin_unlock_irq(&sem->wait_lock);
			wq.wake();
		}
		return 0;
	}

queue:
	waiter.task = current;
	waiter.type = RWSEM_WAITING_FOR_READ;
	waiter.timeout = lock_jiffies() + 1;
	waiter.handoff_set = false;

	raw_spin_lock_irq(&sem->wait_lock);
	if (list_empty(&sem->wait_list)) {
		if (!(count_read(sem) & RWSEM_WRITER_MASK)) {
			raw_spin_unlock_irq(&sem->wait_lock);
			rwsem_set_reader_owned(sem);
			return 0;
		}
		adjustment += RWSEM_FLAG_WAITERS;
	}
	list_add_tail(&waiter.list, &sem->wait_list);
	count = __atomic_add_fetch(&sem->count, adjustment, __ATOMIC_SEQ_CST);
	rwsem_cond_wake_waiter(sem, count, &wq);
	raw_spin_unlock_irq(&sem->wait_lock);
	wq.wake();
	trace_contention_begin(sem, LCB_F_READ);

	for (;;) {
		set_current_state(state);
		if (!__atomic_load_n(&waiter.task, __ATOMIC_ACQUIRE))
			break;
		if (signal_pending_state(state, current)) {
			raw_spin_lock_irq(&sem->wait_lock);
			if (waiter.task)
				goto out_nolock;
			raw_spin_unlock_irq(&sem->wait_lock);
			break;
		}
		lock_schedule_preempt_disabled();
	}
	__set_current_state(TASK_RUNNING);
	trace_contention_end(sem, 0);
	return 0;

out_nolock:
	rwsem_del_wake_waiter(sem, &waiter, &wq);
	__set_current_state(TASK_RUNNING);
	trace_contention_end(sem, -EINTR);
	return -EINTR;
}

/* wait_lock held. */
static bool rwsem_try_write_lock(struct rw_semaphore *sem, struct rwsem_waiter *waiter)
{
	struct rwsem_waiter *first = rwsem_first_waiter(sem);
	long count = count_read(sem), n;

	do {
		bool has_handoff = count & RWSEM_FLAG_HANDOFF;

		if (has_handoff) {
			if (first->handoff_set && first != waiter)
				return false;
		}
		n = count;
		if (count & RWSEM_LOCK_MASK) {
			if (has_handoff || (!lock_rt_task(waiter->task) && !time_after(lock_jiffies(), waiter->timeout)))
				return false;
			n |= RWSEM_FLAG_HANDOFF;
		} else {
			n |= RWSEM_WRITER_LOCKED;
			n &= ~RWSEM_FLAG_HANDOFF;
			if (list_is_singular(&sem->wait_list))
				n &= ~RWSEM_FLAG_WAITERS;
		}
	} while (!__atomic_compare_exchange_n(&sem->count, &count, n, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED));

	if (n & RWSEM_FLAG_HANDOFF) {
		first->handoff_set = true;
		return false;
	}
	list_del(&waiter->list);
	rwsem_set_owner(sem);
	return true;
}

static int rwsem_down_write_slowpath(struct rw_semaphore *sem, unsigned int state)
{
	struct rwsem_waiter waiter;
	struct wake_list wq;

	waiter.task = current;
	waiter.type = RWSEM_WAITING_FOR_WRITE;
	waiter.timeout = lock_jiffies() + 1;
	waiter.handoff_set = false;

	raw_spin_lock_irq(&sem->wait_lock);
	bool first = list_empty(&sem->wait_list);
	list_add_tail(&waiter.list, &sem->wait_list);
	if (!first) {
		rwsem_cond_wake_waiter(sem, count_read(sem), &wq);
		if (wq.nr) {
			raw_spin_unlock_irq(&sem->wait_lock);
			wq.wake();
			raw_spin_lock_irq(&sem->wait_lock);
		}
	} else {
		__atomic_fetch_or(&sem->count, RWSEM_FLAG_WAITERS, __ATOMIC_SEQ_CST);
	}

	set_current_state(state);
	trace_contention_begin(sem, LCB_F_WRITE);
	for (;;) {
		if (rwsem_try_write_lock(sem, &waiter))
			break;
		raw_spin_unlock_irq(&sem->wait_lock);
		if (signal_pending_state(state, current))
			goto out_nolock;
		schedule();
		set_current_state(state);
		raw_spin_lock_irq(&sem->wait_lock);
	}
	__set_current_state(TASK_RUNNING);
	raw_spin_unlock_irq(&sem->wait_lock);
	trace_contention_end(sem, 0);
	return 0;

out_nolock:
	__set_current_state(TASK_RUNNING);
	raw_spin_lock_irq(&sem->wait_lock);
	rwsem_del_wake_waiter(sem, &waiter, &wq);
	trace_contention_end(sem, -EINTR);
	return -EINTR;
}

static void rwsem_wake(struct rw_semaphore *sem)
{
	struct wake_list wq;
	unsigned long flags;

	raw_spin_lock_irqsave(&sem->wait_lock, flags);
	if (!list_empty(&sem->wait_list))
		rwsem_mark_wake(sem, RWSEM_WAKE_ANY, &wq);
	raw_spin_unlock_irqrestore(&sem->wait_lock, flags);
	wq.wake();
}

static inline int __down_read_common(struct rw_semaphore *sem, unsigned int state)
{
	int ret = 0;

	preempt_disable();
	long count = __atomic_add_fetch(&sem->count, RWSEM_READER_BIAS, __ATOMIC_ACQUIRE);
	if (WARN_ON_ONCE(count < 0))
		rwsem_set_nonspinnable(sem);
	if (!(count & RWSEM_READ_FAILED_MASK))
		rwsem_set_reader_owned(sem);
	else if (rwsem_down_read_slowpath(sem, count, state))
		ret = -EINTR;
	preempt_enable();
	return ret;
}

static inline bool __down_write_trylock(struct rw_semaphore *sem)
{
	long zero = 0;

	if (__atomic_compare_exchange_n(&sem->count, &zero, RWSEM_WRITER_LOCKED, false, __ATOMIC_ACQUIRE,
					__ATOMIC_RELAXED)) {
		rwsem_set_owner(sem);
		return true;
	}
	return false;
}

static inline int __down_write_common(struct rw_semaphore *sem, unsigned int state)
{
	preempt_disable();
	bool got = __down_write_trylock(sem);
	preempt_enable();
	if (got)
		return 0;
	return rwsem_down_write_slowpath(sem, state);
}

extern "C" {

void down_read(struct rw_semaphore *sem) { __down_read_common(sem, TASK_UNINTERRUPTIBLE); }
int down_read_interruptible(struct rw_semaphore *sem) { return __down_read_common(sem, TASK_INTERRUPTIBLE); }
int down_read_killable(struct rw_semaphore *sem) { return __down_read_common(sem, TASK_KILLABLE); }

int down_read_trylock(struct rw_semaphore *sem)
{
	long tmp = count_read(sem);

	preempt_disable();
	while (!(tmp & RWSEM_READ_FAILED_MASK)) {
		if (__atomic_compare_exchange_n(&sem->count, &tmp, tmp + RWSEM_READER_BIAS, false, __ATOMIC_ACQUIRE,
						__ATOMIC_RELAXED)) {
			rwsem_set_reader_owned(sem);
			preempt_enable();
			return 1;
		}
	}
	preempt_enable();
	return 0;
}

void up_read(struct rw_semaphore *sem)
{
	preempt_disable();
	long tmp = __atomic_sub_fetch(&sem->count, RWSEM_READER_BIAS, __ATOMIC_RELEASE);
	if (unlikely((tmp & (RWSEM_LOCK_MASK | RWSEM_FLAG_WAITERS)) == RWSEM_FLAG_WAITERS)) {
		clear_nonspinnable(sem);
		rwsem_wake(sem);
	}
	preempt_enable();
}

void down_write(struct rw_semaphore *sem) { __down_write_common(sem, TASK_UNINTERRUPTIBLE); }
int down_write_killable(struct rw_semaphore *sem) { return __down_write_common(sem, TASK_KILLABLE); }

int down_write_trylock(struct rw_semaphore *sem)
{
	preempt_disable();
	bool got = __down_write_trylock(sem);
	preempt_enable();
	return got;
}

void up_write(struct rw_semaphore *sem)
{
	preempt_disable();
	rwsem_clear_owner(sem);
	long tmp = __atomic_fetch_sub(&sem->count, RWSEM_WRITER_LOCKED, __ATOMIC_RELEASE);
	if (unlikely(tmp & RWSEM_FLAG_WAITERS))
		rwsem_wake(sem);
	preempt_enable();
}

void downgrade_write(struct rw_semaphore *sem)
{
	struct wake_list wq;
	unsigned long flags;

	preempt_disable();
	long tmp = __atomic_fetch_add(&sem->count, -RWSEM_WRITER_LOCKED + RWSEM_READER_BIAS, __ATOMIC_RELEASE);
	rwsem_set_reader_owned(sem);
	if (tmp & RWSEM_FLAG_WAITERS) {
		raw_spin_lock_irqsave(&sem->wait_lock, flags);
		if (!list_empty(&sem->wait_list))
			rwsem_mark_wake(sem, RWSEM_WAKE_READ_OWNED, &wq);
		raw_spin_unlock_irqrestore(&sem->wait_lock, flags);
		wq.wake();
	}
	preempt_enable();
}

} // extern "C"
