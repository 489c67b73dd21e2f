/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * A frequency driver for tests: no hardware, a table from 500 MHz to
 * 2 GHz in 50 MHz steps, and a log of every frequency asked for.
 */
#include <tarvo/cpufreq.h>

struct fake_cpufreq_config {
	bool fast_switch;		/* offer switching from scheduler context */
	bool shared;			/* one policy for all online processors */
	unsigned int transition_delay_us;	/* 0: derive from the latency */
	unsigned int transition_latency_ns;
};

struct fake_cpufreq_request {
	unsigned int cpu;	/* the policy's processor */
	unsigned int freq;	/* kHz, as set */
	bool fast;		/* through the fast switch */
};

#define FAKE_CPUFREQ_MIN 500000
#define FAKE_CPUFREQ_MAX 2000000
#define FAKE_CPUFREQ_LOG 256

int fake_cpufreq_register(const struct fake_cpufreq_config *config);
void fake_cpufreq_unregister(void);
/* Requests logged since the last reset, oldest first; returns the count kept. */
unsigned int fake_cpufreq_requests(struct fake_cpufreq_request *out, unsigned int max);
unsigned long fake_cpufreq_total_requests(void);
void fake_cpufreq_reset_log(void);
