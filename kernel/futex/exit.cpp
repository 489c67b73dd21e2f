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
	tsk->compat_robust_list = nullptr;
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

/*
 * The walk both list layouts share: fetch_next(entry, &next, &pi) reads an
 * entry's link, word(entry) is the address of its futex word. Stops at the
 * first fault, at the head, or after ROBUST_LIST_LIMIT entries; the pending
 * entry is handled once, last.
 */
template <typename FetchNext, typename Word>
static void walk_robust_list(struct task_struct *curr, struct robust_list __user *entry, unsigned int pi,
			     struct robust_list __user *pending, unsigned int pip, const void __user *head,
			     FetchNext fetch_next, Word word)
{
	struct robust_list __user *next_entry = nullptr;
	unsigned int limit = ROBUST_LIST_LIMIT, next_pi;

	while ((const void __user *)entry != head) {
		int rc = fetch_next(entry, &next_entry, &next_pi);
		if (entry != pending && handle_futex_death(word(entry), curr, pi, false))
			return;
		if (rc)
			return;
		entry = next_entry;
		pi = next_pi;
		if (!--limit)
			break;
		cond_resched();
	}
	if (pending)
		handle_futex_death(word(pending), curr, pip, true);
}

static void exit_robust_list(struct task_struct *curr)
{
	struct robust_list_head __user *head = curr->robust_list;
	struct robust_list __user *entry, *pending;
	unsigned int pi, pip;
	unsigned long futex_offset;

	if (fetch_robust_entry(&entry, &head->list.next, &pi))
		return;
	if (!access_ok(&head->futex_offset, sizeof(long)) ||
	    copy_from_user_nofault(&futex_offset, &head->futex_offset, sizeof(futex_offset)))
		return;
	if (fetch_robust_entry(&pending, &head->list_op_pending, &pip))
		return;
	walk_robust_list(
		curr, entry, pi, pending, pip, &head->list,
		[](struct robust_list __user *e, struct robust_list __user **next, unsigned int *npi) {
			return fetch_robust_entry(next, &e->next, npi);
		},
		[futex_offset](struct robust_list __user *e) {
			return (u32 __user *)((unsigned long)e + futex_offset);
		});
}

/* Reads one 32-bit user pointer; any fault fails. */
static inline int compat_fetch_robust_entry(struct robust_list __user **entry, const u32 __user *head,
					    unsigned int *pi)
{
	u32 uentry;

	if (!access_ok(head, sizeof(*head)) || copy_from_user_nofault(&uentry, head, sizeof(uentry)))
		return -EFAULT;
	*entry = (struct robust_list __user *)(unsigned long)(uentry & ~1u);
	*pi = uentry & 1;
	return 0;
}

/* The same walk over a 32-bit program's list; word addresses wrap as the program computes them. */
static void compat_exit_robust_list(struct task_struct *curr)
{
	struct compat_robust_list_head __user *head = curr->compat_robust_list;
	struct robust_list __user *entry, *pending;
	unsigned int pi, pip;
	s32 futex_offset;

	if (compat_fetch_robust_entry(&entry, &head->list.next, &pi))
		return;
	if (!access_ok(&head->futex_offset, sizeof(futex_offset)) ||
	    copy_from_user_nofault(&futex_offset, &head->futex_offset, sizeof(futex_offset)))
		return;
	if (compat_fetch_robust_entry(&pending, &head->list_op_pending, &pip))
		return;
	walk_robust_list(
		curr, entry, pi, pending, pip, &head->list,
		[](struct robust_list __user *e, struct robust_list __user **next, unsigned int *npi) {
			return compat_fetch_robust_entry(next, (const u32 __user *)e, npi);
		},
		[futex_offset](struct robust_list __user *e) {
			return (u32 __user *)(unsigned long)(u32)((u32)(unsigned long)e + (u32)futex_offset);
		});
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
	if (unlikely(tsk->compat_robust_list)) {
		compat_exit_robust_list(tsk);
		tsk->compat_robust_list = nullptr;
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

/* The thread whose robust list get_robust_list reads: 0 is the caller. */
static long robust_list_owner(int pid, struct task_struct **pp)
{
	struct task_struct *p = current;

	if (pid) {
		p = find_task_by_pid_ns(pid, nullptr);
		if (!p)
			return -ESRCH;
		/* Another user's thread needs tracing rights, which nobody has yet. */
		if (p->sched_cred_euid != current->sched_cred_euid)
			return -EPERM;
	}
	*pp = p;
	return 0;
}

SYSCALL_DEFINE3(get_robust_list, int, pid, struct robust_list_head __user *__user *, head_ptr, size_t __user *,
		len_ptr)
{
	struct task_struct *p;
	long ret = robust_list_owner(pid, &p);

	if (ret)
		return ret;
	struct robust_list_head __user *head = p->robust_list;
	size_t len = sizeof(*head);
	if (_copy_to_user(len_ptr, &len, sizeof(len)))
		return -EFAULT;
	if (_copy_to_user(head_ptr, &head, sizeof(head)))
		return -EFAULT;
	return 0;
}

/* The 32-bit forms: a 12-byte head, 32-bit pointer and size out. */
static long compat_set_robust_list(unsigned long head, unsigned long len)
{
	if (unlikely(len != sizeof(struct compat_robust_list_head)))
		return -EINVAL;
	current->compat_robust_list = (struct compat_robust_list_head __user *)(unsigned long)(u32)head;
	return 0;
}

static long compat_get_robust_list(int pid, unsigned long head_ptr, unsigned long len_ptr)
{
	struct task_struct *p;
	long ret = robust_list_owner(pid, &p);

	if (ret)
		return ret;
	u32 head = (u32)(unsigned long)p->compat_robust_list;
	u32 len = sizeof(struct compat_robust_list_head);
	if (_copy_to_user((void __user *)(unsigned long)(u32)len_ptr, &len, sizeof(len)))
		return -EFAULT;
	if (_copy_to_user((void __user *)(unsigned long)(u32)head_ptr, &head, sizeof(head)))
		return -EFAULT;
	return 0;
}

extern "C" {
long __ia32_compat_sys_set_robust_list(const struct pt_regs *r) { return compat_set_robust_list(r->bx, r->cx); }
long __ia32_compat_sys_get_robust_list(const struct pt_regs *r)
{
	return compat_get_robust_list((int)r->bx, r->cx, r->dx);
}
long __x64_compat_sys_set_robust_list(const struct pt_regs *r) { return compat_set_robust_list(r->di, r->si); }
long __x64_compat_sys_get_robust_list(const struct pt_regs *r)
{
	return compat_get_robust_list((int)r->di, r->si, r->dx);
}
}
