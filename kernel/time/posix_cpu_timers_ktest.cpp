// SPDX-License-Identifier: GPL-2.0
/*
 * CPU-time clocks and timers on them, from user mode: the clocks move only
 * while the task runs, user time only while it runs in user mode, and a
 * timer on a CPU clock fires once that much CPU time was used.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ktest.h>
#include <tarvo/time64.h>
#include <tarvo/posix-timers.h>
#include <tarvo/sched.h>
#include <asm/ptrace.h>
#include <uapi/tarvo/resource.h>
#include <uapi/tarvo/sched.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define NR_getitimer 36
#define NR_setitimer 38
#define NR_timer_create 222
#define NR_timer_settime 223
#define NR_timer_gettime 224
#define NR_timer_getoverrun 225
#define NR_timer_delete 226
#define NR_clock_settime 227
#define NR_clock_gettime 228
#define NR_clock_getres 229
#define NR_clock_nanosleep 230
#define NR_sched_setscheduler 144

#define CPU_R3_RLIMIT (RING3_SYS_NR_BUILTIN + 9)

#define THREAD_PROF MAKE_THREAD_CPUCLOCK(0, CPUCLOCK_PROF)
#define THREAD_VIRT MAKE_THREAD_CPUCLOCK(0, CPUCLOCK_VIRT)
#define PROCESS_PROF MAKE_PROCESS_CPUCLOCK(0, CPUCLOCK_PROF)
#define BAD_WHICH MAKE_THREAD_CPUCLOCK(0, 3)
#define NO_SUCH_PID MAKE_PROCESS_CPUCLOCK(30000, CPUCLOCK_SCHED)

static __always_inline long r3_syscall4(long nr, long a1, long a2, long a3, long a4)
{
	return r3_syscall6(nr, a1, a2, a3, a4, 0, 0);
}

static __always_inline long r3_ns(long clock)
{
	long ts[2];
	long err = r3_syscall2(NR_clock_gettime, clock, (long)ts);
	return err ? err : ts[0] * 1000000000L + ts[1];
}

/* Burns CPU time in user mode until the monotonic clock moved by ns. */
static __always_inline void r3_burn(long ns)
{
	long end = r3_ns(CLOCK_MONOTONIC) + ns;
	volatile long spin = 0;

	while (r3_ns(CLOCK_MONOTONIC) < end)
		for (int i = 0; i < 20000; i++)
			spin = spin + 1;
}

/*
 * Expiries and user time are seen at ticks, and a host that stalls the
 * emulator merges ticks: work on in steps until the condition holds, for at
 * most a second.
 */
#define R3_BURN_UNTIL(cond) \
	do { \
		for (int __n = 0; __n < 100 && !(cond); __n++) \
			r3_burn(10000000); \
	} while (0)

RING3_FN static void r3_cpu_clocks(unsigned long arg)
{
	long ts[2], id[2] = { -1, -1 }, its[4], cur[4];

	/* Resolutions: exact run time 1 ns, the tick for the others. */
	r3_report(r3_syscall2(NR_clock_getres, CLOCK_PROCESS_CPUTIME_ID, (long)ts));
	r3_report(ts[0] * 1000000000L + ts[1]);
	r3_report(r3_syscall2(NR_clock_getres, THREAD_PROF, (long)ts));
	r3_report(ts[0] * 1000000000L + ts[1]);

	/* 40 ms of user-mode work shows on the thread, virtual and process clocks. */
	long t0 = r3_ns(CLOCK_THREAD_CPUTIME_ID), v0 = r3_ns(THREAD_VIRT), m0 = r3_ns(CLOCK_MONOTONIC);
	r3_burn(40000000);
	R3_BURN_UNTIL(r3_ns(THREAD_VIRT) - v0 >= 8000000);
	long t1 = r3_ns(CLOCK_THREAD_CPUTIME_ID), v1 = r3_ns(THREAD_VIRT), m1 = r3_ns(CLOCK_MONOTONIC);
	long p1 = r3_ns(CLOCK_PROCESS_CPUTIME_ID);
	r3_report(t1 - t0);
	r3_report(m1 - m0);
	r3_report(v1 - v0);
	r3_report(p1 >= t1);

	/* Errors: CPU clocks cannot be set; bad ids do not resolve. */
	r3_report(r3_syscall2(NR_clock_settime, THREAD_PROF, (long)ts));
	r3_report(r3_syscall2(NR_clock_settime, CLOCK_PROCESS_CPUTIME_ID, (long)ts));
	r3_report(r3_syscall2(NR_clock_gettime, BAD_WHICH, (long)ts));
	r3_report(r3_syscall2(NR_clock_gettime, NO_SUCH_PID, (long)ts));
	r3_report(r3_syscall3(NR_timer_create, NO_SUCH_PID, 0, (long)&id[0]));

	/* A one-shot timer 10 ms of thread CPU time ahead fires after 30 ms of work. */
	r3_report(r3_syscall3(NR_timer_create, CLOCK_THREAD_CPUTIME_ID, 0, (long)&id[0]));
	its[0] = 0;
	its[1] = 0;
	its[2] = 0;
	its[3] = 10000000;
	r3_report(r3_syscall4(NR_timer_settime, id[0], 0, (long)its, 0));
	r3_syscall2(NR_timer_gettime, id[0], (long)cur);
	r3_report(cur[2] * 1000000000L + cur[3] > 0);
	r3_burn(30000000);
	R3_BURN_UNTIL((r3_syscall2(NR_timer_gettime, id[0], (long)cur), cur[2] == 0 && cur[3] == 0));
	r3_syscall2(NR_timer_gettime, id[0], (long)cur);
	r3_report(cur[2] * 1000000000L + cur[3]);

	/* A 0.1 ms periodic process timer checked every 4 ms tick: missed periods are overruns. */
	r3_report(r3_syscall3(NR_timer_create, CLOCK_PROCESS_CPUTIME_ID, 0, (long)&id[1]));
	its[0] = 0;
	its[1] = 100000;
	its[2] = 0;
	its[3] = 100000;
	r3_report(r3_syscall4(NR_timer_settime, id[1], 0, (long)its, 0));
	r3_burn(30000000);
	R3_BURN_UNTIL(r3_syscall1(NR_timer_getoverrun, id[1]) >= 1);
	r3_report(r3_syscall1(NR_timer_getoverrun, id[1]));
	r3_syscall2(NR_timer_gettime, id[1], (long)cur);
	r3_report(cur[0] * 1000000000L + cur[1]);

	/* An absolute expiry already passed fires at once. */
	its[0] = its[1] = 0;
	its[2] = 0;
	its[3] = 1;
	r3_report(r3_syscall4(NR_timer_settime, id[0], TIMER_ABSTIME, (long)its, 0));
	r3_syscall2(NR_timer_gettime, id[0], (long)cur);
	r3_report(cur[2] * 1000000000L + cur[3]);

	r3_report(r3_syscall1(NR_timer_delete, id[0]));
	r3_report(r3_syscall1(NR_timer_delete, id[1]));

	r3_exit(0);
}

RING3_FN static void r3_cpu_itimers(unsigned long arg)
{
	/* ITIMER_PROF: 8 ms of process CPU time, then every 8 ms; 24 ms of work at least. */
	long iv[4] = { 0, 8000, 0, 8000 }, io[4];
	long p0 = r3_ns(PROCESS_PROF);
	r3_report(r3_syscall3(NR_setitimer, ITIMER_PROF, (long)iv, 0));
	r3_report(r3_syscall2(NR_getitimer, ITIMER_PROF, (long)io));
	r3_report(io[1]);
	r3_report(io[3] > 0 && io[3] <= 8000);
	R3_BURN_UNTIL(r3_ns(PROCESS_PROF) - p0 >= 24000000);
	/* ITIMER_VIRTUAL read back while off; then everything off, old values back. */
	r3_report(r3_syscall2(NR_getitimer, ITIMER_VIRTUAL, (long)io));
	r3_report(io[0] | io[1] | io[2] | io[3]);
	iv[0] = iv[1] = iv[2] = iv[3] = 0;
	r3_report(r3_syscall3(NR_setitimer, ITIMER_PROF, (long)iv, (long)io));
	r3_report(io[1]);
	r3_report(r3_syscall0(39));	/* getpid: the process the itimer belongs to */
	r3_exit(0);
}

unsigned long cpu_itimer_signals(pid_t tgid, int which);

static void cpu_clocks_and_timers_from_user_mode(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_cpu_clocks, 0, &r), 0);
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT_EQ(t, r.nr_reports, 25);
	const long *v = r.reports;
	KTEST_EXPECT_EQ(t, v[0], 0);
	KTEST_EXPECT_EQ(t, v[1], 1);
	KTEST_EXPECT_EQ(t, v[2], 0);
	KTEST_EXPECT_EQ(t, v[3], 4000000);
	/* The thread ran the whole time, give or take the clock reads and,
	 * on a loaded host, the drift between the scheduler's clock and the
	 * timekeeping clocksource. */
	KTEST_EXPECT(t, v[4] > 0 && v[4] <= v[5] + v[5] / 4 + 5000000);
	KTEST_EXPECT(t, v[4] >= v[5] / 2);
	/* User time comes in ticks, and only while the work runs. */
	KTEST_EXPECT(t, v[6] >= 8000000 && v[6] <= v[5] + 8000000);
	KTEST_EXPECT_EQ(t, v[7], 1);
	KTEST_EXPECT_EQ(t, v[8], -EPERM);
	KTEST_EXPECT_EQ(t, v[9], -EINVAL);
	KTEST_EXPECT_EQ(t, v[10], -EINVAL);
	KTEST_EXPECT_EQ(t, v[11], -EINVAL);
	KTEST_EXPECT_EQ(t, v[12], -EINVAL);
	KTEST_EXPECT_EQ(t, v[13], 0);
	KTEST_EXPECT_EQ(t, v[14], 0);
	KTEST_EXPECT_EQ(t, v[15], 1);
	KTEST_EXPECT_EQ(t, v[16], 0);		/* fired: nothing left */
	KTEST_EXPECT_EQ(t, v[17], 0);
	KTEST_EXPECT_EQ(t, v[18], 0);
	/* Overruns of the last expiry: 0.1 ms periods, checked at 4 ms ticks. */
	if (v[19] < 1)
		ktest_fail(t, __FILE__, __LINE__, "overrun %ld", v[19]);
	KTEST_EXPECT_EQ(t, v[20], 100000);	/* interval */
	KTEST_EXPECT_EQ(t, v[21], 0);
	KTEST_EXPECT_EQ(t, v[22], 0);
	KTEST_EXPECT_EQ(t, v[23], 0);
	KTEST_EXPECT_EQ(t, v[24], 0);
	ring3_space_destroy(s);
}

static void cpu_interval_timers_from_user_mode(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_cpu_itimers, 0, &r), 0);
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT_EQ(t, r.nr_reports, 9);
	const long *v = r.reports;
	KTEST_EXPECT_EQ(t, v[0], 0);
	KTEST_EXPECT_EQ(t, v[1], 0);
	KTEST_EXPECT_EQ(t, v[2], 8000);
	KTEST_EXPECT_EQ(t, v[3], 1);
	KTEST_EXPECT_EQ(t, v[4], 0);
	KTEST_EXPECT_EQ(t, v[5], 0);
	KTEST_EXPECT_EQ(t, v[6], 0);
	KTEST_EXPECT_EQ(t, v[7], 8000);
	/* SIGPROF was due several times over 40 ms of CPU time. */
	KTEST_EXPECT(t, cpu_itimer_signals((pid_t)v[8], 0) >= 2);
	ring3_space_destroy(s);
}

/* Burns CPU time until the sleeper says stop, for at most 3 s. */
RING3_FN static void r3_cpu_burner(unsigned long arg)
{
	long end = r3_ns(CLOCK_MONOTONIC) + 3000000000L;

	r3_data()[0] = r3_syscall0(39);		/* getpid */
	while (!r3_data()[1] && r3_ns(CLOCK_MONOTONIC) < end)
		r3_burn(1000000);
	r3_exit(0);
}

static __always_inline long r3_cpu_sleep(long clock, long flags, long ns)
{
	long req[2] = { ns / 1000000000L, ns % 1000000000L };

	return r3_syscall4(NR_clock_nanosleep, clock, flags, (long)req, 0);
}

/* Sleeps on the burner's process clock, then tries the clocks it may not. */
RING3_FN static void r3_cpu_sleeper(unsigned long arg)
{
	long end = r3_ns(CLOCK_MONOTONIC) + 1000000000L;

	while (!r3_data()[0] && r3_ns(CLOCK_MONOTONIC) < end)
		r3_yield();
	long pid = r3_data()[0];
	long clock = MAKE_PROCESS_CPUCLOCK(pid, CPUCLOCK_SCHED);
	long c0 = r3_ns(clock);
	r3_report(r3_cpu_sleep(clock, 0, 20000000));
	r3_report(r3_ns(clock) - c0);
	long target = r3_ns(clock) + 10000000;
	r3_report(r3_cpu_sleep(clock, TIMER_ABSTIME, target));
	r3_report(r3_ns(clock) >= target);
	/* Its own thread clock, by either name; another process's thread. */
	long self = r3_syscall0(39);
	r3_report(r3_cpu_sleep(MAKE_THREAD_CPUCLOCK(0, CPUCLOCK_SCHED), 0, 1000000));
	r3_report(r3_cpu_sleep(MAKE_THREAD_CPUCLOCK(self, CPUCLOCK_PROF), 0, 1000000));
	r3_report(r3_cpu_sleep(MAKE_THREAD_CPUCLOCK(pid, CPUCLOCK_SCHED), 0, 1000000));
	r3_report(r3_cpu_sleep(CLOCK_THREAD_CPUTIME_ID, 0, 1000000));
	/* Its own process clock, at a time already passed: at once. */
	r3_report(r3_cpu_sleep(CLOCK_PROCESS_CPUTIME_ID, TIMER_ABSTIME, 1));
	r3_data()[1] = 1;
	r3_exit(0);
}

static void cpu_clock_sleeps_wait_for_cpu_time(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return;
	struct ring3_task *b = ring3_spawn(s, ring3_load(s, (const void *)r3_cpu_burner), 0);
	struct ring3_task *z = ring3_spawn(s, ring3_load(s, (const void *)r3_cpu_sleeper), 0);
	KTEST_EXPECT(t, b && z);
	if (b)
		ring3_wait(b);
	if (z)
		ring3_wait(z);
	if (b && z) {
		const struct ring3_result *r = &z->result;
		KTEST_EXPECT(t, r->exited);
		KTEST_EXPECT_EQ(t, r->nr_reports, 9);
		KTEST_EXPECT_EQ(t, r->reports[0], 0);
		KTEST_EXPECT(t, r->reports[1] >= 20000000);
		KTEST_EXPECT_EQ(t, r->reports[2], 0);
		KTEST_EXPECT_EQ(t, r->reports[3], 1);
		KTEST_EXPECT_EQ(t, r->reports[4], -EINVAL);
		KTEST_EXPECT_EQ(t, r->reports[5], -EINVAL);
		KTEST_EXPECT_EQ(t, r->reports[6], -EINVAL);
		KTEST_EXPECT_EQ(t, r->reports[7], -EOPNOTSUPP);
		KTEST_EXPECT_EQ(t, r->reports[8], 0);
		KTEST_EXPECT(t, b->result.exited);
	}
	if (b)
		ring3_task_free(b);
	if (z)
		ring3_task_free(z);
	ring3_space_destroy(s);
}

static long cpu_r3_rlimit(struct pt_regs *regs)
{
	return set_process_cpu_rlimit(current, (unsigned int)regs->di, regs->si, regs->dx);
}

static __always_inline long r3_rlimit(long resource, long cur, long max)
{
	return r3_syscall3(RING3_SYS_BASE + CPU_R3_RLIMIT, resource, cur, max);
}

/* arg: the hard limit in seconds, 0 for none. Works for at most 3 s. */
RING3_FN static void r3_cpu_limited(unsigned long arg)
{
	r3_report(r3_rlimit(RLIMIT_CPU, 2, 1));		/* soft above hard */
	r3_report(r3_rlimit(RLIMIT_CPU, 1, arg ? (long)arg : -1L));
	long end = r3_ns(CLOCK_MONOTONIC) + 3000000000L;
	while (r3_ns(CLOCK_MONOTONIC) < end)
		r3_burn(10000000);
	r3_exit(0);
}

/* arg: the hard limit in µs, 0 for none. A real-time task that never sleeps. */
RING3_FN static void r3_rt_limited(unsigned long arg)
{
	long prio = 1;
	r3_report(r3_syscall3(NR_sched_setscheduler, 0, SCHED_FIFO, (long)&prio));
	r3_report(r3_rlimit(RLIMIT_RTTIME, 40000, arg ? (long)arg : -1L));
	long end = r3_ns(CLOCK_MONOTONIC) + 1000000000L;
	while (r3_ns(CLOCK_MONOTONIC) < end)
		r3_burn(1000000);
	r3_exit(0);
}

static void cpu_limits_end_the_process(struct ktest *t)
{
	static bool registered;
	static const struct {
		const void *fn;
		unsigned long hard;
		int signo;
		long first;	/* first report: the soft-above-hard check or the policy change */
	} cases[] = {
		{ (const void *)r3_cpu_limited, 0, SIGXCPU, -EINVAL },
		{ (const void *)r3_cpu_limited, 1, SIGKILL, -EINVAL },
		{ (const void *)r3_rt_limited, 0, SIGXCPU, 0 },
		{ (const void *)r3_rt_limited, 40000, SIGKILL, 0 },
	};

	if (!registered)
		registered = ring3_register_call(CPU_R3_RLIMIT, cpu_r3_rlimit) == 0;
	KTEST_EXPECT(t, registered);
	if (!registered)
		return;
	for (const auto &c : cases) {
		struct ring3_space *s = ring3_space_create();
		struct ring3_result r;

		KTEST_EXPECT(t, s);
		if (!s)
			return;
		KTEST_EXPECT_EQ(t, ring3_run(s, c.fn, c.hard, &r), 0);
		KTEST_EXPECT(t, !r.exited);
		KTEST_EXPECT_EQ(t, r.signo, c.signo);
		KTEST_EXPECT_EQ(t, r.nr_reports, 2);
		KTEST_EXPECT_EQ(t, r.reports[0], c.first);
		KTEST_EXPECT_EQ(t, r.reports[1], 0);
		ring3_space_destroy(s);
	}
}

KTEST_SUITE(posix_cpu_timers,
	KTEST_CASE(cpu_clocks_and_timers_from_user_mode),
	KTEST_CASE(cpu_interval_timers_from_user_mode),
	KTEST_CASE(cpu_clock_sleeps_wait_for_cpu_time),
	KTEST_CASE(cpu_limits_end_the_process));
