// SPDX-License-Identifier: GPL-2.0
/*
 * Clock and timer system calls, called from user mode.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ktest.h>
#include <tarvo/time64.h>
#include <tarvo/timekeeping.h>
#include <tarvo/posix-timers.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define NR_nanosleep 35
#define NR_getitimer 36
#define NR_alarm 37
#define NR_setitimer 38
#define NR_gettimeofday 96
#define NR_adjtimex 159
#define NR_timer_create 222
#define NR_timer_settime 223
#define NR_timer_gettime 224
#define NR_timer_getoverrun 225
#define NR_timer_delete 226
#define NR_clock_settime 227
#define NR_clock_gettime 228
#define NR_clock_getres 229
#define NR_clock_nanosleep 230

#define MONO_READS 1000000

static __always_inline long r3_syscall4(long nr, long a1, long a2, long a3, long a4)
{
	return r3_syscall6(nr, a1, a2, a3, a4, 0, 0);
}

/* d[0]: reads that went backwards; d[1], d[2]: first and last reading. */
RING3_FN static void r3_monotonic_reads(unsigned long arg)
{
	long ts[2], prev = 0, back = 0;
	for (long i = 0; i < (long)arg; i++) {
		r3_syscall2(NR_clock_gettime, CLOCK_MONOTONIC, (long)ts);
		long now = ts[0] * 1000000000L + ts[1];
		if (now < prev)
			back++;
		prev = now;
		if (i == 0)
			r3_data()[1] = now;
	}
	r3_data()[0] = back;
	r3_data()[2] = prev;
	r3_exit(0);
}

static struct ring3_space *space_or_fail(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	return s;
}

static void monotonic_never_decreases(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_monotonic_reads, MONO_READS, &r), 0);
	volatile long *d = (volatile long *)ring3_data(s);
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT_EQ(t, d[0], 0);
	KTEST_EXPECT(t, d[2] > d[1]);
	ring3_space_destroy(s);
}

/* Reports: real - mono twice, the settime result, real - mono after it. */
RING3_FN static void r3_real_minus_mono(unsigned long arg)
{
	long r[2], m[2], set[2];
	for (int i = 0; i < 2; i++) {
		r3_syscall2(NR_clock_gettime, CLOCK_REALTIME, (long)r);
		r3_syscall2(NR_clock_gettime, CLOCK_MONOTONIC, (long)m);
		r3_report((r[0] - m[0]) * 1000L + (r[1] - m[1]) / 1000000L);
		long ts[2] = { 0, 20000000 };
		r3_syscall2(NR_nanosleep, (long)ts, 0);
	}
	r3_syscall2(NR_clock_gettime, CLOCK_REALTIME, (long)r);
	set[0] = r[0] + 3600;
	set[1] = r[1];
	r3_report(r3_syscall2(NR_clock_settime, CLOCK_REALTIME, (long)set));
	r3_syscall2(NR_clock_gettime, CLOCK_REALTIME, (long)r);
	r3_syscall2(NR_clock_gettime, CLOCK_MONOTONIC, (long)m);
	r3_report((r[0] - m[0]) * 1000L + (r[1] - m[1]) / 1000000L);
	/* Put the hour back. */
	r[0] -= 3600;
	r3_syscall2(NR_clock_settime, CLOCK_REALTIME, (long)r);
	r3_exit(0);
}

static void realtime_minus_monotonic_is_constant_until_set(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_real_minus_mono, 0, &r), 0);
	KTEST_EXPECT_EQ(t, r.nr_reports, 4);
	long d = r.reports[1] - r.reports[0];
	KTEST_EXPECT(t, d >= -1 && d <= 1);		/* milliseconds */
	KTEST_EXPECT_EQ(t, r.reports[2], 0);
	long jump = r.reports[3] - r.reports[1];
	KTEST_EXPECT(t, jump >= 3600 * 1000 - 5 && jump <= 3600 * 1000 + 5);
	ring3_space_destroy(s);
}

/* Each sleep reports the monotonic time it took, in microseconds. */
RING3_FN static void r3_sleeps(unsigned long arg)
{
	long a[2], b[2], req[2];
#define R3_NOW_US(x) (r3_syscall2(NR_clock_gettime, CLOCK_MONOTONIC, (long)(x)), (x)[0] * 1000000L + (x)[1] / 1000)
	/* nanosleep, 5 ms relative */
	long t0 = R3_NOW_US(a);
	req[0] = 0;
	req[1] = 5000000;
	r3_report(r3_syscall2(NR_nanosleep, (long)req, 0));
	r3_report(R3_NOW_US(b) - t0);
	/* clock_nanosleep relative on the boot clock */
	t0 = R3_NOW_US(a);
	r3_report(r3_syscall4(NR_clock_nanosleep, CLOCK_BOOTTIME, 0, (long)req, 0));
	r3_report(R3_NOW_US(b) - t0);
	/* clock_nanosleep absolute on the monotonic clock, 7 ms ahead */
	t0 = R3_NOW_US(a);
	req[0] = a[0];
	req[1] = a[1] + 7000000;
	if (req[1] >= 1000000000L) {
		req[0]++;
		req[1] -= 1000000000L;
	}
	r3_report(r3_syscall4(NR_clock_nanosleep, CLOCK_MONOTONIC, TIMER_ABSTIME, (long)req, 0));
	r3_report(R3_NOW_US(b) - t0);
	/* an absolute time in the past returns at once */
	r3_report(r3_syscall4(NR_clock_nanosleep, CLOCK_MONOTONIC, TIMER_ABSTIME, (long)a, 0));
	/* errors */
	req[0] = 0;
	req[1] = 1000000000L;
	r3_report(r3_syscall2(NR_nanosleep, (long)req, 0));
	req[1] = 1000;
	r3_report(r3_syscall4(NR_clock_nanosleep, CLOCK_MONOTONIC_RAW, 0, (long)req, 0));
	r3_report(r3_syscall4(NR_clock_nanosleep, 99, 0, (long)req, 0));
	r3_report(r3_syscall2(NR_nanosleep, 0x10, 0));
#undef R3_NOW_US
	r3_exit(0);
}

static void sleeps_last_at_least_their_request(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_sleeps, 0, &r), 0);
	KTEST_EXPECT_EQ(t, r.nr_reports, 11);
	KTEST_EXPECT_EQ(t, r.reports[0], 0);
	KTEST_EXPECT(t, r.reports[1] >= 5000);
	KTEST_EXPECT_EQ(t, r.reports[2], 0);
	KTEST_EXPECT(t, r.reports[3] >= 5000);
	KTEST_EXPECT_EQ(t, r.reports[4], 0);
	KTEST_EXPECT(t, r.reports[5] >= 6990);
	KTEST_EXPECT_EQ(t, r.reports[6], 0);
	KTEST_EXPECT_EQ(t, r.reports[7], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[8], -EOPNOTSUPP);
	KTEST_EXPECT_EQ(t, r.reports[9], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[10], -EFAULT);
	ring3_space_destroy(s);
}

/* Clock calls at their edges, and adjtimex without privilege needs. */
RING3_FN static void r3_clock_edges(unsigned long arg)
{
	long ts[2];
	long tx[26];		/* the timex record: 208 bytes */
	r3_report(r3_syscall2(NR_clock_getres, CLOCK_MONOTONIC, 0));
	r3_report(r3_syscall2(NR_clock_getres, CLOCK_MONOTONIC, (long)ts));
	r3_report(ts[0] * 1000000000L + ts[1]);
	r3_syscall2(NR_clock_getres, CLOCK_MONOTONIC_COARSE, (long)ts);
	r3_report(ts[1]);
	r3_report(r3_syscall2(NR_clock_gettime, 12, (long)ts));
	r3_report(r3_syscall2(NR_clock_gettime, -1 & ~4L, (long)ts));	/* CPU clock of kind 3: none */
	r3_report(r3_syscall2(NR_clock_settime, CLOCK_MONOTONIC, (long)ts));
	r3_report(r3_syscall2(NR_clock_gettime, CLOCK_REALTIME, 0x10));
	for (int i = 0; i < 26; i++)
		tx[i] = 0;
	r3_report(r3_syscall1(NR_adjtimex, (long)tx));	/* modes 0: read */
	r3_report(tx[11]);				/* tick */
	tx[0] = 0x4000;					/* MOD_TICK */
	tx[11] = 8999;
	r3_report(r3_syscall1(NR_adjtimex, (long)tx));
	r3_report(r3_syscall2(NR_gettimeofday, (long)ts, 0));
	r3_exit(0);
}

static void clock_calls_at_their_edges(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_clock_edges, 0, &r), 0);
	KTEST_EXPECT_EQ(t, r.nr_reports, 12);
	KTEST_EXPECT_EQ(t, r.reports[0], 0);
	KTEST_EXPECT_EQ(t, r.reports[1], 0);
	KTEST_EXPECT_EQ(t, r.reports[2], (long)hrtimer_resolution);
	KTEST_EXPECT_EQ(t, r.reports[3], 4000000);
	KTEST_EXPECT_EQ(t, r.reports[4], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[5], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[6], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[7], -EFAULT);
	KTEST_EXPECT(t, r.reports[8] >= 0);		/* clock state */
	KTEST_EXPECT_EQ(t, r.reports[9], 10000);	/* USER_HZ 100 */
	KTEST_EXPECT_EQ(t, r.reports[10], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[11], 0);
	ring3_space_destroy(s);
}

/* POSIX timers: ids, limits and a periodic timer read back. */
RING3_FN static void r3_posix_timers(unsigned long arg)
{
	int id[4];
	long ev[8];
	long its[4], cur[4];
	for (int i = 0; i < 8; i++)
		ev[i] = 0;
	/* null event: three in a row get increasing ids */
	for (int i = 0; i < 3; i++)
		r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC, 0, (long)&id[i]));
	r3_report(id[0]);
	r3_report(id[1] - id[0]);
	r3_report(id[2] - id[1]);
	/* limits: clock, notification kind, signal number, pointer */
	r3_report(r3_syscall3(NR_timer_create, 99, 0, (long)&id[3]));
	r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC_RAW, 0, (long)&id[3]));
	ev[1] = (long)7 << 32;			/* sigev_notify 7 */
	r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC, (long)ev, (long)&id[3]));
	ev[1] = (long)SIGEV_SIGNAL << 32 | 65;	/* signal 65 */
	r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC, (long)ev, (long)&id[3]));
	ev[1] = (long)SIGEV_SIGNAL << 32 | 0;
	r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC, (long)ev, (long)&id[3]));
	r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC, 0, 0x10));
	/* unknown ids */
	r3_report(r3_syscall1(NR_timer_delete, 12345));
	r3_report(r3_syscall1(NR_timer_getoverrun, -1));
	r3_report(r3_syscall2(NR_timer_gettime, 12345, (long)cur));
	/* a SIGEV_NONE timer, 5 ms period (above a low-resolution tick),
	 * first expiry 5 ms */
	ev[1] = (long)SIGEV_NONE << 32;
	r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC, (long)ev, (long)&id[3]));
	its[0] = 0;
	its[1] = 5000000;
	its[2] = 0;
	its[3] = 5000000;
	r3_report(r3_syscall4(NR_timer_settime, id[3], 0, (long)its, 0));
	long req[2] = { 0, 12000000 };
	r3_syscall2(NR_nanosleep, (long)req, 0);
	r3_report(r3_syscall2(NR_timer_gettime, id[3], (long)cur));
	r3_report(cur[1]);			/* interval */
	r3_report(cur[2] * 1000000000L + cur[3]);	/* remaining */
	/* bad values */
	its[1] = 1000000000L;
	r3_report(r3_syscall4(NR_timer_settime, id[3], 0, (long)its, 0));
	r3_report(r3_syscall4(NR_timer_settime, id[3], 0, 0, 0));
	/* a 1 ms periodic timer with a signal: expiries recorded */
	r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC, 0, (long)&id[2]) == 0 ? 0 : 1);
	its[0] = 0;
	its[1] = 1000000;
	its[2] = 0;
	its[3] = 1000000;
	r3_report(r3_syscall4(NR_timer_settime, id[2], 0, (long)its, 0));
	req[1] = 10000000;
	r3_syscall2(NR_nanosleep, (long)req, 0);
	/* disarm: the old setting comes back */
	its[1] = its[3] = 0;
	r3_report(r3_syscall4(NR_timer_settime, id[2], 0, (long)its, (long)cur));
	r3_report(cur[1]);
	r3_report(id[2]);
	for (int i = 0; i < 4; i++)
		r3_report(r3_syscall1(NR_timer_delete, id[i]));
	r3_report(r3_syscall1(NR_timer_delete, id[0]));
	r3_exit(0);
}

extern long posix_timer_signals_sent(timer_t timer_id);

static void posix_timers_ids_limits_and_periods(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_posix_timers, 0, &r), 0);
	KTEST_EXPECT_EQ(t, r.nr_reports, 32);
	for (int i = 0; i < 3; i++)
		KTEST_EXPECT_EQ(t, r.reports[i], 0);
	KTEST_EXPECT(t, r.reports[3] >= 0);
	KTEST_EXPECT_EQ(t, r.reports[4], 1);
	KTEST_EXPECT_EQ(t, r.reports[5], 1);
	static const long limits[] = { -EINVAL, -EOPNOTSUPP, -EINVAL, -EINVAL, -EINVAL, -EFAULT,
				       -EINVAL, -EINVAL, -EINVAL };
	for (unsigned i = 0; i < ARRAY_SIZE(limits); i++)
		KTEST_EXPECT_EQ(t, r.reports[6 + i], limits[i]);
	KTEST_EXPECT_EQ(t, r.reports[15], 0);		/* SIGEV_NONE create */
	KTEST_EXPECT_EQ(t, r.reports[16], 0);		/* settime */
	KTEST_EXPECT_EQ(t, r.reports[17], 0);		/* gettime */
	KTEST_EXPECT_EQ(t, r.reports[18], 5000000);
	/* The expiry was moved past now: between 0 and one period left. */
	KTEST_EXPECT(t, r.reports[19] > 0 && r.reports[19] <= 5000000);
	KTEST_EXPECT_EQ(t, r.reports[20], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[21], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[22], 0);
	KTEST_EXPECT_EQ(t, r.reports[23], 0);
	KTEST_EXPECT_EQ(t, r.reports[24], 0);
	KTEST_EXPECT_EQ(t, r.reports[25], 1000000);	/* old interval */
	for (int i = 27; i < 31; i++)
		KTEST_EXPECT_EQ(t, r.reports[i], 0);
	KTEST_EXPECT_EQ(t, r.reports[31], -EINVAL);	/* deleted already */
	ring3_space_destroy(s);
}

/* Interval timer: set, read back, alarm's remainder. */
RING3_FN static void r3_itimers(unsigned long arg)
{
	long v[4] = { 0, 250000, 1, 0 };	/* interval 0.25 s, value 1 s */
	long o[4];
	r3_report(r3_syscall3(NR_setitimer, ITIMER_REAL, (long)v, 0));
	r3_report(r3_syscall2(NR_getitimer, ITIMER_REAL, (long)o));
	r3_report(o[1]);
	r3_report(o[2] * 1000000L + o[3]);
	r3_report(r3_syscall1(NR_alarm, 5));		/* old: about 1 s */
	r3_report(r3_syscall1(NR_alarm, 0));		/* old: 5 s */
	r3_report(r3_syscall2(NR_getitimer, ITIMER_REAL, (long)o));
	r3_report(o[2] | o[3]);
	r3_report(r3_syscall2(NR_getitimer, 7, (long)o));
	v[1] = 1000000;
	r3_report(r3_syscall3(NR_setitimer, ITIMER_REAL, (long)v, 0));
	/* 20 ms periodic: expiries recorded while sleeping */
	v[0] = 0;
	v[1] = 20000;
	v[2] = 0;
	v[3] = 20000;
	r3_syscall3(NR_setitimer, ITIMER_REAL, (long)v, 0);
	long req[2] = { 0, 110000000 };
	r3_syscall2(NR_nanosleep, (long)req, 0);
	v[1] = v[3] = 0;
	r3_report(r3_syscall3(NR_setitimer, ITIMER_REAL, (long)v, (long)o));
	r3_report(o[1]);
	r3_exit(0);
}

static void interval_timer_set_get_and_alarm(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_itimers, 0, &r), 0);
	KTEST_EXPECT_EQ(t, r.nr_reports, 12);
	KTEST_EXPECT_EQ(t, r.reports[0], 0);
	KTEST_EXPECT_EQ(t, r.reports[1], 0);
	KTEST_EXPECT_EQ(t, r.reports[2], 250000);
	KTEST_EXPECT(t, r.reports[3] > 900000 && r.reports[3] <= 1000000);
	KTEST_EXPECT_EQ(t, r.reports[4], 1);
	KTEST_EXPECT_EQ(t, r.reports[5], 5);
	KTEST_EXPECT_EQ(t, r.reports[6], 0);
	KTEST_EXPECT_EQ(t, r.reports[7], 0);
	KTEST_EXPECT_EQ(t, r.reports[8], -EINVAL);
	KTEST_EXPECT_EQ(t, r.reports[9], -EINVAL);	/* usec out of range */
	KTEST_EXPECT_EQ(t, r.reports[10], 0);
	KTEST_EXPECT_EQ(t, r.reports[11], 20000);
	ring3_space_destroy(s);
}

KTEST_SUITE(posix_timers,
	KTEST_CASE(monotonic_never_decreases),
	KTEST_CASE(realtime_minus_monotonic_is_constant_until_set),
	KTEST_CASE(sleeps_last_at_least_their_request),
	KTEST_CASE(clock_calls_at_their_edges),
	KTEST_CASE(posix_timers_ids_limits_and_periods),
	KTEST_CASE(interval_timer_set_get_and_alarm));
