// SPDX-License-Identifier: GPL-2.0
/*
 * The rcu_node tree: every CPU has a leaf that covers it, nodes nest inside
 * their parents, and a grace period held up on one leaf is held up at the
 * root through that leaf's bit alone. A leaf whose CPUs all went offline
 * drops out of its parent and rejoins when they return. The cases that need two leaves run when booted with a
 * leaf fanout below the number of CPUs ("rcutree.rcu_fanout_leaf=2" on
 * four processors).
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/sched.h>
#include <tarvo/cpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/smp.h>
#include "rcu.h"
#include "tree.h"
#include "rcu3_ktest_util.h"

struct pin_to_cpu {
	cpumask_t saved;
	explicit pin_to_cpu(unsigned int cpu)
	{
		cpumask_copy(&saved, &current->cpus_mask);
		set_cpus_allowed_ptr(current, cpumask_of(cpu));
	}
	~pin_to_cpu() { set_cpus_allowed_ptr(current, &saved); }
};

static void tree_covers_every_cpu(struct ktest *t)
{
	struct rcu_node *rnp;
	int nodes = 0, next_lo = 0;

	for (int i = 0; i < rcu_num_lvls; i++)
		nodes += num_rcu_lvl[i];
	KTEST_EXPECT_EQ(t, nodes, rcu_num_nodes);
	KTEST_EXPECT(t, rcu_get_root()->parent == nullptr);
	rcu_for_each_node_breadth_first(rnp) {
		if (!rnp->parent)
			continue;
		/* Inside its parent, with its own bit there. */
		KTEST_EXPECT(t, rnp->parent < rnp && rnp->parent->level == rnp->level - 1);
		KTEST_EXPECT(t, rnp->parent->grplo <= rnp->grplo && rnp->grphi <= rnp->parent->grphi);
		KTEST_EXPECT_EQ(t, rnp->grpmask, 1UL << rnp->grpnum);
	}
	/* The leaves split the CPUs in order, and each CPU's bit is its offset in its leaf. */
	rcu_for_each_leaf_node(rnp) {
		KTEST_EXPECT(t, rcu_is_leaf_node(rnp));
		KTEST_EXPECT_EQ(t, rnp->grplo, next_lo);
		next_lo = rnp->grphi + 1;
		for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
			KTEST_EXPECT(t, rcu_data_percpu[cpu].mynode == rnp);
			KTEST_EXPECT_EQ(t, rcu_data_percpu[cpu].grpmask, 1UL << (cpu - rnp->grplo));
		}
	}
	KTEST_EXPECT_EQ(t, next_lo, (int)nr_cpu_ids);
	/* Online CPUs are the leaves' next masks; a leaf with one is in its parent's. */
	rcu_for_each_leaf_node(rnp) {
		for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++)
			KTEST_EXPECT_EQ(t, !!(READ_ONCE(rnp->qsmaskinitnext) & rcu_data_percpu[cpu].grpmask),
					cpu_online(cpu));
	}
	synchronize_rcu();
	rcu_for_each_leaf_node(rnp) {
		if (rnp->parent && READ_ONCE(rnp->qsmaskinit))
			KTEST_EXPECT(t, READ_ONCE(rnp->parent->qsmaskinit) & rnp->grpmask);
	}
}

static volatile int reader_state;	/* 1 inside, 2 left */
static volatile bool reader_release;
static int reader_cpu;

/* Enters its section on reader_cpu and gives the CPU up inside it until released. */
static int leaf_reader(void *)
{
	set_cpus_allowed_ptr(current, cpumask_of(reader_cpu));
	rcu_read_lock();
	reader_state = 1;
	while (!reader_release)
		schedule_timeout_idle(1);
	rcu_read_unlock();
	reader_state = 2;
	return 0;
}

static struct rcu_node *second_leaf(void)
{
	if (rcu_num_lvls < 2 || num_rcu_lvl[rcu_num_lvls - 1] < 2)
		return nullptr;
	return rcu_first_leaf_node() + 1;
}

static void start_reader(int cpu)
{
	reader_state = 0;
	reader_release = false;
	reader_cpu = cpu;
	ktest_spawn_on(-1, leaf_reader, nullptr);
}

static void reader_holds_root_through_its_leaf(struct ktest *t)
{
	struct rcu_node *leaf = second_leaf();
	struct rcu_node *root = rcu_get_root();

	if (!leaf || !cpu_online(leaf->grplo))
		return;
	pin_to_cpu pin(0);
	start_reader(leaf->grplo);
	KTEST_EXPECT(t, ktest_wait_until([] { return reader_state == 1; }, 2000));
	/* Queued on its leaf, not on the leaf of the CPU that runs the test. */
	KTEST_EXPECT(t, ktest_wait_until([leaf] { return !list_empty(&leaf->blkd_tasks); }, 2000));
	unsigned long cookie = start_poll_synchronize_rcu();
	/* Every other leaf reports; the root then waits only for this leaf. */
	KTEST_EXPECT(t, ktest_wait_until([root, leaf] {
		return rcu_gp_in_progress() && READ_ONCE(root->qsmask) == leaf->grpmask && !READ_ONCE(leaf->qsmask);
	}, 3000));
	KTEST_EXPECT_EQ(t, READ_ONCE(leaf->gp_blocked), 1);
	KTEST_EXPECT(t, !poll_state_synchronize_rcu(cookie));
	/* The reader leaves: the leaf reports to the root and the grace period ends. */
	reader_release = true;
	KTEST_EXPECT(t, ktest_wait_until([] { return reader_state == 2; }, 2000));
	KTEST_EXPECT(t, ktest_wait_until([cookie] { return poll_state_synchronize_rcu(cookie); }, 3000));
	KTEST_EXPECT(t, list_empty(&leaf->blkd_tasks));
}

/* Waits for a grace period that begins after now to end, by time. */
static bool wait_full_gp(void)
{
	unsigned long cookie = start_poll_synchronize_rcu();

	return ktest_wait_until([cookie] { return poll_state_synchronize_rcu(cookie); }, 5000);
}

/*
 * A leaf whose CPUs all go offline leaves its parent's masks at the next
 * grace period, grace periods go on without it, and it rejoins when a CPU
 * comes back.
 */
static void leaf_leaves_and_rejoins_with_its_cpus(struct ktest *t)
{
	struct rcu_node *leaf = second_leaf();
	struct rcu_node *root = rcu_get_root();

	if (!leaf || leaf->grplo == 0)
		return;
	for (int cpu = leaf->grplo; cpu <= leaf->grphi; cpu++)
		if (!cpu_online(cpu))
			return;
	pin_to_cpu pin(0);
	int down = 0;
	for (int cpu = leaf->grplo; cpu <= leaf->grphi; cpu++)
		if (!remove_cpu(cpu))
			down++;
	KTEST_EXPECT_EQ(t, down, leaf->grphi - leaf->grplo + 1);
	KTEST_EXPECT_EQ(t, READ_ONCE(leaf->qsmaskinitnext), 0UL);
	KTEST_EXPECT(t, wait_full_gp());
	KTEST_EXPECT_EQ(t, READ_ONCE(leaf->qsmaskinit), 0UL);
	KTEST_EXPECT(t, !(READ_ONCE(root->qsmaskinit) & leaf->grpmask));
	KTEST_EXPECT(t, wait_full_gp());
	synchronize_rcu_expedited();

	for (int cpu = leaf->grplo; cpu <= leaf->grphi; cpu++)
		KTEST_EXPECT_EQ(t, add_cpu(cpu), 0);
	KTEST_EXPECT(t, wait_full_gp());
	KTEST_EXPECT(t, READ_ONCE(root->qsmaskinit) & leaf->grpmask);
	KTEST_EXPECT_EQ(t, READ_ONCE(leaf->qsmaskinit), READ_ONCE(leaf->qsmaskinitnext));
	/* A reader on the returned leaf holds the root up again. */
	start_reader(leaf->grphi);
	KTEST_EXPECT(t, ktest_wait_until([leaf] { return reader_state == 1 && !list_empty(&leaf->blkd_tasks); }, 2000));
	unsigned long cookie = start_poll_synchronize_rcu();
	KTEST_EXPECT(t, ktest_wait_until([root, leaf] {
		return rcu_gp_in_progress() && READ_ONCE(root->qsmask) == leaf->grpmask;
	}, 3000));
	reader_release = true;
	KTEST_EXPECT(t, ktest_wait_until([] { return reader_state == 2; }, 2000));
	KTEST_EXPECT(t, ktest_wait_until([cookie] { return poll_state_synchronize_rcu(cookie); }, 3000));
}

KTEST_SUITE(rcu_tree,
	KTEST_CASE(tree_covers_every_cpu),
	KTEST_CASE(reader_holds_root_through_its_leaf),
	KTEST_CASE(leaf_leaves_and_rejoins_with_its_cpus));
