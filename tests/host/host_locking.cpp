// SPDX-License-Identifier: GPL-2.0
/*
 * Sleeping locks for host builds of the libraries: host threads have no
 * scheduler of ours to sleep in, so a contended locker yields the thread.
 */
#include <tarvo/mutex.h>
#include <tarvo/atomic.h>
#include <sched.h>

static thread_local char host_thread_id;

extern "C" {

void __mutex_init(struct mutex *lock, const char *name, void *key)
{
	lock->owner = 0;
	raw_spin_lock_init(&lock->wait_lock);
	osq_lock_init(&lock->osq);
	INIT_LIST_HEAD(&lock->wait_list);
}

int mutex_trylock(struct mutex *lock)
{
	long zero = 0;

	return __atomic_compare_exchange_n(&lock->owner, &zero, (long)&host_thread_id, false, __ATOMIC_ACQUIRE,
					   __ATOMIC_RELAXED);
}

void mutex_lock(struct mutex *lock)
{
	while (!mutex_trylock(lock))
		sched_yield();
}

void mutex_lock_nested(struct mutex *lock, unsigned int subclass) { mutex_lock(lock); }
int mutex_lock_interruptible(struct mutex *lock) { mutex_lock(lock); return 0; }
int mutex_lock_killable(struct mutex *lock) { mutex_lock(lock); return 0; }
void mutex_lock_io(struct mutex *lock) { mutex_lock(lock); }

void mutex_unlock(struct mutex *lock)
{
	__atomic_store_n(&lock->owner, 0, __ATOMIC_RELEASE);
}

int atomic_dec_and_mutex_lock(atomic_t *cnt, struct mutex *lock)
{
	int old = atomic_read(cnt);
	while (old != 1)
		if (atomic_try_cmpxchg(cnt, &old, old - 1))
			return 0;
	mutex_lock(lock);
	if (!atomic_dec_and_test(cnt)) {
		mutex_unlock(lock);
		return 0;
	}
	return 1;
}

} // extern "C"
