// Processor masks: wrap-around walks, spreading and distribution.
#include <gtest/gtest.h>
#include <set>
#include <vector>

#include <tarvo/cpumask.h>
#include "tests/host/host_layer.h"

namespace {
/* Pretends to run on a machine with the given processors online. */
struct fake_cpus {
	fake_cpus(unsigned int ids, std::vector<unsigned> online) : saved_ids(nr_cpu_ids), saved(__cpu_online_mask)
	{
		nr_cpu_ids = ids;
		cpumask_clear(&__cpu_online_mask);
		for (unsigned c : online)
			cpumask_set_cpu(c, &__cpu_online_mask);
	}
	~fake_cpus()
	{
		nr_cpu_ids = saved_ids;
		__cpu_online_mask = saved;
	}
	unsigned int saved_ids;
	struct cpumask saved;
};

cpumask_t mask_of(std::vector<unsigned> cpus)
{
	cpumask_t m = CPU_MASK_NONE;
	for (unsigned c : cpus)
		cpumask_set_cpu(c, &m);
	return m;
}
} // namespace

TEST(cpumask, boot_processor_is_in_every_set)
{
	EXPECT_TRUE(cpu_online(0));
	EXPECT_TRUE(cpu_possible(0));
	EXPECT_TRUE(cpu_present(0));
	EXPECT_EQ(num_online_cpus(), 1u);
	EXPECT_EQ(cpumask_first(cpumask_of(0)), 0u);
	EXPECT_EQ(cpumask_weight(cpumask_of(0)), 1u);
}

TEST(cpumask, next_wrap_visits_each_set_cpu_once_from_start)
{
	fake_cpus f(10, {0});
	cpumask_t m = mask_of({1, 3, 4, 8});
	for (int start = 0; start < 10; start++) {
		std::vector<unsigned> seen;
		for (unsigned cpu = cpumask_next_wrap(start - 1, &m, start, false); cpu < nr_cpu_ids;
		     cpu = cpumask_next_wrap(cpu, &m, start, true))
			seen.push_back(cpu);
		ASSERT_EQ(seen.size(), 4u) << start;
		EXPECT_EQ(seen[0], cpumask_test_cpu(start, &m) ? (unsigned)start : cpumask_next_wrap(start, &m, start, false));
		EXPECT_EQ(std::set<unsigned>(seen.begin(), seen.end()), (std::set<unsigned>{1, 3, 4, 8}));
		unsigned cpu;
		std::vector<unsigned> wrap_loop;
		for_each_cpu_wrap(cpu, &m, start)
			wrap_loop.push_back(cpu);
		EXPECT_EQ(wrap_loop, seen);
	}
}

TEST(cpumask, next_wrap_on_an_empty_mask_or_odd_start_ends)
{
	fake_cpus f(10, {0});
	cpumask_t none = CPU_MASK_NONE;
	EXPECT_EQ(cpumask_next_wrap(-1, &none, 0, false), nr_cpu_ids);
	EXPECT_EQ(cpumask_next_wrap(-1, &none, -1, false), nr_cpu_ids);
	cpumask_t m = mask_of({2});
	EXPECT_EQ(cpumask_next_wrap(20, &m, 30, false), 2u);
	EXPECT_EQ(cpumask_next_wrap(5, &m, -1, true), 2u);
}

TEST(cpumask, local_spread_returns_each_online_cpu_once_node_first)
{
	fake_cpus f(12, {0, 2, 3, 5, 7, 11});
	/* One node holds every possible processor; node 1 has none. */
	std::vector<unsigned> any, node0, node1;
	for (unsigned i = 0; i < 6; i++) {
		any.push_back(cpumask_local_spread(i, NUMA_NO_NODE));
		node0.push_back(cpumask_local_spread(i, 0));
		node1.push_back(cpumask_local_spread(i, 1));
	}
	std::vector<unsigned> online = {0, 2, 3, 5, 7, 11};
	EXPECT_EQ(any, online);
	EXPECT_EQ(node1, online); /* nothing local: the others in order */
	EXPECT_EQ(cpumask_local_spread(6, NUMA_NO_NODE), 0u);
	EXPECT_EQ(cpumask_local_spread(13, NUMA_NO_NODE), 2u);
}

TEST(cpumask, any_distribute_rotates_and_reports_empty_masks)
{
	fake_cpus f(8, {0, 1, 2, 3, 4, 5, 6, 7});
	cpumask_t m = mask_of({1, 4, 6});
	std::vector<unsigned> got;
	for (int i = 0; i < 6; i++)
		got.push_back(cpumask_any_distribute(&m));
	/* Starts after wherever the cursor was, then cycles 1, 4, 6. */
	for (int i = 0; i + 3 < 6; i++)
		EXPECT_EQ(got[i], got[i + 3]);
	EXPECT_EQ(std::set<unsigned>(got.begin(), got.end()), (std::set<unsigned>{1, 4, 6}));
	cpumask_t none = CPU_MASK_NONE;
	EXPECT_EQ(cpumask_any_distribute(&none), nr_cpu_ids);
	cpumask_t other = mask_of({4, 5, 6});
	std::set<unsigned> both;
	for (int i = 0; i < 4; i++)
		both.insert(cpumask_any_and_distribute(&m, &other));
	EXPECT_EQ(both, (std::set<unsigned>{4, 6}));
}

TEST(cpumask, var_masks_are_sized_for_nr_cpu_ids)
{
	/* Larger than the static sets, so only the allocated mask is touched. */
	unsigned int saved = nr_cpu_ids;
	nr_cpu_ids = 130;
	cpumask_var_t m;
	ASSERT_TRUE(zalloc_cpumask_var(&m, GFP_KERNEL));
	EXPECT_EQ(cpumask_size(), 3 * sizeof(long));
	EXPECT_TRUE(cpumask_empty(m));
	cpumask_setall(m);
	EXPECT_EQ(cpumask_weight(m), 130u);
	EXPECT_EQ(cpumask_last(m), 129u);
	EXPECT_EQ(cpumask_any_but(m, 0), 1u);
	free_cpumask_var(m);
	nr_cpu_ids = saved;
}
