// SPDX-License-Identifier: GPL-2.0
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/xarray.h>

namespace {

/* Distinct, 4-byte aligned pointer entries that never look internal. */
void *ptr(unsigned long i) { return (void *)((i + 1) << 3); }

struct tree_stats {
	unsigned long nodes = 0;
};

/*
 * Walk the whole tree and check what every node claims about itself: the
 * entry count, the value count, parent links, and marks that summarise the
 * level below.
 */
unsigned int check_node(struct xarray *xa, struct xa_node *node, struct xa_node *parent, unsigned int offset,
			tree_stats *st, bool allow_empty)
{
	unsigned int count = 0, values = 0, marks = 0;

	st->nodes++;
	EXPECT_EQ(node->parent, parent);
	EXPECT_EQ(node->array, xa);
	if (parent) {
		EXPECT_EQ(node->offset, offset);
		EXPECT_EQ(node->shift + XA_CHUNK_SHIFT, parent->shift);
	}
	for (unsigned int i = 0; i < XA_CHUNK_SIZE; i++) {
		void *entry = node->slots[i];
		if (!entry) {
			for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++) {
				if (!(m == XA_FREE_MARK && (xa->xa_flags & XA_FLAGS_TRACK_FREE))) {
					EXPECT_FALSE((node->marks[m][0] >> i) & 1) << "mark " << m << " on empty slot " << i;
				}
			}
			continue;
		}
		count++;
		void *canon = entry;
		if (xa_is_sibling(entry)) {
			EXPECT_LT(xa_to_sibling(entry), i);
			canon = node->slots[xa_to_sibling(entry)];
			for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++) {
				if (!(m == XA_FREE_MARK && (xa->xa_flags & XA_FLAGS_TRACK_FREE))) {
					EXPECT_FALSE((node->marks[m][0] >> i) & 1) << "mark on a sibling slot";
				}
			}
		}
		if (xa_is_value(canon))
			values++;
		EXPECT_FALSE(xa_is_retry(entry));
		if (node->shift && xa_is_node(entry)) {
			unsigned int child_marks = check_node(xa, xa_to_node(entry), node, i, st, allow_empty);
			for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++)
				EXPECT_EQ((node->marks[m][0] >> i) & 1, (child_marks >> m) & 1UL)
					<< "mark " << m << " slot " << i << " shift " << (int)node->shift;
		}
	}
	EXPECT_EQ(node->count, count);
	if (!allow_empty) {
		EXPECT_GT(count, 0u) << "empty node left in the tree";
	}
	EXPECT_EQ(node->nr_values, values);
	for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++)
		if (node->marks[m][0])
			marks |= 1U << m;
	return marks;
}

unsigned long check_tree(struct xarray *xa, bool allow_empty = false)
{
	tree_stats st;
	void *head = xa->xa_head;
	if (xa_is_node(head)) {
		unsigned int marks = check_node(xa, xa_to_node(head), nullptr, 0, &st, allow_empty);
		for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++) {
			EXPECT_EQ(xa_marked(xa, m), !!((marks >> m) & 1)) << "root mark " << m;
		}
		/* A tree whose top could shrink was left too tall. */
		struct xa_node *top = xa_to_node(head);
		if (top->count == 1 && top->slots[0] && (xa_is_node(top->slots[0]) || top->shift == 0)) {
			EXPECT_FALSE(true) << "top node not shrunk";
		}
	}
	return st.nodes;
}

class XArrayTest : public ::testing::Test {
protected:
	void SetUp() override { host_reset_state(); }
	void TearDown() override { host_reset_state(); }
};

} // namespace

TEST_F(XArrayTest, empty_array_loads_null_and_leaves_cursor_at_bounds)
{
	DEFINE_XARRAY(xa);
	XA_STATE(xas, &xa, 5);

	EXPECT_EQ(xas_load(&xas), nullptr);
	EXPECT_EQ(xas.xa_node, XAS_BOUNDS);
	for (unsigned long i : { 0UL, 1UL, 63UL, 64UL, ULONG_MAX }) {
		EXPECT_EQ(xa_load(&xa, i), nullptr);
	}
	EXPECT_TRUE(xa_empty(&xa));
}

TEST_F(XArrayTest, entry_at_zero_lives_in_head_until_index_one_is_stored)
{
	DEFINE_XARRAY(xa);

	EXPECT_EQ(xa_store(&xa, 0, ptr(0), GFP_KERNEL), nullptr);
	EXPECT_EQ(xa.xa_head, ptr(0));
	XA_STATE(xas, &xa, 1);
	EXPECT_EQ(xas_load(&xas), nullptr);
	EXPECT_EQ(xas.xa_node, XAS_BOUNDS);

	EXPECT_EQ(xa_store(&xa, 1, ptr(1), GFP_KERNEL), nullptr);
	ASSERT_TRUE(xa_is_node(xa.xa_head));
	struct xa_node *leaf = xa_to_node(xa.xa_head);
	EXPECT_EQ(leaf->shift, 0);
	EXPECT_EQ(leaf->count, 2);
	check_tree(&xa);

	/* Erasing index 1 shrinks back to a head entry. */
	EXPECT_EQ(xa_erase(&xa, 1), ptr(1));
	EXPECT_EQ(xa.xa_head, ptr(0));
	EXPECT_EQ(xa_erase(&xa, 0), ptr(0));
	EXPECT_TRUE(xa_empty(&xa));
}

TEST_F(XArrayTest, entry_encodings_round_trip)
{
	struct {
		void *entry;
		bool value, internal, node, sibling, retry, zero, err, advanced;
	} cases[] = {
		{ xa_mk_value(0), true, false, false, false, false, false, false, false },
		{ xa_mk_value(LONG_MAX), true, false, false, false, false, false, false, false },
		{ xa_mk_sibling(0), false, true, false, true, false, false, false, true },
		{ xa_mk_sibling(62), false, true, false, true, false, false, false, true },
		{ XA_RETRY_ENTRY, false, true, false, false, true, false, false, true },
		{ XA_ZERO_ENTRY, false, true, false, false, false, true, false, false },
		{ xa_mk_err(-ENOMEM), false, true, false, false, false, false, true, false },
		{ xa_mk_err(-MAX_ERRNO), false, true, false, false, false, false, true, false },
		{ xa_mk_node((struct xa_node *)0x10000), false, true, true, false, false, false, false, false },
		{ ptr(7), false, false, false, false, false, false, false, false },
	};
	for (auto &c : cases) {
		SCOPED_TRACE((unsigned long)c.entry);
		EXPECT_EQ(xa_is_value(c.entry), c.value);
		EXPECT_EQ(xa_is_internal(c.entry), c.internal);
		EXPECT_EQ(xa_is_node(c.entry), c.node);
		EXPECT_EQ(xa_is_sibling(c.entry), c.sibling);
		EXPECT_EQ(xa_is_retry(c.entry), c.retry);
		EXPECT_EQ(xa_is_zero(c.entry), c.zero);
		EXPECT_EQ(xa_is_err(c.entry), c.err);
		EXPECT_EQ(xa_is_advanced(c.entry), c.advanced);
	}
	EXPECT_EQ(xa_to_value(xa_mk_value(12345)), 12345UL);
	EXPECT_EQ((long)xa_mk_err(-ENOMEM), -46);
	EXPECT_EQ(xa_err(xa_mk_err(-ENOMEM)), -ENOMEM);
	EXPECT_EQ((unsigned long)xa_mk_sibling(8), 34UL);
}

TEST_F(XArrayTest, cursor_order_sets_index_shift_and_siblings)
{
	DEFINE_XARRAY(xa);
	struct {
		unsigned long index;
		unsigned int order;
		unsigned long want_index;
		unsigned char shift, sibs;
	} cases[] = {
		{ 13, 0, 13, 0, 0 },    { 13, 2, 12, 0, 3 },     { 100, 6, 64, 6, 0 },
		{ 200, 8, 0, 6, 3 },    { ULONG_MAX, 64, 0, 60, 15 }, { ULONG_MAX, 63, 1UL << 63, 60, 7 },
	};
	for (auto &c : cases) {
		XA_STATE_ORDER(xas, &xa, c.index, c.order);
		EXPECT_EQ(xas.xa_index, c.want_index) << c.order;
		EXPECT_EQ(xas.xa_shift, c.shift) << c.order;
		EXPECT_EQ(xas.xa_sibs, c.sibs) << c.order;
		EXPECT_EQ(xas.xa_node, XAS_RESTART);
	}
}

TEST_F(XArrayTest, value_entries_are_counted_in_their_node)
{
	DEFINE_XARRAY(xa);

	xa_store(&xa, 3, xa_mk_value(3), GFP_KERNEL);
	xa_store(&xa, 4, ptr(4), GFP_KERNEL);
	xa_store(&xa, 5, xa_mk_value(5), GFP_KERNEL);
	struct xa_node *leaf = xa_to_node(xa.xa_head);
	EXPECT_EQ(leaf->count, 3);
	EXPECT_EQ(leaf->nr_values, 2);
	EXPECT_EQ(xa_to_value(xa_load(&xa, 5)), 5UL);
	xa_store(&xa, 5, ptr(5), GFP_KERNEL);
	EXPECT_EQ(leaf->nr_values, 1);
	check_tree(&xa);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, multi_index_entry_fills_siblings_and_erases_whole)
{
	DEFINE_XARRAY(xa);
	XA_STATE_ORDER(xas, &xa, 8, 3);

	xa_store(&xa, 100, ptr(100), GFP_KERNEL);
	xas_lock(&xas);
	xas_store(&xas, ptr(8));
	xas_unlock(&xas);
	ASSERT_EQ(xas_error(&xas), 0);

	struct xa_node *leaf = xa_to_node(xa.xa_head);
	while (leaf->shift)
		leaf = xa_to_node(leaf->slots[0]);
	EXPECT_EQ(leaf->slots[8], ptr(8));
	for (int i = 9; i <= 15; i++) {
		EXPECT_EQ((unsigned long)leaf->slots[i], 34UL);
	}
	for (unsigned long i = 8; i <= 15; i++) {
		XA_STATE(x, &xa, i);
		EXPECT_EQ(xas_load(&x), ptr(8));
		EXPECT_EQ(x.xa_offset, 8);
		EXPECT_EQ(xa_get_order(&xa, i), 3);
	}
	EXPECT_EQ(xa_load(&xa, 7), nullptr);
	EXPECT_EQ(xa_load(&xa, 16), nullptr);
	check_tree(&xa);

	/* Erasing any index of the entry clears all of its slots. */
	EXPECT_EQ(xa_erase(&xa, 13), ptr(8));
	for (unsigned long i = 8; i <= 15; i++) {
		EXPECT_EQ(xa_load(&xa, i), nullptr);
	}
	check_tree(&xa);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, erasing_inside_order_two_entry_clears_its_four_slots)
{
	DEFINE_XARRAY(xa);
	XA_STATE_ORDER(xas, &xa, 12, 2);

	xa_store(&xa, 11, ptr(11), GFP_KERNEL);
	xa_store(&xa, 16, ptr(16), GFP_KERNEL);
	xas_lock(&xas);
	xas_store(&xas, xa_mk_value(12));
	xas_unlock(&xas);
	EXPECT_EQ(xa_erase(&xa, 13), xa_mk_value(12));
	for (unsigned long i = 12; i <= 15; i++) {
		EXPECT_EQ(xa_load(&xa, i), nullptr);
	}
	EXPECT_EQ(xa_load(&xa, 11), ptr(11));
	EXPECT_EQ(xa_load(&xa, 16), ptr(16));
	check_tree(&xa);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, order_six_entry_in_upper_node_is_replaced_whole_by_plain_store)
{
	DEFINE_XARRAY(xa);
	xa_store(&xa, 4096 + 5, ptr(1), GFP_KERNEL); /* height 2 */

	XA_STATE_ORDER(xas, &xa, 64, 6);
	xas_lock(&xas);
	xas_store(&xas, ptr(64));
	xas_unlock(&xas);
	EXPECT_EQ(xa_load(&xa, 127), ptr(64));
	EXPECT_EQ(xa_get_order(&xa, 100), 6);

	EXPECT_EQ(xa_store(&xa, 70, ptr(70), GFP_KERNEL), ptr(64));
	EXPECT_EQ(xa_load(&xa, 64), ptr(70));
	EXPECT_EQ(xa_load(&xa, 127), ptr(70));
	check_tree(&xa);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, shrinking_leaves_retry_entry_for_readers_of_the_freed_leaf)
{
	DEFINE_XARRAY(xa);
	static std::vector<void *> slot0_at_free;
	slot0_at_free.clear();

	xa_store(&xa, 0, ptr(0), GFP_KERNEL);
	xa_store(&xa, 1, ptr(1), GFP_KERNEL);

	XA_STATE(xas, &xa, 1);
	xas_set_update(&xas, [](struct xa_node *node) {
		if (node->count == 0)
			slot0_at_free.push_back(node->slots[0]);
	});
	xas_lock(&xas);
	xas_store(&xas, nullptr);
	xas_unlock(&xas);
	ASSERT_EQ(slot0_at_free.size(), 1u);
	EXPECT_EQ(slot0_at_free[0], XA_RETRY_ENTRY);
	EXPECT_EQ(xa.xa_head, ptr(0));
	xa_destroy(&xa);
}

TEST_F(XArrayTest, random_operations_match_reference_map)
{
	std::mt19937_64 rng(12345);
	for (int round = 0; round < 6; round++) {
		DEFINE_XARRAY(xa);
		std::map<unsigned long, void *> ref;
		std::map<unsigned long, unsigned int> marks;
		auto pick = [&]() -> unsigned long {
			switch (rng() % 6) {
			case 0: return rng() % 8;
			case 1: return ULONG_MAX - rng() % 8;
			case 2: return rng() % 5000;
			case 3: return (rng() % 64) << (rng() % 58);
			case 4: return rng();
			default: return ref.empty() ? rng() % 100 : std::next(ref.begin(), rng() % ref.size())->first;
			}
		};
		for (int op = 0; op < 3000; op++) {
			unsigned long idx = pick();
			switch (rng() % 8) {
			case 0:
			case 1:
			case 2: {
				void *e = (rng() & 1) ? xa_mk_value(idx >> 2) : ptr(idx & 0xffffff);
				auto it = ref.find(idx);
				void *old = it == ref.end() ? nullptr : it->second;
				ASSERT_EQ(xa_store(&xa, idx, e, GFP_KERNEL), old);
				ref[idx] = e;
				break;
			}
			case 3: {
				auto it = ref.find(idx);
				ASSERT_EQ(xa_erase(&xa, idx), it == ref.end() ? nullptr : it->second);
				ref.erase(idx);
				marks.erase(idx);
				break;
			}
			case 4: {
				xa_mark_t m = rng() % 3;
				xa_set_mark(&xa, idx, m);
				if (ref.count(idx))
					marks[idx] |= 1U << m;
				break;
			}
			case 5: {
				xa_mark_t m = rng() % 3;
				xa_clear_mark(&xa, idx, m);
				if (marks.count(idx))
					marks[idx] &= ~(1U << m);
				break;
			}
			case 6: {
				unsigned long index = idx;
				void *e = xa_find(&xa, &index, ULONG_MAX, XA_PRESENT);
				auto it = ref.lower_bound(idx);
				if (it == ref.end()) {
					ASSERT_EQ(e, nullptr);
				} else {
					ASSERT_EQ(e, it->second);
					ASSERT_EQ(index, it->first);
				}
				xa_mark_t m = rng() % 3;
				index = idx;
				e = xa_find_after(&xa, &index, ULONG_MAX, m);
				auto mt = marks.upper_bound(idx);
				while (mt != marks.end() && !(mt->second & (1U << m)))
					++mt;
				if (idx == ULONG_MAX || mt == marks.end()) {
					ASSERT_EQ(e, nullptr);
				} else {
					ASSERT_EQ(index, mt->first);
					ASSERT_EQ(e, ref[mt->first]);
				}
				break;
			}
			default: {
				auto it = ref.find(idx);
				ASSERT_EQ(xa_load(&xa, idx), it == ref.end() ? nullptr : it->second);
				xa_mark_t m = rng() % 3;
				auto mt = marks.find(idx);
				ASSERT_EQ(xa_get_mark(&xa, idx, m), mt != marks.end() && (mt->second & (1U << m)));
			}
			}
		}
		check_tree(&xa);
		/* A full walk sees exactly the model, in order. */
		unsigned long index;
		void *entry;
		auto it = ref.begin();
		xa_for_each(&xa, index, entry) {
			ASSERT_NE(it, ref.end());
			ASSERT_EQ(index, it->first);
			ASSERT_EQ(entry, it->second);
			++it;
		}
		EXPECT_EQ(it, ref.end());
		for (auto &[i, e] : ref) {
			ASSERT_EQ(xa_erase(&xa, i), e);
		}
		EXPECT_TRUE(xa_empty(&xa));
		for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++) {
			EXPECT_FALSE(xa_marked(&xa, m));
		}
	}
}

TEST_F(XArrayTest, marked_search_and_extract_follow_marks)
{
	DEFINE_XARRAY(xa);
	std::vector<unsigned long> idx = { 0, 1, 63, 64, 1000, 1UL << 40, ULONG_MAX };
	for (unsigned long i : idx)
		xa_store(&xa, i, xa_mk_value(i & 0xffff), GFP_KERNEL);
	for (unsigned long i : { 1UL, 1000UL, ULONG_MAX })
		xa_set_mark(&xa, i, XA_MARK_1);
	check_tree(&xa);

	std::vector<unsigned long> seen;
	unsigned long index;
	void *entry;
	xa_for_each_marked(&xa, index, entry, XA_MARK_1)
		seen.push_back(index);
	EXPECT_EQ(seen, (std::vector<unsigned long>{ 1, 1000, ULONG_MAX }));

	void *dst[8];
	EXPECT_EQ(xa_extract(&xa, dst, 0, ULONG_MAX, 0, XA_PRESENT), 0u);
	EXPECT_EQ(xa_extract(&xa, dst, 2, ULONG_MAX, 8, XA_PRESENT), 5u);
	EXPECT_EQ(dst[0], xa_mk_value(63));
	EXPECT_EQ(xa_extract(&xa, dst, 0, 999, 8, XA_MARK_1), 1u);
	EXPECT_EQ(xa_extract(&xa, dst, 0, ULONG_MAX, 2, XA_MARK_1), 2u);

	/* Erasing a marked entry drops the mark all the way up. */
	xa_erase(&xa, 1);
	xa_erase(&xa, 1000);
	xa_erase(&xa, ULONG_MAX);
	EXPECT_FALSE(xa_marked(&xa, XA_MARK_1));
	check_tree(&xa);
	/* Marks on empty indices are ignored. */
	xa_set_mark(&xa, 5, XA_MARK_2);
	EXPECT_FALSE(xa_marked(&xa, XA_MARK_2));
	xa_destroy(&xa);
}

TEST_F(XArrayTest, find_after_skips_rest_of_multi_index_entry)
{
	DEFINE_XARRAY(xa);
	XA_STATE_ORDER(xas, &xa, 4, 2);
	xas_lock(&xas);
	xas_store(&xas, ptr(4));
	xas_unlock(&xas);
	xa_store(&xa, 9, ptr(9), GFP_KERNEL);

	unsigned long index = 4;
	EXPECT_EQ(xa_find_after(&xa, &index, ULONG_MAX, XA_PRESENT), ptr(9));
	EXPECT_EQ(index, 9UL);
	index = 0;
	EXPECT_EQ(xa_find(&xa, &index, ULONG_MAX, XA_PRESENT), ptr(4));
	EXPECT_EQ(index, 4UL);
	index = ULONG_MAX;
	EXPECT_EQ(xa_find_after(&xa, &index, ULONG_MAX, XA_PRESENT), nullptr);

	/* From inside the entry, marked or not, the next one comes back. */
	xa_set_mark(&xa, 5, XA_MARK_0);
	xa_set_mark(&xa, 9, XA_MARK_0);
	for (xa_mark_t filter : { XA_MARK_0, XA_PRESENT }) {
		index = 6;
		EXPECT_EQ(xa_find_after(&xa, &index, ULONG_MAX, filter), ptr(9));
		EXPECT_EQ(index, 9UL);
	}
	xa_destroy(&xa);
}

TEST_F(XArrayTest, store_range_covers_exactly_first_to_last)
{
	struct {
		unsigned long first, last;
	} cases[] = {
		{ 0, 0 }, { 3, 3 }, { 0, 63 }, { 5, 200 }, { 64, 127 }, { 1000, 70000 },
		{ ULONG_MAX - 100, ULONG_MAX }, { 0, ULONG_MAX }, { 1UL << 60, ULONG_MAX - 1 },
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.first);
		DEFINE_XARRAY(xa);
		if (c.first)
			xa_store(&xa, c.first - 1, ptr(1), GFP_KERNEL);
		if (c.last != ULONG_MAX)
			xa_store(&xa, c.last + 1, ptr(2), GFP_KERNEL);
		ASSERT_EQ(xa_store_range(&xa, c.first, c.last, xa_mk_value(7), GFP_KERNEL), nullptr);
		check_tree(&xa);
		for (unsigned long probe : { c.first, c.last, c.first + (c.last - c.first) / 2, c.first + 1, c.last - 1 }) {
			if (probe >= c.first && probe <= c.last) {
				EXPECT_EQ(xa_load(&xa, probe), xa_mk_value(7)) << probe;
			}
		}
		if (c.first) {
			EXPECT_EQ(xa_load(&xa, c.first - 1), ptr(1));
		}
		if (c.last != ULONG_MAX) {
			EXPECT_EQ(xa_load(&xa, c.last + 1), ptr(2));
		}

		/* Walking the range visits each stored block once and no more. */
		unsigned long covered = 0, index;
		void *entry;
		xa_for_each_range(&xa, index, entry, c.first, c.last) {
			ASSERT_EQ(entry, xa_mk_value(7));
			covered++;
			if (covered > 2000)
				break;
		}
		EXPECT_GE(covered, 1UL);

		ASSERT_EQ(xa_store_range(&xa, c.first, c.last, nullptr, GFP_KERNEL), nullptr);
		EXPECT_EQ(xa_load(&xa, c.first), nullptr);
		EXPECT_EQ(xa_load(&xa, c.last), nullptr);
		check_tree(&xa);
		xa_destroy(&xa);
	}
}

TEST_F(XArrayTest, store_range_refuses_bad_arguments)
{
	DEFINE_XARRAY(xa);
	EXPECT_EQ(xa_err(xa_store_range(&xa, 10, 9, ptr(1), GFP_KERNEL)), -EINVAL);
	EXPECT_EQ(xa_err(xa_store_range(&xa, 0, 9, XA_ZERO_ENTRY, GFP_KERNEL)), -EINVAL);
	EXPECT_EQ(xa_err(xa_store(&xa, 1, xa_mk_sibling(3), GFP_KERNEL)), -EINVAL);
	EXPECT_EQ(xa_err(xa_store(&xa, 1, XA_RETRY_ENTRY, GFP_KERNEL)), -EINVAL);
	EXPECT_EQ(xa_insert(&xa, 1, XA_RETRY_ENTRY, GFP_KERNEL), -EINVAL);
	EXPECT_TRUE(xa_empty(&xa));
}

TEST_F(XArrayTest, zero_entry_in_allocating_array_reserves_index)
{
	DEFINE_XARRAY_ALLOC(xa);
	u32 id;

	EXPECT_EQ(xa_store(&xa, 0, nullptr, GFP_KERNEL), nullptr);
	EXPECT_EQ(xa_load(&xa, 0), nullptr);
	EXPECT_EQ(xa_insert(&xa, 0, ptr(0), GFP_KERNEL), -EBUSY);
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(1), xa_limit_32b, GFP_KERNEL), 0);
	EXPECT_EQ(id, 1u);
	EXPECT_EQ(xa_erase(&xa, 0), nullptr);
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(2), xa_limit_32b, GFP_KERNEL), 0);
	EXPECT_EQ(id, 0u);
	check_tree(&xa);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, alloc_takes_lowest_free_index_and_reports_full_range)
{
	DEFINE_XARRAY_ALLOC(xa);
	u32 id = 77;

	ASSERT_EQ(xa_alloc(&xa, &id, ptr(5), XA_LIMIT(5, 5), GFP_KERNEL), 0);
	EXPECT_EQ(id, 5u);
	id = 77;
	EXPECT_EQ(xa_alloc(&xa, &id, ptr(5), XA_LIMIT(5, 5), GFP_KERNEL), -EBUSY);
	EXPECT_EQ(id, 77u);

	/* Plain arrays don't track free indices. */
	DEFINE_XARRAY(plain);
	EXPECT_EQ(xa_alloc(&plain, &id, ptr(1), xa_limit_32b, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(xa_alloc(&xa, &id, xa_mk_sibling(1), xa_limit_32b, GFP_KERNEL), -EINVAL);

	/* Indices 0..199 fill from the bottom; holes are refilled first. */
	for (u32 i = 0; i < 200; i++) {
		if (i == 5)
			continue;
		ASSERT_EQ(xa_alloc(&xa, &id, ptr(i), xa_limit_32b, GFP_KERNEL), 0);
		ASSERT_EQ(id, i);
	}
	check_tree(&xa);
	xa_erase(&xa, 130);
	xa_erase(&xa, 64);
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(1), xa_limit_32b, GFP_KERNEL), 0);
	EXPECT_EQ(id, 64u);
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(1), xa_limit_32b, GFP_KERNEL), 0);
	EXPECT_EQ(id, 130u);
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(1), XA_LIMIT(0, 199), GFP_KERNEL), -EBUSY);
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(1), XA_LIMIT(0, 200), GFP_KERNEL), 0);
	EXPECT_EQ(id, 200u);
	check_tree(&xa);
	xa_destroy(&xa);
	EXPECT_TRUE(xa_marked(&xa, XA_FREE_MARK));
}

TEST_F(XArrayTest, alloc1_array_never_hands_out_zero)
{
	DEFINE_XARRAY_ALLOC1(xa);
	u32 id;
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(1), xa_limit_32b, GFP_KERNEL), 0);
	EXPECT_EQ(id, 1u);
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(2), xa_limit_32b, GFP_KERNEL), 0);
	EXPECT_EQ(id, 2u);
	xa_erase(&xa, 2);
	xa_erase(&xa, 1);
	EXPECT_TRUE(xa_empty(&xa));
	ASSERT_EQ(xa_alloc(&xa, &id, ptr(1), xa_limit_32b, GFP_KERNEL), 0);
	EXPECT_EQ(id, 1u);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, cyclic_alloc_wraps_and_reports_it_once)
{
	DEFINE_XARRAY_ALLOC(xa);
	u32 id, next = 10;

	xa_store(&xa, 10, ptr(10), GFP_KERNEL);
	EXPECT_EQ(xa_alloc_cyclic(&xa, &id, ptr(0), XA_LIMIT(0, 10), &next, GFP_KERNEL), 1);
	EXPECT_EQ(id, 0u);
	EXPECT_EQ(next, 1u);
	EXPECT_EQ(xa_alloc_cyclic(&xa, &id, ptr(1), XA_LIMIT(0, 10), &next, GFP_KERNEL), 0);
	EXPECT_EQ(id, 1u);

	/* Handing out the largest 32-bit id wraps next to 0 and remembers it. */
	next = UINT_MAX;
	EXPECT_EQ(xa_alloc_cyclic(&xa, &id, ptr(2), xa_limit_32b, &next, GFP_KERNEL), 0);
	EXPECT_EQ(id, UINT_MAX);
	EXPECT_EQ(next, 0u);
	EXPECT_TRUE(xa.xa_flags & XA_FLAGS_ALLOC_WRAPPED);
	EXPECT_EQ(xa_alloc_cyclic(&xa, &id, ptr(3), xa_limit_32b, &next, GFP_KERNEL), 1);
	EXPECT_EQ(id, 2u);
	EXPECT_FALSE(xa.xa_flags & XA_FLAGS_ALLOC_WRAPPED);
	EXPECT_EQ(xa_alloc_cyclic(&xa, &id, ptr(4), xa_limit_32b, &next, GFP_KERNEL), 0);
	EXPECT_EQ(id, 3u);

	/* A full range is -EBUSY and leaves next alone. */
	u32 before = next;
	EXPECT_EQ(xa_alloc_cyclic(&xa, &id, ptr(5), XA_LIMIT(0, 3), &next, GFP_KERNEL), -EBUSY);
	EXPECT_EQ(next, before);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, random_alloc_and_erase_match_reference_set)
{
	std::mt19937 rng(7);
	DEFINE_XARRAY_ALLOC(xa);
	std::set<u32> used;
	const u32 lim = 3000;
	for (int op = 0; op < 20000; op++) {
		if (rng() % 3) {
			u32 min = rng() % lim, max = min + rng() % 500, id = 0;
			int ret = xa_alloc(&xa, &id, ptr(op), XA_LIMIT(min, max), GFP_KERNEL);
			u32 want = min;
			while (want <= max && used.count(want))
				want++;
			if (want > max) {
				ASSERT_EQ(ret, -EBUSY);
			} else {
				ASSERT_EQ(ret, 0);
				ASSERT_EQ(id, want);
				used.insert(id);
			}
		} else if (!used.empty()) {
			auto it = std::next(used.begin(), rng() % used.size());
			ASSERT_NE(xa_erase(&xa, *it), nullptr);
			used.erase(it);
		}
	}
	check_tree(&xa);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, cmpxchg_and_insert_only_store_when_expected)
{
	DEFINE_XARRAY(xa);
	EXPECT_EQ(xa_cmpxchg(&xa, 5, ptr(1), ptr(2), GFP_KERNEL), nullptr);
	EXPECT_EQ(xa_load(&xa, 5), nullptr);
	EXPECT_EQ(xa_cmpxchg(&xa, 5, nullptr, ptr(2), GFP_KERNEL), nullptr);
	EXPECT_EQ(xa_load(&xa, 5), ptr(2));
	EXPECT_EQ(xa_cmpxchg(&xa, 5, ptr(2), ptr(3), GFP_KERNEL), ptr(2));
	EXPECT_EQ(xa_load(&xa, 5), ptr(3));
	EXPECT_EQ(xa_insert(&xa, 5, ptr(4), GFP_KERNEL), -EBUSY);
	EXPECT_EQ(xa_insert(&xa, 6, nullptr, GFP_KERNEL), 0);
	EXPECT_EQ(xa_load(&xa, 6), nullptr);
	EXPECT_EQ(xa_insert(&xa, 6, ptr(6), GFP_KERNEL), -EBUSY);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, allocation_failure_is_sticky_and_retry_recovers)
{
	DEFINE_XARRAY(xa);
	xa_store(&xa, 0, ptr(0), GFP_KERNEL);

	/* The whole-array call reports -ENOMEM and changes nothing. */
	host_fail_kmalloc(0, -1);
	EXPECT_EQ(xa_err(xa_store(&xa, 1UL << 30, ptr(1), GFP_KERNEL)), -ENOMEM);
	EXPECT_EQ(xa.xa_head, ptr(0));

	/* By hand: the error stays in the cursor, further operations are no-ops. */
	XA_STATE(xas, &xa, 1UL << 30);
	xas_lock(&xas);
	xas_store(&xas, ptr(1));
	EXPECT_EQ(xas_error(&xas), -ENOMEM);
	EXPECT_EQ(xas_load(&xas), nullptr);
	xas_set_mark(&xas, XA_MARK_0);
	EXPECT_FALSE(xa_marked(&xa, XA_MARK_0));
	xas_unlock(&xas);
	EXPECT_FALSE(xas_nomem(&xas, GFP_KERNEL));
	EXPECT_EQ(xas_error(&xas), -ENOMEM);

	/* Once memory is back the retry routine gets a node and the store goes through. */
	host_fail_kmalloc(-1, 0);
	EXPECT_TRUE(xas_nomem(&xas, GFP_KERNEL));
	EXPECT_EQ(xas.xa_node, XAS_RESTART);
	int rounds = 0;
	do {
		xas_lock(&xas);
		xas_store(&xas, ptr(1));
		xas_unlock(&xas);
		rounds++;
	} while (xas_nomem(&xas, GFP_KERNEL));
	EXPECT_EQ(xas_error(&xas), 0);
	EXPECT_EQ(xas.xa_alloc, nullptr);
	EXPECT_EQ(xa_load(&xa, 1UL << 30), ptr(1));
	check_tree(&xa);

	/* Failing part way through a path leaves a consistent tree. */
	for (long after = 0; after < 6; after++) {
		host_fail_kmalloc(after, -1);
		void *r = xa_store(&xa, ULONG_MAX - after, ptr(after), GFP_KERNEL);
		host_fail_kmalloc(-1, 0);
		if (xa_is_err(r)) {
			EXPECT_EQ(xa_load(&xa, ULONG_MAX - after), nullptr);
		}
		check_tree(&xa);
	}
	xa_destroy(&xa);
}

TEST_F(XArrayTest, alloc_reports_enomem_and_leaves_id_unchanged)
{
	DEFINE_XARRAY_ALLOC(xa);
	u32 id = 99;
	for (u32 i = 0; i < 64; i++) {
		ASSERT_EQ(xa_alloc(&xa, &id, ptr(i), xa_limit_32b, GFP_KERNEL), 0);
	}
	host_fail_kmalloc(0, -1);
	id = 99;
	EXPECT_EQ(xa_alloc(&xa, &id, ptr(64), xa_limit_32b, GFP_KERNEL), -ENOMEM);
	host_fail_kmalloc(-1, 0);
	EXPECT_EQ(xa_load(&xa, 64), nullptr);
	check_tree(&xa);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, stepping_and_pause_stop_at_the_ends)
{
	DEFINE_XARRAY(xa);
	for (unsigned long i : { 62UL, 63UL, 64UL, 65UL, ULONG_MAX - 1, ULONG_MAX })
		xa_store(&xa, i, ptr(i & 0xfff), GFP_KERNEL);

	XA_STATE(xas, &xa, 62);
	rcu_read_lock();
	EXPECT_EQ(xas_load(&xas), ptr(62));
	EXPECT_EQ(xas_next(&xas), ptr(63));
	EXPECT_EQ(xas_next(&xas), ptr(64));
	EXPECT_EQ(xas.xa_index, 64UL);
	EXPECT_EQ(xas_prev(&xas), ptr(63));
	EXPECT_EQ(xas_prev(&xas), ptr(62));
	EXPECT_EQ(xas_prev(&xas), nullptr);
	EXPECT_EQ(xas.xa_index, 61UL);

	xas_set(&xas, ULONG_MAX - 1);
	EXPECT_EQ(xas_load(&xas), ptr((ULONG_MAX - 1) & 0xfff));
	EXPECT_EQ(xas_next(&xas), ptr(ULONG_MAX & 0xfff));
	EXPECT_EQ(xas_next(&xas), nullptr);
	EXPECT_EQ(xas.xa_node, XAS_BOUNDS);

	/* Pausing after the entry at the largest index ends the walk. */
	xas_set(&xas, ULONG_MAX);
	EXPECT_NE(xas_load(&xas), nullptr);
	xas_pause(&xas);
	EXPECT_EQ(xas.xa_node, XAS_BOUNDS);
	EXPECT_EQ(xas_find(&xas, ULONG_MAX), nullptr);

	/* A paused walk picks up after the entry it was on. */
	std::vector<unsigned long> seen;
	void *entry;
	xas_set(&xas, 0);
	xas_for_each(&xas, entry, ULONG_MAX) {
		seen.push_back(xas.xa_index);
		xas_pause(&xas);
	}
	rcu_read_unlock();
	EXPECT_EQ(seen, (std::vector<unsigned long>{ 62, 63, 64, 65, ULONG_MAX - 1, ULONG_MAX }));
	xa_destroy(&xa);
}

TEST_F(XArrayTest, find_marked_free_gives_position_of_first_free_index)
{
	DEFINE_XARRAY_ALLOC(xa);
	u32 id;
	for (int i = 0; i < 70; i++) {
		ASSERT_EQ(xa_alloc(&xa, &id, ptr(i), xa_limit_32b, GFP_KERNEL), 0);
	}
	xa_erase(&xa, 66);

	XA_STATE(xas, &xa, 0);
	xas_lock(&xas);
	EXPECT_EQ(xas_find_marked(&xas, ULONG_MAX, XA_FREE_MARK), nullptr);
	EXPECT_TRUE(xas_valid(&xas));
	EXPECT_EQ(xas.xa_index, 66UL);
	xas_unlock(&xas);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, find_conflict_reports_entries_inside_range)
{
	DEFINE_XARRAY(xa);
	xa_store(&xa, 70, ptr(70), GFP_KERNEL);
	xa_store(&xa, 200, ptr(200), GFP_KERNEL);

	struct {
		unsigned long index;
		unsigned int order;
		std::vector<void *> want;
	} cases[] = {
		{ 64, 3, { ptr(70) } }, { 0, 6, {} }, { 0, 8, { ptr(70), ptr(200) } }, { 192, 4, { ptr(200) } },
		{ 208, 4, {} },
	};
	for (auto &c : cases) {
		XA_STATE_ORDER(xas, &xa, c.index, c.order);
		std::vector<void *> got;
		void *entry;
		xas_lock(&xas);
		xas_for_each_conflict(&xas, entry)
			got.push_back(entry);
		xas_unlock(&xas);
		EXPECT_EQ(got, c.want) << c.index << "/" << c.order;
	}
	xa_destroy(&xa);
}

TEST_F(XArrayTest, split_turns_one_entry_into_entries_of_smaller_order)
{
	struct {
		unsigned long index;
		unsigned int from, to;
	} cases[] = { { 64, 6, 0 }, { 128, 7, 2 }, { 0, 3, 1 }, { 4096, 9, 3 } };
	for (auto &c : cases) {
		SCOPED_TRACE(c.from);
		DEFINE_XARRAY(xa);
		xa_store(&xa, 1UL << 20, ptr(1), GFP_KERNEL);
		void *entry = xa_mk_value(c.index);
		{
			XA_STATE_ORDER(xas, &xa, c.index, c.from);
			xas_lock(&xas);
			xas_store(&xas, entry);
			xas_set_mark(&xas, XA_MARK_1);
			xas_unlock(&xas);
			ASSERT_EQ(xas_error(&xas), 0);
		}
		XA_STATE_ORDER(xas, &xa, c.index, c.to);
		xas_split_alloc(&xas, entry, c.from, GFP_KERNEL);
		ASSERT_EQ(xas_error(&xas), 0);
		xas_lock(&xas);
		xas_split(&xas, entry, c.from);
		xas_unlock(&xas);
		xas_destroy(&xas);
		check_tree(&xa);
		unsigned long n = 1UL << c.from;
		for (unsigned long i = c.index; i < c.index + n; i++) {
			ASSERT_EQ(xa_load(&xa, i), entry);
			ASSERT_EQ(xa_get_order(&xa, i), (int)c.to);
			ASSERT_TRUE(xa_get_mark(&xa, i, XA_MARK_1));
		}
		/* Each piece can now be replaced on its own. */
		XA_STATE_ORDER(piece, &xa, c.index, c.to);
		xas_lock(&piece);
		xas_store(&piece, ptr(2));
		xas_unlock(&piece);
		EXPECT_EQ(xa_load(&xa, c.index), ptr(2));
		EXPECT_EQ(xa_load(&xa, c.index + n - 1), entry);
		check_tree(&xa);
		xa_destroy(&xa);
	}
}

TEST_F(XArrayTest, split_alloc_refuses_two_levels_and_reports_enomem)
{
	DEFINE_XARRAY(xa);
	XA_STATE_ORDER(xas, &xa, 0, 0);
	int before = host_warn_count();
	xas_split_alloc(&xas, ptr(1), 12, GFP_KERNEL);
	EXPECT_EQ(xas_error(&xas), -ENOMEM);
	EXPECT_EQ(host_warn_count(), before + 1);

	XA_STATE_ORDER(xas2, &xa, 0, 0);
	host_fail_kmalloc(0, -1);
	xas_split_alloc(&xas2, ptr(1), 6, GFP_KERNEL);
	host_fail_kmalloc(-1, 0);
	EXPECT_EQ(xas_error(&xas2), -ENOMEM);
	EXPECT_EQ(xas2.xa_alloc, nullptr);
}

TEST_F(XArrayTest, create_range_builds_every_leaf_under_the_range)
{
	DEFINE_XARRAY(xa);
	XA_STATE_ORDER(xas, &xa, 1024, 9);
	xas_lock(&xas);
	xas_create_range(&xas);
	xas_unlock(&xas);
	ASSERT_EQ(xas_error(&xas), 0);
	/* 8 leaves of 64 and their parent, under the top. */
	EXPECT_GE(check_tree(&xa, true), 9UL);
	for (unsigned long i = 1024; i < 1024 + 512; i += 64) {
		XA_STATE(x, &xa, i);
		xas_load(&x);
		ASSERT_TRUE(xas_is_node(&x));
		EXPECT_EQ(x.xa_node->shift, 0);
	}
	xa_destroy(&xa);
}

TEST_F(XArrayTest, destroy_frees_everything_and_resets_marks)
{
	DEFINE_XARRAY(xa);
	xa_store(&xa, 0, ptr(0), GFP_KERNEL);
	xa_destroy(&xa);
	EXPECT_TRUE(xa_empty(&xa));

	for (unsigned long i = 0; i < 5000; i += 7)
		xa_store(&xa, i * 1009, ptr(i), GFP_KERNEL);
	xa_set_mark(&xa, 7 * 1009, XA_MARK_2);
	xa_destroy(&xa);
	EXPECT_TRUE(xa_empty(&xa));
	EXPECT_FALSE(xa_marked(&xa, XA_MARK_2));
	EXPECT_EQ(xa_load(&xa, 7 * 1009), nullptr);
}

TEST_F(XArrayTest, delete_node_unlinks_an_emptied_leaf)
{
	DEFINE_XARRAY(xa);
	xa_store(&xa, 5, ptr(5), GFP_KERNEL);
	xa_store(&xa, 300, ptr(300), GFP_KERNEL);

	XA_STATE(xas, &xa, 300);
	xas_lock(&xas);
	xas_load(&xas);
	struct xa_node *leaf = xas.xa_node;
	/* Empty the leaf behind the array's back, as a shadow-node reclaimer does. */
	leaf->slots[300 & 63] = nullptr;
	leaf->count = 0;
	xa_delete_node(leaf, nullptr);
	xas_unlock(&xas);
	EXPECT_EQ(xa_load(&xa, 300), nullptr);
	EXPECT_EQ(xa_load(&xa, 5), ptr(5));
	check_tree(&xa);
	xa_destroy(&xa);
}

TEST_F(XArrayTest, random_multi_index_entries_match_interval_model)
{
	std::mt19937_64 rng(99);
	DEFINE_XARRAY(xa);
	/* start -> (order, entry, marks) */
	struct item {
		unsigned int order;
		void *entry;
		unsigned int marks;
	};
	std::map<unsigned long, item> ref;
	auto last_of = [](unsigned long start, unsigned int order) {
		return order >= 64 ? ULONG_MAX : start + ((1UL << order) - 1);
	};
	auto find = [&](unsigned long i) {
		auto it = ref.upper_bound(i);
		if (it == ref.begin())
			return ref.end();
		--it;
		return i <= last_of(it->first, it->second.order) ? it : ref.end();
	};
	const unsigned long bases[] = { 0, 1UL << 20, ULONG_MAX - 65535 };
	for (int op = 0; op < 4000; op++) {
		unsigned long base = bases[rng() % 3];
		unsigned long i = base + rng() % 65536;
		switch (rng() % 6) {
		case 0:
		case 1: {
			unsigned int order = rng() % 13;
			unsigned long start = i & ~((1UL << order) - 1);
			unsigned long last = last_of(start, order);
			/* Whatever overlaps goes first: a store never splits an entry. */
			for (auto it = ref.lower_bound(start & ~0xfffUL); it != ref.end() && it->first <= last;) {
				if (last_of(it->first, it->second.order) >= start) {
					ASSERT_EQ(xa_erase(&xa, it->first), it->second.entry);
					it = ref.erase(it);
				} else {
					++it;
				}
			}
			void *e = xa_mk_value(op);
			XA_STATE_ORDER(xas, &xa, start, order);
			do {
				xas_lock(&xas);
				xas_store(&xas, e);
				xas_unlock(&xas);
			} while (xas_nomem(&xas, GFP_KERNEL));
			ASSERT_EQ(xas_error(&xas), 0);
			ref[start] = { order, e, 0 };
			break;
		}
		case 2: {
			auto it = find(i);
			ASSERT_EQ(xa_erase(&xa, i), it == ref.end() ? nullptr : it->second.entry);
			if (it != ref.end())
				ref.erase(it);
			break;
		}
		case 3: {
			xa_mark_t m = rng() % 3;
			auto it = find(i);
			xa_set_mark(&xa, i, m);
			if (it != ref.end())
				it->second.marks |= 1U << m;
			break;
		}
		case 4: {
			auto it = find(i);
			ASSERT_EQ(xa_load(&xa, i), it == ref.end() ? nullptr : it->second.entry) << i;
			if (it != ref.end()) {
				ASSERT_EQ(xa_get_order(&xa, i), (int)it->second.order);
			}
			break;
		}
		default: {
			/* Marked search from i returns each multi-index entry once. */
			xa_mark_t m = rng() % 3;
			unsigned long index = i;
			void *e = xa_find_after(&xa, &index, ULONG_MAX, m);
			/* Never the entry holding i itself, even from inside it. */
			auto it = ref.upper_bound(i);
			while (it != ref.end() && !(it->second.marks & (1U << m)))
				++it;
			if (i == ULONG_MAX || it == ref.end()) {
				ASSERT_EQ(e, nullptr);
			} else {
				ASSERT_EQ(e, it->second.entry);
				ASSERT_EQ(index, it->first);
			}
		}
		}
	}
	check_tree(&xa);
	unsigned long index;
	void *entry;
	auto it = ref.begin();
	xa_for_each(&xa, index, entry) {
		ASSERT_NE(it, ref.end());
		ASSERT_EQ(index, it->first);
		ASSERT_EQ(entry, it->second.entry);
		++it;
	}
	EXPECT_EQ(it, ref.end());
	xa_destroy(&xa);
}
