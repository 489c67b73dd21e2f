/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The time-stamp counter: its frequencies and the scheduler clock on it. */
#include <tarvo/types.h>
#include <asm/processor.h>

struct cyc2ns_data {
	u32 cyc2ns_mul;
	u32 cyc2ns_shift;
	u64 cyc2ns_offset;
};

extern unsigned int cpu_khz;
extern unsigned int tsc_khz;
extern int tsc_clocksource_reliable;

extern "C" {
void tsc_early_init(void);
void tsc_init(void);
void mark_tsc_unstable(const char *reason);
int check_tsc_unstable(void);
int unsynchronized_tsc(void);
u64 native_sched_clock(void);
u64 native_sched_clock_from_tsc(u64 tsc);
unsigned long native_calibrate_cpu_early(void);
unsigned long native_calibrate_tsc(void);
u64 trace_clock_x86_tsc(void);
/* kHz of the TSC measured against the PIT in at most 50 ms, or 0. */
unsigned long quick_pit_calibrate(void);
/* kHz from cycles counted over a reference interval (tests). */
u64 calc_hpet_ref(u64 deltatsc, u64 hpet1, u64 hpet2, u32 hpet_period_fs);
u64 calc_pmtimer_ref(u64 deltatsc, u64 pm1, u64 pm2);
void tsc_cyc2ns_scale(unsigned long khz, u64 tsc_now, struct cyc2ns_data *out, u64 ns_now);

/* Synchronisation between processors and the IA32_TSC_ADJUST register. */
bool tsc_store_and_check_tsc_adjust(bool bootcpu);
void tsc_verify_tsc_adjust(bool resume);
void check_tsc_sync_source(int cpu);
void check_tsc_sync_target(void);
void mark_tsc_async_resets(const char *reason);
}
