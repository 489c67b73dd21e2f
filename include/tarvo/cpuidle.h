/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Processor idle states: a driver lists the states a processor can rest in,
 * from the shallowest (busy polling) down, each with its exit latency and
 * the residency that makes entering it worth while; a governor picks one
 * for each rest, and the idle loop enters it. Until a platform driver
 * registers, the built-in driver offers polling and the halt.
 */
#include <tarvo/types.h>

#define CPUIDLE_STATE_MAX 10
#define CPUIDLE_NAME_LEN 16
#define CPUIDLE_FLAG_POLLING 0x1	/* the state spins with the polling flag set */

struct cpuidle_device;
struct cpuidle_driver;

struct cpuidle_state {
	char name[CPUIDLE_NAME_LEN];
	u64 exit_latency_ns;
	u64 target_residency_ns;
	unsigned int flags;
	/* Entered with interrupts off; returns with them on, the index entered or negative. */
	int (*enter)(struct cpuidle_device *dev, struct cpuidle_driver *drv, int index);
};

struct cpuidle_state_usage {
	unsigned long long usage;	/* entries */
	unsigned long long time_ns;	/* residency */
	unsigned long long rejected;	/* entries refused: a reschedule was pending */
};

struct cpuidle_device {
	bool registered, enabled;
	unsigned int cpu;
	int last_state_idx;
	s64 last_residency_ns;
	u64 forced_idle_latency_limit_ns;	/* non-zero: the deepest state within it, no governor */
	struct cpuidle_state_usage states_usage[CPUIDLE_STATE_MAX];
};

struct cpuidle_driver {
	const char *name;
	struct cpuidle_state states[CPUIDLE_STATE_MAX];
	int state_count;
};

extern "C" {
int cpuidle_register(struct cpuidle_driver *drv);
struct cpuidle_device *cpuidle_get_device(void);
struct cpuidle_driver *cpuidle_get_cpu_driver(struct cpuidle_device *dev);
bool cpuidle_not_available(struct cpuidle_driver *drv, struct cpuidle_device *dev);
/* The governor: a state for this rest, and whether the tick should stop for it. */
int cpuidle_select(struct cpuidle_driver *drv, struct cpuidle_device *dev, bool *stop_tick);
int cpuidle_enter(struct cpuidle_driver *drv, struct cpuidle_device *dev, int index);
void cpuidle_reflect(struct cpuidle_device *dev, int index);
int cpuidle_find_deepest_state(struct cpuidle_driver *drv, struct cpuidle_device *dev, u64 latency_limit_ns);
/* Forced idle: the deepest state within the limit on this processor; 0 gives the governor back. */
void cpuidle_use_deepest_state(u64 latency_limit_ns);
}
