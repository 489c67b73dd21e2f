// SPDX-License-Identifier: GPL-2.0
#include <cstdint>
#include <map>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"
#include "tests/host/host_pages.h"

#include <tarvo/generic-radix-tree.h>

namespace {

/* 24 bytes: 170 to a page with 16 bytes left over, so objects must not straddle. */
struct obj24 {
	u64 a, b, c;
};

unsigned int depth_of(struct __genradix *t) { return (unsigned long)t->root & 7; }
void *node_of(struct __genradix *t) { return (void *)((unsigned long)t->root & ~7UL); }

class GenradixTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		host_reset_state();
		pages_before = host_pages_in_use();
	}
	void TearDown() override
	{
		host_fail_page_alloc_after(-1);
		EXPECT_EQ(host_pages_in_use(), pages_before) << "pages leaked";
	}
	long pages_before;
};

} // namespace

TEST_F(GenradixTest, tree_grows_one_level_per_512_fold_of_offset)
{
	struct __genradix t = { nullptr };

	EXPECT_EQ(__genradix_ptr(&t, 0), nullptr);
	u8 *p0 = (u8 *)__genradix_ptr_alloc(&t, 0, GFP_KERNEL);
	ASSERT_NE(p0, nullptr);
	EXPECT_EQ(depth_of(&t), 0u);
	EXPECT_EQ(node_of(&t), p0);
	EXPECT_EQ(__genradix_ptr(&t, 4095), p0 + 4095);
	EXPECT_EQ(__genradix_ptr(&t, 4096), nullptr);

	u8 *p1 = (u8 *)__genradix_ptr_alloc(&t, 4096, GFP_KERNEL);
	ASSERT_NE(p1, nullptr);
	EXPECT_EQ(depth_of(&t), 1u);
	EXPECT_EQ(((void **)node_of(&t))[0], p0);
	EXPECT_EQ(__genradix_ptr(&t, 0), p0);

	ASSERT_NE(__genradix_ptr_alloc(&t, 1UL << 21, GFP_KERNEL), nullptr);
	EXPECT_EQ(depth_of(&t), 2u);
	EXPECT_EQ(__genradix_ptr(&t, 4096 + 7), p1 + 7);
	EXPECT_EQ(__genradix_ptr(&t, 8192), nullptr);
	EXPECT_EQ(__genradix_ptr(&t, SIZE_MAX), nullptr);

	/* The top of the address space takes six levels. */
	u8 *top = (u8 *)__genradix_ptr_alloc(&t, SIZE_MAX, GFP_KERNEL);
	ASSERT_NE(top, nullptr);
	EXPECT_EQ(depth_of(&t), 6u);
	EXPECT_EQ(__genradix_ptr(&t, SIZE_MAX), top);
	EXPECT_EQ(__genradix_ptr(&t, 0), p0);

	__genradix_free(&t);
	EXPECT_EQ(t.root, nullptr);
	EXPECT_EQ(__genradix_ptr(&t, 0), nullptr);
}

TEST_F(GenradixTest, objects_never_straddle_pages_and_keep_their_values)
{
	GENRADIX(struct obj24) r;
	genradix_init(&r);
	std::mt19937_64 rng(5);
	std::map<size_t, u64> ref;

	for (int i = 0; i < 3000; i++) {
		size_t idx = rng() % 2 ? rng() % 5000 : rng() % 400000;
		struct obj24 *o = genradix_ptr_alloc(&r, idx, GFP_KERNEL);
		ASSERT_NE(o, nullptr);
		uintptr_t off = (uintptr_t)o & 4095;
		ASSERT_LE(off + sizeof(*o), 4096u) << idx;
		ASSERT_EQ(off % sizeof(*o), 0u);
		o->a = idx;
		o->b = rng();
		ref[idx] = o->b;
	}
	for (auto &[idx, b] : ref) {
		struct obj24 *o = genradix_ptr(&r, idx);
		ASSERT_NE(o, nullptr);
		ASSERT_EQ(o->a, idx);
		ASSERT_EQ(o->b, b);
	}
	/* Neighbouring objects are distinct. */
	EXPECT_EQ((char *)genradix_ptr(&r, 1) - (char *)genradix_ptr(&r, 0), 24);

	/* Iteration visits every object in allocated pages, in order. */
	struct genradix_iter iter;
	struct obj24 *o;
	size_t seen = 0, last = 0;
	bool first = true;
	genradix_for_each(&r, iter, o) {
		ASSERT_TRUE(first || iter.pos > last);
		first = false;
		last = iter.pos;
		ASSERT_EQ(genradix_ptr(&r, iter.pos), o);
		if (o->a == iter.pos && ref.count(iter.pos))
			seen++;
	}
	EXPECT_EQ(seen, ref.size());
	genradix_free(&r);
}

TEST_F(GenradixTest, iterator_jumps_over_missing_pages)
{
	GENRADIX(u32) r;
	genradix_init(&r);
	const size_t per_page = 4096 / sizeof(u32);
	ASSERT_NE(genradix_ptr_alloc(&r, 5, GFP_KERNEL), nullptr);
	ASSERT_NE(genradix_ptr_alloc(&r, 1000 * per_page + 3, GFP_KERNEL), nullptr);

	struct genradix_iter iter = genradix_iter_init(&r, 0);
	std::vector<size_t> positions;
	u32 *p;
	while ((p = genradix_iter_peek(&iter, &r)) != nullptr) {
		positions.push_back(iter.pos);
		genradix_iter_advance(&iter, &r);
	}
	ASSERT_EQ(positions.size(), 2 * per_page);
	EXPECT_EQ(positions[per_page - 1], per_page - 1);
	EXPECT_EQ(positions[per_page], 1000 * per_page);
	EXPECT_EQ(positions.back(), 1001 * per_page - 1);

	/* Starting past the last page finds nothing. */
	iter = genradix_iter_init(&r, 1001 * per_page);
	EXPECT_EQ(genradix_iter_peek(&iter, &r), nullptr);
	genradix_free(&r);
}

TEST_F(GenradixTest, iterator_at_the_top_of_the_address_space_ends)
{
	struct __genradix t = { nullptr };
	ASSERT_NE(__genradix_ptr_alloc(&t, SIZE_MAX - 100, GFP_KERNEL), nullptr);
	struct genradix_iter iter = { .offset = SIZE_MAX - 4095, .pos = 0 };
	size_t n = 0;
	while (__genradix_iter_peek(&iter, &t, 4096)) {
		__genradix_iter_advance(&iter, 1);
		ASSERT_LT(++n, 5000u);
	}
	/* All-ones is the end marker, so a one-byte object there is never visited. */
	EXPECT_EQ(n, 4095u);
	EXPECT_EQ(iter.offset, SIZE_MAX);
	__genradix_free(&t);
}

TEST_F(GenradixTest, prealloc_makes_every_page_of_the_range)
{
	GENRADIX(struct obj24) r;
	genradix_init(&r);
	long before = host_pages_in_use();
	EXPECT_EQ(__genradix_prealloc(&r.tree, 0, GFP_KERNEL), 0);
	EXPECT_EQ(host_pages_in_use(), before);

	ASSERT_EQ(genradix_prealloc(&r, 1000, GFP_KERNEL), 0);
	for (size_t i = 0; i <= 1000; i++)
		ASSERT_NE(genradix_ptr(&r, i), nullptr) << i;
	/* 6 leaves for 1001 objects of 170 per page, and their parent. */
	EXPECT_EQ(host_pages_in_use(), before + 7);
	genradix_free(&r);
}

TEST_F(GenradixTest, allocation_failure_returns_null_and_keeps_tree)
{
	struct __genradix t = { nullptr };
	ASSERT_NE(__genradix_ptr_alloc(&t, 0, GFP_KERNEL), nullptr);

	host_fail_page_alloc_after(0);
	EXPECT_EQ(__genradix_ptr_alloc(&t, 1UL << 30, GFP_KERNEL), nullptr);
	EXPECT_EQ(__genradix_prealloc(&t, 3 * 4096, GFP_KERNEL), -ENOMEM);
	/* One page for the new level, then none for the leaf. */
	host_fail_page_alloc_after(1);
	EXPECT_EQ(__genradix_ptr_alloc(&t, 4096, GFP_KERNEL), nullptr);
	host_fail_page_alloc_after(-1);
	EXPECT_NE(__genradix_ptr(&t, 0), nullptr);
	EXPECT_EQ(__genradix_ptr(&t, 4096), nullptr);
	EXPECT_NE(__genradix_ptr_alloc(&t, 4096, GFP_KERNEL), nullptr);
	__genradix_free(&t);
}
