// SPDX-License-Identifier: GPL-2.0
/*
 * Futex wait, wake, wake-op and requeue. A waiter blocks only if the word
 * held the expected value when it queued; wake-ups are issued after the
 * bucket locks are dropped.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/atomic.h>
#include <tarvo/sched.h>
#include <tarvo/printk.h>
#include <tarvo/ratelimit.h>
#include <asm/futex.h>
#include <tarvo/restart_block.h>
#include "futex.h"

extern "C" int signal_pending_state(unsigned int state, struct task_struct *p);

/* Tasks collected under a bucket lock, woken after it is dropped. */
struct futex_wake_list {
	static constexpr int MAX = 64;
	struct task_struct *tasks[MAX];
	int nr = 0;
	void wake()
	{
		for (int i = 0; i < nr; i++)
			wake_up_process(tasks[i]);
		nr = 0;
	}
};

/* Removes a waiter and queues its task. Bucket lock held. */
static bool futex_wake_mark(struct futex_wake_list *wl, struct futex_q *q)
{
	if (WARN(q->pi_state || q->rt_waiter, "refusing to wake PI futex\n"))
		return false;
	if (wl->nr == futex_wake_list::MAX)
		return false;
	wl->tasks[wl->nr++] = q->task;
	__futex_unqueue(q);
	/* From here the waiter may return, and q may be gone. */
	__atomic_store_n(&q->lock_ptr, nullptr, __ATOMIC_RELEASE);
	return true;
}

/* Marks up to nr_wake waiters of key whose bitset meets bitset. Bucket lock held. */
static int futex_mark_key(struct futex_hash_bucket *hb, union futex_key *key, int nr_wake, u32 bitset,
			  struct futex_wake_list *wl)
{
	struct futex_q *q, *next;
	int ret = 0;

	plist_for_each_entry_safe(q, next, &hb->chain, list) {
		if (!futex_match(&q->key, key))
			continue;
		if (q->pi_state || q->rt_waiter)
			return -EINVAL;
		if (!(q->bitset & bitset))
			continue;
		if (!futex_wake_mark(wl, q))
			break;
		if (++ret >= nr_wake)
			break;
	}
	return ret;
}

int futex_wake_key(union futex_key *key, int nr_wake, u32 bitset)
{
	struct futex_hash_bucket *hb = futex_hash(key);
	struct futex_wake_list wl;
	int ret;

	if (!bitset)
		return -EINVAL;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (!atomic_read(&hb->waiters))
		return 0;
	spin_lock(&hb->lock);
	ret = futex_mark_key(hb, key, nr_wake, bitset, &wl);
	spin_unlock(&hb->lock);
	wl.wake();
	return ret;
}

int futex_wake(u32 __user *uaddr, unsigned int flags, int nr_wake, u32 bitset)
{
	union futex_key key = FUTEX_KEY_INIT;
	int ret;

	if (!bitset)
		return -EINVAL;
	ret = get_futex_key(uaddr, flags & FLAGS_SHARED, &key, FUTEX_READ);
	if (unlikely(ret))
		return ret;
	return futex_wake_key(&key, nr_wake, bitset);
}

int futex_wait_setup(u32 __user *uaddr, u32 val, unsigned int flags, struct futex_q *q,
			    struct futex_hash_bucket **hb)
{
	u32 uval;
	int ret;

	ret = get_futex_key(uaddr, flags & FLAGS_SHARED, &q->key, FUTEX_READ);
	if (unlikely(ret))
		return ret;
	*hb = futex_q_lock(q);
	ret = futex_get_value_locked(&uval, uaddr);
	if (ret) {
		futex_q_unlock(*hb);
		return ret;
	}
	if (uval != val) {
		futex_q_unlock(*hb);
		return -EWOULDBLOCK;
	}
	return 0;
}

struct hrtimer_sleeper *futex_setup_timer(ktime_t *time, struct hrtimer_sleeper *timeout, int flags, u64 range_ns)
{
	if (!time)
		return nullptr;
	hrtimer_init_sleeper(timeout, (flags & FLAGS_CLOCKRT) ? CLOCK_REALTIME : CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	hrtimer_set_expires_range_ns(&timeout->timer, *time, range_ns);
	return timeout;
}

void futex_destroy_timer(struct hrtimer_sleeper *timeout)
{
	if (timeout)
		hrtimer_cancel(&timeout->timer);
}

/* The default timer slack of a task. */
#define FUTEX_SLACK_NS 50000

void futex_wait_queue(struct futex_hash_bucket *hb, struct futex_q *q, struct hrtimer_sleeper *timeout)
{
	set_current_state(TASK_INTERRUPTIBLE);
	futex_queue(q, hb);
	if (timeout)
		hrtimer_sleeper_start_expires(timeout, HRTIMER_MODE_ABS);
	/* Woken or expired meanwhile: no need to sleep. */
	if (likely(!plist_node_empty(&q->list)) && __atomic_load_n(&q->lock_ptr, __ATOMIC_ACQUIRE) &&
	    (!timeout || timeout->task))
		schedule();
	__set_current_state(TASK_RUNNING);
}

static long futex_wait_restart(struct restart_block *restart);

int futex_wait(u32 __user *uaddr, unsigned int flags, u32 val, void *abs_time, u32 bitset)
{
	struct futex_hash_bucket *hb;
	struct futex_q q = futex_q_init;
	int ret;

	if (!bitset)
		return -EINVAL;
	q.bitset = bitset;
	struct hrtimer_sleeper timeout, *to = futex_setup_timer((ktime_t *)abs_time, &timeout, flags, FUTEX_SLACK_NS);
	for (;;) {
		ret = futex_wait_setup(uaddr, val, flags, &q, &hb);
		if (ret)
			break;
		futex_wait_queue(hb, &q, to);
		ret = 0;
		if (!futex_unqueue(&q))
			break;
		ret = -ETIMEDOUT;
		if (to && !to->task)
			break;
		ret = -ERESTARTSYS;
		if (signal_pending_state(TASK_INTERRUPTIBLE, current))
			break;
		/* Spurious wake-up: check the word again. */
	}
	futex_destroy_timer(to);
	/* A timed wait cut short resumes towards the same expiry. */
	if (ret == -ERESTARTSYS && abs_time) {
		struct restart_block *restart = &current->restart_block;

		restart->futex.uaddr = uaddr;
		restart->futex.val = val;
		restart->futex.time = (u64)*(ktime_t *)abs_time;
		restart->futex.bitset = bitset;
		restart->futex.flags = flags;
		ret = (int)set_restart_fn(restart, futex_wait_restart);
	}
	return ret;
}

static long futex_wait_restart(struct restart_block *restart)
{
	ktime_t t = (ktime_t)restart->futex.time;

	restart->fn = do_no_restart_syscall;
	return futex_wait(restart->futex.uaddr, restart->futex.flags, restart->futex.val, &t, restart->futex.bitset);
}

int futex_wake_op(u32 __user *uaddr1, unsigned int flags, u32 __user *uaddr2, int nr_wake, int nr_wake2, int encoded)
{
	static DEFINE_RATELIMIT_STATE(shift_rs, 5 * 250, 10);
	union futex_key key1 = FUTEX_KEY_INIT, key2 = FUTEX_KEY_INIT;
	struct futex_hash_bucket *hb1, *hb2;
	struct futex_wake_list wl;
	int op, cmp, oparg, cmparg, ret;
	bool bad_shift;
	u32 oldval, newval, cur;

	ret = get_futex_key(uaddr1, flags & FLAGS_SHARED, &key1, FUTEX_READ);
	if (ret)
		return ret;
	ret = get_futex_key(uaddr2, flags & FLAGS_SHARED, &key2, FUTEX_WRITE);
	if (ret)
		return ret;

	ret = futex_op_decode((u32)encoded, &op, &cmp, &oparg, &cmparg, &bad_shift);
	if (bad_shift && __ratelimit(&shift_rs))
		pr_info("futex_wake_op: %s tries to shift op by %d; fix this program\n", current->comm,
			((int)((u32)encoded << 8) >> 20));
	if (ret)
		return ret;

	hb1 = futex_hash(&key1);
	hb2 = futex_hash(&key2);
	double_lock_hb(hb1, hb2);
	ret = futex_get_value_locked(&oldval, uaddr2);
	while (!ret) {
		if (futex_op_apply(op, oparg, oldval, &newval)) {
			ret = -ENOSYS;
			break;
		}
		ret = futex_cmpxchg_value_locked(&cur, uaddr2, oldval, newval);
		if (ret || cur == oldval)
			break;
		oldval = cur;
	}
	if (ret) {
		double_unlock_hb(hb1, hb2);
		return ret;
	}
	int woken = futex_mark_key(hb1, &key1, nr_wake, FUTEX_BITSET_MATCH_ANY, &wl);
	if (woken < 0) {
		ret = woken;
		goto out_unlock;
	}
	ret = woken;
	{
		int c = futex_op_compare(cmp, cmparg, oldval);
		if (c < 0) {
			ret = c;
			goto out_unlock;
		}
		if (c) {
			int woken2 = futex_mark_key(hb2, &key2, nr_wake2, FUTEX_BITSET_MATCH_ANY, &wl);
			ret = woken2 < 0 ? woken2 : ret + woken2;
		}
	}
out_unlock:
	double_unlock_hb(hb1, hb2);
	wl.wake();
	return ret;
}

