// SPDX-License-Identifier: GPL-2.0
/*
 * Pressure stall arithmetic (see psi_calc.h).
 */
#include "psi_calc.h"
#include <tarvo/errno.h>
#include <tarvo/sprintf.h>

unsigned long calc_load(unsigned long load, unsigned long exp, unsigned long active)
{
	unsigned long newload = load * exp + active * (PSI_FIXED_1 - exp);
	if (active >= load)
		newload += PSI_FIXED_1 - 1;
	return newload / PSI_FIXED_1;
}

/* x^n in fixed point with frac_bits fraction bits, rounding each product. */
static unsigned long fixed_power_int(unsigned long x, unsigned int frac_bits, unsigned int n)
{
	unsigned long result = 1UL << frac_bits;

	if (n) {
		for (;;) {
			if (n & 1) {
				result *= x;
				result += 1UL << (frac_bits - 1);
				result >>= frac_bits;
			}
			n >>= 1;
			if (!n)
				break;
			x *= x;
			x += 1UL << (frac_bits - 1);
			x >>= frac_bits;
		}
	}
	return result;
}

unsigned long calc_load_n(unsigned long load, unsigned long exp, unsigned long active, unsigned int n)
{
	return calc_load(load, fixed_power_int(exp, PSI_FSHIFT, n), active);
}

u32 psi_state_mask(const unsigned int tasks[NR_PSI_TASK_COUNTS], bool oncpu, bool curr_memstall)
{
	u32 mask = 0;

	if (tasks[NR_IOWAIT]) {
		mask |= 1 << PSI_IO_SOME;
		if (!tasks[NR_RUNNING])
			mask |= 1 << PSI_IO_FULL;
	}
	if (tasks[NR_MEMSTALL]) {
		mask |= 1 << PSI_MEM_SOME;
		if (tasks[NR_RUNNING] == tasks[NR_MEMSTALL_RUNNING])
			mask |= 1 << PSI_MEM_FULL;
	}
	/* A reclaiming task on the CPU keeps all useful work of the group off it. */
	if ((mask & (1 << PSI_MEM_SOME)) && oncpu && curr_memstall)
		mask |= 1 << PSI_MEM_FULL;
	if (tasks[NR_RUNNING] > (unsigned int)oncpu)
		mask |= 1 << PSI_CPU_SOME;
	if (tasks[NR_RUNNING] && !oncpu)
		mask |= 1 << PSI_CPU_FULL;
	if (tasks[NR_IOWAIT] || tasks[NR_MEMSTALL] || tasks[NR_RUNNING])
		mask |= 1 << PSI_NONIDLE;
	return mask;
}

void psi_record_times(struct psi_group_cpu *groupc, u64 now)
{
	u32 delta = (u32)(now - groupc->state_start);
	u32 mask = groupc->state_mask;

	groupc->state_start = now;
	for (int res = 0; res < NR_PSI_RESOURCES; res++) {
		int some = 2 * res, full = 2 * res + 1;
		if (!(mask & (1U << some)))
			continue;
		groupc->times[some] += delta;
		if (mask & (1U << full))
			groupc->times[full] += delta;
	}
	if (mask & (1U << PSI_NONIDLE))
		groupc->times[PSI_NONIDLE] += delta;
}

void psi_calc_avgs(unsigned long avg[3], int missed_periods, u64 time, u64 period)
{
	static const unsigned long exps[3] = { PSI_EXP_10s, PSI_EXP_60s, PSI_EXP_300s };

	/* Missed periods are idle: decay towards zero first. */
	if (missed_periods > 0)
		for (int w = 0; w < 3; w++)
			avg[w] = calc_load_n(avg[w], exps[w], 0, missed_periods);
	unsigned long pct = (unsigned long)(time * 100 / (u32)period);
	pct *= PSI_FIXED_1;
	for (int w = 0; w < 3; w++)
		avg[w] = calc_load(avg[w], exps[w], pct);
}

u64 psi_update_averages(struct psi_avgs *a, u64 now, u64 psi_period)
{
	unsigned long missed_periods = 0;
	u64 expires = a->avg_next_update;

	/* Periods that passed without an update count as idle. */
	if (now - expires >= psi_period)
		missed_periods = (now - expires) / psi_period;
	u64 avg_next_update = expires + ((1 + missed_periods) * psi_period);
	u64 period = now - (*a->avg_last_update + (missed_periods * psi_period));
	*a->avg_last_update = now;

	for (int s = 0; s < NR_PSI_STATES - 1; s++) {
		u32 sample = (u32)(a->total[s] - a->avg_total[s]);
		/*
		 * The sample can exceed the period when the per-CPU times
		 * were read before the period ended: carry the excess into
		 * the next period instead of losing it or showing more
		 * than 100 %.
		 */
		if (sample > period)
			sample = (u32)period;
		a->avg_total[s] += sample;
		psi_calc_avgs(a->avg[s], (int)missed_periods, sample, period);
	}
	return avg_next_update;
}

void psi_window_reset(struct psi_window *win, u64 now, u64 value, u64 prev_growth)
{
	win->start_time = now;
	win->start_value = value;
	win->prev_growth = prev_growth;
}

u64 psi_window_update(struct psi_window *win, u64 now, u64 value)
{
	u64 elapsed = now - win->start_time;
	u64 growth = value - win->start_value;

	/*
	 * Past the window a new one starts; inside it, the part of the
	 * previous window still within the sliding window is added,
	 * assuming the stall grew linearly over it.
	 */
	if (elapsed > win->size) {
		psi_window_reset(win, now, value, growth);
	} else {
		u32 remaining = (u32)(win->size - elapsed);
		growth += win->prev_growth * remaining / win->size;
	}
	return growth;
}

int psi_trigger_parse(const char *buf, enum psi_res res, bool privileged, enum psi_states *state,
		      u32 *threshold_us, u32 *window_us)
{
	unsigned int threshold, window;
	int s;

	if (sscanf(buf, "some %u %u", &threshold, &window) == 2)
		s = PSI_IO_SOME + res * 2;
	else if (sscanf(buf, "full %u %u", &threshold, &window) == 2)
		s = PSI_IO_FULL + res * 2;
	else
		return -EINVAL;
	if (s >= PSI_NONIDLE)
		return -EINVAL;
	if (window < WINDOW_MIN_US || window > WINDOW_MAX_US)
		return -EINVAL;
	/* Unprivileged triggers are served by the averaging pass: whole periods only. */
	if (!privileged && window % PSI_UNPRIV_WINDOW_US)
		return -EINVAL;
	if (threshold == 0 || threshold > window)
		return -EINVAL;
	*state = (enum psi_states)s;
	*threshold_us = threshold;
	*window_us = window;
	return 0;
}
