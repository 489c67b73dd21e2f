/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The time data page user programs read without entering the kernel. The
 * kernel rewrites it after every timekeeper update under a sequence count;
 * readers retry while the count is odd or has moved. The layout is shared
 * with the user-side reader below, which is built into both.
 */
#include <tarvo/types.h>
#include <tarvo/clocksource.h>
#include "pvclock-abi.h"

#define VDSO_BASES	12	/* clock ids with a base in the page */
#define VDSO_HRES	((1U << 0) | (1U << 1) | (1U << 7) | (1U << 11))	/* 0x883 */
#define VDSO_COARSE	((1U << 5) | (1U << 6))				/* 0x60 */
#define VDSO_RAW	(1U << 4)
#define VDSO_MAX_CLOCK	15

#define CS_HRES_COARSE	0	/* record for the counter-read and coarse clocks */
#define CS_RAW		1	/* record for the raw monotonic clock */
#define CS_BASES	2

#define VDSO_DATA_OFFSET 128	/* the records' place in the data page */
#define VDSO_TICK_NSEC	4000000u

#define VDSO_FALLBACK_CLOCK_GETTIME	228
#define VDSO_FALLBACK_CLOCK_GETRES	229
#define VDSO_FALLBACK_GETTIMEOFDAY	96

struct vdso_timestamp {
	u64 sec;
	u64 nsec;
};

struct timens_offset {
	s64 sec;
	u64 nsec;
};

struct vdso_data {
	u32 seq;
	s32 clock_mode;
	u64 cycle_last;
	u64 mask;
	u32 mult;
	u32 shift;
	union {
		struct vdso_timestamp basetime[VDSO_BASES];
		struct timens_offset offset[VDSO_BASES];
	};
	s32 tz_minuteswest;
	s32 tz_dsttime;
	u32 hrtimer_res;
	u32 __unused;
};

static_assert(__builtin_offsetof(struct vdso_data, basetime) == 32, "user-visible layout");
static_assert(__builtin_offsetof(struct vdso_data, tz_minuteswest) == 224, "user-visible layout");
static_assert(__builtin_offsetof(struct vdso_data, hrtimer_res) == 232, "user-visible layout");
static_assert(sizeof(struct vdso_data) == 240, "user-visible layout");

/* The Hyper-V reference counter page, published for the same readers. */
struct ms_hyperv_tsc_page {
	volatile u32 tsc_sequence;	/* 0: the page is not valid */
	u32 reserved1;
	volatile u64 tsc_scale;		/* 64.64 */
	volatile s64 tsc_offset;
	u64 reserved2[509];
};
static_assert(sizeof(struct ms_hyperv_tsc_page) == 4096, "hypervisor page layout");

/* Clock modes whose clock sources have been enabled: bit n for mode n. */
extern "C" unsigned int vclocks_used;

static inline bool vclock_was_used(int vclock)
{
	return __atomic_load_n(&vclocks_used, __ATOMIC_RELAXED) & (1u << vclock);
}

static inline void vclocks_set_used(unsigned int which)
{
	__atomic_fetch_or(&vclocks_used, 1u << which, __ATOMIC_RELAXED);
}

/* ---- the reader, as user space runs it ---- */

#define VDSO_NO_COUNTER (~0ULL)

/* The hypervisor's counter page: (tsc * scale) >> 64 + offset, or all ones
 * while the page is not valid. */
static __always_inline u64 hv_read_tsc_page_tsc(const struct ms_hyperv_tsc_page *pg, u64 (*read_tsc)(void))
{
	u64 scale, tsc;
	s64 offset;
	u32 seq;

	do {
		seq = pg->tsc_sequence;
		if (!seq)
			return VDSO_NO_COUNTER;
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		scale = pg->tsc_scale;
		offset = pg->tsc_offset;
		tsc = read_tsc();
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
	} while (pg->tsc_sequence != seq);
	return (u64)(((unsigned __int128)tsc * scale) >> 64) + (u64)offset;
}

/*
 * Where the reader finds its counter and its fall-back: the pages beside
 * the data page and the system call. A test supplies its own.
 */
struct vdso_env {
	u64 (*read_tsc)(void);
	const struct pvclock_vcpu_time_info *pvti;	/* CPU 0's record */
	const struct ms_hyperv_tsc_page *hvpage;
	long (*syscall2)(long nr, long a1, long a2);
};

struct vdso_ts {
	s64 tv_sec;
	long tv_nsec;
};

static __always_inline u64 vdso_read_counter(s32 mode, const struct vdso_env *env)
{
	if (mode == VDSO_CLOCKMODE_TSC)
		return env->read_tsc();
	if (mode == VDSO_CLOCKMODE_PVCLOCK) {
		const struct pvclock_vcpu_time_info *pvti = env->pvti;
		u32 version;
		u64 ret;

		if (!pvti)
			return VDSO_NO_COUNTER;
		do {
			version = __atomic_load_n(&pvti->version, __ATOMIC_ACQUIRE) & ~1u;
			if (!(pvti->flags & PVCLOCK_TSC_STABLE_BIT))
				return VDSO_NO_COUNTER;
			u64 delta = env->read_tsc() - pvti->tsc_timestamp;
			if (pvti->tsc_shift < 0)
				delta >>= -pvti->tsc_shift;
			else
				delta <<= pvti->tsc_shift;
			ret = pvti->system_time + (u64)(((unsigned __int128)delta * pvti->tsc_to_system_mul) >> 32);
			__atomic_thread_fence(__ATOMIC_ACQUIRE);
		} while (version != __atomic_load_n(&pvti->version, __ATOMIC_RELAXED));
		return ret;
	}
	if (mode == VDSO_CLOCKMODE_HVCLOCK)
		return env->hvpage ? hv_read_tsc_page_tsc(env->hvpage, env->read_tsc) : VDSO_NO_COUNTER;
	return VDSO_NO_COUNTER;
}

static __always_inline u32 vdso_read_begin(const struct vdso_data *vd)
{
	u32 seq;

	while ((seq = __atomic_load_n(&vd->seq, __ATOMIC_ACQUIRE)) & 1)
		asm volatile("pause" ::: "memory");
	return seq;
}

static __always_inline bool vdso_read_retry(const struct vdso_data *vd, u32 start)
{
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	return __atomic_load_n(&vd->seq, __ATOMIC_RELAXED) != start;
}

/* 0 with *ts filled, or 1 when the caller must make the system call. */
static __always_inline int do_vdso_hres(const struct vdso_data *vd, unsigned int clk, struct vdso_ts *ts,
					const struct vdso_env *env)
{
	const struct vdso_timestamp *vdso_ts = &vd->basetime[clk];
	u64 cycles, ns, sec;
	u32 seq, shift;

	do {
		seq = vdso_read_begin(vd);
		cycles = vdso_read_counter(vd->clock_mode, env);
		if ((s64)cycles < 0)
			return 1;
		ns = vdso_ts->nsec;
		if (cycles > vd->cycle_last)
			ns += (cycles - vd->cycle_last) * vd->mult;
		sec = vdso_ts->sec;
		shift = vd->shift;
	} while (vdso_read_retry(vd, seq));

	ns >>= shift;
	while (ns >= 1000000000ULL) {
		ns -= 1000000000ULL;
		sec++;
	}
	ts->tv_sec = (s64)sec;
	ts->tv_nsec = (long)ns;
	return 0;
}

static __always_inline void do_vdso_coarse(const struct vdso_data *vd, unsigned int clk, struct vdso_ts *ts)
{
	const struct vdso_timestamp *vdso_ts = &vd->basetime[clk];
	u32 seq;

	do {
		seq = vdso_read_begin(vd);
		ts->tv_sec = (s64)vdso_ts->sec;
		ts->tv_nsec = (long)vdso_ts->nsec;
	} while (vdso_read_retry(vd, seq));
}

/* vd: the two records of the data page. */
static __always_inline long vdso_clock_gettime(const struct vdso_data *vd, int clock, struct vdso_ts *ts,
					       const struct vdso_env *env)
{
	unsigned int clk = (unsigned int)clock;

	if (clk > VDSO_MAX_CLOCK)
		return env->syscall2(VDSO_FALLBACK_CLOCK_GETTIME, clock, (long)ts);
	u32 msk = 1u << clk;
	if (msk & VDSO_HRES) {
		if (!do_vdso_hres(&vd[CS_HRES_COARSE], clk, ts, env))
			return 0;
	} else if (msk & VDSO_COARSE) {
		do_vdso_coarse(&vd[CS_HRES_COARSE], clk, ts);
		return 0;
	} else if (msk & VDSO_RAW) {
		if (!do_vdso_hres(&vd[CS_RAW], clk, ts, env))
			return 0;
	}
	return env->syscall2(VDSO_FALLBACK_CLOCK_GETTIME, clock, (long)ts);
}

static __always_inline long vdso_clock_getres(const struct vdso_data *vd, int clock, struct vdso_ts *res,
					      const struct vdso_env *env)
{
	unsigned int clk = (unsigned int)clock;
	u64 ns;

	if (clk > VDSO_MAX_CLOCK)
		return env->syscall2(VDSO_FALLBACK_CLOCK_GETRES, clock, (long)res);
	u32 msk = 1u << clk;
	if (msk & (VDSO_HRES | VDSO_RAW))
		ns = __atomic_load_n(&vd[CS_HRES_COARSE].hrtimer_res, __ATOMIC_RELAXED);
	else if (msk & VDSO_COARSE)
		ns = VDSO_TICK_NSEC;
	else
		return env->syscall2(VDSO_FALLBACK_CLOCK_GETRES, clock, (long)res);
	if (res) {
		res->tv_sec = 0;
		res->tv_nsec = (long)ns;
	}
	return 0;
}

static __always_inline s64 vdso_time(const struct vdso_data *vd, s64 *t)
{
	s64 sec = (s64)__atomic_load_n(&vd[CS_HRES_COARSE].basetime[0].sec, __ATOMIC_RELAXED);

	if (t)
		*t = sec;
	return sec;
}

/* ---- the kernel side ---- */

extern "C" {
/* The data page, its records VDSO_DATA_OFFSET bytes in. */
extern u8 vvar_page[];
extern struct vdso_data *const _vdso_data;
void update_vsyscall_tz(void);
unsigned long vdso_update_begin(void);
void vdso_update_end(unsigned long flags);
}
