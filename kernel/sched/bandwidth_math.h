/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The arithmetic of group bandwidth: the limits a quota, period and burst
 * must meet, the refill of a group's pool at each period, what a throttled
 * queue is given from it, what an emptied queue gives back, and a group's
 * effective quota under its ancestors'. Pure functions, built for the host
 * tests as well.
 */
#include <tarvo/types.h>
#include <tarvo/errno.h>

#define CFS_RUNTIME_INF ((u64)~0ULL)
#define CFS_BW_SHIFT 20
#define NSEC_PER_USEC_BW 1000ULL
/* Period limits, and the largest finite quota, (2^44 - 1) microseconds. */
#define MIN_CFS_QUOTA_PERIOD_NS 1000000ULL
#define MAX_CFS_QUOTA_PERIOD_NS 1000000000ULL
#define MAX_CFS_RUNTIME_NS (((1ULL << 44) - 1) * NSEC_PER_USEC_BW)
/* What a queue keeps when it hands its slice back. */
#define MIN_CFS_RQ_RUNTIME_NS 1000000LL
/* The slack timer's delay, and how near the period's end it is not armed. */
#define CFS_SLACK_PERIOD_NS 5000000ULL
#define CFS_MIN_EXPIRATION_NS 2000000ULL

/* 0 when a group may take these limits, -EINVAL otherwise. */
static inline int cfs_bandwidth_limits_check(u64 period, u64 quota, u64 burst)
{
	if (period < MIN_CFS_QUOTA_PERIOD_NS || period > MAX_CFS_QUOTA_PERIOD_NS)
		return -EINVAL;
	if (quota < MIN_CFS_QUOTA_PERIOD_NS)
		return -EINVAL;
	if (quota != CFS_RUNTIME_INF) {
		if (quota > MAX_CFS_RUNTIME_NS)
			return -EINVAL;
		if (burst > quota || quota + burst > MAX_CFS_RUNTIME_NS)
			return -EINVAL;
	}
	return 0;
}

/* runtime / period with 20 fraction bits; unlimited is one processor. */
static inline u64 cfs_to_ratio(u64 period, u64 runtime)
{
	if (runtime == CFS_RUNTIME_INF)
		return 1ULL << CFS_BW_SHIFT;
	if (period == 0)
		return 0;
	return (runtime << CFS_BW_SHIFT) / period;
}

struct cfs_refill {
	u64 runtime;	/* the pool after the refill */
	u64 burst_used;	/* carried-over run time the last period drew on, 0 if none */
};

/* The pool at the start of a period: quota added, capped at quota + burst. */
static inline struct cfs_refill cfs_refill_runtime(u64 runtime, u64 quota, u64 burst, u64 snap)
{
	struct cfs_refill r = { runtime, 0 };
	if (quota == CFS_RUNTIME_INF)
		return r;
	r.runtime = runtime + quota;
	s64 used = (s64)(snap - r.runtime);
	if (used > 0)
		r.burst_used = (u64)used;
	if (r.runtime > quota + burst)
		r.runtime = quota + burst;
	return r;
}

/* What a throttled queue owing -remaining is given from a pool: enough to
 * end with 1 ns, as far as the pool goes. */
static inline u64 cfs_distribute_amount(s64 remaining, u64 pool)
{
	u64 want = (u64)(-remaining) + 1;
	return want < pool ? want : pool;
}

/* What a queue drawing toward target from a pool takes; unlimited gives all. */
static inline u64 cfs_assign_amount(s64 remaining, u64 target, u64 pool, bool unlimited)
{
	u64 want = (u64)((s64)target - remaining);
	if (unlimited)
		return want;
	return want < pool ? want : pool;
}

/* What an emptied queue hands back: all but 1 ms, nothing when that is none. */
static inline s64 cfs_slack_runtime(s64 remaining)
{
	s64 slack = remaining - MIN_CFS_RQ_RUNTIME_NS;
	return slack > 0 ? slack : 0;
}

/*
 * A group's effective quota as a ratio (-1 unlimited), from its own and its
 * parent's. The unified hierarchy takes the smaller; the legacy one
 * inherits an unlimited parent's or its own, and refuses a child above a
 * limited parent (-EINVAL through *err).
 */
static inline s64 cfs_hierarchical_quota(s64 quota, s64 parent_quota, bool unified, int *err)
{
	*err = 0;
	if (unified) {
		if (quota == -1)
			return parent_quota;
		if (parent_quota == -1)
			return quota;
		return quota < parent_quota ? quota : parent_quota;
	}
	if (quota == -1)
		return parent_quota;
	if (parent_quota != -1 && quota > parent_quota)
		*err = -EINVAL;
	return quota;
}
