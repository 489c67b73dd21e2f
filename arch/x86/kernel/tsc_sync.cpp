// SPDX-License-Identifier: GPL-2.0
/*
 * Keeping the processors' time-stamp counters in step: the per-CPU
 * IA32_TSC_ADJUST offset is recorded when a CPU comes up, repaired when
 * firmware changes it, and every new CPU runs a warp test against the CPU
 * that boots it: both read the TSC in turn under one lock and look for time
 * going backwards. A warp that compensation cannot remove makes the TSC
 * unstable for the whole system.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/atomic.h>
#include <tarvo/spinlock.h>
#include <tarvo/jiffies.h>
#include <tarvo/timer.h>
#include <tarvo/smp.h>
#include <tarvo/nmi.h>
#include <asm/cpufeature.h>
#include <asm/msr.h>
#include <asm/nmi.h>
#include <asm/processor.h>
#include <asm/smp.h>
#include <asm/tsc.h>

#ifndef X86_FEATURE_TSC_ADJUST
#define X86_FEATURE_TSC_ADJUST (9 * 32 + 1)
#endif
#ifndef MSR_IA32_TSC_ADJUST
#define MSR_IA32_TSC_ADJUST 0x0000003b
#endif

struct tsc_adjust {
	s64 bootval;
	s64 adjusted;
	unsigned long nextcheck;
	bool warned;
};

static DEFINE_PER_CPU(struct tsc_adjust, tsc_adjust);
static struct timer_list tsc_sync_check_timer;
static bool tsc_async_resets;

/* Test hook: pretend the processor has no IA32_TSC_ADJUST register. */
bool tsc_adjust_disabled;

static bool cpu_has_tsc_adjust(void)
{
	return !tsc_adjust_disabled && boot_cpu_has(X86_FEATURE_TSC_ADJUST);
}

void mark_tsc_async_resets(const char *reason)
{
	if (tsc_async_resets)
		return;
	tsc_async_resets = true;
	pr_info("tsc: Marking TSC async resets true due to %s\n", reason);
}

void tsc_verify_tsc_adjust(bool resume)
{
	struct tsc_adjust *adj = this_cpu_ptr(&tsc_adjust);
	s64 curval;

	if (!cpu_has_tsc_adjust() || check_tsc_unstable())
		return;
	/* At most once a second, unless resuming. */
	if (!resume && time_before(jiffies, adj->nextcheck))
		return;
	adj->nextcheck = jiffies + HZ;

	rdmsrl(MSR_IA32_TSC_ADJUST, curval);
	if (adj->adjusted == curval)
		return;

	wrmsrl(MSR_IA32_TSC_ADJUST, (u64)adj->adjusted);
	if (!adj->warned || resume) {
		pr_warn("[Firmware Bug]: TSC ADJUST differs: CPU%u %lld --> %lld. Restoring\n",
			smp_processor_id(), (long long)adj->adjusted, (long long)curval);
		adj->warned = true;
	}
}

/* Walks the online CPUs, one every ten minutes. */
#define SYNC_CHECK_INTERVAL (HZ * 600)

static void tsc_sync_check_timer_fn(struct timer_list *unused)
{
	unsigned int next_cpu;

	tsc_verify_tsc_adjust(false);

	next_cpu = cpumask_next(raw_smp_processor_id(), cpu_online_mask);
	if (next_cpu >= nr_cpu_ids)
		next_cpu = cpumask_first(cpu_online_mask);

	tsc_sync_check_timer.expires += SYNC_CHECK_INTERVAL;
	add_timer_on(&tsc_sync_check_timer, (int)next_cpu);
}

static int __init start_sync_check_timer(void)
{
	if (!cpu_has_tsc_adjust() || tsc_clocksource_reliable)
		return 0;
	timer_setup(&tsc_sync_check_timer, tsc_sync_check_timer_fn, 0);
	tsc_sync_check_timer.expires = jiffies + SYNC_CHECK_INTERVAL;
	add_timer(&tsc_sync_check_timer);
	return 0;
}
late_initcall(start_sync_check_timer);

static void tsc_sanitize_first_cpu(struct tsc_adjust *cur, s64 bootval, unsigned int cpu, bool bootcpu)
{
	/*
	 * The boot CPU's offset should be zero; another first CPU of a package
	 * (hot-added) keeps its own. With asynchronous socket resets a non-zero
	 * value may be right.
	 */
	if (bootcpu && bootval != 0) {
		if (likely(!tsc_async_resets)) {
			pr_warn("[Firmware Bug]: TSC ADJUST: CPU%u: %lld force to 0\n", cpu, (long long)bootval);
			wrmsrl(MSR_IA32_TSC_ADJUST, 0);
			bootval = 0;
		} else {
			pr_info("TSC ADJUST: CPU%u: %lld NOT forced to 0\n", cpu, (long long)bootval);
		}
	}
	cur->adjusted = bootval;
}

bool tsc_store_and_check_tsc_adjust(bool bootcpu)
{
	struct tsc_adjust *ref, *cur = this_cpu_ptr(&tsc_adjust);
	unsigned int refcpu, cpu = smp_processor_id();
	const struct cpumask *mask;
	s64 bootval;

	if (!cpu_has_tsc_adjust())
		return false;

	rdmsrl(MSR_IA32_TSC_ADJUST, bootval);
	cur->bootval = bootval;
	cur->nextcheck = jiffies + HZ;
	cur->warned = false;
	cur->adjusted = bootval;

	/* Another online CPU of this package is the reference. */
	mask = topology_core_cpumask(cpu);
	refcpu = mask ? cpumask_any_but(mask, cpu) : nr_cpu_ids;
	if (refcpu >= nr_cpu_ids) {
		tsc_sanitize_first_cpu(cur, bootval, cpu, bootcpu);
		return false;
	}

	ref = per_cpu_ptr(&tsc_adjust, refcpu);
	if (bootval != ref->bootval)
		printk_once(KERN_WARNING "[Firmware Bug]: TSC ADJUST differs within socket(s), fixing all errors\n");
	/* The package's value wins; the warp test is not needed then. */
	if (bootval != ref->adjusted) {
		cur->adjusted = ref->adjusted;
		wrmsrl(MSR_IA32_TSC_ADJUST, (u64)ref->adjusted);
	}
	return true;
}

/* ---- the warp test, between exactly two CPUs ---- */

static atomic_t start_count;
static atomic_t stop_count;
static atomic_t skip_test;
static atomic_t test_runs;

static DEFINE_RAW_SPINLOCK(sync_lock);
static u64 last_tsc;
static u64 max_warp;
static int nr_warps;
static int random_warps;

static u64 check_tsc_warp(unsigned int timeout_ms)
{
	u64 start, now, end, cur_max_warp = 0;
	int i, cur_warps = 0;

	start = rdtsc_ordered();
	end = start + (u64)tsc_khz * timeout_ms;

	for (i = 0;; i++) {
		u64 prev;

		raw_spin_lock(&sync_lock);
		prev = last_tsc;
		now = rdtsc_ordered();
		last_tsc = now;
		raw_spin_unlock(&sync_lock);

		/* Time-out check every eighth pass; the watchdogs are told we are alive. */
		if (unlikely(!(i & 7))) {
			if (now > end || i > 10000000)
				break;
			cpu_relax();
			touch_nmi_watchdog();
		}
		if (unlikely(prev > now)) {
			raw_spin_lock(&sync_lock);
			max_warp = max(max_warp, prev - now);
			cur_max_warp = max_warp;
			/* A warp this side did not see coming: the other side's TSC jumps. */
			if (cur_warps != nr_warps)
				random_warps++;
			nr_warps++;
			cur_warps = nr_warps;
			raw_spin_unlock(&sync_lock);
		}
	}
	WARN(!(now - start), "Warning: zero tsc calibration delta: %lld [max: %lld]\n",
	     (long long)(now - start), (long long)(end - start));
	return cur_max_warp;
}

/* A second CPU of a package needs a short look; the first one of a package a longer one. */
static inline unsigned int loop_timeout(int cpu)
{
	return (cpumask_weight(topology_core_cpumask((unsigned int)cpu)) > 1) ? 2 : 20;
}

void check_tsc_sync_source(int cpu)
{
	int cpus = 2;

	if (unsynchronized_tsc())
		return;

	atomic_set(&test_runs, cpu_has_tsc_adjust() ? 3 : 1);
retry:
	while (atomic_read(&start_count) != cpus - 1) {
		if (atomic_read(&skip_test) > 0) {
			atomic_set(&skip_test, 0);
			return;
		}
		cpu_relax();
	}
	atomic_inc(&start_count);

	check_tsc_warp(loop_timeout(cpu));

	while (atomic_read(&stop_count) != cpus - 1)
		cpu_relax();

	if (!nr_warps) {
		atomic_set(&test_runs, 0);
		pr_debug("TSC synchronization [CPU#%d -> CPU#%d]: passed\n", smp_processor_id(), cpu);
	} else if (atomic_dec_and_test(&test_runs) || random_warps) {
		atomic_set(&test_runs, 0);
		pr_warn("TSC synchronization [CPU#%d -> CPU#%d]:\n", smp_processor_id(), cpu);
		pr_warn("Measured %lld cycles TSC warp between CPUs, turning off TSC clock.\n",
			(long long)max_warp);
		if (random_warps)
			pr_warn("TSC warped randomly between CPUs\n");
		mark_tsc_unstable("check_tsc_sync_source failed");
	}

	/* Clean state for the next attempt or the next CPU. */
	atomic_set(&start_count, 0);
	random_warps = 0;
	nr_warps = 0;
	max_warp = 0;
	last_tsc = 0;

	/* Let the target go. */
	atomic_inc(&stop_count);

	if (atomic_read(&test_runs) > 0)
		goto retry;
}

void check_tsc_sync_target(void)
{
	struct tsc_adjust *cur = this_cpu_ptr(&tsc_adjust);
	unsigned int cpu = smp_processor_id();
	u64 cur_max_warp, gbl_max_warp;
	int cpus = 2;

	if (unsynchronized_tsc())
		return;

	/* A CPU set in line with its package, or a TSC declared reliable, skips the test. */
	if (tsc_store_and_check_tsc_adjust(false) || tsc_clocksource_reliable) {
		atomic_inc(&skip_test);
		return;
	}
retry:
	atomic_inc(&start_count);
	while (atomic_read(&start_count) != cpus)
		cpu_relax();

	cur_max_warp = check_tsc_warp(loop_timeout((int)cpu));
	gbl_max_warp = max_warp;

	atomic_inc(&stop_count);
	while (atomic_read(&stop_count) != cpus)
		cpu_relax();
	atomic_set(&stop_count, 0);

	if (!atomic_read(&test_runs))
		return;

	/*
	 * Compensate: a warp seen here means this TSC is behind; none seen here
	 * means the source saw this one ahead.
	 */
	if (!cur_max_warp)
		cur_max_warp = -gbl_max_warp;
	cur->adjusted += (s64)cur_max_warp;
	pr_warn("TSC ADJUST compensate: CPU%u observed %lld warp. Adjust: %lld\n", cpu,
		(long long)cur_max_warp, (long long)cur->adjusted);
	wrmsrl(MSR_IA32_TSC_ADJUST, (u64)cur->adjusted);
	goto retry;
}
