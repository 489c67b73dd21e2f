// SPDX-License-Identifier: GPL-2.0
/*
 * Run-once: all non-sleeping users serialise on one spin lock, all
 * sleeping users on one mutex; the flag *done decides, and switching the
 * call site off afterwards is only an optimisation done from process
 * context.
 */
#include <tarvo/once.h>
#include <tarvo/bug.h>
#include <tarvo/kernel.h>
#include <tarvo/mutex.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>
#include <tarvo/workqueue.h>

struct once_work {
	struct work_struct work;
	struct once_key *key;
	struct module *module;
};

static DEFINE_SPINLOCK(once_lock);
static DEFINE_MUTEX(once_mutex);

static void once_deferred(struct work_struct *w)
{
	struct once_work *work = container_of(w, struct once_work, work);

	BUG_ON(!once_key_enabled(work->key));
	__atomic_store_n(&work->key->enabled, 0, __ATOMIC_RELEASE);
	/* Built-in call sites pass no module; modules will hold one here. */
	kfree(work);
}

static void once_disable_jump(struct once_key *key, struct module *mod)
{
	struct once_work *w;

	/* Without memory the key stays on: *done still keeps reruns away. */
	w = (struct once_work *)kmalloc(sizeof(*w), GFP_ATOMIC);
	if (!w)
		return;
	INIT_WORK(&w->work, once_deferred);
	w->key = key;
	w->module = mod;
	schedule_work(&w->work);
}

extern "C" bool __do_once_start(bool *done, unsigned long *flags)
{
	spin_lock_irqsave(&once_lock, *flags);
	if (*done) {
		spin_unlock_irqrestore(&once_lock, *flags);
		return false;
	}
	/* Returns holding the lock: __do_once_done releases it. */
	return true;
}

extern "C" void __do_once_done(bool *done, struct once_key *once_key, unsigned long *flags, struct module *mod)
{
	*done = true;
	spin_unlock_irqrestore(&once_lock, *flags);
	once_disable_jump(once_key, mod);
}

extern "C" bool __do_once_sleepable_start(bool *done)
{
	mutex_lock(&once_mutex);
	if (*done) {
		mutex_unlock(&once_mutex);
		return false;
	}
	return true;
}

extern "C" void __do_once_sleepable_done(bool *done, struct once_key *once_key, struct module *mod)
{
	*done = true;
	mutex_unlock(&once_mutex);
	once_disable_jump(once_key, mod);
}
