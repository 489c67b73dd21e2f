// SPDX-License-Identifier: GPL-2.0
/*
 * The processor hot-plug engine: the step table, invoking one state's
 * callback (once, or once per instance of a multi-instance state), walking a
 * processor from its state to a target, turning a failed walk into its
 * rollback, and registering states and instances. Where a callback runs
 * (controlling processor, target with interrupts off, target's thread) is
 * decided by kernel/cpu.cpp; this file only keeps the order.
 */
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/percpu.h>
#include <tarvo/list.h>
#include "cpuhp.h"

extern "C" {
int smpboot_create_threads(unsigned int cpu);
int smpboot_unpark_threads(unsigned int cpu);
int smpboot_park_threads(unsigned int cpu);
int smpcfd_prepare_cpu(unsigned int cpu);
int smpcfd_dead_cpu(unsigned int cpu);
int smpcfd_dying_cpu(unsigned int cpu);
int bringup_cpu(unsigned int cpu);
int finish_cpu(unsigned int cpu);
int takedown_cpu(unsigned int cpu);
int sched_cpu_starting(unsigned int cpu);
int sched_cpu_dying(unsigned int cpu);
int sched_cpu_wait_empty(unsigned int cpu);
int sched_cpu_activate(unsigned int cpu);
int sched_cpu_deactivate(unsigned int cpu);
}

struct cpumask __cpu_dying_mask;
struct cpumask cpus_booted_once_mask;
bool cpuhp_tasks_frozen;
DEFINE_MUTEX(cpuhp_state_mutex);

#ifdef TARVO_HOSTED
static struct cpuhp_cpu_state cpuhp_state_host[NR_CPUS];
extern "C" struct cpuhp_cpu_state *cpuhp_get_state(unsigned int cpu)
{
	return &cpuhp_state_host[cpu];
}
#else
DEFINE_PER_CPU(struct cpuhp_cpu_state, cpuhp_state) = { .state = 0, .target = 0, .fail = CPUHP_INVALID };
extern "C" struct cpuhp_cpu_state *cpuhp_get_state(unsigned int cpu)
{
	return per_cpu_ptr(&cpuhp_state, cpu);
}
#endif

/*
 * The built-in steps. Callbacks that other subsystems own and that do not
 * exist yet stay empty: perf, random, work queues and interrupt affinity
 * take their places when they come.
 */
#ifdef TARVO_HOSTED
/* The host build carries the names only: the tests install their own callbacks. */
#define CPUHP_CB(fn) nullptr
#else
#define CPUHP_CB(fn) fn
#include <tarvo/interrupt.h>
#include <tarvo/timer.h>
#include <tarvo/hrtimer.h>
#include <tarvo/rcupdate.h>
#include <tarvo/nmi.h>
#endif

static constexpr void cpuhp_step_init(struct cpuhp_step &s, const char *name, int (*up)(unsigned int),
				       int (*down)(unsigned int), bool cant_stop)
{
	s.name = name;
	s.startup.single = up;
	s.teardown.single = down;
	s.cant_stop = cant_stop;
}

static constexpr struct cpuhp_steps cpuhp_builtin_steps(void)
{
	struct cpuhp_steps t = {};

	cpuhp_step_init(t.s[CPUHP_OFFLINE], "offline", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_CREATE_THREADS], "threads:prepare", CPUHP_CB(smpboot_create_threads), nullptr,
			true);
	cpuhp_step_init(t.s[CPUHP_PERF_PREPARE], "perf:prepare", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_RANDOM_PREPARE], "random:prepare", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_WORKQUEUE_PREP], "workqueue:prepare", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_HRTIMERS_PREPARE], "hrtimers:prepare", CPUHP_CB(hrtimers_prepare_cpu), nullptr, false);
	cpuhp_step_init(t.s[CPUHP_SMPCFD_PREPARE], "smpcfd:prepare", CPUHP_CB(smpcfd_prepare_cpu),
			CPUHP_CB(smpcfd_dead_cpu), false);
	cpuhp_step_init(t.s[CPUHP_RELAY_PREPARE], "relay:prepare", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_SLAB_PREPARE], "slab:prepare", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_RCUTREE_PREP], "RCU/tree:prepare", nullptr, CPUHP_CB(rcutree_dead_cpu), false);
	cpuhp_step_init(t.s[CPUHP_TIMERS_PREPARE], "timers:prepare", CPUHP_CB(timers_prepare_cpu), CPUHP_CB(timers_dead_cpu),
			false);
	cpuhp_step_init(t.s[CPUHP_BRINGUP_CPU], "cpu:bringup", CPUHP_CB(bringup_cpu), CPUHP_CB(finish_cpu), true);
	cpuhp_step_init(t.s[CPUHP_AP_IDLE_DEAD], "idle:dead", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_AP_OFFLINE], "ap:offline", nullptr, nullptr, true);
	cpuhp_step_init(t.s[CPUHP_AP_SCHED_STARTING], "sched:starting", CPUHP_CB(sched_cpu_starting),
			CPUHP_CB(sched_cpu_dying), false);
	cpuhp_step_init(t.s[CPUHP_AP_RCUTREE_DYING], "RCU/tree:dying", CPUHP_CB(rcutree_starting_cpu),
			CPUHP_CB(rcutree_dying_cpu), false);
	cpuhp_step_init(t.s[CPUHP_AP_SMPCFD_DYING], "smpcfd:dying", nullptr, CPUHP_CB(smpcfd_dying_cpu), false);
	cpuhp_step_init(t.s[CPUHP_AP_HRTIMERS_DYING], "hrtimers:dying", CPUHP_CB(hrtimers_cpu_starting),
			CPUHP_CB(hrtimers_cpu_dying), false);
	cpuhp_step_init(t.s[CPUHP_AP_ONLINE], "ap:online", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_TEARDOWN_CPU], "cpu:teardown", nullptr, CPUHP_CB(takedown_cpu), true);
	cpuhp_step_init(t.s[CPUHP_AP_SCHED_WAIT_EMPTY], "sched:waitempty", nullptr, CPUHP_CB(sched_cpu_wait_empty),
			false);
	cpuhp_step_init(t.s[CPUHP_AP_SMPBOOT_THREADS], "smpboot/threads:online",
			CPUHP_CB(smpboot_unpark_threads), CPUHP_CB(smpboot_park_threads), false);
	cpuhp_step_init(t.s[CPUHP_AP_IRQ_AFFINITY_ONLINE], "irq/affinity:online", CPUHP_CB(irq_affinity_online_cpu), nullptr,
			false);
	cpuhp_step_init(t.s[CPUHP_AP_PERF_ONLINE], "perf:online", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_AP_WATCHDOG_ONLINE], "lockup_detector:online", CPUHP_CB(lockup_detector_online_cpu),
			CPUHP_CB(lockup_detector_offline_cpu), false);
	cpuhp_step_init(t.s[CPUHP_AP_WORKQUEUE_ONLINE], "workqueue:online", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_AP_RANDOM_ONLINE], "random:online", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_AP_RCUTREE_ONLINE], "RCU/tree:online", nullptr, nullptr, false);
	cpuhp_step_init(t.s[CPUHP_AP_ACTIVE], "sched:active", CPUHP_CB(sched_cpu_activate),
			CPUHP_CB(sched_cpu_deactivate), false);
	cpuhp_step_init(t.s[CPUHP_ONLINE], "online", nullptr, nullptr, false);
	return t;
}

constinit struct cpuhp_steps cpuhp_hp_table = cpuhp_builtin_steps();

static struct cpuhp_step *cpuhp_get_step(enum cpuhp_state state)
{
	return cpuhp_hp_states + state;
}

static bool cpuhp_step_empty(bool bringup, struct cpuhp_step *step)
{
	return bringup ? !step->startup.single : !step->teardown.single;
}

extern "C" bool cpuhp_is_ap_state(enum cpuhp_state state)
{
	/* The teardown of the controlling processor's take-down step runs there. */
	return state > CPUHP_BRINGUP_CPU && state != CPUHP_TEARDOWN_CPU;
}

extern "C" bool cpuhp_is_atomic_state(enum cpuhp_state state)
{
	return CPUHP_AP_IDLE_DEAD <= state && state < CPUHP_AP_ONLINE;
}

extern "C" int cpuhp_invoke_callback(unsigned int cpu, enum cpuhp_state state, bool bringup,
				     struct hlist_node *node, struct hlist_node **lastp)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
	struct cpuhp_step *step = cpuhp_get_step(state);
	int (*cbm)(unsigned int cpu, struct hlist_node *node);
	int (*cb)(unsigned int cpu);
	int ret, cnt;

	if (st->fail == state) {
		st->fail = CPUHP_INVALID;
		return -EAGAIN;
	}

	if (cpuhp_step_empty(bringup, step)) {
		WARN_ON_ONCE(1);
		return 0;
	}

	if (!step->multi_instance) {
		WARN_ON_ONCE(lastp && *lastp);
		cb = bringup ? step->startup.single : step->teardown.single;
		return cb(cpu);
	}
	cbm = bringup ? step->startup.multi : step->teardown.multi;

	/* One instance only. */
	if (node) {
		WARN_ON_ONCE(lastp && *lastp);
		return cbm(cpu, node);
	}

	/* The whole state: every instance, stopping at a partly done walk's mark. */
	cnt = 0;
	hlist_for_each(node, &step->list) {
		if (lastp && node == *lastp)
			break;
		ret = cbm(cpu, node);
		if (ret) {
			if (!lastp)
				goto err;
			*lastp = node;
			return ret;
		}
		cnt++;
	}
	if (lastp)
		*lastp = nullptr;
	return 0;
err:
	/* Undo the instances that succeeded, in list order. */
	cbm = !bringup ? step->startup.multi : step->teardown.multi;
	if (!cbm)
		return ret;
	hlist_for_each(node, &step->list) {
		if (!cnt--)
			break;
		WARN_ON_ONCE(cbm(cpu, node));
	}
	return ret;
}

extern "C" bool cpuhp_next_state(bool bringup, enum cpuhp_state *state_to_run, struct cpuhp_cpu_state *st,
				 enum cpuhp_state target)
{
	do {
		if (bringup) {
			if (st->state >= target)
				return false;
			*state_to_run = (enum cpuhp_state)++st->state;
		} else {
			if (st->state <= target)
				return false;
			*state_to_run = (enum cpuhp_state)st->state--;
		}
	} while (cpuhp_step_empty(bringup, cpuhp_get_step(*state_to_run)));
	return true;
}

extern "C" int __cpuhp_invoke_callback_range(bool bringup, unsigned int cpu, struct cpuhp_cpu_state *st,
					     enum cpuhp_state target, bool nofail)
{
	enum cpuhp_state state;
	int ret = 0;

	while (cpuhp_next_state(bringup, &state, st, target)) {
		int err = cpuhp_invoke_callback(cpu, state, bringup, nullptr, nullptr);
		if (!err)
			continue;
		if (nofail) {
			pr_warn("CPU %u %s state %s (%d) failed (%d)\n", cpu, bringup ? "UP" : "DOWN",
				cpuhp_get_step(state)->name, state, err);
			ret = -1;
		} else {
			ret = err;
			break;
		}
	}
	return ret;
}

extern "C" enum cpuhp_state cpuhp_set_state(int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state target)
{
	enum cpuhp_state prev_state = (enum cpuhp_state)st->state;
	bool bringup = st->state < target;

	st->rollback = false;
	st->last = nullptr;
	st->target = target;
	st->single = false;
	st->bringup = bringup;
	if (bringup)
		cpumask_clear_cpu(cpu, &__cpu_dying_mask);
	else
		cpumask_set_cpu(cpu, &__cpu_dying_mask);
	return prev_state;
}

extern "C" void cpuhp_reset_state(int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state prev_state)
{
	bool bringup = !st->bringup;

	st->target = prev_state;

	/* A failed rollback is not rolled back again. */
	if (st->rollback)
		return;
	st->rollback = true;

	/* Step back past the failed state unless it is partly done: then its
	 * opposite callback runs for the instances before the failing one. */
	if (!st->last) {
		if (st->bringup)
			st->state--;
		else
			st->state++;
	}
	st->bringup = bringup;
	if (bringup)
		cpumask_clear_cpu(cpu, &__cpu_dying_mask);
	else
		cpumask_set_cpu(cpu, &__cpu_dying_mask);
}

extern "C" int cpuhp_up_callbacks(unsigned int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state target)
{
	enum cpuhp_state prev_state = (enum cpuhp_state)st->state;
	int ret = __cpuhp_invoke_callback_range(true, cpu, st, target, false);
	if (ret) {
		pr_debug("CPU UP failed (%d) CPU %u state %s (%d)\n", ret, cpu, cpuhp_get_step((enum cpuhp_state)st->state)->name,
			 st->state);
		cpuhp_reset_state(cpu, st, prev_state);
		WARN_ON(__cpuhp_invoke_callback_range(false, cpu, st, prev_state, false));
	}
	return ret;
}

extern "C" int cpuhp_down_callbacks(unsigned int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state target)
{
	enum cpuhp_state prev_state = (enum cpuhp_state)st->state;
	int ret = __cpuhp_invoke_callback_range(false, cpu, st, target, false);
	if (ret) {
		/* The walk moved past the failed state before calling it. */
		pr_debug("CPU DOWN failed (%d) CPU %u state %s (%d)\n", ret, cpu,
			 cpuhp_get_step((enum cpuhp_state)(st->state + 1))->name, st->state + 1);
		cpuhp_reset_state(cpu, st, prev_state);
		WARN_ON(__cpuhp_invoke_callback_range(true, cpu, st, prev_state, false));
	}
	return ret;
}

/* Present where the hot-plug threads exist (kernel/cpu.cpp). */
extern "C" __weak int __cpuhp_kick_ap(struct cpuhp_cpu_state *st);

extern "C" int cpuhp_issue_call(int cpu, enum cpuhp_state state, bool bringup, struct hlist_node *node)
{
	struct cpuhp_step *sp = cpuhp_get_step(state);
	int ret;

	if (cpuhp_step_empty(bringup, sp))
		return 0;

	if (cpuhp_is_ap_state(state)) {
		struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);

		if (!cpu_online(cpu))
			return 0;
		if (!st->thread || !__cpuhp_kick_ap) {
			/* Early boot: no thread yet, call it right here. */
			ret = cpuhp_invoke_callback(cpu, state, bringup, node, nullptr);
		} else {
			st->rollback = false;
			st->last = nullptr;
			st->node = node;
			st->bringup = bringup;
			st->cb_state = state;
			st->single = true;
			ret = __cpuhp_kick_ap(st);
			if (ret && st->last) {
				st->rollback = true;
				st->bringup = !bringup;
				__cpuhp_kick_ap(st);
			}
			st->node = st->last = nullptr;
		}
	} else {
		ret = cpuhp_invoke_callback(cpu, state, bringup, node, nullptr);
	}
	/* A teardown that fails here cannot be undone. */
	BUG_ON(ret && !bringup);
	return ret;
}

static void cpuhp_rollback_install(int failedcpu, enum cpuhp_state state, struct hlist_node *node)
{
	unsigned int cpu;

	for_each_present_cpu(cpu) {
		if ((int)cpu >= failedcpu)
			break;
		if (cpuhp_get_state(cpu)->state >= state)
			cpuhp_issue_call(cpu, state, false, node);
	}
}

static void cpuhp_clear_step(struct cpuhp_step *sp)
{
	sp->name = nullptr;
	sp->startup.single = nullptr;
	sp->teardown.single = nullptr;
	sp->multi_instance = false;
	INIT_HLIST_HEAD(&sp->list);
}

/* A dynamic request takes the lowest free slot of its range. */
static int cpuhp_reserve_state(enum cpuhp_state state)
{
	int i, end;

	switch (state) {
	case CPUHP_AP_ONLINE_DYN:
		end = CPUHP_AP_ONLINE_DYN_END;
		break;
	case CPUHP_BP_PREPARE_DYN:
		end = CPUHP_BP_PREPARE_DYN_END;
		break;
	default:
		return -EINVAL;
	}
	for (i = state; i <= end; i++) {
		if (!cpuhp_hp_states[i].name)
			return i;
	}
	WARN(1, "No more dynamic states available for CPU hotplug\n");
	return -ENOSPC;
}

static int cpuhp_store_callbacks(enum cpuhp_state state, const char *name, int (*startup)(unsigned int),
				 int (*teardown)(unsigned int), bool multi_instance)
{
	int ret = 0;

	if (state == CPUHP_AP_ONLINE_DYN || state == CPUHP_BP_PREPARE_DYN) {
		ret = cpuhp_reserve_state(state);
		if (ret < 0)
			return ret;
		state = (enum cpuhp_state)ret;
	}
	struct cpuhp_step *sp = cpuhp_get_step(state);
	if (sp->name)
		return -EBUSY;
	sp->startup.single = startup;
	sp->teardown.single = teardown;
	sp->name = name;
	sp->multi_instance = multi_instance;
	INIT_HLIST_HEAD(&sp->list);
	return ret;
}

extern "C" int __cpuhp_setup_state_cpuslocked(enum cpuhp_state state, const char *name, bool invoke,
					      int (*startup)(unsigned int cpu), int (*teardown)(unsigned int cpu),
					      bool multi_instance)
{
	unsigned int cpu;
	int ret = 0;
	bool dynstate;

	if (state <= CPUHP_OFFLINE || state >= CPUHP_ONLINE || !name || !*name)
		return -EINVAL;

	mutex_lock(&cpuhp_state_mutex);
	ret = cpuhp_store_callbacks(state, name, startup, teardown, multi_instance);
	dynstate = state == CPUHP_AP_ONLINE_DYN || state == CPUHP_BP_PREPARE_DYN;
	if (ret > 0 && dynstate) {
		state = (enum cpuhp_state)ret;
		ret = 0;
	}
	if (ret || !invoke || !startup)
		goto out;

	/* Run the start-up now on every processor already past the state. */
	for_each_present_cpu(cpu) {
		if (cpuhp_get_state(cpu)->state < state)
			continue;
		ret = cpuhp_issue_call(cpu, state, true, nullptr);
		if (ret) {
			if (teardown)
				cpuhp_rollback_install(cpu, state, nullptr);
			cpuhp_clear_step(cpuhp_get_step(state));
			goto out;
		}
	}
out:
	mutex_unlock(&cpuhp_state_mutex);
	if (!ret && dynstate)
		return state;
	return ret;
}

extern "C" void __cpuhp_remove_state_cpuslocked(enum cpuhp_state state, bool invoke)
{
	struct cpuhp_step *sp = cpuhp_get_step(state);
	unsigned int cpu;

	BUG_ON(state <= CPUHP_OFFLINE || state >= CPUHP_ONLINE);

	mutex_lock(&cpuhp_state_mutex);
	if (sp->multi_instance) {
		WARN(!hlist_empty(&sp->list), "Error: Removing state %d which has instances left.\n", state);
		goto remove;
	}
	if (!invoke || !sp->teardown.single)
		goto remove;
	for_each_present_cpu(cpu) {
		if (cpuhp_get_state(cpu)->state >= state)
			cpuhp_issue_call(cpu, state, false, nullptr);
	}
remove:
	cpuhp_clear_step(sp);
	mutex_unlock(&cpuhp_state_mutex);
}

extern "C" int __cpuhp_state_add_instance_cpuslocked(enum cpuhp_state state, struct hlist_node *node, bool invoke)
{
	struct cpuhp_step *sp = cpuhp_get_step(state);
	unsigned int cpu;
	int ret = 0;

	if (state <= CPUHP_OFFLINE || state >= CPUHP_ONLINE || !sp->multi_instance)
		return -EINVAL;

	mutex_lock(&cpuhp_state_mutex);
	if (invoke && sp->startup.multi) {
		for_each_present_cpu(cpu) {
			if (cpuhp_get_state(cpu)->state < state)
				continue;
			ret = cpuhp_issue_call(cpu, state, true, node);
			if (ret) {
				if (sp->teardown.multi)
					cpuhp_rollback_install(cpu, state, node);
				goto unlock;
			}
		}
	}
	hlist_add_head(node, &sp->list);
unlock:
	mutex_unlock(&cpuhp_state_mutex);
	return ret;
}

/* The instance removal that expects the caller to hold the read lock. */
extern "C" int __cpuhp_state_remove_instance_cpuslocked(enum cpuhp_state state, struct hlist_node *node,
							bool invoke)
{
	struct cpuhp_step *sp = cpuhp_get_step(state);
	unsigned int cpu;

	BUG_ON(state <= CPUHP_OFFLINE || state >= CPUHP_ONLINE);
	if (!sp->multi_instance)
		return -EINVAL;

	mutex_lock(&cpuhp_state_mutex);
	if (invoke && sp->teardown.multi) {
		for_each_present_cpu(cpu) {
			if (cpuhp_get_state(cpu)->state >= state)
				cpuhp_issue_call(cpu, state, false, node);
		}
	}
	hlist_del(node);
	mutex_unlock(&cpuhp_state_mutex);
	return 0;
}

extern "C" int cpuhp_fail_store(unsigned int cpu, int fail)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);

	if (fail == CPUHP_INVALID) {
		st->fail = fail;
		return 0;
	}
	if (fail < CPUHP_OFFLINE || fail > CPUHP_ONLINE)
		return -EINVAL;
	/* Starting and dying callbacks cannot fail. */
	if (cpuhp_is_atomic_state((enum cpuhp_state)fail))
		return -EINVAL;
	/* Nor can the dead callbacks of a processor that is up. */
	if (fail <= CPUHP_BRINGUP_CPU && st->state > CPUHP_BRINGUP_CPU)
		return -EINVAL;

	mutex_lock(&cpuhp_state_mutex);
	struct cpuhp_step *sp = cpuhp_get_step((enum cpuhp_state)fail);
	int ret = (!sp->startup.single && !sp->teardown.single) ? -EINVAL : 0;
	mutex_unlock(&cpuhp_state_mutex);
	if (!ret)
		st->fail = fail;
	return ret;
}
