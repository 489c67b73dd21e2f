// SPDX-License-Identifier: GPL-2.0
/*
 * Robust lists and the futex clean-up at task exit and exec. A thread keeps
 * a list of the robust futexes it holds in its own memory; when it dies,
 * each one it still owns is marked owner-died and a waiter is woken, and
 * the PI futexes it owns are handed on. The list is user memory and trusted
 * in nothing: every read is fault-checked and the walk stops after
 * ROBUST_LIST_LIMIT entries, so a bad or circular list ends the walk.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/uaccess.h>
#include <tarvo/bug.h>
#include <tarvo/mutex.h>
#include <tarvo/rtmutex.h>
#include <tarvo/irqflags.h>
#include <asm/futex.h>
#include <asm/syscall.h>
#include "futex.h"

extern "C" void futex_init_task(struct task_struct *tsk)
{
	tsk->robust_list = nullptr;
	INIT_LIST_HEAD(&tsk->pi_state_list);
	tsk->pi_state_cache = nullptr;
	tsk->futex_state = FUTEX_STATE_OK;
	__mutex_init(&tsk->futex_exit_mutex, "futex_exit_mutex", nullptr);
	tsk->pi_waiters = RB_ROOT_CACHED;
	tsk->pi_blocked_on = nullptr;
}

/* Reads one user pointer; any fault (or an address outside user space) fails. */
static inline int fetch_robust_entry(struct robust_list __user **entry, struct robust_list __user *__user *head,
				     unsigned int *pi)
{
	unsigned long uentry;

	if (!access_ok(head, sizeof(*head)) || copy_from_user_nofault(&uentry, head, sizeof(uentry)))
		return -EFAULT;
	*entry = (struct robust_list __user *)(uentry & ~1UL);
	*pi = uentry & 1;
	return 0;
}

static int handle_futex_death(u32 __user *uaddr, struct task_struct *curr, bool pi, bool pending_op)
{
	u32 uval, nval, mval;
	int err;

	if ((((unsigned long)uaddr) % sizeof(*uaddr)) != 0)
		return -1;
retry:
	if (!access_ok(uaddr, sizeof(u32)) || futex_atomic_load(&uval, uaddr))
		return -1;

	/* Released in user space, but the owner died before waking anyone. */
	if (pending_op && !pi && !(uval & FUTEX_TID_MASK)) {
		futex_wake(uaddr, FLAGS_SHARED, 1, FUTEX_BITSET_MATCH_ANY);
		return 0;
	}
	if ((uval & FUTEX_TID_MASK) != (u32)curr->pid)
		return 0;

	mval = (uval & FUTEX_WAITERS) | FUTEX_OWNER_DIED;
	err = futex_cmpxchg_value_locked(&nval, uaddr, uval, mval);
	if (unlikely(err)) {
		if (err == -EFAULT) {
			if (fault_in_user_writeable(uaddr))
				return -1;
			goto retry;
		}
		WARN_ON_ONCE(1);
		return err;
	}
	if (nval != uval)
		goto retry;

	/* PI futexes are handed on by the PI-state release. */
	if (!pi && (uval & FUTEX_WAITERS))
		futex_wake(uaddr, FLAGS_SHARED, 1, FUTEX_BITSET_MATCH_ANY);
	return 0;
}

static void exit_robust_list(struct task_struct *curr)
{
	struct robust_list_head __user *head = curr->robust_list;
	struct robust_list __user *entry, *next_entry, *pending;
	unsigned int limit = ROBUST_LIST_LIMIT, pi, pip, next_pi;
	unsigned long futex_offset;
	int rc;

	if (fetch_robust_entry(&entry, &head->list.next, &pi))
		return;
	if (!access_ok(&head->futex_offset, sizeof(long)) ||
	    copy_from_user_nofault(&futex_offset, &head->futex_offset, sizeof(futex_offset)))
		return;
	if (fetch_robust_entry(&pending, &head->list_op_pending, &pip))
		return;

	next_entry = nullptr;
	while (entry != &head->list) {
		rc = fetch_robust_entry(&next_entry, &entry->next, &next_pi);
		if (entry != pending) {
			if (handle_futex_death((u32 __user *)((unsigned long)entry + futex_offset), curr, pi, false))
				return;
		}
		if (rc)
			return;
		entry = next_entry;
		pi = next_pi;
		if (!--limit)
			break;
		cond_resched();
	}
	if (pending)
		handle_futex_death((u32 __user *)((unsigned long)pending + futex_offset), curr, pip, true);
}

static bool get_pi_state_not_zero(struct futex_pi_state *pi_state)
{
	int old = atomic_read(&pi_state->refcount);

	do {
		if (!old)
			return false;
	} while (!__atomic_compare_exchange_n(&pi_state->refcount.counter, &old, old + 1, false, __ATOMIC_SEQ_CST,
					      __ATOMIC_SEQ_CST));
	return true;
}

/* Hands every PI futex the task still owns to its top waiter. */
void exit_pi_state_list(struct task_struct *curr)
{
	struct list_head *next, *head = &curr->pi_state_list;
	struct futex_pi_state *pi_state;
	struct futex_hash_bucket *hb;
	union futex_key key = FUTEX_KEY_INIT;

	raw_spin_lock_irq(&curr->pi_lock);
	while (!list_empty(head)) {
		next = head->next;
		pi_state = list_entry(next, struct futex_pi_state, list);
		key = pi_state->key;
		hb = futex_hash(&key);

		/* A waiter is dropping the last reference: let it finish. */
		if (!get_pi_state_not_zero(pi_state)) {
			raw_spin_unlock_irq(&curr->pi_lock);
			cpu_relax();
			raw_spin_lock_irq(&curr->pi_lock);
			continue;
		}
		raw_spin_unlock_irq(&curr->pi_lock);

		spin_lock(&hb->lock);
		raw_spin_lock_irq(&pi_state->pi_mutex.wait_lock);
		raw_spin_lock(&curr->pi_lock);
		if (head->next != next) {
			raw_spin_unlock(&pi_state->pi_mutex.wait_lock);
			spin_unlock(&hb->lock);
			raw_spin_unlock(&curr->pi_lock);
			put_pi_state(pi_state);
			raw_spin_lock(&curr->pi_lock);
			continue;
		}
		WARN_ON(pi_state->owner != curr);
		WARN_ON(list_empty(&pi_state->list));
		list_del_init(&pi_state->list);
		pi_state->owner = nullptr;
		raw_spin_unlock(&curr->pi_lock);
		raw_spin_unlock_irq(&pi_state->pi_mutex.wait_lock);
		spin_unlock(&hb->lock);

		rt_mutex_futex_unlock(&pi_state->pi_mutex);
		put_pi_state(pi_state);
		raw_spin_lock_irq(&curr->pi_lock);
	}
	raw_spin_unlock_irq(&curr->pi_lock);
}

static void futex_cleanup(struct task_struct *tsk)
{
	if (unlikely(tsk->robust_list)) {
		exit_robust_list(tsk);
		tsk->robust_list = nullptr;
	}
	if (unlikely(!list_empty(&tsk->pi_state_list)))
		exit_pi_state_list(tsk);
}

static void futex_cleanup_begin(struct task_struct *tsk)
{
	mutex_lock(&tsk->futex_exit_mutex);
	raw_spin_lock_irq(&tsk->pi_lock);
	tsk->futex_state = FUTEX_STATE_EXITING;
	raw_spin_unlock_irq(&tsk->pi_lock);
}

static void futex_cleanup_end(struct task_struct *tsk, unsigned int state)
{
	tsk->futex_state = state;
	mutex_unlock(&tsk->futex_exit_mutex);
}

extern "C" void futex_exit_recursive(struct task_struct *tsk)
{
	if (tsk->futex_state == FUTEX_STATE_EXITING)
		mutex_unlock(&tsk->futex_exit_mutex);
	tsk->futex_state = FUTEX_STATE_DEAD;
}

extern "C" void futex_exec_release(struct task_struct *tsk)
{
	futex_cleanup_begin(tsk);
	futex_cleanup(tsk);
	futex_cleanup_end(tsk, FUTEX_STATE_OK);
}

extern "C" void futex_exit_release(struct task_struct *tsk)
{
	/* Tasks made before the futex state was set up own nothing to release. */
	if (!tsk->pi_state_list.next) {
		tsk->futex_state = FUTEX_STATE_DEAD;
		return;
	}
	local_irq_enable();
	futex_cleanup_begin(tsk);
	futex_cleanup(tsk);
	futex_cleanup_end(tsk, FUTEX_STATE_DEAD);
}

/* System calls. */

SYSCALL_DEFINE2(set_robust_list, struct robust_list_head __user *, head, size_t, len)
{
	if (unlikely(len != sizeof(*head)))
		return -EINVAL;
	/* Not checked here: every access at exit is fault-safe and bounded. */
	current->robust_list = head;
	return 0;
}

SYSCALL_DEFINE3(get_robust_list, int, pid, struct robust_list_head __user *__user *, head_ptr, size_t __user *,
		len_ptr)
{
	struct robust_list_head __user *head;
	struct task_struct *p = current;

	if (pid) {
		p = find_task_by_pid_ns(pid, nullptr);
		if (!p)
			return -ESRCH;
		/* Another user's thread needs tracing rights, which nobody has yet. */
		if (p->sched_cred_euid != current->sched_cred_euid)
			return -EPERM;
	}
	head = p->robust_list;
	size_t len = sizeof(*head);
	if (_copy_to_user(len_ptr, &len, sizeof(len)))
		return -EFAULT;
	if (_copy_to_user(head_ptr, &head, sizeof(head)))
		return -EFAULT;
	return 0;
}
