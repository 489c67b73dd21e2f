// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <random>
#include <set>
#include "tests/host/host_layer.h"

#include <tarvo/range.h>

namespace {

TEST(range_list, merge_absorbs_overlapping_and_touching_ranges)
{
	range r[4] = {};
	int n = add_range(r, 4, 0, 0, 10);
	n = add_range(r, 4, n, 20, 30);
	EXPECT_EQ(add_range(r, 4, n, 5, 5), n) << "empty ranges are not added";
	n = add_range_with_merge(r, 4, n, 10, 20);
	ASSERT_EQ(n, 1);
	EXPECT_EQ(r[0].start, 0u);
	EXPECT_EQ(r[0].end, 30u);
	EXPECT_EQ(r[1].end, 0u) << "vacated slots are cleared";
	/* A full list takes nothing more. */
	range full[1] = { { 0, 1 } };
	EXPECT_EQ(add_range(full, 1, 1, 5, 6), 1);
}

TEST(range_list, subtraction_and_compaction)
{
	range one[1] = { { 0, 10 } };
	host_take_log();
	subtract_range(one, 1, 5, 6);
	EXPECT_EQ(one[0].end, 5u) << "the tail is lost without a free slot";
	EXPECT_NE(host_take_log().find("subtract_range: run out of slot in ranges"), std::string::npos);

	range r[4] = { {}, { 5, 6 }, {}, { 1, 2 } };
	ASSERT_EQ(clean_sort_range(r, 4), 2);
	EXPECT_EQ(r[0].start, 1u);
	EXPECT_EQ(r[1].start, 5u);
	EXPECT_EQ(r[2].end, 0u);
	EXPECT_EQ(r[3].end, 0u);
}

/* Random adds, merges and cuts against a set of covered units. */
TEST(range_list, random_operations_cover_what_a_model_covers)
{
	std::mt19937 rng(7);
	for (int round = 0; round < 200; round++) {
		range r[32] = {};
		std::set<unsigned> model;
		int n = 0;
		for (int op = 0; op < 12; op++) {
			unsigned a = rng() % 200, b = a + rng() % 40;
			if (rng() % 3) {
				n = add_range_with_merge(r, 32, n, a, b);
				for (unsigned x = a; x < b; x++)
					model.insert(x);
			} else {
				subtract_range(r, 32, a, b);
				n = clean_sort_range(r, 32);
				for (unsigned x = a; x < b; x++)
					model.erase(x);
			}
		}
		std::set<unsigned> got;
		for (const auto &e : r)
			for (u64 x = e.start; x < e.end; x++)
				got.insert((unsigned)x);
		ASSERT_EQ(got, model) << "round " << round;
	}
}

} // namespace
