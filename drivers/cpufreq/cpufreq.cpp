// SPDX-License-Identifier: GPL-2.0
/*
 * The processor frequency core: one driver at a time, a policy for each
 * group of processors the driver says share a clock, and governors that
 * each policy starts and stops. Frequencies are in kHz.
 */
#define pr_fmt(fmt) "cpufreq: " fmt
#include <tarvo/cpufreq.h>
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/smp.h>
#include <tarvo/init.h>
#include <tarvo/ktime.h>

#define CPUFREQ_HAVE_GOVERNOR_PER_POLICY (1U << 3)

bool arch_freq_invariant;
struct kobject *cpufreq_global_kobject;

static struct cpufreq_driver *cpufreq_driver;
static DEFINE_MUTEX(cpufreq_driver_lock);	/* driver registration and policy life */
static DEFINE_MUTEX(cpufreq_governor_mutex);	/* the governor list */
static LIST_HEAD(cpufreq_governor_list);
static DEFINE_PER_CPU(struct cpufreq_policy *, cpufreq_cpu_data);

/* Policies. */

struct cpufreq_policy *cpufreq_cpu_get_raw(unsigned int cpu)
{
	if (cpu >= nr_cpu_ids)
		return nullptr;
	return READ_ONCE(per_cpu(cpufreq_cpu_data, cpu));
}

struct cpufreq_policy *cpufreq_cpu_get(unsigned int cpu)
{
	mutex_guard g(&cpufreq_driver_lock);
	struct cpufreq_policy *policy = cpufreq_cpu_get_raw(cpu);
	if (policy)
		policy->refcount++;
	return policy;
}

void cpufreq_cpu_put(struct cpufreq_policy *policy)
{
	mutex_guard g(&cpufreq_driver_lock);
	WARN_ON_ONCE(policy->refcount <= 0);
	policy->refcount--;
}

bool have_governor_per_policy(void)
{
	return cpufreq_driver && (cpufreq_driver->flags & CPUFREQ_HAVE_GOVERNOR_PER_POLICY);
}

struct kobject *get_governor_parent_kobj(struct cpufreq_policy *policy)
{
	return have_governor_per_policy() ? &policy->kobj : cpufreq_global_kobject;
}

unsigned int cpufreq_policy_transition_delay_us(struct cpufreq_policy *policy)
{
	if (policy->transition_delay_us)
		return policy->transition_delay_us;
	unsigned int latency = policy->cpuinfo.transition_latency / NSEC_PER_USEC;
	if (latency)
		return min_t(unsigned int, latency * 1000, TRANSITION_DELAY_MAX_US);
	return TRANSITION_DELAY_DEFAULT_US;
}

/* Drivers. */

bool cpufreq_driver_test_flags(unsigned int flags)
{
	return cpufreq_driver && (cpufreq_driver->flags & flags);
}

bool cpufreq_driver_has_adjust_perf(void)
{
	return cpufreq_driver && cpufreq_driver->adjust_perf;
}

void cpufreq_driver_adjust_perf(unsigned int cpu, unsigned long min_perf, unsigned long target_perf,
				unsigned long capacity)
{
	cpufreq_driver->adjust_perf(cpu, min_perf, target_perf, capacity);
}

void cpufreq_enable_fast_switch(struct cpufreq_policy *policy)
{
	if (policy->fast_switch_possible && cpufreq_driver && cpufreq_driver->fast_switch)
		policy->fast_switch_enabled = true;
}

void cpufreq_disable_fast_switch(struct cpufreq_policy *policy)
{
	policy->fast_switch_enabled = false;
}

static unsigned int clamp_to_limits(struct cpufreq_policy *policy, unsigned int freq)
{
	if (freq > policy->max)
		freq = policy->max;
	if (freq < policy->min)
		freq = policy->min;
	return freq;
}

/*
 * The index of the table entry that fits target under relation, among the
 * valid entries within the policy limits (any valid entry when none is);
 * the table is in ascending order.
 */
static int cpufreq_frequency_table_target(struct cpufreq_policy *policy, unsigned int target, unsigned int relation)
{
	int below = -1, above = -1, any = -1;

	for (int pass = 0; pass < 2 && below < 0 && above < 0; pass++) {
		for (int i = 0; policy->freq_table[i].frequency != CPUFREQ_TABLE_END; i++) {
			unsigned int f = policy->freq_table[i].frequency;
			if (f == CPUFREQ_ENTRY_INVALID)
				continue;
			if (pass == 0 && (f < policy->min || f > policy->max))
				continue;
			any = i;
			if (f == target)
				return i;
			if (f < target)
				below = i;	/* ascending: the last one below is the highest */
			else if (above < 0)
				above = i;	/* the first one above is the lowest */
		}
	}
	switch (relation & ~CPUFREQ_RELATION_E) {
	case CPUFREQ_RELATION_H:
		return below >= 0 ? below : above;
	case CPUFREQ_RELATION_C:
		if (below < 0)
			return above;
		if (above < 0)
			return below;
		return target - policy->freq_table[below].frequency < policy->freq_table[above].frequency - target
			? below : above;
	default:
		return above >= 0 ? above : (below >= 0 ? below : any);
	}
}

unsigned int cpufreq_driver_resolve_freq(struct cpufreq_policy *policy, unsigned int target_freq)
{
	target_freq = clamp_to_limits(policy, target_freq);
	policy->cached_target_freq = target_freq;
	if (policy->freq_table && cpufreq_driver && cpufreq_driver->target_index) {
		int idx = cpufreq_frequency_table_target(policy, target_freq, CPUFREQ_RELATION_L);
		if (idx >= 0) {
			policy->cached_resolved_idx = idx;
			return policy->freq_table[idx].frequency;
		}
	}
	return target_freq;
}

unsigned int cpufreq_driver_fast_switch(struct cpufreq_policy *policy, unsigned int target_freq)
{
	target_freq = clamp_to_limits(policy, target_freq);
	unsigned int freq = cpufreq_driver->fast_switch(policy, target_freq);
	if (freq)
		WRITE_ONCE(policy->cur, freq);
	return freq;
}

int __cpufreq_driver_target(struct cpufreq_policy *policy, unsigned int target_freq, unsigned int relation)
{
	if (!cpufreq_driver)
		return -ENODEV;
	target_freq = clamp_to_limits(policy, target_freq);
	if (target_freq == policy->cur && !(cpufreq_driver->flags & CPUFREQ_NEED_UPDATE_LIMITS))
		return 0;
	if (cpufreq_driver->target) {
		int ret = cpufreq_driver->target(policy, target_freq, relation);
		if (!ret)
			WRITE_ONCE(policy->cur, target_freq);
		return ret;
	}
	if (!cpufreq_driver->target_index || !policy->freq_table)
		return -EINVAL;
	int idx = cpufreq_frequency_table_target(policy, target_freq, relation);
	if (idx < 0)
		return -EINVAL;
	unsigned int freq = policy->freq_table[idx].frequency;
	if (freq == policy->cur && !(cpufreq_driver->flags & CPUFREQ_NEED_UPDATE_LIMITS))
		return 0;
	int ret = cpufreq_driver->target_index(policy, idx);
	if (!ret)
		WRITE_ONCE(policy->cur, freq);
	return ret;
}

int cpufreq_driver_target(struct cpufreq_policy *policy, unsigned int target_freq, unsigned int relation)
{
	mutex_guard g(&policy->lock);
	return __cpufreq_driver_target(policy, target_freq, relation);
}

/* Governors. */

static struct cpufreq_governor *find_governor(const char *name)
{
	struct cpufreq_governor *t;
	list_for_each_entry(t, &cpufreq_governor_list, governor_list)
		if (!strncmp(t->name, name, CPUFREQ_NAME_LEN))
			return t;
	return nullptr;
}

struct cpufreq_governor *cpufreq_find_governor(const char *name)
{
	mutex_guard g(&cpufreq_governor_mutex);
	return find_governor(name);
}

int cpufreq_register_governor(struct cpufreq_governor *governor)
{
	if (!governor)
		return -EINVAL;
	mutex_guard g(&cpufreq_governor_mutex);
	if (find_governor(governor->name))
		return -EBUSY;
	list_add(&governor->governor_list, &cpufreq_governor_list);
	return 0;
}

void cpufreq_unregister_governor(struct cpufreq_governor *governor)
{
	mutex_guard g(&cpufreq_governor_mutex);
	list_del(&governor->governor_list);
}

static void cpufreq_stop_governor(struct cpufreq_policy *policy)
{
	struct cpufreq_governor *gov = policy->governor;
	if (!gov)
		return;
	if (gov->stop)
		gov->stop(policy);
	if (gov->exit)
		gov->exit(policy);
	policy->governor = nullptr;
}

static int cpufreq_start_governor(struct cpufreq_policy *policy, struct cpufreq_governor *gov)
{
	policy->governor = gov;
	if (gov->init) {
		int ret = gov->init(policy);
		if (ret) {
			policy->governor = nullptr;
			return ret;
		}
	}
	if (gov->start) {
		int ret = gov->start(policy);
		if (ret) {
			if (gov->exit)
				gov->exit(policy);
			policy->governor = nullptr;
			return ret;
		}
	}
	if (gov->limits)
		gov->limits(policy);
	return 0;
}

int cpufreq_set_governor(struct cpufreq_policy *policy, const char *name)
{
	struct cpufreq_governor *gov = cpufreq_find_governor(name);
	if (!gov)
		return -EINVAL;
	mutex_guard g(&policy->lock);
	struct cpufreq_governor *old = policy->governor;
	if (old == gov)
		return 0;
	cpufreq_stop_governor(policy);
	int ret = cpufreq_start_governor(policy, gov);
	if (ret) {
		if (old && cpufreq_start_governor(policy, old))
			pr_err("policy%u: failed to restore the previous governor\n", policy->cpu);
		return ret;
	}
	sched_cpufreq_governor_change(policy, old);
	return 0;
}

int cpufreq_set_policy_limits(struct cpufreq_policy *policy, unsigned int min, unsigned int max)
{
	if (min > max)
		return -EINVAL;
	mutex_guard g(&policy->lock);
	WRITE_ONCE(policy->min, max_t(unsigned int, min, policy->cpuinfo.min_freq));
	WRITE_ONCE(policy->max, min_t(unsigned int, max, policy->cpuinfo.max_freq));
	if (policy->governor && policy->governor->limits)
		policy->governor->limits(policy);
	return 0;
}

/* Tunable sets shared by policies. */

void gov_attr_set_init(struct gov_attr_set *attr_set, struct list_head *list_node)
{
	INIT_LIST_HEAD(&attr_set->policy_list);
	mutex_init(&attr_set->update_lock);
	attr_set->usage_count = 1;
	list_add(list_node, &attr_set->policy_list);
}

void gov_attr_set_get(struct gov_attr_set *attr_set, struct list_head *list_node)
{
	mutex_lock(&attr_set->update_lock);
	attr_set->usage_count++;
	list_add(list_node, &attr_set->policy_list);
	mutex_unlock(&attr_set->update_lock);
}

unsigned int gov_attr_set_put(struct gov_attr_set *attr_set, struct list_head *list_node)
{
	mutex_lock(&attr_set->update_lock);
	list_del(list_node);
	unsigned int count = --attr_set->usage_count;
	mutex_unlock(&attr_set->update_lock);
	if (count)
		return count;
	mutex_destroy(&attr_set->update_lock);
	kobject_put(&attr_set->kobj);
	return 0;
}

static ssize_t governor_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
	struct governor_attr *gattr = container_of(attr, struct governor_attr, attr);
	return gattr->show ? gattr->show(to_gov_attr_set(kobj), buf) : -EIO;
}

static ssize_t governor_store(struct kobject *kobj, struct attribute *attr, const char *buf, size_t count)
{
	struct gov_attr_set *attr_set = to_gov_attr_set(kobj);
	struct governor_attr *gattr = container_of(attr, struct governor_attr, attr);
	if (!gattr->store)
		return -EIO;
	mutex_guard g(&attr_set->update_lock);
	return attr_set->usage_count ? gattr->store(attr_set, buf, count) : -EBUSY;
}

const struct sysfs_ops governor_sysfs_ops = {
	.show = governor_show,
	.store = governor_store,
};

/* Policy life. */

static void cpufreq_policy_release(struct kobject *kobj)
{
}

static const struct kobj_type ktype_cpufreq = {
	.release = cpufreq_policy_release,
};

static void cpufreq_policy_free(struct cpufreq_policy *policy)
{
	unsigned int cpu;
	for_each_cpu(cpu, &policy->related_cpus)
		WRITE_ONCE(per_cpu(cpufreq_cpu_data, cpu), nullptr);
	if (policy->kobj.state_in_sysfs)
		kobject_del(&policy->kobj);
	kfree(policy);
}

static int cpufreq_online(unsigned int cpu)
{
	struct cpufreq_policy *policy = (struct cpufreq_policy *)kzalloc(sizeof(*policy), GFP_KERNEL);
	if (!policy)
		return -ENOMEM;
	mutex_init(&policy->lock);
	policy->cpu = cpu;
	cpumask_set_cpu(cpu, &policy->cpus);
	int ret = cpufreq_driver->init(policy);
	if (ret) {
		kfree(policy);
		return ret;
	}
	cpumask_and(&policy->cpus, &policy->cpus, cpu_online_mask);
	cpumask_set_cpu(cpu, &policy->cpus);
	cpumask_copy(&policy->related_cpus, &policy->cpus);
	if (!policy->min)
		policy->min = policy->cpuinfo.min_freq;
	if (!policy->max)
		policy->max = policy->cpuinfo.max_freq;
	if (!policy->cur)
		policy->cur = cpufreq_driver->get ? cpufreq_driver->get(cpu) : policy->max;
	unsigned int j;
	for_each_cpu(j, &policy->related_cpus)
		WRITE_ONCE(per_cpu(cpufreq_cpu_data, j), policy);
	kobject_init(&policy->kobj, &ktype_cpufreq);
	if (cpufreq_global_kobject && kobject_add(&policy->kobj, cpufreq_global_kobject, "policy%u", cpu))
		pr_warn("policy%u: no directory\n", cpu);

	struct cpufreq_governor *gov = cpufreq_find_governor("schedutil");
	if (gov) {
		mutex_guard g(&policy->lock);
		ret = cpufreq_start_governor(policy, gov);
		if (!ret)
			sched_cpufreq_governor_change(policy, nullptr);
	}
	if (ret) {
		pr_err("policy%u: governor failed to start: %d\n", cpu, ret);
		if (cpufreq_driver->exit)
			cpufreq_driver->exit(policy);
		cpufreq_policy_free(policy);
	}
	return ret;
}

static void cpufreq_offline(struct cpufreq_policy *policy)
{
	{
		mutex_guard g(&policy->lock);
		struct cpufreq_governor *old = policy->governor;
		cpufreq_stop_governor(policy);
		if (old)
			sched_cpufreq_governor_change(policy, old);
	}
	if (cpufreq_driver->exit)
		cpufreq_driver->exit(policy);
	cpufreq_policy_free(policy);
}

static void cpufreq_remove_all(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct cpufreq_policy *policy = cpufreq_cpu_get_raw(cpu);
		if (policy)
			cpufreq_offline(policy);
	}
}

int cpufreq_register_driver(struct cpufreq_driver *driver)
{
	if (!driver || !driver->init || (!driver->target_index && !driver->target))
		return -EINVAL;
	mutex_guard g(&cpufreq_driver_lock);
	if (cpufreq_driver)
		return -EEXIST;
	if (!cpufreq_global_kobject)
		cpufreq_global_kobject = kobject_create_and_add("cpufreq", nullptr);
	cpufreq_driver = driver;
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		if (cpufreq_cpu_get_raw(cpu))
			continue;
		int ret = cpufreq_online(cpu);
		if (ret) {
			cpufreq_remove_all();
			cpufreq_driver = nullptr;
			return ret;
		}
	}
	pr_info("driver %s up\n", driver->name);
	return 0;
}

int cpufreq_unregister_driver(struct cpufreq_driver *driver)
{
	mutex_guard g(&cpufreq_driver_lock);
	if (!driver || driver != cpufreq_driver)
		return -EINVAL;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct cpufreq_policy *policy = cpufreq_cpu_get_raw(cpu);
		if (policy && policy->refcount)
			return -EBUSY;
	}
	cpufreq_remove_all();
	cpufreq_driver = nullptr;
	return 0;
}
