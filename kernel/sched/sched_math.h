/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The scheduler's fixed-point arithmetic: nice weights and their inverses,
 * weighted time deltas, and the geometric decay of the load signals. Pure
 * functions, built for the host tests as well.
 */
#include <tarvo/types.h>

#define SCHED_FIXEDPOINT_SHIFT 10
#define WMULT_CONST (~0U)
#define WMULT_SHIFT 32
#define LOAD_AVG_PERIOD 32
#define LOAD_AVG_MAX 47742
#define PELT_MIN_DIVIDER (LOAD_AVG_MAX - 1024)
#define WEIGHT_IDLEPRIO 3
#define WMULT_IDLEPRIO 1431655765

struct load_weight;
struct sched_avg;

extern const int sched_prio_to_weight[40];
extern const u32 sched_prio_to_wmult[40];
extern const u32 runnable_avg_yN_inv[LOAD_AVG_PERIOD];

/* Weight scaled down to load-average units: >> 10, at least 2 when non-zero. */
static inline unsigned long scale_load_down(unsigned long w)
{
	if (w)
		return (w >> SCHED_FIXEDPOINT_SHIFT) > 2 ? (w >> SCHED_FIXEDPOINT_SHIFT) : 2;
	return w;
}
static inline unsigned long scale_load(unsigned long w) { return w << SCHED_FIXEDPOINT_SHIFT; }

u64 __calc_delta(u64 delta_exec, unsigned long weight, struct load_weight *lw);
u64 decay_load(u64 val, u64 n);
u32 __accumulate_pelt_segments(u64 periods, u32 d1, u32 d3);
int ___update_load_sum(u64 now, struct sched_avg *sa, unsigned long load, unsigned long runnable, int running);
void ___update_load_avg(struct sched_avg *sa, unsigned long load);

