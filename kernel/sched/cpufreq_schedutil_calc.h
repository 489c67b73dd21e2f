/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The frequency governor's arithmetic: the frequency for a utilisation,
 * the I/O-wait boost and the rate limit. Pure functions over the per-CPU
 * record, built for the host tests as well.
 */
#include <tarvo/types.h>
#include <tarvo/cpufreq.h>

#define SUGOV_CAPACITY_SCALE 1024UL
#define IOWAIT_BOOST_MIN (SUGOV_CAPACITY_SCALE / 8)
#define SUGOV_BOOST_RESET_NS 4000000ULL	/* one tick */

struct sugov_policy;

struct sugov_cpu {
	struct update_util_data update_util;
	struct sugov_policy *sg_policy;
	unsigned int cpu;
	bool iowait_boost_pending;
	unsigned int iowait_boost;	/* capacity units, 0 or 128..1024 */
	u64 last_update;
	unsigned long util;		/* effective utilisation */
	unsigned long bw_dl;		/* deadline bandwidth, capacity units */
	unsigned long max;		/* the processor's capacity */
	unsigned long saved_idle_calls;
};

/* The tunables directory of a policy run by this governor, or null. */
struct gov_attr_set *sugov_policy_attr_set(struct cpufreq_policy *policy);
ssize_t rate_limit_us_show(struct gov_attr_set *attr_set, char *buf);
ssize_t rate_limit_us_store(struct gov_attr_set *attr_set, const char *buf, size_t count);

/* 25 % headroom over the utilisation. */
static inline unsigned long map_util_perf(unsigned long util)
{
	return util + (util >> 2);
}

/* base × (util + util/4) / max in 64-bit arithmetic, before resolution. */
unsigned int sugov_raw_freq(unsigned int base, unsigned long util, unsigned long max);
/* Record an update at time; flags may carry SCHED_CPUFREQ_IOWAIT. */
void sugov_iowait_boost(struct sugov_cpu *sg_cpu, u64 time, unsigned int flags);
/* Fold the boost into sg_cpu->util and decay it when no new I/O wait came. */
void sugov_iowait_apply(struct sugov_cpu *sg_cpu, u64 time);
/* Whether at least delay_ns passed since last (signed difference). */
static inline bool sugov_rate_limit_passed(u64 time, u64 last, s64 delay_ns)
{
	return (s64)(time - last) >= delay_ns;
}
