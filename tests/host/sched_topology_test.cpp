// NUMA levels from distance tables, and energy-model costs and estimates.
#include <gtest/gtest.h>
#include <vector>

#include <tarvo/errno.h>
#include <tarvo/energy_model.h>
#include "kernel/sched/numa_levels.h"

namespace {

/* The distance table the functions under test read. */
std::vector<std::vector<int>> table;
int dist(int a, int b) { return table[a][b]; }

struct numa_case {
	const char *name;
	std::vector<std::vector<int>> distances;
	std::vector<int> levels; /* empty: rejected */
	enum numa_topology_type type;
};

TEST(sched_numa_levels, distinct_distances_and_topology_type)
{
	const numa_case cases[] = {
		{ "one node", { { 10 } }, { 10 }, NUMA_DIRECT },
		{ "two nodes", { { 10, 20 }, { 20, 10 } }, { 10, 20 }, NUMA_DIRECT },
		{ "extremes accepted", { { 10, 255 }, { 255, 10 } }, { 10, 255 }, NUMA_DIRECT },
		{ "nine rejected", { { 9, 20 }, { 20, 10 } }, {}, NUMA_DIRECT },
		{ "256 rejected", { { 10, 256 }, { 256, 10 } }, {}, NUMA_DIRECT },
		/* Square: opposite corners 30 share a neighbour at 20. */
		{ "square", { { 10, 20, 30, 20 }, { 20, 10, 20, 30 }, { 30, 20, 10, 20 }, { 20, 30, 20, 10 } },
		  { 10, 20, 30 }, NUMA_GLUELESS_MESH },
		/* Two pairs behind a backplane: no node near both of the farthest pair. */
		{ "backplane", { { 10, 20, 40, 40 }, { 20, 10, 40, 40 }, { 40, 40, 10, 20 }, { 40, 40, 20, 10 } },
		  { 10, 20, 40 }, NUMA_BACKPLANE },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		table = c.distances;
		std::vector<int> nodes;
		for (size_t i = 0; i < table.size(); i++)
			nodes.push_back((int)i);
		int out[NUMA_MAX_DISTANCE + 1];
		int n = numa_distinct_distances(nodes.data(), (int)nodes.size(), dist, out);
		if (c.levels.empty()) {
			EXPECT_EQ(n, -EINVAL);
			continue;
		}
		ASSERT_EQ(n, (int)c.levels.size());
		EXPECT_EQ(std::vector<int>(out, out + n), c.levels);
		EXPECT_EQ(numa_classify_topology(nodes.data(), (int)nodes.size(), n, out[n - 1], dist), c.type);
	}
}

TEST(sched_numa_levels, excluded_node_does_not_count)
{
	table = { { 10, 20, 30 }, { 20, 10, 30 }, { 30, 30, 10 } };
	int nodes[] = { 0, 1 };
	int out[NUMA_MAX_DISTANCE + 1];
	ASSERT_EQ(numa_distinct_distances(nodes, 2, dist, out), 2);
	EXPECT_EQ(out[1], 20);
}

struct fake_driver {
	std::vector<unsigned long> freq, power;
};
fake_driver drv;

int fake_power(struct device *, unsigned long *power, unsigned long *freq)
{
	for (size_t i = 0; i < drv.freq.size(); i++) {
		if (drv.freq[i] >= *freq) {
			*freq = drv.freq[i];
			*power = drv.power[i];
			return 0;
		}
	}
	return -EINVAL;
}

std::vector<em_perf_state> states(std::vector<unsigned long> freq, std::vector<unsigned long> power)
{
	std::vector<em_perf_state> t;
	for (size_t i = 0; i < freq.size(); i++)
		t.push_back({ freq[i], power[i], 0, 0 });
	return t;
}

TEST(energy_model, costs_mark_states_a_faster_state_beats)
{
	const em_data_callback cb = { fake_power, nullptr };
	auto t = states({ 1000000, 2000000 }, { 100, 150 });
	ASSERT_EQ(em_compute_costs(nullptr, t.data(), &cb, 2, 0), 0);
	EXPECT_EQ(t[0].cost, 200u);
	EXPECT_EQ(t[1].cost, 150u);
	EXPECT_EQ(t[0].flags, EM_STATE_INEFFICIENT);
	EXPECT_EQ(t[1].flags, 0u);

	t = states({ 1000000, 2000000 }, { 100, 250 });
	ASSERT_EQ(em_compute_costs(nullptr, t.data(), &cb, 2, 0), 0);
	EXPECT_EQ(t[0].cost, 200u);
	EXPECT_EQ(t[1].cost, 250u);
	EXPECT_EQ(t[0].flags | t[1].flags, 0u);

	/* Equal costs: the slower state is the inefficient one. */
	t = states({ 1000000, 2000000 }, { 100, 200 });
	ASSERT_EQ(em_compute_costs(nullptr, t.data(), &cb, 2, 0), 0);
	EXPECT_EQ(t[0].flags, EM_STATE_INEFFICIENT);
	EXPECT_EQ(t[1].flags, 0u);
}

int bad_cost(struct device *, unsigned long freq, unsigned long *cost)
{
	*cost = freq == 1000000 ? 0 : 5;
	return 0;
}

TEST(energy_model, driver_costs_are_checked)
{
	const em_data_callback cb = { fake_power, bad_cost };
	auto t = states({ 1000000, 2000000 }, { 100, 250 });
	EXPECT_EQ(em_compute_costs(nullptr, t.data(), &cb, 2, EM_DOMAIN_DRIVER_COST), -1);
}

struct energy_case {
	const char *name;
	unsigned long max_util, sum_util, cap;
	unsigned long flags;
	unsigned long expect;
};

TEST(energy_model, energy_follows_the_chosen_state)
{
	/* Four states; 500 MHz is inefficient (costs more than 1 GHz). */
	em_perf_state t[] = {
		{ 500000, 100, 450, EM_STATE_INEFFICIENT },
		{ 1000000, 200, 400, 0 },
		{ 1500000, 450, 600, 0 },
		{ 2000000, 1000, 1000, 0 },
	};
	em_perf_domain pd = {};
	pd.table = t;
	pd.nr_perf_states = 4;

	const energy_case cases[] = {
		{ "nothing busy", 800, 0, 1024, 0, 0 },
		/* 800 + 25 % = 1000 of 1024: 1953125 kHz needs the top state. */
		{ "headroom", 800, 512, 1024, 0, 1000 * 512 / 1024 },
		/* Capped at 900: 1757812 kHz, still the top state. */
		{ "capped", 800, 512, 900, 0, 1000 * 512 / 1024 },
		/* 200 -> 250: 488281 kHz; the lowest state serves it. */
		{ "low", 200, 300, 1024, 0, 450 * 300 / 1024 },
		/* The same with inefficient states skipped: 1 GHz. */
		{ "skip inefficient", 200, 300, 1024, EM_DOMAIN_SKIP_INEFFICIENT, 400 * 300 / 1024 },
		/* 600 -> 750: 1464843 kHz, the 1.5 GHz state. */
		{ "middle", 600, 1024, 1024, 0, 600 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		pd.flags = c.flags;
		EXPECT_EQ(em_cpu_energy(&pd, c.max_util, c.sum_util, c.cap), c.expect);
	}

	/* The cap changes the state: 1200 -> 1500 capped at 700 is 1367187 kHz. */
	pd.flags = 0;
	EXPECT_EQ(em_cpu_energy(&pd, 1200, 1024, 700), 600u);
	EXPECT_EQ(em_cpu_energy(&pd, 1200, 1024, 1024), 1000u);
}

} // namespace
