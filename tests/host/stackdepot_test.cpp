// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/stackdepot.h>

namespace {
class stack_depot_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		host_reset_state();
		ASSERT_EQ(stack_depot_init(), 0);
	}
	/* A stack nobody else saved: seeded by a per-test counter. */
	std::vector<unsigned long> fresh_stack(unsigned int n)
	{
		static unsigned long seed = 0x1000;
		std::vector<unsigned long> v;
		for (unsigned int i = 0; i < n; i++)
			v.push_back(0xffffffff81000000UL + (++seed) * 16);
		return v;
	}
};

unsigned int slab_of(depot_stack_handle_t h) { return h & 0xffff; }
unsigned int offset_of(depot_stack_handle_t h) { return (h >> 16) & 0x3ff; }
} // namespace

TEST_F(stack_depot_test, same_stack_gets_same_handle_and_extra_bits_ride_along)
{
	auto s = fresh_stack(8);
	depot_stack_handle_t a = stack_depot_save(s.data(), s.size(), GFP_KERNEL);
	depot_stack_handle_t b = stack_depot_save(s.data(), s.size(), GFP_KERNEL);
	depot_stack_handle_t c = __stack_depot_save(s.data(), s.size(), 21, GFP_KERNEL, true);
	ASSERT_NE(a, 0u);
	EXPECT_TRUE(a & (1u << 26));
	EXPECT_EQ(a, b);
	EXPECT_EQ(c & ~(0x1fu << 27), a);
	EXPECT_EQ(stack_depot_get_extra_bits(c), 21u);

	unsigned long *entries;
	ASSERT_EQ(stack_depot_fetch(c, &entries), 8u);
	EXPECT_TRUE(std::equal(s.begin(), s.end(), entries));

	/* A different stack, even a prefix, is another record. */
	depot_stack_handle_t d = stack_depot_save(s.data(), 7, GFP_KERNEL);
	EXPECT_NE(d, a);
	EXPECT_EQ(stack_depot_fetch(d, &entries), 7u);
}

TEST_F(stack_depot_test, empty_stack_yields_only_the_extra_bits)
{
	unsigned long none[1] = { 0 };
	EXPECT_EQ(__stack_depot_save(none, 0, 3, GFP_KERNEL, true), 3u << 27);
	EXPECT_EQ(stack_depot_save(none, 0, GFP_KERNEL), 0u);

	unsigned long *entries = (unsigned long *)1;
	EXPECT_EQ(stack_depot_fetch(0, &entries), 0u);
	EXPECT_EQ(entries, nullptr);
	EXPECT_EQ(stack_depot_fetch(3u << 27, &entries), 0u);

	char buf[16] = "untouched";
	EXPECT_EQ(stack_depot_snprint(0, buf, sizeof(buf), 4), 0);
	EXPECT_STREQ(buf, "untouched");
}

TEST_F(stack_depot_test, records_pack_in_sixteen_byte_units_and_spill_to_the_next_slab)
{
	/* A 3-entry record takes 24 + 24 = 48 bytes: three units. */
	auto first = fresh_stack(3);
	depot_stack_handle_t prev = stack_depot_save(first.data(), 3, GFP_KERNEL);
	ASSERT_NE(prev, 0u);
	bool spilled = false;
	for (int i = 0; i < 400 && !spilled; i++) {
		auto s = fresh_stack(3);
		depot_stack_handle_t h = stack_depot_save(s.data(), 3, GFP_KERNEL);
		ASSERT_NE(h, 0u);
		if (slab_of(h) == slab_of(prev)) {
			EXPECT_EQ(offset_of(h), offset_of(prev) + 3);
		} else {
			/* 16384 / 48 leaves a tail too small for another record. */
			EXPECT_EQ(slab_of(h), slab_of(prev) + 1);
			EXPECT_EQ(offset_of(h), 0u);
			EXPECT_GT((offset_of(prev) + 3) * 16 + 48, 16384u);
			spilled = true;
		}
		prev = h;
	}
	EXPECT_TRUE(spilled);
}

TEST_F(stack_depot_test, stack_larger_than_a_slab_is_refused)
{
	auto huge = fresh_stack(2100); /* 24 + 16800 bytes */
	EXPECT_EQ(stack_depot_save(huge.data(), huge.size(), GFP_KERNEL), 0u);
	/* The depot still works afterwards. */
	auto s = fresh_stack(2);
	EXPECT_NE(stack_depot_save(s.data(), 2, GFP_KERNEL), 0u);
}

TEST_F(stack_depot_test, without_permission_to_allocate_only_existing_slabs_are_used)
{
	/* Once anything is stored, a slab is kept ready... */
	auto warm = fresh_stack(4);
	ASSERT_NE(stack_depot_save(warm.data(), 4, GFP_KERNEL), 0u);
	/* ...so a save that may not allocate still finds room. */
	auto s = fresh_stack(4);
	depot_stack_handle_t h = __stack_depot_save(s.data(), 4, 0, GFP_ATOMIC, false);
	EXPECT_NE(h, 0u);
	EXPECT_EQ(stack_depot_save(s.data(), 4, GFP_KERNEL), h);
}

TEST_F(stack_depot_test, bad_slab_index_warns_and_fetches_nothing)
{
	unsigned long *entries;
	depot_stack_handle_t bad = (1u << 26) | 8000;
	EXPECT_EQ(stack_depot_fetch(bad, &entries), 0u);
	EXPECT_EQ(entries, nullptr);
	EXPECT_EQ(host_warn_count(), 1);
	EXPECT_NE(host_take_log().find("out of bounds"), std::string::npos);
}

TEST_F(stack_depot_test, snprint_indents_each_frame)
{
	auto s = fresh_stack(2);
	depot_stack_handle_t h = stack_depot_save(s.data(), 2, GFP_KERNEL);
	char buf[256];
	int n = stack_depot_snprint(h, buf, sizeof(buf), 2);
	ASSERT_GT(n, 0);
	EXPECT_EQ((size_t)n, strlen(buf));
	std::string text(buf);
	EXPECT_EQ(text.compare(0, 3, "   "), 0);
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
	/* A short buffer: the full length is still reported. */
	char small[8];
	EXPECT_EQ(stack_depot_snprint(h, small, sizeof(small), 2), n);
}
