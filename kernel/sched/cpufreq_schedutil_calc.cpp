// SPDX-License-Identifier: GPL-2.0
/*
 * The frequency governor's arithmetic (see cpufreq_schedutil_calc.h).
 */
#include "cpufreq_schedutil_calc.h"

unsigned int sugov_raw_freq(unsigned int base, unsigned long util, unsigned long max)
{
	if (!max)
		return base;
	return (unsigned int)((u64)base * map_util_perf(util) / max);
}

/* Start over when the last update is more than a tick old; true if it did. */
static bool sugov_iowait_reset(struct sugov_cpu *sg_cpu, u64 time, bool set_iowait_boost)
{
	if (time - sg_cpu->last_update <= SUGOV_BOOST_RESET_NS)
		return false;
	sg_cpu->iowait_boost = set_iowait_boost ? IOWAIT_BOOST_MIN : 0;
	sg_cpu->iowait_boost_pending = set_iowait_boost;
	return true;
}

void sugov_iowait_boost(struct sugov_cpu *sg_cpu, u64 time, unsigned int flags)
{
	bool set_iowait_boost = flags & SCHED_CPUFREQ_IOWAIT;

	if (sg_cpu->iowait_boost && sugov_iowait_reset(sg_cpu, time, set_iowait_boost))
		return;
	if (!set_iowait_boost)
		return;
	/* The boost doubles at most once per applied update. */
	if (sg_cpu->iowait_boost_pending)
		return;
	sg_cpu->iowait_boost_pending = true;
	if (sg_cpu->iowait_boost) {
		sg_cpu->iowait_boost <<= 1;
		if (sg_cpu->iowait_boost > SUGOV_CAPACITY_SCALE)
			sg_cpu->iowait_boost = SUGOV_CAPACITY_SCALE;
		return;
	}
	sg_cpu->iowait_boost = IOWAIT_BOOST_MIN;
}

void sugov_iowait_apply(struct sugov_cpu *sg_cpu, u64 time)
{
	if (!sg_cpu->iowait_boost)
		return;
	if (sugov_iowait_reset(sg_cpu, time, false))
		return;
	if (!sg_cpu->iowait_boost_pending) {
		/* No new I/O wait since the last update: decay. */
		sg_cpu->iowait_boost >>= 1;
		if (sg_cpu->iowait_boost < IOWAIT_BOOST_MIN) {
			sg_cpu->iowait_boost = 0;
			return;
		}
	}
	sg_cpu->iowait_boost_pending = false;
	unsigned long boost = (unsigned long)sg_cpu->iowait_boost * sg_cpu->max / SUGOV_CAPACITY_SCALE;
	if (sg_cpu->util < boost)
		sg_cpu->util = boost;
}
