/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Weights and decayed load sums of scheduling entities and queues. */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

struct load_weight {
	unsigned long weight;
	u32 inv_weight;
};

struct util_est {
	unsigned int enqueued;
	unsigned int ewma;
#define UTIL_EST_WEIGHT_SHIFT 2
#define UTIL_AVG_UNCHANGED 0x80000000
} __aligned(8);

/* Decayed load, runnable and utilisation sums of an entity or a queue. */
struct sched_avg {
	u64 last_update_time;
	u64 load_sum;
	u64 runnable_sum;
	u32 util_sum;
	u32 period_contrib;
	unsigned long load_avg;
	unsigned long runnable_avg;
	unsigned long util_avg;
	struct util_est util_est;
};
