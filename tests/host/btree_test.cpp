// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>
#include <array>
#include "tests/host/host_layer.h"

#include <tarvo/btree.h>

namespace {

using Key = std::array<unsigned long, 2>;

struct Tree {
	btree_head head;
	btree_geo *geo;
	explicit Tree(btree_geo *g) : geo(g)
	{
		EXPECT_EQ(btree_module_init(), 0);
		EXPECT_EQ(btree_init(&head), 0);
	}
	~Tree()
	{
		btree_grim_visitor(&head, geo, 0, nullptr, nullptr);
		btree_destroy(&head);
	}
	int insert(Key k, unsigned long v) { return btree_insert(&head, geo, k.data(), (void *)v, GFP_KERNEL); }
	unsigned long lookup(Key k) { return (unsigned long)btree_lookup(&head, geo, k.data()); }
	unsigned long remove(Key k) { return (unsigned long)btree_remove(&head, geo, k.data()); }
};

Key K(unsigned long a, unsigned long b = 0) { return { a, b }; }

/* Walks the tree: keys descend in every node, every inner key bounds its
 * subtree from below and the previous one from above, leaves sit at one
 * depth. Returns the number of entries. */
size_t check_node(btree_geo *geo, unsigned long *node, int height, const Key *lower, const Key *upper)
{
	auto key = [&](int i) {
		Key k{};
		for (int w = 0; w < geo->keylen; w++)
			k[w] = node[i * geo->keylen + w];
		return k;
	};
	auto val = [&](int i) { return (unsigned long *)node[geo->no_longs + i]; };
	size_t n = 0;
	int fill = 0;
	while (fill < geo->no_pairs && val(fill))
		fill++;
	for (int i = fill; i < geo->no_pairs; i++) {
		EXPECT_EQ(val(i), nullptr);
		EXPECT_EQ(key(i), Key{}) << "empty entries are cleared";
	}
	for (int i = 0; i < fill; i++) {
		Key k = key(i);
		if (i) {
			EXPECT_LT(k, key(i - 1));
		}
		if (lower) {
			EXPECT_GE(k, *lower);
		}
		if (upper) {
			EXPECT_LT(k, *upper);
		}
		if (height > 1) {
			Key up = i ? key(i - 1) : (upper ? *upper : Key{ ~0UL, ~0UL });
			n += check_node(geo, val(i), height - 1, &k, i || upper ? &up : nullptr);
		} else {
			n++;
		}
	}
	return n;
}

size_t check(Tree &t)
{
	if (!t.head.node) {
		EXPECT_EQ(t.head.height, 0);
		return 0;
	}
	return check_node(t.geo, t.head.node, t.head.height, nullptr, nullptr);
}

int fill_of(btree_geo *geo, unsigned long *node)
{
	int f = 0;
	while (f < geo->no_pairs && node[geo->no_longs + f])
		f++;
	return f;
}

TEST(btree, ninth_key_splits_the_first_leaf)
{
	Tree t(&btree_geo64);
	for (unsigned long k = 1; k <= 8; k++)
		ASSERT_EQ(t.insert(K(k * 10), k), 0);
	EXPECT_EQ(t.head.height, 1);
	ASSERT_EQ(t.insert(K(5), 99), 0);
	ASSERT_EQ(t.head.height, 2);
	unsigned long *root = t.head.node;
	ASSERT_EQ(fill_of(t.geo, root), 2);
	/* The four largest of the first eight moved out, under the smallest of them. */
	EXPECT_EQ(root[0], 50u);
	unsigned long *hi = (unsigned long *)root[t.geo->no_longs], *lo = (unsigned long *)root[t.geo->no_longs + 1];
	EXPECT_EQ(fill_of(t.geo, hi), 4);
	EXPECT_EQ(fill_of(t.geo, lo), 5);
	EXPECT_EQ(hi[0], 80u);
	EXPECT_EQ(hi[3], 50u);
	/* The smallest key went in below every bound: the last bound came down. */
	EXPECT_EQ(root[1], 5u);
	EXPECT_EQ(check(t), 9u);
}

TEST(btree, removal_merges_neighbours_and_shrinks_the_root)
{
	Tree t(&btree_geo64);
	for (unsigned long k = 1; k <= 9; k++)
		ASSERT_EQ(t.insert(K(k), k), 0);
	ASSERT_EQ(t.head.height, 2);
	/* Leaves [9..5] and [4..1]: at three entries the first merges with its
	 * neighbour, and the root left with one child goes. */
	EXPECT_EQ(t.remove(K(9)), 9u);
	EXPECT_EQ(t.head.height, 2);
	EXPECT_EQ(t.remove(K(8)), 8u);
	EXPECT_EQ(t.head.height, 1) << "the root's single child became the root";
	EXPECT_EQ(check(t), 7u);
	EXPECT_EQ(t.remove(K(8)), 0u) << "absent";
	for (unsigned long k = 1; k <= 7; k++)
		EXPECT_EQ(t.lookup(K(k)), k);
}

TEST(btree, previous_last_update_and_counting)
{
	Tree t(&btree_geo64);
	Key k = K(7);
	EXPECT_EQ(btree_last(&t.head, t.geo, k.data()), nullptr);
	EXPECT_EQ(k[0], 7u) << "an empty tree leaves the key alone";
	for (unsigned long v = 100; v <= 3000; v += 100)
		ASSERT_EQ(t.insert(K(v), v), 0);
	k = K(0);
	EXPECT_EQ(btree_get_prev(&t.head, t.geo, k.data()), nullptr);
	k = K(101);
	EXPECT_EQ((unsigned long)btree_get_prev(&t.head, t.geo, k.data()), 100u);
	EXPECT_EQ(k[0], 100u);
	k = K(100);
	EXPECT_EQ(btree_get_prev(&t.head, t.geo, k.data()), nullptr);
	EXPECT_EQ((unsigned long)btree_last(&t.head, t.geo, k.data()), 3000u);
	EXPECT_EQ(k[0], 3000u);
	EXPECT_EQ(btree_update(&t.head, t.geo, K(200).data(), (void *)7), 0);
	EXPECT_EQ(t.lookup(K(200)), 7u);
	EXPECT_EQ(btree_update(&t.head, t.geo, K(0).data(), (void *)7), -ENOENT) << "an empty slot is no key 0";
	EXPECT_EQ(btree_update(&t.head, t.geo, K(250).data(), (void *)7), -ENOENT);
	EXPECT_EQ(btree_visitor(&t.head, t.geo, 0, nullptr, nullptr), 30u);
	EXPECT_EQ(btree_grim_visitor(&t.head, t.geo, 0, nullptr, nullptr), 30u);
	EXPECT_EQ(t.head.node, nullptr);
	EXPECT_EQ(t.head.height, 0);
}

std::vector<std::pair<unsigned long, unsigned long>> seen;
void collect(void *elem, unsigned long opaque, unsigned long key, size_t index)
{
	seen.push_back({ key, (unsigned long)elem });
}

TEST(btree, merge_takes_over_or_moves_entries_largest_first)
{
	Tree a(&btree_geo64), b(&btree_geo64), c(&btree_geo64);
	for (unsigned long k = 1; k <= 20; k++)
		ASSERT_EQ(b.insert(K(k * 2), k), 0);
	unsigned long *root = b.head.node;
	ASSERT_EQ(btree_merge(&a.head, &b.head, a.geo, GFP_KERNEL), 0);
	EXPECT_EQ(a.head.node, root) << "an empty target takes the tree in one step";
	EXPECT_EQ(b.head.node, nullptr);
	for (unsigned long k = 1; k <= 20; k++)
		ASSERT_EQ(c.insert(K(k * 2 + 1), k), 0);
	ASSERT_EQ(btree_merge(&a.head, &c.head, a.geo, GFP_KERNEL), 0);
	EXPECT_EQ(check(a), 40u);
	EXPECT_EQ(check(c), 0u);
	seen.clear();
	EXPECT_EQ(btree_visitor(&a.head, a.geo, 0, visitorl, (void *)collect), 40u);
	ASSERT_EQ(seen.size(), 40u);
	for (size_t i = 1; i < seen.size(); i++)
		EXPECT_GT(seen[i - 1].first, seen[i].first) << "visited in descending key order";
}

/* Random operations against an ordered map, for every key width. */
void random_against_map(btree_geo *geo, unsigned long range, int ops, unsigned seed)
{
	Tree t(geo);
	std::map<Key, unsigned long> model;
	std::mt19937_64 rng(seed);
	auto rkey = [&] {
		Key k = K(rng() % range, geo->keylen > 1 ? rng() % 3 : 0);
		if (geo == &btree_geo32)
			k[0] &= 0xffffffffUL;
		return k;
	};
	for (int op = 0; op < ops; op++) {
		Key k = rkey();
		switch (rng() % 5) {
		case 0:
		case 1:
			if (!model.count(k)) {
				unsigned long v = rng() | 1;
				ASSERT_EQ(t.insert(k, v), 0);
				model[k] = v;
			}
			break;
		case 2: {
			auto it = model.find(k);
			ASSERT_EQ(t.remove(k), it == model.end() ? 0 : it->second);
			if (it != model.end())
				model.erase(it);
			break;
		}
		case 3: {
			Key p = k;
			auto it = model.lower_bound(k);
			unsigned long want = it == model.begin() ? 0 : std::prev(it)->second;
			ASSERT_EQ((unsigned long)btree_get_prev(&t.head, geo, p.data()), want);
			if (want) {
				ASSERT_EQ(p, std::prev(it)->first);
			}
			break;
		}
		default: {
			auto it = model.find(k);
			ASSERT_EQ(t.lookup(k), it == model.end() ? 0 : it->second);
		}
		}
		if (op % 97 == 0) {
			ASSERT_EQ(check(t), model.size());
		}
	}
	ASSERT_EQ(check(t), model.size());
	Key last;
	if (!model.empty()) {
		ASSERT_EQ((unsigned long)btree_last(&t.head, geo, last.data()), model.rbegin()->second);
	}
	/* Drain it completely. */
	for (auto &[k, v] : model) {
		Key kk = k;
		ASSERT_EQ(t.remove(kk), v);
	}
	ASSERT_EQ(check(t), 0u);
}

TEST(btree, random_operations_match_an_ordered_map)
{
	const struct { btree_geo *geo; unsigned long range; } cases[] = {
		{ &btree_geo32, 300 }, { &btree_geo64, 50 }, { &btree_geo64, 5000 }, { &btree_geo128, 400 },
	};
	unsigned seed = 1;
	for (const auto &c : cases)
		for (int round = 0; round < 3; round++)
			random_against_map(c.geo, c.range, 6000, seed++);
}

} // namespace
