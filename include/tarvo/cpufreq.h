/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Processor frequency scaling: a policy per group of processors that share
 * a clock, one registered driver that sets frequencies, and governors that
 * choose them. The scheduler side is a per-CPU hook (`update_util_data`)
 * that the scheduler calls whenever it updates a processor's utilisation.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/list.h>
#include <tarvo/cpumask.h>
#include <tarvo/mutex.h>
#include <tarvo/kobject.h>
#include <tarvo/sysfs.h>

/* Flags of the scheduler's update hook. */
#define SCHED_CPUFREQ_IOWAIT (1U << 0)

/* The record a governor registers per CPU; the scheduler calls func. */
struct update_util_data {
	void (*func)(struct update_util_data *data, u64 time, unsigned int flags);
};

#define CPUFREQ_NAME_LEN 16
#define CPUFREQ_ETERNAL (-1)
#define CPUFREQ_TABLE_END (~1U)
#define CPUFREQ_ENTRY_INVALID (~0U)

/* Target relations. */
#define CPUFREQ_RELATION_L 0	/* lowest frequency at or above the target */
#define CPUFREQ_RELATION_H 1	/* highest frequency at or below the target */
#define CPUFREQ_RELATION_C 2	/* closest frequency to the target */
#define CPUFREQ_RELATION_E (1 << 2)	/* an exact match is preferred */
#define CPUFREQ_RELATION_LE (CPUFREQ_RELATION_L | CPUFREQ_RELATION_E)
#define CPUFREQ_RELATION_HE (CPUFREQ_RELATION_H | CPUFREQ_RELATION_E)

/* Driver flags. */
#define CPUFREQ_NEED_UPDATE_LIMITS (1U << 0)	/* the driver wants every limit change */
#define CPUFREQ_STICKY (1U << 1)

/* Governor flags. */
#define CPUFREQ_GOV_DYNAMIC_SWITCHING (1U << 0)

/* Default and bounds of the transition delay derived from the latency. */
#define TRANSITION_DELAY_DEFAULT_US 1000
#define TRANSITION_DELAY_MAX_US 10000

struct cpufreq_cpuinfo {
	unsigned int max_freq;		/* kHz */
	unsigned int min_freq;		/* kHz */
	unsigned int transition_latency;	/* ns; CPUFREQ_ETERNAL when unknown */
};

struct cpufreq_frequency_table {
	unsigned int flags;
	unsigned int driver_data;
	unsigned int frequency;		/* kHz, ascending; CPUFREQ_TABLE_END ends it */
};

struct cpufreq_governor;

struct cpufreq_policy {
	cpumask_t cpus;			/* online processors of the policy */
	cpumask_t related_cpus;		/* all processors of the policy */
	unsigned int cpu;		/* the processor that manages the policy */
	struct cpufreq_cpuinfo cpuinfo;
	unsigned int min, max;		/* kHz: the limits in force */
	unsigned int cur;		/* kHz: the frequency set last */
	unsigned int transition_delay_us;
	bool fast_switch_possible;	/* set by the driver */
	bool fast_switch_enabled;	/* set by the governor */
	bool dvfs_possible_from_any_cpu;
	struct cpufreq_governor *governor;
	void *governor_data;
	struct cpufreq_frequency_table *freq_table;
	unsigned int cached_target_freq;
	unsigned int cached_resolved_idx;
	struct mutex lock;		/* serialises governor changes and slow targets */
	struct kobject kobj;		/* the policy's directory */
	int refcount;
	void *driver_data;
};

struct cpufreq_driver {
	char name[CPUFREQ_NAME_LEN];
	u16 flags;
	int (*init)(struct cpufreq_policy *policy);
	int (*exit)(struct cpufreq_policy *policy);
	/* Either target_index (an index of freq_table) or target. */
	int (*target_index)(struct cpufreq_policy *policy, unsigned int index);
	int (*target)(struct cpufreq_policy *policy, unsigned int target_freq, unsigned int relation);
	/* Switch from scheduler context; returns the frequency set, 0 on failure. */
	unsigned int (*fast_switch)(struct cpufreq_policy *policy, unsigned int target_freq);
	void (*adjust_perf)(unsigned int cpu, unsigned long min_perf, unsigned long target_perf,
			    unsigned long capacity);
	unsigned int (*get)(unsigned int cpu);
};

struct cpufreq_governor {
	char name[CPUFREQ_NAME_LEN];
	int (*init)(struct cpufreq_policy *policy);
	void (*exit)(struct cpufreq_policy *policy);
	int (*start)(struct cpufreq_policy *policy);
	void (*stop)(struct cpufreq_policy *policy);
	void (*limits)(struct cpufreq_policy *policy);
	struct list_head governor_list;
	u8 flags;
};

/* A governor's tunables: a directory shared by the policies that use it. */
struct gov_attr_set {
	struct kobject kobj;
	struct list_head policy_list;
	struct mutex update_lock;
	int usage_count;
};
static inline struct gov_attr_set *to_gov_attr_set(struct kobject *kobj)
{
	return container_of(kobj, struct gov_attr_set, kobj);
}

/* One file of a governor's directory. */
struct governor_attr {
	struct attribute attr;
	ssize_t (*show)(struct gov_attr_set *attr_set, char *buf);
	ssize_t (*store)(struct gov_attr_set *attr_set, const char *buf, size_t count);
};
extern const struct sysfs_ops governor_sysfs_ops;

struct cpufreq_freqs {
	struct cpufreq_policy *policy;
	unsigned int old;
	unsigned int new_;
	u8 flags;
};

extern "C" {
/* The scheduler's hook (kernel/sched/cpufreq.cpp). */
void cpufreq_add_update_util_hook(int cpu, struct update_util_data *data,
				  void (*func)(struct update_util_data *data, u64 time, unsigned int flags));
void cpufreq_remove_update_util_hook(int cpu);
bool cpufreq_this_cpu_can_update(struct cpufreq_policy *policy);

/* Drivers. */
int cpufreq_register_driver(struct cpufreq_driver *driver);
int cpufreq_unregister_driver(struct cpufreq_driver *driver);
bool cpufreq_driver_test_flags(unsigned int flags);
bool cpufreq_driver_has_adjust_perf(void);
void cpufreq_driver_adjust_perf(unsigned int cpu, unsigned long min_perf, unsigned long target_perf,
				unsigned long capacity);
unsigned int cpufreq_driver_fast_switch(struct cpufreq_policy *policy, unsigned int target_freq);
unsigned int cpufreq_driver_resolve_freq(struct cpufreq_policy *policy, unsigned int target_freq);
int __cpufreq_driver_target(struct cpufreq_policy *policy, unsigned int target_freq, unsigned int relation);
int cpufreq_driver_target(struct cpufreq_policy *policy, unsigned int target_freq, unsigned int relation);
void cpufreq_enable_fast_switch(struct cpufreq_policy *policy);
void cpufreq_disable_fast_switch(struct cpufreq_policy *policy);
unsigned int cpufreq_policy_transition_delay_us(struct cpufreq_policy *policy);

/* Policies. */
struct cpufreq_policy *cpufreq_cpu_get(unsigned int cpu);
void cpufreq_cpu_put(struct cpufreq_policy *policy);
struct cpufreq_policy *cpufreq_cpu_get_raw(unsigned int cpu);
/* New limits (kHz) for a policy; the governor's limits operation follows. */
int cpufreq_set_policy_limits(struct cpufreq_policy *policy, unsigned int min, unsigned int max);

/* Governors. */
int cpufreq_register_governor(struct cpufreq_governor *governor);
void cpufreq_unregister_governor(struct cpufreq_governor *governor);
struct cpufreq_governor *cpufreq_find_governor(const char *name);
/* Stop the policy's governor and start the named one; 0 or a negative error. */
int cpufreq_set_governor(struct cpufreq_policy *policy, const char *name);
bool have_governor_per_policy(void);
struct kobject *get_governor_parent_kobj(struct cpufreq_policy *policy);
void gov_attr_set_init(struct gov_attr_set *attr_set, struct list_head *list_node);
void gov_attr_set_get(struct gov_attr_set *attr_set, struct list_head *list_node);
unsigned int gov_attr_set_put(struct gov_attr_set *attr_set, struct list_head *list_node);

/* Called by the core when a policy's governor changes (kernel/sched/cpufreq_schedutil.cpp). */
void sched_cpufreq_governor_change(struct cpufreq_policy *policy, struct cpufreq_governor *old_gov);
}

extern struct cpufreq_governor schedutil_gov;
extern struct kobject *cpufreq_global_kobject;

static inline void cpufreq_policy_apply_limits(struct cpufreq_policy *policy)
{
	if (policy->max < policy->cur)
		__cpufreq_driver_target(policy, policy->max, CPUFREQ_RELATION_HE);
	else if (policy->min > policy->cur)
		__cpufreq_driver_target(policy, policy->min, CPUFREQ_RELATION_LE);
}

/* Frequency-invariant utilisation: utilisation is measured against the
 * maximum frequency rather than the current one. Off on this architecture
 * until the processor's frequency counters are read; a driver or a test
 * that knows its utilisation is invariant may switch it on. */
extern bool arch_freq_invariant;
static inline bool arch_scale_freq_invariant(void) { return arch_freq_invariant; }
