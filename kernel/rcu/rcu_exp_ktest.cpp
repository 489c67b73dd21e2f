// SPDX-License-Identifier: GPL-2.0
/*
 * Expedited grace periods, the update-side switches, RCU-sync gates and
 * kvfree_rcu batching. The expedited cases want several processors: a
 * reader running on another CPU is interrupted and holds the grace period
 * off until it leaves its section.
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rcupdate_wait.h>
#include <tarvo/rcu_sync.h>
#include <tarvo/slab.h>
#include <tarvo/vmalloc.h>
#include <tarvo/smp.h>
#include <tarvo/preempt.h>
#include "rcu3_ktest_util.h"
#include "rcu.h"
#include "tree.h"

extern unsigned long kfree_rcu_nr_freed;

static volatile int reader_state;	/* 1 inside, 2 left */
static volatile bool reader_release;
static volatile int updater_done;

/* Stays on its CPU inside the section, never switching out. */
static int spinning_reader(void *)
{
	rcu_read_lock();
	WRITE_ONCE(reader_state, 1);
	while (!READ_ONCE(reader_release))
		cpu_relax();
	rcu_read_unlock();
	WRITE_ONCE(reader_state, 2);
	return 0;
}

/* Switched out inside the section: queued on the node until woken. */
static DECLARE_WAIT_QUEUE_HEAD(release_wq);

static int sleeping_reader(void *)
{
	rcu_read_lock();
	WRITE_ONCE(reader_state, 1);
	wait_event(release_wq, READ_ONCE(reader_release));
	rcu_read_unlock();
	WRITE_ONCE(reader_state, 2);
	return 0;
}

static int exp_updater(void *)
{
	synchronize_rcu_expedited();
	__atomic_fetch_add(&updater_done, 1, __ATOMIC_SEQ_CST);
	return 0;
}

static void expedited_gp_waits_for_reader(struct ktest *t, int (*reader)(void *))
{
	int self = smp_processor_id();
	int rcpu = ktest_other_cpu(self);
	int ucpu = ktest_other_cpu(self, rcpu);

	/* A reader that never switches out needs a processor of its own. */
	if (reader == spinning_reader && rcpu < 0)
		return;

	reader_state = 0;
	reader_release = false;
	updater_done = 0;
	unsigned long ipis = rcu_state.n_exp_ipis;
	unsigned long seq = READ_ONCE(rcu_state.expedited_sequence);
	ktest_spawn_on(rcpu, reader, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return reader_state == 1; }, 2000));
	/* Two callers with the same snapshot: one drives, both finish after it. */
	ktest_spawn_on(ucpu, exp_updater, nullptr);
	ktest_spawn_on(ucpu, exp_updater, nullptr);
	ktest_wait_until([] { return false; }, 100);
	KTEST_EXPECT_EQ(t, updater_done, 0);
	KTEST_EXPECT_EQ(t, reader_state, 1);
	if (reader == spinning_reader && rcpu >= 0)
		KTEST_EXPECT(t, rcu_state.n_exp_ipis > ipis);	/* the reader's CPU was interrupted */

	reader_release = true;
	wake_up_all(&release_wq);
	KTEST_EXPECT(t, ktest_wait_until([] { return updater_done == 2; }, 5000));
	KTEST_EXPECT_EQ(t, reader_state, 2);
	unsigned long done = READ_ONCE(rcu_state.expedited_sequence) - seq;
	KTEST_EXPECT(t, done >= 4 && done <= 12 && !(done & 3));
}

static void expedited_waits_for_running_reader(struct ktest *t)
{
	expedited_gp_waits_for_reader(t, spinning_reader);
}

static void expedited_waits_for_switched_out_reader(struct ktest *t)
{
	expedited_gp_waits_for_reader(t, sleeping_reader);
}

/* Without readers an expedited grace period ends; polled cookies follow it. */
static void expedited_polled_and_conditional(struct ktest *t)
{
	unsigned long s = READ_ONCE(rcu_state.expedited_sequence);

	synchronize_rcu_expedited();
	KTEST_EXPECT(t, ULONG_CMP_GE(READ_ONCE(rcu_state.expedited_sequence), s + 4));
	KTEST_EXPECT(t, !rcu_seq_state(READ_ONCE(rcu_state.expedited_sequence)));

	cond_synchronize_rcu_expedited(get_completed_synchronize_rcu());	/* returns at once */
	unsigned long c = start_poll_synchronize_rcu_expedited();
	KTEST_EXPECT(t, ktest_wait_until([c] { return poll_state_synchronize_rcu(c); }, 5000));

	struct rcu_gp_oldstate rgos;
	start_poll_synchronize_rcu_expedited_full(&rgos);
	cond_synchronize_rcu_expedited_full(&rgos);
	KTEST_EXPECT(t, poll_state_synchronize_rcu_full(&rgos));

	/* A normal grace period completes a cookie as well. */
	c = get_state_synchronize_rcu();
	synchronize_rcu();
	KTEST_EXPECT(t, poll_state_synchronize_rcu(c));
}

/* Boot expediting is in force until in-kernel boot ends, which the suites run before. */
static void boot_modes_and_wait_gp(struct ktest *t)
{
	KTEST_EXPECT(t, !rcu_inkernel_boot_has_ended());
	KTEST_EXPECT(t, rcu_gp_is_expedited());
	KTEST_EXPECT(t, !rcu_gp_is_normal());
	rcu_expedite_gp();
	rcu_unexpedite_gp();
	KTEST_EXPECT(t, rcu_gp_is_expedited());

	/* The same flavour listed twice is waited for once. */
	call_rcu_func_t crcu[] = { call_rcu, call_rcu, call_rcu_tasks_rude };
	struct rcu_synchronize rs[3];
	rs[1].head.func = nullptr;
	__wait_rcu_gp(false, 3, crcu, rs);
	KTEST_EXPECT(t, rs[0].head.func == wakeme_after_rcu);
	KTEST_EXPECT(t, rs[1].head.func == nullptr);
	KTEST_EXPECT(t, rs[2].head.func == wakeme_after_rcu);
	__wait_rcu_gp(false, 0, crcu, rs);
}

/* ---- RCU-sync gates ---- */

static struct rcu_sync gate;
static volatile bool second_in;

static int second_writer(void *)
{
	rcu_sync_enter(&gate);
	second_in = true;
	rcu_sync_exit(&gate);
	return 0;
}

static void rcu_sync_states(struct ktest *t)
{
	rcu_sync_init(&gate);
	KTEST_EXPECT(t, rcu_sync_is_idle(&gate));
	rcu_sync_dtor(&gate);	/* idle: returns at once */

	/*
	 * One writer: one grace period in, one out. A reader held across
	 * the exit keeps its callback pending for as long as we look.
	 */
	rcu_sync_enter(&gate);
	KTEST_EXPECT_EQ(t, gate.gp_state, GP_PASSED);
	rcu_read_lock();
	rcu_sync_exit(&gate);
	KTEST_EXPECT_EQ(t, gate.gp_state, GP_EXIT);
	rcu_read_unlock();
	rcu_barrier();
	KTEST_EXPECT_EQ(t, gate.gp_state, GP_IDLE);

	/* Entering while the exit callback is pending does not wait; leaving again replays. */
	rcu_sync_enter(&gate);
	rcu_read_lock();
	rcu_sync_exit(&gate);
	rcu_sync_enter(&gate);
	KTEST_EXPECT_EQ(t, gate.gp_state, GP_EXIT);
	rcu_sync_exit(&gate);
	KTEST_EXPECT_EQ(t, gate.gp_state, GP_REPLAY);
	rcu_read_unlock();
	rcu_barrier();
	rcu_barrier();
	KTEST_EXPECT_EQ(t, gate.gp_state, GP_IDLE);

	/* A writer inside: another enters at once. */
	rcu_sync_enter(&gate);
	second_in = false;
	ktest_spawn_on(-1, second_writer, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return second_in; }, 2000));
	rcu_sync_exit(&gate);
	rcu_sync_dtor(&gate);
	KTEST_EXPECT_EQ(t, gate.gp_state, GP_IDLE);
}

/* ---- kvfree_rcu ---- */

struct kv_obj {
	long payload[4];
	struct rcu_head rh;
};

static void kvfree_rcu_frees_after_grace_period(struct ktest *t)
{
	reader_state = 0;
	reader_release = false;
	ktest_spawn_on(-1, sleeping_reader, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return reader_state == 1; }, 2000));

	unsigned long before = READ_ONCE(kfree_rcu_nr_freed);
	constexpr int n = 600;	/* more than one block of pointers */
	for (int i = 0; i < n; i++) {
		struct kv_obj *o = (struct kv_obj *)kmalloc(sizeof(*o), GFP_KERNEL);
		KTEST_EXPECT(t, o != nullptr);
		kfree_rcu(o, rh);
	}
	void *v = vmalloc(8192);
	KTEST_EXPECT(t, v != nullptr);
	struct kv_obj *vo = (struct kv_obj *)v;
	kfree_rcu(vo, rh);
	kfree_rcu_drain_all();
	/* The reader began before: nothing may be freed while it stays. */
	ktest_wait_until([] { return false; }, 200);
	KTEST_EXPECT_EQ(t, READ_ONCE(kfree_rcu_nr_freed), before);

	reader_release = true;
	wake_up_all(&release_wq);
	KTEST_EXPECT(t, ktest_wait_until([before] { return READ_ONCE(kfree_rcu_nr_freed) >= before + n + 1; }, 10000));
	KTEST_EXPECT(t, ktest_wait_until([] { return reader_state == 2; }, 2000));
}

KTEST_SUITE(rcu_exp,
	    KTEST_CASE(expedited_waits_for_running_reader),
	    KTEST_CASE(expedited_waits_for_switched_out_reader),
	    KTEST_CASE(expedited_polled_and_conditional),
	    KTEST_CASE(boot_modes_and_wait_gp),
	    KTEST_CASE(rcu_sync_states),
	    KTEST_CASE(kvfree_rcu_frees_after_grace_period));
