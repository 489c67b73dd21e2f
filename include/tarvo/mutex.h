/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Mutexes: a sleeping lock with one owner. The owner word holds the owning
 * task with three flags in its low bits (waiters, hand-off, pick-up); an
 * uncontended lock and unlock are one compare-and-exchange each.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/spinlock.h>
#include <tarvo/osq_lock.h>

struct mutex {
	long owner;
	raw_spinlock_t wait_lock;
	struct optimistic_spin_queue osq;
	struct list_head wait_list;
};

#define MUTEX_FLAG_WAITERS 0x01L
#define MUTEX_FLAG_HANDOFF 0x02L
#define MUTEX_FLAG_PICKUP 0x04L
#define MUTEX_FLAGS 0x07L

#define __MUTEX_INITIALIZER(name) { 0, __RAW_SPIN_LOCK_UNLOCKED(name.wait_lock), OSQ_LOCK_UNLOCKED, \
				    LIST_HEAD_INIT(name.wait_list) }
#define DEFINE_MUTEX(name) struct mutex name = __MUTEX_INITIALIZER(name)

extern "C" {
void __mutex_init(struct mutex *lock, const char *name, void *key);
void mutex_lock(struct mutex *lock);
void mutex_lock_nested(struct mutex *lock, unsigned int subclass);
int mutex_lock_interruptible(struct mutex *lock);
int mutex_lock_killable(struct mutex *lock);
void mutex_lock_io(struct mutex *lock);
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
int atomic_dec_and_mutex_lock(atomic_t *cnt, struct mutex *lock);
}

#define mutex_init(lock) __mutex_init(lock, #lock, nullptr)
static inline bool mutex_is_locked(struct mutex *lock)
{
	return (__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) & ~MUTEX_FLAGS) != 0;
}
static inline void mutex_destroy(struct mutex *lock) { }

class [[nodiscard]] mutex_guard {
public:
	explicit mutex_guard(struct mutex *l) : l_(l) { mutex_lock(l_); }
	~mutex_guard() { mutex_unlock(l_); }
	mutex_guard(const mutex_guard &) = delete;
	mutex_guard &operator=(const mutex_guard &) = delete;
private:
	struct mutex *l_;
};
