// SPDX-License-Identifier: GPL-2.0
/*
 * Tick broadcast: a system-wide device that keeps running (an HPET channel,
 * the PIT) delivers the tick to processors whose own timer is a placeholder
 * or stops in deep idle.
 */
#include <tarvo/kernel.h>
#include <tarvo/cpumask.h>
#include <tarvo/jiffies.h>
#include <tarvo/timekeeping.h>
#include <tarvo/tick.h>
#include <tarvo/errno.h>
#include <tarvo/irq.h>
#include <tarvo/module.h>
#include <tarvo/percpu.h>
#include "tick-internal.h"

static struct tick_device tick_broadcast_device;
static struct cpumask tick_broadcast_mask;
static struct cpumask tick_broadcast_on;
static struct cpumask tick_broadcast_oneshot_mask;
static struct cpumask tick_broadcast_pending_mask;
static struct cpumask tick_broadcast_force_mask;
static struct cpumask tmpmask;
static int tick_broadcast_forced;
static DEFINE_RAW_SPINLOCK(tick_broadcast_lock);
static DEFINE_PER_CPU(struct clock_event_device *, tick_oneshot_wakeup_device);

static void tick_handle_oneshot_broadcast(struct clock_event_device *dev);
static void tick_broadcast_setup_oneshot(struct clock_event_device *bc, bool from_periodic);

struct tick_device *tick_get_broadcast_device(void)
{
	return &tick_broadcast_device;
}

struct cpumask *tick_get_broadcast_mask(void)
{
	return &tick_broadcast_mask;
}

struct cpumask *tick_get_broadcast_oneshot_mask(void)
{
	return &tick_broadcast_oneshot_mask;
}

void tick_broadcast_init(void)
{
	cpumask_clear(&tick_broadcast_mask);
	cpumask_clear(&tick_broadcast_on);
	cpumask_clear(&tick_broadcast_oneshot_mask);
	cpumask_clear(&tick_broadcast_pending_mask);
	cpumask_clear(&tick_broadcast_force_mask);
	cpumask_clear(&tmpmask);
}

int tick_broadcast_oneshot_active(void)
{
	return tick_broadcast_device.mode == TICKDEV_MODE_ONESHOT;
}

bool tick_broadcast_oneshot_available(void)
{
	struct clock_event_device *bc = tick_broadcast_device.evtdev;

	return bc ? bc->features & CE_FEAT_ONESHOT : false;
}

static bool tick_check_broadcast_device_ok(struct clock_event_device *curdev, struct clock_event_device *newdev)
{
	if ((newdev->features & CE_FEAT_DUMMY) || (newdev->features & CE_FEAT_PERCPU) ||
	    (newdev->features & CE_FEAT_STOPS_IDLE))
		return false;
	if (tick_broadcast_device.mode == TICKDEV_MODE_ONESHOT && !(newdev->features & CE_FEAT_ONESHOT))
		return false;
	return !curdev || newdev->rating > curdev->rating;
}

struct clock_event_device *tick_get_wakeup_device(int cpu)
{
	return per_cpu(tick_oneshot_wakeup_device, cpu);
}

/* A processor's own wake-up device runs the handler of its tick device. */
static void tick_oneshot_wakeup_handler(struct clock_event_device *wd)
{
	struct tick_device *td = this_cpu_ptr(&tick_cpu_device);

	wd->next_event = KTIME_MAX;
	if (td->evtdev && td->evtdev->event_handler)
		td->evtdev->event_handler(td->evtdev);
}

static bool tick_set_oneshot_wakeup_device(struct clock_event_device *newdev, int cpu)
{
	struct clock_event_device *curdev = per_cpu(tick_oneshot_wakeup_device, cpu);

	if ((newdev->features & (CE_FEAT_DUMMY | CE_FEAT_STOPS_IDLE)) ||
	    !(newdev->features & CE_FEAT_PERCPU) || !(newdev->features & CE_FEAT_ONESHOT))
		return false;
	if (!cpumask_equal(newdev->cpumask, cpumask_of(cpu)))
		return false;
	if (curdev && newdev->rating <= curdev->rating)
		return false;
	if (!try_module_get(newdev->owner))
		return false;

	newdev->event_handler = tick_oneshot_wakeup_handler;
	clockevents_exchange_device(curdev, newdev);
	per_cpu(tick_oneshot_wakeup_device, cpu) = newdev;
	return true;
}

void tick_install_broadcast_device(struct clock_event_device *dev, int cpu)
{
	struct clock_event_device *cur = tick_broadcast_device.evtdev;

	if (tick_set_oneshot_wakeup_device(dev, cpu))
		return;
	if (!tick_check_broadcast_device_ok(cur, dev))
		return;
	if (!try_module_get(dev->owner))
		return;

	clockevents_exchange_device(cur, dev);
	if (cur)
		cur->event_handler = clockevents_handle_noop;
	tick_broadcast_device.evtdev = dev;
	if (!cpumask_empty(&tick_broadcast_mask))
		tick_setup_periodic(dev, 1);

	if (dev->features & CE_FEAT_ONESHOT) {
		if (tick_broadcast_oneshot_active()) {
			tick_broadcast_setup_oneshot(dev, false);
			return;
		}
		tick_clock_notify();
	}
}

int tick_is_broadcast_device(struct clock_event_device *dev)
{
	return dev && tick_broadcast_device.evtdev == dev;
}

int tick_broadcast_update_freq(struct clock_event_device *dev, u32 freq)
{
	int ret = -ENODEV;

	if (tick_is_broadcast_device(dev)) {
		raw_spin_lock(&tick_broadcast_lock);
		clockevents_config(dev, freq);
		ret = 0;
		raw_spin_unlock(&tick_broadcast_lock);
	}
	return ret;
}

static void err_broadcast(const struct cpumask *mask)
{
	printk_once(KERN_CRIT "Failed to broadcast timer tick. Some CPUs may be unresponsive.\n");
}

static void tick_device_setup_broadcast_func(struct clock_event_device *dev)
{
	if (!dev->broadcast) {
		dev->broadcast = err_broadcast;
		pr_warn_once("%s depends on broadcast, but no broadcast function available\n", dev->name);
	}
}

static void tick_broadcast_start_periodic(struct clock_event_device *bc)
{
	if (bc)
		tick_setup_periodic(bc, 1);
}

int tick_device_uses_broadcast(struct clock_event_device *dev, int cpu)
{
	struct clock_event_device *bc = tick_broadcast_device.evtdev;
	unsigned long flags;
	int ret = 0;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);

	if (!tick_device_is_functional(dev)) {
		dev->event_handler = tick_handle_periodic;
		tick_device_setup_broadcast_func(dev);
		cpumask_set_cpu((unsigned int)cpu, &tick_broadcast_mask);
		if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
			tick_broadcast_start_periodic(bc);
		else
			tick_broadcast_setup_oneshot(bc, false);
		ret = 1;
	} else {
		if (!(dev->features & CE_FEAT_STOPS_IDLE))
			cpumask_clear_cpu(cpu, &tick_broadcast_mask);
		else
			tick_device_setup_broadcast_func(dev);

		if (!cpumask_test_cpu(cpu, &tick_broadcast_on))
			cpumask_clear_cpu(cpu, &tick_broadcast_mask);

		switch (tick_broadcast_device.mode) {
		case TICKDEV_MODE_ONESHOT:
			cpumask_clear_cpu(cpu, &tick_broadcast_oneshot_mask);
			cpumask_clear_cpu(cpu, &tick_broadcast_pending_mask);
			ret = 0;
			break;
		case TICKDEV_MODE_PERIODIC:
			if (cpumask_empty(&tick_broadcast_mask) && bc)
				clockevents_shutdown(bc);
			ret = cpumask_test_cpu(cpu, &tick_broadcast_mask) && bc &&
			      !(bc->features & CE_FEAT_HRTIMER);
			break;
		}
	}
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
	return ret;
}

int tick_receive_broadcast(void)
{
	struct tick_device *td = this_cpu_ptr(&tick_cpu_device);
	struct clock_event_device *evt = td->evtdev;

	if (!evt)
		return -ENODEV;
	if (!evt->event_handler)
		return -EINVAL;
	evt->event_handler(evt);
	return 0;
}

static bool tick_do_broadcast(struct cpumask *mask)
{
	int cpu = smp_processor_id();
	struct tick_device *td;
	bool local = false;

	if (cpumask_test_cpu(cpu, mask)) {
		struct clock_event_device *bc = tick_broadcast_device.evtdev;

		cpumask_clear_cpu(cpu, mask);
		local = !(bc->features & CE_FEAT_HRTIMER);
	}
	if (!cpumask_empty(mask)) {
		td = &per_cpu(tick_cpu_device, cpumask_first(mask));
		td->evtdev->broadcast(mask);
	}
	return local;
}

void tick_handle_periodic_broadcast(struct clock_event_device *dev)
{
	struct tick_device *td = this_cpu_ptr(&tick_cpu_device);
	bool bc_local;

	raw_spin_lock(&tick_broadcast_lock);
	if (clockevent_state_shutdown(tick_broadcast_device.evtdev)) {
		raw_spin_unlock(&tick_broadcast_lock);
		return;
	}
	cpumask_and(&tmpmask, cpu_online_mask, &tick_broadcast_mask);
	bc_local = tick_do_broadcast(&tmpmask);

	if (clockevent_state_oneshot(dev)) {
		ktime_t next = ktime_add_ns(dev->next_event, TICK_NSEC);

		clockevents_program_event(dev, next, true);
	}
	raw_spin_unlock(&tick_broadcast_lock);

	/* The tick of this processor: jiffies and process time. */
	if (bc_local)
		td->evtdev->event_handler(td->evtdev);
}

void tick_broadcast_control(enum tick_broadcast_mode mode)
{
	struct clock_event_device *bc, *dev;
	struct tick_device *td;
	int cpu, bc_stopped;
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	td = this_cpu_ptr(&tick_cpu_device);
	dev = td->evtdev;
	if (!dev || !(dev->features & CE_FEAT_STOPS_IDLE) || !tick_device_is_functional(dev))
		goto out;

	cpu = smp_processor_id();
	bc = tick_broadcast_device.evtdev;
	bc_stopped = cpumask_empty(&tick_broadcast_mask);

	switch (mode) {
	case TICK_BROADCAST_FORCE:
		tick_broadcast_forced = 1;
		[[fallthrough]];
	case TICK_BROADCAST_ON:
		cpumask_set_cpu((unsigned int)cpu, &tick_broadcast_on);
		if (!cpumask_test_and_set_cpu(cpu, &tick_broadcast_mask)) {
			if (bc && !(bc->features & CE_FEAT_HRTIMER) &&
			    tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
				clockevents_shutdown(dev);
		}
		break;
	case TICK_BROADCAST_OFF:
		if (tick_broadcast_forced)
			break;
		cpumask_clear_cpu(cpu, &tick_broadcast_on);
		if (cpumask_test_and_clear_cpu(cpu, &tick_broadcast_mask)) {
			if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
				tick_setup_periodic(dev, 0);
		}
		break;
	}

	if (bc) {
		if (cpumask_empty(&tick_broadcast_mask)) {
			if (!bc_stopped)
				clockevents_shutdown(bc);
		} else if (bc_stopped) {
			if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
				tick_broadcast_start_periodic(bc);
			else
				tick_broadcast_setup_oneshot(bc, false);
		}
	}
out:
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

static void tick_broadcast_set_affinity(struct clock_event_device *bc, const struct cpumask *cpumask)
{
	if (!(bc->features & CE_FEAT_IRQ_MOVABLE))
		return;
	if (cpumask_equal(bc->cpumask, cpumask))
		return;
	bc->cpumask = cpumask;
	irq_set_affinity((unsigned int)bc->irq, bc->cpumask);
}

static void tick_broadcast_set_event(struct clock_event_device *bc, int cpu, ktime_t expires)
{
	if (!clockevent_state_oneshot(bc))
		clockevents_switch_state(bc, CLOCK_EVT_STATE_ONESHOT);
	clockevents_program_event(bc, expires, true);
	tick_broadcast_set_affinity(bc, cpumask_of(cpu));
}

void tick_check_oneshot_broadcast_this_cpu(void)
{
	if (cpumask_test_cpu(smp_processor_id(), &tick_broadcast_oneshot_mask)) {
		struct tick_device *td = this_cpu_ptr(&tick_cpu_device);

		/* Its device may have been shut down for deep idle. */
		if (td->mode == TICKDEV_MODE_ONESHOT)
			clockevents_switch_state(td->evtdev, CLOCK_EVT_STATE_ONESHOT);
	}
}

bool tick_check_broadcast_expired(void)
{
	return cpumask_test_cpu(smp_processor_id(), &tick_broadcast_force_mask);
}

static void tick_handle_oneshot_broadcast(struct clock_event_device *dev)
{
	struct tick_device *td;
	ktime_t now, next_event;
	unsigned int cpu;
	int next_cpu = 0;
	bool bc_local;

	raw_spin_lock(&tick_broadcast_lock);
	dev->next_event = KTIME_MAX;
	next_event = KTIME_MAX;
	cpumask_clear(&tmpmask);
	now = ktime_get();
	for_each_cpu(cpu, &tick_broadcast_oneshot_mask) {
		td = &per_cpu(tick_cpu_device, cpu);
		if (td->evtdev->next_event <= now) {
			cpumask_set_cpu((unsigned int)cpu, &tmpmask);
			cpumask_set_cpu((unsigned int)cpu, &tick_broadcast_pending_mask);
		} else if (td->evtdev->next_event < next_event) {
			next_event = td->evtdev->next_event;
			next_cpu = (int)cpu;
		}
	}
	cpumask_clear_cpu(smp_processor_id(), &tick_broadcast_pending_mask);
	cpumask_or(&tmpmask, &tmpmask, &tick_broadcast_force_mask);
	cpumask_clear(&tick_broadcast_force_mask);
	if (WARN_ON_ONCE(!cpumask_subset(&tmpmask, cpu_online_mask)))
		cpumask_and(&tmpmask, &tmpmask, cpu_online_mask);

	bc_local = tick_do_broadcast(&tmpmask);
	if (next_event != KTIME_MAX)
		tick_broadcast_set_event(dev, next_cpu, next_event);
	raw_spin_unlock(&tick_broadcast_lock);

	if (bc_local) {
		td = this_cpu_ptr(&tick_cpu_device);
		td->evtdev->event_handler(td->evtdev);
	}
}

static void tick_broadcast_setup_oneshot(struct clock_event_device *bc, bool from_periodic)
{
	int cpu = smp_processor_id();
	ktime_t nexttick = 0;

	if (!bc)
		return;
	if (bc->event_handler == tick_handle_oneshot_broadcast) {
		cpumask_clear_cpu(cpu, &tick_broadcast_oneshot_mask);
		cpumask_clear_cpu(cpu, &tick_broadcast_pending_mask);
		return;
	}
	bc->event_handler = tick_handle_oneshot_broadcast;
	bc->next_event = KTIME_MAX;

	if (from_periodic) {
		cpumask_copy(&tmpmask, &tick_broadcast_mask);
		cpumask_clear_cpu(cpu, &tmpmask);
		cpumask_or(&tick_broadcast_oneshot_mask, &tick_broadcast_oneshot_mask, &tmpmask);

		raw_spin_lock(&jiffies_lock);
		nexttick = tick_next_period;
		raw_spin_unlock(&jiffies_lock);
		unsigned int c;
		for_each_cpu(c, &tmpmask) {
			struct tick_device *td = &per_cpu(tick_cpu_device, c);
			if (td->evtdev)
				td->evtdev->next_event = nexttick;
		}
		if (clockevent_state_oneshot(bc))
			return;
	}
	if (!cpumask_empty(&tick_broadcast_oneshot_mask))
		tick_broadcast_set_event(bc, cpu, nexttick);
}

void tick_broadcast_switch_to_oneshot(void)
{
	struct clock_event_device *bc;
	enum tick_device_mode oldmode;
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	oldmode = tick_broadcast_device.mode;
	tick_broadcast_device.mode = TICKDEV_MODE_ONESHOT;
	bc = tick_broadcast_device.evtdev;
	if (bc)
		tick_broadcast_setup_oneshot(bc, oldmode == TICKDEV_MODE_PERIODIC);
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

/* The hrtimer broadcast is carried by the processor whose base holds it. */
static bool broadcast_needs_cpu(struct clock_event_device *bc, int cpu)
{
	if (!(bc->features & CE_FEAT_HRTIMER))
		return false;
	if (bc->next_event == KTIME_MAX)
		return false;
	return bc->bound_on == cpu;
}

static bool broadcast_shutdown_local(struct clock_event_device *bc, struct clock_event_device *dev)
{
	/* The carrier of the hrtimer broadcast stays awake, and so does a
	 * processor whose own event comes before the broadcast's. */
	if (bc->features & CE_FEAT_HRTIMER) {
		if (broadcast_needs_cpu(bc, smp_processor_id()))
			return false;
		if (dev->next_event < bc->next_event)
			return false;
	}
	clockevents_switch_state(dev, CLOCK_EVT_STATE_SHUTDOWN);
	return true;
}

static int tick_oneshot_wakeup_control(enum tick_broadcast_state state, struct tick_device *td, int cpu)
{
	struct clock_event_device *dev, *wd;

	dev = td->evtdev;
	if (td->mode != TICKDEV_MODE_ONESHOT)
		return -EINVAL;
	wd = per_cpu(tick_oneshot_wakeup_device, cpu);
	if (!wd)
		return -ENODEV;

	switch (state) {
	case TICK_BROADCAST_ENTER:
		clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT_STOPPED);
		clockevents_switch_state(wd, CLOCK_EVT_STATE_ONESHOT);
		clockevents_program_event(wd, dev->next_event, true);
		break;
	case TICK_BROADCAST_EXIT:
		/* The tick device is started again by its next programming. */
		if (clockevent_state_oneshot(wd))
			break;
		return -ENODEV;
	}
	return 0;
}

int __tick_broadcast_oneshot_control(enum tick_broadcast_state state)
{
	struct tick_device *td = this_cpu_ptr(&tick_cpu_device);
	struct clock_event_device *bc, *dev = td->evtdev;
	int cpu = smp_processor_id(), ret = 0;
	ktime_t now;

	if (!dev || !(dev->features & CE_FEAT_STOPS_IDLE))
		return 0;
	if (!tick_oneshot_wakeup_control(state, td, cpu))
		return 0;
	if (!tick_broadcast_device.evtdev)
		return -EBUSY;

	raw_spin_lock(&tick_broadcast_lock);
	bc = tick_broadcast_device.evtdev;

	if (state == TICK_BROADCAST_ENTER) {
		if (broadcast_needs_cpu(bc, cpu)) {
			ret = -EBUSY;
			goto out;
		}
		if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC) {
			ret = (bc->features & CE_FEAT_HRTIMER) ? -EBUSY : 0;
			goto out;
		}
		if (!cpumask_test_and_set_cpu(cpu, &tick_broadcast_oneshot_mask)) {
			WARN_ON_ONCE(cpumask_test_cpu(cpu, &tick_broadcast_pending_mask));
			broadcast_shutdown_local(bc, dev);
			if (cpumask_test_cpu(cpu, &tick_broadcast_force_mask)) {
				ret = -EBUSY;
			} else if (dev->next_event < bc->next_event) {
				tick_broadcast_set_event(bc, cpu, dev->next_event);
				/* Bound to this processor: it must stay awake. */
				if (broadcast_needs_cpu(bc, cpu)) {
					cpumask_clear_cpu(cpu, &tick_broadcast_oneshot_mask);
					ret = -EBUSY;
				}
			}
		}
	} else {
		if (cpumask_test_and_clear_cpu(cpu, &tick_broadcast_oneshot_mask)) {
			clockevents_switch_state(dev, CLOCK_EVT_STATE_ONESHOT);
			if (cpumask_test_and_clear_cpu(cpu, &tick_broadcast_pending_mask))
				goto out;
			if (dev->next_event == KTIME_MAX)
				goto out;
			now = ktime_get();
			if (dev->next_event <= now) {
				cpumask_set_cpu((unsigned int)cpu, &tick_broadcast_force_mask);
				goto out;
			}
			tick_program_event(dev->next_event, 1);
		}
	}
out:
	raw_spin_unlock(&tick_broadcast_lock);
	return ret;
}

/* A living processor takes over the hrtimer broadcast of a dead one. */
void hotplug_cpu__broadcast_tick_pull(int deadcpu)
{
	struct clock_event_device *bc;
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	bc = tick_broadcast_device.evtdev;
	if (bc && broadcast_needs_cpu(bc, deadcpu)) {
		if (cpumask_test_and_clear_cpu(smp_processor_id(), &tick_broadcast_force_mask)) {
			struct clock_event_device *dev = this_cpu_ptr(&tick_cpu_device)->evtdev;

			tick_program_event(dev->next_event, 1);
		}
		clockevents_program_event(bc, bc->next_event, true);
	}
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

void tick_suspend_broadcast(void)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	if (tick_broadcast_device.evtdev)
		clockevents_shutdown(tick_broadcast_device.evtdev);
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

void tick_resume_broadcast(void)
{
	struct clock_event_device *bc;
	unsigned long flags;

	raw_spin_lock_irqsave(&tick_broadcast_lock, flags);
	bc = tick_broadcast_device.evtdev;
	if (bc) {
		clockevents_tick_resume(bc);
		if (!cpumask_empty(&tick_broadcast_mask)) {
			if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC)
				tick_broadcast_start_periodic(bc);
			else
				clockevents_switch_state(bc, CLOCK_EVT_STATE_ONESHOT);
		}
	}
	raw_spin_unlock_irqrestore(&tick_broadcast_lock, flags);
}

bool tick_resume_check_broadcast(void)
{
	if (tick_broadcast_device.mode == TICKDEV_MODE_ONESHOT)
		return false;
	return cpumask_test_cpu(smp_processor_id(), &tick_broadcast_mask);
}

void tick_broadcast_offline(unsigned int cpu)
{
	struct clock_event_device *wd;

	raw_spin_lock(&tick_broadcast_lock);
	cpumask_clear_cpu((int)cpu, &tick_broadcast_mask);
	cpumask_clear_cpu((int)cpu, &tick_broadcast_on);
	wd = per_cpu(tick_oneshot_wakeup_device, cpu);
	if (wd) {
		clockevents_exchange_device(wd, nullptr);
		per_cpu(tick_oneshot_wakeup_device, cpu) = nullptr;
	}
	cpumask_clear_cpu((int)cpu, &tick_broadcast_oneshot_mask);
	cpumask_clear_cpu((int)cpu, &tick_broadcast_pending_mask);
	cpumask_clear_cpu((int)cpu, &tick_broadcast_force_mask);
	if (tick_broadcast_device.mode == TICKDEV_MODE_PERIODIC && cpumask_empty(&tick_broadcast_mask) &&
	    tick_broadcast_device.evtdev)
		clockevents_shutdown(tick_broadcast_device.evtdev);
	raw_spin_unlock(&tick_broadcast_lock);
}
