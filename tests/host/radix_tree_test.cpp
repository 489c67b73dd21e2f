// SPDX-License-Identifier: GPL-2.0
#include <map>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/radix-tree.h>

namespace {

void *item(unsigned long i) { return (void *)((i + 1) << 3); }

class RadixTreeTest : public ::testing::Test {
protected:
	void SetUp() override { host_reset_state(); }
	void TearDown() override
	{
		radix_tree_cpu_dead(0);
		host_reset_state();
	}
};

void delete_all(struct radix_tree_root *root)
{
	struct radix_tree_iter iter;
	void __rcu **slot;
	radix_tree_for_each_slot(slot, root, &iter, 0)
		radix_tree_iter_delete(root, &iter, slot);
	EXPECT_TRUE(radix_tree_empty(root));
}

} // namespace

TEST_F(RadixTreeTest, head_item_grows_into_two_levels_and_shrinks_back)
{
	RADIX_TREE(root, GFP_KERNEL);

	ASSERT_EQ(radix_tree_insert(&root, 0, item(0)), 0);
	EXPECT_EQ(root.xa_head, item(0));
	ASSERT_EQ(radix_tree_insert(&root, 64, item(64)), 0);
	ASSERT_TRUE(radix_tree_is_internal_node(root.xa_head));
	struct radix_tree_node *top = xa_to_node(root.xa_head);
	EXPECT_EQ(top->shift, 6);
	EXPECT_EQ(top->count, 2);
	EXPECT_EQ(xa_to_node(top->slots[0])->slots[0], item(0));

	EXPECT_EQ(radix_tree_insert(&root, 64, item(1)), -EEXIST);
	EXPECT_EQ(radix_tree_lookup(&root, 64), item(64));
	EXPECT_EQ(radix_tree_lookup(&root, 65), nullptr);
	EXPECT_EQ(radix_tree_lookup(&root, 1UL << 40), nullptr);

	EXPECT_EQ(radix_tree_delete(&root, 64), item(64));
	EXPECT_EQ(root.xa_head, item(0));
	EXPECT_EQ(radix_tree_delete(&root, 0), item(0));
	EXPECT_TRUE(radix_tree_empty(&root));
	EXPECT_EQ(radix_tree_delete(&root, 0), nullptr);
}

TEST_F(RadixTreeTest, items_that_look_like_nodes_are_refused)
{
	RADIX_TREE(root, GFP_KERNEL);
	int warns = host_warn_count();
	EXPECT_EQ(radix_tree_insert(&root, 3, (void *)0x1002), -EINVAL);
	EXPECT_EQ(host_warn_count(), warns + 1);
	EXPECT_TRUE(radix_tree_empty(&root));
	/* Value entries are fine. */
	ASSERT_EQ(radix_tree_insert(&root, 3, xa_mk_value(9)), 0);
	EXPECT_EQ(radix_tree_lookup(&root, 3), xa_mk_value(9));
	delete_all(&root);
}

TEST_F(RadixTreeTest, delete_item_only_removes_the_given_item)
{
	RADIX_TREE(root, GFP_KERNEL);
	ASSERT_EQ(radix_tree_insert(&root, 100, item(100)), 0);
	EXPECT_EQ(radix_tree_delete_item(&root, 100, item(5)), nullptr);
	EXPECT_EQ(radix_tree_lookup(&root, 100), item(100));
	EXPECT_EQ(radix_tree_delete_item(&root, 100, item(100)), item(100));
	EXPECT_TRUE(radix_tree_empty(&root));
}

TEST_F(RadixTreeTest, random_operations_match_reference_map)
{
	std::mt19937_64 rng(42);
	for (int round = 0; round < 4; round++) {
		RADIX_TREE(root, GFP_KERNEL);
		std::map<unsigned long, void *> ref;
		std::map<unsigned long, unsigned int> tags;
		auto pick = [&]() -> unsigned long {
			switch (rng() % 5) {
			case 0: return rng() % 4;
			case 1: return ULONG_MAX - rng() % 4;
			case 2: return rng() % 3000;
			case 3: return rng();
			default: return ref.empty() ? 0 : std::next(ref.begin(), rng() % ref.size())->first;
			}
		};
		for (int op = 0; op < 3000; op++) {
			unsigned long idx = pick();
			unsigned int tag = rng() % RADIX_TREE_MAX_TAGS;
			switch (rng() % 7) {
			case 0:
			case 1: {
				void *e = (rng() & 1) ? xa_mk_value(idx >> 2) : item(idx & 0xfffff);
				int ret = radix_tree_insert(&root, idx, e);
				if (ref.count(idx)) {
					ASSERT_EQ(ret, -EEXIST);
				} else {
					ASSERT_EQ(ret, 0);
					ref[idx] = e;
				}
				break;
			}
			case 2: {
				auto it = ref.find(idx);
				ASSERT_EQ(radix_tree_delete(&root, idx), it == ref.end() ? nullptr : it->second);
				ref.erase(idx);
				tags.erase(idx);
				break;
			}
			case 3:
				if (ref.count(idx)) {
					ASSERT_EQ(radix_tree_tag_set(&root, idx, tag), ref[idx]);
					tags[idx] |= 1U << tag;
				}
				break;
			case 4: {
				auto it = ref.find(idx);
				ASSERT_EQ(radix_tree_tag_clear(&root, idx, tag), it == ref.end() ? nullptr : it->second);
				if (tags.count(idx))
					tags[idx] &= ~(1U << tag);
				break;
			}
			case 5: {
				void *res[8];
				unsigned int n = radix_tree_gang_lookup_tag(&root, res, idx, 8, tag);
				unsigned int want = 0;
				for (auto it = tags.lower_bound(idx); it != tags.end() && want < 8; ++it) {
					if (it->second & (1U << tag)) {
						ASSERT_EQ(res[want++], ref[it->first]);
					}
				}
				ASSERT_EQ(n, want);
				break;
			}
			default: {
				auto it = ref.find(idx);
				ASSERT_EQ(radix_tree_lookup(&root, idx), it == ref.end() ? nullptr : it->second);
				auto tt = tags.find(idx);
				ASSERT_EQ(radix_tree_tag_get(&root, idx, tag), tt != tags.end() && (tt->second & (1U << tag)) ? 1 : 0);
				void *res[5];
				unsigned int n = radix_tree_gang_lookup(&root, res, idx, 5);
				auto gt = ref.lower_bound(idx);
				unsigned int want = 0;
				for (; gt != ref.end() && want < 5; ++gt) {
					ASSERT_EQ(res[want++], gt->second);
				}
				ASSERT_EQ(n, want);
			}
			}
		}
		for (unsigned int t = 0; t < RADIX_TREE_MAX_TAGS; t++) {
			bool any = false;
			for (auto &[i, m] : tags)
				any |= !!(m & (1U << t));
			EXPECT_EQ(!!radix_tree_tagged(&root, t), any);
		}
		struct radix_tree_iter iter;
		void __rcu **slot;
		auto it = ref.begin();
		radix_tree_for_each_slot(slot, &root, &iter, 0) {
			ASSERT_NE(it, ref.end());
			ASSERT_EQ(iter.index, it->first);
			ASSERT_EQ(*slot, it->second);
			++it;
		}
		EXPECT_EQ(it, ref.end());
		delete_all(&root);
		for (unsigned int t = 0; t < RADIX_TREE_MAX_TAGS; t++) {
			EXPECT_FALSE(radix_tree_tagged(&root, t));
		}
	}
}

TEST_F(RadixTreeTest, chunk_iteration_ends_after_the_largest_index)
{
	RADIX_TREE(root, GFP_KERNEL);
	ASSERT_EQ(radix_tree_insert(&root, ULONG_MAX, item(1)), 0);
	ASSERT_EQ(radix_tree_insert(&root, 5, item(5)), 0);

	std::vector<unsigned long> seen;
	struct radix_tree_iter iter;
	void __rcu **slot;
	radix_tree_for_each_slot(slot, &root, &iter, 6) {
		seen.push_back(iter.index);
		ASSERT_LT(seen.size(), 3u);
	}
	EXPECT_EQ(seen, std::vector<unsigned long>{ ULONG_MAX });
	EXPECT_EQ(iter.next_index, 0UL);
	EXPECT_EQ(radix_tree_next_chunk(&root, &iter, 0), nullptr);

	void *res[4];
	EXPECT_EQ(radix_tree_gang_lookup(&root, res, 0, 0), 0u);
	EXPECT_EQ(radix_tree_gang_lookup(&root, res, 0, 4), 2u);
	delete_all(&root);
}

TEST_F(RadixTreeTest, tagged_iteration_and_resume_visit_each_tagged_slot_once)
{
	RADIX_TREE(root, GFP_KERNEL);
	std::vector<unsigned long> idx = { 0, 3, 63, 64, 500, 4096, 1UL << 33 };
	for (unsigned long i : idx) {
		ASSERT_EQ(radix_tree_insert(&root, i, item(i)), 0);
	}
	for (unsigned long i : { 3UL, 64UL, 1UL << 33 })
		radix_tree_tag_set(&root, i, 2);

	std::vector<unsigned long> seen;
	struct radix_tree_iter iter;
	void __rcu **slot;
	radix_tree_for_each_tagged(slot, &root, &iter, 0, 2) {
		seen.push_back(iter.index);
		/* Dropping the read side between entries restarts after this one. */
		slot = radix_tree_iter_resume(slot, &iter);
	}
	EXPECT_EQ(seen, (std::vector<unsigned long>{ 3, 64, 1UL << 33 }));

	void __rcu **slots[4];
	ASSERT_EQ(radix_tree_gang_lookup_tag_slot(&root, slots, 4, 4, 2), 2u);
	EXPECT_EQ(*slots[0], item(64));
	radix_tree_replace_slot(&root, slots[0], item(99));
	EXPECT_EQ(radix_tree_lookup(&root, 64), item(99));
	EXPECT_EQ(radix_tree_tag_get(&root, 64, 2), 1);

	/* Clearing the tag through the iterator climbs the whole path. */
	radix_tree_for_each_tagged(slot, &root, &iter, 0, 2)
		radix_tree_iter_tag_clear(&root, &iter, 2);
	EXPECT_FALSE(radix_tree_tagged(&root, 2));
	delete_all(&root);
}

TEST_F(RadixTreeTest, tagging_a_missing_item_warns_and_changes_nothing)
{
	RADIX_TREE(root, GFP_KERNEL);
	ASSERT_EQ(radix_tree_insert(&root, 10, item(10)), 0);
	int warns = host_warn_count();
	EXPECT_EQ(radix_tree_tag_set(&root, 11, 0), nullptr);
	EXPECT_EQ(radix_tree_tag_set(&root, 1UL << 50, 0), nullptr);
	EXPECT_EQ(host_warn_count(), warns + 1);
	EXPECT_FALSE(radix_tree_tagged(&root, 0));
	EXPECT_EQ(radix_tree_tag_clear(&root, 1UL << 50, 0), nullptr);
	delete_all(&root);
}

TEST_F(RadixTreeTest, preload_fills_pool_that_atomic_inserts_draw_from)
{
	RADIX_TREE(root, GFP_ATOMIC);
	ASSERT_EQ(radix_tree_preload(GFP_KERNEL), 0);
	EXPECT_EQ(radix_tree_preloads.nr, (unsigned int)RADIX_TREE_PRELOAD_SIZE);

	/* The cache fails: the insertion still finds its nodes in the pool. */
	host_fail_kmalloc(0, -1);
	ASSERT_EQ(radix_tree_insert(&root, 1UL << 40, item(1)), 0);
	ASSERT_EQ(radix_tree_insert(&root, 7, item(7)), 0);
	host_fail_kmalloc(-1, 0);
	radix_tree_preload_end();
	EXPECT_LT(radix_tree_preloads.nr, (unsigned int)RADIX_TREE_PRELOAD_SIZE);
	EXPECT_EQ(radix_tree_lookup(&root, 1UL << 40), item(1));

	/* With the pool drained too, inserting fails cleanly. */
	radix_tree_cpu_dead(0);
	EXPECT_EQ(radix_tree_preloads.nr, 0u);
	host_fail_kmalloc(0, -1);
	EXPECT_EQ(radix_tree_insert(&root, 1UL << 50, item(2)), -ENOMEM);
	EXPECT_EQ(radix_tree_preload(GFP_KERNEL), -ENOMEM);
	host_fail_kmalloc(-1, 0);
	EXPECT_EQ(radix_tree_lookup(&root, 1UL << 50), nullptr);
	EXPECT_EQ(radix_tree_lookup(&root, 7), item(7));
	delete_all(&root);
}

TEST_F(RadixTreeTest, preload_with_atomic_flags_warns_once_and_still_fills)
{
	int warns = host_warn_count();
	EXPECT_EQ(radix_tree_preload(GFP_ATOMIC), 0);
	radix_tree_preload_end();
	EXPECT_EQ(radix_tree_preloads.nr, (unsigned int)RADIX_TREE_PRELOAD_SIZE);
	EXPECT_EQ(radix_tree_preload(GFP_ATOMIC), 0);
	radix_tree_preload_end();
	EXPECT_LE(host_warn_count(), warns + 1);

	/* maybe_preload skips the work for atomic callers. */
	radix_tree_cpu_dead(0);
	EXPECT_EQ(radix_tree_maybe_preload(GFP_ATOMIC), 0);
	radix_tree_preload_end();
	EXPECT_EQ(radix_tree_preloads.nr, 0u);
	EXPECT_EQ(radix_tree_maybe_preload(GFP_KERNEL), 0);
	radix_tree_preload_end();
	EXPECT_EQ(radix_tree_preloads.nr, (unsigned int)RADIX_TREE_PRELOAD_SIZE);

	/* idr_preload tops up to one path only and never fails. */
	radix_tree_cpu_dead(0);
	idr_preload(GFP_KERNEL);
	radix_tree_preload_end();
	EXPECT_EQ(radix_tree_preloads.nr, (unsigned int)IDR_PRELOAD_SIZE);
	radix_tree_cpu_dead(0);
	host_fail_kmalloc(3, -1);
	idr_preload(GFP_KERNEL);
	radix_tree_preload_end();
	host_fail_kmalloc(-1, 0);
	EXPECT_EQ(radix_tree_preloads.nr, 3u);
}

TEST_F(RadixTreeTest, iter_delete_and_replace_keep_counts_right)
{
	RADIX_TREE(root, GFP_KERNEL);
	for (unsigned long i = 0; i < 300; i++) {
		ASSERT_EQ(radix_tree_insert(&root, i * 3, item(i)), 0);
	}

	struct radix_tree_iter iter;
	void __rcu **slot;
	radix_tree_for_each_slot(slot, &root, &iter, 0) {
		if (iter.index % 2)
			radix_tree_iter_delete(&root, &iter, slot);
		else
			radix_tree_iter_replace(&root, &iter, slot, xa_mk_value(iter.index));
	}
	for (unsigned long i = 0; i < 300; i++) {
		unsigned long idx = i * 3;
		EXPECT_EQ(radix_tree_lookup(&root, idx), idx % 2 ? nullptr : xa_mk_value(idx)) << idx;
	}
	struct radix_tree_node *node;
	__radix_tree_lookup(&root, 6, &node, nullptr);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->nr_values, node->count);
	delete_all(&root);
}
