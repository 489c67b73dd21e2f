// SPDX-License-Identifier: GPL-2.0
/*
 * Time on every processor: each CPU has its own tick device and takes its
 * own timer and hrtimer expiries; a processor taken down hands its tick
 * duty, its timers and its hrtimers to a living one, and comes back with a
 * tick of its own.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/printk.h>
#include <tarvo/sched.h>
#include <tarvo/smp.h>
#include <tarvo/cpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/clockchips.h>
#include <tarvo/tick.h>
#include <tarvo/timer.h>
#include <tarvo/hrtimer.h>
#include <tarvo/jiffies.h>
#include <tarvo/delay.h>
#include <tarvo/timekeeping.h>
#include <asm/apic_timer.h>

static bool need_smp(struct ktest *t)
{
	if (num_online_cpus() >= 2)
		return true;
	pr_info("tick_smp: one processor online, nothing to check\n");
	return false;
}

/* Sleeps on the calling CPU's timers while the others run. */
static void sleep_ms(unsigned int ms)
{
	msleep(ms);
}

static void every_cpu_has_a_local_tick(struct ktest *t)
{
	unsigned long before[NR_CPUS];
	unsigned int cpu;

	if (!need_smp(t))
		return;
	for_each_online_cpu(cpu) {
		struct clock_event_device *dev = tick_get_device((int)cpu)->evtdev;

		KTEST_EXPECT(t, dev);
		if (!dev)
			continue;
		/* Its own device, serving it alone. */
		KTEST_EXPECT(t, cpumask_equal(dev->cpumask, cpumask_of(cpu)));
		KTEST_EXPECT(t, !strncmp(dev->name, "lapic", 5));
		before[cpu] = lapic_timer_irqs(cpu);
	}
	sleep_ms(40);
	for_each_online_cpu(cpu) {
		if (lapic_timer_irqs(cpu) == before[cpu])
			ktest_fail(t, __FILE__, __LINE__, "CPU%u took no timer interrupt in 40 ms", cpu);
		/* Once ticking, every CPU runs its hrtimers in high resolution. */
		KTEST_EXPECT(t, per_cpu(hrtimer_bases, cpu).hres_active);
		KTEST_EXPECT(t, per_cpu(hrtimer_bases, cpu).online);
	}
}

struct fired {
	struct timer_list timer;
	struct hrtimer hrt;
	int cpu;
	ktime_t armed, at;
};

static struct fired fired[NR_CPUS];

static void wheel_fn(struct timer_list *tl)
{
	struct fired *f = from_timer(f, tl, timer);

	WRITE_ONCE(f->cpu, smp_processor_id());
}

static void wheel_timers_fire_on_their_cpu(struct ktest *t)
{
	unsigned int cpu;

	if (!need_smp(t))
		return;
	for_each_online_cpu(cpu) {
		fired[cpu].cpu = -1;
		timer_setup(&fired[cpu].timer, wheel_fn, 0);
		fired[cpu].timer.expires = jiffies + 2 + cpu;
		add_timer_on(&fired[cpu].timer, (int)cpu);
	}
	sleep_ms(60);
	for_each_online_cpu(cpu) {
		KTEST_EXPECT_EQ(t, READ_ONCE(fired[cpu].cpu), (int)cpu);
		timer_delete_sync(&fired[cpu].timer);
	}
}

static enum hrtimer_restart hrt_fn(struct hrtimer *h)
{
	struct fired *f = container_of(h, struct fired, hrt);

	f->at = ktime_get();
	WRITE_ONCE(f->cpu, smp_processor_id());
	return HRTIMER_NORESTART;
}

/* Armed on the target CPU itself: an hrtimer stays where it was started. */
static void arm_here(void *arg)
{
	struct fired *f = (struct fired *)arg;

	hrtimer_init(&f->hrt, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	f->hrt.function = hrt_fn;
	f->armed = ktime_get();
	hrtimer_start(&f->hrt, ms_to_ktime(1), HRTIMER_MODE_REL_HARD);
}

static void hrtimers_fire_on_their_cpu_not_early(struct ktest *t)
{
	unsigned int cpu;

	if (!need_smp(t))
		return;
	for_each_online_cpu(cpu) {
		fired[cpu].cpu = -1;
		smp_call_function_single((int)cpu, arm_here, &fired[cpu], 1);
	}
	sleep_ms(30);
	for_each_online_cpu(cpu) {
		struct fired *f = &fired[cpu];

		KTEST_EXPECT_EQ(t, READ_ONCE(f->cpu), (int)cpu);
		KTEST_EXPECT(t, f->at - f->armed >= NSEC_PER_MSEC);
		hrtimer_cancel(&f->hrt);
	}
}

static void arm_150ms_here(void *arg)
{
	struct fired *f = (struct fired *)arg;

	hrtimer_init(&f->hrt, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	f->hrt.function = hrt_fn;
	f->armed = ktime_get();
	hrtimer_start(&f->hrt, ms_to_ktime(150), HRTIMER_MODE_REL_HARD);
}

/* A timer on a CPU that goes down moves to a living one and still fires. */
static void unplugged_cpu_hands_over_tick_and_timers(struct ktest *t)
{
	unsigned int victim = nr_cpu_ids;
	unsigned int cpu;

	if (!need_smp(t))
		return;
	for_each_online_cpu(cpu)
		victim = cpu;
	KTEST_EXPECT(t, victim != 0 && victim < nr_cpu_ids);

	struct fired *w = &fired[0], *h = &fired[1];
	w->cpu = h->cpu = -1;
	timer_setup(&w->timer, wheel_fn, 0);
	w->timer.expires = jiffies + 50;
	add_timer_on(&w->timer, (int)victim);
	smp_call_function_single((int)victim, arm_150ms_here, h, 1);

	unsigned long j0 = jiffies;
	KTEST_EXPECT_EQ(t, remove_cpu(victim), 0);
	KTEST_EXPECT(t, !cpu_online(victim));
	/* The tick duty is on a living CPU and jiffies keep going. */
	KTEST_EXPECT(t, tick_do_timer_cpu != (int)victim);
	KTEST_EXPECT(t, !tick_get_device((int)victim)->evtdev);

	sleep_ms(400);
	KTEST_EXPECT(t, time_after(jiffies, j0 + 50));
	KTEST_EXPECT(t, READ_ONCE(w->cpu) >= 0 && READ_ONCE(w->cpu) != (int)victim);
	KTEST_EXPECT(t, READ_ONCE(h->cpu) >= 0 && READ_ONCE(h->cpu) != (int)victim);
	KTEST_EXPECT(t, h->at - h->armed >= 150 * NSEC_PER_MSEC);

	/* Back again, with a tick of its own. */
	KTEST_EXPECT_EQ(t, add_cpu(victim), 0);
	KTEST_EXPECT(t, cpu_online(victim));
	unsigned long irqs = lapic_timer_irqs(victim);
	sleep_ms(40);
	KTEST_EXPECT(t, lapic_timer_irqs(victim) > irqs);
	struct clock_event_device *dev = tick_get_device((int)victim)->evtdev;
	KTEST_EXPECT(t, dev && cpumask_equal(dev->cpumask, cpumask_of(victim)));

	fired[victim].cpu = -1;
	smp_call_function_single((int)victim, arm_here, &fired[victim], 1);
	sleep_ms(20);
	KTEST_EXPECT_EQ(t, READ_ONCE(fired[victim].cpu), (int)victim);
}

KTEST_SUITE(tick_smp,
	KTEST_CASE(every_cpu_has_a_local_tick),
	KTEST_CASE(wheel_timers_fire_on_their_cpu),
	KTEST_CASE(hrtimers_fire_on_their_cpu_not_early),
	KTEST_CASE(unplugged_cpu_hands_over_tick_and_timers));
