// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler clock: the raw TSC clock plus an offset while it can be
 * trusted across processors ("stable"); otherwise a per-CPU clock that
 * follows the raw one but stays within one tick of the timekeeping clock.
 */
#include "sched.h"
#include <tarvo/init.h>
#include <tarvo/ktime.h>
#include <tarvo/workqueue.h>

struct sched_clock_data {
	u64 tick_raw;
	u64 tick_gtod;
	u64 clock;
};

static struct sched_clock_data sched_clock_data[NR_CPUS];
static u64 __sched_clock_offset;
static u64 __gtod_offset;
static bool __sched_clock_stable;
static int __sched_clock_stable_early = 1;
static int sched_clock_running;

static inline struct sched_clock_data *this_scd(void) { return &sched_clock_data[smp_processor_id()]; }
static inline struct sched_clock_data *cpu_sdc(int cpu) { return &sched_clock_data[cpu]; }

extern "C" int sched_clock_stable(void)
{
	return __sched_clock_stable;
}

static void __scd_stamp(struct sched_clock_data *scd)
{
	scd->tick_gtod = (u64)ktime_get();
	scd->tick_raw = sched_clock();
}

static void __set_sched_clock_stable(void)
{
	struct sched_clock_data *scd;
	unsigned long flags;

	local_irq_save(flags);
	scd = this_scd();
	__sched_clock_offset = (scd->tick_gtod + __gtod_offset) - scd->tick_raw;
	local_irq_restore(flags);
	pr_info("sched_clock: Marking stable (%lld, %lld)->(%lld, %lld)\n", scd->tick_gtod, __gtod_offset,
		scd->tick_raw, __sched_clock_offset);
	__sched_clock_stable = true;
}

static void __sched_clock_work(struct work_struct *work)
{
	struct sched_clock_data *scd;
	unsigned int cpu;

	preempt_disable();
	scd = this_scd();
	__scd_stamp(scd);
	scd->clock = scd->tick_gtod + __gtod_offset;
	preempt_enable();
	for_each_possible_cpu(cpu)
		if (cpu_sdc(cpu) != scd)
			*cpu_sdc(cpu) = *scd;
	pr_warn("TSC found unstable after boot, most likely due to broken BIOS. Use 'tsc=unstable'.\n");
	pr_info("sched_clock: Marking unstable (%lld, %lld)<-(%lld, %lld)\n", scd->tick_gtod, __gtod_offset,
		scd->tick_raw, __sched_clock_offset);
	__sched_clock_stable = false;
}

static DECLARE_WORK(sched_clock_work, __sched_clock_work);

extern "C" void clear_sched_clock_stable(void)
{
	__sched_clock_stable_early = 0;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (__atomic_load_n(&sched_clock_running, __ATOMIC_RELAXED) >= 2 && __sched_clock_stable)
		schedule_work(&sched_clock_work);
}

static u64 sched_clock_local(struct sched_clock_data *scd)
{
	u64 now, clock, old_clock, min_clock, max_clock, gtod;
	s64 delta;

again:
	now = sched_clock();
	delta = (s64)(now - scd->tick_raw);
	if (unlikely(delta < 0))
		delta = 0;
	old_clock = __atomic_load_n(&scd->clock, __ATOMIC_RELAXED);
	gtod = scd->tick_gtod + __gtod_offset;
	clock = gtod + delta;
	min_clock = (s64)(gtod - old_clock) > 0 ? gtod : old_clock;
	max_clock = (s64)(old_clock - (gtod + TICK_NSEC)) > 0 ? old_clock : gtod + TICK_NSEC;
	if ((s64)(clock - min_clock) < 0)
		clock = min_clock;
	if ((s64)(clock - max_clock) > 0)
		clock = max_clock;
	if (!__atomic_compare_exchange_n(&scd->clock, &old_clock, clock, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
		goto again;
	return clock;
}

static u64 sched_clock_remote(struct sched_clock_data *scd)
{
	struct sched_clock_data *my_scd = this_scd();
	u64 this_clock, remote_clock, val;

	sched_clock_local(my_scd);
	for (;;) {
		this_clock = __atomic_load_n(&my_scd->clock, __ATOMIC_RELAXED);
		remote_clock = __atomic_load_n(&scd->clock, __ATOMIC_RELAXED);
		if ((s64)(remote_clock - this_clock) < 0) {
			val = this_clock;
			if (__atomic_compare_exchange_n(&scd->clock, &remote_clock, val, false, __ATOMIC_SEQ_CST,
							__ATOMIC_RELAXED))
				return val;
		} else {
			val = remote_clock;
			if (__atomic_compare_exchange_n(&my_scd->clock, &this_clock, val, false, __ATOMIC_SEQ_CST,
							__ATOMIC_RELAXED))
				return val;
		}
	}
}

extern "C" u64 sched_clock_cpu(int cpu)
{
	if (sched_clock_stable())
		return sched_clock() + __sched_clock_offset;
	if (!__atomic_load_n(&sched_clock_running, __ATOMIC_RELAXED))
		return sched_clock();
	preempt_disable();
	u64 clock = cpu == smp_processor_id() ? sched_clock_local(cpu_sdc(cpu)) : sched_clock_remote(cpu_sdc(cpu));
	preempt_enable();
	return clock;
}

extern "C" void sched_clock_tick(void)
{
	if (sched_clock_stable() || !__atomic_load_n(&sched_clock_running, __ATOMIC_RELAXED))
		return;
	struct sched_clock_data *scd = this_scd();
	__scd_stamp(scd);
	sched_clock_local(scd);
}

extern "C" void sched_clock_tick_stable(void)
{
	if (!sched_clock_stable())
		return;
	unsigned long flags;
	local_irq_save(flags);
	struct sched_clock_data *scd = this_scd();
	__scd_stamp(scd);
	__gtod_offset = (scd->tick_raw + __sched_clock_offset) - scd->tick_gtod;
	local_irq_restore(flags);
}

extern "C" void sched_clock_idle_sleep_event(void)
{
	sched_clock_cpu(smp_processor_id());
}

extern "C" void sched_clock_idle_wakeup_event(void)
{
	if (sched_clock_stable())
		return;
	unsigned long flags;
	local_irq_save(flags);
	sched_clock_tick();
	local_irq_restore(flags);
}

extern "C" void sched_clock_init(void)
{
	unsigned long flags;
	local_irq_save(flags);
	struct sched_clock_data *scd = this_scd();
	__scd_stamp(scd);
	__gtod_offset = (scd->tick_raw + __sched_clock_offset) - scd->tick_gtod;
	local_irq_restore(flags);
	__atomic_store_n(&sched_clock_running, 1, __ATOMIC_SEQ_CST);
}

extern "C" void sched_clock_init_late(void)
{
	__atomic_store_n(&sched_clock_running, 2, __ATOMIC_SEQ_CST);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (__sched_clock_stable_early)
		__set_sched_clock_stable();
}

static int __init sched_clock_late_initcall(void)
{
	sched_clock_init_late();
	return 0;
}
late_initcall(sched_clock_late_initcall);

extern "C" u64 running_clock(void)
{
	return sched_clock();
}
