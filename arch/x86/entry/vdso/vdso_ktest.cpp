// SPDX-License-Identifier: GPL-2.0
/*
 * The time data page against the kernel's own clocks: every clock the page
 * serves, read as user space reads it, falls between two kernel reads;
 * setting the clock moves the page in the same update; a clock source
 * without a user-readable counter leaves only the coarse clocks.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/ktime.h>
#include <tarvo/time.h>
#include <tarvo/timekeeping.h>
#include <tarvo/clocksource.h>
#include <tarvo/string.h>
#include <tarvo/hrtimer.h>
#include <tarvo/delay.h>
#include <uapi/tarvo/time.h>
#include <asm/processor.h>
#include <asm/vdso_datapage.h>

static long fallbacks;
static long count_fallback(long nr, long a1, long a2)
{
	fallbacks++;
	return -ENOSYS;
}

static const struct vdso_env kernel_env = { rdtsc_ordered, nullptr, nullptr, count_fallback };

static s64 ts_ns(const struct vdso_ts *ts) { return ts->tv_sec * (s64)NSEC_PER_SEC + ts->tv_nsec; }

static void kernel_read(int id, struct timespec64 *ts)
{
	switch (id) {
	case CLOCK_REALTIME: ktime_get_real_ts64(ts); break;
	case CLOCK_MONOTONIC: ktime_get_ts64(ts); break;
	case CLOCK_MONOTONIC_RAW: ktime_get_raw_ts64(ts); break;
	case CLOCK_BOOTTIME: ktime_get_boottime_ts64(ts); break;
	case CLOCK_TAI: ktime_get_clocktai_ts64(ts); break;
	case CLOCK_REALTIME_COARSE: ktime_get_coarse_real_ts64(ts); break;
	case CLOCK_MONOTONIC_COARSE: ktime_get_coarse_ts64(ts); break;
	}
}

static void page_reads_fall_between_kernel_reads(struct ktest *t)
{
	static const int ids[] = { CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW, CLOCK_BOOTTIME, CLOCK_TAI };

	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].clock_mode, (s32)VDSO_CLOCKMODE_TSC);
	KTEST_EXPECT(t, vclock_was_used(VDSO_CLOCKMODE_TSC));
	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].hrtimer_res, hrtimer_resolution);
	fallbacks = 0;
	for (int round = 0; round < 200; round++) {
		for (int id : ids) {
			struct timespec64 before, after;
			struct vdso_ts v;
			kernel_read(id, &before);
			long r = vdso_clock_gettime(_vdso_data, id, &v, &kernel_env);
			kernel_read(id, &after);
			KTEST_EXPECT_EQ(t, r, 0L);
			KTEST_EXPECT(t, v.tv_nsec >= 0 && v.tv_nsec < (long)NSEC_PER_SEC);
			if (ts_ns(&v) < timespec64_to_ns(&before) || ts_ns(&v) > timespec64_to_ns(&after)) {
				pr_err("vdso: clock %d: %lld not within [%lld, %lld]\n", id, ts_ns(&v),
				       timespec64_to_ns(&before), timespec64_to_ns(&after));
				KTEST_EXPECT(t, false);
				return;
			}
		}
		/* The coarse clocks are the kernel's coarse clocks (a tick may
		 * pass between the two reads). */
		static const int coarse_ids[] = { CLOCK_REALTIME_COARSE, CLOCK_MONOTONIC_COARSE };
		for (int id : coarse_ids) {
			struct timespec64 before, after;
			struct vdso_ts v;
			kernel_read(id, &before);
			vdso_clock_gettime(_vdso_data, id, &v, &kernel_env);
			kernel_read(id, &after);
			KTEST_EXPECT(t, v.tv_nsec >= 0 && v.tv_nsec < (long)NSEC_PER_SEC);
			KTEST_EXPECT(t, ts_ns(&v) >= timespec64_to_ns(&before) && ts_ns(&v) <= timespec64_to_ns(&after));
		}
	}
	KTEST_EXPECT_EQ(t, fallbacks, 0L);
}

static void setting_the_clock_moves_the_page_with_it(struct ktest *t)
{
	struct timespec64 now, set, coarse;
	struct vdso_ts v;

	ktime_get_real_ts64(&now);
	set = now;
	set.tv_sec += 100000;
	KTEST_EXPECT_EQ(t, do_settimeofday64(&set), 0);
	/* Same update: no tick in between is needed. */
	vdso_clock_gettime(_vdso_data, CLOCK_REALTIME_COARSE, &v, &kernel_env);
	ktime_get_coarse_real_ts64(&coarse);
	KTEST_EXPECT_EQ(t, v.tv_sec, coarse.tv_sec);
	KTEST_EXPECT(t, v.tv_sec >= set.tv_sec);
	KTEST_EXPECT(t, vdso_time(_vdso_data, nullptr) >= set.tv_sec);
	ktime_get_real_ts64(&now);
	now.tv_sec -= 100000;
	KTEST_EXPECT_EQ(t, do_settimeofday64(&now), 0);
	KTEST_EXPECT(t, vdso_time(_vdso_data, nullptr) < set.tv_sec);

	struct timezone tz = { -60, 0 };
	struct timezone saved = sys_tz;
	sys_tz = tz;
	update_vsyscall_tz();
	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].tz_minuteswest, -60);
	sys_tz = saved;
	update_vsyscall_tz();
}

/* A clock source user space cannot read leaves the counter clocks'
 * bases alone; the coarse clocks and the real-time base stay current. */
static void clock_without_user_counter_keeps_only_coarse_clocks(struct ktest *t)
{
	struct clocksource *prev = clocksource_current();

	KTEST_EXPECT_EQ(t, clocksource_override("acpi_pm", 7), 0);
	if (clocksource_current() == prev || clocksource_current()->vdso_clock_mode != VDSO_CLOCKMODE_NONE) {
		pr_info("vdso: no clock source without a user counter to switch to\n");
		clocksource_override("\n", 1);
		return;
	}
	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].clock_mode, (s32)VDSO_CLOCKMODE_NONE);
	u64 mono_sec = _vdso_data[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC].sec;
	u64 mono_nsec = _vdso_data[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC].nsec;
	u64 coarse = _vdso_data[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC_COARSE].nsec;
	u32 seq = _vdso_data[CS_HRES_COARSE].seq;
	mdelay(20);
	KTEST_EXPECT(t, _vdso_data[CS_HRES_COARSE].seq != seq && !(_vdso_data[CS_HRES_COARSE].seq & 1));
	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC].sec, mono_sec);
	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC].nsec, mono_nsec);
	KTEST_EXPECT(t, _vdso_data[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC_COARSE].nsec != coarse);

	fallbacks = 0;
	struct vdso_ts v;
	KTEST_EXPECT_EQ(t, vdso_clock_gettime(_vdso_data, CLOCK_MONOTONIC, &v, &kernel_env), -ENOSYS);
	KTEST_EXPECT_EQ(t, vdso_clock_gettime(_vdso_data, CLOCK_MONOTONIC_COARSE, &v, &kernel_env), 0L);
	KTEST_EXPECT_EQ(t, fallbacks, 1L);

	/* Back to the best clock source, whose mode the page shows again. */
	KTEST_EXPECT_EQ(t, clocksource_override("\n", 1), 0);
	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].clock_mode, (s32)clocksource_current()->vdso_clock_mode);
}

KTEST_SUITE(vdso_data,
	    KTEST_CASE(page_reads_fall_between_kernel_reads),
	    KTEST_CASE(setting_the_clock_moves_the_page_with_it),
	    KTEST_CASE(clock_without_user_counter_keeps_only_coarse_clocks));
