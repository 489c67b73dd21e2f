// SPDX-License-Identifier: GPL-2.0
/*
 * Real-time and deadline tasks across processors: tasks queued on one
 * processor are pushed to the others as soon as it picks, a processor whose
 * task blocks pulls the next waiting one, a migration-disabled task stays
 * put across an affinity change until it enables migration again, and a
 * processor going down hands its tasks to the others. Needs more than one
 * processor; on one it prints a skip line.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/kthread.h>
#include <tarvo/moduleparam.h>
#include <tarvo/completion.h>
#include <tarvo/cpu.h>
#include <tarvo/mm.h>

#define MAX_HOGS 17
#define ONE_TICK_NS (NSEC_PER_SEC / HZ)

/* Under instruction counting every move must land within a tick; otherwise
 * the emulator's threads wander and only a loose bound holds. */
static bool rtpush_ktest_strict;
core_param(rtpush_ktest_strict, rtpush_ktest_strict, bool, 0444);
#define MOVE_BOUND_NS (rtpush_ktest_strict ? ONE_TICK_NS : 25 * ONE_TICK_NS)
extern "C" signed long schedule_timeout_uninterruptible(signed long timeout);

enum { SPREAD, PULL, STOP };

/* Busy tasks that report where they run; the best one watches for the spread. */
static struct hog_set {
	int nr;			/* the tasks; the first nr - 1 are the "top" ones */
	int blocker;		/* the task that blocks for the pull phase */
	volatile int stage;
	volatile int seen[MAX_HOGS];
	volatile int cpu[MAX_HOGS];
	int spread_cpu[MAX_HOGS];
	volatile u64 start, spread_at, block_at, pulled_at;
	volatile int pulled_cpu, blocked_cpu;
	volatile int lowest_seen_in_spread;
	u64 give_up;
	struct completion unblock;
	struct completion all_done;
	int exited;
} hs;

static bool top_all_seen(void)
{
	for (int i = 0; i < hs.nr - 1; i++)
		if (!hs.seen[i])
			return false;
	return true;
}

static int hog_fn(void *arg)
{
	int me = (int)(long)arg;
	int lowest = hs.nr - 1;

	while (hs.stage != STOP) {
		hs.cpu[me] = smp_processor_id();
		hs.seen[me] = 1;
		if (hs.stage == SPREAD) {
			if (me == lowest)
				hs.lowest_seen_in_spread = 1;
			if (me == 0 && top_all_seen()) {
				hs.spread_at = sched_clock();
				for (int i = 0; i < hs.nr; i++)
					hs.spread_cpu[i] = hs.cpu[i];
				hs.seen[lowest] = 0;
				hs.stage = PULL;
			}
		} else if (hs.stage == PULL) {
			if (me == hs.blocker) {
				hs.blocked_cpu = smp_processor_id();
				hs.block_at = sched_clock();
				wait_for_completion(&hs.unblock);
				continue;
			}
			if (me == lowest && hs.block_at) {
				hs.pulled_at = sched_clock();
				hs.pulled_cpu = smp_processor_id();
				hs.stage = STOP;
				complete(&hs.unblock);
			}
		}
		if (sched_clock() > hs.give_up) {
			hs.stage = STOP;
			complete(&hs.unblock);
		}
		cpu_relax();
	}
	if (__atomic_add_fetch(&hs.exited, 1, __ATOMIC_ACQ_REL) == hs.nr)
		complete(&hs.all_done);
	return 0;
}

/* Sets the class of hog i: real-time priority, or deadline with its relative deadline. */
typedef void (*hog_class_fn)(struct task_struct *p, int i);

static void hog_fifo(struct task_struct *p, int i)
{
	struct sched_param sp = { .sched_priority = 90 - i };
	sched_setscheduler_nocheck(p, SCHED_FIFO, &sp);
}

static int set_deadline(struct task_struct *p, u64 runtime_ms, u64 deadline_ms, u64 period_ms)
{
	struct sched_attr attr = {};
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_runtime = runtime_ms * NSEC_PER_MSEC;
	attr.sched_deadline = deadline_ms * NSEC_PER_MSEC;
	attr.sched_period = period_ms * NSEC_PER_MSEC;
	return sched_setattr_nocheck(p, &attr);
}

static int set_normal(struct task_struct *p)
{
	struct sched_attr attr = {};
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_NORMAL;
	return sched_setattr_nocheck(p, &attr);
}

static void hog_deadline(struct task_struct *p, int i)
{
	set_deadline(p, 200, 300 + 5 * (u64)i, 1000);
}

static bool one_processor(const char *what)
{
	if (num_online_cpus() >= 2)
		return false;
	pr_info("ktest: rtpush: one processor, %s skipped\n", what);
	return true;
}

/*
 * N processors, N + 1 tasks all queued on processor 0 behind the caller:
 * when the caller blocks, the N best run at once on N processors; when one
 * of them (not on processor 0) blocks, its processor pulls the last one.
 */
static void spread_and_pull(struct ktest *t, hog_class_fn set_class)
{
	int n = num_online_cpus();
	struct task_struct *tasks[MAX_HOGS];
	cpumask_t all;

	if (n + 1 > MAX_HOGS)
		n = MAX_HOGS - 1;
	memset((void *)&hs, 0, sizeof(hs));
	hs.nr = n + 1;
	hs.blocker = 1;
	init_completion(&hs.unblock);
	init_completion(&hs.all_done);
	hs.give_up = sched_clock() + 2000 * NSEC_PER_MSEC;
	cpumask_copy(&all, cpu_online_mask);

	KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(current, cpumask_of(0)), 0);
	KTEST_EXPECT_EQ(t, smp_processor_id(), 0);
	for (int i = 0; i < hs.nr; i++) {
		tasks[i] = kthread_create(hog_fn, (void *)(long)i, "hog/%d", i);
		KTEST_EXPECT(t, !IS_ERR(tasks[i]));
		if (IS_ERR(tasks[i]))
			return;
		KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(tasks[i], cpumask_of(0)), 0);
		set_class(tasks[i], i);
	}
	/* Queued on processor 0 behind us: we keep it until we block. */
	preempt_disable();
	for (int i = 0; i < hs.nr; i++)
		wake_up_process(tasks[i]);
	for (int i = 0; i < hs.nr; i++) {
		KTEST_EXPECT_EQ(t, task_cpu(tasks[i]), 0);
		KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(tasks[i], &all), 0);
		KTEST_EXPECT_EQ(t, task_cpu(tasks[i]), 0);
	}
	KTEST_EXPECT(t, !hs.seen[0]);
	hs.start = sched_clock();
	preempt_enable();
	wait_for_completion(&hs.all_done);

	KTEST_EXPECT(t, hs.spread_at != 0);
	KTEST_EXPECT(t, !hs.lowest_seen_in_spread);
	if (hs.spread_at) {
		u64 took = hs.spread_at - hs.start;
		if (took > MOVE_BOUND_NS)
			ktest_fail(t, __FILE__, __LINE__, "spread took %llu ns", took);
		cpumask_t used;
		cpumask_clear(&used);
		for (int i = 0; i < hs.nr - 1; i++) {
			KTEST_EXPECT(t, !cpumask_test_cpu(hs.spread_cpu[i], &used));
			cpumask_set_cpu(hs.spread_cpu[i], &used);
		}
	}
	KTEST_EXPECT(t, hs.pulled_at != 0);
	if (hs.pulled_at) {
		KTEST_EXPECT_EQ(t, hs.pulled_cpu, hs.blocked_cpu);
		u64 took = hs.pulled_at - hs.block_at;
		if (took > MOVE_BOUND_NS)
			ktest_fail(t, __FILE__, __LINE__, "pull took %llu ns", took);
	}
	set_cpus_allowed_ptr(current, &all);
}

static void rt_tasks_spread_on_pick_and_pull_on_block(struct ktest *t)
{
	if (!one_processor("real-time spread"))
		spread_and_pull(t, hog_fifo);
}

static void deadline_tasks_spread_on_pick_and_pull_on_block(struct ktest *t)
{
	if (!one_processor("deadline spread"))
		spread_and_pull(t, hog_deadline);
}

/* ---- migration-disabled sections ---- */

static struct {
	volatile int disabled, go, cpu_before, cpu_after, affinity_done;
	volatile int ret[2];
	struct task_struct *pinned;
	const struct cpumask *mask[2];
	struct completion done, changer_done[2];
} md;

static int pinned_fn(void *arg)
{
	migrate_disable();
	md.cpu_before = smp_processor_id();
	md.disabled = 1;
	while (!md.go) {
		/* Switched out inside the section: it must come back here. */
		if (smp_processor_id() != md.cpu_before)
			md.cpu_before = -1;
		cond_resched();
		cpu_relax();
	}
	if (smp_processor_id() != md.cpu_before)
		md.cpu_before = -1;
	migrate_enable();
	/* The move is queued at once; it happens at the next preemption point. */
	cond_resched();
	md.cpu_after = smp_processor_id();
	complete(&md.done);
	return 0;
}

static int changer_fn(void *arg)
{
	int i = (int)(long)arg;
	md.ret[i] = set_cpus_allowed_ptr(md.pinned, md.mask[i]);
	md.affinity_done = 1;
	complete(&md.changer_done[i]);
	return 0;
}

static void migrate_disable_holds_until_enable(struct ktest *t)
{
	/* Nesting: only the outermost enable ends the section. */
	migrate_disable();
	migrate_disable();
	migrate_disable();
	KTEST_EXPECT_EQ(t, current->migration_disabled, 3);
	migrate_enable();
	migrate_enable();
	KTEST_EXPECT_EQ(t, current->migration_disabled, 1);
	migrate_enable();
	KTEST_EXPECT_EQ(t, current->migration_disabled, 0);
	KTEST_EXPECT(t, current->cpus_ptr == &current->cpus_mask);

	if (one_processor("migrate_disable move"))
		return;
	memset((void *)&md, 0, sizeof(md));
	init_completion(&md.done);
	init_completion(&md.changer_done[0]);
	init_completion(&md.changer_done[1]);
	md.pinned = kthread_create(pinned_fn, nullptr, "pinned");
	KTEST_EXPECT(t, !IS_ERR(md.pinned));
	if (IS_ERR(md.pinned))
		return;
	KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(md.pinned, cpumask_of(1)), 0);
	wake_up_process(md.pinned);
	while (!md.disabled)
		schedule_timeout_uninterruptible(1);
	KTEST_EXPECT_EQ(t, md.cpu_before, 1);

	/*
	 * Two other tasks in turn ask for masks without processor 1: both
	 * wait, the task stays; the later mask is the one it moves to.
	 */
	int last = num_online_cpus() > 2 ? 2 : 0;
	md.mask[0] = cpumask_of(0);
	md.mask[1] = cpumask_of(last);
	for (int i = 0; i < 2; i++) {
		struct task_struct *changer = kthread_create(changer_fn, (void *)(long)i, "changer/%d", i);
		KTEST_EXPECT(t, !IS_ERR(changer));
		if (IS_ERR(changer))
			return;
		wake_up_process(changer);
		schedule_timeout_uninterruptible(3);
	}
	schedule_timeout_uninterruptible(3);
	KTEST_EXPECT(t, !md.affinity_done);
	KTEST_EXPECT_EQ(t, task_cpu(md.pinned), 1);
	KTEST_EXPECT(t, cpumask_equal(&md.pinned->cpus_mask, cpumask_of(last)));
	KTEST_EXPECT_EQ(t, md.cpu_before, 1);

	md.go = 1;
	wait_for_completion(&md.done);
	wait_for_completion(&md.changer_done[0]);
	wait_for_completion(&md.changer_done[1]);
	KTEST_EXPECT_EQ(t, md.cpu_before, 1);
	KTEST_EXPECT_EQ(t, md.cpu_after, last);
	KTEST_EXPECT_EQ(t, md.ret[0], 0);
	KTEST_EXPECT_EQ(t, md.ret[1], 0);
	KTEST_EXPECT(t, !md.pinned->migration_pending);
	KTEST_EXPECT(t, md.pinned->cpus_ptr == &md.pinned->cpus_mask);
}

/* ---- where a push goes ---- */

/* The cases below need four processors; on fewer they print a skip line. */
static bool fewer_than_four(const char *what)
{
	if (num_online_cpus() >= 4)
		return false;
	pr_info("ktest: rtpush: fewer than 4 processors, %s skipped\n", what);
	return true;
}

/* A mask of the processors whose bits are set in bits (the first 64). */
static void mask_of(cpumask_t *m, unsigned long bits)
{
	cpumask_clear(m);
	for (unsigned int cpu = 0; cpu < 64 && cpu < nr_cpu_ids; cpu++)
		if (bits & (1UL << cpu))
			cpumask_set_cpu(cpu, m);
}

static void push_target_prefers_the_nearest_domain(struct ktest *t)
{
	if (fewer_than_four("push target"))
		return;
	cpumask_t all, m;
	cpumask_copy(&all, cpu_online_mask);
	KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(current, cpumask_of(0)), 0);
	KTEST_EXPECT_EQ(t, smp_processor_id(), 0);
	bool two_nodes = cpu_to_node(2) != cpu_to_node(0);
	static const struct {
		unsigned long mask;
		int task_cpu;
		int flat, two_nodes;	/* the answer on one node, and with processors 0-1 and 2-3 apart */
	} cases[] = {
		{ 0x6, 2, 2, 2 },	/* where the task ran: its cache is warm */
		{ 0xd, 1, 0, 0 },	/* this processor, sharing the task's lowest domain */
		{ 0x9, 2, 0, 3 },	/* on two nodes the task's sibling is nearer than this one */
		{ 0x8, 1, 3, 3 },	/* the only one there is */
	};
	for (const auto &c : cases) {
		mask_of(&m, c.mask);
		/* The rotating pick must not matter: ask twice. */
		for (int i = 0; i < 2; i++) {
			int got = nearest_push_target(&m, c.task_cpu);
			int want = two_nodes ? c.two_nodes : c.flat;
			if (got != want)
				ktest_fail(t, __FILE__, __LINE__, "mask %#lx, task on %d: got %d, want %d", c.mask,
					   c.task_cpu, got, want);
		}
	}
	set_cpus_allowed_ptr(current, &all);
}

/* ---- the user's mask across a restriction ---- */

static struct completion parked_release;

static int parked_fn(void *arg)
{
	wait_for_completion(&parked_release);
	return 0;
}

static bool mask_is(const struct cpumask *m, unsigned long bits)
{
	return m && cpumask_bits(m)[0] == bits;
}

static void restriction_keeps_and_gives_back_the_users_mask(struct ktest *t)
{
	if (fewer_than_four("restriction"))
		return;
	cpumask_t m12, m23, m2, m3, scratch;
	mask_of(&m12, 0x6);
	mask_of(&m23, 0xc);
	mask_of(&m2, 0x4);
	mask_of(&m3, 0x8);
	init_completion(&parked_release);
	struct task_struct *p = kthread_create(parked_fn, nullptr, "parked");
	KTEST_EXPECT(t, !IS_ERR(p));
	if (IS_ERR(p))
		return;
	wake_up_process(p);

	KTEST_EXPECT_EQ(t, __sched_setaffinity(p, &m12), 0);
	KTEST_EXPECT(t, !p->user_cpus_ptr);
	/* Narrowed by the kernel: the user's set is remembered, once. */
	KTEST_EXPECT_EQ(t, restrict_cpus_allowed_ptr(p, &scratch, &m23), 0);
	KTEST_EXPECT(t, mask_is(&p->cpus_mask, 0x4));
	KTEST_EXPECT(t, mask_is(p->user_cpus_ptr, 0x6));
	KTEST_EXPECT_EQ(t, restrict_cpus_allowed_ptr(p, &scratch, &m2), 0);
	KTEST_EXPECT(t, mask_is(p->user_cpus_ptr, 0x6));
	/* Nothing in common: refused, nothing changes. */
	KTEST_EXPECT_EQ(t, restrict_cpus_allowed_ptr(p, &scratch, &m3), -EINVAL);
	KTEST_EXPECT(t, mask_is(&p->cpus_mask, 0x4));
	KTEST_EXPECT(t, mask_is(p->user_cpus_ptr, 0x6));

	/* A child gets a copy of its own. */
	static struct task_struct child;
	memset(&child, 0, sizeof(child));
	raw_spin_lock_init(&child.pi_lock);
	KTEST_EXPECT_EQ(t, dup_user_cpus_ptr(&child, p, NUMA_NO_NODE), 0);
	KTEST_EXPECT(t, child.user_cpus_ptr != p->user_cpus_ptr);
	KTEST_EXPECT(t, mask_is(child.user_cpus_ptr, 0x6));
	release_user_cpus_ptr(&child);
	KTEST_EXPECT(t, !child.user_cpus_ptr);

	/* Relaxed: back to the user's set, which is then forgotten. */
	relax_compatible_cpus_allowed_ptr(p);
	KTEST_EXPECT(t, mask_is(&p->cpus_mask, 0x6));
	KTEST_EXPECT(t, !p->user_cpus_ptr);
	KTEST_EXPECT_EQ(t, dup_user_cpus_ptr(&child, p, NUMA_NO_NODE), 0);
	KTEST_EXPECT(t, !child.user_cpus_ptr);

	/* The user's own request replaces a remembered set. */
	KTEST_EXPECT_EQ(t, restrict_cpus_allowed_ptr(p, &scratch, &m2), 0);
	KTEST_EXPECT_EQ(t, __sched_setaffinity(p, cpumask_of(1)), 0);
	KTEST_EXPECT(t, mask_is(&p->cpus_mask, 0x2));
	KTEST_EXPECT(t, !p->user_cpus_ptr);

	/* A set that can no longer be given back is forgotten. */
	KTEST_EXPECT_EQ(t, __sched_setaffinity(p, &m12), 0);
	KTEST_EXPECT_EQ(t, restrict_cpus_allowed_ptr(p, &scratch, &m2), 0);
	p->flags |= PF_NO_SETAFFINITY;
	relax_compatible_cpus_allowed_ptr(p);
	p->flags &= ~PF_NO_SETAFFINITY;
	KTEST_EXPECT(t, mask_is(&p->cpus_mask, 0x4));
	KTEST_EXPECT(t, !p->user_cpus_ptr);

	/* A deadline task keeps its root domain: neither narrowed by the kernel nor by its user. */
	KTEST_EXPECT_EQ(t, __sched_setaffinity(p, cpu_online_mask), 0);
	KTEST_EXPECT_EQ(t, set_deadline(p, 1, 10, 10), 0);
	KTEST_EXPECT_EQ(t, restrict_cpus_allowed_ptr(p, &scratch, &m2), -EPERM);
	KTEST_EXPECT_EQ(t, __sched_setaffinity(p, &m12), -EBUSY);
	KTEST_EXPECT(t, !p->user_cpus_ptr);
	/* Its bandwidth goes back now, not whenever it is reaped. */
	KTEST_EXPECT_EQ(t, set_normal(p), 0);
	complete(&parked_release);
}

/* ---- a processor going down ---- */

static struct {
	volatile int stop;
	volatile int cpu[2];
	volatile u64 iterations[2];
	int exited;
	struct completion done;
} off;

/* ---- NUMA moves: one task, or two swapped (busy tasks share the state above) ---- */

static int swap_spin_fn(void *arg)
{
	int me = (int)(long)arg;
	while (!off.stop) {
		off.cpu[me] = smp_processor_id();
		cond_resched();
	}
	if (__atomic_add_fetch(&off.exited, 1, __ATOMIC_ACQ_REL) == 2)
		complete(&off.done);
	return 0;
}

/* Waits, bounded by time, until task i reports running on cpu. */
static bool runs_on(int i, int cpu)
{
	u64 until = sched_clock() + 2 * NSEC_PER_SEC;
	while (off.cpu[i] != cpu && sched_clock() < until)
		schedule_timeout_uninterruptible(1);
	return off.cpu[i] == cpu;
}

static void numa_moves_swap_and_move_running_tasks(struct ktest *t)
{
	if (fewer_than_four("NUMA moves"))
		return;
	cpumask_t m12, m23;
	mask_of(&m12, 0x6);
	mask_of(&m23, 0xc);
	/* This task stays off the two processors: a third task there would be balanced between them. */
	cpumask_t all;
	cpumask_copy(&all, cpu_online_mask);
	KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(current, cpumask_of(0)), 0);
	memset((void *)&off, 0, sizeof(off));
	init_completion(&off.done);
	off.cpu[0] = off.cpu[1] = -1;
	struct task_struct *p[2];
	for (int i = 0; i < 2; i++) {
		p[i] = kthread_create(swap_spin_fn, (void *)(long)i, "swapper/%d", i);
		KTEST_EXPECT(t, !IS_ERR(p[i]));
		if (IS_ERR(p[i]))
			return;
		KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p[i], cpumask_of(1 + i)), 0);
		wake_up_process(p[i]);
		KTEST_EXPECT(t, runs_on(i, 1 + i));
	}
	/* One busy task on each: balanced, so they stay where they are. */
	for (int i = 0; i < 2; i++)
		KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p[i], &m12), 0);

	/* Refused outright: the same processor twice, or a processor one of them may not use. */
	KTEST_EXPECT_EQ(t, migrate_swap(p[0], p[1], 1, 1), -EINVAL);
	KTEST_EXPECT_EQ(t, migrate_swap(p[0], p[1], 0, 1), -EINVAL);
	KTEST_EXPECT_EQ(t, migrate_task_to(p[0], 0), -EINVAL);
	/* Swapped while both run. The balancer may move one between our
	 * reading of their processors and the swap: the swap then refuses
	 * (-EAGAIN) and is asked again with fresh positions. */
	int ret = -EAGAIN;
	unsigned int c0 = 1, c1 = 2;
	for (int tries = 0; ret == -EAGAIN && tries < 50; tries++) {
		c0 = task_cpu(p[0]);
		c1 = task_cpu(p[1]);
		if (c0 == c1) {
			schedule_timeout_uninterruptible(1);
			continue;
		}
		ret = migrate_swap(p[0], p[1], c1, c0);
	}
	KTEST_EXPECT_EQ(t, ret, 0);
	KTEST_EXPECT_EQ(t, task_cpu(p[0]), c1);
	KTEST_EXPECT_EQ(t, task_cpu(p[1]), c0);
	KTEST_EXPECT(t, runs_on(0, c1) && runs_on(1, c0));
	/* The caller's view is stale now: nothing moves. */
	KTEST_EXPECT_EQ(t, migrate_swap(p[0], p[1], c1, c0), -EAGAIN);
	/* One task alone, to an idle processor; where it already is, nothing to do. */
	KTEST_EXPECT_EQ(t, migrate_task_to(p[0], 3), -EINVAL);
	KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p[0], &m23), 0);
	KTEST_EXPECT_EQ(t, migrate_task_to(p[0], 2), 0);
	KTEST_EXPECT_EQ(t, migrate_task_to(p[0], 3), 0);
	KTEST_EXPECT(t, runs_on(0, 3));

	KTEST_EXPECT_EQ(t, task_can_attach(p[0], cpu_online_mask), 0);
	p[0]->flags |= PF_NO_SETAFFINITY;
	KTEST_EXPECT_EQ(t, task_can_attach(p[0], cpu_online_mask), -EINVAL);
	p[0]->flags &= ~PF_NO_SETAFFINITY;
	off.stop = 1;
	wait_for_completion(&off.done);
	set_cpus_allowed_ptr(current, &all);
}

/* Busy for a tick in every five: the processor's own threads get the rest. */
static int offline_hog_fn(void *arg)
{
	int me = (int)(long)arg;
	while (!off.stop) {
		u64 until = sched_clock() + ONE_TICK_NS;
		while (sched_clock() < until && !off.stop) {
			off.cpu[me] = smp_processor_id();
			off.iterations[me] = off.iterations[me] + 1;
			cond_resched();
		}
		schedule_timeout_uninterruptible(4);
	}
	if (__atomic_add_fetch(&off.exited, 1, __ATOMIC_ACQ_REL) == 2)
		complete(&off.done);
	return 0;
}

static void offline_moves_rt_and_deadline_tasks(struct ktest *t)
{
	if (one_processor("offline move"))
		return;
	unsigned int victim = cpumask_last(cpu_online_mask);
	cpumask_t all;
	cpumask_copy(&all, cpu_online_mask);
	memset((void *)&off, 0, sizeof(off));
	init_completion(&off.done);
	off.cpu[0] = -1;
	off.cpu[1] = -1;

	struct task_struct *p[2];
	for (int i = 0; i < 2; i++) {
		p[i] = kthread_create(offline_hog_fn, (void *)(long)i, "offhog/%d", i);
		KTEST_EXPECT(t, !IS_ERR(p[i]));
		if (IS_ERR(p[i]))
			return;
		KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p[i], cpumask_of(victim)), 0);
	}
	hog_fifo(p[0], 40);
	KTEST_EXPECT_EQ(t, set_deadline(p[1], 150, 200, 200), 0);
	for (int i = 0; i < 2; i++)
		wake_up_process(p[i]);
	while (off.cpu[0] != (int)victim || off.cpu[1] != (int)victim)
		schedule_timeout_uninterruptible(1);
	/* Allowed everywhere, but running on the victim until it goes. */
	for (int i = 0; i < 2; i++)
		KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p[i], &all), 0);

	u64 admitted = cpu_rq(0)->rd->dl_bw.total_bw, bw = p[1]->dl.dl_bw;
	KTEST_EXPECT(t, bw && admitted >= bw);
	KTEST_EXPECT_EQ(t, remove_cpu(victim), 0);
	/* The rebuilt domains still count the deadline task's bandwidth, once. */
	KTEST_EXPECT_EQ(t, cpu_rq(0)->rd->dl_bw.total_bw, admitted);
	/* The dead processor's load counts only its uninterruptible sleepers. */
	KTEST_EXPECT_EQ(t, cpu_rq(victim)->calc_load_active, (long)cpu_rq(victim)->nr_uninterruptible);
	u64 before[2] = { off.iterations[0], off.iterations[1] };
	schedule_timeout_uninterruptible(12);
	for (int i = 0; i < 2; i++) {
		KTEST_EXPECT(t, task_cpu(p[i]) != victim);
		KTEST_EXPECT(t, off.cpu[i] != (int)victim);
		KTEST_EXPECT(t, off.iterations[i] > before[i]);
		KTEST_EXPECT(t, cpumask_test_cpu(task_cpu(p[i]), cpu_active_mask));
	}
	KTEST_EXPECT(t, !cpumask_test_cpu(victim, &cpu_rq(0)->rd->rto_mask));
	KTEST_EXPECT(t, !cpumask_test_cpu(victim, &cpu_rq(0)->rd->dlo_mask));
	KTEST_EXPECT_EQ(t, set_normal(p[1]), 0);
	KTEST_EXPECT_EQ(t, cpu_rq(0)->rd->dl_bw.total_bw, admitted - bw);
	off.stop = 1;
	wait_for_completion(&off.done);
	KTEST_EXPECT_EQ(t, add_cpu(victim), 0);
	/* Rebuilt again: no bandwidth comes back for a task that gave it up. */
	KTEST_EXPECT_EQ(t, cpu_rq(0)->rd->dl_bw.total_bw, admitted - bw);
	KTEST_EXPECT(t, cpu_active(victim));
	KTEST_EXPECT(t, cpu_rq(victim)->online);
}

KTEST_SUITE(rtpush,
	    KTEST_CASE(rt_tasks_spread_on_pick_and_pull_on_block),
	    KTEST_CASE(deadline_tasks_spread_on_pick_and_pull_on_block),
	    KTEST_CASE(migrate_disable_holds_until_enable),
	    KTEST_CASE(push_target_prefers_the_nearest_domain),
	    KTEST_CASE(restriction_keeps_and_gives_back_the_users_mask),
	    KTEST_CASE(numa_moves_swap_and_move_running_tasks),
	    KTEST_CASE(offline_moves_rt_and_deadline_tasks));
