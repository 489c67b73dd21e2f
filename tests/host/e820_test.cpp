// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"
#include <tarvo/kernel.h>
#include <tarvo/ioport.h>
#include <tarvo/slab.h>
#include <uapi/tarvo/bootparam.h>
#include "arch/x86/include/asm/e820.h"

namespace {

struct Ent {
	u64 addr, size;
	u32 type;
	bool operator==(const Ent &o) const { return addr == o.addr && size == o.size && type == o.type; }
};

std::ostream &operator<<(std::ostream &os, const Ent &e)
{
	return os << "{" << std::hex << e.addr << "+" << e.size << " t" << std::dec << e.type << "}";
}

void load(std::initializer_list<Ent> ents)
{
	e820_table->nr_entries = 0;
	for (const Ent &e : ents)
		e820__range_add(e.addr, e.size, (enum e820_type)e.type);
}

void load(const std::vector<Ent> &ents)
{
	e820_table->nr_entries = 0;
	for (const Ent &e : ents)
		e820__range_add(e.addr, e.size, (enum e820_type)e.type);
}

std::vector<Ent> table()
{
	std::vector<Ent> v;
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const e820_entry &e = e820_table->entries[i];
		v.push_back({ e.addr, e.size, (u32)e.type });
	}
	return v;
}

class E820 : public ::testing::Test {
protected:
	void SetUp() override
	{
		e820_table->nr_entries = 0;
		userdef = 0;
		max_mem_size = ULLONG_MAX;
		host_take_log();
	}
};

bool nomerge(u32 t)
{
	return t == E820_TYPE_PRAM || t == E820_TYPE_SOFT_RESERVED;
}

/*
 * What the canonical form must be: between two consecutive change points the
 * largest type open wins; a new entry starts where that type changes, and at
 * every change point inside a persistent or soft-reserved stretch.
 */
std::vector<Ent> model_sanitize(const std::vector<Ent> &in)
{
	std::set<u64> points;
	for (const Ent &e : in)
		if (e.size) {
			points.insert(e.addr);
			points.insert(e.addr + e.size);
		}
	std::vector<u64> pts(points.begin(), points.end());
	std::vector<Ent> out;
	u32 last = 0;
	for (size_t k = 0; k + 1 < pts.size(); k++) {
		u32 t = 0;
		for (const Ent &e : in)
			if (e.size && e.addr <= pts[k] && e.addr + e.size > pts[k])
				t = (std::max)(t, e.type);
		if (t && t == last && !nomerge(t) && out.back().addr + out.back().size == pts[k])
			out.back().size += pts[k + 1] - pts[k];
		else if (t)
			out.push_back({ pts[k], pts[k + 1] - pts[k], t });
		last = t;
	}
	return out;
}

TEST_F(E820, sanitize_matches_the_model_over_random_overlapping_maps)
{
	const u32 types[] = { 1, 2, 3, 4, 5, 7, 12, 128, 0xefffffff, 6, 20 };
	std::mt19937_64 rng(0x820);
	for (int round = 0; round < 3000; round++) {
		std::vector<Ent> in;
		int n = 2 + rng() % 24;
		/* Narrow rounds make many exact coincidences of bounds. */
		u64 span = round % 3 == 0 ? 16 : 256;
		u64 base = round % 5 == 0 ? ULLONG_MAX - 4 * span : 0;
		for (int i = 0; i < n; i++) {
			u64 a = base + rng() % span, s = rng() % (span / 4 + 1);
			in.push_back({ a, s, types[rng() % (round % 2 ? 4 : std::size(types))] });
		}
		load(in);
		ASSERT_EQ(e820__update_table(e820_table), 0);
		ASSERT_EQ(table(), model_sanitize(in)) << "round " << round;
	}
}

TEST_F(E820, sanitize_edge_cases)
{
	/* RAM with reserved on top: RAM, reserved, RAM. */
	load({ { 0, 0x10000, 1 }, { 0x4000, 0x2000, 2 } });
	EXPECT_EQ(e820__update_table(e820_table), 0);
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x4000, 1 }, { 0x4000, 0x2000, 2 }, { 0x6000, 0xa000, 1 } }));

	/* Unsorted, adjacent RAM merges; adjacent legacy persistent stays apart. */
	load({ { 0x2000, 0x1000, 12 }, { 0x1000, 0x1000, 1 }, { 0x3000, 0x1000, 12 }, { 0, 0x1000, 1 } });
	EXPECT_EQ(e820__update_table(e820_table), 0);
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x2000, 1 }, { 0x2000, 0x1000, 12 }, { 0x3000, 0x1000, 12 } }));

	/* An empty entry vanishes; holes stay holes. */
	load({ { 0x5000, 0, 2 }, { 0, 0x1000, 1 }, { 0x8000, 0x1000, 1 } });
	EXPECT_EQ(e820__update_table(e820_table), 0);
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x1000, 1 }, { 0x8000, 0x1000, 1 } }));

	/* One entry, or an entry that wraps: refused and left as it was. */
	load({ { 0x1000, 0x1000, 1 } });
	EXPECT_EQ(e820__update_table(e820_table), -1);
	EXPECT_EQ(table().size(), 1u);
	load({ { 0, 0x1000, 1 }, { ULLONG_MAX - 0xfff, 0x2000, 2 } });
	EXPECT_EQ(e820__update_table(e820_table), -1);
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x1000, 1 }, { ULLONG_MAX - 0xfff, 0x2000, 2 } }));

	/* An entry that ends exactly at the top of the address space is fine. */
	load({ { 0, 0x1000, 1 }, { ULLONG_MAX - 0xfff, 0xfff, 2 } });
	EXPECT_EQ(e820__update_table(e820_table), 0);
	EXPECT_EQ(table().size(), 2u);
}

TEST_F(E820, full_table_drops_what_does_not_fit)
{
	for (u32 i = 0; i < E820_MAX_ENTRIES; i++)
		e820__range_add(2ull * i * 0x1000, 0x1000, E820_TYPE_RAM);
	host_take_log();
	e820__range_add(0x100000000ull, 0x1000, E820_TYPE_RAM);
	EXPECT_EQ(e820_table->nr_entries, (u32)E820_MAX_ENTRIES);
	EXPECT_NE(host_take_log().find("e820: too many entries; ignoring [mem 0x100000000-0x100000fff]"),
		  std::string::npos);
	/* A full table that needs no merging sanitizes to itself. */
	EXPECT_EQ(e820__update_table(e820_table), 0);
	EXPECT_EQ(e820_table->nr_entries, (u32)E820_MAX_ENTRIES);
}

TEST_F(E820, update_and_remove_split_an_entry_in_the_middle)
{
	load({ { 0, 0x10000, 1 }, { 0x20000, 0x1000, 2 } });
	EXPECT_EQ(e820__range_update(0x4000, 0x2000, E820_TYPE_RAM, E820_TYPE_RESERVED), 0x2000u);
	EXPECT_EQ(e820__update_table(e820_table), 0);
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x4000, 1 }, { 0x4000, 0x2000, 2 }, { 0x6000, 0xa000, 1 },
					      { 0x20000, 0x1000, 2 } }));

	load({ { 0, 0x10000, 1 }, { 0x20000, 0x1000, 2 } });
	EXPECT_EQ(e820__range_remove(0x4000, 0x2000, E820_TYPE_RAM, true), 0x2000u);
	EXPECT_EQ(e820__update_table(e820_table), 0);
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x4000, 1 }, { 0x6000, 0xa000, 1 }, { 0x20000, 0x1000, 2 } }));

	/* A size that runs past the top is cut at the top, not wrapped round. */
	load({ { 0, 0x10000, 1 }, { 0x20000, 0x1000, 1 } });
	EXPECT_EQ(e820__range_update(0x8000, ULLONG_MAX, E820_TYPE_RAM, E820_TYPE_UNUSABLE), 0x9000u);
	EXPECT_EQ(e820__range_remove(0, ULLONG_MAX, E820_TYPE_RAM, true), 0x8000u);
	EXPECT_EQ(e820__update_table(e820_table), 0);
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0x8000, 0x8000, 5 }, { 0x20000, 0x1000, 5 } }));
}

/* Retyping and removing against a map of one type per unit. */
TEST_F(E820, update_and_remove_match_the_model)
{
	const u32 types[] = { 1, 2, 3, 4, 5, 7, 128 };
	std::mt19937_64 rng(17);
	for (int round = 0; round < 1000; round++) {
		std::vector<Ent> in;
		for (int i = 0, n = 2 + rng() % 10; i < n; i++)
			in.push_back({ rng() % 128, 1 + rng() % 32, types[rng() % std::size(types)] });
		load(in);
		ASSERT_EQ(e820__update_table(e820_table), 0);
		std::vector<u32> unit(192, 0);
		for (const Ent &e : table())
			for (u64 a = e.addr; a < e.addr + e.size; a++)
				unit[a] = e.type;

		for (int op = 0; op < 4; op++) {
			u64 s = rng() % 180, len = rng() % 40;
			u32 from = types[rng() % 3], to = types[3 + rng() % 4];
			bool remove = rng() % 2, check = rng() % 4;
			u64 want = 0;
			for (u64 a = s; a < (std::min<u64>)(s + len, unit.size()); a++) {
				if (remove ? (check ? unit[a] == from : unit[a] != 0) : unit[a] == from) {
					want++;
					unit[a] = remove ? 0 : to;
				}
			}
			u64 got = remove ? e820__range_remove(s, len, (enum e820_type)from, check)
					 : e820__range_update(s, len, (enum e820_type)from, (enum e820_type)to);
			ASSERT_EQ(got, want) << "round " << round;
		}
		std::vector<Ent> expect;
		for (u64 a = 0; a < unit.size(); a++) {
			if (!unit[a])
				continue;
			if (!expect.empty() && expect.back().type == unit[a] && expect.back().addr + expect.back().size == a)
				expect.back().size++;
			else
				expect.push_back({ a, 1, unit[a] });
		}
		if (e820_table->nr_entries >= 2)
			ASSERT_EQ(e820__update_table(e820_table), 0);
		std::vector<Ent> got;
		for (const Ent &e : table())
			if (e.size)
				got.push_back(e);
		ASSERT_EQ(got, expect) << "round " << round;
	}
}

TEST_F(E820, end_of_ram_counts_whole_pages_below_the_limit)
{
	struct Case {
		std::vector<Ent> map;
		unsigned long end_pfn, low_end_pfn;
	} cases[] = {
		/* Ends on a page boundary exactly at 4 GiB. */
		{ { { 0, 0x9f000, 1 }, { 0x100000, 0xfff00000, 1 } }, 0x100000, 0x100000 },
		/* A partial last page does not count. */
		{ { { 0, 0x9f000, 1 }, { 0x100000, 0x7fe0800, 1 } }, 0x80e0, 0x80e0 },
		/* RAM crossing 4 GiB: the low end is the limit. */
		{ { { 0, 0x9f000, 1 }, { 0x100000, 0x13ff00000, 1 }, { 0x240000000, 0x1000, 2 } }, 0x140000, 0x100000 },
		/* RAM starting at 4 GiB does not count below it. */
		{ { { 0, 0x80000000, 1 }, { 0xfec00000, 0x1000, 2 }, { 0x100000000, 0x40000000, 1 } }, 0x140000,
		  0x80000 },
		/* Beyond the addressable range: capped. */
		{ { { 0, 0x1000, 1 }, { 1ull << 45, 1ull << 46, 1 } }, 1ul << 34, 1 },
	};
	for (const Case &c : cases) {
		load(c.map);
		EXPECT_EQ(e820__end_of_ram_pfn(), c.end_pfn);
		EXPECT_EQ(e820__end_of_low_ram_pfn(), c.low_end_pfn);
	}
	host_take_log();
	load({ { 0, 0x100000000, 1 } });
	e820__end_of_ram_pfn();
	EXPECT_EQ(host_take_log(), "e820: last_pfn = 0x100000 max_arch_pfn = 0x400000000\n");
}

TEST_F(E820, coverage_queries)
{
	load({ { 0, 0x9f000, 1 }, { 0x9f000, 0x1000, 2 }, { 0x100000, 0x100000, 1 }, { 0x200000, 0x1000, 3 } });
	EXPECT_TRUE(e820__mapped_all(0, 0xa0000, (enum e820_type)0));
	EXPECT_FALSE(e820__mapped_all(0, 0xa0000, E820_TYPE_RAM));
	EXPECT_FALSE(e820__mapped_all(0x9f000, 0x100001, (enum e820_type)0));
	EXPECT_TRUE(e820__mapped_any(0x9f000, 0x100001, E820_TYPE_RAM));
	EXPECT_FALSE(e820__mapped_any(0xa0000, 0x100000, (enum e820_type)0));
	EXPECT_EQ(e820__get_entry_type(0x9f800, 0x9f900), E820_TYPE_RESERVED);
	EXPECT_EQ(e820__get_entry_type(0x1ff000, 0x200800), E820_TYPE_ACPI);
	EXPECT_EQ(e820__get_entry_type(0xa0000, 0xa1000), -EINVAL);
}

/* Applies a "memmap=" or "mem=" value, then the end of the early options. */
std::vector<Ent> apply(int (*parse)(char *), const char *value)
{
	std::string copy = value;
	parse(copy.data());
	e820__finish_early_params();
	return table();
}

TEST_F(E820, map_options_change_the_map)
{
	const std::vector<Ent> firmware = { { 0, 0x9fc00, 1 }, { 0x9fc00, 0x400, 2 }, { 0xf0000, 0x10000, 2 },
					    { 0x100000, 0x7ee0000, 1 }, { 0x7fe0000, 0x20000, 2 },
					    { 0x100000000, 0x40000000, 1 } };
	struct Case {
		int (*parse)(char *);
		const char *value;
		std::vector<Ent> map;
		bool userdef;
	} cases[] = {
		{ parse_memopt, "128M",
		  { { 0, 0x9fc00, 1 }, { 0x9fc00, 0x400, 2 }, { 0xf0000, 0x10000, 2 }, { 0x100000, 0x7ee0000, 1 },
		    { 0x7fe0000, 0x20000, 2 } },
		  true },
		{ parse_memopt, "64M",
		  { { 0, 0x9fc00, 1 }, { 0x9fc00, 0x400, 2 }, { 0xf0000, 0x10000, 2 }, { 0x100000, 0x3f00000, 1 },
		    { 0x7fe0000, 0x20000, 2 } },
		  true },
		{ parse_memopt, "0", firmware, false },
		{ parse_memopt, "nopentium", firmware, false },
		{ parse_memopt, "", firmware, false },
		{ parse_memmap_opt, "exactmap,640K@0,1G@1M", { { 0, 0xa0000, 1 }, { 0x100000, 0x40000000, 1 } }, true },
		{ parse_memmap_opt, "16M$0x2000000",
		  { { 0, 0x9fc00, 1 }, { 0x9fc00, 0x400, 2 }, { 0xf0000, 0x10000, 2 }, { 0x100000, 0x1f00000, 1 },
		    { 0x2000000, 0x1000000, 2 }, { 0x3000000, 0x4fe0000, 1 }, { 0x7fe0000, 0x20000, 2 },
		    { 0x100000000, 0x40000000, 1 } },
		  true },
		{ parse_memmap_opt, "64M%0x100000000-1+2",
		  { { 0, 0x9fc00, 1 }, { 0x9fc00, 0x400, 2 }, { 0xf0000, 0x10000, 2 }, { 0x100000, 0x7ee0000, 1 },
		    { 0x7fe0000, 0x20000, 2 }, { 0x100000000, 0x4000000, 2 }, { 0x104000000, 0x3c000000, 1 } },
		  true },
		{ parse_memmap_opt, "1M%0xf0000",
		  { { 0, 0x9fc00, 1 }, { 0x9fc00, 0x400, 2 }, { 0x1f0000, 0x7df0000, 1 }, { 0x7fe0000, 0x20000, 2 },
		    { 0x100000000, 0x40000000, 1 } },
		  true },
		{ parse_memmap_opt, "64K%0x100000-2", firmware, true },
		{ parse_memmap_opt, "1M%0x10000000+3",
		  { { 0, 0x9fc00, 1 }, { 0x9fc00, 0x400, 2 }, { 0xf0000, 0x10000, 2 }, { 0x100000, 0x7ee0000, 1 },
		    { 0x7fe0000, 0x20000, 2 }, { 0x10000000, 0x100000, 3 }, { 0x100000000, 0x40000000, 1 } },
		  true },
		{ parse_memmap_opt, "4K#0x5000,4K!0x200000000",
		  { { 0, 0x5000, 1 }, { 0x5000, 0x1000, 3 }, { 0x6000, 0x99c00, 1 }, { 0x9fc00, 0x400, 2 },
		    { 0xf0000, 0x10000, 2 }, { 0x100000, 0x7ee0000, 1 }, { 0x7fe0000, 0x20000, 2 },
		    { 0x100000000, 0x40000000, 1 }, { 0x200000000, 0x1000, 12 } },
		  true },
		{ parse_memmap_opt, "2G",
		  { { 0, 0x9fc00, 1 }, { 0x9fc00, 0x400, 2 }, { 0xf0000, 0x10000, 2 }, { 0x100000, 0x7ee0000, 1 },
		    { 0x7fe0000, 0x20000, 2 } },
		  true },
		/* Malformed items change nothing. */
		{ parse_memmap_opt, "16M$,16Mx0,16M@0x1000000junk,0,64M%0x0-1+2x,64M%0-x,1M%0+4294967298,x", firmware,
		  false },
		/* One entry is a map; a range that wraps is malformed. */
		{ parse_memmap_opt, "exactmap,1G@0,16E@0xffffffffffff0000,4K%0xfffffffffffff000",
		  { { 0, 0x40000000, 1 } }, true },
		/* Retyping a range to its own type leaves it as it is. */
		{ parse_memmap_opt, "1M%0x100000-1+1", firmware, true },
	};
	for (const Case &c : cases) {
		SetUp();
		load(firmware);
		EXPECT_EQ(apply(c.parse, c.value), c.map) << c.value;
		EXPECT_EQ(userdef != 0, c.userdef) << c.value;
	}
	/* "mem=" also bounds later memory hot-add; "memmap=SIZE" does not. */
	SetUp();
	load(firmware);
	apply(parse_memopt, "1G");
	EXPECT_EQ(max_mem_size, 1ull << 30);
	SetUp();
	load(firmware);
	apply(parse_memmap_opt, "1G");
	EXPECT_EQ(max_mem_size, ULLONG_MAX);
}

TEST_F(E820, user_map_without_memory_stops_the_start)
{
	load({ { 0, 0x9fc00, 1 }, { 0x100000, 0xff00000, 1 } });
	EXPECT_DEATH(apply(parse_memmap_opt, "exactmap"), "Invalid user supplied memory map");
}

TEST_F(E820, user_map_is_printed)
{
	load({ { 0, 0x9fc00, 1 }, { 0x100000, 0xff00000, 1 } });
	host_take_log();
	apply(parse_memmap_opt, "16M$0x2000000");
	std::string log = host_take_log();
	EXPECT_NE(log.find("e820: user-defined physical RAM map:\n"
			   "user: [mem 0x0000000000000000-0x000000000009fbff] usable\n"
			   "user: [mem 0x0000000000100000-0x0000000001ffffff] usable\n"
			   "user: [mem 0x0000000002000000-0x0000000002ffffff] reserved\n"
			   "user: [mem 0x0000000003000000-0x000000000fffffff] usable\n"),
		  std::string::npos)
		<< log;
	/* Nothing is printed when no option changed the map. */
	e820__finish_early_params();
	userdef = 0;
	host_take_log();
	e820__finish_early_params();
	EXPECT_EQ(host_take_log(), "");
}

TEST_F(E820, loader_map_or_the_two_entry_fallback)
{
	boot_params bp = {};
	bp.alt_mem_k = 0x3fc00;
	bp.screen_info.ext_mem_k = 0xfc00;
	/* One entry is not a map: the larger of the two older sizes is used. */
	bp.e820_entries = 1;
	bp.e820_table[0] = { 0, 0x1000, 1 };
	EXPECT_STREQ(e820__memory_setup_from(&bp), "BIOS-e801");
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x9f000, 1 }, { 0x100000, 0xff00000, 1 } }));

	e820_table->nr_entries = 0;
	bp.alt_mem_k = 0xfc00;
	bp.e820_entries = 3;
	bp.e820_table[1] = { 0x100000, 0x1000, 1 };
	bp.e820_table[2] = { ULLONG_MAX, 2, 2 };	/* wraps */
	EXPECT_STREQ(e820__memory_setup_from(&bp), "BIOS-88");
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x9f000, 1 }, { 0x100000, 0x3f00000, 1 } }));

	/* A real map is sorted and merged; empty entries vanish. */
	e820_table->nr_entries = 0;
	bp.e820_entries = 4;
	bp.e820_table[0] = { 0x100000, 0x7f00000, 1 };
	bp.e820_table[1] = { 0, 0x9fc00, 1 };
	bp.e820_table[2] = { 0x8000000, 0x1000000, 1 };
	bp.e820_table[3] = { 0x50000000, 0, 2 };
	EXPECT_STREQ(e820__memory_setup_from(&bp), "BIOS-e820");
	EXPECT_EQ(table(), (std::vector<Ent>{ { 0, 0x9fc00, 1 }, { 0x100000, 0x8f00000, 1 } }));
}

TEST_F(E820, pci_gap_is_the_largest_hole_below_4g)
{
	unsigned long start = 0, size = 0;
	load({ { 0, 0x9f000, 1 }, { 0x100000, 0x7ef00000, 1 }, { 0xb0000000, 0x10000000, 2 },
	       { 0xfec00000, 0x1000, 2 }, { 0x100000000, 0x40000000, 1 } });
	ASSERT_TRUE(e820_search_gap(&start, &size));
	EXPECT_EQ(start, 0xc0000000ul);
	EXPECT_EQ(size, 0x3ec00000ul);
	/* Two equal holes: the lower one. */
	load({ { 0, 0x10000000, 1 }, { 0x20000000, 0x10000000, 2 }, { 0x40000000, 0xc0000000, 2 } });
	ASSERT_TRUE(e820_search_gap(&start, &size));
	EXPECT_EQ(start, 0x10000000ul);
	/* No hole of 4 MiB below 4 GiB. */
	load({ { 0, 0xfff00000, 1 }, { 0xfff00000, 0x100000, 2 } });
	EXPECT_FALSE(e820_search_gap(&start, &size));
}

struct TreeNode {
	u64 start, end;
	std::vector<TreeNode> children;
	bool operator==(const TreeNode &o) const
	{
		return start == o.start && end == o.end && children == o.children;
	}
};

std::vector<TreeNode> tree(const resource *parent)
{
	std::vector<TreeNode> v;
	for (const resource *r = parent->child; r; r = r->sibling) {
		EXPECT_EQ(r->parent, parent);
		v.push_back({ r->start, r->end, tree(r) });
	}
	return v;
}

TEST(resource_tree, insert_nests_and_conflicts_are_refused)
{
	resource root = { 0, 0xffff, "root", IORESOURCE_MEM };
	resource a = { 0x1000, 0x1fff, "a" }, b = { 0x3000, 0x3fff, "b" }, c = { 0x4000, 0x4fff, "c" };
	ASSERT_EQ(request_resource(&root, &b), 0);
	ASSERT_EQ(request_resource(&root, &a), 0);
	ASSERT_EQ(request_resource(&root, &c), 0);
	resource dup = { 0x1800, 0x27ff, "dup" };
	EXPECT_EQ(request_resource(&root, &dup), -EBUSY);
	/* Inserting over b and c makes them its children. */
	resource bc = { 0x2000, 0x5fff, "bc" };
	ASSERT_EQ(insert_resource(&root, &bc), 0);
	/* Inside b: lands below it. */
	resource inb = { 0x3100, 0x31ff, "inb" };
	ASSERT_EQ(insert_resource(&root, &inb), 0);
	/* Straddling a's end: refused. */
	resource straddle = { 0x1f00, 0x20ff, "straddle" };
	EXPECT_EQ(insert_resource(&root, &straddle), -EBUSY);
	resource outside = { 0xf000, 0x10000, "outside" };
	EXPECT_EQ(insert_resource(&root, &outside), -EBUSY);
	EXPECT_EQ(tree(&root),
		  (std::vector<TreeNode>{ { 0x1000, 0x1fff, {} },
					  { 0x2000, 0x5fff,
					    { { 0x3000, 0x3fff, { { 0x3100, 0x31ff, {} } } }, { 0x4000, 0x4fff, {} } } } }));

	/* Expand to fit widens over what it straddles. */
	ASSERT_EQ(straddle.parent, nullptr);
	insert_resource_expand_to_fit(&root, &straddle);
	EXPECT_EQ(straddle.start, 0x1000u);
	EXPECT_EQ(straddle.end, 0x5fffu);
	EXPECT_EQ(tree(&root), (std::vector<TreeNode>{ { 0x1000, 0x5fff,
							  { { 0x1000, 0x1fff, {} },
							    { 0x2000, 0x5fff,
							      { { 0x3000, 0x3fff, { { 0x3100, 0x31ff, {} } } },
								{ 0x4000, 0x4fff, {} } } } } } }));
}

TEST(resource_tree, reserve_with_split_fills_around_what_is_there)
{
	resource root = { 0, 0xffff, "root", IORESOURCE_MEM };
	resource a = { 0x2000, 0x2fff, "a" }, b = { 0x5000, 0x5fff, "b" };
	ASSERT_EQ(request_resource(&root, &a), 0);
	ASSERT_EQ(request_resource(&root, &b), 0);
	reserve_region_with_split(&root, 0x1000, 0x6fff, "buffer");
	EXPECT_EQ(tree(&root), (std::vector<TreeNode>{ { 0x1000, 0x1fff, {} },
							{ 0x2000, 0x2fff, {} },
							{ 0x3000, 0x4fff, {} },
							{ 0x5000, 0x5fff, {} },
							{ 0x6000, 0x6fff, {} } }));
	for (const resource *r = root.child; r; r = r->sibling)
		if (r != &a && r != &b)
			EXPECT_STREQ(r->name, "buffer");
	/* Wholly covered: nothing new. */
	reserve_region_with_split(&root, 0x2100, 0x21ff, "buffer");
	EXPECT_EQ(tree(&root).size(), 5u);
	for (resource *r = root.child, *next; r; r = next) {
		next = r->sibling;
		if (r != &a && r != &b)
			kfree(r);
	}
}

} // namespace
