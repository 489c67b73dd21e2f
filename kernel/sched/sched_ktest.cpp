// SPDX-License-Identifier: GPL-2.0
/*
 * Scheduler behaviour on one processor: fair shares by nice value, real-time
 * preemption and round-robin rotation, the real-time bandwidth limit, the
 * deadline server's share and admission, and the order in which completions
 * and exclusive wait queues wake their waiters.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/completion.h>
#include <tarvo/wait.h>
#include <tarvo/moduleparam.h>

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

static struct task_struct *spawn(int (*fn)(void *), void *arg, const char *name)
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
	u64 end = sched_clock() + 1000 * NSEC_PER_MSEC;
	start_spinner(&a, end);
	start_spinner(&b, end);
	struct task_struct *pa = spawn(spin_fn, &a, "nice0");
	struct task_struct *pb = spawn(spin_fn, &b, "nice5");
	KTEST_EXPECT(t, pa && pb);
	set_user_nice(pb, 5);
	KTEST_EXPECT_EQ(t, pb->se.load.weight, 335UL << 10);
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
	/* Created at real-time priority: the creator is told to give way at once. */
	preempt_disable();
	pid_t pid = kernel_thread(fifo_fn, nullptr, "fifo", 0);
	struct task_struct *p = find_task_by_pid_ns(pid, nullptr);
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
	rr.until = sched_clock() + 550 * NSEC_PER_MSEC;
	rr.last = -1;
	rr.nr_gaps = 0;
	init_completion(&rr.done[0]);
	init_completion(&rr.done[1]);
	struct sched_param sp = { 10 };
	for (long i = 0; i < 2; i++) {
		struct task_struct *p = spawn(rr_fn, (void *)i, "rr");
		KTEST_EXPECT_EQ(t, sched_setscheduler_nocheck(p, SCHED_RR, &sp), 0);
	}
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
	struct rq *rq = this_rq();
	u64 start = sched_clock();
	u64 end = start + 1000 * NSEC_PER_MSEC;

	/* Start a fresh bandwidth period now. */
	raw_spin_rq_lock_irq(rq);
	update_rq_clock(rq);
	rq->rt.rt_period_start = rq_clock(rq);
	rq->rt.rt_time = 0;
	rq->rt.rt_throttled = 0;
	raw_spin_rq_unlock_irq(rq);

	start_spinner(&hog, end);
	start_spinner(&fair, end);
	spawn(spin_fn, &fair, "fair");
	struct task_struct *p = spawn(spin_fn, &hog, "hog");
	sched_set_fifo(p);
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
	u64 end = sched_clock() + 1000 * NSEC_PER_MSEC;
	struct sched_attr attr = {};

	start_spinner(&dl, end);
	start_spinner(&fair, end);
	spawn(spin_fn, &fair, "fair");
	struct task_struct *p = spawn(spin_fn, &dl, "dl");
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_runtime = 10 * NSEC_PER_MSEC;
	attr.sched_deadline = attr.sched_period = 100 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(p, &attr), 0);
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

	dlp.until = sched_clock() + 400 * NSEC_PER_MSEC;
	dlp.n = 0;
	init_completion(&dlp.done);
	struct task_struct *p = spawn(dl_period_fn, nullptr, "dl-period");
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_runtime = 1 * NSEC_PER_MSEC;
	attr.sched_deadline = attr.sched_period = period;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(p, &attr), 0);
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

static struct completion parked;

static int park_fn(void *arg)
{
	wait_for_completion(&parked);
	return 0;
}

static void deadline_admission_refuses_oversubscription(struct ktest *t)
{
	struct sched_attr attr = {};
	init_completion(&parked);
	struct task_struct *a = spawn(park_fn, nullptr, "dl-a");
	struct task_struct *b = spawn(park_fn, nullptr, "dl-b");
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_runtime = 50 * NSEC_PER_MSEC;
	attr.sched_deadline = attr.sched_period = 100 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(a, &attr), 0);
	/* 0.5 + 0.5 exceeds the 0.95 the processor admits. */
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(b, &attr), -EBUSY);
	attr.sched_runtime = 45 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(b, &attr), 0);
	/* Growing a admitted task beyond the limit fails and keeps its old parameters. */
	attr.sched_runtime = 60 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(a, &attr), -EBUSY);
	KTEST_EXPECT_EQ(t, a->dl.dl_runtime, 50 * NSEC_PER_MSEC);
	/* New threads are queued until they first run: this processor is in the deadline heap. */
	struct cpudl *cpudl = &this_rq()->rd->cpudl;
	if (task_on_rq_queued(a)) {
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
	struct rq *rq = this_rq();
	int *level = &rq->rd->cpupri.cpu_to_pri[rq->cpu];
	KTEST_EXPECT_EQ(t, *level, CPUPRI_NORMAL);
	/* Queued but not yet run: the new thread waits behind us. */
	preempt_disable();
	pid_t pid = kernel_thread(fifo_fn, nullptr, "rtlevel", 0);
	struct task_struct *p = find_task_by_pid_ns(pid, nullptr);
	struct sched_param sp = { 10 };
	KTEST_EXPECT_EQ(t, sched_setscheduler_nocheck(p, SCHED_FIFO, &sp), 0);
	KTEST_EXPECT_EQ(t, *level, 10);
	/* One processor: nothing can move, so nothing is overloaded. */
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
	KTEST_CASE(deadline_task_resumes_at_each_period_start));
