// Processor priority levels and the deadline heap, checked against plain models.
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include <tarvo/cpumask.h>
#include <tarvo/sched.h>
#include "kernel/sched/cpupri.h"
#include "kernel/sched/cpudeadline.h"

namespace {
constexpr unsigned NCPU = 16;

/* A machine of NCPU present and active processors for the test's length. */
struct machine {
	machine() : ids(nr_cpu_ids), present(__cpu_present_mask), active(__cpu_active_mask)
	{
		nr_cpu_ids = NCPU;
		cpumask_clear(&__cpu_present_mask);
		cpumask_clear(&__cpu_active_mask);
		for (unsigned c = 0; c < NCPU; c++) {
			cpumask_set_cpu(c, &__cpu_present_mask);
			cpumask_set_cpu(c, &__cpu_active_mask);
		}
	}
	~machine()
	{
		nr_cpu_ids = ids;
		__cpu_present_mask = present;
		__cpu_active_mask = active;
	}
	unsigned ids;
	struct cpumask present, active;
};

struct task_struct task_at(int prio, const cpumask_t *allowed)
{
	struct task_struct p = {};
	p.prio = prio;
	p.cpus_ptr = allowed;
	return p;
}

std::vector<unsigned> cpus_of(const struct cpumask *m)
{
	std::vector<unsigned> v;
	unsigned c;
	for_each_cpu(c, m)
		v.push_back(c);
	return v;
}
}

TEST(sched_cpupri, levels_follow_the_priority_mapping)
{
	struct { int prio, level; } rows[] = {
		{ -1, -1 }, { 99, 0 }, { 100, 100 }, { 0, 99 }, { 98, 1 }, { 89, 10 },
	};
	for (auto &r : rows)
		EXPECT_EQ(convert_prio(r.prio), r.level) << r.prio;
}

TEST(sched_cpupri, moves_leave_one_level_and_scans_find_the_lowest)
{
	machine m;
	struct cpupri cp;
	ASSERT_EQ(cpupri_init(&cp), 0);
	cpupri_set(&cp, 3, 89);		/* real-time priority 10: level 10 */
	cpupri_set(&cp, 3, 89);		/* unchanged: no double count */
	EXPECT_EQ(atomic_read(&cp.pri_to_cpu[10].count), 1);
	cpupri_set(&cp, 3, 94);		/* to level 5 */
	EXPECT_EQ(atomic_read(&cp.pri_to_cpu[10].count), 0);
	EXPECT_FALSE(cpumask_test_cpu(3, cp.pri_to_cpu[10].mask));
	EXPECT_TRUE(cpumask_test_cpu(3, cp.pri_to_cpu[5].mask));

	/* A task of the lowest real-time priority never finds processors at its own level. */
	cpumask_t all;
	cpumask_setall(&all);
	cpupri_set(&cp, 3, 99);
	struct task_struct p = task_at(99, &all);
	cpumask_t lowest;
	EXPECT_EQ(cpupri_find(&cp, &p, &lowest), 0);
	p.prio = 98;
	ASSERT_EQ(cpupri_find(&cp, &p, &lowest), 1);
	EXPECT_EQ(cpus_of(&lowest), std::vector<unsigned>{ 3 });
	/* A fitness test that rejects everything gives the plain answer. */
	cpumask_clear(&lowest);
	ASSERT_EQ(cpupri_find_fitness(&cp, &p, &lowest, [](struct task_struct *, int) { return false; }), 1);
	EXPECT_EQ(cpus_of(&lowest), std::vector<unsigned>{ 3 });
	cpupri_cleanup(&cp);
}

TEST(sched_cpupri, random_updates_match_a_model)
{
	machine m;
	struct cpupri cp;
	ASSERT_EQ(cpupri_init(&cp), 0);
	std::mt19937 rng(7);
	std::vector<int> level(NCPU, -1);
	const int prios[] = { -1, 0, 1, 50, 97, 98, 99, 100 };
	for (int step = 0; step < 5000; step++) {
		int cpu = rng() % NCPU;
		int prio = prios[rng() % 8];
		cpupri_set(&cp, cpu, prio);
		level[cpu] = convert_prio(prio);

		cpumask_t allowed;
		cpumask_clear(&allowed);
		for (unsigned c = 0; c < NCPU; c++)
			if (rng() % 3)
				cpumask_set_cpu(c, &allowed);
		int tprio = rng() % 101;
		struct task_struct p = task_at(tprio, &allowed);
		/* The model: the lowest level under the task's with an allowed processor. */
		std::vector<unsigned> want;
		for (int l = 0; l < convert_prio(tprio) && want.empty(); l++)
			for (unsigned c = 0; c < NCPU; c++)
				if (level[c] == l && cpumask_test_cpu(c, &allowed))
					want.push_back(c);
		cpumask_t lowest;
		int found = cpupri_find(&cp, &p, &lowest);
		ASSERT_EQ(found, !want.empty()) << "step " << step;
		if (found)
			ASSERT_EQ(cpus_of(&lowest), want) << "step " << step;
		for (int l = 0; l < CPUPRI_NR_PRIORITIES; l++)
			ASSERT_EQ(atomic_read(&cp.pri_to_cpu[l].count), (int)cpumask_weight(cp.pri_to_cpu[l].mask));
	}
	cpupri_cleanup(&cp);
}

TEST(sched_cpudl, heap_keeps_the_latest_deadline_on_top)
{
	machine m;
	struct cpudl cp;
	ASSERT_EQ(cpudl_init(&cp), 0);
	std::mt19937_64 rng(11);
	std::vector<long long> dl(NCPU, -1);		/* -1: not in the heap */
	std::vector<bool> free_(NCPU, false);
	for (int step = 0; step < 5000; step++) {
		int cpu = rng() % NCPU;
		switch (rng() % 3) {
		case 0:
		case 1:
			/* Deadlines near the wrap of the 64-bit clock compare by difference. */
			dl[cpu] = (long long)(0xfffffffffff00000ULL + rng() % 0x200000);
			cpudl_set(&cp, cpu, (u64)dl[cpu]);
			free_[cpu] = false;
			break;
		case 2: {
			bool online = rng() % 4;
			cpudl_clear(&cp, cpu, online);
			dl[cpu] = -1;
			free_[cpu] = online;
			break;
		}
		}
		int size = 0;
		long long top = 0;
		bool any = false;
		for (unsigned c = 0; c < NCPU; c++) {
			if (dl[c] == -1)
				continue;
			size++;
			if (!any || (s64)((u64)top - (u64)dl[c]) < 0)
				top = dl[c];
			any = true;
		}
		ASSERT_EQ(cp.size, size) << "step " << step;
		for (unsigned c = 0; c < NCPU; c++) {
			ASSERT_EQ(cpumask_test_cpu(c, cp.free_cpus), (bool)free_[c]) << c;
			if (dl[c] != -1) {
				ASSERT_EQ(cp.elements[cp.elements[c].idx].cpu, (int)c);
				ASSERT_EQ(cp.elements[cp.elements[c].idx].dl, (u64)dl[c]);
			} else {
				ASSERT_EQ(cp.elements[c].idx, IDX_INVALID);
			}
		}
		for (int i = 1; i < cp.size; i++)
			ASSERT_FALSE((s64)(cp.elements[(i - 1) / 2].dl - cp.elements[i].dl) < 0) << "heap order at " << i;
		if (any)
			ASSERT_EQ((long long)cp.elements[0].dl, top);
	}
	cpudl_cleanup(&cp);
}

TEST(sched_cpudl, find_prefers_free_processors_then_the_top)
{
	machine m;
	struct cpudl cp;
	ASSERT_EQ(cpudl_init(&cp), 0);
	cpumask_t allowed, later;
	cpumask_clear(&allowed);
	cpumask_set_cpu(1, &allowed);
	cpumask_set_cpu(2, &allowed);
	struct task_struct p = task_at(-1, &allowed);
	p.dl.deadline = 500;

	cpudl_set(&cp, 1, 1000);
	cpudl_set(&cp, 2, 400);
	cpudl_clear(&cp, 5, true);			/* free, but not allowed */
	cpumask_clear(&later);
	ASSERT_EQ(cpudl_find(&cp, &p, &later), 1);	/* 500 is before 1000 on top */
	EXPECT_EQ(cpus_of(&later), std::vector<unsigned>{ 1 });
	cpudl_set(&cp, 1, 300);			/* earlier: sinks below 400 */
	EXPECT_EQ(cp.elements[0].cpu, 2);
	EXPECT_EQ(cpudl_find(&cp, &p, nullptr), 0);
	cpudl_clear(&cp, 2, true);			/* now free and allowed */
	cpumask_clear(&later);
	ASSERT_EQ(cpudl_find(&cp, &p, &later), 1);
	EXPECT_EQ(cpus_of(&later), std::vector<unsigned>{ 2 });
	cpudl_clear(&cp, 2, false);			/* offline: neither heap nor free */
	EXPECT_FALSE(cpumask_test_cpu(2, cp.free_cpus));
	EXPECT_EQ(cp.elements[2].idx, IDX_INVALID);
	cpudl_cleanup(&cp);
}
