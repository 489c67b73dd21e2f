// SPDX-License-Identifier: GPL-2.0
/*
 * Lock references. Each operation first tries to change the count with a
 * compare-and-exchange of the whole word while the lock half reads free,
 * and takes the lock only when it is held or the exchange keeps failing.
 */
#include <tarvo/lockref.h>
#include <tarvo/bug.h>

/* Give up on the lock-free path after this many lost races. */
static constexpr int LOCKREF_RETRIES = 100;

/*
 * Runs CODE on a copy of the observed word while its lock half is free.
 * CODE may return (refusing at once) or break out to the locked path; a
 * successful exchange runs SUCCESS.
 */
#define CMPXCHG_LOOP(CODE, SUCCESS) \
	do { \
		int retry = LOCKREF_RETRIES; \
		struct lockref old; \
		old.lock_count = __atomic_load_n(&lockref->lock_count, __ATOMIC_RELAXED); \
		while (spin_value_unlocked(old.lock)) { \
			struct lockref n = old; \
			CODE \
			if (__atomic_compare_exchange_n(&lockref->lock_count, &old.lock_count, n.lock_count, false, \
							__ATOMIC_RELAXED, __ATOMIC_RELAXED)) { \
				SUCCESS; \
			} \
			if (!--retry) \
				break; \
		} \
	} while (0)

extern "C" {

void lockref_get(struct lockref *lockref)
{
	CMPXCHG_LOOP(n.count++;, return;);

	spin_lock(&lockref->lock);
	lockref->count++;
	spin_unlock(&lockref->lock);
}

int lockref_get_not_zero(struct lockref *lockref)
{
	int retval;

	CMPXCHG_LOOP(
		n.count++;
		if (old.count <= 0)
			return 0;
	, return 1;);

	spin_lock(&lockref->lock);
	retval = 0;
	if (lockref->count > 0) {
		lockref->count++;
		retval = 1;
	}
	spin_unlock(&lockref->lock);
	return retval;
}

int lockref_put_not_zero(struct lockref *lockref)
{
	int retval;

	CMPXCHG_LOOP(
		n.count--;
		if (old.count <= 1)
			return 0;
	, return 1;);

	spin_lock(&lockref->lock);
	retval = 0;
	if (lockref->count > 1) {
		lockref->count--;
		retval = 1;
	}
	spin_unlock(&lockref->lock);
	return retval;
}

/* Lock-free only: the new count, or -1 when the fast path can't be used. */
int lockref_put_return(struct lockref *lockref)
{
	CMPXCHG_LOOP(
		n.count--;
		if (old.count <= 0)
			return -1;
	, return n.count;);

	return -1;
}

/* Drops a reference unless it is the last; then returns 0 holding the lock. */
int lockref_put_or_lock(struct lockref *lockref)
{
	CMPXCHG_LOOP(
		n.count--;
		if (old.count <= 1)
			break;
	, return 1;);

	spin_lock(&lockref->lock);
	if (lockref->count <= 1)
		return 0;
	lockref->count--;
	spin_unlock(&lockref->lock);
	return 1;
}

void lockref_mark_dead(struct lockref *lockref)
{
	BUG_ON(!spin_is_locked(&lockref->lock));
	lockref->count = LOCKREF_DEAD;
}

int lockref_get_not_dead(struct lockref *lockref)
{
	int retval;

	CMPXCHG_LOOP(
		n.count++;
		if (old.count < 0)
			return 0;
	, return 1;);

	spin_lock(&lockref->lock);
	retval = 0;
	if (lockref->count >= 0) {
		lockref->count++;
		retval = 1;
	}
	spin_unlock(&lockref->lock);
	return retval;
}

} // extern "C"
