// SPDX-License-Identifier: GPL-2.0
/*
 * The Tasks flavours: a classic grace period waits for a task that keeps
 * running until it switches voluntarily; a trace grace period waits for a
 * task inside a trace read-side section, even a sleeping one; the rude
 * flavour and every flavour's callbacks and barriers complete.
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rcupdate_trace.h>
#include <tarvo/smp.h>
#include <tarvo/wait.h>
#include "rcu3_ktest_util.h"

static volatile int state;	/* 1 running/inside, 2 done */
static volatile bool release;
static volatile int gp_done;
static DECLARE_WAIT_QUEUE_HEAD(release_wq);

/* Runs on its own CPU without ever giving it up, until released. */
static int busy_task(void *)
{
	WRITE_ONCE(state, 1);
	while (!READ_ONCE(release))
		cpu_relax();
	WRITE_ONCE(state, 2);
	return 0;
}

static int tasks_updater(void *)
{
	synchronize_rcu_tasks();
	WRITE_ONCE(gp_done, 1);
	return 0;
}

static void tasks_gp_waits_for_voluntary_switch(struct ktest *t)
{
	int self = smp_processor_id();
	int bcpu = ktest_other_cpu(self);

	if (bcpu < 0)
		return;	/* a task that never switches needs a processor of its own */
	state = 0;
	release = false;
	gp_done = 0;
	ktest_spawn_on(bcpu, busy_task, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return state == 1; }, 2000));
	ktest_spawn_on(self, tasks_updater, nullptr);
	ktest_wait_until([] { return false; }, 500);
	KTEST_EXPECT_EQ(t, gp_done, 0);
	release = true;
	KTEST_EXPECT(t, ktest_wait_until([] { return gp_done == 1; }, 10000));
}

static int trace_reader(void *)
{
	rcu_read_lock_trace();
	WRITE_ONCE(state, 1);
	wait_event(release_wq, READ_ONCE(release));
	rcu_read_unlock_trace();
	WRITE_ONCE(state, 2);
	return 0;
}

static int trace_updater(void *)
{
	synchronize_rcu_tasks_trace();
	WRITE_ONCE(gp_done, 1);
	return 0;
}

static void trace_gp_waits_for_sleeping_reader(struct ktest *t)
{
	state = 0;
	release = false;
	gp_done = 0;
	ktest_spawn_on(-1, trace_reader, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return state == 1; }, 2000));
	ktest_spawn_on(-1, trace_updater, nullptr);
	ktest_wait_until([] { return false; }, 300);
	KTEST_EXPECT_EQ(t, gp_done, 0);
	release = true;
	wake_up_all(&release_wq);
	KTEST_EXPECT(t, ktest_wait_until([] { return gp_done == 1; }, 10000));
	KTEST_EXPECT_EQ(t, state, 2);
	/* Nesting: only the outermost unlock leaves the section. */
	rcu_read_lock_trace();
	rcu_read_lock_trace();
	rcu_read_unlock_trace();
	KTEST_EXPECT_EQ(t, current->trc_reader_nesting, 1);
	rcu_read_unlock_trace();
	synchronize_rcu_tasks_trace();
	KTEST_EXPECT_EQ(t, current->trc_reader_nesting, 0);
}

static int cbs_run;
static void count_cb(struct rcu_head *) { __atomic_fetch_add(&cbs_run, 1, __ATOMIC_SEQ_CST); }

static void callbacks_and_barriers_of_every_flavour(struct ktest *t)
{
	static struct rcu_head heads[6];

	cbs_run = 0;
	call_rcu_tasks(&heads[0], count_cb);
	call_rcu_tasks(&heads[1], count_cb);
	call_rcu_tasks_rude(&heads[2], count_cb);
	call_rcu_tasks_rude(&heads[3], count_cb);
	call_rcu_tasks_trace(&heads[4], count_cb);
	call_rcu_tasks_trace(&heads[5], count_cb);
	rcu_barrier_tasks();
	rcu_barrier_tasks_rude();
	rcu_barrier_tasks_trace();
	KTEST_EXPECT_EQ(t, cbs_run, 6);
	synchronize_rcu_tasks_rude();
	rcu_barrier_tasks();	/* nothing queued: returns */
}

KTEST_SUITE(rcu_tasks,
	    KTEST_CASE(tasks_gp_waits_for_voluntary_switch),
	    KTEST_CASE(trace_gp_waits_for_sleeping_reader),
	    KTEST_CASE(callbacks_and_barriers_of_every_flavour));
