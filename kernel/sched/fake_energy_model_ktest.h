/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * For the scheduler suites: a fake energy model of two performance domains
 * with two states each, the little processors' states costing a quarter.
 * The model stays registered once made (whichever suite runs first).
 */
#include <tarvo/energy_model.h>
#include <tarvo/ktest.h>
#include <tarvo/device.h>

static unsigned long fake_scale;
static int fake_power(struct device *dev, unsigned long *power, unsigned long *freq)
{
	static const unsigned long freqs[] = { 500000, 1000000 };
	for (unsigned long f : freqs) {
		if (f >= *freq) {
			*freq = f;
			*power = f / 1000 * fake_scale / 1024;
			return 0;
		}
	}
	return -EINVAL;
}

static struct device little_dev = { "little" }, big_dev = { "big" };

static void register_fake_energy_model(struct ktest *t, cpumask_t *big, cpumask_t *little)
{
	static const struct em_data_callback cb = { fake_power, nullptr };
	if (em_cpu_get(0))
		return;
	fake_scale = 1024;
	KTEST_EXPECT_EQ(t, em_dev_register_perf_domain(&big_dev, 2, &cb, big, true), 0);
	fake_scale = 256;
	KTEST_EXPECT_EQ(t, em_dev_register_perf_domain(&little_dev, 2, &cb, little, true), 0);
}
