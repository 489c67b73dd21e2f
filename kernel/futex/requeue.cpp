// SPDX-License-Identifier: GPL-2.0
/*
 * Requeue: moving waiters from one futex to another without waking them,
 * plain or onto a PI futex, whose waiters then block on its rt mutex. A
 * waiter that wakes early and a requeuer holding bucket locks it cannot
 * take agree through the waiter's requeue_state.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/bug.h>
#include <tarvo/rtmutex.h>
#include <asm/futex.h>
#include "futex.h"

extern "C" int signal_pending_state(unsigned int state, struct task_struct *p);

/* Tasks collected under the bucket locks, woken after they are dropped. */
struct requeue_wake_list {
	static constexpr int MAX = 64;
	struct task_struct *tasks[MAX];
	int nr = 0;
	bool add(struct task_struct *t)
	{
		if (nr == MAX)
			return false;
		tasks[nr++] = t;
		return true;
	}
	void wake()
	{
		for (int i = 0; i < nr; i++)
			wake_up_process(tasks[i]);
		nr = 0;
	}
};

static inline void requeue_futex(struct futex_q *q, struct futex_hash_bucket *hb1, struct futex_hash_bucket *hb2,
				 union futex_key *key2)
{
	if (hb1 != hb2) {
		plist_del(&q->list, &hb1->chain);
		atomic_dec(&hb1->waiters);
		atomic_inc(&hb2->waiters);
		plist_add(&q->list, &hb2->chain);
		q->lock_ptr = &hb2->lock;
	}
	q->key = *key2;
}

static inline bool futex_requeue_pi_prepare(struct futex_q *q, struct futex_pi_state *pi_state)
{
	int old = atomic_read(&q->requeue_state), nw;

	do {
		if (old == Q_REQUEUE_PI_IGNORE)
			return false;
		nw = old == Q_REQUEUE_PI_NONE ? Q_REQUEUE_PI_IN_PROGRESS : old;
	} while (!__atomic_compare_exchange_n(&q->requeue_state.counter, &old, nw, false, __ATOMIC_SEQ_CST,
					      __ATOMIC_SEQ_CST));
	q->pi_state = pi_state;
	return true;
}

static inline void futex_requeue_pi_complete(struct futex_q *q, int locked)
{
	int old = atomic_read(&q->requeue_state), nw;

	do {
		if (old == Q_REQUEUE_PI_IGNORE)
			return;
		if (locked >= 0)
			nw = Q_REQUEUE_PI_DONE + locked;
		else if (old == Q_REQUEUE_PI_IN_PROGRESS)
			nw = Q_REQUEUE_PI_NONE;
		else
			nw = Q_REQUEUE_PI_IGNORE;
	} while (!__atomic_compare_exchange_n(&q->requeue_state.counter, &old, nw, false, __ATOMIC_SEQ_CST,
					      __ATOMIC_SEQ_CST));
}

static inline int futex_requeue_pi_wakeup_sync(struct futex_q *q)
{
	int old = atomic_read(&q->requeue_state), nw;

	do {
		if (old >= Q_REQUEUE_PI_DONE)
			return old;
		nw = old == Q_REQUEUE_PI_NONE ? Q_REQUEUE_PI_IGNORE : Q_REQUEUE_PI_WAIT;
	} while (!__atomic_compare_exchange_n(&q->requeue_state.counter, &old, nw, false, __ATOMIC_SEQ_CST,
					      __ATOMIC_SEQ_CST));
	/* A requeue in progress: wait for the requeuer to finish with us. */
	if (old == Q_REQUEUE_PI_IN_PROGRESS) {
		while (atomic_read(&q->requeue_state) == Q_REQUEUE_PI_WAIT)
			cpu_relax();
		nw = atomic_read(&q->requeue_state);
	}
	return nw;
}

/* The top waiter took the PI futex on its way over: wake it as owner. */
static void requeue_pi_wake_futex(struct futex_q *q, union futex_key *key, struct futex_hash_bucket *hb)
{
	q->key = *key;
	__futex_unqueue(q);
	WARN_ON(!q->rt_waiter);
	q->rt_waiter = nullptr;
	q->lock_ptr = &hb->lock;
	futex_requeue_pi_complete(q, 1);
	wake_up_state(q->task, TASK_NORMAL);
}

static int futex_proxy_trylock_atomic(u32 __user *pifutex, struct futex_hash_bucket *hb1,
				      struct futex_hash_bucket *hb2, union futex_key *key1, union futex_key *key2,
				      struct futex_pi_state **ps, struct task_struct **exiting, int set_waiters)
{
	struct futex_q *top_waiter;
	u32 curval;
	int ret;

	if (futex_get_value_locked(&curval, pifutex))
		return -EFAULT;
	top_waiter = futex_top_waiter(hb1, key1);
	if (!top_waiter)
		return 0;
	if (!top_waiter->rt_waiter || top_waiter->pi_state)
		return -EINVAL;
	if (!futex_match(top_waiter->requeue_pi_key, key2))
		return -EINVAL;
	if (!futex_requeue_pi_prepare(top_waiter, nullptr))
		return -EAGAIN;

	ret = futex_lock_pi_atomic(pifutex, hb2, key2, ps, top_waiter->task, exiting, set_waiters);
	if (ret == 1) {
		requeue_pi_wake_futex(top_waiter, key2, hb2);
		return 1;
	}
	if (ret < 0)
		futex_requeue_pi_complete(top_waiter, ret);
	return ret;
}

int futex_requeue(u32 __user *uaddr1, unsigned int flags, u32 __user *uaddr2, int nr_wake, int nr_requeue,
		  u32 *cmpval, int requeue_pi)
{
	union futex_key key1 = FUTEX_KEY_INIT, key2 = FUTEX_KEY_INIT;
	int task_count = 0, ret;
	struct futex_pi_state *pi_state = nullptr;
	struct futex_hash_bucket *hb1, *hb2;
	struct futex_q *q, *next;
	struct requeue_wake_list wl;

	if (nr_wake < 0 || nr_requeue < 0)
		return -EINVAL;
	if (requeue_pi) {
		if (uaddr1 == uaddr2)
			return -EINVAL;
		if (nr_wake != 1)
			return -EINVAL;
		if (refill_pi_state_cache())
			return -ENOMEM;
	}

retry:
	ret = get_futex_key(uaddr1, flags & FLAGS_SHARED, &key1, FUTEX_READ);
	if (unlikely(ret))
		return ret;
	ret = get_futex_key(uaddr2, flags & FLAGS_SHARED, &key2, requeue_pi ? FUTEX_WRITE : FUTEX_READ);
	if (unlikely(ret))
		return ret;
	if (requeue_pi && futex_match(&key1, &key2))
		return -EINVAL;

	hb1 = futex_hash(&key1);
	hb2 = futex_hash(&key2);
retry_private:
	atomic_inc(&hb2->waiters);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	double_lock_hb(hb1, hb2);

	if (likely(cmpval)) {
		u32 curval;

		ret = futex_get_value_locked(&curval, uaddr1);
		if (unlikely(ret)) {
			double_unlock_hb(hb1, hb2);
			atomic_dec(&hb2->waiters);
			return -EFAULT;
		}
		if (curval != *cmpval) {
			ret = -EAGAIN;
			goto out_unlock;
		}
	}

	if (requeue_pi) {
		struct task_struct *exiting = nullptr;

		ret = futex_proxy_trylock_atomic(uaddr2, hb1, hb2, &key1, &key2, &pi_state, &exiting, nr_requeue);
		switch (ret) {
		case 0:
			break;
		case 1:
			task_count++;
			ret = 0;
			break;
		case -EFAULT:
			double_unlock_hb(hb1, hb2);
			atomic_dec(&hb2->waiters);
			ret = fault_in_user_writeable(uaddr2);
			if (!ret)
				goto retry;
			return ret;
		case -EBUSY:
		case -EAGAIN:
			double_unlock_hb(hb1, hb2);
			atomic_dec(&hb2->waiters);
			wait_for_owner_exiting(ret, exiting);
			cond_resched();
			goto retry;
		default:
			goto out_unlock;
		}
	}

	plist_for_each_entry_safe(q, next, &hb1->chain, list) {
		if (task_count - nr_wake >= nr_requeue)
			break;
		if (!futex_match(&q->key, &key1))
			continue;
		/* Plain requeue must not meet requeue-PI waiters, and the other way round. */
		if ((requeue_pi && !q->rt_waiter) || (!requeue_pi && q->rt_waiter) || q->pi_state) {
			ret = -EINVAL;
			break;
		}
		if (!requeue_pi) {
			if (++task_count <= nr_wake) {
				if (!wl.add(q->task)) {
					task_count--;
					break;
				}
				__futex_unqueue(q);
				__atomic_store_n(&q->lock_ptr, nullptr, __ATOMIC_RELEASE);
				continue;
			}
			requeue_futex(q, hb1, hb2, &key2);
			continue;
		}

		if (!futex_match(q->requeue_pi_key, &key2)) {
			ret = -EINVAL;
			break;
		}
		/* Without a PI state the futex was free and the trylock found no waiter: nothing to block on. */
		if (!pi_state)
			break;
		get_pi_state(pi_state);
		if (!futex_requeue_pi_prepare(q, pi_state)) {
			put_pi_state(pi_state);
			continue;
		}
		ret = rt_mutex_start_proxy_lock(&pi_state->pi_mutex, q->rt_waiter, q->task);
		if (ret == 1) {
			requeue_pi_wake_futex(q, &key2, hb2);
			task_count++;
		} else if (!ret) {
			requeue_futex(q, hb1, hb2, &key2);
			futex_requeue_pi_complete(q, 0);
			task_count++;
		} else {
			q->pi_state = nullptr;
			put_pi_state(pi_state);
			futex_requeue_pi_complete(q, ret);
			break;
		}
		ret = 0;
	}
	put_pi_state(pi_state);
	pi_state = nullptr;

out_unlock:
	double_unlock_hb(hb1, hb2);
	wl.wake();
	atomic_dec(&hb2->waiters);
	return ret ? ret : task_count;
}

/* Waiting side of requeue-PI. */
static int futex_wait_requeue_pi_timed(u32 __user *uaddr, unsigned int flags, u32 val, struct hrtimer_sleeper *to,
				       u32 bitset, u32 __user *uaddr2);

int futex_wait_requeue_pi(u32 __user *uaddr, unsigned int flags, u32 val, void *abs_time, u32 bitset,
			  u32 __user *uaddr2)
{
	int ret;

	if (uaddr == uaddr2 || !bitset)
		return -EINVAL;
	struct hrtimer_sleeper timeout, *to = futex_setup_timer((ktime_t *)abs_time, &timeout, flags, 50000);
	ret = futex_wait_requeue_pi_timed(uaddr, flags, val, to, bitset, uaddr2);
	futex_destroy_timer(to);
	return ret;
}

static int futex_wait_requeue_pi_timed(u32 __user *uaddr, unsigned int flags, u32 val, struct hrtimer_sleeper *to,
				       u32 bitset, u32 __user *uaddr2)
{
	struct rt_mutex_waiter rt_waiter;
	struct futex_hash_bucket *hb;
	union futex_key key2 = FUTEX_KEY_INIT;
	struct futex_q q = futex_q_init;
	struct rt_mutex_base *pi_mutex;
	int res, ret;

	rt_mutex_init_waiter(&rt_waiter);
	ret = get_futex_key(uaddr2, flags & FLAGS_SHARED, &key2, FUTEX_WRITE);
	if (unlikely(ret))
		return ret;
	q.bitset = bitset;
	q.rt_waiter = &rt_waiter;
	q.requeue_pi_key = &key2;

	ret = futex_wait_setup(uaddr, val, flags, &q, &hb);
	if (ret)
		return ret;
	if (futex_match(&q.key, &key2)) {
		futex_q_unlock(hb);
		return -EINVAL;
	}
	futex_wait_queue(hb, &q, to);

	switch (futex_requeue_pi_wakeup_sync(&q)) {
	case Q_REQUEUE_PI_IGNORE:
		/* Woken before any requeue, expired, or spurious: leave bucket 1. */
		if (!futex_unqueue(&q))
			return -EWOULDBLOCK;
		if (to && !to->task)
			return -ETIMEDOUT;
		if (signal_pending_state(TASK_INTERRUPTIBLE, current))
			return -ERESTARTNOINTR;
		return -EWOULDBLOCK;

	case Q_REQUEUE_PI_LOCKED:
		if (q.pi_state && q.pi_state->owner != current) {
			spin_lock(q.lock_ptr);
			ret = fixup_pi_owner(uaddr2, &q, true);
			put_pi_state(q.pi_state);
			spin_unlock(q.lock_ptr);
			ret = ret < 0 ? ret : 0;
		}
		return ret;

	case Q_REQUEUE_PI_DONE:
		pi_mutex = &q.pi_state->pi_mutex;
		ret = rt_mutex_wait_proxy_lock(pi_mutex, to, &rt_waiter);
		spin_lock(q.lock_ptr);
		if (ret && !rt_mutex_cleanup_proxy_lock(pi_mutex, &rt_waiter))
			ret = 0;
		res = fixup_pi_owner(uaddr2, &q, !ret);
		if (res)
			ret = (res < 0) ? res : 0;
		futex_unqueue_pi(&q);
		spin_unlock(q.lock_ptr);
		if (ret == -EINTR)
			ret = -EWOULDBLOCK;
		return ret;

	default:
		BUG();
	}
	return ret;
}
