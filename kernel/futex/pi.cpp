// SPDX-License-Identifier: GPL-2.0
/*
 * Priority-inheritance futexes. The word holds the owner's thread id; while
 * the futex has kernel waiters a PI state attaches an rt mutex to it, owned
 * by proxy by the futex owner, and the waiters block there, so the owner
 * inherits their priority. Nothing in the word is trusted: a mismatch
 * between word, queued waiters and PI state is -EINVAL.
 * Lock order: bucket lock, then pi_mutex.wait_lock, then task pi_locks.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/slab.h>
#include <tarvo/bug.h>
#include <tarvo/mutex.h>
#include <tarvo/rtmutex.h>
#include <asm/futex.h>
#include "futex.h"

static inline pid_t task_vpid(struct task_struct *p) { return p->pid; }

static inline struct rt_mutex_waiter *pi_top_waiter(struct rt_mutex_base *lock)
{
	struct rb_node *n = rb_first_cached(&lock->waiters);
	return n ? rb_entry(n, struct rt_mutex_waiter, tree.entry) : nullptr;
}

/* A word whose page is mapped writable; every user page here is mapped up
 * front, so a fault that a compare-and-exchange takes is final. */
int fault_in_user_writeable(u32 __user *uaddr)
{
	u32 val, cur;

	if (futex_atomic_load(&val, uaddr))
		return -EFAULT;
	if (futex_atomic_cmpxchg_inatomic(&cur, uaddr, val, val))
		return -EFAULT;
	return 0;
}

int refill_pi_state_cache(void)
{
	struct futex_pi_state *pi_state;

	if (likely(current->pi_state_cache))
		return 0;
	pi_state = (struct futex_pi_state *)kzalloc(sizeof(*pi_state), GFP_KERNEL);
	if (!pi_state)
		return -ENOMEM;
	INIT_LIST_HEAD(&pi_state->list);
	atomic_set(&pi_state->refcount, 1);
	pi_state->key = FUTEX_KEY_INIT;
	current->pi_state_cache = pi_state;
	return 0;
}

static struct futex_pi_state *alloc_pi_state(void)
{
	struct futex_pi_state *pi_state = current->pi_state_cache;

	WARN_ON(!pi_state);
	current->pi_state_cache = nullptr;
	return pi_state;
}

void get_pi_state(struct futex_pi_state *pi_state)
{
	WARN_ON_ONCE(atomic_fetch_add(1, &pi_state->refcount) == 0);
}

/* Moves the state to new_owner's list. pi_mutex.wait_lock held. */
static void pi_state_update_owner(struct futex_pi_state *pi_state, struct task_struct *new_owner)
{
	struct task_struct *old_owner = pi_state->owner;

	if (old_owner) {
		raw_spin_lock(&old_owner->pi_lock);
		WARN_ON(list_empty(&pi_state->list));
		list_del_init(&pi_state->list);
		raw_spin_unlock(&old_owner->pi_lock);
	}
	if (new_owner) {
		raw_spin_lock(&new_owner->pi_lock);
		WARN_ON(!list_empty(&pi_state->list));
		list_add(&pi_state->list, &new_owner->pi_state_list);
		pi_state->owner = new_owner;
		raw_spin_unlock(&new_owner->pi_lock);
	}
}

void put_pi_state(struct futex_pi_state *pi_state)
{
	if (!pi_state)
		return;
	if (atomic_sub_return(1, &pi_state->refcount))
		return;
	if (pi_state->owner) {
		unsigned long flags;

		raw_spin_lock_irqsave(&pi_state->pi_mutex.wait_lock, flags);
		pi_state_update_owner(pi_state, nullptr);
		rt_mutex_proxy_unlock(&pi_state->pi_mutex);
		raw_spin_unlock_irqrestore(&pi_state->pi_mutex.wait_lock, flags);
	}
	if (current->pi_state_cache) {
		kfree(pi_state);
	} else {
		pi_state->owner = nullptr;
		atomic_set(&pi_state->refcount, 1);
		current->pi_state_cache = pi_state;
	}
}

/* Joins the state of the waiters already queued. Bucket lock held. */
static int attach_to_pi_state(u32 __user *uaddr, u32 uval, struct futex_pi_state *pi_state,
			      struct futex_pi_state **ps)
{
	pid_t pid = uval & FUTEX_TID_MASK;
	u32 uval2;
	int ret;

	if (unlikely(!pi_state))
		return -EINVAL;
	raw_spin_lock_irq(&pi_state->pi_mutex.wait_lock);
	if (futex_get_value_locked(&uval2, uaddr)) {
		ret = -EFAULT;
		goto out_error;
	}
	if (uval != uval2) {
		ret = -EAGAIN;
		goto out_error;
	}
	if (uval & FUTEX_OWNER_DIED) {
		if (!pi_state->owner) {
			if (pid) {
				ret = -EINVAL;
				goto out_error;
			}
			goto out_attach;
		}
		if (!pid)
			goto out_attach;
	} else if (!pi_state->owner) {
		ret = -EINVAL;
		goto out_error;
	}
	if (pid != task_vpid(pi_state->owner)) {
		ret = -EINVAL;
		goto out_error;
	}
out_attach:
	get_pi_state(pi_state);
	raw_spin_unlock_irq(&pi_state->pi_mutex.wait_lock);
	*ps = pi_state;
	return 0;
out_error:
	raw_spin_unlock_irq(&pi_state->pi_mutex.wait_lock);
	return ret;
}

static int handle_exit_race(u32 __user *uaddr, u32 uval, struct task_struct *tsk)
{
	u32 uval2;

	if (tsk && tsk->futex_state != FUTEX_STATE_DEAD)
		return -EBUSY;
	if (futex_get_value_locked(&uval2, uaddr))
		return -EFAULT;
	if (uval2 != uval)
		return -EAGAIN;
	return -ESRCH;
}

static void __attach_to_pi_owner(struct task_struct *p, union futex_key *key, struct futex_pi_state **ps)
{
	struct futex_pi_state *pi_state = alloc_pi_state();

	rt_mutex_init_proxy_locked(&pi_state->pi_mutex, p);
	pi_state->key = *key;
	WARN_ON(!list_empty(&pi_state->list));
	list_add(&pi_state->list, &p->pi_state_list);
	pi_state->owner = p;
	*ps = pi_state;
}

static int attach_to_pi_owner(u32 __user *uaddr, u32 uval, union futex_key *key, struct futex_pi_state **ps,
			      struct task_struct **exiting)
{
	pid_t pid = uval & FUTEX_TID_MASK;
	struct task_struct *p;

	if (!pid)
		return -EAGAIN;
	p = find_task_by_pid_ns(pid, nullptr);
	if (!p || (p->flags & PF_EXITING && p->futex_state == FUTEX_STATE_DEAD))
		return handle_exit_race(uaddr, uval, nullptr);
	if (unlikely(p->flags & PF_KTHREAD))
		return -EPERM;

	raw_spin_lock_irq(&p->pi_lock);
	if (unlikely(p->futex_state != FUTEX_STATE_OK)) {
		int ret = handle_exit_race(uaddr, uval, p);

		raw_spin_unlock_irq(&p->pi_lock);
		if (ret == -EBUSY)
			*exiting = p;
		return ret;
	}
	__attach_to_pi_owner(p, key, ps);
	raw_spin_unlock_irq(&p->pi_lock);
	return 0;
}

static int lock_pi_update_atomic(u32 __user *uaddr, u32 uval, u32 newval)
{
	u32 curval;
	int err = futex_cmpxchg_value_locked(&curval, uaddr, uval, newval);

	if (unlikely(err))
		return err;
	return curval != uval ? -EAGAIN : 0;
}

int futex_lock_pi_atomic(u32 __user *uaddr, struct futex_hash_bucket *hb, union futex_key *key,
			 struct futex_pi_state **ps, struct task_struct *task, struct task_struct **exiting,
			 int set_waiters)
{
	u32 uval, newval, vpid = (u32)task_vpid(task);
	struct futex_q *top_waiter;
	int ret;

	if (futex_get_value_locked(&uval, uaddr))
		return -EFAULT;
	if ((uval & FUTEX_TID_MASK) == vpid)
		return -EDEADLK;

	top_waiter = futex_top_waiter(hb, key);
	if (top_waiter)
		return attach_to_pi_state(uaddr, uval, top_waiter->pi_state, ps);

	if (!(uval & FUTEX_TID_MASK)) {
		newval = (uval & FUTEX_OWNER_DIED) | vpid;
		if (set_waiters)
			newval |= FUTEX_WAITERS;
		ret = lock_pi_update_atomic(uaddr, uval, newval);
		if (ret)
			return ret;
		if (set_waiters) {
			raw_spin_lock_irq(&task->pi_lock);
			__attach_to_pi_owner(task, key, ps);
			raw_spin_unlock_irq(&task->pi_lock);
		}
		return 1;
	}

	newval = uval | FUTEX_WAITERS;
	ret = lock_pi_update_atomic(uaddr, uval, newval);
	if (ret)
		return ret;
	return attach_to_pi_owner(uaddr, newval, key, ps, exiting);
}

void wait_for_owner_exiting(int ret, struct task_struct *exiting)
{
	if (ret != -EBUSY) {
		WARN_ON_ONCE(exiting);
		return;
	}
	if (WARN_ON_ONCE(ret == -EBUSY && !exiting))
		return;
	mutex_lock(&exiting->futex_exit_mutex);
	mutex_unlock(&exiting->futex_exit_mutex);
}

/* Owner fix-up after a lock attempt; bucket lock and wait_lock held. */
static int __fixup_pi_state_owner(u32 __user *uaddr, struct futex_q *q, struct task_struct *argowner)
{
	struct futex_pi_state *pi_state = q->pi_state;
	struct task_struct *oldowner, *newowner;
	u32 uval, curval, newval, newtid;
	int err = 0;

	oldowner = pi_state->owner;
retry:
	if (!argowner) {
		if (oldowner != current)
			return 0;
		if (__rt_mutex_futex_trylock(&pi_state->pi_mutex))
			return 1;
		newowner = rt_mutex_owner(&pi_state->pi_mutex);
		if (unlikely(!newowner)) {
			err = -EAGAIN;
			goto handle_err;
		}
	} else {
		WARN_ON_ONCE(argowner != current);
		if (oldowner == current)
			return 1;
		newowner = argowner;
	}

	newtid = (u32)task_vpid(newowner) | FUTEX_WAITERS;
	if (!pi_state->owner)
		newtid |= FUTEX_OWNER_DIED;
	err = futex_get_value_locked(&uval, uaddr);
	if (err)
		goto handle_err;
	for (;;) {
		newval = (uval & FUTEX_OWNER_DIED) | newtid;
		err = futex_cmpxchg_value_locked(&curval, uaddr, uval, newval);
		if (err)
			goto handle_err;
		if (curval == uval)
			break;
		uval = curval;
	}
	pi_state_update_owner(pi_state, newowner);
	return argowner == current;

handle_err:
	raw_spin_unlock_irq(&pi_state->pi_mutex.wait_lock);
	spin_unlock(q->lock_ptr);
	switch (err) {
	case -EFAULT:
		err = fault_in_user_writeable(uaddr);
		break;
	case -EAGAIN:
		cond_resched();
		err = 0;
		break;
	default:
		WARN_ON_ONCE(1);
		break;
	}
	spin_lock(q->lock_ptr);
	raw_spin_lock_irq(&pi_state->pi_mutex.wait_lock);
	if (pi_state->owner != oldowner)
		return argowner == current;
	if (!err)
		goto retry;
	/* Kernel state stays consistent; the user's word cannot be fixed. */
	pi_state_update_owner(pi_state, rt_mutex_owner(&pi_state->pi_mutex));
	return err;
}

static int fixup_pi_state_owner(u32 __user *uaddr, struct futex_q *q, struct task_struct *argowner)
{
	struct futex_pi_state *pi_state = q->pi_state;
	int ret;

	raw_spin_lock_irq(&pi_state->pi_mutex.wait_lock);
	ret = __fixup_pi_state_owner(uaddr, q, argowner);
	raw_spin_unlock_irq(&pi_state->pi_mutex.wait_lock);
	return ret;
}

int fixup_pi_owner(u32 __user *uaddr, struct futex_q *q, int locked)
{
	if (locked) {
		if (q->pi_state->owner != current)
			return fixup_pi_state_owner(uaddr, q, current);
		return 1;
	}
	if (q->pi_state->owner == current)
		return fixup_pi_state_owner(uaddr, q, nullptr);
	if (WARN_ON_ONCE(rt_mutex_owner(&q->pi_state->pi_mutex) == current))
		return fixup_pi_state_owner(uaddr, q, current);
	return 0;
}

void futex_unqueue_pi(struct futex_q *q)
{
	if (!plist_node_empty(&q->list))
		__futex_unqueue(q);
	BUG_ON(!q->pi_state);
	put_pi_state(q->pi_state);
	q->pi_state = nullptr;
}

static int futex_lock_pi_timed(u32 __user *uaddr, unsigned int flags, struct hrtimer_sleeper *to, int trylock,
			       struct futex_q *qp, struct rt_mutex_waiter *wp);

int futex_lock_pi(u32 __user *uaddr, unsigned int flags, void *time, int trylock)
{
	struct rt_mutex_waiter rt_waiter;
	struct futex_q q = futex_q_init;
	struct hrtimer_sleeper timeout, *to;
	int ret;

	if (refill_pi_state_cache())
		return -ENOMEM;
	to = futex_setup_timer((ktime_t *)time, &timeout, flags, 0);
	ret = futex_lock_pi_timed(uaddr, flags, to, trylock, &q, &rt_waiter);
	futex_destroy_timer(to);
	return ret;
}

static int futex_lock_pi_timed(u32 __user *uaddr, unsigned int flags, struct hrtimer_sleeper *to, int trylock,
			       struct futex_q *qp, struct rt_mutex_waiter *wp)
{
	struct task_struct *exiting = nullptr;
	struct rt_mutex_waiter &rt_waiter = *wp;
	struct futex_hash_bucket *hb;
	struct futex_q &q = *qp;
	int res, ret;

retry:
	ret = get_futex_key(uaddr, flags & FLAGS_SHARED, &q.key, FUTEX_WRITE);
	if (unlikely(ret))
		return ret;
	hb = futex_q_lock(&q);
	ret = futex_lock_pi_atomic(uaddr, hb, &q.key, &q.pi_state, current, &exiting, 0);
	if (unlikely(ret)) {
		switch (ret) {
		case 1:
			futex_q_unlock(hb);
			return 0;
		case -EFAULT:
			futex_q_unlock(hb);
			ret = fault_in_user_writeable(uaddr);
			if (ret)
				return ret;
			goto retry;
		case -EBUSY:
		case -EAGAIN:
			futex_q_unlock(hb);
			wait_for_owner_exiting(ret, exiting);
			exiting = nullptr;
			cond_resched();
			goto retry;
		default:
			futex_q_unlock(hb);
			return ret;
		}
	}
	WARN_ON(!q.pi_state);
	__futex_queue(&q, hb);

	if (trylock) {
		ret = rt_mutex_futex_trylock(&q.pi_state->pi_mutex);
		ret = ret ? 0 : -EWOULDBLOCK;
		goto no_block;
	}

	rt_mutex_init_waiter(&rt_waiter);
	if (to)
		hrtimer_sleeper_start_expires(to, HRTIMER_MODE_ABS);
	/* wait_lock before the bucket lock goes: neither is dropped half-way. */
	raw_spin_lock_irq(&q.pi_state->pi_mutex.wait_lock);
	spin_unlock(q.lock_ptr);
	ret = __rt_mutex_start_proxy_lock(&q.pi_state->pi_mutex, &rt_waiter, current);
	raw_spin_unlock_irq(&q.pi_state->pi_mutex.wait_lock);
	if (ret) {
		if (ret == 1)
			ret = 0;
		goto cleanup;
	}
	ret = rt_mutex_wait_proxy_lock(&q.pi_state->pi_mutex, to, &rt_waiter);
cleanup:
	spin_lock(q.lock_ptr);
	if (ret && !rt_mutex_cleanup_proxy_lock(&q.pi_state->pi_mutex, &rt_waiter))
		ret = 0;
no_block:
	res = fixup_pi_owner(uaddr, &q, !ret);
	if (res)
		ret = (res < 0) ? res : 0;
	futex_unqueue_pi(&q);
	spin_unlock(q.lock_ptr);
	return ret != -EINTR ? ret : -ERESTARTNOINTR;
}

/* Hands the futex to the rt mutex's top waiter; wait_lock held, dropped here. */
static int wake_futex_pi(u32 __user *uaddr, u32 uval, struct futex_pi_state *pi_state)
{
	struct rt_mutex_waiter *top_waiter;
	struct task_struct *new_owner;
	bool postunlock = false;
	DEFINE_RT_WAKE_Q(wqh);
	u32 curval, newval;
	int ret = 0;

	top_waiter = pi_top_waiter(&pi_state->pi_mutex);
	if (WARN_ON_ONCE(!top_waiter)) {
		ret = -EAGAIN;
		goto out_unlock;
	}
	new_owner = top_waiter->task;
	newval = FUTEX_WAITERS | (u32)task_vpid(new_owner);
	if (unlikely(futex_cmpxchg_value_locked(&curval, uaddr, uval, newval)))
		ret = -EFAULT;
	else if (curval != uval)
		ret = ((FUTEX_TID_MASK & curval) == uval) ? -EAGAIN : -EINVAL;
	if (!ret) {
		pi_state_update_owner(pi_state, new_owner);
		postunlock = __rt_mutex_futex_unlock(&pi_state->pi_mutex, &wqh);
	}
out_unlock:
	raw_spin_unlock_irq(&pi_state->pi_mutex.wait_lock);
	if (postunlock)
		rt_mutex_postunlock(&wqh);
	return ret;
}

int futex_unlock_pi(u32 __user *uaddr, unsigned int flags)
{
	u32 curval, uval, vpid = (u32)task_vpid(current);
	union futex_key key = FUTEX_KEY_INIT;
	struct futex_hash_bucket *hb;
	struct futex_q *top_waiter;
	int ret;

retry:
	if (futex_get_value_locked(&uval, uaddr))
		return -EFAULT;
	if ((uval & FUTEX_TID_MASK) != vpid)
		return -EPERM;
	ret = get_futex_key(uaddr, flags & FLAGS_SHARED, &key, FUTEX_WRITE);
	if (ret)
		return ret;
	hb = futex_hash(&key);
	spin_lock(&hb->lock);

	top_waiter = futex_top_waiter(hb, &key);
	if (top_waiter) {
		struct futex_pi_state *pi_state = top_waiter->pi_state;

		if (!pi_state || pi_state->owner != current) {
			spin_unlock(&hb->lock);
			return -EINVAL;
		}
		get_pi_state(pi_state);
		raw_spin_lock_irq(&pi_state->pi_mutex.wait_lock);
		spin_unlock(&hb->lock);
		ret = wake_futex_pi(uaddr, uval, pi_state);
		put_pi_state(pi_state);
		if (!ret)
			return 0;
		if (ret == -EFAULT)
			goto pi_faulted;
		if (ret == -EAGAIN) {
			cond_resched();
			goto retry;
		}
		return ret;
	}

	/* No kernel waiters: the word becomes 0, waiters and owner-died bits included. */
	if (futex_cmpxchg_value_locked(&curval, uaddr, uval, 0)) {
		spin_unlock(&hb->lock);
		goto pi_faulted;
	}
	spin_unlock(&hb->lock);
	return curval == uval ? 0 : -EAGAIN;

pi_faulted:
	ret = fault_in_user_writeable(uaddr);
	if (!ret)
		goto retry;
	return ret;
}
