// SPDX-License-Identifier: GPL-2.0
/*
 * The tick in idle: a resting processor stops its tick until its next
 * timer, the first interrupt after the rest brings jiffies up to date in
 * one step, and the rest is accounted as idle or I/O-wait time. With
 * "nohz=off" the tick keeps running and no idle time is kept.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/printk.h>
#include <tarvo/sched.h>
#include <tarvo/smp.h>
#include <tarvo/jiffies.h>
#include <tarvo/ktime.h>
#include <tarvo/timer.h>
#include <tarvo/hrtimer.h>
#include <tarvo/tick.h>
#include <tarvo/delay.h>
#include <tarvo/irq_work.h>
#include <tarvo/softirq.h>
#include <tarvo/rcupdate.h>
#include <tarvo/timekeeping.h>
#include <tarvo/moduleparam.h>
#include <asm/apic_timer.h>
#include <asm/processor.h>

extern "C" bool rcu_needs_cpu(void);
extern "C" int io_schedule_prepare(void);
extern "C" void io_schedule_finish(int token);

/* Under instruction counting nothing but the guest's own timers wakes a
 * resting processor, and the boot test asks for the tight bounds. */
static bool tick_nohz_ktest_strict;
core_param(tick_nohz_ktest_strict, tick_nohz_ktest_strict, bool, 0444);

/* The processor the caller runs on, once it runs the scheduled tick. */
static struct tick_sched *scheduled_tick(struct ktest *t, int *cpu)
{
	unsigned long end = jiffies + 500;

	for (;;) {
		*cpu = raw_smp_processor_id();
		struct tick_sched *ts = tick_get_tick_sched(*cpu);
		if (ts->nohz_mode != NOHZ_MODE_INACTIVE)
			return ts;
		if (time_after(jiffies, end)) {
			ktest_fail(t, __FILE__, __LINE__, "CPU%d never left the periodic tick", *cpu);
			return nullptr;
		}
		msleep(4);
	}
}

/*
 * A second of sleep: the processor rests in the idle loop with its tick
 * stopped, takes far fewer timer interrupts than 250, and on wake-up jiffies
 * agree with the monotonic clock.
 */
static void resting_cpu_stops_its_tick_and_catches_up_jiffies(struct ktest *t)
{
	int cpu;

	if (!tick_nohz_enabled) {
		pr_info("tick_nohz: dynamic ticks off\n");
		return;
	}
	struct tick_sched *ts = scheduled_tick(t, &cpu);
	if (!ts)
		return;

	unsigned long sleeps = ts->idle_sleeps, irqs = lapic_timer_irqs(cpu);
	u64 idle0 = get_cpu_idle_time_us(cpu, nullptr);
	unsigned long j0 = jiffies;
	ktime_t t0 = ktime_get();

	msleep(1000);

	unsigned long j1 = jiffies;
	ktime_t t1 = ktime_get();
	unsigned long took = lapic_timer_irqs(cpu) - irqs;
	u64 idle1 = get_cpu_idle_time_us(cpu, nullptr);

	pr_info("tick_nohz: CPU%d took %lu timer interrupts and jiffies moved %lu in a second of rest\n", cpu,
		took, j1 - j0);
	KTEST_EXPECT(t, ts->idle_sleeps > sleeps);
	/* A running tick would have made 250; the rest came from timers. */
	if (took >= (tick_nohz_ktest_strict ? 25UL : 125UL))
		ktest_fail(t, __FILE__, __LINE__, "CPU%d took %lu timer interrupts in a second of rest", cpu, took);
	KTEST_EXPECT(t, j1 - j0 >= 250);
	/* Jiffies and the clock moved alike, to within the jiffy under way; a
	 * loaded host may hold the processor with the duty back a little. */
	long lag = (long)(j1 - j0) - (long)((t1 - t0) / TICK_NSEC), slack = tick_nohz_ktest_strict ? 1 : 25;
	if (lag < -slack || lag > slack)
		ktest_fail(t, __FILE__, __LINE__, "jiffies moved %lu for %lld ns", j1 - j0, (long long)(t1 - t0));
	/* Most of that second was idle time of this processor. */
	KTEST_EXPECT(t, idle1 != (u64)-1 && idle1 - idle0 >= (tick_nohz_ktest_strict ? 900000ULL : 250000ULL));
}

struct near_far {
	unsigned long ticks;
	bool stops;
};

static void timer_nop(struct timer_list *)
{
}

/*
 * The idle protocol driven by hand: a timer due within one tick keeps the
 * tick; one five ticks away lets it stop, programmed no later than the
 * timer. A processor holding the timekeeping duty gives it up when its tick
 * stops, and the restart brings the tick back on the same grid.
 */
static void near_timer_keeps_the_tick_far_timer_stops_it(struct ktest *t)
{
	/* The wheel runs a timer at the jiffy after its expiry: one due now
	 * fires within a tick, one due in four ticks in five. */
	static const struct near_far cases[] = { { 0, false }, { 4, true } };
	struct timer_list timer;
	int cpu;

	if (!tick_nohz_enabled)
		return;
	if (!scheduled_tick(t, &cpu))
		return;
	/* Callbacks of this processor would keep the tick: let them run first. */
	rcu_barrier();
	timer_setup(&timer, timer_nop, TIMER_PINNED);

	for (const struct near_far &c : cases) {
		local_irq_disable();
		cpu = smp_processor_id();
		struct tick_sched *ts = tick_get_tick_sched(cpu);
		tick_nohz_idle_enter();
		local_irq_disable();
		timer.expires = jiffies + c.ticks;
		add_timer_on(&timer, cpu);

		bool busy = rcu_needs_cpu() || irq_work_needs_cpu() || local_softirq_pending();
		bool duty = tick_do_timer_cpu == cpu;
		ktime_t delta_next;
		ktime_t sleep = tick_nohz_get_sleep_length(&delta_next), entry = ts->idle_entrytime;
		u64 base = ts->timer_expires_base, expires = ts->timer_expires, next_timer = ts->next_timer;
		tick_nohz_idle_stop_tick();
		bool stopped = ts->tick_stopped;
		ktime_t next_tick = ts->next_tick;
		bool gave_up = tick_do_timer_cpu != cpu && ts->do_timer_last;
		ktime_t last_tick = ts->last_tick;
		tick_nohz_idle_exit();
		ktime_t restarted = hrtimer_get_expires(&ts->sched_timer);
		local_irq_enable();
		timer_delete_sync(&timer);

		/* Work of the processor's own, or another timer due sooner. */
		if (busy || (c.stops && next_timer - base <= TICK_NSEC)) {
			pr_info("tick_nohz: CPU%d had work for its tick, %lu-tick case not judged\n", cpu, c.ticks);
			continue;
		}
		KTEST_EXPECT_EQ(t, stopped, c.stops);
		if (!c.stops) {
			KTEST_EXPECT_EQ(t, expires, 0ULL);
			KTEST_EXPECT_EQ(t, sleep, delta_next);
			continue;
		}
		KTEST_EXPECT(t, expires > base && expires <= base + 5 * TICK_NSEC);
		KTEST_EXPECT_EQ(t, next_tick, (ktime_t)expires);
		/* No longer than from idle entry to the stop, hrtimers aside. */
		KTEST_EXPECT(t, sleep <= (ktime_t)expires - entry);
		if (duty)
			KTEST_EXPECT(t, gave_up);
		/* Back on the grid it stopped on. */
		KTEST_EXPECT_EQ(t, (restarted - last_tick) % (ktime_t)TICK_NSEC, 0LL);
	}
	/* Someone whose tick runs takes the duty again. */
	unsigned long end = jiffies + 50;
	while (tick_do_timer_cpu == TICK_DO_TIMER_NONE && !time_after(jiffies, end))
		msleep(1);
	KTEST_EXPECT(t, tick_do_timer_cpu != TICK_DO_TIMER_NONE);
}

/* A sleep that waits for I/O counts as I/O-wait time of its processor. */
static void io_wait_is_kept_apart_from_idle(struct ktest *t)
{
	int cpu;

	if (!tick_nohz_enabled) {
		cpu = raw_smp_processor_id();
		/* No dynamic ticks, no idle statistics. */
		KTEST_EXPECT_EQ(t, get_cpu_idle_time_us(cpu, nullptr), (u64)-1);
		KTEST_EXPECT_EQ(t, get_cpu_iowait_time_us(cpu, nullptr), (u64)-1);
		KTEST_EXPECT_EQ(t, (int)tick_get_tick_sched(cpu)->nohz_mode, (int)NOHZ_MODE_INACTIVE);
		KTEST_EXPECT(t, !tick_nohz_active);
		return;
	}
	if (!scheduled_tick(t, &cpu))
		return;
	preempt_disable();
	cpu = smp_processor_id();
	u64 last0, last1;
	u64 io0 = get_cpu_iowait_time_us(cpu, &last0);
	int token = io_schedule_prepare();
	set_current_state(TASK_UNINTERRUPTIBLE);
	preempt_enable_no_resched();
	schedule_timeout(msecs_to_jiffies(200));
	io_schedule_finish(token);
	u64 io1 = get_cpu_iowait_time_us(cpu, &last1);

	/* A time-out in jiffies can end up to one jiffy short of its length. */
	KTEST_EXPECT(t, last1 - last0 >= 200000 - USEC_PER_SEC / HZ);
	KTEST_EXPECT(t, io1 - io0 >= (tick_nohz_ktest_strict ? 190000ULL : 50000ULL));
}

KTEST_SUITE(tick_nohz,
	KTEST_CASE(resting_cpu_stops_its_tick_and_catches_up_jiffies),
	KTEST_CASE(near_timer_keeps_the_tick_far_timer_stops_it),
	KTEST_CASE(io_wait_is_kept_apart_from_idle));
