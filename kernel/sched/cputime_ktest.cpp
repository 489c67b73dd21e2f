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

static void spin_ns(u64 ns)
{
	u64 end = sched_clock() + ns;
	while (sched_clock() < end)
		cpu_relax();
}

/*
 * Virtual time on this processor, switched on for the case: kernel time
 * gathers until a tick's worth and the readers add what is pending; steal
 * comes off first; a niced task's pending time counts as nice, in guest
 * mode as guest nice too; idle time counts as I/O wait while a task waits.
 */
static void virtual_time_gathers_until_a_tick_and_readers_add_it(struct ktest *t)
{
	struct task_struct *p = current;
	unsigned long flags;
	const u64 ms = NSEC_PER_MSEC;

	preempt_disable();
	int cpu = smp_processor_id();
	struct kernel_cpustat saved = kcpustat_cpu(cpu), now;
	u64 *stat = kcpustat_cpu(cpu).cpustat;
	u64 ut0 = p->utime, st0 = p->stime, gt0 = p->gtime;
	long nice = task_nice(p);

	/* Steal sampled up to now, then on. */
	local_irq_save(flags);
	fake_steal = 0;
	steal_clock = steal_of;
	account_process_tick(p, 0);
	vtime_accounting_set_cpu(true);
	local_irq_restore(flags);
	KTEST_EXPECT(t, vtime_accounting_enabled_cpu(cpu));
	KTEST_EXPECT_EQ(t, p->vtime.state, VTIME_SYS);
	KTEST_EXPECT_EQ(t, p->vtime.cpu, cpu);

	/* 10 ms of which the hypervisor reports 12 ms stolen: steal only. */
	u64 steal0 = stat[CPUTIME_STEAL], pending0 = p->vtime.stime, flushed0 = p->stime;
	fake_steal += 12 * ms;
	spin_ns(10 * ms);
	local_irq_save(flags);
	vtime_account_kernel(p);
	local_irq_restore(flags);
	steal_clock = nullptr;
	u64 stolen = stat[CPUTIME_STEAL] - steal0;
	KTEST_EXPECT(t, stolen >= 10 * ms && stolen <= 12 * ms);
	if (stolen < 12 * ms)
		KTEST_EXPECT(t, p->vtime.stime == pending0 && p->stime == flushed0);

	/* A clock behind the start of the interval adds nothing. */
	u64 u, s;
	p->vtime.starttime = sched_clock() + NSEC_PER_SEC;
	KTEST_EXPECT(t, task_cputime(p, &u, &s));
	KTEST_EXPECT_EQ(t, s, p->stime + p->vtime.stime);
	p->vtime.starttime = sched_clock();

	/* 3 ms in the kernel, then user mode: only whole ticks are flushed; readers see the rest. */
	u64 sys0 = stat[CPUTIME_SYSTEM], kernel0 = p->stime + p->vtime.stime;
	spin_ns(3 * ms);
	KTEST_EXPECT(t, kcpustat_field(&kcpustat_cpu(cpu), CPUTIME_SYSTEM, cpu) >= sys0 + 3 * ms);
	KTEST_EXPECT(t, task_cputime(p, &u, &s));
	KTEST_EXPECT(t, s >= kernel0 + 3 * ms);
	local_irq_save(flags);
	vtime_user_enter(p);
	local_irq_restore(flags);
	KTEST_EXPECT_EQ(t, p->vtime.state, VTIME_USER);
	KTEST_EXPECT(t, p->stime + p->vtime.stime >= kernel0 + 3 * ms);
	KTEST_EXPECT(t, p->vtime.stime < TICK_NSEC);
	/* In user mode the pending user time is reported, the kernel rest waits for its tick. */
	KTEST_EXPECT(t, task_cputime(p, &u, &s));
	KTEST_EXPECT_EQ(t, s, p->stime);

	/* Niced in user mode: nice, not user. */
	set_user_nice(p, 5);
	u64 user0 = stat[CPUTIME_USER], nice0 = stat[CPUTIME_NICE];
	spin_ns(1 * ms);
	KTEST_EXPECT(t, kcpustat_field(&kcpustat_cpu(cpu), CPUTIME_NICE, cpu) >= nice0 + 1 * ms);
	KTEST_EXPECT_EQ(t, kcpustat_field(&kcpustat_cpu(cpu), CPUTIME_USER, cpu), user0);

	/* In guest mode: guest nice and nice. */
	local_irq_save(flags);
	vtime_user_exit(p);
	vtime_guest_enter(p);
	local_irq_restore(flags);
	KTEST_EXPECT(t, p->flags & PF_VCPU);
	u64 guest0 = stat[CPUTIME_GUEST], gnice0 = stat[CPUTIME_GUEST_NICE];
	nice0 = stat[CPUTIME_NICE];
	spin_ns(1 * ms);
	kcpustat_cpu_fetch(&now, cpu);
	KTEST_EXPECT(t, now.cpustat[CPUTIME_GUEST_NICE] >= gnice0 + 1 * ms);
	KTEST_EXPECT(t, now.cpustat[CPUTIME_NICE] >= nice0 + 1 * ms);
	KTEST_EXPECT_EQ(t, now.cpustat[CPUTIME_GUEST], guest0);
	KTEST_EXPECT(t, task_gtime(p) >= p->gtime + 1 * ms);
	local_irq_save(flags);
	vtime_guest_exit(p);
	local_irq_restore(flags);
	KTEST_EXPECT(t, !(p->flags & PF_VCPU));

	/* Idle time while a task of this processor waits for I/O. */
	u64 iowait0 = stat[CPUTIME_IOWAIT];
	__atomic_add_fetch(&this_rq()->nr_iowait, 1, __ATOMIC_RELAXED);
	spin_ns(1 * ms);
	local_irq_save(flags);
	vtime_account_idle(p);
	local_irq_restore(flags);
	__atomic_sub_fetch(&this_rq()->nr_iowait, 1, __ATOMIC_RELAXED);
	KTEST_EXPECT(t, stat[CPUTIME_IOWAIT] >= iowait0 + 1 * ms);

	local_irq_save(flags);
	vtime_accounting_set_cpu(false);
	local_irq_restore(flags);
	KTEST_EXPECT_EQ(t, p->vtime.state, VTIME_INACTIVE);
	set_user_nice(p, nice);
	p->utime = ut0;
	p->stime = st0;
	p->gtime = gt0;
	memset(&p->vtime, 0, sizeof(p->vtime));
	kcpustat_cpu(cpu) = saved;
	preempt_enable();
}

KTEST_SUITE(cputime,
	    KTEST_CASE(rescaling_is_proportional_and_monotonic),
	    KTEST_CASE(a_tick_is_charged_by_context),
	    KTEST_CASE(ticks_charge_a_busy_thread_system_time),
	    KTEST_CASE(virtual_time_gathers_until_a_tick_and_readers_add_it));
