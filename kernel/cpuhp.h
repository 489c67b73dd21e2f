/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The hot-plug engine's own view: the step table, the per-processor walk
 * record and the operations the up and down paths are built from. The
 * engine (kernel/cpuhp_core.cpp) is portable and also builds on the host;
 * threads, locks and the processor start live in kernel/cpu.cpp.
 */
#include <tarvo/types.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/cpumask.h>
#include <tarvo/completion.h>
#include <tarvo/mutex.h>

struct task_struct;

struct cpuhp_step {
	const char *name;
	union {
		int (*single)(unsigned int cpu);
		int (*multi)(unsigned int cpu, struct hlist_node *node);
	} startup;
	union {
		int (*single)(unsigned int cpu);
		int (*multi)(unsigned int cpu, struct hlist_node *node);
	} teardown;
	struct hlist_head list;	/* instances, newest first */
	bool cant_stop;
	bool multi_instance;
};

struct cpuhp_cpu_state {
	int state;
	int target;
	int fail;
	struct task_struct *thread;
	bool should_run;
	bool rollback;
	bool single;
	bool bringup;
	struct hlist_node *node;
	struct hlist_node *last;
	int cb_state;
	int result;
	struct completion done_up;
	struct completion done_down;
};

#define CPUHP_NR_STATES (CPUHP_ONLINE + 1)

/* The step table, indexed by state number. */
struct cpuhp_steps {
	struct cpuhp_step s[CPUHP_NR_STATES];
};
#define cpuhp_hp_states (cpuhp_hp_table.s)

extern "C" {
extern struct cpuhp_steps cpuhp_hp_table;
extern struct mutex cpuhp_state_mutex;
extern struct cpumask __cpu_dying_mask;
extern struct cpumask cpus_booted_once_mask;
extern bool cpuhp_tasks_frozen;

struct cpuhp_cpu_state *cpuhp_get_state(unsigned int cpu);

int cpuhp_invoke_callback(unsigned int cpu, enum cpuhp_state state, bool bringup, struct hlist_node *node,
			  struct hlist_node **lastp);
bool cpuhp_next_state(bool bringup, enum cpuhp_state *state_to_run, struct cpuhp_cpu_state *st,
		      enum cpuhp_state target);
int __cpuhp_invoke_callback_range(bool bringup, unsigned int cpu, struct cpuhp_cpu_state *st,
				  enum cpuhp_state target, bool nofail);
enum cpuhp_state cpuhp_set_state(int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state target);
void cpuhp_reset_state(int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state prev_state);
/* A walk on the controlling processor with its rollback: the up walk to
 * target, or the down walk to target; both return the first error. */
int cpuhp_up_callbacks(unsigned int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state target);
int cpuhp_down_callbacks(unsigned int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state target);
int cpuhp_issue_call(int cpu, enum cpuhp_state state, bool bringup, struct hlist_node *node);
/* The fault-injection setting: 0 or -EINVAL. */
int cpuhp_fail_store(unsigned int cpu, int fail);
/* Hands one callback to the processor's hot-plug thread and waits. */
int __cpuhp_kick_ap(struct cpuhp_cpu_state *st);
bool cpuhp_is_ap_state(enum cpuhp_state state);
bool cpuhp_is_atomic_state(enum cpuhp_state state);
}

#define cpu_dying_mask ((const struct cpumask *)&__cpu_dying_mask)
static inline bool cpu_dying(unsigned int cpu) { return cpumask_test_cpu(cpu, cpu_dying_mask); }
