// SPDX-License-Identifier: GPL-2.0
/*
 * Task groups: life cycle and limits, a quota holding a busy group to its
 * share of one processor, shares splitting time between groups, and moving
 * tasks between groups.
 */
#include "fair.h"
#include <tarvo/ktest.h>
#include <tarvo/completion.h>
#include <tarvo/moduleparam.h>
#include <tarvo/timekeeping.h>
#include <tarvo/err.h>
#include <tarvo/rcupdate.h>
#include <tarvo/kthread.h>
#include <tarvo/timer.h>
#include <tarvo/cpu.h>
#include <tarvo/seq_file.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>

/* Tight bounds under instruction counting, loose ones otherwise. */
static bool tgroup_ktest_strict;
core_param(tgroup_ktest_strict, tgroup_ktest_strict, bool, 0444);
#define BOUND(strict, loose) (tgroup_ktest_strict ? (strict) : (loose))

static struct task_group *new_group(struct task_group *parent)
{
	struct task_group *tg = sched_create_group(parent);
	if (IS_ERR(tg))
		return nullptr;
	sched_online_group(tg, parent);
	return tg;
}

static void drop_group(struct ktest *t, struct task_group *tg)
{
	KTEST_EXPECT_EQ(t, sched_release_group(tg), 0);
	sched_destroy_group(tg);
}

static void move_to(struct task_struct *p, struct task_group *tg)
{
	p->sched_cgroup_tg = tg;
	sched_move_task(p);
}

/* Created asleep, bound and moved into its group before it first runs. */
static struct task_struct *spawn_in(int (*fn)(void *), void *arg, struct task_group *tg, int cpu)
{
	struct task_struct *p = kthread_create(fn, arg, "tgspin");
	if (IS_ERR(p))
		return nullptr;
	kthread_bind(p, cpu);
	move_to(p, tg);
	wake_up_process(p);
	return p;
}

static void poll_tick(void)
{
	if (need_resched())
		__cond_resched();
}

static void group_life_cycle_and_limits(struct ktest *t)
{
	struct task_group *a = new_group(&root_task_group);
	KTEST_EXPECT(t, a);
	if (!a)
		return;
	struct task_group *child = new_group(a);
	KTEST_EXPECT(t, child);

	/* Fresh queues and entities. */
	KTEST_EXPECT_EQ(t, a->shares, 1048576);
	KTEST_EXPECT_EQ(t, a->cfs_rq[0]->min_vruntime, 0xFFFFFFFFFFF00000ULL);
	KTEST_EXPECT(t, a->se[0]->my_q == a->cfs_rq[0] && a->se[0]->cfs_rq == &cpu_rq(0)->cfs);
	KTEST_EXPECT_EQ(t, a->se[0]->depth, 0);
	KTEST_EXPECT_EQ(t, child->se[0]->depth, 1);
	KTEST_EXPECT(t, child->se[0]->parent == a->se[0]);
	KTEST_EXPECT(t, a->cfs_bandwidth.quota == RUNTIME_INF && a->cfs_bandwidth.period == 100 * NSEC_PER_MSEC);

	/* Shares are clamped; the root and idle groups refuse them. */
	static const struct { unsigned long in, want; } shares[] = {
		{ 1, 2048 }, { 1UL << 40, 268435456 }, { 512UL << 10, 512UL << 10 },
	};
	for (const auto &c : shares) {
		KTEST_EXPECT_EQ(t, sched_group_set_shares(a, c.in), 0);
		KTEST_EXPECT_EQ(t, a->shares, c.want);
	}
	KTEST_EXPECT_EQ(t, sched_group_set_shares(&root_task_group, 2048), -EINVAL);
	KTEST_EXPECT_EQ(t, sched_group_set_idle(a, 2), -EINVAL);
	KTEST_EXPECT_EQ(t, sched_group_set_idle(&root_task_group, 1), -EINVAL);
	KTEST_EXPECT_EQ(t, sched_group_set_idle(a, 1), 0);
	KTEST_EXPECT_EQ(t, a->shares, 3072);
	KTEST_EXPECT_EQ(t, sched_group_set_shares(a, 2048), -EINVAL);
	KTEST_EXPECT_EQ(t, sched_group_set_idle(a, 1), 0);
	KTEST_EXPECT_EQ(t, sched_group_set_idle(a, 0), 0);
	KTEST_EXPECT_EQ(t, a->shares, 1048576);

	/* Limits. */
	const u64 ms = NSEC_PER_MSEC;
	static const struct { u64 period, quota, burst; int want; } limits[] = {
		{ 1000000, 1000000, 0, 0 },
		{ 1000000000, 1000000, 0, 0 },
		{ 999999, 1000000, 0, -EINVAL },
		{ 1000000001, 1000000, 0, -EINVAL },
		{ 100000000, 999999, 0, -EINVAL },
		{ 100000000, 50000000, 50000001, -EINVAL },
		{ 100000000, 17592186044415000ULL + 1, 0, -EINVAL },
		{ 100000000, RUNTIME_INF, 1ULL << 62, 0 },
	};
	for (const auto &c : limits)
		KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(a, c.period, c.quota, c.burst), c.want);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(&root_task_group, 100 * ms, 50 * ms, 0), -EINVAL);

	/* A child above its parent's limit: refused on the legacy hierarchy,
	 * held to the parent's on the unified one. */
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(a, 100 * ms, 25 * ms, 0), 0);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(child, 100 * ms, 50 * ms, 0), -EINVAL);
	KTEST_EXPECT(t, child->cfs_bandwidth.quota == RUNTIME_INF);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(child, 100 * ms, 25 * ms, 0), 0);
	sched_tg_unified_hierarchy = true;
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(child, 100 * ms, 50 * ms, 0), 0);
	KTEST_EXPECT_EQ(t, child->cfs_bandwidth.hierarchical_quota, (s64)(1 << 20) / 4);
	sched_tg_unified_hierarchy = false;
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(child, 100 * ms, RUNTIME_INF, 0), 0);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(a, 100 * ms, RUNTIME_INF, 0), 0);
	KTEST_EXPECT(t, !cfs_bandwidth_used());

	/* A group with children or tasks stays. */
	KTEST_EXPECT_EQ(t, sched_release_group(a), -EBUSY);
	KTEST_EXPECT_EQ(t, sched_release_group(&root_task_group), -EINVAL);
	drop_group(t, child);
	move_to(current, a);
	KTEST_EXPECT(t, current->sched_task_group == a);
	KTEST_EXPECT_EQ(t, sched_release_group(a), -EBUSY);
	move_to(current, nullptr);
	KTEST_EXPECT(t, task_group(current) == &root_task_group);
	drop_group(t, a);
	synchronize_rcu();
	synchronize_rcu();
}

/*
 * The pool on real queues, with interrupts off so the period timer stays
 * out: an unlimited group's throttle attempt only fills the queue to 1 ns;
 * a limited empty queue is only marked throttled and listed; an emptied
 * queue hands back all but 1 ms; the refill caps at quota + burst.
 */
static void pool_accounting_on_real_queues(struct ktest *t)
{
	const u64 ms = NSEC_PER_MSEC;
	struct task_group *g = new_group(&root_task_group);
	KTEST_EXPECT(t, g);
	if (!g)
		return;
	struct cfs_bandwidth *cfs_b = &g->cfs_bandwidth;
	struct rq_flags rf;
	struct rq *rq = this_rq();
	int cpu = cpu_of(rq);
	struct cfs_rq *cfs_rq = g->cfs_rq[cpu];

	rq_lock_irqsave(rq, &rf);
	update_rq_clock(rq);
	cfs_rq->runtime_remaining = -5;
	KTEST_EXPECT(t, !throttle_cfs_rq(cfs_rq));
	KTEST_EXPECT_EQ(t, cfs_rq->runtime_remaining, 1);
	rq_unlock_irqrestore(rq, &rf);

	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(g, 100 * ms, 50 * ms, 20 * ms), 0);
	rq_lock_irqsave(rq, &rf);
	update_rq_clock(rq);
	unsigned int nr = rq->nr_running;
	u64 pool = cfs_b->runtime;
	cfs_b->runtime = 0;
	cfs_rq->runtime_remaining = -1;
	KTEST_EXPECT(t, throttle_cfs_rq(cfs_rq));
	KTEST_EXPECT(t, cfs_rq->throttled && !list_empty(&cfs_b->throttled_cfs_rq));
	KTEST_EXPECT_EQ(t, rq->nr_running, nr);
	cfs_rq->runtime_remaining = 1;
	unthrottle_cfs_rq(cfs_rq);
	KTEST_EXPECT(t, !cfs_rq->throttled && list_empty(&cfs_b->throttled_cfs_rq));

	cfs_rq->runtime_remaining = 3 * ms;
	__return_cfs_rq_runtime(cfs_rq);
	KTEST_EXPECT_EQ(t, cfs_b->runtime, 2 * ms);
	KTEST_EXPECT_EQ(t, cfs_rq->runtime_remaining, 1 * ms);

	cfs_b->runtime = 30 * ms;
	__refill_cfs_bandwidth_runtime(cfs_b);
	KTEST_EXPECT_EQ(t, cfs_b->runtime, 70 * ms);
	int bursts = cfs_b->nr_burst;
	cfs_b->runtime = 0;
	__refill_cfs_bandwidth_runtime(cfs_b);
	KTEST_EXPECT_EQ(t, cfs_b->nr_burst, bursts + 1);
	cfs_b->runtime = pool;
	rq_unlock_irqrestore(rq, &rf);

	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(g, 100 * ms, RUNTIME_INF, 0), 0);
	drop_group(t, g);
}

struct quota_spinner {
	u64 start, end;		/* period boundaries, monotonic */
	u64 ran_at_start, ran;
	struct completion done;
};

static int quota_spin_fn(void *arg)
{
	auto *s = (struct quota_spinner *)arg;
	u64 now;
	while ((now = ktime_get_ns()) < s->end) {
		if (!s->ran_at_start && now >= s->start)
			s->ran_at_start = task_sched_runtime(current);
		poll_tick();
	}
	s->ran = task_sched_runtime(current) - s->ran_at_start;
	complete(&s->done);
	return 0;
}

/*
 * 50 ms per 100 ms: a busy task in the group runs half of each period and
 * is throttled for the rest. Measured from one period boundary to another,
 * where the task resumes, over 2 s.
 */
static void quota_holds_group_to_half_a_processor(struct ktest *t)
{
	const u64 ms = NSEC_PER_MSEC;
	struct task_group *g = new_group(&root_task_group);
	KTEST_EXPECT(t, g);
	if (!g)
		return;
	struct cfs_bandwidth *cfs_b = &g->cfs_bandwidth;
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(g, 100 * ms, 50 * ms, 0), 0);
	KTEST_EXPECT(t, cfs_bandwidth_used());

	static struct quota_spinner s;
	s = {};
	init_completion(&s.done);
	s.start = (u64)hrtimer_get_expires(&cfs_b->period_timer) + 100 * ms;
	s.end = s.start + 2000 * ms;
	int periods0 = cfs_b->nr_periods, throttled0 = cfs_b->nr_throttled;
	struct task_struct *p = spawn_in(quota_spin_fn, &s, g, smp_processor_id());
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	wait_for_completion(&s.done);

	pr_info("tgroup: quota 50/100 ms: ran %llu us of 2 s, %d periods, %d throttled\n", s.ran / 1000,
		cfs_b->nr_periods - periods0, cfs_b->nr_throttled - throttled0);
	u64 lo = BOUND(980, 850) * ms, hi = BOUND(1020, 1150) * ms;
	if (s.ran < lo || s.ran > hi)
		ktest_fail(t, __FILE__, __LINE__, "ran %llu ns of 2 s under a 50 %% quota", s.ran);
	int periods = cfs_b->nr_periods - periods0, throttled = cfs_b->nr_throttled - throttled0;
	if (periods < 20 || throttled < 19 || throttled > periods)
		ktest_fail(t, __FILE__, __LINE__, "%d periods, %d throttled", periods, throttled);
	KTEST_EXPECT(t, cfs_b->throttled_time >= 900 * ms);

	/* Gone from the group: the pool goes idle and its timer stops. */
	while (READ_ONCE(p->__state) != TASK_DEAD && READ_ONCE(p->on_rq))
		msleep(10);
	msleep(350);
	KTEST_EXPECT_EQ(t, cfs_b->period_active, 0);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(g, 100 * ms, RUNTIME_INF, 0), 0);
	KTEST_EXPECT(t, !cfs_bandwidth_used());
	drop_group(t, g);
}

/*
 * A child without a limit under a parent held to 20 ms per 100 ms: the
 * child's task is throttled with the parent, over five periods.
 */
static void child_is_throttled_with_its_parent(struct ktest *t)
{
	const u64 ms = NSEC_PER_MSEC;
	struct task_group *parent = new_group(&root_task_group);
	struct task_group *child = parent ? new_group(parent) : nullptr;
	KTEST_EXPECT(t, parent && child);
	if (!parent || !child)
		return;
	struct cfs_bandwidth *cfs_b = &parent->cfs_bandwidth;
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(parent, 100 * ms, 20 * ms, 0), 0);

	static struct quota_spinner s;
	s = {};
	init_completion(&s.done);
	s.start = (u64)hrtimer_get_expires(&cfs_b->period_timer) + 100 * ms;
	s.end = s.start + 500 * ms;
	int cpu = smp_processor_id();
	struct task_struct *p = spawn_in(quota_spin_fn, &s, child, cpu);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	wait_for_completion(&s.done);
	pr_info("tgroup: child under a 20/100 ms parent: ran %llu us of 500 ms\n", s.ran / 1000);
	/* Without instruction counting a tick of debt may remain at either end. */
	u64 lo = BOUND(98, 90) * ms, hi = BOUND(102, 110) * ms;
	if (s.ran < lo || s.ran > hi)
		ktest_fail(t, __FILE__, __LINE__, "ran %llu ns of 500 ms under a 20 %% parent", s.ran);
	/* The child's queue never throttled itself, and is released with its parent. */
	KTEST_EXPECT(t, child->cfs_bandwidth.nr_throttled == 0);
	KTEST_EXPECT(t, cfs_b->nr_throttled >= 4);
	while (READ_ONCE(p->__state) != TASK_DEAD && READ_ONCE(p->on_rq))
		msleep(10);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(parent, 100 * ms, RUNTIME_INF, 0), 0);
	KTEST_EXPECT_EQ(t, child->cfs_rq[cpu]->throttle_count, 0);
	KTEST_EXPECT_EQ(t, parent->cfs_rq[cpu]->throttle_count, 0);
	drop_group(t, child);
	drop_group(t, parent);
}

struct share_spinner {
	u64 until;
	u64 ran;
	struct completion done;
};

static int share_spin_fn(void *arg)
{
	auto *s = (struct share_spinner *)arg;
	while (sched_clock() < READ_ONCE(s->until))
		poll_tick();
	s->ran = task_sched_runtime(current);
	complete(&s->done);
	return 0;
}

/* Two groups of one busy task each on one processor, weights 1024 : 512. */
static void shares_split_time_between_groups(struct ktest *t)
{
	struct task_group *a = new_group(&root_task_group), *b = new_group(&root_task_group);
	KTEST_EXPECT(t, a && b);
	if (!a || !b)
		return;
	KTEST_EXPECT_EQ(t, sched_group_set_shares(b, 512UL << 10), 0);
	static struct share_spinner sa, sb;
	u64 until = sched_clock() + 1000 * NSEC_PER_MSEC;
	sa = { until, 0, {} };
	sb = { until, 0, {} };
	init_completion(&sa.done);
	init_completion(&sb.done);
	int cpu = smp_processor_id();
	struct task_struct *pa = spawn_in(share_spin_fn, &sa, a, cpu);
	struct task_struct *pb = spawn_in(share_spin_fn, &sb, b, cpu);
	KTEST_EXPECT(t, pa && pb);
	if (!pa || !pb)
		return;
	wait_for_completion(&sa.done);
	wait_for_completion(&sb.done);
	/* Two thirds for the heavier group. */
	u64 share = sa.ran * 1000 / (sa.ran + sb.ran);
	pr_info("tgroup: shares 1024:512: %llu per mille to the heavier group\n", share);
	u64 lo = BOUND(647, 620), hi = BOUND(687, 710);
	if (share < lo || share > hi)
		ktest_fail(t, __FILE__, __LINE__, "heavier group's share %llu per mille (%llu vs %llu ns)", share, sa.ran,
			   sb.ran);
	msleep(20);
	drop_group(t, a);
	drop_group(t, b);
}

static struct completion park_go;

static int park_fn(void *arg)
{
	wait_for_completion(&park_go);
	return 0;
}

/*
 * Moving keeps the task's run time and places it in the new group's queue
 * at the right depth; the queues' counts follow a runnable task; moving the
 * running task asks it to reschedule.
 */
static void moving_tasks_keeps_their_accounting(struct ktest *t)
{
	struct task_group *a = new_group(&root_task_group);
	struct task_group *c = a ? new_group(a) : nullptr;
	KTEST_EXPECT(t, a && c);
	if (!a || !c)
		return;
	init_completion(&park_go);
	int cpu = smp_processor_id();
	struct task_struct *p = spawn_in(park_fn, nullptr, c, cpu);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	msleep(5);	/* it blocks in its group */
	KTEST_EXPECT(t, p->sched_task_group == c);
	KTEST_EXPECT(t, p->se.cfs_rq == c->cfs_rq[task_cpu(p)]);
	KTEST_EXPECT_EQ(t, p->se.depth, 2);
	u64 ran = p->se.sum_exec_runtime;
	KTEST_EXPECT(t, ran > 0);

	/* Asleep: moved to the parent, then to the root. */
	move_to(p, a);
	KTEST_EXPECT(t, p->se.cfs_rq == a->cfs_rq[task_cpu(p)] && p->se.depth == 1);
	KTEST_EXPECT_EQ(t, p->se.sum_exec_runtime, ran);
	KTEST_EXPECT_EQ(t, sched_release_group(a), -EBUSY);

	/* Runnable: the counts of the queues on the way follow it. It stays
	 * runnable but not running: on this processor, behind us. */
	cpumask_t saved;
	cpumask_copy(&saved, current->cpus_ptr);
	set_cpus_allowed_ptr(current, cpumask_of(raw_smp_processor_id()));
	set_cpus_allowed_ptr(p, cpumask_of(raw_smp_processor_id()));
	preempt_disable();
	complete(&park_go);
	struct rq *rq = cpu_rq(task_cpu(p));
	unsigned int nr = rq->nr_running;
	KTEST_EXPECT_EQ(t, a->cfs_rq[task_cpu(p)]->h_nr_running, 1);
	move_to(p, c);
	KTEST_EXPECT_EQ(t, a->cfs_rq[task_cpu(p)]->h_nr_running, 1);
	KTEST_EXPECT_EQ(t, c->cfs_rq[task_cpu(p)]->h_nr_running, 1);
	KTEST_EXPECT_EQ(t, c->cfs_rq[task_cpu(p)]->nr_running, 1);
	/* An idle group counts its runnable tasks as idle up the branch. */
	unsigned int idle0 = rq->cfs.idle_h_nr_running;
	KTEST_EXPECT_EQ(t, sched_group_set_idle(c, 1), 0);
	KTEST_EXPECT_EQ(t, a->cfs_rq[task_cpu(p)]->idle_h_nr_running, 1);
	KTEST_EXPECT_EQ(t, a->cfs_rq[task_cpu(p)]->idle_nr_running, 1);
	KTEST_EXPECT_EQ(t, rq->cfs.idle_h_nr_running, idle0 + 1);
	KTEST_EXPECT_EQ(t, sched_group_set_idle(c, 0), 0);
	KTEST_EXPECT_EQ(t, a->cfs_rq[task_cpu(p)]->idle_h_nr_running, 0);
	KTEST_EXPECT_EQ(t, rq->cfs.idle_h_nr_running, idle0);
	move_to(p, nullptr);
	KTEST_EXPECT_EQ(t, a->cfs_rq[task_cpu(p)]->h_nr_running, 0);
	KTEST_EXPECT_EQ(t, c->cfs_rq[task_cpu(p)]->h_nr_running, 0);
	KTEST_EXPECT_EQ(t, rq->nr_running, nr);
	KTEST_EXPECT_EQ(t, p->se.depth, 0);
	KTEST_EXPECT_EQ(t, p->se.sum_exec_runtime, ran);

	/* The running task: asked to give way. */
	clear_tsk_need_resched(current);
	move_to(current, a);
	KTEST_EXPECT(t, test_tsk_need_resched(current));
	KTEST_EXPECT(t, current->se.cfs_rq == a->cfs_rq[smp_processor_id()]);
	move_to(current, nullptr);
	preempt_enable();
	set_cpus_allowed_ptr(current, &saved);
	msleep(5);
	drop_group(t, c);
	drop_group(t, a);
}

/*
 * A busy task alone in a group of a quarter of the default shares: the
 * top queue sees a quarter of its load, which is what balancing moves.
 */
static void task_load_seen_from_the_top_follows_group_shares(struct ktest *t)
{
	struct task_group *g = new_group(&root_task_group);
	KTEST_EXPECT(t, g);
	if (!g)
		return;
	KTEST_EXPECT_EQ(t, sched_group_set_shares(g, 256UL << 10), 0);
	static struct share_spinner s;
	/* Busy until told to stop: a slow host may stretch the wait below. */
	s = { U64_MAX, 0, {} };
	init_completion(&s.done);
	int cpu = smp_processor_id();
	struct task_struct *p = spawn_in(share_spin_fn, &s, g, cpu);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	msleep(250);
	struct rq *rq = cpu_rq(cpu);
	struct rq_flags rf;
	unsigned long own, top, in_root, current_own;
	/* Wake-ups elsewhere refresh the cached shares without the lock, and
	 * one racing with us may leave them stale for a jiffy: look again then. */
	for (int tries = 0; tries < 5; tries++) {
		rq_lock_irqsave(rq, &rf);
		own = p->se.avg.load_avg;
		top = task_h_load(p);
		in_root = task_h_load(current);
		current_own = current->se.avg.load_avg;
		rq_unlock_irqrestore(rq, &rf);
		if (top)
			break;
		msleep(5);
	}
	pr_info("tgroup: task load %lu, seen from the top %lu\n", own, top);
	KTEST_EXPECT(t, own > 512);
	KTEST_EXPECT(t, top * 8 > own && top * 3 < own);
	/* In the root group the two are the same, within the rounding. */
	KTEST_EXPECT(t, in_root <= current_own && in_root + current_own / 8 + 2 >= current_own);
	WRITE_ONCE(s.until, 0);
	wait_for_completion(&s.done);
	msleep(20);
	drop_group(t, g);
}

struct blocked_sleeper {
	struct completion ran, go;
};

static int blocked_sleeper_fn(void *arg)
{
	auto *b = (struct blocked_sleeper *)arg;
	u64 until = sched_clock() + 30 * NSEC_PER_MSEC;
	while (sched_clock() < until)
		poll_tick();
	complete(&b->ran);
	wait_for_completion(&b->go);
	return 0;
}

/* How many fair queues the processor's debug dump shows. */
static unsigned int dumped_queues(int cpu)
{
	static char buf[8192];
	static struct seq_file sf;
	char head[24];
	unsigned int n = 0;

	seq_file_init(&sf, buf, sizeof(buf));
	print_cfs_stats(&sf, cpu);
	buf[sf.count < sizeof(buf) ? sf.count : sizeof(buf) - 1] = 0;
	snprintf(head, sizeof(head), "cfs_rq[%d]:", cpu);
	for (const char *p = buf; (p = strstr(p, head)); p++)
		n++;
	return n;
}

/*
 * A task that ran in a nested group and sleeps leaves load on both group
 * queues of its processor. The blocked-load update decays it, carries the
 * change up through the group entities and the groups' totals, and takes
 * the emptied queues off the list, the child before its parent.
 */
static void blocked_load_of_group_queues_decays(struct ktest *t)
{
	struct task_group *a = new_group(&root_task_group);
	struct task_group *c = a ? new_group(a) : nullptr;
	KTEST_EXPECT(t, a && c);
	if (!a || !c)
		return;
	static struct blocked_sleeper b;
	init_completion(&b.ran);
	init_completion(&b.go);
	int cpu = smp_processor_id();
	struct task_struct *p = spawn_in(blocked_sleeper_fn, &b, c, cpu);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	wait_for_completion(&b.ran);
	while (READ_ONCE(p->on_rq))
		msleep(1);

	struct cfs_rq *cq = c->cfs_rq[cpu], *aq = a->cfs_rq[cpu];
	struct sched_entity *ase = a->se[cpu];
	update_blocked_averages(cpu);
	KTEST_EXPECT(t, cq->on_list && aq->on_list);
	KTEST_EXPECT(t, cq->leaf_cfs_rq_list.next == &aq->leaf_cfs_rq_list);
	unsigned long c_load = READ_ONCE(cq->avg.load_avg), a_se_load = READ_ONCE(ase->avg.load_avg);
	KTEST_EXPECT(t, c_load > 0 && a_se_load > 0);
	KTEST_EXPECT(t, atomic_long_read(&c->load_avg) > 0);
	KTEST_EXPECT(t, dumped_queues(cpu) >= 2);

	msleep(64);
	update_blocked_averages(cpu);
	KTEST_EXPECT(t, READ_ONCE(cq->avg.load_avg) < c_load);
	KTEST_EXPECT(t, READ_ONCE(ase->avg.load_avg) < a_se_load);

	/* Everything gone within a few hundred half-lives' worth of bits. */
	bool parent_first = false;
	u64 until = ktime_get_ns() + 3000 * NSEC_PER_MSEC;
	while ((READ_ONCE(cq->on_list) || READ_ONCE(aq->on_list)) && ktime_get_ns() < until) {
		msleep(20);
		update_blocked_averages(cpu);
		parent_first |= !READ_ONCE(aq->on_list) && READ_ONCE(cq->on_list);
	}
	KTEST_EXPECT(t, !cq->on_list && !aq->on_list);
	KTEST_EXPECT(t, !parent_first);
	KTEST_EXPECT(t, dumped_queues(cpu) <= 1);
	KTEST_EXPECT_EQ(t, cq->avg.load_avg + cq->avg.util_avg + cq->avg.runnable_avg, 0);
	KTEST_EXPECT_EQ(t, ase->avg.load_avg + ase->avg.util_avg, 0);
	KTEST_EXPECT_EQ(t, atomic_long_read(&c->load_avg), 0);
	KTEST_EXPECT_EQ(t, atomic_long_read(&a->load_avg), 0);

	complete(&b.go);
	while (READ_ONCE(p->__state) != TASK_DEAD && READ_ONCE(p->on_rq))
		msleep(1);
	msleep(5);
	drop_group(t, c);
	drop_group(t, a);
}

struct offline_spinner {
	volatile bool stop;
	volatile int cpu;
	volatile u64 loops;
	struct completion done;
};

static int offline_spin_fn(void *arg)
{
	auto *s = (struct offline_spinner *)arg;
	while (!READ_ONCE(s->stop)) {
		WRITE_ONCE(s->cpu, smp_processor_id());
		WRITE_ONCE(s->loops, s->loops + 1);
		poll_tick();
	}
	complete(&s->done);
	return 0;
}

/*
 * A processor going down while a group's queue on it is throttled: the
 * queue is released and loses its limit there, so its task moves on and
 * keeps running elsewhere, and the pool no longer lists it. Coming back,
 * the queue draws run time again.
 */
static void offline_processor_releases_its_throttled_queues(struct ktest *t)
{
	if (num_online_cpus() < 2) {
		pr_info("tgroup: %s skipped: one processor\n", t->name);
		return;
	}
	const u64 ms = NSEC_PER_MSEC;
	unsigned int victim = cpumask_last(cpu_online_mask);
	struct task_group *g = new_group(&root_task_group);
	KTEST_EXPECT(t, g);
	if (!g)
		return;
	struct cfs_bandwidth *cfs_b = &g->cfs_bandwidth;
	struct cfs_rq *cfs_rq = g->cfs_rq[victim];
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(g, 100 * ms, 5 * ms, 0), 0);

	static struct offline_spinner s;
	s.stop = false;
	s.cpu = -1;
	s.loops = 0;
	init_completion(&s.done);
	struct task_struct *p = spawn_in(offline_spin_fn, &s, g, victim);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	u64 until = ktime_get_ns() + 1000 * ms;
	while (!READ_ONCE(cfs_rq->throttled) && ktime_get_ns() < until)
		msleep(1);
	KTEST_EXPECT(t, READ_ONCE(cfs_rq->throttled));
	/* Free to go anywhere; throttled, it stays on the victim. */
	cpumask_t all;
	cpumask_copy(&all, cpu_online_mask);
	KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(p, &all), 0);
	KTEST_EXPECT_EQ(t, task_cpu(p), victim);

	KTEST_EXPECT_EQ(t, remove_cpu(victim), 0);
	KTEST_EXPECT(t, !READ_ONCE(cfs_rq->throttled));
	KTEST_EXPECT_EQ(t, cfs_rq->runtime_enabled, 0);
	bool listed = false;
	struct cfs_rq *pos;
	raw_spin_lock_irq(&cfs_b->lock);
	list_for_each_entry(pos, &cfs_b->throttled_cfs_rq, throttled_list)
		listed |= pos == cfs_rq;
	raw_spin_unlock_irq(&cfs_b->lock);
	KTEST_EXPECT(t, !listed);

	/* Held to its quota elsewhere, but running: within a few periods. */
	u64 loops = READ_ONCE(s.loops);
	until = ktime_get_ns() + 3000 * ms;
	while (READ_ONCE(s.loops) == loops && ktime_get_ns() < until)
		msleep(5);
	KTEST_EXPECT(t, READ_ONCE(s.loops) != loops);
	KTEST_EXPECT(t, task_cpu(p) != victim && READ_ONCE(s.cpu) != (int)victim);

	KTEST_EXPECT_EQ(t, add_cpu(victim), 0);
	KTEST_EXPECT_EQ(t, cfs_rq->runtime_enabled, 1);
	WRITE_ONCE(s.stop, true);
	wait_for_completion(&s.done);
	while (READ_ONCE(p->__state) != TASK_DEAD && READ_ONCE(p->on_rq))
		msleep(10);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(g, 100 * ms, RUNTIME_INF, 0), 0);
	drop_group(t, g);
}

KTEST_SUITE(tgroup,
	KTEST_CASE(group_life_cycle_and_limits),
	KTEST_CASE(moving_tasks_keeps_their_accounting),
	KTEST_CASE(pool_accounting_on_real_queues),
	KTEST_CASE(shares_split_time_between_groups),
	KTEST_CASE(quota_holds_group_to_half_a_processor),
	KTEST_CASE(child_is_throttled_with_its_parent),
	KTEST_CASE(offline_processor_releases_its_throttled_queues),
	KTEST_CASE(blocked_load_of_group_queues_decays),
	KTEST_CASE(task_load_seen_from_the_top_follows_group_shares));
