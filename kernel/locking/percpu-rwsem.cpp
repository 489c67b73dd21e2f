// SPDX-License-Identifier: GPL-2.0
/*
 * Per-CPU read-write semaphores: the slow paths. A writer closes the RCU-
 * sync gate, takes `block`, and sleeps until the per-CPU reader counts sum
 * to zero. Readers that find `block` set queue on `waiters`; the writer's
 * release wakes them in order, each wake-up taking the lock on the
 * sleeper's behalf, until a writer is admitted or a trylock fails.
 */
#include <tarvo/kernel.h>
#include <tarvo/percpu-rwsem.h>
#include <tarvo/sched.h>
#include <tarvo/smp.h>
#include <tarvo/errno.h>
#include <tarvo/bug.h>
#include "lock_events.h"

#define PERCPU_WAIT_READER WQ_FLAG_CUSTOM

extern "C" int __percpu_init_rwsem(struct percpu_rw_semaphore *sem, const char *name, void *key)
{
	sem->read_count = (unsigned int *)__alloc_percpu(sizeof(unsigned int), __alignof__(unsigned int));
	if (!sem->read_count)
		return -ENOMEM;
	rcu_sync_init(&sem->rss);
	sem->writer = nullptr;
	init_waitqueue_head(&sem->waiters);
	atomic_set(&sem->block, 0);
	return 0;
}

extern "C" void percpu_free_rwsem(struct percpu_rw_semaphore *sem)
{
	if (!sem->read_count)
		return;
	rcu_sync_dtor(&sem->rss);
	free_percpu(sem->read_count);
	sem->read_count = nullptr;
}

extern "C" void percpu_rwsem_wake_writer(struct percpu_rw_semaphore *sem)
{
	struct task_struct *w = READ_ONCE(sem->writer);

	if (w)
		wake_up_process(w);
}

static bool __percpu_down_read_trylock(struct percpu_rw_semaphore *sem)
{
	(*this_cpu_ptr(sem->read_count))++;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (likely(!__atomic_load_n(&sem->block.counter, __ATOMIC_ACQUIRE)))
		return true;
	(*this_cpu_ptr(sem->read_count))--;
	percpu_rwsem_wake_writer(sem);
	return false;
}

static bool __percpu_down_write_trylock(struct percpu_rw_semaphore *sem)
{
	if (atomic_read(&sem->block))
		return false;
	return __atomic_exchange_n(&sem->block.counter, 1, __ATOMIC_SEQ_CST) == 0;
}

static bool __percpu_rwsem_trylock(struct percpu_rw_semaphore *sem, bool reader)
{
	if (reader) {
		bool ret;

		preempt_disable();
		ret = __percpu_down_read_trylock(sem);
		preempt_enable();
		return ret;
	}
	return __percpu_down_write_trylock(sem);
}

/* Takes the lock for the sleeper, or stops the wake-up if it was stolen. */
static int percpu_rwsem_wake_function(struct wait_queue_entry *wq_entry, unsigned int mode, int wake_flags,
				      void *key)
{
	bool reader = wq_entry->flags & PERCPU_WAIT_READER;
	struct percpu_rw_semaphore *sem = (struct percpu_rw_semaphore *)key;
	struct task_struct *p;

	if (!__percpu_rwsem_trylock(sem, reader))
		return 1;
	p = (struct task_struct *)wq_entry->private_;
	list_del_init(&wq_entry->entry);
	__atomic_store_n(&wq_entry->private_, nullptr, __ATOMIC_RELEASE);
	wake_up_process(p);
	return !reader;
}

static void percpu_rwsem_wait(struct percpu_rw_semaphore *sem, bool reader)
{
	struct wait_queue_entry wq_entry;
	bool wait;

	wq_entry.flags = WQ_FLAG_EXCLUSIVE | (reader ? PERCPU_WAIT_READER : 0);
	wq_entry.private_ = current;
	wq_entry.func = percpu_rwsem_wake_function;
	INIT_LIST_HEAD(&wq_entry.entry);

	spin_lock_irq(&sem->waiters.lock);
	wait = !__percpu_rwsem_trylock(sem, reader);
	if (wait)
		list_add_tail(&wq_entry.entry, &sem->waiters.head);
	spin_unlock_irq(&sem->waiters.lock);

	while (wait) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		if (!__atomic_load_n(&wq_entry.private_, __ATOMIC_ACQUIRE))
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
}

extern "C" bool __percpu_down_read(struct percpu_rw_semaphore *sem, bool try_)
{
	if (__percpu_down_read_trylock(sem))
		return true;
	if (try_)
		return false;
	trace_contention_begin(sem, LCB_F_PERCPU | LCB_F_READ);
	preempt_enable();
	percpu_rwsem_wait(sem, true);
	preempt_disable();
	trace_contention_end(sem, 0);
	return true;
}

static unsigned int per_cpu_sum(struct percpu_rw_semaphore *sem)
{
	unsigned int sum = 0;

	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		sum += *per_cpu_ptr(sem->read_count, cpu);
	return sum;
}

extern "C" bool percpu_is_read_locked(struct percpu_rw_semaphore *sem)
{
	return per_cpu_sum(sem) && !atomic_read(&sem->block);
}

static bool readers_active_check(struct percpu_rw_semaphore *sem)
{
	if (per_cpu_sum(sem))
		return false;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return true;
}

extern "C" void percpu_down_write(struct percpu_rw_semaphore *sem)
{
	trace_contention_begin(sem, LCB_F_PERCPU | LCB_F_WRITE);
	/* After a grace period every reader sees the slow path. */
	rcu_sync_enter(&sem->rss);
	if (!__percpu_down_write_trylock(sem))
		percpu_rwsem_wait(sem, false);
	/* Readers that got in before `block` drain; the last one wakes us. */
	WRITE_ONCE(sem->writer, current);
	for (;;) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		if (readers_active_check(sem))
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
	WRITE_ONCE(sem->writer, nullptr);
	trace_contention_end(sem, 0);
}

extern "C" void percpu_up_write(struct percpu_rw_semaphore *sem)
{
	__atomic_store_n(&sem->block.counter, 0, __ATOMIC_RELEASE);
	__wake_up(&sem->waiters, TASK_NORMAL, 1, sem);
	rcu_sync_exit(&sem->rss);
}
