// SPDX-License-Identifier: GPL-2.0
/* Dynamic byte queue limits, driven from a transmit queue's completions. */
#include <tarvo/dynamic_queue_limits.h>
#include <tarvo/kernel.h>

/* The tick counter, from the timer code when it is there. */
extern volatile unsigned long jiffies __weak;

static unsigned long dql_now(void)
{
	return &jiffies ? jiffies : 0;
}

/* a - b when positive as a signed difference, else 0. */
static inline unsigned int posdiff(unsigned int a, unsigned int b)
{
	return (int)(a - b) > 0 ? a - b : 0;
}

static inline bool after_eq(unsigned int a, unsigned int b)
{
	return (int)(a - b) >= 0;
}

static inline bool ticks_after(unsigned long a, unsigned long b)
{
	return (long)(b - a) < 0;
}

extern "C" {

void dql_completed(struct dql *dql, unsigned int count)
{
	unsigned int inprogress, prev_inprogress, limit;
	unsigned int ovlimit, completed, num_queued;
	bool all_prev_completed;

	num_queued = READ_ONCE(dql->num_queued);

	/* Can't complete more than is outstanding. */
	BUG_ON(count > num_queued - dql->num_completed);

	completed = dql->num_completed + count;
	limit = dql->limit;
	ovlimit = posdiff(num_queued - dql->num_completed, limit);
	inprogress = num_queued - completed;
	prev_inprogress = dql->prev_num_queued - dql->num_completed;
	all_prev_completed = after_eq(completed, dql->prev_num_queued);

	if ((ovlimit && !inprogress) || (dql->prev_ovlimit && all_prev_completed)) {
		/*
		 * The queue was held back over its limit and the device ran
		 * dry: allow what completed since the last mark, plus what was
		 * held back then.
		 */
		limit += posdiff(completed, dql->prev_num_queued) + dql->prev_ovlimit;
		dql->slack_start_time = dql_now();
		dql->lowest_slack = UINT_MAX;
	} else if (inprogress && prev_inprogress && !all_prev_completed) {
		/*
		 * Busy for the whole interval: the slack is how much of the
		 * limit was not needed. Reduce the limit by the smallest slack
		 * seen once slack has persisted for the hold time.
		 */
		unsigned int slack, slack_last_objs;

		slack = posdiff(limit + dql->prev_ovlimit, 2 * (completed - dql->num_completed));
		slack_last_objs = dql->prev_ovlimit ? posdiff(dql->prev_last_obj_cnt, dql->prev_ovlimit) : 0;

		slack = max(slack, slack_last_objs);

		if (slack < dql->lowest_slack)
			dql->lowest_slack = slack;

		if (ticks_after(dql_now(), dql->slack_start_time + dql->slack_hold_time)) {
			limit = posdiff(limit, dql->lowest_slack);
			dql->slack_start_time = dql_now();
			dql->lowest_slack = UINT_MAX;
		}
	}

	/* Enforce the bounds. */
	limit = clamp(limit, dql->min_limit, dql->max_limit);

	if (limit != dql->limit) {
		dql->limit = limit;
		ovlimit = 0;
	}

	dql->adj_limit = limit + completed;
	dql->prev_ovlimit = ovlimit;
	dql->prev_last_obj_cnt = dql->last_obj_cnt;
	dql->num_completed = completed;
	dql->prev_num_queued = num_queued;
}

void dql_reset(struct dql *dql)
{
	dql->limit = dql->min_limit;
	dql->num_queued = 0;
	dql->num_completed = 0;
	dql->last_obj_cnt = 0;
	dql->prev_num_queued = 0;
	dql->prev_last_obj_cnt = 0;
	dql->prev_ovlimit = 0;
	dql->lowest_slack = UINT_MAX;
	dql->slack_start_time = dql_now();
	/* The queue side's view follows the reset limit. */
	dql->adj_limit = dql->limit;
}

void dql_init(struct dql *dql, unsigned int hold_time)
{
	dql->max_limit = DQL_MAX_LIMIT;
	dql->min_limit = 0;
	dql->slack_hold_time = hold_time;
	dql_reset(dql);
}

} // extern "C"
