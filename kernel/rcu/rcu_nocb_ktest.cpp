// SPDX-License-Identifier: GPL-2.0
/*
 * No-callback CPUs, booted with "rcu_nocbs=1" on four processors: the
 * callbacks queued on an offloaded CPU run in its "rcuo" thread, those of
 * other CPUs in the RCU core; a CPU can be offloaded and taken back at run
 * time, and barriers cover offloaded lists. A flood of callbacks passes
 * through the bypass.
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/string.h>
#include <tarvo/smp.h>
#include "rcu3_ktest_util.h"
#include "tree.h"

static struct rcu_head head;
static char ran_in[TASK_COMM_LEN];
static volatile bool cb_ran;
static volatile bool queued;

static void note_runner(struct rcu_head *)
{
	strscpy(ran_in, current->comm, sizeof(ran_in));
	WRITE_ONCE(cb_ran, true);
}

static int queue_here(void *)
{
	call_rcu(&head, note_runner);
	WRITE_ONCE(queued, true);
	return 0;
}

/* Queues one callback from `cpu` and returns the name of the task that ran it. */
static const char *run_callback_from(int cpu)
{
	cb_ran = false;
	queued = false;
	ran_in[0] = 0;
	ktest_spawn_on(cpu, queue_here, nullptr);
	ktest_wait_until([] { return queued; }, 2000);
	ktest_wait_until([] { return cb_ran; }, 5000);
	rcu_barrier();
	return cb_ran ? ran_in : "(none)";
}

static void offloaded_callbacks_run_in_rcuo_threads(struct ktest *t)
{
	if (!rcu_state.nocb_is_setup || num_online_cpus() < 4) {
		/* Without "rcu_nocbs" nothing can be offloaded, and callbacks stay with their CPU. */
		KTEST_EXPECT_EQ(t, rcu_nocb_cpu_offload(0), rcu_state.nocb_is_setup ? 0 : -EINVAL);
		KTEST_EXPECT(t, strncmp(run_callback_from(0), "rcuo", 4) != 0);
		return;
	}
	KTEST_EXPECT(t, rcu_rdp_is_offloaded(&rcu_data_percpu[1]));
	KTEST_EXPECT(t, !rcu_rdp_is_offloaded(&rcu_data_percpu[2]));
	KTEST_EXPECT(t, !strcmp(run_callback_from(1), "rcuop/1"));
	KTEST_EXPECT(t, strncmp(run_callback_from(2), "rcuo", 4) != 0);
}

static void offload_and_deoffload_at_run_time(struct ktest *t)
{
	if (!rcu_state.nocb_is_setup || num_online_cpus() < 4)
		return;
	KTEST_EXPECT_EQ(t, rcu_nocb_cpu_offload(2), 0);
	KTEST_EXPECT(t, rcu_rdp_is_offloaded(&rcu_data_percpu[2]));
	KTEST_EXPECT_EQ(t, rcu_nocb_cpu_offload(2), 0);	/* already: nothing changes */
	KTEST_EXPECT(t, !strcmp(run_callback_from(2), "rcuop/2"));

	KTEST_EXPECT_EQ(t, rcu_nocb_cpu_deoffload(2), 0);
	KTEST_EXPECT(t, !rcu_rdp_is_offloaded(&rcu_data_percpu[2]));
	KTEST_EXPECT(t, strncmp(run_callback_from(2), "rcuo", 4) != 0);
	KTEST_EXPECT_EQ(t, rcu_nocb_cpu_deoffload(2), 0);

	KTEST_EXPECT_EQ(t, rcu_nocb_cpu_offload(NR_CPUS + 1), -EINVAL);
	KTEST_EXPECT_EQ(t, rcu_nocb_cpu_offload(-1), -EINVAL);
}

static int barrier_cbs;
static void count_cb(struct rcu_head *) { __atomic_fetch_add(&barrier_cbs, 1, __ATOMIC_SEQ_CST); }
static struct rcu_head many[64];
static int queue_many(void *)
{
	for (auto &h : many)
		call_rcu(&h, count_cb);
	WRITE_ONCE(queued, true);
	return 0;
}

static void barrier_waits_for_offloaded_callbacks(struct ktest *t)
{
	barrier_cbs = 0;
	queued = false;
	ktest_spawn_on(num_online_cpus() > 1 ? 1 : 0, queue_many, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return queued; }, 2000));
	rcu_barrier();
	KTEST_EXPECT_EQ(t, barrier_cbs, 64);
}

/*
 * A flood of call_rcu on an offloaded CPU: past the per-jiffy allowance the
 * callbacks gather in the bypass, which reaches the list in bulk, and on
 * its own within a few jiffies once the flood stops. A barrier right after
 * the flood covers the callbacks still in the bypass.
 */
#define FLOOD 3000
static struct rcu_head flood_heads[FLOOD];
static int flood_cbs;
static long flood_bypass_max, flood_bypass_left;
static void flood_cb(struct rcu_head *) { __atomic_fetch_add(&flood_cbs, 1, __ATOMIC_SEQ_CST); }

static int flood_here(void *arg)
{
	struct rcu_data *rdp = &rcu_data_percpu[smp_processor_id()];

	for (auto &h : flood_heads) {
		call_rcu(&h, flood_cb);
		long n = READ_ONCE(rdp->nocb_bypass.len);
		if (n > flood_bypass_max)
			flood_bypass_max = n;
	}
	flood_bypass_left = READ_ONCE(rdp->nocb_bypass.len);
	if (arg)
		rcu_barrier();
	WRITE_ONCE(queued, true);
	return 0;
}

static void flood_goes_through_the_bypass(struct ktest *t)
{
	if (!rcu_state.nocb_is_setup || num_online_cpus() < 4)
		return;
	struct rcu_data *rdp = &rcu_data_percpu[1];

	for (int with_barrier = 0; with_barrier < 2; with_barrier++) {
		flood_cbs = 0;
		flood_bypass_max = flood_bypass_left = 0;
		queued = false;
		ktest_spawn_on(1, flood_here, with_barrier ? (void *)1 : nullptr);
		KTEST_EXPECT(t, ktest_wait_until([] { return queued; }, 5000));
		KTEST_EXPECT(t, flood_bypass_max > 0);
		KTEST_EXPECT(t, flood_bypass_max <= qhimark);
		if (with_barrier) {
			/* Nothing was left behind in the bypass when the barrier returned. */
			KTEST_EXPECT_EQ(t, READ_ONCE(flood_cbs), FLOOD);
		} else {
			/* No further call_rcu: the rcuog thread's timer flushes what is left. */
			KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(flood_cbs) == FLOOD; }, 5000));
		}
		KTEST_EXPECT_EQ(t, READ_ONCE(rdp->nocb_bypass.len), 0L);
		rcu_barrier();
	}
	/* A single callback after the flood goes straight to the list. */
	KTEST_EXPECT(t, !strcmp(run_callback_from(1), "rcuop/1"));
	KTEST_EXPECT_EQ(t, READ_ONCE(rdp->nocb_bypass.len), 0L);
}

KTEST_SUITE(rcu_nocb,
	    KTEST_CASE(offloaded_callbacks_run_in_rcuo_threads),
	    KTEST_CASE(offload_and_deoffload_at_run_time),
	    KTEST_CASE(barrier_waits_for_offloaded_callbacks),
	    KTEST_CASE(flood_goes_through_the_bypass));
