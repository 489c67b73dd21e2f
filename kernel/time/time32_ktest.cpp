// SPDX-License-Identifier: GPL-2.0
/*
 * The time calls of 32-bit programs (int $0x80, 32-bit records) and of x32
 * programs, called from user mode and compared with what the native calls
 * and the kernel's clocks say.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ktest.h>
#include <tarvo/timekeeping.h>
#include <tarvo/posix-timers.h>
#include <asm/syscall.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define IA32_time 13
#define IA32_stime 25
#define IA32_alarm 27
#define IA32_gettimeofday 78
#define IA32_setitimer 104
#define IA32_getitimer 105
#define IA32_adjtimex 124
#define IA32_timer_create 259
#define IA32_timer_settime32 260
#define IA32_timer_gettime32 261
#define IA32_timer_getoverrun 262
#define IA32_timer_delete 263
#define IA32_clock_settime32 264
#define IA32_clock_gettime32 265
#define IA32_clock_getres_time32 266
#define IA32_clock_adjtime32 343
#define IA32_clock_gettime64 403
#define IA32_clock_getres64 406
#define IA32_timer_gettime64 408
#define IA32_timer_settime64 409
#define X32_timer_create (0x40000000 | 526)
#define X32_timer_delete (0x40000000 | 226)

#define UNMAPPED 0x10

static __always_inline long r3_int80(long nr, long a1, long a2, long a3, long a4)
{
	long ret;
	asm volatile("int $0x80" : "=a"(ret) : "a"(nr), "b"(a1), "c"(a2), "d"(a3), "S"(a4) : "r8", "r9", "r10", "r11", "memory");
	return ret;
}

/* Reports, in order, as the table in the kernel side names them. */
RING3_FN static void r3_time32(unsigned long x32)
{
	int ts[2], tv[2], itv[4], oitv[4], its[4], cur[4], tx[32], ev[16], id = -1;
	long ts64[2], its64[4];
	unsigned int t32 = 0;

	/* 0-3: time with its 4-byte result, gettimeofday, clock_gettime32 */
	r3_report(r3_int80(IA32_time, (long)&t32, 0, 0, 0));
	r3_report(t32);
	r3_report(r3_int80(IA32_gettimeofday, (long)tv, 0, 0, 0) ?: tv[0]);
	r3_report(r3_int80(IA32_clock_gettime32, CLOCK_REALTIME, (long)ts, 0, 0) ?: ts[0]);
	/* 4-5: the 64-bit-time entry writes 16 bytes */
	r3_report(r3_int80(IA32_clock_gettime64, CLOCK_REALTIME, (long)ts64, 0, 0) ?: ts64[0]);
	r3_report(ts64[1] >= 0 && ts64[1] < 1000000000L);
	/* 6-8: resolutions in both layouts, a bad clock */
	r3_report(r3_int80(IA32_clock_getres_time32, CLOCK_MONOTONIC_COARSE, (long)ts, 0, 0) ?: ts[1]);
	r3_report(r3_int80(IA32_clock_getres64, CLOCK_MONOTONIC_COARSE, (long)ts64, 0, 0) ?: ts64[1]);
	r3_report(r3_int80(IA32_clock_gettime32, 99, (long)ts, 0, 0));
	/* 9-11: faults and a clock that cannot be set */
	r3_report(r3_int80(IA32_clock_gettime32, CLOCK_MONOTONIC, UNMAPPED, 0, 0));
	r3_report(r3_int80(IA32_stime, UNMAPPED, 0, 0, 0));
	r3_report(r3_int80(IA32_clock_settime32, CLOCK_MONOTONIC, (long)ts, 0, 0));
	/* 12-15: the 32-bit interval timer: set 2.9 s, read back */
	itv[0] = 0;
	itv[1] = 0;
	itv[2] = 2;
	itv[3] = 900000;
	r3_report(r3_int80(IA32_setitimer, ITIMER_REAL, (long)itv, 0, 0));
	r3_report(r3_int80(IA32_getitimer, ITIMER_REAL, (long)oitv, 0, 0));
	r3_report(oitv[2] * 1000000L + oitv[3]);
	itv[3] = 1000000;	/* microseconds out of range */
	r3_report(r3_int80(IA32_setitimer, ITIMER_REAL, (long)itv, 0, 0));
	/* 16: alarm(0) cancels and reports what was left rounded to 3 */
	r3_report(r3_int80(IA32_alarm, 0, 0, 0, 0));
	/* 17-19: the 128-byte timex: read, tick in USER_HZ, MOD_TICK 8999 */
	for (int i = 0; i < 32; i++)
		tx[i] = 0;
	r3_report(r3_int80(IA32_adjtimex, (long)tx, 0, 0, 0) >= 0);
	r3_report(tx[11]);
	tx[0] = 0x4000;
	tx[11] = 8999;
	r3_report(r3_int80(IA32_adjtimex, (long)tx, 0, 0, 0));
	/* 20: clock_adjtime32 reads the same record */
	tx[0] = 0;
	r3_report(r3_int80(IA32_clock_adjtime32, CLOCK_REALTIME, (long)tx, 0, 0) >= 0 ? tx[11] : -1);
	/* 21-27: a timer with the 32-bit sigevent (SIGEV_NONE), 32-bit and
	 * 64-bit itimerspecs */
	for (int i = 0; i < 16; i++)
		ev[i] = 0;
	ev[1] = 14;		/* SIGALRM */
	ev[2] = SIGEV_NONE;
	r3_report(r3_int80(IA32_timer_create, CLOCK_MONOTONIC, (long)ev, (long)&id, 0));
	its[0] = 0;
	its[1] = 250000000;
	its[2] = 10;
	its[3] = 0;
	r3_report(r3_int80(IA32_timer_settime32, id, 0, (long)its, 0));
	r3_report(r3_int80(IA32_timer_gettime32, id, (long)cur, 0, 0) ?: cur[1]);
	r3_report(cur[2] == 9 || (cur[2] == 10 && cur[3] == 0));
	r3_report(r3_int80(IA32_timer_gettime64, id, (long)its64, 0, 0) ?: its64[1]);
	r3_report(r3_int80(IA32_timer_getoverrun, id, 0, 0, 0));
	r3_report(r3_int80(IA32_timer_delete, id, 0, 0, 0));
	/* 28: the deleted timer is gone for the 64-bit entry too */
	r3_report(r3_int80(IA32_timer_settime64, id, 0, (long)its64, 0));
	/* 29-30: x32's timer_create takes the same 32-bit sigevent */
	if (x32) {
		ev[1] = 99;	/* not a signal: refused */
		ev[2] = 0;
		r3_report(r3_syscall3(X32_timer_create, CLOCK_MONOTONIC, (long)ev, (long)&id));
		ev[1] = 14;
		long ret = r3_syscall3(X32_timer_create, CLOCK_MONOTONIC, (long)ev, (long)&id);
		r3_report(ret ?: r3_syscall1(X32_timer_delete, id));
	}
	r3_exit(0);
}

static void ia32_and_x32_time_calls(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return;
	struct ring3_result r;
	long now = (long)ktime_get_real_seconds();
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_time32, x32_enabled, &r), 0);
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT_EQ(t, r.nr_reports, x32_enabled ? 31 : 29);

	/* The clocks agree with the kernel's to within a few seconds. */
	for (int i = 0; i <= 4; i++)
		if (r.reports[i] < now || r.reports[i] > now + 5)
			ktest_fail(t, __FILE__, __LINE__, "report %d: %ld, now %ld", i, r.reports[i], now);
	static const struct {
		int i;
		long want;
	} cases[] = {
		{ 5, 1 },
		{ 6, 4000000 }, { 7, 4000000 }, { 8, -EINVAL },
		{ 9, -EFAULT }, { 10, -EFAULT }, { 11, -EINVAL },
		{ 12, 0 }, { 13, 0 }, { 15, -EINVAL }, { 16, 3 },
		{ 17, 1 }, { 18, 10000 }, { 19, -EINVAL }, { 20, 10000 },
		{ 21, 0 }, { 22, 0 }, { 23, 250000000 }, { 24, 1 }, { 25, 250000000 },
		{ 26, 0 }, { 27, 0 }, { 28, -EINVAL },
		{ 29, -EINVAL }, { 30, 0 },
	};
	for (auto &c : cases)
		if (c.i < r.nr_reports && r.reports[c.i] != c.want)
			ktest_fail(t, __FILE__, __LINE__, "report %d: %ld, want %ld", c.i, r.reports[c.i], c.want);
	KTEST_EXPECT(t, r.reports[14] > 2500000 && r.reports[14] <= 2900000);
	ring3_space_destroy(s);
}

KTEST_SUITE(time32,
	KTEST_CASE(ia32_and_x32_time_calls));
