// SPDX-License-Identifier: GPL-2.0
/*
 * Scheduler behaviour on one processor: fair shares by nice value, real-time
 * preemption and round-robin rotation, the real-time bandwidth limit, the
 * deadline server's share and admission, and the order in which completions
 * and exclusive wait queues wake their waiters. With more processors the
 * suite keeps itself and its threads on the one it started on; deadline
 * tasks, which must be free to run anywhere in their root domain, are not
 * bound.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/completion.h>
#include <tarvo/wait.h>
#include <tarvo/moduleparam.h>
#include <tarvo/kthread.h>
#include <tarvo/timer.h>

/* Tight bounds for runs under instruction counting; loose ones otherwise,
 * where the emulator's pace wanders. */
static bool sched_ktest_strict;
core_param(sched_ktest_strict, sched_ktest_strict, bool, 0444);
#define BOUND(strict, loose) (sched_ktest_strict ? (strict) : (loose))

/* The periodic tick charges the busy threads; under voluntary preemption
 * they give way where they look. */
static void poll_tick(void)
{
	if (need_resched())
		__cond_resched();
}

/* The processor the suite keeps to: the one it first ran on. */
static int home(void)
{
	static int cpu = -1;
	if (cpu < 0) {
		cpu = (int)raw_smp_processor_id();
		set_cpus_allowed_ptr(current, cpumask_of(cpu));
	}
	return cpu;
}

/* A thread created but not yet woken, bound to the suite's processor unless free. */
static struct task_struct *spawn_stopped(int (*fn)(void *), void *arg, const char *name, bool free = false)
{
	struct task_struct *p = kthread_create(fn, arg, "%s", name);
	if (IS_ERR(p))
		return nullptr;
	if (!free)
		kthread_bind(p, home());
	return p;
}

/* Wakes the threads together: none runs before the last is queued. */
static void wake_all(struct task_struct *const *p, int n)
{
	preempt_disable();
	for (int i = 0; i < n; i++)
		wake_up_process(p[i]);
	preempt_enable();
}

static struct task_struct *spawn(int (*fn)(void *), void *arg, const char *name)
{
	struct task_struct *p = spawn_stopped(fn, arg, name);
	if (p)
		wake_up_process(p);
	return p;
}

/* A thread free to run on any processor (deadline tasks must be). */
static struct task_struct *spawn_free(int (*fn)(void *), void *arg, const char *name)
{
	pid_t pid = kernel_thread(fn, arg, name, 0);
	return pid > 0 ? find_task_by_pid_ns(pid, nullptr) : nullptr;
}

/* Runs others until cond holds: the caller waits at the idle policy. */
template <typename F> static bool run_others_until(F cond, int rounds = 10000)
{
	struct sched_attr attr = {};
	attr.sched_policy = SCHED_IDLE;
	sched_setattr_nocheck(current, &attr);
	while (!cond() && rounds--)
		yield();
	sched_set_normal(current, 0);
	return cond();
}

struct spinner {
	u64 until;
	u64 ran;
	struct completion done;
};

static int spin_fn(void *arg)
{
	struct spinner *s = (struct spinner *)arg;
	while (sched_clock() < s->until)
		poll_tick();
	s->ran = task_sched_runtime(current);
	complete(&s->done);
	return 0;
}

static void start_spinner(struct spinner *s, u64 until)
{
	s->until = until;
	s->ran = 0;
	init_completion(&s->done);
}

static void fair_share_follows_nice(struct ktest *t)
{
	static struct spinner a, b;
	struct task_struct *p[2] = { spawn_stopped(spin_fn, &a, "nice0"), spawn_stopped(spin_fn, &b, "nice5") };
	KTEST_EXPECT(t, p[0] && p[1]);
	if (!p[0] || !p[1])
		return;
	set_user_nice(p[1], 5);
	KTEST_EXPECT_EQ(t, p[1]->se.load.weight, 335UL << 10);
	u64 end = sched_clock() + 1000 * NSEC_PER_MSEC;
	start_spinner(&a, end);
	start_spinner(&b, end);
	wake_all(p, 2);
	wait_for_completion(&a.done);
	wait_for_completion(&b.done);
	/* 1024 : 335, that is 75.3 % for the nice-0 thread, within 2 %. */
	u64 share = a.ran * 1000 / (a.ran + b.ran);
	u64 lo = BOUND(733, 700), hi = BOUND(773, 800);
	if (share < lo || share > hi)
		ktest_fail(t, __FILE__, __LINE__, "nice 0 share %llu per mille (%llu vs %llu ns)", share, a.ran, b.ran);
}

static volatile int fifo_ran;

static int fifo_fn(void *arg)
{
	fifo_ran = 1;
	return 0;
}

static void fifo_wakeup_preempts_at_once(struct ktest *t)
{
	fifo_ran = 0;
	/* Made real-time once queued: the creator is told to give way at once. */
	struct task_struct *p = spawn_stopped(fifo_fn, nullptr, "fifo");
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	preempt_disable();
	wake_up_process(p);
	preempt_enable();
	sched_set_fifo(p);
	KTEST_EXPECT(t, need_resched());
	KTEST_EXPECT_EQ(t, fifo_ran, 0);
	cond_resched();
	KTEST_EXPECT_EQ(t, fifo_ran, 1);
}

static struct { u64 until; int last; u64 last_switch; u64 gaps[16]; int nr_gaps; struct completion done[2]; } rr;

static int rr_fn(void *arg)
{
	int me = (int)(long)arg;
	while (sched_clock() < rr.until) {
		if (rr.last != me) {
			u64 now = sched_clock();
			if (rr.last >= 0 && rr.nr_gaps < 16)
				rr.gaps[rr.nr_gaps++] = now - rr.last_switch;
			rr.last = me;
			rr.last_switch = now;
		}
		poll_tick();
	}
	complete(&rr.done[me]);
	return 0;
}

static void round_robin_rotates_every_100ms(struct ktest *t)
{
	rr.last = -1;
	rr.nr_gaps = 0;
	init_completion(&rr.done[0]);
	init_completion(&rr.done[1]);
	struct sched_param sp = { 10 };
	struct task_struct *p[2];
	/* Both exist before either runs: the first would keep the creator off the processor. */
	for (long i = 0; i < 2; i++) {
		p[i] = spawn_stopped(rr_fn, (void *)i, "rr");
		KTEST_EXPECT(t, p[i]);
		if (!p[i])
			return;
		KTEST_EXPECT_EQ(t, sched_setscheduler_nocheck(p[i], SCHED_RR, &sp), 0);
	}
	rr.until = sched_clock() + 550 * NSEC_PER_MSEC;
	wake_all(p, 2);
	wait_for_completion(&rr.done[0]);
	wait_for_completion(&rr.done[1]);
	/* The first stint starts mid-slice; the others last one slice of 25 ticks. */
	KTEST_EXPECT(t, rr.nr_gaps >= BOUND(3, 1));
	for (int i = 1; i < rr.nr_gaps; i++)
		if (rr.gaps[i] < BOUND(96, 80) * NSEC_PER_MSEC || rr.gaps[i] > BOUND(108, 400) * NSEC_PER_MSEC)
			ktest_fail(t, __FILE__, __LINE__, "stint %d lasted %llu ns", i, rr.gaps[i]);
}

static void rt_hog_is_throttled_to_its_runtime(struct ktest *t)
{
	static struct spinner hog, fair;
	struct task_struct *p[2] = { spawn_stopped(spin_fn, &fair, "fair"), spawn_stopped(spin_fn, &hog, "hog") };
	KTEST_EXPECT(t, p[0] && p[1]);
	if (!p[0] || !p[1])
		return;
	sched_set_fifo(p[1]);
	struct rq *rq = this_rq();
	u64 end = sched_clock() + 1000 * NSEC_PER_MSEC;

	/* Start a fresh bandwidth period now. */
	raw_spin_rq_lock_irq(rq);
	update_rq_clock(rq);
	rq->rt.rt_period_start = rq_clock(rq);
	rq->rt.rt_time = 0;
	rq->rt.rt_throttled = 0;
	raw_spin_rq_unlock_irq(rq);

	start_spinner(&hog, end);
	start_spinner(&fair, end);
	wake_all(p, 2);
	wait_for_completion(&hog.done);
	wait_for_completion(&fair.done);
	/* 950 ms of each second, give or take a tick. */
	if (hog.ran < BOUND(940, 900) * NSEC_PER_MSEC || hog.ran > BOUND(960, 1001) * NSEC_PER_MSEC)
		ktest_fail(t, __FILE__, __LINE__, "real-time hog ran %llu ns of 1 s", hog.ran);
	KTEST_EXPECT(t, fair.ran >= 30 * NSEC_PER_MSEC);
}

static void deadline_task_gets_its_bandwidth(struct ktest *t)
{
	static struct spinner dl, fair;
	struct sched_attr attr = {};
	struct task_struct *p[2] = { spawn_stopped(spin_fn, &fair, "fair"), spawn_stopped(spin_fn, &dl, "dl", true) };
	KTEST_EXPECT(t, p[0] && p[1]);
	if (!p[0] || !p[1])
		return;
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_runtime = 10 * NSEC_PER_MSEC;
	attr.sched_deadline = attr.sched_period = 100 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(p[1], &attr), 0);
	u64 end = sched_clock() + 1000 * NSEC_PER_MSEC;
	start_spinner(&dl, end);
	start_spinner(&fair, end);
	wake_all(p, 2);
	wait_for_completion(&dl.done);
	wait_for_completion(&fair.done);
	/* 10 ms in every 100 ms: 10 %, within 1 % of the second. */
	if (dl.ran < BOUND(90, 70) * NSEC_PER_MSEC || dl.ran > BOUND(110, 130) * NSEC_PER_MSEC)
		ktest_fail(t, __FILE__, __LINE__, "deadline task ran %llu ns of 1 s", dl.ran);
}

/*
 * Replenishment comes from a timer at the period's start, not from the next
 * tick: with a 10.5 ms period (not a multiple of the 4 ms tick) the task
 * resumes every 10.5 ms.
 */
static struct { u64 until; u64 resumed[16]; int n; struct completion done; } dlp;

static int dl_period_fn(void *arg)
{
	u64 last = sched_clock();
	while (last < dlp.until && dlp.n < (int)ARRAY_SIZE(dlp.resumed)) {
		u64 now = sched_clock();
		if (now - last > NSEC_PER_MSEC)
			dlp.resumed[dlp.n++] = now;
		last = now;
		poll_tick();
	}
	complete(&dlp.done);
	return 0;
}

static void deadline_task_resumes_at_each_period_start(struct ktest *t)
{
	struct sched_attr attr = {};
	const u64 period = 10500 * NSEC_PER_USEC;

	dlp.n = 0;
	init_completion(&dlp.done);
	struct task_struct *p = spawn_stopped(dl_period_fn, nullptr, "dl-period", true);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_runtime = 1 * NSEC_PER_MSEC;
	attr.sched_deadline = attr.sched_period = period;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(p, &attr), 0);
	dlp.until = sched_clock() + 400 * NSEC_PER_MSEC;
	wake_up_process(p);
	wait_for_completion(&dlp.done);
	/* A loaded host may starve the emulator for whole periods: counted only when strict. */
	if (sched_ktest_strict)
		KTEST_EXPECT(t, dlp.n >= 6);
	if (dlp.n < 6)
		return;
	/*
	 * Every resume falls on a period start, a whole number of periods after
	 * the first (an overrun until the next tick may cost whole periods); the
	 * tick would put them on 4 ms boundaries instead.
	 */
	u64 tol = 300 * NSEC_PER_USEC;
	int off = 0;
	for (int i = 2; i < dlp.n; i++) {
		u64 r = (dlp.resumed[i] - dlp.resumed[1]) % period;
		if (r > tol && period - r > tol)
			off++;
	}
	/* Only instruction counting pins the phase: on a loaded host wall-clock
	 * stalls of the emulator shift every resume, so there it is reported. */
	if (sched_ktest_strict)
		KTEST_EXPECT_EQ(t, off, 0);
	if (off)
		pr_info("sched: %d of %d deadline resumes off the period starts\n", off, dlp.n - 2);
}

/*
 * Active utilisation: a deadline task that blocks keeps its bandwidth in
 * running_bw until its zero-lag time (the moment its remaining runtime would
 * have run out at its reserved rate); this_bw keeps it while it sleeps; a
 * dead task gives everything back, the admitted share too, at that time.
 */
static struct { struct completion go; u64 first, second; } zl;

static void spin_for(u64 ns)
{
	u64 end = sched_clock() + ns;
	while (sched_clock() < end)
		poll_tick();
}

static int zero_lag_fn(void *arg)
{
	spin_for(zl.first);
	wait_for_completion(&zl.go);
	spin_for(zl.second);
	return 0;
}

struct dl_sums {
	u64 running, mine, total;
};

static struct dl_sums dl_sums(void)
{
	struct dl_sums d = { 0, 0, this_rq()->rd->dl_bw.total_bw };
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		d.running += READ_ONCE(cpu_rq(cpu)->dl.running_bw);
		d.mine += READ_ONCE(cpu_rq(cpu)->dl.this_bw);
	}
	return d;
}

template <typename F> static bool wait_until(F cond, u64 ms)
{
	u64 until = sched_clock() + ms * NSEC_PER_MSEC;
	while (!cond() && sched_clock() < until)
		schedule_timeout_uninterruptible(1);
	return cond();
}

static void deadline_bandwidth_stays_active_until_the_zero_lag_time(struct ktest *t)
{
	struct sched_attr attr = {};
	init_completion(&zl.go);
	zl.first = 5 * NSEC_PER_MSEC;
	zl.second = 2 * NSEC_PER_MSEC;
	struct task_struct *p = spawn_stopped(zero_lag_fn, nullptr, "zero-lag", true);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	/* Deadline tasks of the cases before may still be in their zero-lag time. */
	KTEST_EXPECT(t, wait_until([] { struct dl_sums d = dl_sums(); return !d.running && !d.mine && !d.total; }, 2000));
	struct dl_sums base = dl_sums();
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_runtime = 10 * NSEC_PER_MSEC;
	attr.sched_deadline = attr.sched_period = 1000 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(p, &attr), 0);
	const u64 bw = to_ratio(attr.sched_period, attr.sched_runtime);

	/* Asleep since it joined: it belongs to a processor but is not active. */
	struct dl_sums d = dl_sums();
	KTEST_EXPECT_EQ(t, d.mine - base.mine, bw);
	KTEST_EXPECT_EQ(t, d.running, base.running);
	KTEST_EXPECT_EQ(t, d.total - base.total, bw);

	/* 5 of 10 ms used when it blocks: zero lag 500 ms before the deadline, ~495 ms on. */
	wake_up_process(p);
	KTEST_EXPECT(t, wait_until([p] { return wait_task_inactive(p, TASK_UNINTERRUPTIBLE) != 0; }, 2000));
	u64 blocked = sched_clock();
	d = dl_sums();
	if (sched_ktest_strict) {
		KTEST_EXPECT(t, p->dl.dl_non_contending);
		KTEST_EXPECT_EQ(t, d.running - base.running, bw);
	}
	KTEST_EXPECT(t, wait_until([p] { return !p->dl.dl_non_contending; }, 2000));
	u64 ended = sched_clock() - blocked;
	d = dl_sums();
	KTEST_EXPECT_EQ(t, d.running, base.running);
	KTEST_EXPECT_EQ(t, d.mine - base.mine, bw);
	if (sched_ktest_strict && (ended < 450 * NSEC_PER_MSEC || ended > 520 * NSEC_PER_MSEC))
		ktest_fail(t, __FILE__, __LINE__, "active %llu ns after blocking", ended);

	/* Wakes, runs 2 ms and dies with 3 ms left: ~90 ms of zero lag remain. */
	complete(&zl.go);
	KTEST_EXPECT(t, wait_until([p] { return READ_ONCE(p->__state) == TASK_DEAD && !READ_ONCE(p->on_cpu); }, 2000));
	if (sched_ktest_strict)
		KTEST_EXPECT_EQ(t, dl_sums().total - base.total, bw);
	KTEST_EXPECT(t, wait_until([p] { return !p->dl.dl_non_contending; }, 2000));
	d = dl_sums();
	KTEST_EXPECT_EQ(t, d.running, base.running);
	KTEST_EXPECT_EQ(t, d.mine, base.mine);
	KTEST_EXPECT_EQ(t, d.total, base.total);
	KTEST_EXPECT_EQ(t, p->dl.dl_bw, 0);
}

static struct completion parked;

static int park_fn(void *arg)
{
	wait_for_completion(&parked);
	return 0;
}

static void deadline_admission_refuses_oversubscription(struct ktest *t)
{
	struct sched_attr attr = {};
	home();
	init_completion(&parked);
	struct task_struct *a = spawn_free(park_fn, nullptr, "dl-a");
	struct task_struct *b = spawn_free(park_fn, nullptr, "dl-b");
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	/* Each further processor of the root domain is filled by a task of 0.95. */
	int cpus = cpumask_weight(&this_rq()->rd->span);
	struct task_struct *fill[NR_CPUS];
	attr.sched_runtime = 95 * NSEC_PER_MSEC;
	attr.sched_deadline = attr.sched_period = 100 * NSEC_PER_MSEC;
	for (int i = 0; i < cpus - 1; i++) {
		fill[i] = spawn_free(park_fn, nullptr, "dl-fill");
		KTEST_EXPECT_EQ(t, sched_setattr_nocheck(fill[i], &attr), 0);
	}
	attr.sched_runtime = 50 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(a, &attr), 0);
	/* 0.5 + 0.5 exceeds the 0.95 the last processor admits. */
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(b, &attr), -EBUSY);
	attr.sched_runtime = 45 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(b, &attr), 0);
	/* Growing a admitted task beyond the limit fails and keeps its old parameters. */
	attr.sched_runtime = 60 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(a, &attr), -EBUSY);
	KTEST_EXPECT_EQ(t, a->dl.dl_runtime, 50 * NSEC_PER_MSEC);
	/* New threads are queued until they first run: this processor is in the deadline heap. */
	struct cpudl *cpudl = &this_rq()->rd->cpudl;
	if (cpus == 1 && task_on_rq_queued(a)) {
		KTEST_EXPECT_EQ(t, cpudl->size, 1);
		KTEST_EXPECT_EQ(t, cpudl->elements[0].cpu, (int)smp_processor_id());
		KTEST_EXPECT(t, !cpumask_test_cpu(smp_processor_id(), cpudl->free_cpus));
	}
	/* Bad parameters: runtime below 1024 ns, runtime above deadline. */
	attr.sched_runtime = 1023;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(a, &attr), -EINVAL);
	attr.sched_runtime = 200 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(a, &attr), -EINVAL);
	/* Leaving the class returns the bandwidth. */
	sched_set_normal(a, 0);
	sched_set_normal(b, 0);
	for (int i = 0; i < cpus - 1; i++)
		sched_set_normal(fill[i], 0);
	KTEST_EXPECT_EQ(t, this_rq()->rd->dl_bw.total_bw, 0);
	KTEST_EXPECT_EQ(t, cpudl->size, 0);
	KTEST_EXPECT(t, cpumask_test_cpu(smp_processor_id(), cpudl->free_cpus));
	complete_all(&parked);
}

static struct completion order_done;
static DECLARE_WAIT_QUEUE_HEAD(order_wq);
static int order_flag;
static int order[4], nr_order;

static int completion_waiter(void *arg)
{
	wait_for_completion(&order_done);
	order[nr_order++] = (int)(long)arg;
	return 0;
}

static int exclusive_waiter(void *arg)
{
	wait_event_exclusive(order_wq, order_flag > 0 && (order_flag--, true));
	order[nr_order++] = (int)(long)arg;
	return 0;
}

static void waiters_are_woken_in_arrival_order(struct ktest *t)
{
	int (*fns[2])(void *) = { completion_waiter, exclusive_waiter };

	for (int kind = 0; kind < 2; kind++) {
		init_completion(&order_done);
		order_flag = 0;
		nr_order = 0;
		for (long i = 0; i < 4; i++) {
			struct task_struct *p = spawn(fns[kind], (void *)i, "waiter");
			KTEST_EXPECT(t, run_others_until([p] { return READ_ONCE(p->__state) == TASK_UNINTERRUPTIBLE; }));
		}
		for (int i = 0; i < 4; i++) {
			if (kind == 0) {
				complete(&order_done);
			} else {
				order_flag++;
				wake_up(&order_wq);
			}
			KTEST_EXPECT(t, run_others_until([i] { return nr_order == i + 1; }));
		}
		for (int i = 0; i < 4; i++)
			KTEST_EXPECT_EQ(t, order[i], i);
	}
}

static void yield_and_nice_limits(struct ktest *t)
{
	int nice = task_nice(current);
	set_user_nice(current, 25);	/* out of range: ignored */
	KTEST_EXPECT_EQ(t, task_nice(current), nice);
	set_user_nice(current, -20);
	KTEST_EXPECT_EQ(t, current->prio, 100);
	KTEST_EXPECT_EQ(t, current->se.load.weight, 88761UL << 10);
	set_user_nice(current, nice);
	yield();
	KTEST_EXPECT(t, task_is_running(current));
	struct sched_param sp = { 0 };
	KTEST_EXPECT_EQ(t, sched_setscheduler_nocheck(current, SCHED_FIFO, &sp), -EINVAL);
	sp.sched_priority = 100;
	KTEST_EXPECT_EQ(t, sched_setscheduler_nocheck(current, SCHED_FIFO, &sp), -EINVAL);
	sp.sched_priority = 5;
	KTEST_EXPECT_EQ(t, sched_setscheduler_nocheck(current, SCHED_NORMAL, &sp), -EINVAL);
	KTEST_EXPECT_EQ(t, sched_setscheduler_nocheck(current, 4, &sp), -EINVAL);
}

static void affinity_needs_a_usable_processor(struct ktest *t)
{
	init_completion(&parked);
	struct task_struct *p = spawn(park_fn, nullptr, "affine");
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	cpumask_t m;
	cpumask_clear(&m);
	KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p, &m), -EINVAL);
	if (nr_cpu_ids < NR_CPUS) {
		cpumask_set_cpu(nr_cpu_ids, &m);	/* a processor that is not there */
		KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p, &m), -EINVAL);
	}
	KTEST_EXPECT(t, cpumask_test_cpu(task_cpu(p), &p->cpus_mask));	/* the old mask stays */
	cpumask_clear(&m);
	cpumask_set_cpu(task_cpu(p), &m);
	KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p, &m), 0);
	KTEST_EXPECT_EQ(t, p->nr_cpus_allowed, 1);
	complete_all(&parked);
}

static void rt_priority_map_follows_the_queue(struct ktest *t)
{
	struct task_struct *p = spawn_stopped(fifo_fn, nullptr, "rtlevel");
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	struct rq *rq = this_rq();
	int *level = &rq->rd->cpupri.cpu_to_pri[rq->cpu];
	KTEST_EXPECT_EQ(t, *level, CPUPRI_NORMAL);
	/* Queued but not yet run: the new thread waits behind us. */
	preempt_disable();
	wake_up_process(p);
	struct sched_param sp = { 10 };
	KTEST_EXPECT_EQ(t, sched_setscheduler_nocheck(p, SCHED_FIFO, &sp), 0);
	KTEST_EXPECT_EQ(t, *level, 10);
	/* Bound to one processor: nothing can move, so nothing is overloaded. */
	KTEST_EXPECT_EQ(t, rq->rd->rto_count, 0);
	preempt_enable();
	cond_resched();
	KTEST_EXPECT(t, run_others_until([p] { return !task_on_rq_queued(p); }));
	KTEST_EXPECT_EQ(t, *level, CPUPRI_NORMAL);
}

KTEST_SUITE(sched,
	KTEST_CASE(rt_priority_map_follows_the_queue),
	KTEST_CASE(affinity_needs_a_usable_processor),
	KTEST_CASE(yield_and_nice_limits),
	KTEST_CASE(fifo_wakeup_preempts_at_once),
	KTEST_CASE(waiters_are_woken_in_arrival_order),
	KTEST_CASE(deadline_admission_refuses_oversubscription),
	KTEST_CASE(fair_share_follows_nice),
	KTEST_CASE(round_robin_rotates_every_100ms),
	KTEST_CASE(rt_hog_is_throttled_to_its_runtime),
	KTEST_CASE(deadline_task_gets_its_bandwidth),
	KTEST_CASE(deadline_task_resumes_at_each_period_start),
	KTEST_CASE(deadline_bandwidth_stays_active_until_the_zero_lag_time));
