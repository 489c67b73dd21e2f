/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The Hyper-V reference clock: a 10 MHz count, read through a shared page
 * scaled from the TSC, or through a register. */
#include <tarvo/types.h>
#include <asm/vdso_datapage.h>

#define HV_X64_MSR_TIME_REF_COUNT	0x40000020
#define HV_X64_MSR_REFERENCE_TSC	0x40000021

#define HV_MSR_TIME_REF_COUNT_AVAILABLE	(1u << 1)
#define HV_MSR_SYNTIMER_AVAILABLE	(1u << 3)
#define HV_MSR_REFERENCE_TSC_AVAILABLE	(1u << 9)
#define HV_ACCESS_TSC_INVARIANT		(1u << 15)

#define HV_CLOCK_HZ	10000000u

struct ms_hyperv_info {
	u32 features;
	u32 misc_features;
};

struct clocksource;

extern "C" {
/* Filled by the hypervisor detection before hv_init_clocksource. */
extern struct ms_hyperv_info ms_hyperv;
extern bool hv_root_partition;
/* The register read of the count; replaceable where the register is not. */
extern u64 (*hv_read_reference_counter)(void);
extern struct clocksource hyperv_cs_tsc, hyperv_cs_msr;

void hv_init_clocksource(void);
void hv_remove_clocksource(void);
struct ms_hyperv_tsc_page *hv_get_tsc_page(void);
void hv_adj_sched_clock_offset(u64 offset);
u64 hv_sched_clock_read(void);
}
