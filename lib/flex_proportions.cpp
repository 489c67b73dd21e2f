// SPDX-License-Identifier: GPL-2.0
/*
 * Flexible proportions: event counts aged by halving per period.
 *
 * A new period removes from the domain count all but its halved value (by
 * an addition, so that events counted meanwhile stay); each type applies
 * the periods it missed the next time it is touched. Period changes are
 * serialised by the caller and published through the sequence counter.
 */
#include <tarvo/flex_proportions.h>
#include <tarvo/kernel.h>

/* Batch of a per-processor type counter: grows with the processor count. */
static inline s32 prop_batch(void)
{
	return 8 * (1 + (31 - __builtin_clz(nr_cpu_ids)));
}

extern "C" int fprop_global_init(struct fprop_global *p, gfp_t gfp)
{
	int err;

	p->period = 0;
	/* Starting at 1 spares the readers a zero denominator. */
	err = percpu_counter_init(&p->events, 1, gfp);
	if (err)
		return err;
	seqcount_init(&p->sequence);
	return 0;
}

extern "C" void fprop_global_destroy(struct fprop_global *p)
{
	percpu_counter_destroy(&p->events);
}

extern "C" bool fprop_new_period(struct fprop_global *p, int periods)
{
	s64 events = percpu_counter_sum(&p->events);
	unsigned long flags;

	/* Nothing worth ageing. */
	if (events <= 1)
		return false;

	local_irq_save(flags);
	write_seqcount_begin(&p->sequence);
	if (periods < 64)
		events -= events >> periods;
	percpu_counter_add(&p->events, -events);
	p->period += periods;
	write_seqcount_end(&p->sequence);
	local_irq_restore(flags);
	return true;
}

extern "C" int fprop_local_init_single(struct fprop_local_single *pl)
{
	pl->events = 0;
	pl->period = 0;
	raw_spin_lock_init(&pl->lock);
	return 0;
}

extern "C" void fprop_local_destroy_single(struct fprop_local_single *pl)
{
}

static void fprop_reflect_period_single(struct fprop_global *p, struct fprop_local_single *pl)
{
	unsigned int period = p->period;
	unsigned long flags;

	if (pl->period == period)
		return;
	raw_spin_lock_irqsave(&pl->lock, flags);
	/* Someone caught up while we waited for the lock? */
	if (pl->period >= period) {
		raw_spin_unlock_irqrestore(&pl->lock, flags);
		return;
	}
	if (period - pl->period < BITS_PER_LONG)
		pl->events >>= period - pl->period;
	else
		pl->events = 0;
	pl->period = period;
	raw_spin_unlock_irqrestore(&pl->lock, flags);
}

extern "C" void __fprop_inc_single(struct fprop_global *p, struct fprop_local_single *pl)
{
	fprop_reflect_period_single(p, pl);
	pl->events++;
	percpu_counter_add(&p->events, 1);
}

/* Counter skew may make num exceed den: keep the fraction at most 1 and den positive. */
static void fprop_clamp(s64 num, s64 den, unsigned long *numerator, unsigned long *denominator)
{
	if (den <= num)
		den = num ? num : 1;
	*denominator = den;
	*numerator = num;
}

extern "C" void fprop_fraction_single(struct fprop_global *p, struct fprop_local_single *pl,
				     unsigned long *numerator, unsigned long *denominator)
{
	unsigned int seq;
	s64 num, den;

	do {
		seq = read_seqcount_begin(&p->sequence);
		fprop_reflect_period_single(p, pl);
		num = pl->events;
		den = percpu_counter_read_positive(&p->events);
	} while (read_seqcount_retry(&p->sequence, seq));

	fprop_clamp(num, den, numerator, denominator);
}

extern "C" int fprop_local_init_percpu(struct fprop_local_percpu *pl, gfp_t gfp)
{
	int err = percpu_counter_init(&pl->events, 0, gfp);

	if (err)
		return err;
	pl->period = 0;
	raw_spin_lock_init(&pl->lock);
	return 0;
}

extern "C" void fprop_local_destroy_percpu(struct fprop_local_percpu *pl)
{
	percpu_counter_destroy(&pl->events);
}

static void fprop_reflect_period_percpu(struct fprop_global *p, struct fprop_local_percpu *pl)
{
	unsigned int period = p->period;
	unsigned long flags;

	if (pl->period == period)
		return;
	raw_spin_lock_irqsave(&pl->lock, flags);
	if (pl->period >= period) {
		raw_spin_unlock_irqrestore(&pl->lock, flags);
		return;
	}
	if (period - pl->period < BITS_PER_LONG) {
		s64 val = percpu_counter_read(&pl->events);

		/* Small counts are mostly skew: age the exact value. */
		if (val < (s64)nr_cpu_ids * prop_batch())
			val = percpu_counter_sum(&pl->events);
		percpu_counter_add_batch(&pl->events, -val + (val >> (period - pl->period)), prop_batch());
	} else {
		percpu_counter_set(&pl->events, 0);
	}
	pl->period = period;
	raw_spin_unlock_irqrestore(&pl->lock, flags);
}

extern "C" void __fprop_add_percpu(struct fprop_global *p, struct fprop_local_percpu *pl, long nr)
{
	fprop_reflect_period_percpu(p, pl);
	percpu_counter_add_batch(&pl->events, nr, prop_batch());
	percpu_counter_add(&p->events, nr);
}

extern "C" void fprop_fraction_percpu(struct fprop_global *p, struct fprop_local_percpu *pl,
				     unsigned long *numerator, unsigned long *denominator)
{
	unsigned int seq;
	s64 num, den;

	do {
		seq = read_seqcount_begin(&p->sequence);
		fprop_reflect_period_percpu(p, pl);
		num = percpu_counter_read_positive(&pl->events);
		den = percpu_counter_read_positive(&p->events);
	} while (read_seqcount_retry(&p->sequence, seq));

	fprop_clamp(num, den, numerator, denominator);
}

/* Counts at most as many events as keep the type's share within max_frac / 1024. */
extern "C" void __fprop_add_percpu_max(struct fprop_global *p, struct fprop_local_percpu *pl, int max_frac, long nr)
{
	if (unlikely((unsigned int)max_frac < FPROP_FRAC_BASE)) {
		unsigned long numerator, denominator;
		s64 tmp;

		fprop_fraction_percpu(p, pl, &numerator, &denominator);
		tmp = (s64)((u64)denominator * max_frac - ((u64)numerator << FPROP_FRAC_SHIFT));
		if (tmp < 0)
			return; /* already over the cap */
		if (tmp < nr * (s64)(FPROP_FRAC_BASE - max_frac))
			nr = (tmp + FPROP_FRAC_BASE - max_frac - 1) / (FPROP_FRAC_BASE - max_frac);
	}
	__fprop_add_percpu(p, pl, nr);
}
