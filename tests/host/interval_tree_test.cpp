// Interval trees: overlap queries against brute force.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <vector>

#include <tarvo/interval_tree.h>
#include <tarvo/rbtree_augmented.h>

namespace {
std::vector<struct interval_tree_node *> query(struct rb_root_cached *root, unsigned long start, unsigned long last)
{
	std::vector<struct interval_tree_node *> out;
	for (auto *n = interval_tree_iter_first(root, start, last); n; n = interval_tree_iter_next(n, start, last))
		out.push_back(n);
	return out;
}

unsigned long check_subtree_last(struct rb_node *rb)
{
	if (!rb)
		return 0;
	auto *n = rb_entry(rb, struct interval_tree_node, rb);
	unsigned long m = std::max({n->last, check_subtree_last(rb->rb_left), check_subtree_last(rb->rb_right)});
	EXPECT_EQ(n->__subtree_last, m);
	return m;
}
} // namespace

TEST(interval_tree, example_queries)
{
	struct interval_tree_node a = {}, b = {}, c = {};
	a.start = 1, a.last = 5;
	b.start = 3, b.last = 8;
	c.start = 10, c.last = 12;
	struct rb_root_cached root = RB_ROOT_CACHED;
	interval_tree_insert(&c, &root);
	interval_tree_insert(&a, &root);
	interval_tree_insert(&b, &root);
	EXPECT_EQ(query(&root, 4, 9), (std::vector<struct interval_tree_node *>{&a, &b}));
	EXPECT_TRUE(query(&root, 9, 9).empty());
	EXPECT_EQ(query(&root, 12, 100), (std::vector<struct interval_tree_node *>{&c}));
	EXPECT_TRUE(query(&root, 13, 100).empty());
	EXPECT_EQ(query(&root, 0, ~0UL).size(), 3u);
	interval_tree_remove(&a, &root);
	EXPECT_EQ(query(&root, 4, 9), (std::vector<struct interval_tree_node *>{&b}));
	struct rb_root_cached empty = RB_ROOT_CACHED;
	EXPECT_EQ(interval_tree_iter_first(&empty, 0, ~0UL), nullptr);
}

TEST(interval_tree, random_inserts_removes_and_queries_match_brute_force)
{
	std::mt19937 rng(17);
	std::vector<struct interval_tree_node> pool(300);
	std::vector<bool> in(pool.size());
	struct rb_root_cached root = RB_ROOT_CACHED;
	for (int step = 0; step < 4000; step++) {
		size_t i = rng() % pool.size();
		if (!in[i]) {
			pool[i].start = rng() % 1000;
			pool[i].last = pool[i].start + (rng() % 4 ? rng() % 20 : rng() % 300);
			interval_tree_insert(&pool[i], &root);
		} else {
			interval_tree_remove(&pool[i], &root);
		}
		in[i] = !in[i];
		if (step % 10)
			continue;
		check_subtree_last(root.rb_root.rb_node);
		for (int q = 0; q < 20; q++) {
			unsigned long s = rng() % 1400, l = s + rng() % (q < 10 ? 10 : 400);
			std::vector<struct interval_tree_node *> expect;
			for (size_t j = 0; j < pool.size(); j++)
				if (in[j] && pool[j].start <= l && s <= pool[j].last)
					expect.push_back(&pool[j]);
			auto got = query(&root, s, l);
			/* Results come in start order; sort both within equal starts. */
			for (size_t k = 1; k < got.size(); k++)
				ASSERT_LE(got[k - 1]->start, got[k]->start);
			auto by_addr = [](auto *x, auto *y) { return x < y; };
			std::stable_sort(got.begin(), got.end(), by_addr);
			std::stable_sort(expect.begin(), expect.end(), by_addr);
			ASSERT_EQ(got, expect) << "query [" << s << ", " << l << "] at step " << step;
		}
	}
}
