// SPDX-License-Identifier: GPL-2.0
/*
 * Time from the hypervisor's per-CPU records. Each record is read under its
 * version number; without the stable flag the result is kept from going
 * backwards across CPUs by a global high-water mark.
 */
#include <tarvo/kernel.h>
#include <tarvo/atomic.h>
#include <tarvo/bug.h>
#include <tarvo/printk.h>
#include <tarvo/time64.h>
#include <tarvo/clocksource.h>
#include <tarvo/nmi.h>
#include "../include/asm/processor.h"
#include "../include/asm/pvclock.h"
#include "../include/asm/vdso_datapage.h"

extern "C" void rcu_cpu_stall_reset(void);

static u8 valid_flags;
static atomic64_t last_value;
static struct pvclock_vsyscall_time_info *pvti_cpu0_va;

void pvclock_set_flags(u8 flags)
{
	valid_flags = flags;
}

unsigned long pvclock_tsc_khz(struct pvclock_vcpu_time_info *src)
{
	u64 pv_tsc_khz = 1000000ULL << 32;

	if (!src->tsc_to_system_mul)
		return 0;
	pv_tsc_khz /= src->tsc_to_system_mul;
	if (src->tsc_shift < 0)
		pv_tsc_khz <<= -src->tsc_shift;
	else
		pv_tsc_khz >>= src->tsc_shift;
	return (unsigned long)pv_tsc_khz;
}

/* A stopped guest must not take the pause for a stall. */
void pvclock_touch_watchdogs(void)
{
	touch_softlockup_watchdog_sync();
	clocksource_touch_watchdog();
	rcu_cpu_stall_reset();
	reset_hung_task_detector();
}

void pvclock_resume(void)
{
	atomic64_set(&last_value, 0);
}

u8 pvclock_read_flags(struct pvclock_vcpu_time_info *src)
{
	unsigned version;
	u8 flags;

	do {
		version = pvclock_read_begin(src);
		flags = __atomic_load_n(&src->flags, __ATOMIC_RELAXED);
	} while (pvclock_read_retry(src, version));
	return flags & valid_flags;
}

static u64 __pvclock_clocksource_read(struct pvclock_vcpu_time_info *src, bool dowd)
{
	unsigned version;
	u64 ret;
	u8 flags;

	do {
		version = pvclock_read_begin(src);
		ret = __pvclock_read_cycles(src, rdtsc_ordered());
		flags = src->flags;
	} while (pvclock_read_retry(src, version));

	if (dowd && (flags & PVCLOCK_GUEST_STOPPED)) {
		__atomic_fetch_and(&src->flags, (u8)~PVCLOCK_GUEST_STOPPED, __ATOMIC_RELAXED);
		pvclock_touch_watchdogs();
	}

	if ((valid_flags & PVCLOCK_TSC_STABLE_BIT) && (flags & PVCLOCK_TSC_STABLE_BIT))
		return ret;

	/*
	 * Records of different CPUs may lag each other a little; never give
	 * out a time below one already given.
	 */
	long last = atomic64_read(&last_value);
	do {
		if (ret <= (u64)last)
			return (u64)last;
	} while (!atomic64_try_cmpxchg(&last_value, &last, (long)ret));
	return ret;
}

u64 pvclock_clocksource_read(struct pvclock_vcpu_time_info *src)
{
	return __pvclock_clocksource_read(src, true);
}

void pvclock_read_wallclock(struct pvclock_wall_clock *wall_clock, struct pvclock_vcpu_time_info *vcpu_time,
			    struct timespec64 *ts)
{
	u32 version, sec, nsec;
	u64 delta;

	do {
		version = __atomic_load_n(&wall_clock->version, __ATOMIC_ACQUIRE);
		sec = __atomic_load_n(&wall_clock->sec, __ATOMIC_RELAXED);
		nsec = __atomic_load_n(&wall_clock->nsec, __ATOMIC_RELAXED);
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
	} while ((version & 1) || version != __atomic_load_n(&wall_clock->version, __ATOMIC_RELAXED));

	delta = pvclock_clocksource_read(vcpu_time);	/* time since guest start */
	delta += (u64)sec * NSEC_PER_SEC + nsec;
	ts->tv_sec = (time64_t)(delta / NSEC_PER_SEC);
	ts->tv_nsec = (long)(delta % NSEC_PER_SEC);
}

void pvclock_set_pvti_cpu0_va(struct pvclock_vsyscall_time_info *pvti)
{
	WARN_ON(vclock_was_used(VDSO_CLOCKMODE_PVCLOCK));
	pvti_cpu0_va = pvti;
}

struct pvclock_vsyscall_time_info *pvclock_get_pvti_cpu0_va(void)
{
	return pvti_cpu0_va;
}
