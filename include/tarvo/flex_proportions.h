/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Flexible proportions: which share of recent events belongs to each event
 * type, with counts halved per period. Types catch up with missed periods
 * lazily, whenever they are used.
 */
#include <tarvo/types.h>
#include <tarvo/gfp.h>
#include <tarvo/percpu_counter.h>
#include <tarvo/seqlock.h>
#include <tarvo/spinlock.h>

/* Fractions are expressed in 1/1024ths. */
#define FPROP_FRAC_SHIFT 10
#define FPROP_FRAC_BASE (1UL << FPROP_FRAC_SHIFT)

struct fprop_global {
	struct percpu_counter events;	/* all events, starts at 1 */
	unsigned int period;
	seqcount_t sequence;		/* protects period changes against readers */
};

/* One event type, updated under the caller's serialisation. */
struct fprop_local_single {
	unsigned long events;
	unsigned int period;		/* the period last applied */
	raw_spinlock_t lock;
};

/* One event type, updated from many processors. */
struct fprop_local_percpu {
	struct percpu_counter events;
	unsigned int period;
	raw_spinlock_t lock;
};

extern "C" {
[[nodiscard]] int fprop_global_init(struct fprop_global *p, gfp_t gfp);
void fprop_global_destroy(struct fprop_global *p);
bool fprop_new_period(struct fprop_global *p, int periods);

int fprop_local_init_single(struct fprop_local_single *pl);
void fprop_local_destroy_single(struct fprop_local_single *pl);
void __fprop_inc_single(struct fprop_global *p, struct fprop_local_single *pl);
void fprop_fraction_single(struct fprop_global *p, struct fprop_local_single *pl, unsigned long *numerator,
			   unsigned long *denominator);

[[nodiscard]] int fprop_local_init_percpu(struct fprop_local_percpu *pl, gfp_t gfp);
void fprop_local_destroy_percpu(struct fprop_local_percpu *pl);
void __fprop_add_percpu(struct fprop_global *p, struct fprop_local_percpu *pl, long nr);
void __fprop_add_percpu_max(struct fprop_global *p, struct fprop_local_percpu *pl, int max_frac, long nr);
void fprop_fraction_percpu(struct fprop_global *p, struct fprop_local_percpu *pl, unsigned long *numerator,
			   unsigned long *denominator);
}

static inline void fprop_inc_single(struct fprop_global *p, struct fprop_local_single *pl)
{
	unsigned long flags;

	local_irq_save(flags);
	__fprop_inc_single(p, pl);
	local_irq_restore(flags);
}

static inline void fprop_inc_percpu(struct fprop_global *p, struct fprop_local_percpu *pl)
{
	unsigned long flags;

	local_irq_save(flags);
	__fprop_add_percpu(p, pl, 1);
	local_irq_restore(flags);
}
