// SPDX-License-Identifier: GPL-2.0
/*
 * The test frequency driver (see fake_cpufreq.h). Registered only by the
 * suites that use it.
 */
#include "fake_cpufreq.h"
#include <tarvo/kernel.h>
#include <tarvo/spinlock.h>
#include <tarvo/errno.h>

#define FAKE_STEP 50000
#define FAKE_STEPS ((FAKE_CPUFREQ_MAX - FAKE_CPUFREQ_MIN) / FAKE_STEP + 1)

static struct cpufreq_frequency_table fake_table[FAKE_STEPS + 1];
static struct fake_cpufreq_config fake_config;
static DEFINE_RAW_SPINLOCK(fake_log_lock);
static struct fake_cpufreq_request fake_log[FAKE_CPUFREQ_LOG];
static unsigned long fake_log_count;

static void fake_record(struct cpufreq_policy *policy, unsigned int freq, bool fast)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&fake_log_lock, flags);
	fake_log[fake_log_count % FAKE_CPUFREQ_LOG] = { policy->cpu, freq, fast };
	fake_log_count++;
	raw_spin_unlock_irqrestore(&fake_log_lock, flags);
}

static int fake_init(struct cpufreq_policy *policy)
{
	policy->freq_table = fake_table;
	policy->cpuinfo.min_freq = FAKE_CPUFREQ_MIN;
	policy->cpuinfo.max_freq = FAKE_CPUFREQ_MAX;
	policy->cpuinfo.transition_latency = fake_config.transition_latency_ns;
	policy->transition_delay_us = fake_config.transition_delay_us;
	policy->fast_switch_possible = fake_config.fast_switch;
	policy->cur = FAKE_CPUFREQ_MIN;
	if (fake_config.shared)
		cpumask_copy(&policy->cpus, cpu_online_mask);
	return 0;
}

static int fake_target_index(struct cpufreq_policy *policy, unsigned int index)
{
	fake_record(policy, fake_table[index].frequency, false);
	return 0;
}

static unsigned int fake_fast_switch(struct cpufreq_policy *policy, unsigned int target_freq)
{
	fake_record(policy, target_freq, true);
	return target_freq;
}

static struct cpufreq_driver fake_driver = {
	"fake-cpufreq", 0, fake_init, nullptr, fake_target_index, nullptr, fake_fast_switch, nullptr, nullptr,
};

int fake_cpufreq_register(const struct fake_cpufreq_config *config)
{
	for (unsigned int i = 0; i < FAKE_STEPS; i++)
		fake_table[i] = { 0, i, FAKE_CPUFREQ_MIN + i * FAKE_STEP };
	fake_table[FAKE_STEPS] = { 0, 0, CPUFREQ_TABLE_END };
	fake_config = *config;
	fake_cpufreq_reset_log();
	return cpufreq_register_driver(&fake_driver);
}

void fake_cpufreq_unregister(void)
{
	cpufreq_unregister_driver(&fake_driver);
}

unsigned int fake_cpufreq_requests(struct fake_cpufreq_request *out, unsigned int max)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&fake_log_lock, flags);
	unsigned long first = fake_log_count > FAKE_CPUFREQ_LOG ? fake_log_count - FAKE_CPUFREQ_LOG : 0;
	unsigned int n = 0;
	for (unsigned long i = first; i < fake_log_count && n < max; i++)
		out[n++] = fake_log[i % FAKE_CPUFREQ_LOG];
	raw_spin_unlock_irqrestore(&fake_log_lock, flags);
	return n;
}

unsigned long fake_cpufreq_total_requests(void)
{
	return READ_ONCE(fake_log_count);
}

void fake_cpufreq_reset_log(void)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&fake_log_lock, flags);
	fake_log_count = 0;
	raw_spin_unlock_irqrestore(&fake_log_lock, flags);
}
