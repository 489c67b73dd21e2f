// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include "arch/x86/include/asm/pvclock.h"
#include "arch/x86/include/asm/vdso_datapage.h"

/* What the paravirtual reader touches when a paused guest resumes. */
static int touched;
extern "C" void touch_softlockup_watchdog_sync(void) { touched++; }
extern "C" void clocksource_touch_watchdog(void) { touched++; }
extern "C" void rcu_cpu_stall_reset(void) { touched++; }
extern "C" void reset_hung_task_detector(void) { touched++; }
unsigned int vclocks_used;

namespace {

TEST(pvclock, scaling_follows_shift_and_wide_product)
{
	struct { u64 delta; u32 mul; int shift; u64 want; } cases[] = {
		{ 1000, 1u << 31, 0, 500 },			/* half a ns per count */
		{ 1000, 1u << 31, -1, 250 },			/* shift -1 halves the delta first */
		{ 1000, 1u << 31, 2, 2000 },
		{ 1ULL << 40, 0xffffffffu, 0, (1ULL << 40) - (1ULL << 8) },	/* the product needs 72 bits */
		{ 7, 0, 0, 0 },
	};
	for (auto &c : cases)
		EXPECT_EQ(pvclock_scale_delta(c.delta, c.mul, c.shift), c.want) << c.delta << " " << c.shift;

	struct pvclock_vcpu_time_info r = {};
	r.tsc_timestamp = 5000;
	r.system_time = 1000000;
	r.tsc_to_system_mul = 1u << 31;
	r.tsc_shift = -1;
	EXPECT_EQ(__pvclock_read_cycles(&r, 9000), 1000000u + 1000);
}

TEST(pvclock, tsc_khz_from_record)
{
	struct { u32 mul; s8 shift; unsigned long khz; } cases[] = {
		{ 0x80000000u, 0, 2000000 }, { 0x80000000u, -1, 4000000 }, { 0x80000000u, 1, 1000000 }, { 0, 0, 0 },
	};
	for (auto &c : cases) {
		struct pvclock_vcpu_time_info r = {};
		r.tsc_to_system_mul = c.mul;
		r.tsc_shift = c.shift;
		EXPECT_EQ(pvclock_tsc_khz(&r), c.khz) << c.mul << " " << (int)c.shift;
	}
}

/* A zero factor pins each record's time to its base: two CPUs whose records
 * lag each other by a microsecond. */
TEST(pvclock, unstable_records_never_go_backwards_across_cpus)
{
	struct pvclock_vcpu_time_info ahead = {}, behind = {};
	ahead.system_time = 2000;
	behind.system_time = 1000;
	pvclock_resume();

	pvclock_set_flags(0);
	EXPECT_EQ(pvclock_clocksource_read(&ahead), 2000u);
	EXPECT_EQ(pvclock_clocksource_read(&behind), 2000u);

	/* Trusted stable records skip the guard. */
	pvclock_set_flags(PVCLOCK_TSC_STABLE_BIT);
	ahead.flags = behind.flags = PVCLOCK_TSC_STABLE_BIT;
	EXPECT_EQ(pvclock_clocksource_read(&behind), 1000u);
	/* A stable record the guest does not trust still goes through it. */
	pvclock_set_flags(0);
	EXPECT_EQ(pvclock_clocksource_read(&behind), 2000u);
	pvclock_resume();
	EXPECT_EQ(pvclock_clocksource_read(&behind), 1000u);
	pvclock_resume();
}

TEST(pvclock, stopped_guest_flag_is_cleared_once_and_touches_watchdogs)
{
	struct pvclock_vcpu_time_info r = {};
	r.flags = PVCLOCK_GUEST_STOPPED | PVCLOCK_TSC_STABLE_BIT;
	pvclock_set_flags(PVCLOCK_TSC_STABLE_BIT);
	EXPECT_EQ(pvclock_read_flags(&r), PVCLOCK_TSC_STABLE_BIT);	/* masked by what is trusted */
	touched = 0;
	pvclock_clocksource_read(&r);
	EXPECT_EQ(touched, 4);
	EXPECT_EQ(r.flags, PVCLOCK_TSC_STABLE_BIT);
	pvclock_clocksource_read(&r);
	EXPECT_EQ(touched, 4);
	pvclock_set_flags(0);
	pvclock_resume();
}

TEST(pvclock, wallclock_adds_time_since_start_and_normalises)
{
	struct pvclock_wall_clock wall = { 2, 1000, 999999999 };
	struct pvclock_vcpu_time_info r = {};
	r.system_time = 2;
	pvclock_resume();
	struct timespec64 ts;
	pvclock_read_wallclock(&wall, &r, &ts);
	EXPECT_EQ(ts.tv_sec, 1001);
	EXPECT_EQ(ts.tv_nsec, 1);
	pvclock_resume();
}

/* ---- the user-side reader of the time data page ---- */

struct fake {
	u64 tsc = 0;
	int tsc_reads = 0;
	long last_nr = -1, last_a1 = 0;
	void (*during_read)(void) = nullptr;
};
static fake F;
static u64 fake_tsc(void)
{
	F.tsc_reads++;
	if (F.during_read) {
		auto f = F.during_read;
		F.during_read = nullptr;
		f();
	}
	return F.tsc;
}
static long fake_syscall(long nr, long a1, long a2)
{
	F.last_nr = nr;
	F.last_a1 = a1;
	return -ENOSYS;
}

static struct vdso_data page[CS_BASES];

static void fill_page(s32 mode)
{
	for (auto &vd : page) {
		vd = vdso_data{};
		vd.clock_mode = mode;
		vd.cycle_last = 1000;
		vd.mask = ~0ULL;
		vd.mult = 1u << 8;	/* one ns per count, shift 8 */
		vd.shift = 8;
	}
	page[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC] = { 50, 999999990ULL << 8 };
	page[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC_COARSE] = { 50, 999999990 };
	page[CS_RAW].basetime[CLOCK_MONOTONIC_RAW] = { 7, 0 };
	page[CS_HRES_COARSE].basetime[CLOCK_REALTIME] = { 1700000000, 0 };
	page[CS_HRES_COARSE].hrtimer_res = 1;
	F = fake();
}

TEST(vdso_reader, high_resolution_read_adds_scaled_delta_and_carries)
{
	struct vdso_env env = { fake_tsc, nullptr, nullptr, fake_syscall };
	struct vdso_ts ts;
	fill_page(VDSO_CLOCKMODE_TSC);
	F.tsc = 1000 + 25;
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_MONOTONIC, &ts, &env), 0);
	EXPECT_EQ(ts.tv_sec, 51);
	EXPECT_EQ(ts.tv_nsec, 15);
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_MONOTONIC_RAW, &ts, &env), 0);
	EXPECT_EQ(ts.tv_sec, 7);
	EXPECT_EQ(ts.tv_nsec, 25);
	/* A counter at or behind the last update gives exactly the base. */
	for (u64 c : { 1000ULL, 990ULL }) {
		F.tsc = c;
		EXPECT_EQ(vdso_clock_gettime(page, CLOCK_MONOTONIC, &ts, &env), 0);
		EXPECT_EQ(ts.tv_sec, 50);
		EXPECT_EQ(ts.tv_nsec, 999999990);
	}
	EXPECT_EQ(F.last_nr, -1);
}

TEST(vdso_reader, clocks_without_a_page_entry_make_the_system_call)
{
	struct vdso_env env = { fake_tsc, nullptr, nullptr, fake_syscall };
	struct vdso_ts ts;
	fill_page(VDSO_CLOCKMODE_TSC);
	for (int id : { 2, 3, 8, 9, 10, 12, 13, 14, 15, 16, -1, 1 << 30 }) {
		F.last_nr = -1;
		F.tsc_reads = 0;
		EXPECT_EQ(vdso_clock_gettime(page, id, &ts, &env), -ENOSYS) << id;
		EXPECT_EQ(F.last_nr, VDSO_FALLBACK_CLOCK_GETTIME) << id;
		EXPECT_EQ(F.last_a1, id);
		EXPECT_EQ(F.tsc_reads, 0) << id;
	}
	/* Coarse clocks never read the counter and come back as published. */
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_MONOTONIC_COARSE, &ts, &env), 0);
	EXPECT_EQ(ts.tv_nsec, 999999990);
	EXPECT_EQ(F.tsc_reads, 0);
	/* Without a counter the high-resolution clocks go to the kernel. */
	fill_page(VDSO_CLOCKMODE_NONE);
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_REALTIME, &ts, &env), -ENOSYS);
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_REALTIME_COARSE, &ts, &env), 0);
}

static void bump_update(void)
{
	/* An update completes while the reader is between its two looks. */
	page[CS_HRES_COARSE].seq += 2;
	page[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC].sec = 60;
	page[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC].nsec = 0;
}

TEST(vdso_reader, a_concurrent_update_makes_the_reader_retry)
{
	struct vdso_env env = { fake_tsc, nullptr, nullptr, fake_syscall };
	struct vdso_ts ts;
	fill_page(VDSO_CLOCKMODE_TSC);
	F.tsc = 1000;
	F.during_read = bump_update;
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_MONOTONIC, &ts, &env), 0);
	EXPECT_EQ(F.tsc_reads, 2);
	EXPECT_EQ(ts.tv_sec, 60);
	EXPECT_EQ(ts.tv_nsec, 0);
}

TEST(vdso_reader, paravirtual_counters_fall_back_when_not_usable)
{
	struct pvclock_vcpu_time_info pvti = {};
	struct ms_hyperv_tsc_page *hv = new ms_hyperv_tsc_page();
	struct vdso_env env = { fake_tsc, &pvti, hv, fake_syscall };
	struct vdso_ts ts;

	fill_page(VDSO_CLOCKMODE_PVCLOCK);
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_MONOTONIC, &ts, &env), -ENOSYS);	/* stable bit clear */
	pvti.flags = PVCLOCK_TSC_STABLE_BIT;
	pvti.tsc_to_system_mul = 1u << 31;	/* the counter runs at 2 GHz */
	pvti.system_time = 1000;
	F.tsc = 20;
	EXPECT_EQ(vdso_read_counter(VDSO_CLOCKMODE_PVCLOCK, &env), 1010u);

	fill_page(VDSO_CLOCKMODE_HVCLOCK);
	F.tsc = 400;
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_MONOTONIC, &ts, &env), -ENOSYS);	/* sequence 0 */
	hv->tsc_sequence = 3;
	hv->tsc_scale = 1ULL << 63;		/* half */
	hv->tsc_offset = 1000;
	EXPECT_EQ(vdso_read_counter(VDSO_CLOCKMODE_HVCLOCK, &env), 1200u);
	EXPECT_EQ(vdso_clock_gettime(page, CLOCK_MONOTONIC, &ts, &env), 0);
	EXPECT_EQ(ts.tv_sec, 51);
	EXPECT_EQ(ts.tv_nsec, 190);
	delete hv;
}

TEST(vdso_reader, resolution_and_seconds)
{
	struct vdso_env env = { fake_tsc, nullptr, nullptr, fake_syscall };
	struct vdso_ts res;
	fill_page(VDSO_CLOCKMODE_TSC);
	EXPECT_EQ(vdso_clock_getres(page, CLOCK_MONOTONIC_COARSE, &res, &env), 0);
	EXPECT_EQ(res.tv_nsec, 4000000);
	EXPECT_EQ(vdso_clock_getres(page, CLOCK_MONOTONIC_RAW, &res, &env), 0);
	EXPECT_EQ(res.tv_nsec, 1);
	EXPECT_EQ(vdso_clock_getres(page, CLOCK_MONOTONIC, nullptr, &env), 0);
	EXPECT_EQ(vdso_clock_getres(page, 2, &res, &env), -ENOSYS);
	EXPECT_EQ(F.last_nr, VDSO_FALLBACK_CLOCK_GETRES);
	s64 t = 0;
	EXPECT_EQ(vdso_time(page, nullptr), 1700000000);
	EXPECT_EQ(vdso_time(page, &t), 1700000000);
	EXPECT_EQ(t, 1700000000);
}

}
