// SPDX-License-Identifier: GPL-2.0
/*
 * Energy model of processor performance domains: registration builds the
 * table of states from the driver's callbacks and their costs; the
 * scheduler reads a processor's model with em_cpu_get.
 */
#include <tarvo/kernel.h>
#include <tarvo/energy_model.h>
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/printk.h>
#include <tarvo/errno.h>

static DEFINE_MUTEX(em_pd_mutex);
static struct em_perf_domain *em_cpu_pd[NR_CPUS];

struct em_perf_domain *em_cpu_get(int cpu)
{
	if (cpu < 0 || cpu >= (int)nr_cpu_ids)
		return nullptr;
	return READ_ONCE(em_cpu_pd[cpu]);
}

static int em_create_perf_table(struct device *dev, struct em_perf_domain *pd, int nr_states,
				const struct em_data_callback *cb, unsigned long flags)
{
	auto *table = (struct em_perf_state *)kcalloc((size_t)nr_states, sizeof(struct em_perf_state), GFP_KERNEL);
	if (!table)
		return -ENOMEM;

	unsigned long freq = 0, prev_freq = 0;
	for (int i = 0; i < nr_states; i++) {
		unsigned long power = 0;
		int ret = cb->active_power(dev, &power, &freq);
		if (ret) {
			pr_err("EM: invalid perf. state: %d\n", ret);
			goto free_ps_table;
		}
		if (freq <= prev_freq) {
			pr_err("EM: non-increasing freq: %lu\n", freq);
			goto free_ps_table;
		}
		if (!power || power > EM_MAX_POWER) {
			pr_err("EM: invalid power: %lu\n", power);
			goto free_ps_table;
		}
		table[i].power = power;
		table[i].frequency = prev_freq = freq;
		freq++;
	}
	{
		int bad = em_compute_costs(dev, table, cb, nr_states, flags);
		if (bad) {
			pr_err("EM: invalid cost %lu %d\n", table[-bad - 1].cost, -EINVAL);
			goto free_ps_table;
		}
	}
	pd->table = table;
	pd->nr_perf_states = nr_states;
	return 0;

free_ps_table:
	kfree(table);
	return -EINVAL;
}

int em_dev_register_perf_domain(struct device *dev, unsigned int nr_states, const struct em_data_callback *cb,
				const struct cpumask *cpus, bool microwatts)
{
	unsigned long flags = 0;
	unsigned int cpu;
	int ret;

	if (!dev || !nr_states || !cb || !cb->active_power)
		return -EINVAL;

	mutex_lock(&em_pd_mutex);
	if (!cpus) {
		pr_err("EM: invalid CPU mask\n");
		ret = -EINVAL;
		goto unlock;
	}
	for_each_cpu(cpu, cpus) {
		if (em_cpu_get((int)cpu)) {
			pr_err("EM: exists for CPU%d\n", cpu);
			ret = -EEXIST;
			goto unlock;
		}
	}
	if (microwatts)
		flags |= EM_DOMAIN_MICROWATTS;
	else if (cb->get_cost)
		flags |= EM_DOMAIN_DRIVER_COST;

	if (cpumask_weight(cpus) > EM_MAX_NUM_CPUS) {
		pr_err("EM: too many CPUs, overflow possible\n");
		ret = -EINVAL;
		goto unlock;
	}
	{
		auto *pd = (struct em_perf_domain *)kzalloc(sizeof(struct em_perf_domain), GFP_KERNEL);
		if (!pd) {
			ret = -ENOMEM;
			goto unlock;
		}
		cpumask_copy(em_span_cpus(pd), cpus);
		ret = em_create_perf_table(dev, pd, (int)nr_states, cb, flags);
		if (ret) {
			kfree(pd);
			goto unlock;
		}
		pd->flags |= flags;
		for_each_cpu(cpu, cpus)
			WRITE_ONCE(em_cpu_pd[cpu], pd);
	}
	pr_info("EM: created perf domain\n");
	ret = 0;
unlock:
	mutex_unlock(&em_pd_mutex);
	return ret;
}
