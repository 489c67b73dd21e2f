/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Pressure stall arithmetic: the state mask for a CPU's task counts, the
 * time buckets, the exponentially decayed averages and the sliding
 * trigger window. Pure functions, built for the host tests as well.
 */
#include <tarvo/psi_types.h>

#define PSI_FSHIFT 11			/* fraction bits of the averages */
#define PSI_FIXED_1 (1UL << PSI_FSHIFT)
#define PSI_EXP_10s 1677		/* 1/exp(2s/10s) as fixed-point */
#define PSI_EXP_60s 1981		/* 1/exp(2s/60s) */
#define PSI_EXP_300s 2034		/* 1/exp(2s/300s) */
#define PSI_LOAD_INT(x) ((x) >> PSI_FSHIFT)
#define PSI_LOAD_FRAC(x) PSI_LOAD_INT(((x) & (PSI_FIXED_1 - 1)) * 100)

/* Trigger limits, in µs. */
#define WINDOW_MIN_US 500000
#define WINDOW_MAX_US 10000000
#define UPDATES_PER_WINDOW 10
#define PSI_UNPRIV_WINDOW_US 2000000	/* unprivileged windows are multiples of this */

/* One step of the load-average decay: load × exp + active × (1 − exp). */
unsigned long calc_load(unsigned long load, unsigned long exp, unsigned long active);
/* n steps at once with a constant active value. */
unsigned long calc_load_n(unsigned long load, unsigned long exp, unsigned long active, unsigned int n);

/* The states active for the task counts; oncpu: a task of the group runs on
 * the CPU; curr_memstall: that task is inside a memory stall section. */
u32 psi_state_mask(const unsigned int tasks[NR_PSI_TASK_COUNTS], bool oncpu, bool curr_memstall);
/* Charge the time since state_start to the states of the current mask. */
void psi_record_times(struct psi_group_cpu *groupc, u64 now);
/* Fold one sample into the three averages after missed whole periods. */
void psi_calc_avgs(unsigned long avg[3], int missed_periods, u64 time, u64 period);

/* The averaging state of a group. */
struct psi_avgs {
	u64 *avg_total;			/* [NR_PSI_STATES - 1] */
	const u64 *total;		/* [NR_PSI_STATES - 1] of the averaging aggregator */
	unsigned long (*avg)[3];	/* [NR_PSI_STATES - 1][3] */
	u64 *avg_last_update;
	u64 avg_next_update;
};
/* Update the averages at now with periods of psi_period ns; returns the next due time. */
u64 psi_update_averages(struct psi_avgs *a, u64 now, u64 psi_period);

void psi_window_reset(struct psi_window *win, u64 now, u64 value, u64 prev_growth);
/* Growth of the stall within the sliding window ending at now. */
u64 psi_window_update(struct psi_window *win, u64 now, u64 value);

/* Parse "some|full <threshold µs> <window µs>" for resource res: 0 and the
 * state and values, or -EINVAL. */
int psi_trigger_parse(const char *buf, enum psi_res res, bool privileged, enum psi_states *state,
		      u32 *threshold_us, u32 *window_us);
