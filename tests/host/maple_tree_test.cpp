// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/maple_tree.h>
#include <tarvo/errno.h>
#include "lib/maple_tree_internal.h"

extern long mt_test_alloc_budget;
extern bool mt_test_fail_nowait;

namespace {

constexpr unsigned long MAX = ULONG_MAX;

void *val(unsigned long v) { return (void *)((v + 1) << 3); }

using Range = std::tuple<unsigned long, unsigned long, void *>;

/* The reference: non-empty ranges by their first index. */
struct Model {
	std::map<unsigned long, std::pair<unsigned long, void *>> r;

	void store(unsigned long first, unsigned long last, void *e)
	{
		auto it = r.upper_bound(first);
		if (it != r.begin()) {
			--it;
			if (it->second.first < first)
				++it;
		}
		while (it != r.end() && it->first <= last) {
			unsigned long s = it->first, l = it->second.first;
			void *v = it->second.second;
			it = r.erase(it);
			if (s < first)
				r[s] = { first - 1, v };
			if (l > last)
				it = r.emplace(last + 1, std::make_pair(l, v)).first;
		}
		if (e)
			r[first] = { last, e };
	}
	/* The stored range holding i, or end(). */
	std::map<unsigned long, std::pair<unsigned long, void *>>::const_iterator at(unsigned long i) const
	{
		auto it = r.upper_bound(i);
		if (it == r.begin())
			return r.end();
		--it;
		return it->second.first >= i ? it : r.end();
	}
	void *load(unsigned long i) const
	{
		auto it = at(i);
		return it == r.end() ? nullptr : it->second.second;
	}
	bool occupied(unsigned long first, unsigned long last) const
	{
		if (at(first) != r.end())
			return true;
		auto it = r.upper_bound(first);
		return it != r.end() && it->first <= last;
	}
	std::vector<Range> ranges() const
	{
		std::vector<Range> v;
		for (auto &[s, p] : r)
			v.emplace_back(s, p.first, p.second);
		return v;
	}
	/* Lowest / highest window of size empty indices in [min, max]. */
	bool window(unsigned long min, unsigned long max, unsigned long size, bool rev,
		    unsigned long *start) const
	{
		std::vector<std::pair<unsigned long, unsigned long>> gaps;
		unsigned long next = 0;
		bool done = false;
		for (auto &[s, p] : r) {
			if (s > next)
				gaps.emplace_back(next, s - 1);
			if (p.first == MAX) {
				done = true;
				break;
			}
			next = p.first + 1;
		}
		if (!done)
			gaps.emplace_back(next, MAX);
		if (rev)
			std::reverse(gaps.begin(), gaps.end());
		for (auto [a, b] : gaps) {
			unsigned long lo = (std::max)(a, min), hi = (std::min)(b, max);
			if (lo > hi || hi - lo < size - 1)
				continue;
			*start = rev ? hi - (size - 1) : lo;
			return true;
		}
		return false;
	}
};

std::vector<Range> forward(maple_tree *mt)
{
	std::vector<Range> v;
	MA_STATE(mas, mt, 0, 0);
	void *e;
	rcu_read_lock();
	mas_for_each(&mas, e, MAX)
		v.emplace_back(mas.index, mas.last, e);
	rcu_read_unlock();
	return v;
}

std::vector<Range> backward(maple_tree *mt)
{
	std::vector<Range> v;
	MA_STATE(mas, mt, MAX, MAX);
	void *e;
	while ((e = mas_find_rev(&mas, 0)))
		v.emplace_back(mas.index, mas.last, e);
	std::reverse(v.begin(), v.end());
	return v;
}

void expect_same(maple_tree *mt, const Model &m)
{
	ASSERT_EQ(mt_validate(mt), 0) << host_take_log();
	auto want = m.ranges();
	ASSERT_EQ(forward(mt), want);
	ASSERT_EQ(backward(mt), want);
}

struct Tree {
	maple_tree mt;
	explicit Tree(unsigned int flags = 0) { mt_init_flags(&mt, flags); }
	~Tree() { mtree_destroy(&mt); }
	Tree(const Tree &) = delete;
};

/* Leaf of the cursor after a walk to index. */
maple_node *leaf_of(maple_tree *mt, unsigned long index)
{
	MA_STATE(mas, mt, index, index);
	mas_walk(&mas);
	return mte_to_node(mas.node);
}

} // namespace

TEST(maple_tree, root_forms_for_empty_single_entry_and_first_leaf)
{
	Tree t;
	EXPECT_EQ(t.mt.ma_root, nullptr);
	EXPECT_EQ(mt_height(&t.mt), 0u);
	{
		MA_STATE(mas, &t.mt, 7, 7);
		EXPECT_EQ(mas_walk(&mas), nullptr);
		EXPECT_EQ(mas.index, 0ul);
		EXPECT_EQ(mas.last, MAX);
	}
	ASSERT_EQ(mtree_store(&t.mt, 0, val(1), GFP_KERNEL), 0);
	EXPECT_EQ(t.mt.ma_root, val(1));
	EXPECT_EQ(mt_height(&t.mt), 0u);
	{
		MA_STATE(mas, &t.mt, 5, 5);
		EXPECT_EQ(mas_walk(&mas), nullptr);
		EXPECT_EQ(mas.index, 1ul);
		EXPECT_EQ(mas.last, MAX);
	}
	mtree_destroy(&t.mt);

	ASSERT_EQ(mtree_store(&t.mt, 5, val(5), GFP_KERNEL), 0);
	EXPECT_EQ(mt_height(&t.mt), 1u);
	EXPECT_EQ(mt_validate(&t.mt), 0);
	MA_STATE(mas, &t.mt, 0, 0);
	std::vector<std::tuple<unsigned long, unsigned long, void *>> slots;
	for (unsigned long i = 0;;) {
		mas_set(&mas, i);
		void *e = mas_walk(&mas);
		slots.emplace_back(mas.index, mas.last, e);
		if (mas.last == MAX)
			break;
		i = mas.last + 1;
	}
	std::vector<std::tuple<unsigned long, unsigned long, void *>> want = {
		{ 0, 4, nullptr }, { 5, 5, val(5) }, { 6, MAX, nullptr }
	};
	EXPECT_EQ(slots, want);
}

TEST(maple_tree, encodings_of_parents_errors_and_data_end)
{
	alignas(256) static maple_node parent, child, leaf;
	struct maple_enode *p = mt_mk_node(&parent, maple_range_64);
	struct maple_enode *c = mt_mk_node(&child, maple_leaf_64);
	mte_set_parent(c, p, 15);
	EXPECT_EQ(mte_parent(c), &parent);
	EXPECT_EQ(mte_parent_slot(c), 15u);
	EXPECT_TRUE(mte_is_leaf(c));
	EXPECT_FALSE(mte_is_leaf(p));

	ma_state mas = {};
	mas.node = MA_ERROR(-ENOMEM);
	EXPECT_EQ((unsigned long)mas.node, 0xffffffffffffffd2ul);
	EXPECT_TRUE(mas_is_err(&mas));
	mas.node = MAS_PAUSE;
	EXPECT_FALSE(mas_is_err(&mas));

	/* A leaf whose last pivot is set keeps no metadata. */
	for (int i = 0; i < 15; i++)
		leaf.mr64.pivot[i] = 10 * (i + 1);
	EXPECT_EQ(ma_data_end(&leaf, maple_leaf_64, leaf.mr64.pivot, 150), 14);
	EXPECT_EQ(ma_data_end(&leaf, maple_leaf_64, leaf.mr64.pivot, 1000), 15);
	leaf.mr64.pivot[14] = 0;
	leaf.mr64.meta.end = 9;
	EXPECT_EQ(ma_data_end(&leaf, maple_leaf_64, leaf.mr64.pivot, 1000), 9);
}

TEST(maple_tree, random_operations_match_a_reference_model)
{
	struct Case {
		unsigned int flags;
		unsigned long universe;
		unsigned int seed;
	};
	const Case cases[] = {
		{ 0, 4000, 1 },
		{ MT_FLAGS_ALLOC_RANGE, 4000, 2 },
		{ MT_FLAGS_USE_RCU, 4000, 3 },
		{ MT_FLAGS_ALLOC_RANGE | MT_FLAGS_USE_RCU, 20000, 4 },
		{ 0, 200, 5 },
		{ MT_FLAGS_ALLOC_RANGE, 200000, 6 },
		{ 0, 1000000, 7 },
	};
	for (const Case &cs : cases) {
		SCOPED_TRACE(cs.seed);
		Tree t(cs.flags);
		Model m;
		std::mt19937_64 rng(cs.seed);
		auto pick = [&](unsigned long n) { return (unsigned long)(rng() % n); };
		auto index = [&]() {
			switch (pick(20)) {
			case 0:
				return MAX - pick(50);
			case 1:
				return pick(3);
			default:
				return pick(cs.universe);
			}
		};
		unsigned int max_height = 0;
		for (int step = 0; step < 6000; step++) {
			unsigned long first = index(), len;
			switch (pick(40)) {
			case 0:
				len = pick(cs.universe);	/* across many nodes */
				break;
			case 1:
			case 2:
			case 3:
				len = 0;
				break;
			default:
				len = pick(30);
			}
			unsigned long last = first + len < first ? MAX : first + len;
			int op = pick(100);
			if (op < 50) {
				void *e = val(step);
				ASSERT_EQ(mtree_store_range(&t.mt, first, last, e, GFP_KERNEL), 0);
				m.store(first, last, e);
			} else if (op < 65) {
				ASSERT_EQ(mtree_store_range(&t.mt, first, last, nullptr, GFP_KERNEL), 0);
				m.store(first, last, nullptr);
			} else if (op < 78) {
				auto it = m.at(first);
				void *want = it == m.r.end() ? nullptr : it->second.second;
				ASSERT_EQ(mtree_erase(&t.mt, first), want);
				if (want)
					m.store(it->first, it->second.first, nullptr);
			} else if (op < 90) {
				int want = m.occupied(first, last) ? -EEXIST : 0;
				ASSERT_EQ(mtree_insert_range(&t.mt, first, last, val(step), GFP_KERNEL), want);
				if (!want)
					m.store(first, last, val(step));
			} else if (op < 95) {
				/* Cursor store over a range the cursor walked to first. */
				MA_STATE(mas, &t.mt, first, first);
				mtree_lock(&t.mt);
				mas_walk(&mas);
				mas_set_range(&mas, first, last);
				ASSERT_EQ(mas_store_gfp(&mas, val(step), GFP_KERNEL), 0);
				mtree_unlock(&t.mt);
				m.store(first, last, val(step));
			} else if (step == 3000) {
				mtree_destroy(&t.mt);
				mt_init_flags(&t.mt, cs.flags);
				m.r.clear();
			} else {
				ASSERT_EQ(mtree_store_range(&t.mt, first, first, val(step), GFP_KERNEL), 0);
				m.store(first, first, val(step));
			}
			max_height = (std::max)(max_height, mt_height(&t.mt));
			ASSERT_EQ(mt_validate(&t.mt), 0) << "step " << step << "\n" << host_take_log();

			for (int k = 0; k < 4; k++) {
				unsigned long i = index();
				ASSERT_EQ(mtree_load(&t.mt, i), m.load(i)) << i;

				/* mas_next: first range starting above i. */
				MA_STATE(nx, &t.mt, i, i);
				auto it = m.r.upper_bound(i);
				void *e = mas_next(&nx, MAX);
				ASSERT_EQ(e, it == m.r.end() ? nullptr : it->second.second) << i;
				if (e) {
					ASSERT_EQ(nx.index, it->first);
					ASSERT_EQ(nx.last, it->second.first);
				}

				/* mas_prev: last range ending below i. */
				MA_STATE(pv, &t.mt, i, i);
				void *want = nullptr;
				auto lo = m.r.lower_bound(i);
				if (lo != m.r.begin()) {
					auto p = std::prev(lo);
					if (p->second.first < i)
						want = p->second.second;
					else if (p != m.r.begin())
						want = std::prev(p)->second.second;
				}
				ASSERT_EQ(mas_prev(&pv, 0), want) << i;

				/* mt_find over [i, i + 100]. */
				unsigned long idx = i, lim = i + 100 < i ? MAX : i + 100;
				auto f = m.at(i);
				if (f == m.r.end()) {
					f = m.r.upper_bound(i);
					if (f != m.r.end() && f->first > lim)
						f = m.r.end();
				}
				ASSERT_EQ(mt_find(&t.mt, &idx, lim), f == m.r.end() ? nullptr : f->second.second);
				if (f != m.r.end())
					ASSERT_EQ(idx, f->second.first + 1);
			}
			if (step % 50 == 0 || cs.universe < 1000)
				expect_same(&t.mt, m);
			if (HasFatalFailure())
				return;
		}
		expect_same(&t.mt, m);
		EXPECT_GE(max_height, cs.universe > 1000 ? 3u : 2u);
	}
}

TEST(maple_tree, gap_searches_match_the_reference_model)
{
	for (unsigned int flags : { (unsigned)MT_FLAGS_ALLOC_RANGE, 0u }) {
		Tree t(flags);
		Model m;
		std::mt19937_64 rng(11 + flags);
		auto pick = [&](unsigned long n) { return (unsigned long)(rng() % n); };
		for (int step = 0; step < 2000; step++) {
			unsigned long first = pick(5000), last = first + pick(40);
			if (pick(3)) {
				ASSERT_EQ(mtree_store_range(&t.mt, first, last, val(step), GFP_KERNEL), 0);
				m.store(first, last, val(step));
			} else {
				ASSERT_EQ(mtree_store_range(&t.mt, first, last, nullptr, GFP_KERNEL), 0);
				m.store(first, last, nullptr);
			}
			ASSERT_EQ(mt_validate(&t.mt), 0) << host_take_log();
			for (int k = 0; k < 4; k++) {
				unsigned long min = pick(6000), max = min + 1 + pick(3000);
				unsigned long size = 1 + pick(k < 2 ? 8 : 200);
				for (bool rev : { false, true }) {
					unsigned long want;
					bool fits = m.window(min, max, size, rev, &want);
					MA_STATE(mas, &t.mt, 0, 0);
					int ret = rev ? mas_empty_area_rev(&mas, min, max, size)
						      : mas_empty_area(&mas, min, max, size);
					ASSERT_EQ(ret, fits ? 0 : -EBUSY)
						<< min << " " << max << " " << size << " " << rev;
					if (fits) {
						ASSERT_EQ(mas.index, want);
						ASSERT_EQ(mas.last, want + size - 1);
					}
				}
			}
		}
		if (!flags)
			continue;
		/* Allocations fill the space and then report it full. */
		for (int k = 0; k < 300; k++) {
			unsigned long size = 1 + pick(20), min = pick(4000), max = min + pick(2000), start;
			bool rev = pick(2);
			unsigned long want;
			bool fits = m.window(min, max, size, rev, &want);
			int ret = rev ? mtree_alloc_rrange(&t.mt, &start, val(k), size, min, max, GFP_KERNEL)
				      : mtree_alloc_range(&t.mt, &start, val(k), size, min, max, GFP_KERNEL);
			if (size - 1 >= max || (rev && min >= max)) {
				ASSERT_EQ(ret, -EINVAL);
				continue;
			}
			ASSERT_EQ(ret, fits ? 0 : -EBUSY);
			if (fits) {
				ASSERT_EQ(start, want);
				m.store(start, start + size - 1, val(k));
			}
			ASSERT_EQ(mt_validate(&t.mt), 0) << host_take_log();
		}
		expect_same(&t.mt, m);
	}
}

TEST(maple_tree, gap_search_edge_cases)
{
	Tree t(MT_FLAGS_ALLOC_RANGE);
	ASSERT_EQ(mtree_store_range(&t.mt, 0, 9, val(1), GFP_KERNEL), 0);
	ASSERT_EQ(mtree_store_range(&t.mt, 20, 29, val(2), GFP_KERNEL), 0);
	struct {
		unsigned long min, max, size;
		bool rev;
		int ret;
		unsigned long index;
	} cases[] = {
		{ 0, 100, 10, false, 0, 10 },
		{ 0, 100, 11, false, 0, 30 },
		{ 0, 100, 10, true, 0, 91 },
		{ 5, 100, 3, false, 0, 10 },
		{ 0, 29, 11, false, -EBUSY, 0 },
		{ 10, 10, 1, false, -EINVAL, 0 },
		{ 0, MAX, 1, true, 0, MAX },
		{ 0, 100, 0, false, -EINVAL, 0 },
	};
	for (auto &c : cases) {
		MA_STATE(mas, &t.mt, 0, 0);
		int ret = c.rev ? mas_empty_area_rev(&mas, c.min, c.max, c.size)
				: mas_empty_area(&mas, c.min, c.max, c.size);
		EXPECT_EQ(ret, c.ret) << c.min << " " << c.size;
		if (!ret && !c.ret)
			EXPECT_EQ(mas.index, c.index);
	}

	/* An empty tree, and one holding only index 0. */
	Tree e(MT_FLAGS_ALLOC_RANGE);
	unsigned long start;
	ASSERT_EQ(mtree_alloc_range(&e.mt, &start, val(3), 5, 100, 1000, GFP_KERNEL), 0);
	EXPECT_EQ(start, 100ul);
	EXPECT_EQ(mtree_load(&e.mt, 104), val(3));
	Tree s(MT_FLAGS_ALLOC_RANGE);
	ASSERT_EQ(mtree_store(&s.mt, 0, val(4), GFP_KERNEL), 0);
	MA_STATE(mas, &s.mt, 0, 0);
	ASSERT_EQ(mas_empty_area(&mas, 0, 100, 4), 0);
	EXPECT_EQ(mas.index, 1ul);
	MA_STATE(r, &s.mt, 0, 0);
	EXPECT_EQ(mas_empty_area_rev(&r, 0, 3, 4), -EBUSY);

	/* Allocation calls refuse bad arguments. */
	Tree plain;
	EXPECT_EQ(mtree_alloc_range(&plain.mt, &start, val(1), 1, 0, 10, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(mtree_alloc_range(&e.mt, &start, val(1), 0, 0, 10, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(mtree_alloc_range(&e.mt, &start, val(1), 1, 10, 5, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(mtree_alloc_rrange(&e.mt, &start, val(1), 1, 10, 10, GFP_KERNEL), -EINVAL);
	host_reset_state();
	EXPECT_EQ(mtree_alloc_range(&e.mt, &start, (void *)0x402, 1, 0, 10, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(host_warn_count(), 1);
	host_reset_state();
}

TEST(maple_tree, erasing_a_child_updates_parent_gaps_upwards)
{
	Tree t(MT_FLAGS_ALLOC_RANGE);
	for (unsigned long i = 0; i < 2000; i++)
		ASSERT_EQ(mtree_store_range(&t.mt, i * 10, i * 10 + 9, val(i), GFP_KERNEL), 0);
	ASSERT_GE(mt_height(&t.mt), 3u);
	ASSERT_EQ(mt_validate(&t.mt), 0);
	/* Opening a hole of 50 in the middle is found; the checker verifies every gap. */
	for (unsigned long i = 1000; i < 1005; i++)
		EXPECT_EQ(mtree_erase(&t.mt, i * 10), val(i));
	ASSERT_EQ(mt_validate(&t.mt), 0) << host_take_log();
	MA_STATE(mas, &t.mt, 0, 0);
	ASSERT_EQ(mas_empty_area(&mas, 0, 100000, 50), 0);
	EXPECT_EQ(mas.index, 10000ul);
	MA_STATE(rev, &t.mt, 0, 0);
	ASSERT_EQ(mas_empty_area_rev(&rev, 0, 19999, 50), 0);
	EXPECT_EQ(rev.index, 10000ul);
}

TEST(maple_tree, iteration_limits_pause_and_zero_entry)
{
	Tree t;
	ASSERT_EQ(mtree_store_range(&t.mt, 10, 19, val(1), GFP_KERNEL), 0);
	ASSERT_EQ(mtree_store_range(&t.mt, 30, 39, val(2), GFP_KERNEL), 0);

	MA_STATE(mas, &t.mt, 0, 0);
	EXPECT_EQ(mas_find(&mas, 35), val(1));
	EXPECT_EQ(mas_find(&mas, 35), val(2));
	EXPECT_EQ(mas_find(&mas, 35), nullptr);

	MA_STATE(lim, &t.mt, 0, 0);
	EXPECT_EQ(mas_find(&lim, 25), val(1));
	EXPECT_EQ(mas_find(&lim, 25), nullptr);
	EXPECT_EQ(lim.index, 25ul);
	EXPECT_EQ(lim.last, 25ul);
	EXPECT_EQ(mas_find(&lim, 100), val(2));	/* a larger limit goes on */

	MA_STATE(p, &t.mt, 15, 15);
	EXPECT_EQ(mas_find(&p, MAX), val(1));
	mas_pause(&p);
	EXPECT_EQ(mas_find(&p, MAX), val(2));

	MA_STATE(z, &t.mt, 0, 0);
	EXPECT_EQ(mas_prev(&z, 0), nullptr);
	EXPECT_TRUE(mas_is_none(&z));
	MA_STATE(zr, &t.mt, 0, 0);
	mas_pause(&zr);
	EXPECT_EQ(mas_find_rev(&zr, 0), nullptr);

	/* The zero entry reserves a range but reads as empty through mtree_ calls. */
	ASSERT_EQ(mtree_store_range(&t.mt, 50, 59, MT_ZERO_ENTRY, GFP_KERNEL), 0);
	EXPECT_EQ(mtree_load(&t.mt, 55), nullptr);
	unsigned long idx = 45;
	EXPECT_EQ(mt_find(&t.mt, &idx, 100), nullptr);
	MA_STATE(w, &t.mt, 55, 55);
	EXPECT_EQ(mas_walk(&w), MT_ZERO_ENTRY);
	EXPECT_EQ(mtree_insert(&t.mt, 52, val(3), GFP_KERNEL), -EEXIST);

	/* mt_find past the last index wraps the cursor to 0. */
	ASSERT_EQ(mtree_store_range(&t.mt, MAX - 5, MAX, val(4), GFP_KERNEL), 0);
	idx = MAX - 10;
	EXPECT_EQ(mt_find(&t.mt, &idx, MAX), val(4));
	EXPECT_EQ(idx, 0ul);
	EXPECT_EQ(mt_find_after(&t.mt, &idx, MAX), nullptr);
	idx = 20;
	EXPECT_EQ(mt_find(&t.mt, &idx, 10), nullptr);

	EXPECT_EQ(mt_next(&t.mt, 12, MAX), val(2));
	EXPECT_EQ(mt_prev(&t.mt, 35, 0), val(1));
}

TEST(maple_tree, single_entry_root_iteration)
{
	Tree t;
	ASSERT_EQ(mtree_store(&t.mt, 0, val(9), GFP_KERNEL), 0);
	MA_STATE(prev, &t.mt, 5, 5);
	EXPECT_EQ(mas_prev(&prev, 0), val(9));
	EXPECT_EQ(prev.index, 0ul);
	MA_STATE(rev, &t.mt, 5, 5);
	EXPECT_EQ(mas_find_rev(&rev, 0), val(9));
	MA_STATE(next, &t.mt, 0, 0);
	EXPECT_EQ(mas_next(&next, MAX), nullptr);
	EXPECT_EQ(next.index, 1ul);
	MA_STATE(find, &t.mt, 0, 0);
	EXPECT_EQ(mas_find(&find, MAX), val(9));
	EXPECT_EQ(mas_find(&find, MAX), nullptr);
}

TEST(maple_tree, write_edge_cases)
{
	Tree t(MT_FLAGS_USE_RCU);
	EXPECT_EQ(mtree_store_range(&t.mt, 10, 5, val(1), GFP_KERNEL), -EINVAL);
	host_reset_state();
	EXPECT_EQ(mtree_store(&t.mt, 3, (void *)0x402, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(mtree_store(&t.mt, 3, (void *)0x402, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(host_warn_count(), 1);
	host_reset_state();

	for (unsigned long i = 0; i < 3; i++)
		ASSERT_EQ(mtree_store_range(&t.mt, i * 10, i * 10 + 9, val(i), GFP_KERNEL), 0);
	/* Erasing [10,19] between [0,9] and [20,29] after emptying those leaves one empty range. */
	EXPECT_EQ(mtree_erase(&t.mt, 5), val(0));
	EXPECT_EQ(mtree_erase(&t.mt, 25), val(2));
	EXPECT_EQ(mtree_erase(&t.mt, 15), val(1));
	EXPECT_EQ(mtree_erase(&t.mt, 15), nullptr);
	MA_STATE(mas, &t.mt, 7, 7);
	EXPECT_EQ(mas_walk(&mas), nullptr);
	EXPECT_EQ(mas.index, 0ul);
	EXPECT_GE(mas.last, 29ul);

	/* An exact fit is one slot store: the leaf is not replaced even in RCU mode. */
	for (unsigned long i = 0; i < 10; i++)
		ASSERT_EQ(mtree_store_range(&t.mt, i * 10, i * 10 + 9, val(i), GFP_KERNEL), 0);
	maple_node *leaf = leaf_of(&t.mt, 45);
	ASSERT_EQ(mtree_store_range(&t.mt, 40, 49, val(100), GFP_KERNEL), 0);
	EXPECT_EQ(leaf_of(&t.mt, 45), leaf);
	EXPECT_EQ(mtree_load(&t.mt, 40), val(100));

	/* Insert: refused over any occupied index, accepted into an empty range. */
	EXPECT_EQ(mtree_insert_range(&t.mt, 95, 120, val(7), GFP_KERNEL), -EEXIST);
	EXPECT_EQ(mtree_load(&t.mt, 110), nullptr);
	EXPECT_EQ(mtree_insert_range(&t.mt, 100, 120, val(7), GFP_KERNEL), 0);
	EXPECT_EQ(mtree_insert(&t.mt, 5, val(8), GFP_KERNEL), -EEXIST);
	EXPECT_EQ(mtree_insert(&t.mt, 150, val(8), GFP_KERNEL), 0);
	mtree_erase(&t.mt, 150);

	/* A store returns what the first index held, also when it spans nodes. */
	for (unsigned long i = 20; i < 400; i++)
		ASSERT_EQ(mtree_store_range(&t.mt, i * 10, i * 10 + 9, val(i), GFP_KERNEL), 0);
	{
		MA_STATE(span, &t.mt, 1234, 3456);
		mtree_lock(&t.mt);
		EXPECT_EQ(mas_store(&span, val(500)), val(123));
		EXPECT_EQ(span.index, 1234ul);
		EXPECT_EQ(span.last, 3456ul);
		mas_destroy(&span);
		mtree_unlock(&t.mt);
		EXPECT_EQ(mtree_load(&t.mt, 3000), val(500));
		EXPECT_EQ(mtree_load(&t.mt, 1233), val(123));
		EXPECT_EQ(mtree_load(&t.mt, 3457), val(345));
	}

	/* A cursor store with a reversed range is refused. */
	MA_STATE(bad, &t.mt, 9, 3);
	mtree_lock(&t.mt);
	EXPECT_EQ(mas_store_gfp(&bad, val(1), GFP_KERNEL), -EINVAL);
	mtree_unlock(&t.mt);

	/* NULL over everything empties the tree. */
	ASSERT_EQ(mtree_store_range(&t.mt, 0, MAX, nullptr, GFP_KERNEL), 0);
	EXPECT_EQ(t.mt.ma_root, nullptr);
	EXPECT_EQ(mt_height(&t.mt), 0u);
	ASSERT_EQ(mtree_store_range(&t.mt, 0, MAX, val(1), GFP_KERNEL), 0);
	EXPECT_EQ(mtree_load(&t.mt, 123456), val(1));
	EXPECT_EQ(mt_validate(&t.mt), 0);
}

TEST(maple_tree, split_of_a_full_root_leaf)
{
	for (unsigned int flags : { 0u, (unsigned)MT_FLAGS_ALLOC_RANGE }) {
		Tree t(flags);
		/* Eight ranges with gaps after them: 16 slots, the last to the maximum. */
		for (unsigned long i = 0; i < 8; i++)
			ASSERT_EQ(mtree_store_range(&t.mt, i * 10, i * 10 + 8, val(i), GFP_KERNEL), 0);
		ASSERT_EQ(mt_height(&t.mt), 1u);
		ASSERT_EQ(mtree_store_range(&t.mt, 79, 100, val(8), GFP_KERNEL), 0);
		EXPECT_EQ(mt_height(&t.mt), 2u);
		ASSERT_EQ(mt_validate(&t.mt), 0) << host_take_log();
		struct maple_enode *root = mte_safe_root(t.mt.ma_root);
		EXPECT_EQ(mte_node_type(root), flags ? maple_arange_64 : maple_range_64);
		struct maple_node *node = mte_to_node(root);
		EXPECT_EQ(ma_data_end(node, mte_node_type(root), ma_pivots(node, mte_node_type(root)), MAX), 1);
	}
}

TEST(maple_tree, spanning_stores_across_levels_and_shrinking)
{
	Tree t(MT_FLAGS_ALLOC_RANGE);
	Model m;
	for (unsigned long i = 0; i < 5000; i++) {
		ASSERT_EQ(mtree_store_range(&t.mt, i * 4, i * 4 + 2, val(i), GFP_KERNEL), 0);
		m.store(i * 4, i * 4 + 2, val(i));
	}
	unsigned int tall = mt_height(&t.mt);
	ASSERT_GE(tall, 3u);
	expect_same(&t.mt, m);
	/* One entry over most of the tree, then partial overwrites at both ends. */
	const std::tuple<unsigned long, unsigned long, void *> stores[] = {
		{ 101, 19000, val(9001) }, { 50, 150, nullptr }, { 18990, 19500, val(9002) },
		{ 7, 19993, nullptr }, { 0, 3, val(9003) },
	};
	for (auto [f, l, e] : stores) {
		ASSERT_EQ(mtree_store_range(&t.mt, f, l, e, GFP_KERNEL), 0);
		m.store(f, l, e);
		expect_same(&t.mt, m);
	}
	EXPECT_LT(mt_height(&t.mt), tall);
	EXPECT_EQ(mt_height(&t.mt), 1u);
}

TEST(maple_tree, allocation_list_batches_and_frees)
{
	Tree t;
	MA_STATE(one, &t.mt, 0, 0);
	mas_node_count_gfp(&one, 1, GFP_KERNEL);
	ASSERT_EQ(mas_allocated(&one), 1ul);
	EXPECT_EQ(one.alloc->node_count, 0);
	mas_destroy(&one);
	EXPECT_EQ(one.alloc, nullptr);

	MA_STATE(many, &t.mt, 0, 0);
	mas_node_count_gfp(&many, 40, GFP_KERNEL);
	ASSERT_EQ(mas_allocated(&many), 40ul);
	EXPECT_EQ(many.alloc->node_count, 30);
	EXPECT_EQ(many.alloc->slot[0]->node_count, 9);
	/* Popping every node, then pushing them back, keeps the count right. */
	std::vector<maple_node *> nodes;
	for (int i = 0; i < 40; i++) {
		nodes.push_back(mas_pop_node(&many));
		ASSERT_NE(nodes.back(), nullptr);
		ASSERT_EQ(((uintptr_t)nodes.back()) % 256, 0u);
		ASSERT_EQ(mas_allocated(&many), 39ul - i);
	}
	for (auto *n : nodes)
		mas_push_node(&many, n);
	EXPECT_EQ(mas_allocated(&many), 40ul);
	mas_destroy(&many);
	EXPECT_EQ(many.alloc, nullptr);

	/* A failed bulk allocation records what is still missing. */
	MA_STATE(fail, &t.mt, 0, 0);
	mt_test_alloc_budget = 5;
	mas_node_count_gfp(&fail, 10, GFP_KERNEL);
	mt_test_alloc_budget = -1;
	EXPECT_TRUE(mas_is_err(&fail));
	EXPECT_EQ(fail.node, MA_ERROR(-ENOMEM));
	EXPECT_EQ(mas_allocated(&fail), 1ul);
	EXPECT_EQ(fail.alloc->request_count, 9u);
	mas_destroy(&fail);
}

TEST(maple_tree, preallocation_and_its_failure)
{
	Tree t;
	for (unsigned long i = 0; i < 200; i++)
		ASSERT_EQ(mtree_store_range(&t.mt, i * 3, i * 3 + 1, val(i), GFP_KERNEL), 0);
	unsigned int h = mt_height(&t.mt);

	MA_STATE(mas, &t.mt, 1000, 2000);
	mtree_lock(&t.mt);
	ASSERT_EQ(mas_preallocate(&mas, val(1), GFP_KERNEL), 0);
	EXPECT_EQ(mas_allocated(&mas), 1ul + 3 * h);
	EXPECT_TRUE(mas.mas_flags & MA_STATE_PREALLOC);
	mas_store_prealloc(&mas, val(1));
	EXPECT_EQ(mas.alloc, nullptr);	/* what was left went back */
	EXPECT_FALSE(mas.mas_flags & MA_STATE_PREALLOC);
	mtree_unlock(&t.mt);
	EXPECT_EQ(mtree_load(&t.mt, 1500), val(1));

	MA_STATE(fail, &t.mt, 5, 5);
	mt_test_alloc_budget = 2;
	EXPECT_EQ(mas_preallocate(&fail, val(2), GFP_KERNEL), -ENOMEM);
	mt_test_alloc_budget = -1;
	EXPECT_EQ(fail.alloc, nullptr);
	EXPECT_TRUE(mas_is_start(&fail));
	EXPECT_FALSE(fail.mas_flags & MA_STATE_PREALLOC);
	EXPECT_EQ(mt_validate(&t.mt), 0);
}

TEST(maple_tree, out_of_nodes_leaves_the_tree_unchanged)
{
	for (unsigned int flags : { 0u, (unsigned)MT_FLAGS_USE_RCU, (unsigned)MT_FLAGS_ALLOC_RANGE }) {
		Tree t(flags);
		Model m;
		for (unsigned long i = 0; i < 300; i++) {
			ASSERT_EQ(mtree_store_range(&t.mt, i * 5, i * 5 + 2, val(i), GFP_KERNEL), 0);
			m.store(i * 5, i * 5 + 2, val(i));
		}
		std::mt19937_64 rng(7);
		for (int k = 0; k < 200; k++) {
			unsigned long first = rng() % 1600, last = first + rng() % (k % 3 ? 8 : 400);
			mt_test_alloc_budget = rng() % 3;
			int ret = mtree_store_range(&t.mt, first, last, k % 4 ? val(1000 + k) : nullptr,
						    GFP_KERNEL);
			mt_test_alloc_budget = -1;
			if (ret == 0)
				m.store(first, last, k % 4 ? val(1000 + k) : nullptr);
			else
				ASSERT_EQ(ret, -ENOMEM);
			expect_same(&t.mt, m);
			if (HasFatalFailure())
				return;
		}
		/* A cursor store that cannot get a node reports it and changes nothing. */
		MA_STATE(mas, &t.mt, 3000, 3100);
		mtree_lock(&t.mt);
		mt_test_alloc_budget = 0;
		mas_store(&mas, val(5));
		mt_test_alloc_budget = -1;
		EXPECT_TRUE(mas_is_err(&mas) || mtree_load(&t.mt, 3050) == val(5));
		if (!mas_is_err(&mas))
			m.store(3000, 3100, val(5));
		mas_destroy(&mas);
		mtree_unlock(&t.mt);
		expect_same(&t.mt, m);
	}
}

TEST(maple_tree, stores_retry_with_a_sleeping_allocation)
{
	for (unsigned int flags : { 0u, (unsigned)MT_FLAGS_USE_RCU }) {
		Tree t(flags);
		Model m;
		mt_test_fail_nowait = true;
		for (unsigned long i = 0; i < 400; i++) {
			ASSERT_EQ(mtree_store_range(&t.mt, i * 7, i * 7 + 3, val(i), GFP_KERNEL), 0);
			m.store(i * 7, i * 7 + 3, val(i));
		}
		ASSERT_EQ(mtree_store_range(&t.mt, 100, 2000, nullptr, GFP_KERNEL), 0);
		m.store(100, 2000, nullptr);
		/* Without a sleeping mask the same stores fail cleanly. */
		EXPECT_EQ(mtree_store_range(&t.mt, 3, 5000, val(1), GFP_NOWAIT), -ENOMEM);
		mt_test_fail_nowait = false;
		expect_same(&t.mt, m);
	}
}

TEST(maple_tree, bulk_load_with_expected_entries)
{
	Tree t;
	MA_STATE(probe, &t.mt, 0, 0);
	ASSERT_EQ(mas_expected_entries(&probe, 100), 0);
	EXPECT_EQ(mas_allocated(&probe), 20ul);
	EXPECT_TRUE(probe.mas_flags & MA_STATE_BULK);
	mas_destroy(&probe);

	/* The first in-order split keeps the left leaf as full as it can. */
	{
		Tree b;
		MA_STATE(mas, &b.mt, 0, 0);
		mtree_lock(&b.mt);
		ASSERT_EQ(mas_expected_entries(&mas, 9), 0);
		for (unsigned long i = 0; i < 9; i++) {
			mas_set_range(&mas, i * 10, i * 10 + 5);
			mas_store(&mas, val(i));
		}
		mas_destroy(&mas);
		mtree_unlock(&b.mt);
		ASSERT_EQ(mt_height(&b.mt), 2u);
		MA_STATE(w, &b.mt, 0, 0);
		mas_walk(&w);
		EXPECT_EQ(w.max, 55ul);	/* offsets 0..10: six entries and five gaps */
		EXPECT_EQ(mt_validate(&b.mt), 0) << host_take_log();
	}

	for (unsigned long n = 1; n < 300; n += (n < 60 ? 1 : 37)) {
		Tree b;
		Model m;
		MA_STATE(mas, &b.mt, 0, 0);
		mtree_lock(&b.mt);
		ASSERT_EQ(mas_expected_entries(&mas, n), 0);
		for (unsigned long i = 0; i < n; i++) {
			mas_set_range(&mas, i * 10, i * 10 + 5);
			mas_store(&mas, val(i));
			ASSERT_FALSE(mas_is_err(&mas));
			m.store(i * 10, i * 10 + 5, val(i));
		}
		mas_destroy(&mas);
		mtree_unlock(&b.mt);
		expect_same(&b.mt, m);
		if (HasFatalFailure())
			return;
	}
}

TEST(maple_tree, destroy_and_external_lock)
{
	Tree t(MT_FLAGS_USE_RCU | MT_FLAGS_ALLOC_RANGE);
	for (unsigned long i = 0; i < 500; i++)
		ASSERT_EQ(mtree_store_range(&t.mt, i * 2, i * 2, val(i), GFP_KERNEL), 0);
	mtree_destroy(&t.mt);
	EXPECT_EQ(t.mt.ma_root, nullptr);
	EXPECT_EQ(t.mt.ma_flags, 0u);

	/* The owner's lock guards the tree; the locked calls must not spin on it. */
	static spinlock_t owner = __SPIN_LOCK_UNLOCKED(owner);
	Tree x(MT_FLAGS_LOCK_EXTERN);
	mt_set_external_lock(&x.mt, &owner);
	spin_lock(&owner);
	for (unsigned long i = 0; i < 100; i++)
		ASSERT_EQ(mtree_store_range(&x.mt, i * 4, i * 4 + 1, val(i), GFP_KERNEL), 0);
	EXPECT_EQ(mtree_erase(&x.mt, 41), val(10));
	mtree_destroy(&x.mt);
	spin_unlock(&owner);
}
