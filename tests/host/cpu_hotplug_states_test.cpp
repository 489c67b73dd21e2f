// SPDX-License-Identifier: GPL-2.0
/*
 * The processor hot-plug engine against a model: walks visit the states with
 * a callback in order, a failure turns the walk round and undoes exactly what
 * was done, registration hands out dynamic slots and undoes a failed
 * installation, multi-instance states undo the instances that succeeded, and
 * fault injection accepts only states that may fail.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <random>
#include "host_layer.h"
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/list.h>
#include "kernel/cpuhp.h"

namespace {

std::vector<int> calls;	/* +state for a start-up, -state for a teardown */
int fail_cpu = -1;

int rec_startup(unsigned int cpu)
{
	int state = cpuhp_get_state(cpu)->state;
	calls.push_back(state);
	return 0;
}

/* A down walk has already stepped below the state it runs. */
int rec_teardown(unsigned int cpu)
{
	calls.push_back(-(cpuhp_get_state(cpu)->state + 1));
	return 0;
}

struct hotplug_fixture : ::testing::Test {
	struct cpuhp_steps saved;
	unsigned int saved_ids;
	struct cpumask saved_present, saved_online;

	void SetUp() override
	{
		saved = cpuhp_hp_table;
		saved_ids = nr_cpu_ids;
		saved_present = __cpu_present_mask;
		saved_online = __cpu_online_mask;
		nr_cpu_ids = 4;
		for (unsigned cpu = 0; cpu < 4; cpu++) {
			set_cpu_present(cpu, true);
			set_cpu_online(cpu, true);
			*cpuhp_get_state(cpu) = {};
			cpuhp_get_state(cpu)->state = CPUHP_ONLINE;
			cpuhp_get_state(cpu)->fail = CPUHP_INVALID;
		}
		calls.clear();
		fail_cpu = -1;
		host_reset_state();
	}
	void TearDown() override
	{
		cpuhp_hp_table = saved;
		nr_cpu_ids = saved_ids;
		__cpu_present_mask = saved_present;
		__cpu_online_mask = saved_online;
	}
	/* An empty table: every state free and callback-less. */
	void clear_table()
	{
		for (auto &s : cpuhp_hp_states)
			s = {};
	}
};

/* What a walk must do, computed from the table directly. */
struct walk_model {
	std::vector<int> calls;
	int ret = 0;
	int final_state;
};

walk_model model_walk(int from, int to, int fail)
{
	walk_model m;
	auto has = [](int s, bool up) {
		return up ? cpuhp_hp_states[s].startup.single != nullptr : cpuhp_hp_states[s].teardown.single != nullptr;
	};
	bool up = to > from;
	m.final_state = to;
	for (int run = up ? from + 1 : from; up ? run <= to : run > to; run += up ? 1 : -1) {
		if (!has(run, up))
			continue;
		if (run != fail) {
			m.calls.push_back(up ? run : -run);
			continue;
		}
		/* Turn round: the failed state itself is not undone. */
		m.ret = -EAGAIN;
		m.final_state = from;
		if (up) {
			for (int r = run - 1; r > from; r--)
				if (has(r, false))
					m.calls.push_back(-r);
		} else {
			for (int r = run + 1; r <= from; r++)
				if (has(r, true))
					m.calls.push_back(r);
		}
		break;
	}
	return m;
}

TEST_F(hotplug_fixture, random_walks_and_rollbacks_match_the_model)
{
	std::mt19937 rng(1234);
	int rolled_back = 0;
	for (int round = 0; round < 400; round++) {
		clear_table();
		std::vector<int> used;
		for (int i = 0; i < 25; i++) {
			int s = 1 + rng() % 236;
			int kind = rng() % 3;
			cpuhp_hp_states[s].name = "test";
			cpuhp_hp_states[s].startup.single = kind != 1 ? rec_startup : nullptr;
			cpuhp_hp_states[s].teardown.single = kind != 0 ? rec_teardown : nullptr;
			used.push_back(s);
		}
		int from = rng() % 238, to = rng() % 238;
		if (from == to)
			continue;
		int fail = rng() % 3 ? used[rng() % used.size()] : CPUHP_INVALID;

		walk_model m = model_walk(from, to, fail);
		struct cpuhp_cpu_state *st = cpuhp_get_state(1);
		st->state = from;
		st->fail = fail;
		calls.clear();
		cpuhp_set_state(1, st, (enum cpuhp_state)to);
		EXPECT_EQ(cpu_dying(1), to < from);
		int ret = to > from ? cpuhp_up_callbacks(1, st, (enum cpuhp_state)to)
				    : cpuhp_down_callbacks(1, st, (enum cpuhp_state)to);
		ASSERT_EQ(ret, m.ret) << "round " << round << " " << from << "->" << to << " fail " << fail;
		ASSERT_EQ(calls, m.calls) << "round " << round << " " << from << "->" << to << " fail " << fail;
		ASSERT_EQ(st->state, m.final_state) << "round " << round;
		/* A rollback turns the direction round; the dying mark follows it. */
		if (ret) {
			rolled_back++;
			EXPECT_EQ(cpu_dying(1), to > from);
		}
	}
	/* The seed must exercise rollbacks, not only clean walks. */
	EXPECT_GT(rolled_back, 40);
}

TEST_F(hotplug_fixture, dynamic_ranges_hand_out_lowest_free_slots_until_full)
{
	for (int i = 0; i <= CPUHP_AP_ONLINE_DYN_END - CPUHP_AP_ONLINE_DYN; i++)
		ASSERT_EQ(__cpuhp_setup_state_cpuslocked(CPUHP_AP_ONLINE_DYN, "dyn", false, rec_startup, nullptr, false),
			  CPUHP_AP_ONLINE_DYN + i);
	EXPECT_EQ(__cpuhp_setup_state_cpuslocked(CPUHP_AP_ONLINE_DYN, "dyn", false, rec_startup, nullptr, false),
		  -ENOSPC);
	EXPECT_EQ(host_warn_count(), 1);
	for (int i = 0; i <= CPUHP_BP_PREPARE_DYN_END - CPUHP_BP_PREPARE_DYN; i++)
		ASSERT_EQ(__cpuhp_setup_state_cpuslocked(CPUHP_BP_PREPARE_DYN, "dyn", false, rec_startup, nullptr, false),
			  CPUHP_BP_PREPARE_DYN + i);
	/* Freeing one slot makes it the next one handed out. */
	__cpuhp_remove_state_cpuslocked((enum cpuhp_state)205, false);
	EXPECT_EQ(__cpuhp_setup_state_cpuslocked(CPUHP_AP_ONLINE_DYN, "dyn", false, rec_startup, nullptr, false), 205);
}

TEST_F(hotplug_fixture, registration_rejects_bad_states_names_and_taken_slots)
{
	struct { int state; const char *name; int ret; } cases[] = {
		{ CPUHP_OFFLINE, "x", -EINVAL },
		{ CPUHP_ONLINE, "x", -EINVAL },
		{ 300, "x", -EINVAL },
		{ CPUHP_AP_ONLINE_DYN + 3, "", -EINVAL },
		{ CPUHP_AP_ACTIVE, "x", -EBUSY },	/* built in */
		{ CPUHP_AP_ONLINE_DYN + 3, "x", 0 },
		{ CPUHP_AP_ONLINE_DYN + 3, "y", -EBUSY },
	};
	for (auto &c : cases)
		EXPECT_EQ(__cpuhp_setup_state_cpuslocked((enum cpuhp_state)c.state, c.name, false, rec_startup, nullptr,
							 false), c.ret) << c.state;
}

int fail_on_cpu2(unsigned int cpu)
{
	calls.push_back(100 + cpu);
	return cpu == 2 ? -EIO : 0;
}

int undo_on_cpu(unsigned int cpu)
{
	calls.push_back(-100 - (int)cpu);
	return 0;
}

TEST_F(hotplug_fixture, failed_install_undoes_earlier_processors_and_frees_the_state)
{
	int ret = __cpuhp_setup_state_cpuslocked(CPUHP_BP_PREPARE_DYN, "prep", true, fail_on_cpu2, undo_on_cpu, false);
	EXPECT_EQ(ret, -EIO);
	EXPECT_EQ(calls, (std::vector<int>{ 100, 101, 102, -100, -101 }));
	EXPECT_EQ(cpuhp_hp_states[CPUHP_BP_PREPARE_DYN].name, nullptr);

	/* Processors not yet past the state get no call; removal tears down the rest. */
	calls.clear();
	cpuhp_get_state(2)->state = CPUHP_OFFLINE;
	ret = __cpuhp_setup_state_cpuslocked(CPUHP_BP_PREPARE_DYN, "prep", true, fail_on_cpu2, undo_on_cpu, false);
	EXPECT_EQ(ret, CPUHP_BP_PREPARE_DYN);
	__cpuhp_remove_state_cpuslocked(CPUHP_BP_PREPARE_DYN, true);
	EXPECT_EQ(calls, (std::vector<int>{ 100, 101, 103, -100, -101, -103 }));
}

TEST_F(hotplug_fixture, ap_state_registration_skips_offline_processors)
{
	set_cpu_online(3, false);
	ASSERT_EQ(__cpuhp_setup_state_cpuslocked(CPUHP_AP_ONLINE_DYN, "ap", true, fail_on_cpu2, undo_on_cpu, false),
		  -EIO);
	EXPECT_EQ(calls, (std::vector<int>{ 100, 101, 102, -100, -101 }));
	calls.clear();
	set_cpu_online(2, false);
	ASSERT_EQ(__cpuhp_setup_state_cpuslocked(CPUHP_AP_ONLINE_DYN, "ap", true, fail_on_cpu2, undo_on_cpu, false),
		  CPUHP_AP_ONLINE_DYN);
	EXPECT_EQ(calls, (std::vector<int>{ 100, 101 }));
}

struct test_instance {
	struct hlist_node node;
	int id;
	bool fails;
};

int inst_up(unsigned int cpu, struct hlist_node *node)
{
	auto *in = container_of(node, struct test_instance, node);
	calls.push_back(1000 + in->id);
	return in->fails ? -EBUSY : 0;
}

int inst_down(unsigned int cpu, struct hlist_node *node)
{
	calls.push_back(-1000 - container_of(node, struct test_instance, node)->id);
	return 0;
}

TEST_F(hotplug_fixture, multi_instance_failure_undoes_earlier_instances_then_the_walk)
{
	clear_table();
	cpuhp_hp_states[10] = { "low", { .single = rec_startup }, { .single = rec_teardown }, {}, false, false };
	const enum cpuhp_state ms = (enum cpuhp_state)20;
	ASSERT_EQ(__cpuhp_setup_state_cpuslocked(ms, "multi", false, (int (*)(unsigned))(void *)inst_up,
						 (int (*)(unsigned))(void *)inst_down, true), 0);
	test_instance in[3] = { { {}, 1, false }, { {}, 2, true }, { {}, 3, false } };
	/* Added at the head: the list runs 3, 2, 1. */
	for (auto &i : in)
		ASSERT_EQ(__cpuhp_state_add_instance_cpuslocked(ms, &i.node, false), 0);

	struct cpuhp_cpu_state *st = cpuhp_get_state(1);
	st->state = CPUHP_OFFLINE;
	cpuhp_set_state(1, st, (enum cpuhp_state)30);
	EXPECT_EQ(cpuhp_up_callbacks(1, st, (enum cpuhp_state)30), -EBUSY);
	EXPECT_EQ(calls, (std::vector<int>{ 10, 1003, 1002, -1003, -10 }));
	EXPECT_EQ(st->state, CPUHP_OFFLINE);

	/* Removing with instances left warns and clears the state. */
	__cpuhp_remove_state_cpuslocked(ms, true);
	EXPECT_EQ(host_warn_count(), 1);
	EXPECT_EQ(cpuhp_hp_states[ms].name, nullptr);
}

TEST_F(hotplug_fixture, instance_add_with_invoke_rolls_back_failed_processors)
{
	const enum cpuhp_state ms = (enum cpuhp_state)30;
	ASSERT_EQ(__cpuhp_setup_state_cpuslocked(ms, "multi", false, (int (*)(unsigned))(void *)inst_up,
						 (int (*)(unsigned))(void *)inst_down, true), 0);
	test_instance ok = { {}, 7, false }, bad = { {}, 8, true };
	EXPECT_EQ(__cpuhp_state_add_instance_cpuslocked(ms, &ok.node, true), 0);
	EXPECT_EQ(calls.size(), 4u);
	calls.clear();
	/* Fails on the first processor already: nothing to undo, not kept. */
	EXPECT_EQ(__cpuhp_state_add_instance_cpuslocked(ms, &bad.node, true), -EBUSY);
	EXPECT_EQ(calls, (std::vector<int>{ 1008 }));
	EXPECT_EQ(cpuhp_hp_states[ms].list.first, &ok.node);
	EXPECT_EQ(__cpuhp_state_add_instance_cpuslocked((enum cpuhp_state)10, &bad.node, false), -EINVAL);
}

TEST_F(hotplug_fixture, fault_injection_accepts_only_states_that_may_fail)
{
	cpuhp_hp_states[CPUHP_AP_ONLINE_DYN + 1] = { "x", { .single = rec_startup }, { .single = rec_teardown }, {}, false, false };
	struct { int fail; int ret; } cases[] = {
		{ 96, -EINVAL },		/* starting/dying states cannot fail */
		{ 238, -EINVAL },
		{ -2, -EINVAL },
		{ CPUHP_SMPCFD_PREPARE, -EINVAL },	/* dead state of a processor that is up */
		{ CPUHP_AP_ONLINE_DYN + 5, -EINVAL },	/* no callback */
		{ CPUHP_INVALID, 0 },
		{ CPUHP_AP_ONLINE_DYN + 1, 0 },
	};
	for (auto &c : cases)
		EXPECT_EQ(cpuhp_fail_store(0, c.fail), c.ret) << c.fail;

	/* The injected failure fires once, in either direction. */
	struct cpuhp_cpu_state *st = cpuhp_get_state(0);
	cpuhp_set_state(0, st, (enum cpuhp_state)CPUHP_AP_ONLINE_DYN);
	EXPECT_EQ(cpuhp_down_callbacks(0, st, CPUHP_AP_ONLINE_DYN), -EAGAIN);
	EXPECT_EQ(st->state, CPUHP_ONLINE);
	EXPECT_EQ(st->fail, CPUHP_INVALID);
	cpuhp_set_state(0, st, (enum cpuhp_state)CPUHP_AP_ONLINE_DYN);
	EXPECT_EQ(cpuhp_down_callbacks(0, st, CPUHP_AP_ONLINE_DYN), 0);

	st->state = CPUHP_OFFLINE;
	EXPECT_EQ(cpuhp_fail_store(0, CPUHP_SMPCFD_PREPARE), -EINVAL);	/* no callback on the host */
	EXPECT_EQ(cpuhp_fail_store(0, CPUHP_AP_ONLINE_DYN + 1), 0);
}

}
