// SPDX-License-Identifier: GPL-2.0
/*
 * Bringing processors up and down through the hot-plug states.
 *
 * Lock order: cpu_add_remove_lock (all up and down requests, the disable
 * count) -> cpu_hotplug_lock (written while states change, read by anyone
 * who needs the online set stable) -> cpuhp_state_mutex (the step table).
 *
 * The controlling processor runs the prepare states and cpu:bringup; the
 * new processor runs its starting states itself with interrupts off and
 * reports from its idle loop; the online states run in its "cpuhp/N"
 * thread, one state per pass. Going down mirrors this, with the dying
 * states run inside stop-machine.
 */
#include <tarvo/kernel.h>
#include <tarvo/cpu.h>
#include <tarvo/smp.h>
#include <tarvo/smpboot.h>
#include <tarvo/kthread.h>
#include <tarvo/stop_machine.h>
#include <tarvo/sched.h>
#include <tarvo/rwsem.h>
#include <tarvo/atomic.h>
#include <tarvo/mutex.h>
#include <tarvo/completion.h>
#include <tarvo/irqflags.h>
#include <tarvo/percpu.h>
#include <tarvo/printk.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/moduleparam.h>
#include <tarvo/string.h>
#include <tarvo/tick.h>
#include <tarvo/clockchips.h>
#include <tarvo/sched/isolation.h>
#include <tarvo/sprintf.h>
#include "cpuhp.h"


int __boot_cpu_id;
enum cpuhp_smt_control cpu_smt_control = CPU_SMT_ENABLED;
static enum cpu_mitigations cpu_mitigations __ro_after_init = CPU_MITIGATIONS_AUTO;

static DECLARE_RWSEM(cpu_hotplug_lock);
static DEFINE_MUTEX(cpu_add_remove_lock);
static int cpu_hotplug_disabled;

extern "C" void cpus_read_lock(void) { down_read(&cpu_hotplug_lock); }
extern "C" bool cpus_read_trylock(void) { return down_read_trylock(&cpu_hotplug_lock); }
extern "C" void cpus_read_unlock(void) { up_read(&cpu_hotplug_lock); }
extern "C" void cpus_write_lock(void) { down_write(&cpu_hotplug_lock); }
extern "C" void cpus_write_unlock(void) { up_write(&cpu_hotplug_lock); }
extern "C" void cpu_maps_update_begin(void) { mutex_lock(&cpu_add_remove_lock); }
extern "C" void cpu_maps_update_done(void) { mutex_unlock(&cpu_add_remove_lock); }

extern "C" void cpu_hotplug_disable(void)
{
	cpu_maps_update_begin();
	cpu_hotplug_disabled++;
	cpu_maps_update_done();
}

static void __cpu_hotplug_enable(void)
{
	if (WARN_ONCE(!cpu_hotplug_disabled, "Unbalanced cpu hotplug enable\n"))
		return;
	cpu_hotplug_disabled--;
}

extern "C" void cpu_hotplug_enable(void)
{
	cpu_maps_update_begin();
	__cpu_hotplug_enable();
	cpu_maps_update_done();
}

/* ---- registration under the read lock ---- */

extern "C" int __cpuhp_setup_state(enum cpuhp_state state, const char *name, bool invoke,
				   int (*startup)(unsigned int cpu), int (*teardown)(unsigned int cpu),
				   bool multi_instance)
{
	cpus_read_lock();
	int ret = __cpuhp_setup_state_cpuslocked(state, name, invoke, startup, teardown, multi_instance);
	cpus_read_unlock();
	return ret;
}

extern "C" void __cpuhp_remove_state(enum cpuhp_state state, bool invoke)
{
	cpus_read_lock();
	__cpuhp_remove_state_cpuslocked(state, invoke);
	cpus_read_unlock();
}

extern "C" int __cpuhp_state_add_instance(enum cpuhp_state state, struct hlist_node *node, bool invoke)
{
	cpus_read_lock();
	int ret = __cpuhp_state_add_instance_cpuslocked(state, node, invoke);
	cpus_read_unlock();
	return ret;
}

extern "C" int __cpuhp_state_remove_instance_cpuslocked(enum cpuhp_state state, struct hlist_node *node,
							bool invoke);

extern "C" int __cpuhp_state_remove_instance(enum cpuhp_state state, struct hlist_node *node, bool invoke)
{
	cpus_read_lock();
	int ret = __cpuhp_state_remove_instance_cpuslocked(state, node, invoke);
	cpus_read_unlock();
	return ret;
}

/* ---- the hot-plug thread ---- */

DECLARE_PER_CPU(struct cpuhp_cpu_state, cpuhp_state);

static void wait_for_ap_thread(struct cpuhp_cpu_state *st, bool bringup)
{
	wait_for_completion(bringup ? &st->done_up : &st->done_down);
}

static void complete_ap_thread(struct cpuhp_cpu_state *st, bool bringup)
{
	complete(bringup ? &st->done_up : &st->done_down);
}

extern "C" int __cpuhp_kick_ap(struct cpuhp_cpu_state *st)
{
	if (!st->single && st->state == st->target)
		return 0;
	st->result = 0;
	/* Pairs with the barrier in the thread after it sees should_run. */
	smp_mb();
	st->should_run = true;
	wake_up_process(st->thread);
	wait_for_ap_thread(st, st->bringup);
	return st->result;
}

static int cpuhp_kick_ap(int cpu, struct cpuhp_cpu_state *st, enum cpuhp_state target)
{
	enum cpuhp_state prev_state = cpuhp_set_state(cpu, st, target);
	int ret = __cpuhp_kick_ap(st);
	if (ret) {
		cpuhp_reset_state(cpu, st, prev_state);
		__cpuhp_kick_ap(st);
	}
	return ret;
}

static int cpuhp_kick_ap_work(unsigned int cpu)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
	return cpuhp_kick_ap(cpu, st, (enum cpuhp_state)st->target);
}

static int cpuhp_should_run(unsigned int cpu)
{
	return READ_ONCE(cpuhp_get_state(smp_processor_id())->should_run);
}

/* One state per pass; the thread framework calls again while should_run. */
static void cpuhp_thread_fun(unsigned int cpu)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
	bool bringup = st->bringup;
	enum cpuhp_state state;

	if (WARN_ON_ONCE(!st->should_run))
		return;
	smp_mb();

	if (st->single) {
		state = (enum cpuhp_state)st->cb_state;
		st->should_run = false;
	} else {
		st->should_run = cpuhp_next_state(bringup, &state, st, (enum cpuhp_state)st->target);
		if (!st->should_run)
			goto end;
	}

	WARN_ON_ONCE(!cpuhp_is_ap_state(state));
	if (cpuhp_is_atomic_state(state)) {
		local_irq_disable();
		st->result = cpuhp_invoke_callback(cpu, state, bringup, st->node, &st->last);
		local_irq_enable();
		WARN_ON_ONCE(st->result);
	} else {
		st->result = cpuhp_invoke_callback(cpu, state, bringup, st->node, &st->last);
	}
	if (st->result) {
		WARN_ON_ONCE(st->rollback);
		st->should_run = false;
	}
end:
	if (!st->should_run)
		complete_ap_thread(st, bringup);
}

static struct smp_hotplug_thread cpuhp_threads = {
	.store = &cpuhp_state.thread,
	.list = {},
	.thread_should_run = cpuhp_should_run,
	.thread_fn = cpuhp_thread_fun,
	.create = nullptr,
	.setup = nullptr,
	.cleanup = nullptr,
	.park = nullptr,
	.unpark = nullptr,
	.selfparking = true,
	.thread_comm = "cpuhp/%u",
};

void __init cpuhp_threads_init(void)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
		init_completion(&st->done_up);
		init_completion(&st->done_down);
	}
	BUG_ON(smpboot_register_percpu_thread(&cpuhp_threads));
	kthread_unpark(cpuhp_get_state(smp_processor_id())->thread);
}

extern "C" void __init boot_cpu_hotplug_init(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		cpuhp_get_state(cpu)->fail = CPUHP_INVALID;
	cpumask_set_cpu(smp_processor_id(), &cpus_booted_once_mask);
	cpuhp_get_state(smp_processor_id())->state = CPUHP_ONLINE;
	cpuhp_get_state(smp_processor_id())->target = CPUHP_ONLINE;
}

/* ---- SMT control and mitigations ---- */

extern "C" bool cpu_smt_possible(void)
{
	return cpu_smt_control != CPU_SMT_FORCE_DISABLED && cpu_smt_control != CPU_SMT_NOT_SUPPORTED;
}

extern "C" void cpu_smt_disable(bool force)
{
	if (!cpu_smt_possible())
		return;
	if (force) {
		pr_info("SMT: Force disabled\n");
		cpu_smt_control = CPU_SMT_FORCE_DISABLED;
	} else {
		pr_info("SMT: disabled\n");
		cpu_smt_control = CPU_SMT_DISABLED;
	}
}

extern "C" void cpu_smt_check_topology(void)
{
	if (!topology_smt_supported())
		cpu_smt_control = CPU_SMT_NOT_SUPPORTED;
}

static int __init smt_cmdline_disable(char *str)
{
	cpu_smt_disable(str && !strcmp(str, "force"));
	return 0;
}
early_param("nosmt", smt_cmdline_disable);

static int __init mitigations_parse_cmdline(char *arg)
{
	if (!arg)
		return 0;
	if (!strcmp(arg, "off"))
		cpu_mitigations = CPU_MITIGATIONS_OFF;
	else if (!strcmp(arg, "auto"))
		cpu_mitigations = CPU_MITIGATIONS_AUTO;
	else if (!strcmp(arg, "auto,nosmt"))
		cpu_mitigations = CPU_MITIGATIONS_AUTO_NOSMT;
	else
		pr_crit("Unsupported mitigations=%s, system may still be vulnerable\n", arg);
	return 0;
}
early_param("mitigations", mitigations_parse_cmdline);

extern "C" bool cpu_mitigations_off(void) { return cpu_mitigations == CPU_MITIGATIONS_OFF; }
extern "C" bool cpu_mitigations_auto_nosmt(void) { return cpu_mitigations == CPU_MITIGATIONS_AUTO_NOSMT; }

static bool cpu_bootable(unsigned int cpu)
{
	if (cpu_smt_control == CPU_SMT_ENABLED || cpu_smt_control == CPU_SMT_NOT_SUPPORTED ||
	    cpu_smt_control == CPU_SMT_NOT_IMPLEMENTED)
		return true;
	if (topology_is_primary_thread(cpu))
		return true;
	/* Every thread starts once, for its machine-check set-up. */
	return !cpumask_test_cpu(cpu, &cpus_booted_once_mask);
}

/* ---- up ---- */

extern "C" int bringup_cpu(unsigned int cpu)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
	struct task_struct *idle = idle_thread_get(cpu);
	int ret;

	if (IS_ERR(idle))
		return PTR_ERR(idle);
	ret = __cpu_up(cpu, idle);
	if (ret)
		return ret;

	/* The new processor reports from its idle loop. */
	wait_for_ap_thread(st, true);
	if (WARN_ON_ONCE(!cpu_online(cpu)))
		return -ECANCELED;
	kthread_unpark(st->thread);

	/* Started only for its once-per-boot set-up while SMT is off. */
	if (!cpu_bootable(cpu))
		return -ECANCELED;
	if (st->target <= CPUHP_AP_ONLINE_IDLE)
		return 0;
	return cpuhp_kick_ap(cpu, st, (enum cpuhp_state)st->target);
}

extern "C" int finish_cpu(unsigned int cpu)
{
	/* Address spaces come later: the idle task borrows none yet. */
	return 0;
}

extern "C" void notify_cpu_starting(unsigned int cpu)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
	enum cpuhp_state target = (enum cpuhp_state)min((int)st->target, (int)CPUHP_AP_ONLINE);

	cpumask_set_cpu(cpu, &cpus_booted_once_mask);
	__cpuhp_invoke_callback_range(true, cpu, st, target, true);
}

extern "C" void cpuhp_online_idle(enum cpuhp_state state)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(smp_processor_id());

	if (state != CPUHP_AP_ONLINE_IDLE)
		return;
	/* Stop-machine must work before this processor schedules anything. */
	stop_machine_unpark(smp_processor_id());
	st->state = CPUHP_AP_ONLINE_IDLE;
	complete_ap_thread(st, true);
}

static int _cpu_up(unsigned int cpu, bool tasks_frozen, enum cpuhp_state target)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
	struct task_struct *idle;
	int ret = 0;

	cpus_write_lock();
	if (!cpu_present(cpu)) {
		ret = -EINVAL;
		goto out;
	}
	if (st->state >= target)
		goto out;

	if (st->state == CPUHP_OFFLINE) {
		idle = idle_thread_get(cpu);
		if (IS_ERR(idle)) {
			ret = PTR_ERR(idle);
			goto out;
		}
	}

	cpuhp_tasks_frozen = tasks_frozen;
	cpuhp_set_state(cpu, st, target);
	/* Stopped part-way in its own thread: let the thread go on. */
	if (st->state > CPUHP_BRINGUP_CPU) {
		ret = cpuhp_kick_ap_work(cpu);
		if (ret)
			goto out;
	}
	target = (enum cpuhp_state)min((int)target, (int)CPUHP_BRINGUP_CPU);
	ret = cpuhp_up_callbacks(cpu, st, target);
out:
	cpus_write_unlock();
	arch_smt_update();
	return ret;
}

extern "C" int cpu_up(unsigned int cpu, enum cpuhp_state target)
{
	int err = 0;

	if (!cpu_possible(cpu)) {
		pr_err("can't online cpu %d because it is not configured as may-hotadd at boot time\n", cpu);
		return -EINVAL;
	}
	cpu_maps_update_begin();
	if (cpu_hotplug_disabled) {
		err = -EBUSY;
		goto out;
	}
	if (!cpu_bootable(cpu)) {
		err = -EPERM;
		goto out;
	}
	err = _cpu_up(cpu, false, target);
out:
	cpu_maps_update_done();
	return err;
}

extern "C" int add_cpu(unsigned int cpu)
{
	/* No processor devices yet: straight to the request. */
	return cpu_up(cpu, CPUHP_ONLINE);
}

extern "C" void bringup_nonboot_cpus(unsigned int setup_max_cpus)
{
	unsigned int cpu;

	for_each_present_cpu(cpu) {
		if (num_online_cpus() >= setup_max_cpus)
			break;
		if (!cpu_online(cpu))
			(void)cpu_up(cpu, CPUHP_ONLINE);
	}
}

/* ---- down ---- */

/* On the dying processor, interrupts off, everyone else spinning. */
static int take_cpu_down(void *_param)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(smp_processor_id());
	enum cpuhp_state target = (enum cpuhp_state)max((int)st->target, (int)CPUHP_AP_OFFLINE);
	int err, cpu = smp_processor_id();

	err = __cpu_disable();
	if (err < 0)
		return err;

	WARN_ON(st->state != (CPUHP_TEARDOWN_CPU - 1));
	__cpuhp_invoke_callback_range(false, cpu, st, target, true);
	/* The tick's duties go to a living processor. */
	tick_handover_do_timer();
	tick_offline_cpu((unsigned int)cpu);
	stop_machine_park(cpu);
	return 0;
}

extern "C" int takedown_cpu(unsigned int cpu)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
	int err;

	kthread_park(st->thread);
	err = stop_machine_cpuslocked(take_cpu_down, nullptr, cpumask_of(cpu));
	if (err) {
		/* It did not die. */
		kthread_unpark(st->thread);
		return err;
	}
	BUG_ON(cpu_online(cpu));

	/* The dying processor reports from its idle loop. */
	wait_for_ap_thread(st, false);
	BUG_ON(st->state != CPUHP_AP_IDLE_DEAD);

	__cpu_die(cpu);
	tick_cleanup_dead_cpu((int)cpu);
	return 0;
}

static void cpuhp_complete_idle_dead(void *arg)
{
	struct cpuhp_cpu_state *st = (struct cpuhp_cpu_state *)arg;
	complete_ap_thread(st, false);
}

extern "C" void cpuhp_report_idle_dead(void)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(smp_processor_id());

	BUG_ON(st->state != CPUHP_AP_OFFLINE);
	st->state = CPUHP_AP_IDLE_DEAD;
	/* This processor may no longer use completions that need RCU. */
	smp_call_function_single(cpumask_first(cpu_online_mask), cpuhp_complete_idle_dead, st, 0);
}

static int _cpu_down(unsigned int cpu, bool tasks_frozen, enum cpuhp_state target)
{
	struct cpuhp_cpu_state *st = cpuhp_get_state(cpu);
	int prev_state, ret = 0;

	if (num_online_cpus() == 1)
		return -EBUSY;
	if (!cpu_present(cpu))
		return -EINVAL;

	cpus_write_lock();
	cpuhp_tasks_frozen = tasks_frozen;
	prev_state = cpuhp_set_state(cpu, st, target);

	if (st->state > CPUHP_TEARDOWN_CPU) {
		st->target = max((int)CPUHP_TEARDOWN_CPU, (int)target);
		ret = cpuhp_kick_ap_work(cpu);
		if (ret)
			goto out;
		if (st->state > CPUHP_TEARDOWN_CPU)
			goto out;
		st->target = target;
	}
	ret = cpuhp_down_callbacks(cpu, st, target);
	if (ret && st->state < prev_state) {
		if (st->state == CPUHP_TEARDOWN_CPU) {
			cpuhp_reset_state(cpu, st, (enum cpuhp_state)prev_state);
			__cpuhp_kick_ap(st);
		} else {
			WARN(1, "DEAD callback error for CPU%d", cpu);
		}
	}
out:
	cpus_write_unlock();
	arch_smt_update();
	return ret;
}

struct cpu_down_work {
	unsigned int cpu;
	enum cpuhp_state target;
	bool tasks_frozen;
	int ret;
	struct completion done;
};

static int cpu_down_fn(void *arg)
{
	struct cpu_down_work *w = (struct cpu_down_work *)arg;
	w->ret = _cpu_down(w->cpu, w->tasks_frozen, w->target);
	complete(&w->done);
	return 0;
}

/* Take cpu down from some other processor; cpu_add_remove_lock held. */
static int cpu_down_elsewhere(unsigned int cpu, bool tasks_frozen, enum cpuhp_state target)
{
	struct cpu_down_work w = { cpu, target, tasks_frozen, 0, {} };
	unsigned int other;

	/* Never run on the processor being taken down. */
	for_each_online_cpu(other) {
		if (other != cpu)
			break;
	}
	if (other >= nr_cpu_ids)
		return -EBUSY;
	if ((int)other == smp_processor_id() && cpu != other)
		return _cpu_down(cpu, tasks_frozen, target);

	init_completion(&w.done);
	struct task_struct *t = kthread_create_on_cpu(cpu_down_fn, &w, other, "cpu_down/%u");
	if (IS_ERR(t))
		return PTR_ERR(t);
	wake_up_process(t);
	wait_for_completion(&w.done);
	return w.ret;
}

extern "C" int cpu_down_maps_locked(unsigned int cpu, enum cpuhp_state target)
{
	if (cpu_hotplug_disabled)
		return -EBUSY;
	return cpu_down_elsewhere(cpu, false, target);
}

extern "C" int remove_cpu(unsigned int cpu)
{
	cpu_maps_update_begin();
	int ret = cpu_down_maps_locked(cpu, CPUHP_OFFLINE);
	cpu_maps_update_done();
	return ret;
}

/* ---- all secondary processors at once: suspend, shutdown ---- */

static cpumask_t frozen_cpus;

/* primary: the processor that stays, -1 for the first timer-housekeeping
 * one. Every caller thaws afterwards, also after a failure. */
extern "C" int freeze_secondary_cpus(int primary)
{
	unsigned int cpu;
	int error = 0;

	cpu_maps_update_begin();
	if (primary == -1) {
		primary = (int)cpumask_first(cpu_online_mask);
		if (!housekeeping_cpu(primary, HK_TYPE_TIMER))
			primary = housekeeping_any_cpu(HK_TYPE_TIMER);
	} else if (!cpu_online(primary)) {
		primary = (int)cpumask_first(cpu_online_mask);
	}

	cpumask_clear(&frozen_cpus);
	pr_info("Disabling non-boot CPUs ...\n");
	for_each_online_cpu(cpu) {
		if ((int)cpu == primary)
			continue;
		error = cpu_down_elsewhere(cpu, true, CPUHP_OFFLINE);
		if (!error) {
			cpumask_set_cpu(cpu, &frozen_cpus);
		} else {
			pr_err("Error taking CPU%d down: %d\n", cpu, error);
			break;
		}
	}
	if (!error)
		BUG_ON(num_online_cpus() > 1);
	else
		pr_err("Non-boot CPUs are not disabled\n");

	/* Nothing else may bring them back until thawed. */
	cpu_hotplug_disabled++;
	cpu_maps_update_done();
	return error;
}

extern "C" void thaw_secondary_cpus(void)
{
	unsigned int cpu;

	cpu_maps_update_begin();
	__cpu_hotplug_enable();
	if (cpumask_empty(&frozen_cpus))
		goto out;

	pr_info("Enabling non-boot CPUs ...\n");
	for_each_cpu(cpu, &frozen_cpus) {
		int error = _cpu_up(cpu, true, CPUHP_ONLINE);
		if (!error) {
			pr_info("CPU%d is up\n", cpu);
			continue;
		}
		pr_warn("Error taking CPU%d up: %d\n", cpu, error);
	}
	cpumask_clear(&frozen_cpus);
out:
	cpu_maps_update_done();
}

/* The others go for good: hot plug stays off for the rest of the run. */
extern "C" void smp_shutdown_nonboot_cpus(unsigned int primary_cpu)
{
	unsigned int cpu;

	cpu_maps_update_begin();
	if (!cpu_online(primary_cpu))
		primary_cpu = cpumask_first(cpu_online_mask);
	for_each_online_cpu(cpu) {
		if (cpu == primary_cpu)
			continue;
		int error = cpu_down_elsewhere(cpu, false, CPUHP_OFFLINE);
		if (error) {
			pr_err("Failed to offline CPU%d - error=%d", cpu, error);
			break;
		}
	}
	BUG_ON(num_online_cpus() > 1);
	cpu_hotplug_disabled++;
	cpu_maps_update_done();
}

/* ---- SMT switched at run time ---- */

extern "C" int cpuhp_smt_disable(enum cpuhp_smt_control ctrlval)
{
	unsigned int cpu;
	int ret = 0;

	cpu_maps_update_begin();
	for_each_online_cpu(cpu) {
		if (topology_is_primary_thread(cpu))
			continue;
		/* "Enabled" only asks that nothing be taken down. */
		if (ctrlval == CPU_SMT_ENABLED)
			continue;
		ret = cpu_down_elsewhere(cpu, false, CPUHP_OFFLINE);
		if (ret)
			break;
	}
	if (!ret)
		cpu_smt_control = ctrlval;
	cpu_maps_update_done();
	return ret;
}

extern "C" int cpuhp_smt_enable(void)
{
	unsigned int cpu;
	int ret = 0;

	cpu_maps_update_begin();
	cpu_smt_control = CPU_SMT_ENABLED;
	for_each_present_cpu(cpu) {
		if (cpu_online(cpu))
			continue;
		ret = _cpu_up(cpu, false, CPUHP_ONLINE);
		if (ret)
			break;
	}
	cpu_maps_update_done();
	return ret;
}

static const char *const smt_states[] = {
	[CPU_SMT_ENABLED] = "on",
	[CPU_SMT_DISABLED] = "off",
	[CPU_SMT_FORCE_DISABLED] = "forceoff",
	[CPU_SMT_NOT_SUPPORTED] = "notsupported",
	[CPU_SMT_NOT_IMPLEMENTED] = "notimplemented",
};

/* The "smt/control" file. */
extern "C" ssize_t cpuhp_smt_control_show(char *buf, size_t size)
{
	return snprintf(buf, size, "%s\n", smt_states[cpu_smt_control]);
}

static bool sysfs_streq_word(const char *buf, size_t count, const char *word)
{
	size_t n = strlen(word);

	if (count && buf[count - 1] == '\n')
		count--;
	return count == n && !strncmp(buf, word, n);
}

extern "C" ssize_t cpuhp_smt_control_store(const char *buf, size_t count)
{
	enum cpuhp_smt_control ctrlval;
	int ret;

	if (sysfs_streq_word(buf, count, "on"))
		ctrlval = CPU_SMT_ENABLED;
	else if (sysfs_streq_word(buf, count, "off"))
		ctrlval = CPU_SMT_DISABLED;
	else if (sysfs_streq_word(buf, count, "forceoff"))
		ctrlval = CPU_SMT_FORCE_DISABLED;
	else
		return -EINVAL;

	if (cpu_smt_control == CPU_SMT_FORCE_DISABLED)
		return -EPERM;
	if (cpu_smt_control == CPU_SMT_NOT_SUPPORTED)
		return -ENODEV;

	ret = 0;
	if (ctrlval != cpu_smt_control) {
		if (ctrlval == CPU_SMT_ENABLED)
			ret = cpuhp_smt_enable();
		else
			ret = cpuhp_smt_disable(ctrlval);
	}
	return ret ? ret : (ssize_t)count;
}

extern int sched_smt_present;	/* cores with two threads online */

/* The "smt/active" file. */
extern "C" ssize_t cpuhp_smt_active_show(char *buf, size_t size)
{
	return snprintf(buf, size, "%d\n", READ_ONCE(sched_smt_present) > 0);
}
