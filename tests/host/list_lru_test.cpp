// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/list_lru.h>

namespace {
struct object {
	struct list_head lru;
	int id;
};

struct lru_fixture : ::testing::Test {
	struct list_lru lru{};
	std::vector<object> objs = std::vector<object>(5);
	void SetUp() override
	{
		ASSERT_EQ(list_lru_init(&lru), 0);
		for (size_t i = 0; i < objs.size(); i++) {
			objs[i].id = (int)i;
			INIT_LIST_HEAD(&objs[i].lru);
			ASSERT_TRUE(list_lru_add(&lru, &objs[i].lru));
		}
	}
	void TearDown() override
	{
		list_lru_destroy(&lru);
		list_lru_destroy(&lru); /* a second destroy is ignored */
	}
	std::vector<int> order()
	{
		std::vector<int> ids;
		struct list_head *p;
		list_for_each(p, &lru.node[0].lru.list)
			ids.push_back(container_of(p, struct object, lru)->id);
		return ids;
	}
};

/* Verdicts per object id, and the ids the walk visited. */
struct script {
	std::vector<enum lru_status> verdict;
	std::vector<int> visited;
	struct list_head dispose;
};

enum lru_status scripted(struct list_head *item, struct list_lru_one *list, spinlock_t *lock, void *arg)
{
	auto *s = (script *)arg;
	int id = container_of(item, struct object, lru)->id;
	s->visited.push_back(id);
	enum lru_status v = s->verdict[id];
	if (v == LRU_REMOVED || v == LRU_REMOVED_RETRY) {
		list_lru_isolate_move(list, item, &s->dispose);
		s->verdict[id] = LRU_SKIP;
	}
	if (v == LRU_REMOVED_RETRY || v == LRU_RETRY) {
		spin_unlock(lock);
		spin_lock(lock);
	}
	return v;
}
} // namespace

TEST_F(lru_fixture, add_and_del_report_whether_the_link_changed)
{
	EXPECT_FALSE(list_lru_add(&lru, &objs[1].lru));
	EXPECT_EQ(list_lru_count_node(&lru, 0), 5u);
	EXPECT_TRUE(list_lru_del(&lru, &objs[1].lru));
	EXPECT_FALSE(list_lru_del(&lru, &objs[1].lru));
	EXPECT_EQ(list_lru_count_one(&lru, 0, nullptr), 4u);
	EXPECT_EQ(list_lru_count_node(&lru, 0), 4u);
	/* A group whose lists were never allocated holds nothing. */
	EXPECT_EQ(list_lru_count_one(&lru, 0, (struct mem_cgroup *)&lru), 0u);
}

TEST_F(lru_fixture, verdicts_steer_the_walk)
{
	script s;
	INIT_LIST_HEAD(&s.dispose);
	s.verdict = {LRU_SKIP, LRU_REMOVED, LRU_ROTATE, LRU_REMOVED_RETRY, LRU_SKIP};
	unsigned long budget = 100;
	unsigned long isolated = list_lru_walk_one(&lru, 0, nullptr, scripted, &s, &budget);
	EXPECT_EQ(isolated, 2u);
	EXPECT_EQ(list_lru_count_node(&lru, 0), 3u);
	EXPECT_EQ(list_lru_count_one(&lru, 0, nullptr), 3u);
	/* A removal with a dropped lock restarts from the head; a rotated object goes to the tail. */
	EXPECT_EQ(s.visited, (std::vector<int>{0, 1, 2, 3, 0, 4, 2}));
	EXPECT_EQ(order(), (std::vector<int>{0, 4, 2}));
	EXPECT_EQ(100u - budget, s.visited.size());
}

TEST_F(lru_fixture, walk_budget_bounds_the_calls)
{
	script s;
	INIT_LIST_HEAD(&s.dispose);
	s.verdict = std::vector<enum lru_status>(5, LRU_RETRY);
	unsigned long budget = 7;
	EXPECT_EQ(list_lru_walk_node(&lru, 0, scripted, &s, &budget), 0u);
	EXPECT_EQ(s.visited.size(), 7u);
	EXPECT_EQ(budget, 0u);
	s.visited.clear();
	EXPECT_EQ(list_lru_walk_one_irq(&lru, 0, nullptr, scripted, &s, &budget), 0u);
	EXPECT_TRUE(s.visited.empty());
}
