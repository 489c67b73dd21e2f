// SPDX-License-Identifier: GPL-2.0
/* The steps both moderation deciders share, and rates from two samples. */
#include <tarvo/dim.h>
#include <tarvo/kernel.h>

static constexpr u64 usec_per_msec = 1000;

bool dim_on_top(struct dim *dim)
{
	switch (dim->tune_state) {
	case DIM_PARKING_ON_TOP:
	case DIM_PARKING_TIRED:
		return true;
	case DIM_GOING_RIGHT:
		return dim->steps_left > 1 && dim->steps_right == 1;
	default: /* DIM_GOING_LEFT */
		return dim->steps_right > 1 && dim->steps_left == 1;
	}
}

void dim_turn(struct dim *dim)
{
	switch (dim->tune_state) {
	case DIM_GOING_RIGHT:
		dim->tune_state = DIM_GOING_LEFT;
		dim->steps_left = 0;
		break;
	case DIM_GOING_LEFT:
		dim->tune_state = DIM_GOING_RIGHT;
		dim->steps_right = 0;
		break;
	default:
		break;
	}
}

void dim_park_on_top(struct dim *dim)
{
	dim->steps_right = 0;
	dim->steps_left = 0;
	dim->tired = 0;
	dim->tune_state = DIM_PARKING_ON_TOP;
}

void dim_park_tired(struct dim *dim)
{
	dim->steps_right = 0;
	dim->steps_left = 0;
	dim->tune_state = DIM_PARKING_TIRED;
}

bool dim_calc_stats(struct dim_sample *start, struct dim_sample *end, struct dim_stats *curr_stats)
{
	/* The counters run freely: differences are taken in their width. */
	u32 delta_us = (u32)(ktime_to_us(ktime_sub(end->time, start->time)));
	u32 npkts = end->pkt_ctr - start->pkt_ctr;
	u32 nbytes = end->byte_ctr - start->byte_ctr;
	u32 ncomps = end->comp_ctr - start->comp_ctr;

	if (!delta_us)
		return false;

	curr_stats->ppms = (int)DIV_ROUND_UP((u64)npkts * usec_per_msec, delta_us);
	curr_stats->bpms = (int)DIV_ROUND_UP((u64)nbytes * usec_per_msec, delta_us);
	curr_stats->epms = (int)DIV_ROUND_UP((u64)DIM_NEVENTS * usec_per_msec, delta_us);
	curr_stats->cpms = (int)DIV_ROUND_UP((u64)ncomps * usec_per_msec, delta_us);
	if (curr_stats->epms != 0)
		curr_stats->cpe_ratio = (int)(((u64)curr_stats->cpms * 100) / curr_stats->epms);
	else
		curr_stats->cpe_ratio = 0;
	return true;
}
