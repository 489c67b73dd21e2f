// SPDX-License-Identifier: GPL-2.0
/*
 * "schedutil": the frequency governor the scheduler drives. Each time a
 * processor's utilisation changes the scheduler calls the hook registered
 * here, which turns the utilisation into a frequency with 25 % headroom,
 * at most once per rate-limit interval, boosted after I/O waits, and sets
 * it directly from scheduler context when the driver can switch fast, or
 * hands it to a per-policy deadline-class thread otherwise.
 */
#include "sched.h"
#include "cpufreq_schedutil_calc.h"
#include <tarvo/cpufreq.h>
#include <tarvo/irq_work.h>
#include <tarvo/kthread.h>
#include <tarvo/kstrtox.h>
#include <tarvo/sprintf.h>
#include <tarvo/slab.h>
#include <tarvo/rcupdate.h>
#include <tarvo/workqueue.h>
#include <tarvo/init.h>
#include <tarvo/err.h>
#include <uapi/tarvo/sched.h>

#define SCHED_FLAG_SUGOV 0x10000000ULL

struct sugov_tunables {
	struct gov_attr_set attr_set;
	unsigned int rate_limit_us;
};

struct sugov_policy {
	struct cpufreq_policy *policy;
	struct sugov_tunables *tunables;
	struct list_head tunables_hook;
	raw_spinlock_t update_lock;
	u64 last_freq_update_time;
	s64 freq_update_delay_ns;
	unsigned int next_freq;
	unsigned int cached_raw_freq;
	/* The slow path: an irq_work hands the request to the worker thread. */
	struct irq_work irq_work;
	bool work_queued;
	struct mutex work_lock;
	struct task_struct *thread;
	bool work_in_progress;
	bool limits_changed;
	bool need_freq_update;
};

static DEFINE_PER_CPU(struct sugov_cpu, sugov_cpu);
static DEFINE_MUTEX(global_tunables_lock);
static struct sugov_tunables *global_tunables;

extern "C" unsigned long tick_nohz_get_idle_calls_cpu(int cpu);
void rebuild_sched_domains_energy(void);

/* Rate limiting. */

static bool sugov_should_update_freq(struct sugov_policy *sg_policy, u64 time)
{
	if (!cpufreq_this_cpu_can_update(sg_policy->policy))
		return false;
	if (unlikely(READ_ONCE(sg_policy->limits_changed))) {
		WRITE_ONCE(sg_policy->limits_changed, false);
		sg_policy->need_freq_update = true;
		smp_mb();	/* the new limits are read after this */
		return true;
	}
	return sugov_rate_limit_passed(time, sg_policy->last_freq_update_time, sg_policy->freq_update_delay_ns);
}

static bool sugov_update_next_freq(struct sugov_policy *sg_policy, u64 time, unsigned int next_freq)
{
	if (sg_policy->need_freq_update) {
		sg_policy->need_freq_update = false;
		if (sg_policy->next_freq == next_freq && !cpufreq_driver_test_flags(CPUFREQ_NEED_UPDATE_LIMITS))
			return false;
	} else if (sg_policy->next_freq == next_freq) {
		return false;
	}
	sg_policy->next_freq = next_freq;
	sg_policy->last_freq_update_time = time;
	return true;
}

static void sugov_deferred_update(struct sugov_policy *sg_policy)
{
	if (!sg_policy->work_in_progress) {
		sg_policy->work_in_progress = true;
		irq_work_queue(&sg_policy->irq_work);
	}
}

/* Frequency selection. */

static unsigned int get_next_freq(struct sugov_policy *sg_policy, unsigned long util, unsigned long max)
{
	struct cpufreq_policy *policy = sg_policy->policy;
	unsigned int base = arch_scale_freq_invariant() ? policy->cpuinfo.max_freq : READ_ONCE(policy->cur);
	unsigned int freq = sugov_raw_freq(base, util, max);

	if (freq == sg_policy->cached_raw_freq && !sg_policy->need_freq_update)
		return sg_policy->next_freq;
	sg_policy->cached_raw_freq = freq;
	return cpufreq_driver_resolve_freq(policy, freq);
}

static unsigned long cpu_bw_dl(struct rq *rq)
{
	return (READ_ONCE(rq->dl.running_bw) * SCHED_CAPACITY_SCALE) >> BW_SHIFT;
}

static void sugov_get_util(struct sugov_cpu *sg_cpu)
{
	struct rq *rq = cpu_rq(sg_cpu->cpu);

	sg_cpu->max = rq->cpu_capacity_orig ? rq->cpu_capacity_orig : SCHED_CAPACITY_SCALE;
	sg_cpu->bw_dl = cpu_bw_dl(rq);
	sg_cpu->util = effective_cpu_util(sg_cpu->cpu, cpu_util_cfs(sg_cpu->cpu), FREQUENCY_UTIL, nullptr);
}

/* A rise in deadline bandwidth is served at once, whatever the rate limit. */
static void ignore_dl_rate_limit(struct sugov_cpu *sg_cpu)
{
	if (cpu_bw_dl(cpu_rq(sg_cpu->cpu)) > sg_cpu->bw_dl)
		WRITE_ONCE(sg_cpu->sg_policy->limits_changed, true);
}

/*
 * Idle entries of a processor. The tick code counts the ones where it
 * tried to stop the tick; the idle task's switch count adds every idle
 * period the idle loop spent without asking it.
 */
static unsigned long cpu_idle_calls(int cpu)
{
	struct task_struct *idle = cpu_rq(cpu)->idle;
	unsigned long n = tick_nohz_get_idle_calls_cpu(cpu);
	if (idle)
		n += READ_ONCE(idle->nvcsw) + READ_ONCE(idle->nivcsw);
	return n;
}

/* True when the processor has not been idle since the last check. */
static bool sugov_cpu_is_busy(struct sugov_cpu *sg_cpu)
{
	unsigned long idle_calls = cpu_idle_calls(sg_cpu->cpu);
	bool ret = idle_calls == sg_cpu->saved_idle_calls;
	sg_cpu->saved_idle_calls = idle_calls;
	return ret;
}

static bool sugov_update_single_common(struct sugov_cpu *sg_cpu, u64 time, unsigned int flags)
{
	sugov_iowait_boost(sg_cpu, time, flags);
	sg_cpu->last_update = time;
	ignore_dl_rate_limit(sg_cpu);
	if (!sugov_should_update_freq(sg_cpu->sg_policy, time))
		return false;
	sugov_get_util(sg_cpu);
	sugov_iowait_apply(sg_cpu, time);
	return true;
}

static void sugov_update_single_freq(struct update_util_data *hook, u64 time, unsigned int flags)
{
	struct sugov_cpu *sg_cpu = container_of(hook, struct sugov_cpu, update_util);
	struct sugov_policy *sg_policy = sg_cpu->sg_policy;
	unsigned int cached_freq = sg_policy->cached_raw_freq;

	if (!sugov_update_single_common(sg_cpu, time, flags))
		return;
	unsigned int next_f = get_next_freq(sg_policy, sg_cpu->util, sg_cpu->max);
	/* Do not lower the frequency of a processor that has not idled since the last update. */
	if (sugov_cpu_is_busy(sg_cpu) && next_f < sg_policy->next_freq && !sg_policy->need_freq_update) {
		next_f = sg_policy->next_freq;
		sg_policy->cached_raw_freq = cached_freq;
		return;
	}
	if (!sugov_update_next_freq(sg_policy, time, next_f))
		return;
	if (sg_policy->policy->fast_switch_enabled) {
		cpufreq_driver_fast_switch(sg_policy->policy, next_f);
	} else {
		raw_spin_lock(&sg_policy->update_lock);
		sugov_deferred_update(sg_policy);
		raw_spin_unlock(&sg_policy->update_lock);
	}
}

static void sugov_update_single_perf(struct update_util_data *hook, u64 time, unsigned int flags)
{
	struct sugov_cpu *sg_cpu = container_of(hook, struct sugov_cpu, update_util);
	unsigned long prev_util = sg_cpu->util;

	if (!arch_scale_freq_invariant()) {
		sugov_update_single_freq(hook, time, flags);
		return;
	}
	if (!sugov_update_single_common(sg_cpu, time, flags))
		return;
	if (sugov_cpu_is_busy(sg_cpu) && sg_cpu->util < prev_util)
		sg_cpu->util = prev_util;
	cpufreq_driver_adjust_perf(sg_cpu->cpu, map_util_perf(sg_cpu->bw_dl), map_util_perf(sg_cpu->util),
				   sg_cpu->max);
	sg_cpu->sg_policy->last_freq_update_time = time;
}

static unsigned int sugov_next_freq_shared(struct sugov_cpu *sg_cpu, u64 time)
{
	struct sugov_policy *sg_policy = sg_cpu->sg_policy;
	unsigned long util = 0, max = 1;
	unsigned int j;

	for_each_cpu(j, &sg_policy->policy->cpus) {
		struct sugov_cpu *j_sg_cpu = &per_cpu(sugov_cpu, j);
		sugov_get_util(j_sg_cpu);
		sugov_iowait_apply(j_sg_cpu, time);
		unsigned long j_util = j_sg_cpu->util, j_max = j_sg_cpu->max;
		if (j_util * max > j_max * util) {
			util = j_util;
			max = j_max;
		}
	}
	return get_next_freq(sg_policy, util, max);
}

static void sugov_update_shared(struct update_util_data *hook, u64 time, unsigned int flags)
{
	struct sugov_cpu *sg_cpu = container_of(hook, struct sugov_cpu, update_util);
	struct sugov_policy *sg_policy = sg_cpu->sg_policy;

	raw_spin_lock(&sg_policy->update_lock);
	sugov_iowait_boost(sg_cpu, time, flags);
	sg_cpu->last_update = time;
	ignore_dl_rate_limit(sg_cpu);
	if (sugov_should_update_freq(sg_policy, time)) {
		unsigned int next_f = sugov_next_freq_shared(sg_cpu, time);
		if (sugov_update_next_freq(sg_policy, time, next_f)) {
			if (sg_policy->policy->fast_switch_enabled)
				cpufreq_driver_fast_switch(sg_policy->policy, next_f);
			else
				sugov_deferred_update(sg_policy);
		}
	}
	raw_spin_unlock(&sg_policy->update_lock);
}

/* The slow path. */

static void sugov_work(struct sugov_policy *sg_policy)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&sg_policy->update_lock, flags);
	unsigned int freq = sg_policy->next_freq;
	sg_policy->work_in_progress = false;
	raw_spin_unlock_irqrestore(&sg_policy->update_lock, flags);

	mutex_lock(&sg_policy->work_lock);
	__cpufreq_driver_target(sg_policy->policy, freq, CPUFREQ_RELATION_L);
	mutex_unlock(&sg_policy->work_lock);
}

static void sugov_irq_work(struct irq_work *irq_work)
{
	struct sugov_policy *sg_policy = container_of(irq_work, struct sugov_policy, irq_work);
	__atomic_store_n(&sg_policy->work_queued, true, __ATOMIC_RELEASE);
	wake_up_process(sg_policy->thread);
}

static int sugov_kthread_fn(void *data)
{
	struct sugov_policy *sg_policy = (struct sugov_policy *)data;

	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (kthread_should_stop()) {
			__set_current_state(TASK_RUNNING);
			return 0;
		}
		if (!__atomic_exchange_n(&sg_policy->work_queued, false, __ATOMIC_ACQ_REL)) {
			schedule();
			continue;
		}
		__set_current_state(TASK_RUNNING);
		sugov_work(sg_policy);
	}
}

static int sugov_kthread_create(struct sugov_policy *sg_policy)
{
	struct cpufreq_policy *policy = sg_policy->policy;
	struct sched_attr attr = {};

	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_flags = SCHED_FLAG_SUGOV;
	attr.sched_runtime = 1000000;
	attr.sched_deadline = 10000000;
	attr.sched_period = 10000000;

	if (policy->fast_switch_enabled)
		return 0;
	struct task_struct *thread = kthread_create(sugov_kthread_fn, sg_policy, "sugov:%d",
						    cpumask_first(&policy->related_cpus));
	if (IS_ERR(thread)) {
		pr_err("failed to create sugov thread: %ld\n", PTR_ERR(thread));
		return PTR_ERR(thread);
	}
	int ret = sched_setattr_nocheck(thread, &attr);
	if (ret) {
		kthread_stop(thread);
		pr_warn("%s: failed to set SCHED_DEADLINE\n", "sugov_kthread_create");
		return ret;
	}
	sg_policy->thread = thread;
	kthread_bind_mask(thread, &policy->related_cpus);
	init_irq_work(&sg_policy->irq_work, sugov_irq_work);
	mutex_init(&sg_policy->work_lock);
	wake_up_process(thread);
	return 0;
}

static void sugov_kthread_stop(struct sugov_policy *sg_policy)
{
	if (sg_policy->policy->fast_switch_enabled || !sg_policy->thread)
		return;
	kthread_stop(sg_policy->thread);
	sg_policy->thread = nullptr;
	mutex_destroy(&sg_policy->work_lock);
}

/* Tunables. */

struct gov_attr_set *sugov_policy_attr_set(struct cpufreq_policy *policy)
{
	if (policy->governor != &schedutil_gov || !policy->governor_data)
		return nullptr;
	return &((struct sugov_policy *)policy->governor_data)->tunables->attr_set;
}

static inline struct sugov_tunables *to_sugov_tunables(struct gov_attr_set *attr_set)
{
	return container_of(attr_set, struct sugov_tunables, attr_set);
}

ssize_t rate_limit_us_show(struct gov_attr_set *attr_set, char *buf)
{
	return sprintf(buf, "%u\n", to_sugov_tunables(attr_set)->rate_limit_us);
}

ssize_t rate_limit_us_store(struct gov_attr_set *attr_set, const char *buf, size_t count)
{
	struct sugov_tunables *tunables = to_sugov_tunables(attr_set);
	unsigned int rate_limit_us;

	if (kstrtouint(buf, 10, &rate_limit_us))
		return -EINVAL;
	tunables->rate_limit_us = rate_limit_us;
	struct sugov_policy *sg_policy;
	list_for_each_entry(sg_policy, &attr_set->policy_list, tunables_hook)
		sg_policy->freq_update_delay_ns = (s64)rate_limit_us * NSEC_PER_USEC;
	return count;
}

static struct governor_attr rate_limit_us = {
	{ "rate_limit_us", 0644 }, rate_limit_us_show, rate_limit_us_store,
};
static struct attribute *sugov_attrs[] = { &rate_limit_us.attr, nullptr };
static const struct attribute_group sugov_group = { nullptr, sugov_attrs };
static const struct attribute_group *sugov_groups[] = { &sugov_group, nullptr };

void sugov_tunables_free(struct kobject *kobj)
{
	kfree(to_sugov_tunables(to_gov_attr_set(kobj)));
}

static const struct kobj_type sugov_tunables_ktype = {
	.release = sugov_tunables_free,
	.sysfs_ops = &governor_sysfs_ops,
	.default_groups = sugov_groups,
};

/* Governor operations. */

static int sugov_init(struct cpufreq_policy *policy)
{
	int ret;

	if (policy->governor_data)
		return -EBUSY;
	cpufreq_enable_fast_switch(policy);

	struct sugov_policy *sg_policy = (struct sugov_policy *)kzalloc(sizeof(*sg_policy), GFP_KERNEL);
	if (!sg_policy) {
		ret = -ENOMEM;
		goto disable_fast_switch;
	}
	sg_policy->policy = policy;
	raw_spin_lock_init(&sg_policy->update_lock);
	ret = sugov_kthread_create(sg_policy);
	if (ret)
		goto free_sg_policy;

	mutex_lock(&global_tunables_lock);
	if (global_tunables) {
		if (WARN_ON(have_governor_per_policy())) {
			ret = -EINVAL;
			goto stop_kthread;
		}
		policy->governor_data = sg_policy;
		sg_policy->tunables = global_tunables;
		gov_attr_set_get(&global_tunables->attr_set, &sg_policy->tunables_hook);
		mutex_unlock(&global_tunables_lock);
		return 0;
	}
	{
		struct sugov_tunables *tunables = (struct sugov_tunables *)kzalloc(sizeof(*tunables), GFP_KERNEL);
		if (!tunables) {
			ret = -ENOMEM;
			goto stop_kthread;
		}
		gov_attr_set_init(&tunables->attr_set, &sg_policy->tunables_hook);
		tunables->rate_limit_us = cpufreq_policy_transition_delay_us(policy);
		policy->governor_data = sg_policy;
		sg_policy->tunables = tunables;
		if (!have_governor_per_policy())
			global_tunables = tunables;
		ret = kobject_init_and_add(&tunables->attr_set.kobj, &sugov_tunables_ktype,
					   get_governor_parent_kobj(policy), "%s", schedutil_gov.name);
		if (ret) {
			kobject_put(&tunables->attr_set.kobj);
			policy->governor_data = nullptr;
			if (!have_governor_per_policy())
				global_tunables = nullptr;
			goto stop_kthread;
		}
	}
	mutex_unlock(&global_tunables_lock);
	return 0;

stop_kthread:
	mutex_unlock(&global_tunables_lock);
	sugov_kthread_stop(sg_policy);
free_sg_policy:
	kfree(sg_policy);
disable_fast_switch:
	cpufreq_disable_fast_switch(policy);
	pr_err("initialization failed (error %d)\n", ret);
	return ret;
}

static void sugov_exit(struct cpufreq_policy *policy)
{
	struct sugov_policy *sg_policy = (struct sugov_policy *)policy->governor_data;
	struct sugov_tunables *tunables = sg_policy->tunables;

	mutex_lock(&global_tunables_lock);
	unsigned int count = gov_attr_set_put(&tunables->attr_set, &sg_policy->tunables_hook);
	policy->governor_data = nullptr;
	if (!count && !have_governor_per_policy())
		global_tunables = nullptr;
	mutex_unlock(&global_tunables_lock);

	sugov_kthread_stop(sg_policy);
	kfree(sg_policy);
	cpufreq_disable_fast_switch(policy);
}

static int sugov_start(struct cpufreq_policy *policy)
{
	struct sugov_policy *sg_policy = (struct sugov_policy *)policy->governor_data;
	void (*uu)(struct update_util_data *data, u64 time, unsigned int flags);
	unsigned int cpu;

	sg_policy->freq_update_delay_ns = (s64)sg_policy->tunables->rate_limit_us * NSEC_PER_USEC;
	sg_policy->last_freq_update_time = 0;
	sg_policy->next_freq = 0;
	sg_policy->work_in_progress = false;
	sg_policy->limits_changed = false;
	sg_policy->cached_raw_freq = 0;
	sg_policy->need_freq_update = cpufreq_driver_test_flags(CPUFREQ_NEED_UPDATE_LIMITS);

	if (cpumask_weight(&policy->cpus) > 1)
		uu = sugov_update_shared;
	else if (policy->fast_switch_enabled && cpufreq_driver_has_adjust_perf())
		uu = sugov_update_single_perf;
	else
		uu = sugov_update_single_freq;

	for_each_cpu(cpu, &policy->cpus) {
		struct sugov_cpu *sg_cpu = &per_cpu(sugov_cpu, cpu);
		memset(sg_cpu, 0, sizeof(*sg_cpu));
		sg_cpu->cpu = cpu;
		sg_cpu->sg_policy = sg_policy;
		cpufreq_add_update_util_hook(cpu, &sg_cpu->update_util, uu);
	}
	return 0;
}

static void sugov_stop(struct cpufreq_policy *policy)
{
	struct sugov_policy *sg_policy = (struct sugov_policy *)policy->governor_data;
	unsigned int cpu;

	for_each_cpu(cpu, &policy->cpus)
		cpufreq_remove_update_util_hook(cpu);
	synchronize_rcu();
	if (!policy->fast_switch_enabled) {
		irq_work_sync(&sg_policy->irq_work);
		__atomic_store_n(&sg_policy->work_queued, false, __ATOMIC_RELEASE);
	}
}

static void sugov_limits(struct cpufreq_policy *policy)
{
	struct sugov_policy *sg_policy = (struct sugov_policy *)policy->governor_data;

	if (!policy->fast_switch_enabled) {
		mutex_lock(&sg_policy->work_lock);
		cpufreq_policy_apply_limits(policy);
		mutex_unlock(&sg_policy->work_lock);
	}
	smp_wmb();	/* the limits are visible before the flag */
	WRITE_ONCE(sg_policy->limits_changed, true);
}

struct cpufreq_governor schedutil_gov = {
	"schedutil", sugov_init, sugov_exit, sugov_start, sugov_stop, sugov_limits,
	LIST_HEAD_INIT(schedutil_gov.governor_list), CPUFREQ_GOV_DYNAMIC_SWITCHING,
};

/* Energy-aware placement depends on schedutil: rebuild the domains when it comes or goes. */

static void rebuild_sd_workfn(struct work_struct *work)
{
	rebuild_sched_domains_energy();
}
static DECLARE_WORK(rebuild_sd_work, rebuild_sd_workfn);

void sched_cpufreq_governor_change(struct cpufreq_policy *policy, struct cpufreq_governor *old_gov)
{
	if (old_gov == &schedutil_gov || policy->governor == &schedutil_gov)
		schedule_work(&rebuild_sd_work);
}

static int __init schedutil_gov_init(void)
{
	return cpufreq_register_governor(&schedutil_gov);
}
core_initcall(schedutil_gov_init);
