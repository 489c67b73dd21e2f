/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Per-CPU read-write semaphores, for locks read very often and written
 * rarely: while no writer is around a reader only touches its CPU's
 * counter; a writer first closes an RCU-sync gate so that every reader
 * takes the slow path, then waits for the counters to drain.
 */
#include <tarvo/types.h>
#include <tarvo/atomic.h>
#include <tarvo/wait.h>
#include <tarvo/percpu.h>
#include <tarvo/preempt.h>
#include <tarvo/rcu_sync.h>

struct task_struct;

struct percpu_rw_semaphore {
	struct rcu_sync rss;
	unsigned int *read_count;	/* per CPU */
	struct task_struct *writer;	/* the writer waiting for readers to drain */
	struct wait_queue_head waiters;
	atomic_t block;
};

extern "C" {
int __percpu_init_rwsem(struct percpu_rw_semaphore *sem, const char *name, void *key);
void percpu_free_rwsem(struct percpu_rw_semaphore *sem);
bool __percpu_down_read(struct percpu_rw_semaphore *sem, bool try_);
void percpu_down_write(struct percpu_rw_semaphore *sem);
void percpu_up_write(struct percpu_rw_semaphore *sem);
bool percpu_is_read_locked(struct percpu_rw_semaphore *sem);
void percpu_rwsem_wake_writer(struct percpu_rw_semaphore *sem);
}

#define percpu_init_rwsem(sem) __percpu_init_rwsem(sem, #sem, nullptr)

static inline void percpu_down_read(struct percpu_rw_semaphore *sem)
{
	preempt_disable();
	if (likely(rcu_sync_is_idle(&sem->rss)))
		(*this_cpu_ptr(sem->read_count))++;
	else
		__percpu_down_read(sem, false);
	preempt_enable();
}

static inline bool percpu_down_read_trylock(struct percpu_rw_semaphore *sem)
{
	bool ret = true;

	preempt_disable();
	if (likely(rcu_sync_is_idle(&sem->rss)))
		(*this_cpu_ptr(sem->read_count))++;
	else
		ret = __percpu_down_read(sem, true);
	preempt_enable();
	return ret;
}

static inline void percpu_up_read(struct percpu_rw_semaphore *sem)
{
	preempt_disable();
	if (likely(rcu_sync_is_idle(&sem->rss))) {
		(*this_cpu_ptr(sem->read_count))--;
	} else {
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		(*this_cpu_ptr(sem->read_count))--;
		percpu_rwsem_wake_writer(sem);
	}
	preempt_enable();
}
