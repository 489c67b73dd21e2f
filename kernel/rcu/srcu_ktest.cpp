// SPDX-License-Identifier: GPL-2.0
/*
 * Sleepable RCU: a grace period of one domain waits for that domain's
 * readers, even sleeping ones, and for no one else's.
 */
#include <tarvo/ktest.h>
#include <tarvo/srcu.h>
#include <tarvo/sched.h>
#include "kernel/locking/lock_ktest_util.h"

static struct srcu_struct dom_a, dom_b;
static volatile int reader_state;
static volatile bool reader_release;
static int sync_done;

static void sleeping_reader(void *)
{
	int idx = srcu_read_lock(&dom_a);

	reader_state = 1;
	while (!reader_release) {
		set_current_state(TASK_INTERRUPTIBLE);
		schedule();	/* sleeps until the test wakes it */
	}
	srcu_read_unlock(&dom_a, idx);
	reader_state = 2;
}

static void sync_a(void *)
{
	synchronize_srcu(&dom_a);
	__atomic_fetch_or(&sync_done, 1, __ATOMIC_SEQ_CST);
}

static void sync_b(void *)
{
	synchronize_srcu(&dom_b);
	__atomic_fetch_or(&sync_done, 2, __ATOMIC_SEQ_CST);
}

static void grace_periods_wait_only_for_their_domain(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, init_srcu_struct(&dom_a), 0);
	KTEST_EXPECT_EQ(t, init_srcu_struct(&dom_b), 0);
	reader_state = 0;
	reader_release = false;
	sync_done = 0;

	pid_t pid = ktest_spawn(sleeping_reader, nullptr);
	struct task_struct *reader = find_task_by_pid_ns(pid, nullptr);
	KTEST_EXPECT(t, ktest_yield_until([] { return reader_state == 1; }));
	unsigned long cookie = get_state_synchronize_srcu(&dom_a);
	ktest_spawn(sync_a, nullptr);
	ktest_spawn(sync_b, nullptr);
	KTEST_EXPECT(t, ktest_yield_until([] { return (READ_ONCE(sync_done) & 2) != 0; }));
	ktest_let_run(100);
	KTEST_EXPECT_EQ(t, sync_done, 2);
	KTEST_EXPECT(t, !poll_state_synchronize_srcu(&dom_a, cookie));

	reader_release = true;
	wake_up_process(reader);
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(sync_done) == 3; }));
	KTEST_EXPECT_EQ(t, reader_state, 2);
	KTEST_EXPECT(t, poll_state_synchronize_srcu(&dom_a, cookie));
}

static int srcu_cbs;
static void srcu_count_cb(struct rcu_head *) { srcu_cbs++; }

static void callbacks_and_barrier(struct ktest *t)
{
	static struct rcu_head heads[10];

	srcu_cbs = 0;
	for (auto &h : heads)
		call_srcu(&dom_b, &h, srcu_count_cb);
	srcu_barrier(&dom_b);
	KTEST_EXPECT_EQ(t, srcu_cbs, 10);
	/* Nothing queued: returns at once. */
	srcu_barrier(&dom_b);
	unsigned long s = start_poll_synchronize_srcu(&dom_b);
	synchronize_srcu(&dom_b);
	KTEST_EXPECT(t, poll_state_synchronize_srcu(&dom_b, s));
	cleanup_srcu_struct(&dom_a);
	cleanup_srcu_struct(&dom_b);
	KTEST_EXPECT(t, dom_a.sda == nullptr && dom_b.sda == nullptr);
}

KTEST_SUITE(srcu,
	KTEST_CASE(grace_periods_wait_only_for_their_domain),
	KTEST_CASE(callbacks_and_barrier));
