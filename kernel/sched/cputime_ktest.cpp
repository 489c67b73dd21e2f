// SPDX-License-Identifier: GPL-2.0
/*
 * Processor time accounting: what a tick charges where, steal first, and
 * the monotonic rescaling of the sampled split to the precise runtime.
 * Charging cases run with interrupts off on a stand-in task and put the
 * counters they touch back.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/sched/cputime.h>
#include <tarvo/preempt.h>
#include <tarvo/string.h>
#include <tarvo/timer.h>

static void rescaling_is_proportional_and_monotonic(struct ktest *t)
{
	static const struct {
		u64 stime, utime, rtime, want_u, want_s;
	} steps[] = {
		{ 3, 1, 100, 25, 75 },		/* 3:1 of 100 */
		{ 1, 3, 100, 25, 75 },		/* same runtime, other split: unchanged */
		{ 1, 3, 200, 125, 75 },		/* system share may not shrink: the rest is user */
		{ 0, 9, 300, 225, 75 },		/* no system samples: all new time is user */
		{ 9, 0, 400, 225, 175 },	/* no user samples: all new time is system */
		{ 0, 0, 350, 225, 175 },	/* runtime went backwards: the last report */
	};
	struct prev_cputime prev = {};
	raw_spin_lock_init(&prev.lock);
	for (const auto &s : steps) {
		struct task_cputime c = { s.stime, s.utime, s.rtime };
		u64 ut, st;
		cputime_adjust(&c, &prev, &ut, &st);
		KTEST_EXPECT_EQ(t, ut, s.want_u);
		KTEST_EXPECT_EQ(t, st, s.want_s);
	}
	/* Large values: the product needs more than 64 bits. */
	struct prev_cputime big = {};
	raw_spin_lock_init(&big.lock);
	struct task_cputime c = { 3ULL << 40, 1ULL << 40, 1ULL << 42 };
	u64 ut, st;
	cputime_adjust(&c, &big, &ut, &st);
	KTEST_EXPECT_EQ(t, st, 3ULL << 40);
	KTEST_EXPECT_EQ(t, ut, 1ULL << 40);
}

static struct task_struct fake;
static u64 fake_steal;
static u64 steal_of(int cpu) { return fake_steal; }

struct charge_case {
	const char *what;
	int user_tick, nice, vcpu, idle, irq_levels, softirq;
	u64 steal;
	enum cpu_usage_stat field, field2;	/* NR_STATS: none */
	u64 utime, stime, gtime;
};

/* Each tick case: the counters that grow, by how much, and the task's times. */
static void a_tick_is_charged_by_context(struct ktest *t)
{
	const u64 T = TICK_NSEC;
	static const struct charge_case cases[] = {
		{ "user", 1, 0, 0, 0, 1, 0, 0, CPUTIME_USER, NR_STATS, T, 0, 0 },
		{ "user, nice 5", 1, 5, 0, 0, 1, 0, 0, CPUTIME_NICE, NR_STATS, T, 0, 0 },
		{ "system", 0, 0, 0, 0, 1, 0, 0, CPUTIME_SYSTEM, NR_STATS, 0, T, 0 },
		{ "nested interrupt", 0, 0, 0, 0, 2, 0, 0, CPUTIME_IRQ, NR_STATS, 0, T, 0 },
		{ "soft interrupt", 0, 0, 0, 0, 1, 1, 0, CPUTIME_SOFTIRQ, NR_STATS, 0, T, 0 },
		{ "idle", 0, 0, 0, 1, 1, 0, 0, CPUTIME_IDLE, NR_STATS, 0, 0, 0 },
		{ "idle in a nested interrupt", 0, 0, 0, 1, 2, 0, 0, CPUTIME_IRQ, NR_STATS, 0, T, 0 },
		{ "virtual processor, nice 5", 0, 5, 1, 0, 1, 0, 0, CPUTIME_NICE, CPUTIME_GUEST_NICE, T, 0, T },
		{ "virtual processor", 0, 0, 1, 0, 1, 0, 0, CPUTIME_USER, CPUTIME_GUEST, T, 0, T },
		{ "half stolen", 0, 0, 0, 0, 1, 0, T / 2, CPUTIME_SYSTEM, NR_STATS, 0, T / 2, 0 },
		{ "all stolen", 1, 0, 0, 0, 1, 0, 2 * T, NR_STATS, NR_STATS, 0, 0, 0 },
	};
	for (const auto &c : cases) {
		unsigned long flags;
		local_irq_save(flags);
		struct rq *rq = this_rq();
		struct kernel_cpustat saved = *kcpustat_this_cpu, before;
		struct task_struct *p = &fake;
		struct task_struct *idle = rq->idle;
		u64 iu = idle->utime, is = idle->stime, ig = idle->gtime;
		memset(&fake, 0, sizeof(fake));
		fake.static_prio = DEFAULT_PRIO + c.nice;
		fake.flags = c.vcpu ? PF_VCPU : 0;
		if (c.idle)
			p = idle;
		u64 u0 = p->utime, s0 = p->stime, g0 = p->gtime;
		fake_steal = 0;
		steal_clock = steal_of;
		account_process_tick(p, 0);	/* no steal yet: brings the sample up to date */
		fake_steal += c.steal;
		u0 = p->utime, s0 = p->stime, g0 = p->gtime;
		before = *kcpustat_this_cpu;
		__preempt_count_add(HARDIRQ_OFFSET * c.irq_levels + (c.softirq ? SOFTIRQ_OFFSET : 0));
		account_process_tick(p, c.user_tick);
		__preempt_count_sub(HARDIRQ_OFFSET * c.irq_levels + (c.softirq ? SOFTIRQ_OFFSET : 0));
		steal_clock = nullptr;
		struct kernel_cpustat after = *kcpustat_this_cpu;
		u64 du = p->utime - u0, ds = p->stime - s0, dg = p->gtime - g0;
		*kcpustat_this_cpu = saved;
		idle->utime = iu, idle->stime = is, idle->gtime = ig;
		local_irq_restore(flags);

		u64 charged = c.steal >= TICK_NSEC ? 0 : TICK_NSEC - c.steal;
		for (int f = 0; f < NR_STATS; f++) {
			u64 want = (f == c.field || f == c.field2) ? charged : 0;
			if (f == CPUTIME_STEAL)
				want = c.steal;	/* all of it, even beyond the tick */
			if (f == CPUTIME_IDLE || f == CPUTIME_IOWAIT)
				want = f == c.field ? charged : 0;
			u64 got = after.cpustat[f] - before.cpustat[f];
			if (c.idle && f == CPUTIME_IOWAIT && got && !want)
				continue;	/* a sleeper on I/O makes it I/O wait: same tick */
			if (got != want)
				ktest_fail(t, __FILE__, __LINE__, "%s: field %d grew %llu, expected %llu", c.what, f, got, want);
		}
		if (du != c.utime || ds != c.stime || dg != c.gtime)
			ktest_fail(t, __FILE__, __LINE__, "%s: task times +%llu/+%llu/+%llu", c.what, du, ds, dg);
	}
}

/* The real tick charges a spinning kernel thread with system time, not idle. */
static volatile bool spin_done;
static int spinner(void *arg)
{
	u64 end = sched_clock() + 100 * NSEC_PER_MSEC;
	while (sched_clock() < end)
		cpu_relax();
	WRITE_ONCE(spin_done, true);
	return 0;
}

static void ticks_charge_a_busy_thread_system_time(struct ktest *t)
{
	spin_done = false;
	pid_t pid = kernel_thread(spinner, nullptr, "cputime_spin", 0);
	struct task_struct *p = find_task_by_pid_ns(pid, nullptr);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	u64 end = sched_clock() + 5 * NSEC_PER_SEC;
	while (!READ_ONCE(spin_done) && sched_clock() < end)
		msleep(10);
	KTEST_EXPECT(t, spin_done);
	/* 100 ms is 25 ticks; a loaded host may lose or add a few. */
	KTEST_EXPECT(t, p->stime >= 10 * TICK_NSEC && p->stime <= 40 * TICK_NSEC);
	KTEST_EXPECT_EQ(t, p->utime, 0ULL);
	u64 ut, st;
	task_cputime_adjusted(p, &ut, &st);
	KTEST_EXPECT_EQ(t, ut, 0ULL);
	KTEST_EXPECT(t, st >= 90 * NSEC_PER_MSEC);
}

KTEST_SUITE(cputime,
	    KTEST_CASE(rescaling_is_proportional_and_monotonic),
	    KTEST_CASE(a_tick_is_charged_by_context),
	    KTEST_CASE(ticks_charge_a_busy_thread_system_time));
