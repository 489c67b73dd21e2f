// SPDX-License-Identifier: GPL-2.0
/*
 * No-callback CPUs, booted with "rcu_nocbs=1" on four processors: the
 * callbacks queued on an offloaded CPU run in its "rcuo" thread, those of
 * other CPUs in the RCU core; a CPU can be offloaded and taken back at run
 * time, and barriers cover offloaded lists.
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

KTEST_SUITE(rcu_nocb,
	    KTEST_CASE(offloaded_callbacks_run_in_rcuo_threads),
	    KTEST_CASE(offload_and_deoffload_at_run_time),
	    KTEST_CASE(barrier_waits_for_offloaded_callbacks));
