// SPDX-License-Identifier: GPL-2.0
/*
 * Per-processor counters. Every counter is listed so that the delta of a
 * processor that goes away can be folded into its count. Lock order:
 * percpu_counters_lock, then a counter's lock.
 */
#include <tarvo/percpu_counter.h>
#include <tarvo/cpumask.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/kernel.h>

static LIST_HEAD(percpu_counters);
static DEFINE_SPINLOCK(percpu_counters_lock);

int percpu_counter_batch = 32;

static inline s64 pcc_abs(s64 v)
{
	return v < 0 ? -v : v;
}

extern "C" void percpu_counter_set(struct percpu_counter *fbc, s64 amount)
{
	unsigned long flags;
	unsigned int cpu;

	raw_spin_lock_irqsave(&fbc->lock, flags);
	for_each_possible_cpu(cpu)
		*per_cpu_ptr(fbc->counters, cpu) = 0;
	fbc->count = amount;
	raw_spin_unlock_irqrestore(&fbc->lock, flags);
}

/*
 * The delta is read and folded with interrupts off, so an interrupt that
 * adds on this processor cannot slip between the read and the update; only
 * the part that was folded is taken off the delta.
 */
extern "C" void percpu_counter_add_batch(struct percpu_counter *fbc, s64 amount, s32 batch)
{
	unsigned long flags;
	s32 *delta;
	s64 count;

	local_irq_save(flags);
	preempt_disable();
	delta = this_cpu_ptr(fbc->counters);
	count = *delta + amount;
	if (pcc_abs(count) >= batch) {
		raw_spin_lock(&fbc->lock);
		fbc->count += count;
		*delta -= (s32)(count - amount);
		raw_spin_unlock(&fbc->lock);
	} else {
		*delta += (s32)amount;
	}
	preempt_enable();
	local_irq_restore(flags);
}

extern "C" void percpu_counter_sync(struct percpu_counter *fbc)
{
	unsigned long flags;
	s32 *delta;

	raw_spin_lock_irqsave(&fbc->lock, flags);
	delta = this_cpu_ptr(fbc->counters);
	fbc->count += *delta;
	*delta = 0;
	raw_spin_unlock_irqrestore(&fbc->lock, flags);
}

extern "C" s64 __percpu_counter_sum(struct percpu_counter *fbc)
{
	unsigned long flags;
	unsigned int cpu;
	s64 ret;

	raw_spin_lock_irqsave(&fbc->lock, flags);
	ret = fbc->count;
	for_each_online_cpu(cpu)
		ret += *per_cpu_ptr(fbc->counters, cpu);
	raw_spin_unlock_irqrestore(&fbc->lock, flags);
	return ret;
}

extern "C" int __percpu_counter_init(struct percpu_counter *fbc, s64 amount, gfp_t gfp,
				    struct lock_class_key *key)
{
	unsigned long flags;

	raw_spin_lock_init(&fbc->lock);
	fbc->count = amount;
	fbc->counters = (s32 *)__alloc_percpu_gfp(sizeof(s32), __alignof__(s32), gfp);
	if (!fbc->counters)
		return -ENOMEM;

	INIT_LIST_HEAD(&fbc->list);
	spin_lock_irqsave(&percpu_counters_lock, flags);
	list_add(&fbc->list, &percpu_counters);
	spin_unlock_irqrestore(&percpu_counters_lock, flags);
	return 0;
}

extern "C" void percpu_counter_destroy(struct percpu_counter *fbc)
{
	unsigned long flags;

	if (!fbc->counters)
		return;

	spin_lock_irqsave(&percpu_counters_lock, flags);
	list_del(&fbc->list);
	spin_unlock_irqrestore(&percpu_counters_lock, flags);

	free_percpu(fbc->counters);
	fbc->counters = nullptr;
}

/* The approximate value is close enough unless rhs lies within the possible error. */
extern "C" int __percpu_counter_compare(struct percpu_counter *fbc, s64 rhs, s32 batch)
{
	s64 count = percpu_counter_read(fbc);

	if (pcc_abs(count - rhs) > (s64)batch * num_online_cpus())
		return count > rhs ? 1 : -1;

	count = percpu_counter_sum(fbc);
	if (count > rhs)
		return 1;
	if (count < rhs)
		return -1;
	return 0;
}

static void compute_batch_value(void)
{
	int nr = num_online_cpus();

	percpu_counter_batch = max(32, nr * 2);
}

extern "C" int percpu_counter_cpu_online(unsigned int cpu)
{
	compute_batch_value();
	return 0;
}

extern "C" int percpu_counter_cpu_dead(unsigned int cpu)
{
	struct percpu_counter *fbc;
	unsigned long flags;

	compute_batch_value();

	spin_lock_irqsave(&percpu_counters_lock, flags);
	list_for_each_entry(fbc, &percpu_counters, list) {
		s32 *pcount;

		raw_spin_lock(&fbc->lock);
		pcount = per_cpu_ptr(fbc->counters, cpu);
		fbc->count += *pcount;
		*pcount = 0;
		raw_spin_unlock(&fbc->lock);
	}
	spin_unlock_irqrestore(&percpu_counters_lock, flags);
	return 0;
}

/*
 * The hot-plug core calls percpu_counter_cpu_online ("lib/percpu_cnt:online")
 * and percpu_counter_cpu_dead ("lib/percpu_cnt:dead") once it registers
 * states; until then the batch follows the processors online at start-up.
 */
static int __init __maybe_unused percpu_counter_startup(void)
{
	compute_batch_value();
	return 0;
}
module_init(percpu_counter_startup);
