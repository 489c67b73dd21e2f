// SPDX-License-Identifier: GPL-2.0
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/idr.h>

namespace {

void *item(unsigned long i) { return (void *)((i + 1) << 3); }

class IdrTest : public ::testing::Test {
protected:
	void SetUp() override { host_reset_state(); }
	void TearDown() override
	{
		radix_tree_cpu_dead(0);
		host_reset_state();
	}
};

using IdaTest = IdrTest;

/* The chunk entry of an IDA for ids c * 1024 .. c * 1024 + 1023. */
void *ida_chunk(struct ida *ida, unsigned long c) { return xa_load(&ida->xa, c); }

} // namespace

TEST_F(IdrTest, alloc_honours_start_and_end)
{
	DEFINE_IDR(idr);

	EXPECT_EQ(idr_alloc(&idr, item(0), 0, 0, GFP_KERNEL), 0);
	EXPECT_EQ(idr_alloc(&idr, item(1), 0, 0, GFP_KERNEL), 1);
	for (int i = 5; i < 10; i++)
		ASSERT_EQ(idr_alloc(&idr, item(i), 5, 10, GFP_KERNEL), i);
	EXPECT_EQ(idr_alloc(&idr, item(0), 5, 10, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(idr_alloc(&idr, item(0), INT_MAX, 0, GFP_KERNEL), INT_MAX);
	EXPECT_EQ(idr_alloc(&idr, item(0), INT_MAX, 0, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(idr_find(&idr, INT_MAX), item(0));

	int warns = host_warn_count();
	EXPECT_EQ(idr_alloc(&idr, item(0), -1, 0, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(host_warn_count(), warns + 1);
	idr_destroy(&idr);
	EXPECT_TRUE(idr_is_empty(&idr));
	EXPECT_EQ(idr_find(&idr, 5), nullptr);
}

TEST_F(IdrTest, ids_zero_and_64_shrink_to_a_leaf_never_into_the_head)
{
	DEFINE_IDR(idr);
	u32 id = 64;
	ASSERT_EQ(idr_alloc(&idr, item(0), 0, 1, GFP_KERNEL), 0);
	ASSERT_TRUE(radix_tree_is_internal_node(idr.idr_rt.xa_head));
	ASSERT_EQ(idr_alloc_u32(&idr, item(64), &id, 64, GFP_KERNEL), 0);
	EXPECT_EQ(id, 64u);

	EXPECT_EQ(idr_remove(&idr, 64), item(64));
	ASSERT_TRUE(radix_tree_is_internal_node(idr.idr_rt.xa_head));
	struct radix_tree_node *leaf = xa_to_node(idr.idr_rt.xa_head);
	EXPECT_EQ(leaf->shift, 0);
	EXPECT_EQ(leaf->slots[0], item(0));
	EXPECT_EQ(idr_remove(&idr, 0), item(0));
	EXPECT_EQ(idr.idr_rt.xa_head, nullptr);
	EXPECT_TRUE(idr_is_empty(&idr));
}

TEST_F(IdrTest, cyclic_alloc_continues_from_cursor_and_wraps_to_start)
{
	DEFINE_IDR(idr);
	idr_set_cursor(&idr, 8);
	EXPECT_EQ(idr_alloc_cyclic(&idr, item(8), 0, 12, GFP_KERNEL), 8);
	EXPECT_EQ(idr_alloc_cyclic(&idr, item(9), 0, 12, GFP_KERNEL), 9);
	EXPECT_EQ(idr_alloc_cyclic(&idr, item(10), 0, 12, GFP_KERNEL), 10);
	EXPECT_EQ(idr_alloc_cyclic(&idr, item(11), 0, 12, GFP_KERNEL), 11);
	EXPECT_EQ(idr_alloc_cyclic(&idr, item(0), 0, 12, GFP_KERNEL), 0);
	EXPECT_EQ(idr_get_cursor(&idr), 1u);
	idr_remove(&idr, 9);
	for (int want : { 1, 2, 3, 4, 5, 6, 7, 9 })
		EXPECT_EQ(idr_alloc_cyclic(&idr, item(want), 0, 12, GFP_KERNEL), want);
	EXPECT_EQ(idr_alloc_cyclic(&idr, item(0), 0, 12, GFP_KERNEL), -ENOSPC);

	/* A cursor past INT_MAX starts again from start. */
	DEFINE_IDR(big);
	idr_set_cursor(&big, 0x80000000u);
	EXPECT_EQ(idr_alloc_cyclic(&big, item(1), 3, 0, GFP_KERNEL), 3);
	idr_destroy(&big);
	idr_destroy(&idr);
}

TEST_F(IdrTest, base_one_never_hands_out_zero)
{
	struct idr idr;
	idr_init_base(&idr, 1);
	EXPECT_EQ(idr_alloc(&idr, item(1), 0, 0, GFP_KERNEL), 1);
	EXPECT_EQ(idr_alloc(&idr, item(2), 0, 0, GFP_KERNEL), 2);
	EXPECT_EQ(idr_find(&idr, 0), nullptr);
	EXPECT_EQ(idr_find(&idr, 1), item(1));
	EXPECT_EQ(idr_remove(&idr, 0), nullptr);
	u32 id = 0;
	EXPECT_EQ(idr_alloc_u32(&idr, item(0), &id, 0, GFP_KERNEL), -ENOSPC);

	int id2 = 0;
	EXPECT_EQ(idr_get_next(&idr, &id2), item(1));
	EXPECT_EQ(id2, 1);
	idr_destroy(&idr);
}

TEST_F(IdrTest, replace_needs_an_allocated_id)
{
	DEFINE_IDR(idr);
	ASSERT_EQ(idr_alloc(&idr, nullptr, 3, 4, GFP_KERNEL), 3);
	EXPECT_EQ(idr_find(&idr, 3), nullptr);
	EXPECT_EQ(idr_replace(&idr, item(3), 3), nullptr);
	EXPECT_EQ(idr_find(&idr, 3), item(3));
	EXPECT_EQ(PTR_ERR(idr_replace(&idr, item(4), 4)), -ENOENT);
	EXPECT_EQ(PTR_ERR(idr_replace(&idr, item(4), 1UL << 40)), -ENOENT);
	/* A reserved id stays taken after its pointer is set back to NULL. */
	EXPECT_EQ(idr_replace(&idr, nullptr, 3), item(3));
	EXPECT_EQ(idr_alloc(&idr, item(0), 3, 4, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(idr_remove(&idr, 3), nullptr);
	EXPECT_EQ(idr_alloc(&idr, item(0), 3, 4, GFP_KERNEL), 3);
	idr_destroy(&idr);
}

TEST_F(IdrTest, root_not_marked_as_idr_warns_and_is_repaired)
{
	struct idr idr = { .idr_rt = RADIX_TREE_INIT(idr.idr_rt, 0), .idr_base = 0, .idr_next = 0 };
	int warns = host_warn_count();
	EXPECT_EQ(idr_alloc(&idr, item(0), 0, 0, GFP_KERNEL), 0);
	EXPECT_EQ(host_warn_count(), warns + 1);
	EXPECT_EQ(idr_alloc(&idr, item(1), 0, 0, GFP_KERNEL), 1);
	idr_destroy(&idr);
}

TEST_F(IdrTest, iteration_and_walk_stop_where_asked)
{
	DEFINE_IDR(idr);
	std::vector<int> ids = { 0, 1, 63, 64, 65, 4095, 70000 };
	for (int i : ids) {
		u32 id = i;
		ASSERT_EQ(idr_alloc_u32(&idr, item(i), &id, i, GFP_KERNEL), 0);
	}
	std::vector<int> seen;
	void *entry;
	int id;
	idr_for_each_entry(&idr, entry, id) {
		EXPECT_EQ(entry, item(id));
		seen.push_back(id);
	}
	EXPECT_EQ(seen, ids);

	struct walk {
		std::vector<int> ids;
	} w;
	int ret = idr_for_each(&idr, [](int id, void *p, void *data) {
		auto *w = (walk *)data;
		w->ids.push_back(id);
		return id == 64 ? 7 : 0;
	}, &w);
	EXPECT_EQ(ret, 7);
	EXPECT_EQ(w.ids, (std::vector<int>{ 0, 1, 63, 64 }));

	/* An id beyond INT_MAX ends the int walk with a warning. */
	u32 big = 0x80000000u;
	ASSERT_EQ(idr_alloc_u32(&idr, item(1), &big, ULONG_MAX, GFP_KERNEL), 0);
	int warns = host_warn_count();
	int next = 70001;
	EXPECT_EQ(idr_get_next(&idr, &next), nullptr);
	EXPECT_EQ(host_warn_count(), warns + 1);
	unsigned long ul = 70001;
	EXPECT_EQ(idr_get_next_ul(&idr, &ul), item(1));
	EXPECT_EQ(ul, 0x80000000UL);
	idr_destroy(&idr);
}

TEST_F(IdrTest, random_operations_match_reference_map)
{
	std::mt19937 rng(3);
	DEFINE_IDR(idr);
	std::map<unsigned long, void *> ref;
	for (int op = 0; op < 20000; op++) {
		switch (rng() % 5) {
		case 0:
		case 1: {
			int start = rng() % 2 ? rng() % 5000 : rng() % 200000;
			int end = rng() % 4 ? start + 1 + rng() % 300 : 0;
			int ret = idr_alloc(&idr, item(op), start, end, GFP_KERNEL);
			unsigned long want = start;
			unsigned long max = end > 0 ? end - 1 : INT_MAX;
			while (want <= max && ref.count(want))
				want++;
			if (want > max) {
				ASSERT_EQ(ret, -ENOSPC);
			} else {
				ASSERT_EQ(ret, (int)want);
				ref[want] = item(op);
			}
			break;
		}
		case 2:
			if (!ref.empty()) {
				auto it = std::next(ref.begin(), rng() % ref.size());
				ASSERT_EQ(idr_remove(&idr, it->first), it->second);
				ref.erase(it);
			}
			break;
		case 3:
			if (!ref.empty()) {
				auto it = std::next(ref.begin(), rng() % ref.size());
				ASSERT_EQ(idr_replace(&idr, item(op), it->first), it->second);
				it->second = item(op);
			}
			break;
		default: {
			unsigned long id = rng() % 210000;
			auto it = ref.find(id);
			ASSERT_EQ(idr_find(&idr, id), it == ref.end() ? nullptr : it->second);
			unsigned long next = id;
			void *e = idr_get_next_ul(&idr, &next);
			auto nt = ref.lower_bound(id);
			if (nt == ref.end()) {
				ASSERT_EQ(e, nullptr);
			} else {
				ASSERT_EQ(e, nt->second);
				ASSERT_EQ(next, nt->first);
			}
		}
		}
	}
	for (auto &[id, p] : ref)
		ASSERT_EQ(idr_remove(&idr, id), p);
	EXPECT_TRUE(idr_is_empty(&idr));
}

TEST_F(IdrTest, failed_allocation_leaves_idr_usable)
{
	DEFINE_IDR(idr);
	ASSERT_EQ(idr_alloc(&idr, item(0), 0, 0, GFP_KERNEL), 0);
	host_fail_kmalloc(0, -1);
	EXPECT_EQ(idr_alloc(&idr, item(1), 1 << 20, 0, GFP_KERNEL), -ENOMEM);
	EXPECT_EQ(idr_alloc(&idr, item(1), 1, 0, GFP_KERNEL), 1);
	host_fail_kmalloc(-1, 0);
	EXPECT_EQ(idr_find(&idr, 1 << 20), nullptr);
	EXPECT_EQ(idr_alloc(&idr, item(1), 1 << 20, 0, GFP_KERNEL), 1 << 20);

	/* A preloaded caller with atomic flags gets its nodes from the pool. */
	idr_preload(GFP_KERNEL);
	host_fail_kmalloc(0, -1);
	EXPECT_EQ(idr_alloc(&idr, item(2), 1 << 28, 0, GFP_ATOMIC), 1 << 28);
	host_fail_kmalloc(-1, 0);
	idr_preload_end();
	idr_destroy(&idr);
}

TEST_F(IdaTest, small_ids_live_in_a_value_entry_until_id_63)
{
	DEFINE_IDA(ida);
	EXPECT_EQ(ida_alloc_range(&ida, 0, ~0U, GFP_KERNEL), 0);
	EXPECT_EQ(ida.xa.xa_head, xa_mk_value(1));
	for (int i = 1; i < 63; i++)
		ASSERT_EQ(ida_alloc(&ida, GFP_KERNEL), i);
	EXPECT_TRUE(xa_is_value(ida_chunk(&ida, 0)));
	ASSERT_EQ(ida_alloc(&ida, GFP_KERNEL), 63);
	void *chunk = ida_chunk(&ida, 0);
	ASSERT_FALSE(xa_is_value(chunk));
	auto *bitmap = (struct ida_bitmap *)chunk;
	EXPECT_EQ(bitmap->bitmap[0], ~0UL);
	EXPECT_EQ(bitmap->bitmap[1], 0UL);
	ida_destroy(&ida);
	EXPECT_TRUE(ida_is_empty(&ida));
}

TEST_F(IdaTest, freeing_the_last_id_erases_the_chunk)
{
	DEFINE_IDA(ida);
	ASSERT_EQ(ida_alloc_min(&ida, 5, GFP_KERNEL), 5);
	ida_free(&ida, 5);
	EXPECT_TRUE(ida_is_empty(&ida));

	ASSERT_EQ(ida_alloc_min(&ida, 1000, GFP_KERNEL), 1000);
	EXPECT_FALSE(xa_is_value(ida_chunk(&ida, 0)));
	ida_free(&ida, 1000);
	EXPECT_TRUE(ida_is_empty(&ida));
}

TEST_F(IdaTest, double_free_warns_with_the_id)
{
	DEFINE_IDA(ida);
	ASSERT_EQ(ida_alloc(&ida, GFP_KERNEL), 0);
	ASSERT_EQ(ida_alloc_min(&ida, 2000, GFP_KERNEL), 2000);
	ida_free(&ida, 0);
	host_take_log();
	struct {
		unsigned int id;
	} cases[] = { { 0 }, { 77 }, { 2001 }, { 1 << 20 } };
	for (auto &c : cases) {
		int warns = host_warn_count();
		ida_free(&ida, c.id);
		EXPECT_EQ(host_warn_count(), warns + 1);
		EXPECT_NE(host_take_log().find("ida_free called for id=" + std::to_string(c.id) + " which is not allocated."),
			  std::string::npos);
	}
	/* Negative ids are ignored outright. */
	int warns = host_warn_count();
	ida_free(&ida, ~0U);
	EXPECT_EQ(host_warn_count(), warns);
	ida_destroy(&ida);
}

TEST_F(IdaTest, range_limits_at_the_top_of_int)
{
	DEFINE_IDA(ida);
	EXPECT_EQ(ida_alloc_range(&ida, 0x80000000u, ~0U, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(ida_alloc_range(&ida, INT_MAX, 0x80000000u, GFP_KERNEL), INT_MAX);
	EXPECT_EQ(ida_alloc_range(&ida, INT_MAX - 1, 0x80000000u, GFP_KERNEL), INT_MAX - 1);
	EXPECT_EQ(ida_alloc_range(&ida, INT_MAX - 1, 0x80000000u, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(ida_alloc_range(&ida, 10, 9, GFP_KERNEL), -ENOSPC);
	ida_destroy(&ida);
}

TEST_F(IdaTest, random_allocations_across_chunks_match_reference_set)
{
	std::mt19937 rng(11);
	DEFINE_IDA(ida);
	std::set<unsigned int> used;
	/* Ranges that straddle a value/bitmap split, a 1024-id chunk and a 64-chunk leaf. */
	const unsigned int centres[] = { 0, 60, 1024, 65536 * 1024 - 100, 70000 };
	for (int op = 0; op < 30000; op++) {
		unsigned int c = centres[rng() % 5];
		if (rng() % 3) {
			unsigned int min = c + rng() % 200, max = min + rng() % 1500;
			int ret = ida_alloc_range(&ida, min, max, GFP_KERNEL);
			unsigned int want = min;
			while (want <= max && used.count(want))
				want++;
			if (want > max) {
				ASSERT_EQ(ret, -ENOSPC);
			} else {
				ASSERT_EQ(ret, (int)want);
				used.insert(want);
			}
		} else if (!used.empty()) {
			auto it = std::next(used.begin(), rng() % used.size());
			ida_free(&ida, *it);
			used.erase(it);
		}
	}
	EXPECT_EQ(host_warn_count(), 0);
	for (unsigned int id : used)
		ida_free(&ida, id);
	EXPECT_TRUE(ida_is_empty(&ida));
	EXPECT_EQ(host_warn_count(), 0);
}

TEST_F(IdaTest, memory_failure_returns_enomem_and_changes_nothing)
{
	DEFINE_IDA(ida);
	for (int i = 0; i < 63; i++)
		ASSERT_EQ(ida_alloc(&ida, GFP_KERNEL), i);

	/* Conversion to a bitmap needs memory. */
	host_fail_kmalloc(0, -1);
	EXPECT_EQ(ida_alloc(&ida, GFP_KERNEL), -ENOMEM);
	EXPECT_EQ(ida_alloc_min(&ida, 1 << 20, GFP_KERNEL), -ENOMEM);
	host_fail_kmalloc(-1, 0);
	EXPECT_TRUE(xa_is_value(ida_chunk(&ida, 0)));
	EXPECT_EQ(xa_load(&ida.xa, 1 << 10), nullptr);

	/* The bitmap is had outside the lock when the atomic try fails once. */
	host_fail_kmalloc(0, 1);
	EXPECT_EQ(ida_alloc(&ida, GFP_KERNEL), 63);
	/* A node needed far away: the first try under the lock fails, the retry succeeds. */
	host_fail_kmalloc(0, 1);
	EXPECT_EQ(ida_alloc_min(&ida, 1 << 24, GFP_KERNEL), 1 << 24);
	host_fail_kmalloc(-1, 0);

	ida_destroy(&ida);

	/* A path left half built by a failure is freed by destroy as well. */
	for (long after = 0; after < 8; after++) {
		ASSERT_EQ(ida_alloc(&ida, GFP_KERNEL), 0);
		host_fail_kmalloc(after, -1);
		int ret = ida_alloc_min(&ida, 1U << 30, GFP_KERNEL);
		host_fail_kmalloc(-1, 0);
		EXPECT_TRUE(ret == -ENOMEM || ret == 1 << 30) << ret;
		ida_destroy(&ida);
		EXPECT_TRUE(ida_is_empty(&ida));
	}
}
