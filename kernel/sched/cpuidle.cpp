// SPDX-License-Identifier: GPL-2.0
/*
 * Idle states at their least: one driver for every processor, a governor
 * that takes the deepest state whose target residency fits the time to the
 * next timer, and the built-in driver with two states, polling and the
 * halt, registered at boot unless a platform driver came first.
 */
#include "sched.h"
#include <tarvo/cpuidle.h>
#include <tarvo/init.h>
#include <tarvo/tick.h>
#include <tarvo/string.h>

static struct cpuidle_driver *cpuidle_curr_driver;
static struct cpuidle_device cpuidle_devices[NR_CPUS];

extern "C" int cpuidle_register(struct cpuidle_driver *drv)
{
	unsigned int cpu;

	if (!drv || drv->state_count <= 0 || drv->state_count > CPUIDLE_STATE_MAX)
		return -EINVAL;
	if (cpuidle_curr_driver)
		return -EBUSY;
	for_each_possible_cpu(cpu) {
		struct cpuidle_device *dev = &cpuidle_devices[cpu];
		memset(dev, 0, sizeof(*dev));
		dev->cpu = cpu;
		dev->last_state_idx = -1;
		dev->registered = 1;
	}
	smp_wmb();
	WRITE_ONCE(cpuidle_curr_driver, drv);
	for_each_possible_cpu(cpu)
		WRITE_ONCE(cpuidle_devices[cpu].enabled, 1);
	return 0;
}

extern "C" struct cpuidle_device *cpuidle_get_device(void)
{
	return &cpuidle_devices[smp_processor_id()];
}

extern "C" struct cpuidle_driver *cpuidle_get_cpu_driver(struct cpuidle_device *dev)
{
	return dev ? READ_ONCE(cpuidle_curr_driver) : nullptr;
}

extern "C" bool cpuidle_not_available(struct cpuidle_driver *drv, struct cpuidle_device *dev)
{
	return !drv || !dev || !READ_ONCE(dev->enabled);
}

extern "C" int cpuidle_find_deepest_state(struct cpuidle_driver *drv, struct cpuidle_device *dev, u64 latency_limit_ns)
{
	int ret = 0;

	for (int i = 1; i < drv->state_count; i++)
		if (drv->states[i].exit_latency_ns <= latency_limit_ns)
			ret = i;
	return ret;
}

extern "C" int cpuidle_select(struct cpuidle_driver *drv, struct cpuidle_device *dev, bool *stop_tick)
{
	ktime_t delta_tick;
	s64 sleep = ktime_to_ns(tick_nohz_get_sleep_length(&delta_tick));
	int idx = 0;

	for (int i = 1; i < drv->state_count; i++)
		if ((s64)drv->states[i].target_residency_ns <= sleep)
			idx = i;
	/* Polling ends within the tick: keep it. */
	*stop_tick = !(drv->states[idx].flags & CPUIDLE_FLAG_POLLING);
	return idx;
}

extern "C" int cpuidle_enter(struct cpuidle_driver *drv, struct cpuidle_device *dev, int index)
{
	struct cpuidle_state *state = &drv->states[index];
	u64 start = sched_clock();

	sched_idle_set_state(state);
	int entered = state->enter(dev, drv, index);
	sched_idle_set_state(nullptr);
	s64 residency = (s64)(sched_clock() - start);
	dev->last_residency_ns = residency < 0 ? 0 : residency;
	dev->last_state_idx = entered;
	if (entered >= 0) {
		dev->states_usage[entered].usage++;
		dev->states_usage[entered].time_ns += (u64)dev->last_residency_ns;
	}
	return entered;
}

extern "C" void cpuidle_reflect(struct cpuidle_device *dev, int index)
{
	/* The governor keeps no history: the next timer decides each time. */
	if (index < 0)
		dev->last_state_idx = -1;
}

extern "C" void cpuidle_use_deepest_state(u64 latency_limit_ns)
{
	preempt_disable();
	cpuidle_get_device()->forced_idle_latency_limit_ns = latency_limit_ns;
	preempt_enable();
}

/* The built-in states. */

#define POLL_IDLE_LIMIT_NS (4 * NSEC_PER_USEC)

/* Spins with the polling flag set, so that a wake-up needs no interrupt; bounded, then re-decided. */
static int poll_idle(struct cpuidle_device *dev, struct cpuidle_driver *drv, int index)
{
	u64 start = sched_clock();

	local_irq_enable();
	if (!current_set_polling_and_test()) {
		while (!need_resched() && sched_clock() - start < POLL_IDLE_LIMIT_NS)
			cpu_relax();
	}
	current_clr_polling();
	return index;
}

static int halt_idle(struct cpuidle_device *dev, struct cpuidle_driver *drv, int index)
{
	default_idle_call();
	return index;
}

static struct cpuidle_driver builtin_idle_driver = {
	.name = "builtin_idle",
	.states = {
		{ "POLL", 0, 0, CPUIDLE_FLAG_POLLING, poll_idle },
		{ "HLT", 1000, 2000, 0, halt_idle },
	},
	.state_count = 2,
};

static int __init builtin_idle_init(void)
{
	int ret = cpuidle_register(&builtin_idle_driver);
	if (ret && ret != -EBUSY)
		pr_warn("cpuidle: built-in driver not registered: %d\n", ret);
	return 0;
}
late_initcall(builtin_idle_init);
