// SPDX-License-Identifier: GPL-2.0
/*
 * Vector wait: one task waits on up to 128 futexes at once and returns the
 * index of one that woke it. Every word is checked under its bucket lock as
 * it is queued, so a wake on any of them after the check is not missed.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/slab.h>
#include <tarvo/uaccess.h>
#include <asm/futex.h>
#include <asm/syscall.h>
#include <tarvo/time.h>
#include <tarvo/ktime.h>
#include "futex.h"

extern "C" int signal_pending_state(unsigned int state, struct task_struct *p);

/* Unqueues every entry; the index of the last one already woken, or -1. */
static int futex_unqueue_multiple(struct futex_vector *v, int count)
{
	int ret = -1;

	for (int i = 0; i < count; i++)
		if (!futex_unqueue(&v[i].q))
			ret = i;
	return ret;
}

static int futex_wait_multiple_setup(struct futex_vector *vs, int count, int *woken)
{
	struct futex_hash_bucket *hb;
	bool retry = false;
	int ret, i;
	u32 uval;

retry:
	for (i = 0; i < count; i++) {
		if ((vs[i].w.flags & FUTEX_PRIVATE_FLAG) && retry)
			continue;
		ret = get_futex_key((u32 __user *)(unsigned long)vs[i].w.uaddr,
				    (vs[i].w.flags & FUTEX_PRIVATE_FLAG) ? 0 : FLAGS_SHARED, &vs[i].q.key, FUTEX_READ);
		if (unlikely(ret))
			return ret;
	}

	set_current_state(TASK_INTERRUPTIBLE);
	for (i = 0; i < count; i++) {
		u32 __user *uaddr = (u32 __user *)(unsigned long)vs[i].w.uaddr;
		struct futex_q *q = &vs[i].q;
		u32 val = (u32)vs[i].w.val;

		hb = futex_q_lock(q);
		ret = futex_get_value_locked(&uval, uaddr);
		if (!ret && uval == val) {
			futex_queue(q, hb);
			continue;
		}
		futex_q_unlock(hb);
		__set_current_state(TASK_RUNNING);

		*woken = futex_unqueue_multiple(vs, i);
		if (*woken >= 0)
			return 1;
		if (ret) {
			/* Every user page is mapped up front: a fault here is final. */
			if (futex_atomic_load(&uval, uaddr))
				return -EFAULT;
			retry = true;
			goto retry;
		}
		if (uval != val)
			return -EWOULDBLOCK;
	}
	return 0;
}

int futex_wait_multiple(struct futex_vector *vs, unsigned int count, void *tmo)
{
	struct hrtimer_sleeper *to = (struct hrtimer_sleeper *)tmo;
	int ret, woken = -1;

	for (;;) {
		ret = futex_wait_multiple_setup(vs, (int)count, &woken);
		if (ret) {
			if (ret > 0)
				ret = woken;
			return ret;
		}
		bool all_queued = true;
		for (unsigned int i = 0; i < count; i++)
			if (!__atomic_load_n(&vs[i].q.lock_ptr, __ATOMIC_ACQUIRE))
				all_queued = false;
		if (to)
			hrtimer_sleeper_start_expires(to, HRTIMER_MODE_ABS);
		if (all_queued && (!to || to->task))
			schedule();
		__set_current_state(TASK_RUNNING);

		ret = futex_unqueue_multiple(vs, (int)count);
		if (ret >= 0)
			return ret;
		if (to && !to->task)
			return -ETIMEDOUT;
		if (signal_pending_state(TASK_INTERRUPTIBLE, current))
			return -ERESTARTSYS;
	}
}

static int futex_parse_waitv(struct futex_vector *futexv, struct futex_waitv __user *uwaitv, unsigned int nr_futexes)
{
	struct futex_waitv aux;

	for (unsigned int i = 0; i < nr_futexes; i++) {
		if (_copy_from_user(&aux, &uwaitv[i], sizeof(aux)))
			return -EFAULT;
		if ((aux.flags & ~(FUTEX_32 | FUTEX_PRIVATE_FLAG)) || aux.__reserved)
			return -EINVAL;
		if (!(aux.flags & FUTEX_32))
			return -EINVAL;
		futexv[i].w = aux;
		futexv[i].q = futex_q_init;
	}
	return 0;
}

SYSCALL_DEFINE5(futex_waitv, struct futex_waitv __user *, waiters, unsigned int, nr_futexes, unsigned int, flags,
		void __user *, timeout, int, clockid)
{
	struct futex_vector *futexv;
	int ret;

	if (flags)
		return -EINVAL;
	if (!nr_futexes || nr_futexes > FUTEX_WAITV_MAX || !waiters)
		return -EINVAL;
	/* An absolute time on the real-time (0) or monotonic (1) clock. */
	struct hrtimer_sleeper to;
	bool timed = false;
	if (timeout) {
		struct timespec64 ts;

		if (clockid != CLOCK_REALTIME && clockid != CLOCK_MONOTONIC)
			return -EINVAL;
		if (get_timespec64(&ts, (const struct __kernel_timespec __user *)timeout))
			return -EFAULT;
		if (!timespec64_valid(&ts))
			return -EINVAL;
		hrtimer_init_sleeper(&to, clockid, HRTIMER_MODE_ABS);
		hrtimer_set_expires_range_ns(&to.timer, timespec64_to_ktime(ts), 50000);
		timed = true;
	}
	futexv = (struct futex_vector *)kcalloc(nr_futexes, sizeof(*futexv), GFP_KERNEL);
	if (!futexv)
		return -ENOMEM;
	ret = futex_parse_waitv(futexv, waiters, nr_futexes);
	if (!ret)
		ret = futex_wait_multiple(futexv, nr_futexes, timed ? &to : nullptr);
	if (timed)
		hrtimer_cancel(&to.timer);
	kfree(futexv);
	return ret;
}

/* The entries and the time-out have one layout for 32-bit programs too. */
extern "C" long __ia32_sys_futex_waitv(const struct pt_regs *r)
{
	return __do_sys_futex_waitv((struct futex_waitv __user *)(unsigned long)(u32)r->bx, (unsigned int)r->cx,
				    (unsigned int)r->dx, (void __user *)(unsigned long)(u32)r->si, (int)r->di);
}
