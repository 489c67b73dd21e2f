// SPDX-License-Identifier: GPL-2.0
/*
 * Deep idle through the one-shot broadcast: a processor whose local timer
 * stops in deep idle hands its next event to the broadcast device, which
 * wakes it on time; one that leaves deep idle after its event passed waits
 * for the broadcast to serve it. Needs a local timer that stops in idle
 * (a processor without the always-running timer feature).
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/printk.h>
#include <tarvo/sched.h>
#include <tarvo/smp.h>
#include <tarvo/jiffies.h>
#include <tarvo/ktime.h>
#include <tarvo/hrtimer.h>
#include <tarvo/tick.h>
#include <tarvo/delay.h>
#include <tarvo/timer.h>
#include <tarvo/cpumask.h>
#include <tarvo/string.h>
#include <tarvo/timekeeping.h>
#include <tarvo/moduleparam.h>
#include <asm/processor.h>

/* Set by the boot test that takes the always-running timer away. */
static bool tick_broadcast_ktest_deep;
core_param(tick_broadcast_ktest_deep, tick_broadcast_ktest_deep, bool, 0444);

struct wake_probe {
	struct hrtimer timer;
	ktime_t armed, at;
	bool fired;
};

static enum hrtimer_restart wake_probe_fn(struct hrtimer *h)
{
	struct wake_probe *p = container_of(h, struct wake_probe, timer);

	p->at = ktime_get();
	WRITE_ONCE(p->fired, true);
	return HRTIMER_NORESTART;
}

/* This processor's timer stops in deep idle and the broadcast runs one-shot. */
static struct clock_event_device *deep_idle_device(struct ktest *t)
{
	struct clock_event_device *dev = tick_get_device(raw_smp_processor_id())->evtdev;
	struct clock_event_device *bc = tick_get_broadcast_device()->evtdev;

	if (!dev || !(dev->features & CE_FEAT_STOPS_IDLE)) {
		if (tick_broadcast_ktest_deep)
			ktest_fail(t, __FILE__, __LINE__, "the local timer does not stop in idle");
		else
			pr_info("tick_broadcast: the local timer keeps running in idle, nothing to check\n");
		return nullptr;
	}
	unsigned long end = jiffies + 500;
	while (!tick_broadcast_oneshot_active() || !hrtimer_hres_active_this_cpu()) {
		if (time_after(jiffies, end)) {
			ktest_fail(t, __FILE__, __LINE__, "no one-shot broadcast");
			return nullptr;
		}
		msleep(4);
	}
	if (!bc)
		ktest_fail(t, __FILE__, __LINE__, "no broadcast device");
	else
		pr_info("tick_broadcast: %s broadcasts one-shot\n", bc->name);
	return bc;
}

/*
 * Rest until the probe fired or a second passed. In deep idle a wake-up
 * for another event leaves deep idle and enters it again, as the idle loop
 * does, so that the broadcast is armed for what is due next.
 */
static void wait_probe(struct wake_probe *p, bool deep)
{
	ktime_t end = ktime_get() + NSEC_PER_SEC;

	while (!READ_ONCE(p->fired) && ktime_get() < end) {
		safe_halt();
		local_irq_disable();
		if (deep && !READ_ONCE(p->fired)) {
			tick_broadcast_oneshot_control(TICK_BROADCAST_EXIT);
			tick_nohz_idle_stop_tick();
			if (tick_broadcast_oneshot_control(TICK_BROADCAST_ENTER))
				deep = false;
		}
	}
}

/*
 * With interrupts off: into the idle protocol with a probe due in ms, the
 * tick stopped, and deep idle asked for. Returns the broadcast's answer.
 */
static int enter_deep_idle(struct wake_probe *p, unsigned int ms)
{
	hrtimer_init(&p->timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL_PINNED_HARD);
	p->timer.function = wake_probe_fn;
	local_irq_disable();
	tick_nohz_idle_enter();
	local_irq_disable();
	p->armed = ktime_get();
	hrtimer_start(&p->timer, ms_to_ktime(ms), HRTIMER_MODE_REL_PINNED_HARD);
	tick_nohz_idle_stop_tick();
	return tick_broadcast_oneshot_control(TICK_BROADCAST_ENTER);
}

/* Out of deep idle and the idle protocol; interrupts back on. */
static void leave_idle(struct wake_probe *p)
{
	tick_nohz_idle_exit();
	local_irq_enable();
	hrtimer_cancel(&p->timer);
}

/*
 * Entering deep idle shuts the local timer down and arms the broadcast for
 * the processor's event; the broadcast wakes it no earlier than the event,
 * and leaving deep idle brings the local timer and the tick back.
 */
static void deep_idle_is_woken_by_the_broadcast(struct ktest *t)
{
	struct clock_event_device *bc = deep_idle_device(t);
	struct wake_probe p = {};

	if (!bc)
		return;
	int ret = enter_deep_idle(&p, 20);
	int cpu = smp_processor_id();
	struct clock_event_device *dev = tick_get_device(cpu)->evtdev;
	bool in_mask = cpumask_test_cpu(cpu, tick_get_broadcast_oneshot_mask());
	bool shut = clockevent_state_shutdown(dev);
	ktime_t own = dev->next_event, bc_next = bc->next_event;
	if (!ret)
		wait_probe(&p, true);
	tick_broadcast_oneshot_control(TICK_BROADCAST_EXIT);
	bool left = !cpumask_test_cpu(cpu, tick_get_broadcast_oneshot_mask());
	leave_idle(&p);

	KTEST_EXPECT_EQ(t, ret, 0);
	KTEST_EXPECT(t, in_mask && shut);
	/* The broadcast was armed no later than this processor's event (with
	 * one processor: another may be running the broadcast meanwhile). */
	if (num_online_cpus() == 1)
		KTEST_EXPECT(t, bc_next <= own);
	KTEST_EXPECT(t, p.fired);
	KTEST_EXPECT(t, p.at - p.armed >= 20 * NSEC_PER_MSEC);
	KTEST_EXPECT(t, left && clockevent_state_oneshot(dev));
	/* The local timer carries the tick again. */
	unsigned long j0 = jiffies;
	KTEST_EXPECT(t, !tick_get_tick_sched(cpu)->tick_stopped);
	ktime_t end = ktime_get() + NSEC_PER_SEC;
	while (!time_after_eq(jiffies, j0 + 3) && ktime_get() < end)
		cpu_relax();
	KTEST_EXPECT(t, time_after_eq(jiffies, j0 + 3));
}

/*
 * Leaving deep idle after the event passed, before the broadcast came: the
 * processor is marked for the broadcast, which runs its handler, instead of
 * reprogramming a timer for the past.
 */
static void late_exit_is_served_by_the_broadcast(struct ktest *t)
{
	struct clock_event_device *bc = deep_idle_device(t);
	struct wake_probe p = {};

	if (!bc)
		return;
	int ret = enter_deep_idle(&p, 2);
	/* The event passes with interrupts off. */
	mdelay(5);
	tick_broadcast_oneshot_control(TICK_BROADCAST_EXIT);
	bool owed = tick_check_broadcast_expired();
	bool early = READ_ONCE(p.fired);
	wait_probe(&p, false);
	bool served = !tick_check_broadcast_expired();
	leave_idle(&p);

	KTEST_EXPECT_EQ(t, ret, 0);
	/* With one processor nobody else can have taken the broadcast meanwhile. */
	if (num_online_cpus() == 1)
		KTEST_EXPECT(t, owed);
	KTEST_EXPECT(t, !early);
	KTEST_EXPECT(t, p.fired);
	KTEST_EXPECT(t, served);
}

KTEST_SUITE(tick_broadcast,
	KTEST_CASE(deep_idle_is_woken_by_the_broadcast),
	KTEST_CASE(late_exit_is_served_by_the_broadcast));
