// SPDX-License-Identifier: GPL-2.0
/*
 * The time data page: republished from the timekeeper after every update,
 * inside the timekeeper's write section, for readers that never enter the
 * kernel. Bases of the counter-read clocks are kept in shifted nanoseconds
 * so that the reader adds its scaled delta before one final shift.
 */
#include <tarvo/kernel.h>
#include <tarvo/time.h>
#include <uapi/tarvo/time.h>
#include <tarvo/hrtimer.h>
#include <tarvo/timekeeper_internal.h>
#include <asm/vdso_datapage.h>

unsigned int vclocks_used;

u8 vvar_page[4096] __attribute__((aligned(4096)));
struct vdso_data *const _vdso_data = (struct vdso_data *)(vvar_page + VDSO_DATA_OFFSET);

static_assert(VDSO_DATA_OFFSET + CS_BASES * sizeof(struct vdso_data) <= 4096, "records fit the page");

static inline void vdso_write_begin(struct vdso_data *vd)
{
	__atomic_store_n(&vd[CS_HRES_COARSE].seq, vd[CS_HRES_COARSE].seq + 1, __ATOMIC_RELAXED);
	__atomic_store_n(&vd[CS_RAW].seq, vd[CS_RAW].seq + 1, __ATOMIC_RELAXED);
	__atomic_thread_fence(__ATOMIC_RELEASE);
}

static inline void vdso_write_end(struct vdso_data *vd)
{
	__atomic_thread_fence(__ATOMIC_RELEASE);
	__atomic_store_n(&vd[CS_HRES_COARSE].seq, vd[CS_HRES_COARSE].seq + 1, __ATOMIC_RELAXED);
	__atomic_store_n(&vd[CS_RAW].seq, vd[CS_RAW].seq + 1, __ATOMIC_RELAXED);
}

static void update_vdso_data(struct vdso_data *vdata, struct timekeeper *tk)
{
	struct vdso_timestamp *vdso_ts;
	u64 nsec, sec;

	vdata[CS_HRES_COARSE].cycle_last = tk->tkr_mono.cycle_last;
	vdata[CS_HRES_COARSE].mask = tk->tkr_mono.mask;
	vdata[CS_HRES_COARSE].mult = tk->tkr_mono.mult;
	vdata[CS_HRES_COARSE].shift = tk->tkr_mono.shift;
	vdata[CS_RAW].cycle_last = tk->tkr_raw.cycle_last;
	vdata[CS_RAW].mask = tk->tkr_raw.mask;
	vdata[CS_RAW].mult = tk->tkr_raw.mult;
	vdata[CS_RAW].shift = tk->tkr_raw.shift;

	/* CLOCK_MONOTONIC */
	vdso_ts = &vdata[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC];
	vdso_ts->sec = tk->xtime_sec + (u64)tk->wall_to_monotonic.tv_sec;
	nsec = tk->tkr_mono.xtime_nsec;
	nsec += (u64)tk->wall_to_monotonic.tv_nsec << tk->tkr_mono.shift;
	while (nsec >= ((u64)NSEC_PER_SEC << tk->tkr_mono.shift)) {
		nsec -= (u64)NSEC_PER_SEC << tk->tkr_mono.shift;
		vdso_ts->sec++;
	}
	vdso_ts->nsec = nsec;

	/* CLOCK_BOOTTIME: monotonic plus the time spent suspended */
	sec = vdso_ts->sec;
	sec += (u64)tk->monotonic_to_boot.tv_sec;
	nsec += (u64)tk->monotonic_to_boot.tv_nsec << tk->tkr_mono.shift;
	while (nsec >= ((u64)NSEC_PER_SEC << tk->tkr_mono.shift)) {
		nsec -= (u64)NSEC_PER_SEC << tk->tkr_mono.shift;
		sec++;
	}
	vdso_ts = &vdata[CS_HRES_COARSE].basetime[CLOCK_BOOTTIME];
	vdso_ts->sec = sec;
	vdso_ts->nsec = nsec;

	/* CLOCK_MONOTONIC_RAW */
	vdso_ts = &vdata[CS_RAW].basetime[CLOCK_MONOTONIC_RAW];
	vdso_ts->sec = tk->raw_sec;
	vdso_ts->nsec = tk->tkr_raw.xtime_nsec;

	/* CLOCK_TAI */
	vdso_ts = &vdata[CS_HRES_COARSE].basetime[CLOCK_TAI];
	vdso_ts->sec = tk->xtime_sec + (u64)(s64)tk->tai_offset;
	vdso_ts->nsec = tk->tkr_mono.xtime_nsec;
}

extern "C" void update_vsyscall(struct timekeeper *tk)
{
	struct vdso_data *vdata = _vdso_data;
	struct vdso_timestamp *vdso_ts;
	s32 clock_mode;
	u64 nsec;

	vdso_write_begin(vdata);

	clock_mode = tk->tkr_mono.clock ? tk->tkr_mono.clock->vdso_clock_mode : VDSO_CLOCKMODE_NONE;
	vdata[CS_HRES_COARSE].clock_mode = clock_mode;
	vdata[CS_RAW].clock_mode = clock_mode;

	/* CLOCK_REALTIME: the shifted base; also needed by the seconds reader */
	vdso_ts = &vdata[CS_HRES_COARSE].basetime[CLOCK_REALTIME];
	vdso_ts->sec = tk->xtime_sec;
	vdso_ts->nsec = tk->tkr_mono.xtime_nsec;

	/* CLOCK_REALTIME_COARSE */
	vdso_ts = &vdata[CS_HRES_COARSE].basetime[CLOCK_REALTIME_COARSE];
	vdso_ts->sec = tk->xtime_sec;
	vdso_ts->nsec = tk->tkr_mono.xtime_nsec >> tk->tkr_mono.shift;

	/* CLOCK_MONOTONIC_COARSE */
	vdso_ts = &vdata[CS_HRES_COARSE].basetime[CLOCK_MONOTONIC_COARSE];
	vdso_ts->sec = tk->xtime_sec + (u64)tk->wall_to_monotonic.tv_sec;
	nsec = tk->tkr_mono.xtime_nsec >> tk->tkr_mono.shift;
	nsec = nsec + (u64)tk->wall_to_monotonic.tv_nsec;
	while (nsec >= NSEC_PER_SEC) {
		nsec -= NSEC_PER_SEC;
		vdso_ts->sec++;
	}
	vdso_ts->nsec = nsec;

	vdata[CS_HRES_COARSE].hrtimer_res = hrtimer_resolution;

	/* Without a counter user space reads the others by system call. */
	if (clock_mode != VDSO_CLOCKMODE_NONE)
		update_vdso_data(vdata, tk);

	vdso_write_end(vdata);
}

extern "C" void update_vsyscall_tz(void)
{
	_vdso_data[CS_HRES_COARSE].tz_minuteswest = sys_tz.tz_minuteswest;
	_vdso_data[CS_HRES_COARSE].tz_dsttime = sys_tz.tz_dsttime;
}

/* A write section outside a timekeeper update; the caller holds the
 * timekeeper's lock (see vdso_update_begin). */
extern "C" void vdso_write_section_begin(void)
{
	vdso_write_begin(_vdso_data);
}

extern "C" void vdso_write_section_end(void)
{
	vdso_write_end(_vdso_data);
}
