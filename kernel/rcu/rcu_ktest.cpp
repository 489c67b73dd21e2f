// SPDX-License-Identifier: GPL-2.0
/*
 * Grace periods: callbacks and synchronous waits end only after every
 * reader that began before them has left, including readers that were
 * switched out inside their sections; barriers wait for every callback.
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/sched.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/kernel.h>
#include "kernel/locking/lock_ktest_util.h"
#include "rcu.h"
#include "tree.h"

static volatile int reader_state;	/* 1 inside, 2 left */
static volatile bool reader_release;

static void switched_out_reader(void *arg)
{
	rcu_read_lock();
	reader_state = 1;
	/* Give the processor up inside the section, as a preempted reader does. */
	while (!reader_release)
		schedule();
	rcu_read_unlock();
	reader_state = 2;
}

static int cb_runs;
static void count_cb(struct rcu_head *) { cb_runs++; }

static void callbacks_wait_for_switched_out_readers(struct ktest *t)
{
	static struct rcu_head heads[3];

	reader_state = 0;
	reader_release = false;
	cb_runs = 0;
	ktest_spawn(switched_out_reader, nullptr);
	KTEST_EXPECT(t, ktest_yield_until([] { return reader_state == 1; }));
	call_rcu(&heads[0], count_cb);
	ktest_let_run(200);
	KTEST_EXPECT_EQ(t, cb_runs, 0);
	KTEST_EXPECT_EQ(t, reader_state, 1);

	reader_release = true;
	KTEST_EXPECT(t, ktest_yield_until([] { return reader_state == 2; }));
	KTEST_EXPECT(t, ktest_yield_until([] { return cb_runs == 1; }));

	/* A reader that starts after the callback's grace period began does
	 * not hold it up. (One that starts after the queueing but before the
	 * grace period begins may: another processor can get there first.)
	 * The snapshot taken after the queueing covers the callback's grace
	 * period, but may name a later one than it needs: the grace-period
	 * kthread can start the callback's grace period in between, and then
	 * nobody asks for the later one. The callback having run ends the
	 * wait as well. A grace period has begun for a reader once every
	 * leaf has taken its number: until then a reader switched out on a
	 * leaf still joins it. */
	reader_state = 0;
	reader_release = false;
	call_rcu(&heads[1], count_cb);
	unsigned long done_at = rcu_seq_snap(&rcu_state.gp_seq);
	KTEST_EXPECT(t, ktest_yield_until([done_at] {
		struct rcu_node *rnp;

		rcu_for_each_leaf_node(rnp)
			if (ULONG_CMP_LT(READ_ONCE(rnp->gp_seq), done_at - 3))
				return cb_runs == 2;
		return true;
	}));
	ktest_spawn(switched_out_reader, nullptr);
	/* (A barrier here would queue callbacks of its own behind the reader.) */
	KTEST_EXPECT(t, ktest_yield_until([] { return cb_runs == 2; }));
	reader_release = true;
	KTEST_EXPECT(t, ktest_yield_until([] { return reader_state == 2; }));
}

static volatile bool sync_done;
static void sync_waiter(void *)
{
	synchronize_rcu();
	sync_done = true;
}

static void synchronize_waits_for_readers(struct ktest *t)
{
	reader_state = 0;
	reader_release = false;
	sync_done = false;
	ktest_spawn(switched_out_reader, nullptr);
	KTEST_EXPECT(t, ktest_yield_until([] { return reader_state == 1; }));
	unsigned long s = get_state_synchronize_rcu();
	ktest_spawn(sync_waiter, nullptr);
	ktest_let_run(200);
	KTEST_EXPECT(t, !sync_done);
	KTEST_EXPECT(t, !poll_state_synchronize_rcu(s));
	reader_release = true;
	KTEST_EXPECT(t, ktest_yield_until([] { return sync_done; }));
	KTEST_EXPECT(t, poll_state_synchronize_rcu(s));

	/* Readers nested inside a section count once. */
	rcu_read_lock();
	rcu_read_lock();
	KTEST_EXPECT_EQ(t, rcu_preempt_depth(), 2);
	rcu_read_unlock();
	rcu_read_unlock();
	KTEST_EXPECT_EQ(t, rcu_preempt_depth(), 0);

	s = start_poll_synchronize_rcu();
	cond_synchronize_rcu(s);
	KTEST_EXPECT(t, poll_state_synchronize_rcu(s));
}

static void barrier_waits_for_every_callback(struct ktest *t)
{
	static struct rcu_head heads[100];

	cb_runs = 0;
	for (int i = 0; i < 100; i++) {
		call_rcu(&heads[i], count_cb);
		if (i % 10 == 0)
			schedule();
	}
	rcu_barrier();
	KTEST_EXPECT_EQ(t, cb_runs, 100);
	/* Nothing queued: returns at once. */
	rcu_barrier();
	KTEST_EXPECT_EQ(t, cb_runs, 100);
}

/*
 * Callbacks run in the softirq, or with "rcutree.use_softirq=0" in their
 * CPU's rcuc thread; "rcutree.kthread_prio" makes the grace-period kthread
 * a FIFO thread of that priority.
 */
static volatile int cb_where;	/* 1 softirq, 2 this CPU's rcuc thread, 3 elsewhere */
static void where_cb(struct rcu_head *)
{
	if (in_serving_softirq())
		cb_where = 1;
	else if (current == this_cpu_read(rcu_cpu_kthread_task))
		cb_where = 2;
	else
		cb_where = 3;
}

static void core_runs_where_configured(struct ktest *t)
{
	static struct rcu_head head;

	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
		struct task_struct *rcuc = per_cpu(rcu_cpu_kthread_task, cpu);
		char name[16];

		if (use_softirq) {
			KTEST_EXPECT(t, !rcuc);
			continue;
		}
		snprintf(name, sizeof(name), "rcuc/%d", cpu);
		KTEST_EXPECT(t, rcuc && !strcmp(rcuc->comm, name));
	}
	cb_where = 0;
	call_rcu(&head, where_cb);
	rcu_barrier();
	KTEST_EXPECT_EQ(t, cb_where, use_softirq ? 1 : 2);

	struct task_struct *gpk = rcu_state.gp_kthread;
	KTEST_EXPECT_EQ(t, rcu_get_gp_kthreads_prio(), kthread_prio);
	KTEST_EXPECT_EQ(t, gpk->policy, kthread_prio ? (unsigned int)SCHED_FIFO : (unsigned int)SCHED_NORMAL);
	KTEST_EXPECT_EQ(t, gpk->rt_priority, (unsigned int)kthread_prio);
}

KTEST_SUITE(rcu,
	KTEST_CASE(callbacks_wait_for_switched_out_readers),
	KTEST_CASE(synchronize_waits_for_readers),
	KTEST_CASE(barrier_waits_for_every_callback),
	KTEST_CASE(core_runs_where_configured));
