/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Dynamic queue limits: how many bytes a driver may have outstanding in
 * its hardware queue. Enough to keep the device busy between completion
 * interrupts and no more, so queueing happens above the driver where it
 * can be managed. The limit grows when the device ran dry and shrinks when
 * slack persisted for the hold time.
 *
 * The queue side (dql_queued, dql_avail) and the completion side
 * (dql_completed) may run on different processors; each side is
 * serialised by its caller. Counts run free and compare modulo 2^32.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/bug.h>

struct dql {
	/* Written by the queue side. */
	unsigned int num_queued;   /* total queued so far */
	unsigned int adj_limit;    /* limit + num_completed */
	unsigned int last_obj_cnt; /* size of the last queueing */

	/* Written by the completion side, on its own cache line. */
	alignas(64) unsigned int limit;
	unsigned int num_completed;

	unsigned int prev_ovlimit;      /* over the limit at the previous completion */
	unsigned int prev_num_queued;   /* num_queued at the previous completion */
	unsigned int prev_last_obj_cnt; /* last_obj_cnt at the previous completion */

	unsigned int lowest_slack;       /* since the last decrease; UINT_MAX: none */
	unsigned long slack_start_time;  /* tick when slack tracking restarted */

	/* Configuration. */
	unsigned int max_limit;
	unsigned int min_limit;
	unsigned int slack_hold_time; /* ticks */
};

/* The largest amount one queueing may add. */
#define DQL_MAX_OBJECT (UINT32_MAX / 16)
#define DQL_MAX_LIMIT ((UINT32_MAX / 2) - DQL_MAX_OBJECT)

extern "C" {
void dql_init(struct dql *dql, unsigned int hold_time);
void dql_reset(struct dql *dql);
void dql_completed(struct dql *dql, unsigned int count);
}

/* Queue side: count objects were queued. */
static inline void dql_queued(struct dql *dql, unsigned int count)
{
	BUG_ON(count > DQL_MAX_OBJECT);

	dql->last_obj_cnt = count;
	/* last_obj_cnt must be in place before num_queued moves: the
	 * completion side reads them in the other order. */
	barrier();
	dql->num_queued += count;
}

/* How much more may be queued; negative when over the limit. */
static inline int dql_avail(const struct dql *dql)
{
	return READ_ONCE(dql->adj_limit) - READ_ONCE(dql->num_queued);
}
