// SPDX-License-Identifier: GPL-2.0
/*
 * The hard-lockup detector. A pinned cycle counter on each watched CPU
 * raises an NMI after about watchdog_thresh seconds of cycles; the handler
 * checks that the soft-lockup timer of that CPU has ticked since the last
 * overflow. If it has not, interrupts have been off for the whole period.
 *
 * The counter comes from a backend (watchdog_counter.h). This machine has
 * no performance-monitoring unit, so without a backend the detector stays
 * off for the whole run.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/atomic.h>
#include <tarvo/smp.h>
#include <tarvo/bug.h>
#include <tarvo/panic.h>
#include <tarvo/timekeeping.h>
#include <tarvo/nmi.h>
#include <asm/tsc.h>
#include "watchdog_counter.h"

#undef pr_fmt
#define pr_fmt(fmt) "NMI watchdog: " fmt

static DEFINE_PER_CPU(bool, hard_watchdog_warn);
static DEFINE_PER_CPU(bool, watchdog_nmi_touch);
static DEFINE_PER_CPU(struct watchdog_counter *, watchdog_ev);
static DEFINE_PER_CPU(struct watchdog_counter *, dead_event);
static DEFINE_PER_CPU(u64, last_timestamp);
static DEFINE_PER_CPU(unsigned int, nmi_rearmed);
static struct cpumask dead_events_mask;
static atomic_t watchdog_cpus;
static unsigned long hardlockup_allcpu_dumped;
static u64 watchdog_hrtimer_sample_threshold;

const struct watchdog_counter_ops *watchdog_counter_backend;

void arch_touch_nmi_watchdog(void)
{
	raw_cpu_write(watchdog_nmi_touch, true);
}

void watchdog_update_hrtimer_threshold(u64 period)
{
	watchdog_hrtimer_sample_threshold = period * 2;
}

/* Cycles in watchdog_thresh seconds. */
static u64 hw_nmi_get_sample_period(int thresh)
{
	return (u64)(cpu_khz ? cpu_khz : tsc_khz) * 1000 * (u64)thresh;
}

/* Overflows closer together than twice the timer period are mostly ignored. */
static bool watchdog_check_timestamp(void)
{
	u64 delta, now = ktime_get_mono_fast_ns();

	delta = now - __this_cpu_read(last_timestamp);
	if (delta < watchdog_hrtimer_sample_threshold) {
		unsigned int rearmed = __this_cpu_read(nmi_rearmed) + 1;

		__this_cpu_write(nmi_rearmed, rearmed);
		if (rearmed < 10)
			return false;
	}
	__this_cpu_write(nmi_rearmed, 0);
	__this_cpu_write(last_timestamp, now);
	return true;
}

/* NMI context: the counter overflowed on this CPU. */
void watchdog_overflow_callback(struct watchdog_counter *event, struct pt_regs *regs)
{
	if (event)
		event->interrupts = 0;

	if (!watchdog_check_timestamp())
		return;

	if (__this_cpu_read(watchdog_nmi_touch)) {
		__this_cpu_write(watchdog_nmi_touch, false);
		return;
	}

	if (!is_hardlockup()) {
		__this_cpu_write(hard_watchdog_warn, false);
		return;
	}

	/* One report per lockup. */
	if (__this_cpu_read(hard_watchdog_warn))
		return;

	printk(KERN_EMERG pr_fmt("Watchdog detected hard LOCKUP on cpu %d\n"), smp_processor_id());
	dump_stack();

	if (sysctl_hardlockup_all_cpu_backtrace &&
	    !(__atomic_fetch_or(&hardlockup_allcpu_dumped, 1UL, __ATOMIC_SEQ_CST) & 1UL))
		trigger_allbutself_cpu_backtrace();

	if (hardlockup_panic)
		nmi_panic(regs, "Hard LOCKUP");

	__this_cpu_write(hard_watchdog_warn, true);
}

static int hardlockup_detector_event_create(void)
{
	unsigned int cpu = smp_processor_id();
	struct watchdog_counter *evt;
	long err;

	if (!watchdog_counter_backend)
		return -ENOENT;
	evt = watchdog_counter_backend->create(cpu, hw_nmi_get_sample_period(watchdog_thresh),
					       watchdog_overflow_callback, &err);
	if (!evt) {
		pr_debug("Perf event create on CPU %d failed with %ld\n", cpu, err);
		return (int)err;
	}
	this_cpu_write(watchdog_ev, evt);
	return 0;
}

void hardlockup_detector_perf_enable(void)
{
	if (hardlockup_detector_event_create())
		return;

	if (atomic_inc_return(&watchdog_cpus) == 1)
		pr_info("Enabled. Permanently consumes one hw-PMU counter.\n");

	this_cpu_write(nmi_rearmed, 0);
	this_cpu_write(last_timestamp, ktime_get_mono_fast_ns());
	watchdog_counter_backend->enable(this_cpu_read(watchdog_ev));
}

void hardlockup_detector_perf_disable(void)
{
	struct watchdog_counter *event = this_cpu_read(watchdog_ev);

	if (event) {
		watchdog_counter_backend->disable(event);
		this_cpu_write(watchdog_ev, nullptr);
		this_cpu_write(dead_event, event);
		cpumask_set_cpu(smp_processor_id(), &dead_events_mask);
		atomic_dec(&watchdog_cpus);
	}
}

void hardlockup_detector_perf_cleanup(void)
{
	unsigned int cpu;

	for_each_cpu(cpu, &dead_events_mask) {
		struct watchdog_counter *event = per_cpu(dead_event, cpu);

		if (event)
			watchdog_counter_backend->release(event);
		per_cpu(dead_event, cpu) = nullptr;
	}
	cpumask_clear(&dead_events_mask);
}

void hardlockup_detector_perf_stop(void)
{
	unsigned int cpu;

	for_each_online_cpu(cpu) {
		struct watchdog_counter *event = per_cpu(watchdog_ev, cpu);

		if (event)
			watchdog_counter_backend->disable(event);
	}
}

void hardlockup_detector_perf_restart(void)
{
	unsigned int cpu;

	if (!(watchdog_enabled & NMI_WATCHDOG_ENABLED))
		return;
	for_each_online_cpu(cpu) {
		struct watchdog_counter *event = per_cpu(watchdog_ev, cpu);

		if (event)
			watchdog_counter_backend->enable(event);
	}
}

/* Boot probe: one counter on this CPU proves that they can be had. */
int hardlockup_detector_perf_init(void)
{
	preempt_disable();
	int ret = hardlockup_detector_event_create();
	if (ret) {
		preempt_enable();
		pr_info("Perf NMI watchdog permanently disabled\n");
		return ret;
	}
	watchdog_counter_backend->release(this_cpu_read(watchdog_ev));
	this_cpu_write(watchdog_ev, nullptr);
	preempt_enable();
	return 0;
}
