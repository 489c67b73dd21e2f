/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Reading the hypervisor's per-CPU time records: counter delta, scaled by
 * the record's 32.32 factor after its binary shift, added to its base.
 */
#include <tarvo/types.h>
#include <tarvo/atomic.h>
#include <tarvo/time64.h>
#include "pvclock-abi.h"

struct clocksource;

/* A record padded to a cache line, so that each CPU's has its own. */
struct pvclock_vsyscall_time_info {
	struct pvclock_vcpu_time_info pvti;
} __attribute__((__aligned__(64)));

#define PVTI_SIZE sizeof(struct pvclock_vsyscall_time_info)

static __always_inline u64 pvclock_scale_delta(u64 delta, u32 mul_frac, int shift)
{
	if (shift < 0)
		delta >>= -shift;
	else
		delta <<= shift;
	return (u64)(((unsigned __int128)delta * mul_frac) >> 32);
}

static __always_inline unsigned pvclock_read_begin(const struct pvclock_vcpu_time_info *src)
{
	unsigned version = __atomic_load_n(&src->version, __ATOMIC_ACQUIRE) & ~1u;
	return version;
}

static __always_inline bool pvclock_read_retry(const struct pvclock_vcpu_time_info *src, unsigned version)
{
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	return version != __atomic_load_n(&src->version, __ATOMIC_RELAXED);
}

/* Nanoseconds the record gives for counter value tsc. */
static __always_inline u64 __pvclock_read_cycles(const struct pvclock_vcpu_time_info *src, u64 tsc)
{
	u64 delta = tsc - src->tsc_timestamp;
	return src->system_time + pvclock_scale_delta(delta, src->tsc_to_system_mul, src->tsc_shift);
}

extern "C" {
u64 pvclock_clocksource_read(struct pvclock_vcpu_time_info *src);
u8 pvclock_read_flags(struct pvclock_vcpu_time_info *src);
void pvclock_set_flags(u8 flags);
unsigned long pvclock_tsc_khz(struct pvclock_vcpu_time_info *src);
void pvclock_read_wallclock(struct pvclock_wall_clock *wall, struct pvclock_vcpu_time_info *vcpu,
			    struct timespec64 *ts);
void pvclock_resume(void);
void pvclock_touch_watchdogs(void);
void pvclock_set_pvti_cpu0_va(struct pvclock_vsyscall_time_info *pvti);
struct pvclock_vsyscall_time_info *pvclock_get_pvti_cpu0_va(void);

/* The paravirtual clock source over per-CPU records (kvmclock.cpp). */
int kvmclock_register_records(struct pvclock_vsyscall_time_info *records, unsigned int nr,
			      struct pvclock_wall_clock *wall);
void kvmclock_unregister_records(void);
void kvm_get_wallclock(struct timespec64 *now);
extern struct clocksource kvm_clock;
}
