// SPDX-License-Identifier: GPL-2.0
/*
 * The Hyper-V reference clock as a clock source. With the reference TSC
 * page the count is the TSC scaled and offset by factors the hypervisor
 * keeps in the page; while the page is invalid (sequence 0) the count is
 * read from its register instead.
 */
#include <tarvo/kernel.h>
#include <tarvo/clocksource.h>
#include <tarvo/printk.h>
#include <asm/msr.h>
#include <asm/processor.h>
#include <asm/page.h>
#include <asm/hyperv_timer.h>

struct ms_hyperv_info ms_hyperv;
bool hv_root_partition;

static struct ms_hyperv_tsc_page tsc_pg __attribute__((aligned(4096)));
static u64 hv_sched_clock_offset;
static bool hv_registered;

static u64 read_ref_count_msr(void)
{
	u64 v = 0;

	if (rdmsrl_safe(HV_X64_MSR_TIME_REF_COUNT, &v))
		return 0;
	return v;
}

u64 (*hv_read_reference_counter)(void) = read_ref_count_msr;

struct ms_hyperv_tsc_page *hv_get_tsc_page(void)
{
	return &tsc_pg;
}

static u64 read_hv_clock_tsc(void)
{
	u64 time = hv_read_tsc_page_tsc(&tsc_pg, rdtsc_ordered);

	if (time == VDSO_NO_COUNTER)
		time = hv_read_reference_counter();
	return time;
}

static u64 read_hv_clock_tsc_cs(struct clocksource *arg)
{
	return read_hv_clock_tsc();
}

static u64 read_hv_clock_msr_cs(struct clocksource *arg)
{
	return hv_read_reference_counter();
}

static u64 (*hv_sched_read)(void);

/* Nanoseconds since the clock was installed. */
u64 hv_sched_clock_read(void)
{
	return hv_sched_read ? (hv_sched_read() - hv_sched_clock_offset) * 100 : 0;
}

void hv_adj_sched_clock_offset(u64 offset)
{
	hv_sched_clock_offset -= offset;
}

static void tsc_page_enable(void)
{
	u64 v = 0;

	rdmsrl_safe(HV_X64_MSR_REFERENCE_TSC, &v);
	v = (v & 0xffe) | 1 | __pa(&tsc_pg);
	wrmsrl_safe(HV_X64_MSR_REFERENCE_TSC, v);
}

static void suspend_hv_clock_tsc(struct clocksource *arg)
{
	u64 v = 0;

	rdmsrl_safe(HV_X64_MSR_REFERENCE_TSC, &v);
	wrmsrl_safe(HV_X64_MSR_REFERENCE_TSC, v & ~1ULL);
}

static void resume_hv_clock_tsc(struct clocksource *arg)
{
	tsc_page_enable();
}

static int hv_cs_enable(struct clocksource *cs)
{
	vclocks_set_used(VDSO_CLOCKMODE_HVCLOCK);
	return 0;
}

struct clocksource hyperv_cs_tsc = {
	.read = read_hv_clock_tsc_cs,
	.mask = CLOCKSOURCE_MASK(64),
	.name = "hyperv_clocksource_tsc_page",
	.rating = 500,
	.vdso_clock_mode = VDSO_CLOCKMODE_HVCLOCK,
	.flags = CS_FLAG_CONTINUOUS,
	.enable = hv_cs_enable,
	.suspend = suspend_hv_clock_tsc,
	.resume = resume_hv_clock_tsc,
};

struct clocksource hyperv_cs_msr = {
	.read = read_hv_clock_msr_cs,
	.mask = CLOCKSOURCE_MASK(64),
	.name = "hyperv_clocksource_msr",
	.rating = 500,
	.flags = CS_FLAG_CONTINUOUS,
};

void hv_init_clocksource(void)
{
	if (hv_registered)
		return;
	/* A TSC the guest may use as is ranks above the page. */
	int rating = (ms_hyperv.features & HV_ACCESS_TSC_INVARIANT) ? 250 : 500;
	hyperv_cs_tsc.rating = rating;
	hyperv_cs_msr.rating = rating;

	if ((ms_hyperv.features & HV_MSR_REFERENCE_TSC_AVAILABLE) && !hv_root_partition) {
		tsc_page_enable();
		clocksource_register_hz(&hyperv_cs_tsc, HV_CLOCK_HZ);
		hv_sched_read = read_hv_clock_tsc;
	} else if (ms_hyperv.features & HV_MSR_TIME_REF_COUNT_AVAILABLE) {
		clocksource_register_hz(&hyperv_cs_msr, HV_CLOCK_HZ);
		hv_sched_read = hv_read_reference_counter;
	} else {
		return;
	}
	hv_sched_clock_offset = hv_sched_read();
	hv_registered = true;
}

/* Undo hv_init_clocksource (the clock was handed over by its detection). */
void hv_remove_clocksource(void)
{
	if (!hv_registered)
		return;
	if (hv_sched_read == read_hv_clock_tsc) {
		clocksource_unregister(&hyperv_cs_tsc);
		suspend_hv_clock_tsc(&hyperv_cs_tsc);
	} else {
		clocksource_unregister(&hyperv_cs_msr);
	}
	hv_sched_read = nullptr;
	hv_registered = false;
}
