// SPDX-License-Identifier: GPL-2.0
/*
 * The soft-lockup detector and the common control of both lockup detectors.
 *
 * Every watched CPU runs a high-resolution timer. Each tick queues a small
 * job on the CPU's stopper thread (the highest priority there is); its
 * running proves the CPU still schedules. A CPU whose job has not run for
 * more than twice the threshold is reported. The same tick is what the
 * hard-lockup check (watchdog_perf.cpp) looks for from its NMI.
 *
 * Times are in units of 2^30 ns (about a second).
 */
#include <tarvo/kernel.h>
#include <asm/traps.h>
#include <asm/irq_regs.h>
#include <tarvo/jiffies.h>
#include <tarvo/string.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/cpu.h>
#include <tarvo/smp.h>
#include <tarvo/sched.h>
#include <tarvo/hrtimer.h>
#include <tarvo/completion.h>
#include <tarvo/stop_machine.h>
#include <tarvo/mutex.h>
#include <tarvo/bug.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>
#include <tarvo/sched/isolation.h>
#include <tarvo/nmi.h>

#undef pr_fmt
#define pr_fmt(fmt) "watchdog: " fmt

static DEFINE_MUTEX(watchdog_mutex);

int watchdog_user_enabled = 1;
int nmi_watchdog_user_enabled = 1;
int soft_watchdog_user_enabled = 1;
int watchdog_thresh = 10;
int softlockup_panic;
int sysctl_softlockup_all_cpu_backtrace;
int hardlockup_panic;
int sysctl_hardlockup_all_cpu_backtrace;
int nmi_watchdog_available;
unsigned long watchdog_enabled;

static u64 sample_period;
static struct cpumask watchdog_cpumask;
static struct cpumask watchdog_allowed_mask;
static bool softlockup_initialized;
static unsigned long soft_lockup_nmi_warn;

static DEFINE_PER_CPU(unsigned long, watchdog_touch_ts);
static DEFINE_PER_CPU(unsigned long, watchdog_report_ts);
static DEFINE_PER_CPU(bool, softlockup_touch_sync);
static DEFINE_PER_CPU(unsigned long, hrtimer_interrupts);
static DEFINE_PER_CPU(unsigned long, hrtimer_interrupts_saved);
static DEFINE_PER_CPU(struct completion, softlockup_completion);
static DEFINE_PER_CPU(struct cpu_stop_work, softlockup_stop_work);
static DEFINE_PER_CPU(struct hrtimer, watchdog_hrtimer);

#define SOFTLOCKUP_DELAY_REPORT ULONG_MAX

/* ---- boot options ---- */

void hardlockup_detector_disable(void)
{
	nmi_watchdog_user_enabled = 0;
}

static int __init hardlockup_panic_setup(char *str)
{
	if (!str)
		return 1;
	if (!strncmp(str, "panic", 5))
		hardlockup_panic = 1;
	else if (!strncmp(str, "nopanic", 7))
		hardlockup_panic = 0;
	else if (!strncmp(str, "0", 1))
		nmi_watchdog_user_enabled = 0;
	else if (!strncmp(str, "1", 1))
		nmi_watchdog_user_enabled = 1;
	return 1;
}
__setup("nmi_watchdog=", hardlockup_panic_setup);

static int __init nowatchdog_setup(char *str)
{
	watchdog_user_enabled = 0;
	return 1;
}
__setup("nowatchdog", nowatchdog_setup);

static int __init nosoftlockup_setup(char *str)
{
	soft_watchdog_user_enabled = 0;
	return 1;
}
__setup("nosoftlockup", nosoftlockup_setup);

static int __init softlockup_panic_setup(char *str)
{
	if (str)
		softlockup_panic = (int)simple_strtoul(str, nullptr, 0);
	return 1;
}
__setup("softlockup_panic=", softlockup_panic_setup);

static int __init watchdog_thresh_setup(char *str)
{
	if (str)
		get_option(&str, &watchdog_thresh);
	return 1;
}
__setup("watchdog_thresh=", watchdog_thresh_setup);

/* ---- the hard-lockup side's hooks ---- */

static void watchdog_nmi_enable(unsigned int cpu)
{
	hardlockup_detector_perf_enable();
}

static void watchdog_nmi_disable(unsigned int cpu)
{
	hardlockup_detector_perf_disable();
}

static int watchdog_nmi_probe(void)
{
	return hardlockup_detector_perf_init();
}

/* The tick count has not moved since the last look: interrupts are off. */
bool is_hardlockup(void)
{
	unsigned long hrint = __this_cpu_read(hrtimer_interrupts);

	if (__this_cpu_read(hrtimer_interrupts_saved) == hrint)
		return true;
	__this_cpu_write(hrtimer_interrupts_saved, hrint);
	return false;
}

/* ---- touching ---- */

void touch_softlockup_watchdog_sched(void)
{
	raw_cpu_write(watchdog_report_ts, SOFTLOCKUP_DELAY_REPORT);
}

void touch_softlockup_watchdog(void)
{
	touch_softlockup_watchdog_sched();
}

void touch_softlockup_watchdog_sync(void)
{
	__this_cpu_write(softlockup_touch_sync, true);
	__this_cpu_write(watchdog_report_ts, SOFTLOCKUP_DELAY_REPORT);
}

void touch_all_softlockup_watchdogs(void)
{
	unsigned int cpu;

	for_each_cpu(cpu, &watchdog_allowed_mask)
		per_cpu(watchdog_report_ts, cpu) = SOFTLOCKUP_DELAY_REPORT;
}

/* ---- the per-CPU timer ---- */

static unsigned long get_timestamp(void)
{
	return (unsigned long)(running_clock() >> 30LL);
}

static void update_touch_ts(void)
{
	__this_cpu_write(watchdog_touch_ts, get_timestamp());
	__this_cpu_write(watchdog_report_ts, get_timestamp());
}

/* Seconds stuck, or 0. */
static unsigned int is_softlockup(unsigned long touch_ts, unsigned long period_ts, unsigned long now)
{
	if ((watchdog_enabled & SOFT_WATCHDOG_ENABLED) && watchdog_thresh) {
		if (time_after(now, period_ts + (unsigned long)(2 * watchdog_thresh)))
			return (unsigned int)(now - touch_ts);
	}
	return 0;
}

static int softlockup_fn(void *data)
{
	update_touch_ts();
	complete(this_cpu_ptr(&softlockup_completion));
	return 0;
}

static enum hrtimer_restart watchdog_timer_fn(struct hrtimer *hrtimer)
{
	unsigned long touch_ts, period_ts, now;
	unsigned int duration;

	if (!watchdog_enabled)
		return HRTIMER_NORESTART;

	__this_cpu_inc(hrtimer_interrupts);

	/* The stopper's job proves this CPU schedules. */
	if (completion_done(this_cpu_ptr(&softlockup_completion))) {
		reinit_completion(this_cpu_ptr(&softlockup_completion));
		stop_one_cpu_nowait(smp_processor_id(), softlockup_fn, nullptr, this_cpu_ptr(&softlockup_stop_work));
	}

	hrtimer_forward_now(hrtimer, ns_to_ktime(sample_period));

	now = get_timestamp();
	touch_ts = __this_cpu_read(watchdog_touch_ts);
	period_ts = READ_ONCE(*this_cpu_ptr(&watchdog_report_ts));

	/* Touched: a new reporting period starts. */
	if (period_ts == SOFTLOCKUP_DELAY_REPORT) {
		if (unlikely(__this_cpu_read(softlockup_touch_sync))) {
			__this_cpu_write(softlockup_touch_sync, false);
			sched_clock_tick();
		}
		update_touch_ts();
		__this_cpu_write(watchdog_report_ts, now);
		return HRTIMER_RESTART;
	}

	duration = is_softlockup(touch_ts, period_ts, now);
	if (unlikely(duration)) {
		if (sysctl_softlockup_all_cpu_backtrace) {
			/* Another CPU is dumping everyone already. */
			if (__atomic_fetch_or(&soft_lockup_nmi_warn, 1UL, __ATOMIC_ACQUIRE) & 1UL)
				return HRTIMER_RESTART;
		}
		/* The next report for this lockup needs another full period. */
		__this_cpu_write(watchdog_report_ts, now);

		printk(KERN_EMERG pr_fmt("BUG: soft lockup - CPU#%d stuck for %us! [%s:%d]\n"), smp_processor_id(),
		       duration, current->comm, current->pid);
		struct pt_regs *regs = get_irq_regs();
		if (regs)
			show_regs(regs);
		else
			dump_stack();

		if (sysctl_softlockup_all_cpu_backtrace) {
			trigger_allbutself_cpu_backtrace();
			__atomic_fetch_and(&soft_lockup_nmi_warn, ~1UL, __ATOMIC_RELEASE);
		}

		add_taint(TAINT_SOFTLOCKUP, LOCKDEP_STILL_OK);
		if (softlockup_panic)
			panic("softlockup: hung tasks");
	}
	return HRTIMER_RESTART;
}

static void watchdog_enable(unsigned int cpu)
{
	struct hrtimer *hrtimer = this_cpu_ptr(&watchdog_hrtimer);
	struct completion *done = this_cpu_ptr(&softlockup_completion);

	WARN_ON_ONCE(cpu != smp_processor_id());

	init_completion(done);
	complete(done);

	hrtimer_init(hrtimer, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	hrtimer->function = watchdog_timer_fn;
	hrtimer_start(hrtimer, ns_to_ktime(sample_period), HRTIMER_MODE_REL_PINNED_HARD);

	update_touch_ts();
	if (watchdog_enabled & NMI_WATCHDOG_ENABLED)
		watchdog_nmi_enable(cpu);
}

/* On the CPU itself; the caller then waits for its last stopper job. */
static void watchdog_disable(unsigned int cpu)
{
	struct hrtimer *hrtimer = this_cpu_ptr(&watchdog_hrtimer);

	WARN_ON_ONCE(cpu != smp_processor_id());
	watchdog_nmi_disable(cpu);
	hrtimer_cancel(hrtimer);
}

static void softlockup_stop_fn(void *data)
{
	watchdog_disable(smp_processor_id());
}

static void softlockup_start_fn(void *data)
{
	watchdog_enable(smp_processor_id());
}

static void softlockup_stop_all(void)
{
	unsigned int cpu;

	if (!softlockup_initialized)
		return;
	for_each_cpu(cpu, &watchdog_allowed_mask) {
		smp_call_function_single((int)cpu, softlockup_stop_fn, nullptr, 1);
		wait_for_completion(per_cpu_ptr(&softlockup_completion, cpu));
	}
	cpumask_clear(&watchdog_allowed_mask);
}

static void softlockup_start_all(void)
{
	unsigned int cpu;

	cpumask_copy(&watchdog_allowed_mask, &watchdog_cpumask);
	for_each_cpu(cpu, &watchdog_allowed_mask) {
		if (cpu_online(cpu))
			smp_call_function_single((int)cpu, softlockup_start_fn, nullptr, 1);
	}
}

int lockup_detector_online_cpu(unsigned int cpu)
{
	if (cpumask_test_cpu(cpu, &watchdog_allowed_mask)) {
		preempt_disable();
		watchdog_enable(cpu);
		preempt_enable();
	}
	return 0;
}

int lockup_detector_offline_cpu(unsigned int cpu)
{
	if (cpumask_test_cpu(cpu, &watchdog_allowed_mask)) {
		preempt_disable();
		watchdog_disable(cpu);
		preempt_enable();
		wait_for_completion(per_cpu_ptr(&softlockup_completion, cpu));
	}
	return 0;
}

static void lockup_detector_update_enable(void)
{
	watchdog_enabled = 0;
	if (!watchdog_user_enabled)
		return;
	if (nmi_watchdog_available && nmi_watchdog_user_enabled)
		watchdog_enabled |= NMI_WATCHDOG_ENABLED;
	if (soft_watchdog_user_enabled)
		watchdog_enabled |= SOFT_WATCHDOG_ENABLED;
}

static void set_sample_period(void)
{
	/* Five samples per threshold, so a lockup is seen well within 2x. */
	sample_period = (u64)2 * (u64)watchdog_thresh * (NSEC_PER_SEC / 5);
	watchdog_update_hrtimer_threshold(sample_period);
}

static void __lockup_detector_reconfigure(void)
{
	cpus_read_lock();
	softlockup_stop_all();
	set_sample_period();
	lockup_detector_update_enable();
	if (watchdog_enabled && watchdog_thresh)
		softlockup_start_all();
	cpus_read_unlock();
	hardlockup_detector_perf_cleanup();
}

void lockup_detector_reconfigure(void)
{
	mutex_lock(&watchdog_mutex);
	__lockup_detector_reconfigure();
	mutex_unlock(&watchdog_mutex);
}

void lockup_detector_cleanup(void)
{
	mutex_lock(&watchdog_mutex);
	hardlockup_detector_perf_cleanup();
	mutex_unlock(&watchdog_mutex);
}

void lockup_detector_soft_poweroff(void)
{
	watchdog_enabled = 0;
}

/* The settings' writers: a changed value reconfigures both detectors. */
int proc_watchdog_thresh_set(int thresh)
{
	if (thresh < 0 || thresh > 60)
		return -EINVAL;
	mutex_lock(&watchdog_mutex);
	int old = watchdog_thresh;
	watchdog_thresh = thresh;
	if (old != thresh) {
		cpumask_and(&watchdog_cpumask, &watchdog_cpumask, cpu_possible_mask);
		__lockup_detector_reconfigure();
	}
	mutex_unlock(&watchdog_mutex);
	return 0;
}

int proc_watchdog_cpumask_set(const struct cpumask *mask)
{
	mutex_lock(&watchdog_mutex);
	cpumask_and(&watchdog_cpumask, mask, cpu_possible_mask);
	__lockup_detector_reconfigure();
	mutex_unlock(&watchdog_mutex);
	return 0;
}

void lockup_detector_init(void)
{
	cpumask_copy(&watchdog_cpumask, housekeeping_cpumask(HK_TYPE_TIMER));

	if (!watchdog_nmi_probe())
		nmi_watchdog_available = 1;
	lockup_detector_update_enable();

	mutex_lock(&watchdog_mutex);
	__lockup_detector_reconfigure();
	softlockup_initialized = true;
	mutex_unlock(&watchdog_mutex);
}
