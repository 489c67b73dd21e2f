// SPDX-License-Identifier: GPL-2.0
/*
 * Sleeps cut short from user mode: the kernel interrupts a ring-3 task in
 * the middle of each sleep with nothing to deliver, so the call restarts on
 * its way back. A relative sleep must go on towards its first expiry (not
 * start over), report what was left when it was cut short, and end with 0;
 * an absolute one is called again unchanged.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/timekeeping.h>
#include <tarvo/timer.h>
#include <tarvo/posix-timers.h>
#include <uapi/tarvo/futex.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define NR_nanosleep 35
#define NR_futex 202
#define NR_clock_gettime 228
#define NR_clock_nanosleep 230
#define IA32_NR_nanosleep_time32 162
#define IA32_NR_clock_nanosleep_time64 407

#define SLEEP_NS 200000000L	/* each sleep */
#define CUT_AFTER_MS 50		/* when the kernel cuts it short */
#define NR_SLEEPS 6

/* Data words: [0] the sleep about to start (1-based); per sleep k at
 * 8 * k: start, end (ns), result, remaining time (s, ns; -1 untouched). */
#define D_STEP 0
#define D_REC(k) (8 * (k))

static __always_inline long r3_now_ns(void)
{
	long ts[2];
	r3_syscall2(NR_clock_gettime, CLOCK_MONOTONIC, (long)ts);
	return ts[0] * 1000000000L + ts[1];
}

static __always_inline long r3_int80(long nr, long a1, long a2, long a3, long a4)
{
	long ret;
	asm volatile("int $0x80" : "=a"(ret) : "a"(nr), "b"(a1), "c"(a2), "d"(a3), "S"(a4) : "r8", "r9", "r10", "r11", "memory");
	return ret;
}

RING3_FN static void r3_sleeper(unsigned long)
{
	volatile long *d = r3_data();
	for (long k = 1; k <= NR_SLEEPS; k++) {
		volatile long *rec = d + D_REC(k);
		long req[2] = { 0, SLEEP_NS }, rem[2] = { -1, -1 };
		int rem32[2] = { -1, -1 };
		volatile unsigned int word = 0;
		long ret;

		d[D_STEP] = k;
		rec[0] = r3_now_ns();
		switch (k) {
		case 1:		/* nanosleep, relative, with the remaining time */
			ret = r3_syscall2(NR_nanosleep, (long)req, (long)rem);
			break;
		case 2:		/* clock_nanosleep on the boot clock, relative */
			ret = r3_syscall6(NR_clock_nanosleep, CLOCK_BOOTTIME, 0, (long)req, (long)rem, 0, 0);
			break;
		case 3:		/* absolute: the pointer is ignored */
			req[0] = (rec[0] + SLEEP_NS) / 1000000000L;
			req[1] = (rec[0] + SLEEP_NS) % 1000000000L;
			ret = r3_syscall6(NR_clock_nanosleep, CLOCK_MONOTONIC, TIMER_ABSTIME, (long)req, (long)rem, 0, 0);
			break;
		case 4:		/* a futex wait with a relative time-out */
			ret = r3_syscall6(NR_futex, (long)&word, FUTEX_WAIT | FUTEX_PRIVATE_FLAG, 0, (long)req, 0, 0);
			break;
		case 5: {	/* the 32-bit entry with the 32-bit layout */
			int req32[2] = { 0, (int)SLEEP_NS };
			ret = r3_int80(IA32_NR_nanosleep_time32, (long)req32, (long)rem32, 0, 0);
			rem[0] = rem32[0];
			rem[1] = rem32[1];
			break;
		}
		default:	/* the 32-bit clock_nanosleep with 64-bit times */
			ret = r3_int80(IA32_NR_clock_nanosleep_time64, CLOCK_MONOTONIC, 0, (long)req, (long)rem);
			break;
		}
		rec[1] = r3_now_ns();
		rec[2] = ret;
		rec[3] = rem[0];
		rec[4] = rem[1];
	}
	r3_exit(0);
}

static bool wait_asleep(struct ring3_task *rt, volatile long *d, long k)
{
	u64 end = ktime_get() + 5 * NSEC_PER_SEC;
	while (READ_ONCE(d[D_STEP]) != k || READ_ONCE(rt->task->__state) != TASK_INTERRUPTIBLE) {
		if (ktime_get() > end)
			return false;
		schedule_timeout_uninterruptible(1);
	}
	return true;
}

static void interrupted_sleeps_restart_towards_their_expiry(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return;
	volatile long *d = (volatile long *)ring3_data(s);
	s64 cut[NR_SLEEPS + 1] = {};
	struct ring3_task *rt = ring3_spawn(s, ring3_load(s, (const void *)r3_sleeper), 0);

	for (long k = 1; k <= NR_SLEEPS; k++) {
		if (!wait_asleep(rt, d, k)) {
			ktest_fail(t, __FILE__, __LINE__, "sleep %ld never started", k);
			break;
		}
		schedule_timeout_uninterruptible(msecs_to_jiffies(CUT_AFTER_MS));
		cut[k] = ktime_get();
		set_notify_signal(rt->task);
	}
	ring3_wait(rt);
	KTEST_EXPECT(t, rt->result.exited && !rt->result.signo);

	for (long k = 1; k <= NR_SLEEPS; k++) {
		volatile long *rec = d + D_REC(k);
		s64 start = rec[0], end = rec[1], rem = rec[3] * NSEC_PER_SEC + rec[4];
		long want = k == 4 ? -ETIMEDOUT : 0;

		if (rec[2] != want)
			ktest_fail(t, __FILE__, __LINE__, "sleep %ld returned %ld", k, rec[2]);
		/* Never early; and if it was cut short before its time, it went on
		 * towards the first expiry rather than starting again. */
		if (end - start < SLEEP_NS)
			ktest_fail(t, __FILE__, __LINE__, "sleep %ld lasted %lld ns", k, end - start);
		bool was_cut = cut[k] && cut[k] < start + SLEEP_NS;
		if (was_cut && end >= cut[k] + SLEEP_NS)
			ktest_fail(t, __FILE__, __LINE__, "sleep %ld started over: cut at +%lld, ended at +%lld", k,
				   cut[k] - start, end - start);
		/* The remaining time at the cut, in the caller's layout. */
		if (k == 3 || k == 4) {
			if (rec[3] != -1 || rec[4] != -1)
				ktest_fail(t, __FILE__, __LINE__, "sleep %ld wrote a remaining time", k);
		} else if (was_cut && (rem <= 0 || rem > SLEEP_NS)) {
			ktest_fail(t, __FILE__, __LINE__, "sleep %ld: remaining %lld ns after a cut at +%lld", k, rem,
				   cut[k] - start);
		}
	}
	ring3_task_free(rt);
	ring3_space_destroy(s);
}

KTEST_SUITE(sleep_restart,
	KTEST_CASE(interrupted_sleeps_restart_towards_their_expiry));
