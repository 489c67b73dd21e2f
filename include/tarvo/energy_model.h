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
static inline int em_pd_nr_perf_states(struct em_perf_domain *pd) { return pd->nr_perf_states; }

struct device;
struct em_data_callback {
	/* Round freq (kHz) up to the next state; store its frequency and power. */
	int (*active_power)(struct device *dev, unsigned long *power, unsigned long *freq);
	int (*get_cost)(struct device *dev, unsigned long freq, unsigned long *cost);
};

/* Register the model of the processors in cpus (dev names the registrant). */
int em_dev_register_perf_domain(struct device *dev, unsigned int nr_states, const struct em_data_callback *cb,
				const struct cpumask *cpus, bool microwatts);
struct em_perf_domain *em_cpu_get(int cpu);

/*
 * Costs from the last state down: cost = fmax * power / frequency (or the
 * driver's, when it gives them); a state that costs no less than a faster
 * one is marked inefficient. Returns 0, or the index of the state whose
 * driver cost was invalid plus one, negated.
 */
static inline int em_compute_costs(struct device *dev, struct em_perf_state *table, const struct em_data_callback *cb,
				   int nr_states, unsigned long flags)
{
	unsigned long prev_cost = ~0UL;
	unsigned long fmax = table[nr_states - 1].frequency;

	for (int i = nr_states - 1; i >= 0; i--) {
		unsigned long cost;
		if (flags & EM_DOMAIN_DRIVER_COST) {
			cost = 0;
			int ret = cb->get_cost(dev, table[i].frequency, &cost);
			if (ret || !cost || cost > EM_MAX_POWER)
				return -(i + 1);
		} else {
			cost = (unsigned long)((u64)fmax * table[i].power / table[i].frequency);
		}
		table[i].cost = cost;
		if (cost >= prev_cost)
			table[i].flags = EM_STATE_INEFFICIENT;
		else
			prev_cost = cost;
	}
	return 0;
}

/*
 * Energy of a domain at a utilisation landscape: max_util picks the state
 * (with 25 % headroom, capped at allowed_cpu_cap), sum_util the busy time.
 */
static inline unsigned long em_cpu_energy(struct em_perf_domain *pd, unsigned long max_util, unsigned long sum_util,
					  unsigned long allowed_cpu_cap)
{
	if (!sum_util || !pd->nr_perf_states)
		return 0;
	unsigned long util = max_util + (max_util >> 2);
	if (util > allowed_cpu_cap)
		util = allowed_cpu_cap;
	unsigned long freq = pd->table[pd->nr_perf_states - 1].frequency * util / 1024;

	struct em_perf_state *ps = nullptr;
	for (int i = 0; i < pd->nr_perf_states; i++) {
		struct em_perf_state *s = &pd->table[i];
		if ((pd->flags & EM_DOMAIN_SKIP_INEFFICIENT) && (s->flags & EM_STATE_INEFFICIENT))
			continue;
		ps = s;
		if (s->frequency >= freq)
			break;
	}
	if (!ps)
		return 0;
	return ps->cost * sum_util / 1024;
}
