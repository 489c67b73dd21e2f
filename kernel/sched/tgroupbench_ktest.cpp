// SPDX-License-Identifier: GPL-2.0
/*
 * Cost of throttling and unthrottling a group queue holding one queued
 * task, against the floor of that task's own dequeue and enqueue, in the
 * same run: tests/qemu/run.py --icount --ktest tgroupbench (one nanosecond
 * of guest time per instruction).
 */
#include "fair.h"
#include <tarvo/ktest.h>
#include <tarvo/completion.h>
#include <tarvo/timekeeping.h>
#include <tarvo/err.h>
#include <tarvo/kthread.h>
#include <tarvo/timer.h>

#define LOOPS 5000

static struct completion bench_go;

static int bench_park_fn(void *arg)
{
	wait_for_completion(&bench_go);
	return 0;
}

static void throttle_unthrottle_cost(struct ktest *t)
{
	const u64 ms = NSEC_PER_MSEC;
	struct task_group *g = sched_create_group(&root_task_group);
	KTEST_EXPECT(t, !IS_ERR(g));
	if (IS_ERR(g))
		return;
	sched_online_group(g, &root_task_group);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(g, 100 * ms, 50 * ms, 0), 0);
	init_completion(&bench_go);

	int cpu = smp_processor_id();
	struct task_struct *p = kthread_create(bench_park_fn, nullptr, "tgbench");
	KTEST_EXPECT(t, !IS_ERR(p));
	if (IS_ERR(p))
		return;
	kthread_bind(p, cpu);
	p->sched_cgroup_tg = g;
	sched_move_task(p);
	wake_up_process(p);
	msleep(5);	/* it blocks in the group */

	unsigned long flags;
	preempt_disable();
	local_irq_save(flags);
	complete(&bench_go);	/* queued here, not run: we keep the processor */
	struct rq *rq = this_rq();
	struct cfs_rq *cfs_rq = g->cfs_rq[cpu];
	struct cfs_bandwidth *cfs_b = &g->cfs_bandwidth;
	raw_spin_rq_lock(rq);
	update_rq_clock(rq);
	KTEST_EXPECT_EQ(t, cfs_rq->h_nr_running, 1);

	u64 t0 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++) {
		dequeue_task(rq, p, DEQUEUE_SLEEP | DEQUEUE_NOCLOCK);
		enqueue_task(rq, p, ENQUEUE_WAKEUP | ENQUEUE_NOCLOCK);
	}
	u64 floor = (ktime_get_ns() - t0) / LOOPS;

	u64 pool = cfs_b->runtime;
	unsigned int nr = rq->nr_running;
	cfs_b->runtime = 0;
	t0 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++) {
		cfs_rq->runtime_remaining = -1;
		throttle_cfs_rq(cfs_rq);
		cfs_rq->runtime_remaining = 1;
		unthrottle_cfs_rq(cfs_rq);
	}
	u64 cost = (ktime_get_ns() - t0) / LOOPS;
	KTEST_EXPECT_EQ(t, rq->nr_running, nr);
	KTEST_EXPECT(t, !cfs_rq->throttled);
	cfs_b->runtime = pool;
	raw_spin_rq_unlock(rq);
	local_irq_restore(flags);
	preempt_enable();

	pr_info("tgroupbench: throttle+unthrottle: %llu per op, floor %llu, ratio %llu.%02llu\n", cost, floor,
		floor ? cost / floor : 0, floor ? (cost * 100 / floor) % 100 : 0);
	msleep(10);
	KTEST_EXPECT_EQ(t, tg_set_cfs_bandwidth(g, 100 * ms, RUNTIME_INF, 0), 0);
	if (sched_release_group(g) == 0)
		sched_destroy_group(g);
}

KTEST_SUITE(tgroupbench, KTEST_CASE(throttle_unthrottle_cost));
