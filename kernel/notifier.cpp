// SPDX-License-Identifier: GPL-2.0
/*
 * Notifier chains. Blocks are kept in descending priority, equal priorities
 * in registration order. Writers publish a block's next pointer before the
 * link to it, so lock-free walkers (atomic and SRCU heads) never follow an
 * unset pointer; a removed block keeps its own next pointer, so a walker
 * standing on it goes on along the chain.
 *
 * While the system is booting only one thread runs, and the blocking and
 * SRCU heads are changed without their locks.
 */
#include <tarvo/kernel.h>
#include <tarvo/notifier.h>
#include <tarvo/rcupdate.h>
#include <tarvo/init.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>

static int notifier_chain_register(struct notifier_block **nl, struct notifier_block *n, bool unique_priority)
{
	while (*nl) {
		if (unlikely(*nl == n)) {
			WARN(1, "notifier callback %ps already registered", (void *)n->notifier_call);
			return -EEXIST;
		}
		if (n->priority > (*nl)->priority)
			break;
		if (n->priority == (*nl)->priority && unique_priority)
			return -EBUSY;
		nl = &(*nl)->next;
	}
	n->next = *nl;
	rcu_assign_pointer(*nl, n);
	return 0;
}

static int notifier_chain_unregister(struct notifier_block **nl, struct notifier_block *n)
{
	while (*nl) {
		if (*nl == n) {
			rcu_assign_pointer(*nl, n->next);
			return 0;
		}
		nl = &(*nl)->next;
	}
	return -ENOENT;
}

/* Walks the chain; a callback may unregister its own block, so the next
 * pointer is read before the call. */
static int notifier_call_chain(struct notifier_block **nl, unsigned long val, void *v, int nr_to_call,
			       int *nr_calls)
{
	int ret = NOTIFIER_RESULT_IGNORED;
	struct notifier_block *nb = rcu_dereference(*nl);

	while (nb && nr_to_call) {
		struct notifier_block *next_nb = rcu_dereference(nb->next);
		ret = nb->notifier_call(nb, val, v);
		if (nr_calls)
			(*nr_calls)++;
		if (ret & NOTIFIER_STOP_BIT)
			break;
		nb = next_nb;
		nr_to_call--;
	}
	return ret;
}

/* Calls val_up; when a block stops the walk, the blocks before it are told
 * val_down, in chain order. The result is the stopping block's code. */
static int notifier_call_chain_robust(struct notifier_block **nl, unsigned long val_up, unsigned long val_down,
				      void *v)
{
	int ret, nr = 0;

	ret = notifier_call_chain(nl, val_up, v, -1, &nr);
	if (ret & NOTIFIER_STOP_BIT)
		notifier_call_chain(nl, val_down, v, nr - 1, nullptr);
	return ret;
}

static bool notifier_booting(void)
{
	return system_state == SYSTEM_BOOTING;
}

/* ---- atomic heads ---- */

extern "C" int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *n)
{
	spin_irqsave_guard g(&nh->lock);
	return notifier_chain_register(&nh->head, n, false);
}

extern "C" int atomic_notifier_chain_register_unique_prio(struct atomic_notifier_head *nh, struct notifier_block *n)
{
	spin_irqsave_guard g(&nh->lock);
	return notifier_chain_register(&nh->head, n, true);
}

extern "C" int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_block *n)
{
	int ret;
	{
		spin_irqsave_guard g(&nh->lock);
		ret = notifier_chain_unregister(&nh->head, n);
	}
	synchronize_rcu();
	return ret;
}

extern "C" int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v)
{
	rcu_read_lock();
	int ret = notifier_call_chain(&nh->head, val, v, -1, nullptr);
	rcu_read_unlock();
	return ret;
}

extern "C" bool atomic_notifier_call_chain_is_empty(struct atomic_notifier_head *nh)
{
	return !rcu_access_pointer(nh->head);
}

/* ---- blocking heads ---- */

static int __blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *n,
					      bool unique_priority)
{
	if (notifier_booting())
		return notifier_chain_register(&nh->head, n, unique_priority);
	down_write(&nh->rwsem);
	int ret = notifier_chain_register(&nh->head, n, unique_priority);
	up_write(&nh->rwsem);
	return ret;
}

extern "C" int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *n)
{
	return __blocking_notifier_chain_register(nh, n, false);
}

extern "C" int blocking_notifier_chain_register_unique_prio(struct blocking_notifier_head *nh,
							    struct notifier_block *n)
{
	return __blocking_notifier_chain_register(nh, n, true);
}

extern "C" int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh, struct notifier_block *n)
{
	if (notifier_booting())
		return notifier_chain_unregister(&nh->head, n);
	down_write(&nh->rwsem);
	int ret = notifier_chain_unregister(&nh->head, n);
	up_write(&nh->rwsem);
	return ret;
}

/* An empty chain takes no lock; a block registered concurrently with the
 * first test may miss this call. */
extern "C" int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v)
{
	int ret = NOTIFIER_RESULT_IGNORED;

	if (rcu_access_pointer(nh->head)) {
		down_read(&nh->rwsem);
		ret = notifier_call_chain(&nh->head, val, v, -1, nullptr);
		up_read(&nh->rwsem);
	}
	return ret;
}

extern "C" int blocking_notifier_call_chain_robust(struct blocking_notifier_head *nh, unsigned long val_up,
						   unsigned long val_down, void *v)
{
	int ret = NOTIFIER_RESULT_IGNORED;

	if (rcu_access_pointer(nh->head)) {
		down_read(&nh->rwsem);
		ret = notifier_call_chain_robust(&nh->head, val_up, val_down, v);
		up_read(&nh->rwsem);
	}
	return ret;
}

/* ---- raw heads: the caller does all locking ---- */

extern "C" int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_block *n)
{
	return notifier_chain_register(&nh->head, n, false);
}

extern "C" int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_block *n)
{
	return notifier_chain_unregister(&nh->head, n);
}

extern "C" int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v)
{
	return notifier_call_chain(&nh->head, val, v, -1, nullptr);
}

extern "C" int raw_notifier_call_chain_robust(struct raw_notifier_head *nh, unsigned long val_up,
					      unsigned long val_down, void *v)
{
	return notifier_call_chain_robust(&nh->head, val_up, val_down, v);
}

/* ---- SRCU heads ---- */

extern "C" void srcu_init_notifier_head(struct srcu_notifier_head *nh)
{
	mutex_init(&nh->mutex);
	if (init_srcu_struct(&nh->srcu) < 0)
		BUG();
	nh->head = nullptr;
}

extern "C" int srcu_notifier_chain_register(struct srcu_notifier_head *nh, struct notifier_block *n)
{
	if (notifier_booting())
		return notifier_chain_register(&nh->head, n, false);
	mutex_lock(&nh->mutex);
	int ret = notifier_chain_register(&nh->head, n, false);
	mutex_unlock(&nh->mutex);
	return ret;
}

extern "C" int srcu_notifier_chain_unregister(struct srcu_notifier_head *nh, struct notifier_block *n)
{
	if (notifier_booting())
		return notifier_chain_unregister(&nh->head, n);
	mutex_lock(&nh->mutex);
	int ret = notifier_chain_unregister(&nh->head, n);
	mutex_unlock(&nh->mutex);
	synchronize_srcu(&nh->srcu);
	return ret;
}

extern "C" int srcu_notifier_call_chain(struct srcu_notifier_head *nh, unsigned long val, void *v)
{
	int idx = srcu_read_lock(&nh->srcu);
	int ret = notifier_call_chain(&nh->head, val, v, -1, nullptr);
	srcu_read_unlock(&nh->srcu, idx);
	return ret;
}

/* ---- the die chain ---- */

static ATOMIC_NOTIFIER_HEAD(die_chain);

extern "C" int register_die_notifier(struct notifier_block *nb)
{
	return atomic_notifier_chain_register(&die_chain, nb);
}

extern "C" int unregister_die_notifier(struct notifier_block *nb)
{
	return atomic_notifier_chain_unregister(&die_chain, nb);
}

extern "C" int notify_die(enum die_val val, const char *str, struct pt_regs *regs, long err, int trap, int sig)
{
	struct die_args args = {
		.regs = regs,
		.str = str,
		.err = err,
		.trapnr = trap,
		.signr = sig,
	};
	return atomic_notifier_call_chain(&die_chain, (unsigned int)val, &args);
}
