// SPDX-License-Identifier: GPL-2.0
/*
 * Read-write semaphores, sleepable RCU and the system state for host builds:
 * enough for code that takes them around lists the tests drive from one
 * thread, with contention resolved by yielding the host thread.
 */
#include <tarvo/rwsem.h>
#include <tarvo/srcu.h>
#include <tarvo/init.h>
#include <sched.h>

enum system_states system_state = SYSTEM_RUNNING;

extern "C" {

void __init_rwsem(struct rw_semaphore *sem, const char *name, void *key)
{
	sem->count = 0;
	sem->owner = 0;
	raw_spin_lock_init(&sem->wait_lock);
	INIT_LIST_HEAD(&sem->wait_list);
}

int down_read_trylock(struct rw_semaphore *sem)
{
	long c = __atomic_load_n(&sem->count, __ATOMIC_RELAXED);
	if (c & RWSEM_WRITER_LOCKED)
		return 0;
	return __atomic_compare_exchange_n(&sem->count, &c, c + RWSEM_READER_BIAS, false, __ATOMIC_ACQUIRE,
					   __ATOMIC_RELAXED);
}

void down_read(struct rw_semaphore *sem)
{
	while (!down_read_trylock(sem))
		sched_yield();
}

void up_read(struct rw_semaphore *sem)
{
	__atomic_sub_fetch(&sem->count, RWSEM_READER_BIAS, __ATOMIC_RELEASE);
}

int down_write_trylock(struct rw_semaphore *sem)
{
	long zero = 0;
	return __atomic_compare_exchange_n(&sem->count, &zero, RWSEM_WRITER_LOCKED, false, __ATOMIC_ACQUIRE,
					   __ATOMIC_RELAXED);
}

void down_write(struct rw_semaphore *sem)
{
	while (!down_write_trylock(sem))
		sched_yield();
}

void up_write(struct rw_semaphore *sem)
{
	__atomic_store_n(&sem->count, 0, __ATOMIC_RELEASE);
}

int init_srcu_struct(struct srcu_struct *ssp)
{
	ssp->srcu_idx = 0;
	return 0;
}

/* Readers only count; writers in the tests wait for none. */
int __srcu_read_lock(struct srcu_struct *ssp)
{
	return (int)(__atomic_load_n(&ssp->srcu_idx, __ATOMIC_RELAXED) & 1);
}

void __srcu_read_unlock(struct srcu_struct *ssp, int idx) {}

void synchronize_srcu(struct srcu_struct *ssp)
{
	__atomic_add_fetch(&ssp->srcu_gp_seq, 1, __ATOMIC_SEQ_CST);
}

}
