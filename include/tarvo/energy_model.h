/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Energy model: for a group of processors that share one frequency, the
 * power drawn at each performance state, and a cost figure per state that
 * lets the scheduler compare the energy of states.
 */
#include <tarvo/types.h>
#include <tarvo/cpumask.h>

#define EM_STATE_INEFFICIENT 0x1UL

#define EM_DOMAIN_MICROWATTS 0x1UL
#define EM_DOMAIN_SKIP_INEFFICIENT 0x2UL
#define EM_DOMAIN_DRIVER_COST 0x4UL

#define EM_MAX_POWER 64000000UL
#define EM_MAX_NUM_CPUS 4096

struct em_perf_state {
	unsigned long frequency; /* kHz, strictly increasing along the table */
	unsigned long power;
	unsigned long cost;
	unsigned long flags;
};

struct em_perf_domain {
	struct em_perf_state *table;
	int nr_perf_states;
	unsigned long flags;
	cpumask_t cpus;
};

static inline struct cpumask *em_span_cpus(struct em_perf_domain *pd) { return &pd->cpus; }

struct device;
struct em_data_callback {
	/* Round freq (kHz) up to the next state; store its frequency and power. */
	int (*active_power)(struct device *dev, unsigned long *power, unsigned long *freq);
	int (*get_cost)(struct device *dev, unsigned long freq, unsigned long *cost);
};

int em_dev_register_perf_domain(struct device *dev, unsigned int nr_states, const struct em_data_callback *cb,
				const struct cpumask *cpus, bool microwatts);
void em_dev_unregister_perf_domain(struct device *dev);
struct em_perf_domain *em_pd_get(struct device *dev);
struct em_perf_domain *em_cpu_get(int cpu);

/* Fill in the costs of a table from the last state down, marking states that
 * a faster state beats on cost; returns 0 or -EINVAL (bad driver cost). */
int em_compute_costs(struct device *dev, struct em_perf_state *table, const struct em_data_callback *cb,
		     int nr_states, unsigned long flags);
