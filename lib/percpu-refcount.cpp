// SPDX-License-Identifier: GPL-2.0
/*
 * Per-processor reference counters: mode switches, kill and resurrect.
 *
 * While in per-CPU mode the shared count carries a bias of 2^63, so that it
 * cannot reach zero however the per-CPU counters (which wrap freely; only
 * their sum means anything) are spread. A switch to atomic mode sets the
 * atomic bit, waits a grace period so that no processor still adds to its
 * own counter, and then adds the sum minus the bias in one step.
 *
 * All mode changes of all counters serialise on percpu_ref_switch_lock. The
 * grace-period callback is queued only after that lock is dropped, so that
 * a release callback that runs from it may take the lock again.
 */
#include <tarvo/percpu-refcount.h>
#include <tarvo/bug.h>
#include <tarvo/cpumask.h>
#include <tarvo/errno.h>
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>

#define PERCPU_COUNT_BIAS (1LU << (BITS_PER_LONG - 1))

static DEFINE_SPINLOCK(percpu_ref_switch_lock);

static unsigned long __percpu *percpu_count_ptr(struct percpu_ref *ref)
{
	return (unsigned long __percpu *)(ref->percpu_count_ptr & ~(unsigned long)__PERCPU_REF_ATOMIC_DEAD);
}

extern "C" int percpu_ref_init(struct percpu_ref *ref, percpu_ref_func_t *release, unsigned int flags, gfp_t gfp)
{
	size_t align = max_t(size_t, 1 << __PERCPU_REF_FLAG_BITS, __alignof__(unsigned long));
	unsigned long start_count = 0;
	struct percpu_ref_data *data;

	ref->percpu_count_ptr = (unsigned long)__alloc_percpu_gfp(sizeof(unsigned long), align, gfp);
	if (!ref->percpu_count_ptr)
		return -ENOMEM;

	data = (struct percpu_ref_data *)kzalloc(sizeof(*data), gfp);
	if (!data) {
		free_percpu((void __percpu *)ref->percpu_count_ptr);
		ref->percpu_count_ptr = 0;
		return -ENOMEM;
	}

	data->force_atomic = flags & PERCPU_REF_INIT_ATOMIC;
	data->allow_reinit = flags & PERCPU_REF_ALLOW_REINIT;

	if (flags & (PERCPU_REF_INIT_ATOMIC | PERCPU_REF_INIT_DEAD)) {
		ref->percpu_count_ptr |= __PERCPU_REF_ATOMIC;
		data->allow_reinit = true;
	} else {
		start_count += PERCPU_COUNT_BIAS;
	}

	if (flags & PERCPU_REF_INIT_DEAD)
		ref->percpu_count_ptr |= __PERCPU_REF_DEAD;
	else
		start_count++; /* the initial reference */

	atomic_long_set(&data->count, start_count);
	data->release = release;
	data->confirm_switch = nullptr;
	data->ref = ref;
	ref->data = data;
	return 0;
}

static void __percpu_ref_exit(struct percpu_ref *ref)
{
	unsigned long __percpu *percpu_count = percpu_count_ptr(ref);

	if (percpu_count) {
		/* A switch still in progress would sum freed counters. */
		WARN_ON_ONCE(ref->data && ref->data->confirm_switch);
		free_percpu(percpu_count);
		ref->percpu_count_ptr = __PERCPU_REF_ATOMIC_DEAD;
	}
}

extern "C" void percpu_ref_exit(struct percpu_ref *ref)
{
	struct percpu_ref_data *data = ref->data;
	unsigned long flags;

	__percpu_ref_exit(ref);
	if (!data)
		return;

	/* Keep the last count in the flag word for percpu_ref_is_zero. */
	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	ref->percpu_count_ptr |= atomic_long_read(&ref->data->count) << __PERCPU_REF_FLAG_BITS;
	ref->data = nullptr;
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);

	kfree(data);
}

static void percpu_ref_call_confirm_rcu(struct rcu_head *rcu)
{
	struct percpu_ref_data *data = container_of(rcu, struct percpu_ref_data, rcu);
	struct percpu_ref *ref = data->ref;

	data->confirm_switch(ref);
	__atomic_store_n(&data->confirm_switch, (percpu_ref_func_t *)nullptr, __ATOMIC_RELEASE);

	if (!data->allow_reinit)
		__percpu_ref_exit(ref);

	/* The reference taken when the switch started. */
	percpu_ref_put(ref);
}

static void percpu_ref_switch_to_atomic_rcu(struct rcu_head *rcu)
{
	struct percpu_ref_data *data = container_of(rcu, struct percpu_ref_data, rcu);
	struct percpu_ref *ref = data->ref;
	unsigned long __percpu *percpu_count = percpu_count_ptr(ref);
	static atomic_t underflows;
	unsigned long count = 0;
	unsigned int cpu;

	for_each_possible_cpu(cpu)
		count += *per_cpu_ptr(percpu_count, cpu);

	pr_debug("%s: global %lu percpu %lu\n", __func__, (unsigned long)atomic_long_read(&data->count), count);

	/*
	 * One addition: adding the sum before removing the bias keeps the
	 * count away from zero in between.
	 */
	atomic_long_add((long)(count - PERCPU_COUNT_BIAS), &data->count);

	if (WARN_ONCE(atomic_long_read(&data->count) <= 0, "percpu ref (%ps) <= 0 (%ld) after switching to atomic",
		      (void *)data->release, atomic_long_read(&data->count)) &&
	    atomic_inc_return(&underflows) < 4)
		pr_err("%s: %s(): percpu_ref underflow", __func__, __func__);

	percpu_ref_call_confirm_rcu(rcu);
}

static void percpu_ref_noop_confirm_switch(struct percpu_ref *ref)
{
}

/* Returns true when a grace-period callback must be queued after unlocking. */
static bool __percpu_ref_switch_to_atomic(struct percpu_ref *ref, percpu_ref_func_t *confirm_switch)
{
	if (ref->percpu_count_ptr & __PERCPU_REF_ATOMIC) {
		if (confirm_switch)
			confirm_switch(ref);
		return false;
	}

	ref->percpu_count_ptr |= __PERCPU_REF_ATOMIC;
	/* Non-NULL marks the switch as in progress. */
	ref->data->confirm_switch = confirm_switch ? confirm_switch : percpu_ref_noop_confirm_switch;
	percpu_ref_get(ref); /* dropped after confirmation */
	return true;
}

static void __percpu_ref_switch_to_percpu(struct percpu_ref *ref)
{
	unsigned long __percpu *percpu_count = percpu_count_ptr(ref);
	unsigned int cpu;

	BUG_ON(!percpu_count);

	if (!(ref->percpu_count_ptr & __PERCPU_REF_ATOMIC))
		return;
	if (WARN_ON_ONCE(!ref->data->allow_reinit))
		return;

	atomic_long_add(PERCPU_COUNT_BIAS, &ref->data->count);

	/* Zeroed counters must be seen by anyone who sees per-CPU mode. */
	for_each_possible_cpu(cpu)
		*per_cpu_ptr(percpu_count, cpu) = 0;
	smp_store_release(&ref->percpu_count_ptr, ref->percpu_count_ptr & ~(unsigned long)__PERCPU_REF_ATOMIC);
}

/*
 * Called with the switch lock held. An earlier switch to atomic of the same
 * counter must complete first: wait for its grace period with the lock
 * dropped.
 */
static bool __percpu_ref_switch_mode(struct percpu_ref *ref, percpu_ref_func_t *confirm_switch,
				     unsigned long *flags)
{
	struct percpu_ref_data *data = ref->data;

	while (__atomic_load_n(&data->confirm_switch, __ATOMIC_ACQUIRE)) {
		spin_unlock_irqrestore(&percpu_ref_switch_lock, *flags);
		rcu_barrier();
		cpu_relax();
		spin_lock_irqsave(&percpu_ref_switch_lock, *flags);
	}

	if (data->force_atomic || percpu_ref_is_dying(ref))
		return __percpu_ref_switch_to_atomic(ref, confirm_switch);
	__percpu_ref_switch_to_percpu(ref);
	return false;
}

static void percpu_ref_start_switch(struct percpu_ref *ref, bool queue)
{
	if (queue)
		call_rcu(&ref->data->rcu, percpu_ref_switch_to_atomic_rcu);
}

extern "C" void percpu_ref_switch_to_atomic(struct percpu_ref *ref, percpu_ref_func_t *confirm_switch)
{
	unsigned long flags;
	bool queue;

	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	ref->data->force_atomic = true;
	queue = __percpu_ref_switch_mode(ref, confirm_switch, &flags);
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
	percpu_ref_start_switch(ref, queue);
}

extern "C" void percpu_ref_switch_to_atomic_sync(struct percpu_ref *ref)
{
	percpu_ref_switch_to_atomic(ref, nullptr);
	while (__atomic_load_n(&ref->data->confirm_switch, __ATOMIC_ACQUIRE)) {
		rcu_barrier();
		cpu_relax();
	}
}

extern "C" void percpu_ref_switch_to_percpu(struct percpu_ref *ref)
{
	unsigned long flags;
	bool queue;

	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	ref->data->force_atomic = false;
	queue = __percpu_ref_switch_mode(ref, nullptr, &flags);
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
	percpu_ref_start_switch(ref, queue);
}

extern "C" void percpu_ref_kill_and_confirm(struct percpu_ref *ref, percpu_ref_func_t *confirm_kill)
{
	unsigned long flags;
	bool queue;

	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	WARN_ONCE(percpu_ref_is_dying(ref), "%s called more than once on %ps!", __func__, (void *)ref->data->release);
	ref->percpu_count_ptr |= __PERCPU_REF_DEAD;
	queue = __percpu_ref_switch_mode(ref, confirm_kill, &flags);
	percpu_ref_put(ref); /* the initial reference */
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
	percpu_ref_start_switch(ref, queue);
}

extern "C" bool percpu_ref_is_zero(struct percpu_ref *ref)
{
	unsigned long __percpu *percpu_count;
	unsigned long count, flags;

	if (__ref_is_percpu(ref, &percpu_count))
		return false;

	/* The lock keeps data from being freed under us. */
	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	if (ref->data)
		count = atomic_long_read(&ref->data->count);
	else
		count = ref->percpu_count_ptr >> __PERCPU_REF_FLAG_BITS;
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
	return count == 0;
}

extern "C" void percpu_ref_resurrect(struct percpu_ref *ref)
{
	unsigned long __percpu *percpu_count;
	unsigned long flags;
	bool queue;

	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	WARN_ON_ONCE(!percpu_ref_is_dying(ref));
	WARN_ON_ONCE(__ref_is_percpu(ref, &percpu_count));
	ref->percpu_count_ptr &= ~(unsigned long)__PERCPU_REF_DEAD;
	percpu_ref_get(ref); /* the new initial reference */
	queue = __percpu_ref_switch_mode(ref, nullptr, &flags);
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
	percpu_ref_start_switch(ref, queue);
}

extern "C" void percpu_ref_reinit(struct percpu_ref *ref)
{
	WARN_ON_ONCE(!percpu_ref_is_zero(ref));
	percpu_ref_resurrect(ref);
}
