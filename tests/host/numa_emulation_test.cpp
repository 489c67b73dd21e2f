// SPDX-License-Identifier: GPL-2.0
/*
 * Emulated nodes: the forms of "numa=fake=" over a made-up memory map, with
 * the physical distance table and the distance setter standing in for the
 * node code around them.
 */
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "tests/host/host_layer.h"
#include <tarvo/kernel.h>
#include "arch/x86/include/asm/numa.h"

unsigned long max_pfn;

namespace {

constexpr u64 M = 1ULL << 20, G = 1ULL << 30;

struct Range {
	u64 start, end;
};
struct Blk {
	int nid;
	u64 start, end;
	bool operator==(const Blk &o) const { return nid == o.nid && start == o.start && end == o.end; }
};
std::ostream &operator<<(std::ostream &os, const Blk &b)
{
	return os << "{" << b.nid << " " << std::hex << b.start << "-" << b.end << std::dec << "}";
}

std::vector<Range> ram;
std::vector<u8> phys_dist;
int phys_cnt;
std::map<std::pair<int, int>, int> dist_set;

} // namespace

extern "C" unsigned long absent_pages_in_range(unsigned long start_pfn, unsigned long end_pfn)
{
	unsigned long present = 0;
	for (const Range &r : ram) {
		unsigned long s = std::max<unsigned long>(start_pfn, r.start >> 12), e = std::min<unsigned long>(end_pfn, r.end >> 12);
		if (s < e)
			present += e - s;
	}
	return end_pfn - start_pfn - present;
}

int __node_distance(int from, int to)
{
	if (from >= phys_cnt || to >= phys_cnt)
		return from == to ? LOCAL_DISTANCE : REMOTE_DISTANCE;
	return phys_dist[(size_t)(from * phys_cnt + to)];
}
void numa_set_distance(int from, int to, int distance) { dist_set[{ from, to }] = distance; }
void numa_reset_distance(void) { dist_set.clear(); }

namespace {

struct Case {
	const char *name;
	std::vector<Range> ram;
	std::vector<Blk> phys;
	std::vector<u8> phys_dist;	/* phys_cnt x phys_cnt */
	const char *option;
	bool emulated;
	std::vector<Blk> want;
	std::vector<int> want_phys;	/* physical node of emulated nodes 0.. */
	std::map<std::pair<int, int>, int> want_dist;	/* a subset */
	const char *want_log;
};

const Case cases[] = {
	{ "four_nodes_share_eight_gigabytes", { { 0, 8 * G } }, { { 0, 0, 8 * G } }, {}, "4", true,
	  { { 0, 0, 2 * G }, { 1, 2 * G, 4 * G }, { 2, 4 * G, 6 * G }, { 3, 6 * G, 8 * G } }, { 0, 0, 0, 0 },
	  { { { 0, 1 }, 10 }, { { 3, 3 }, 10 } }, "Faking node 3 at [mem 0x0000000180000000-0x00000001ffffffff] (2048MB)" },
	/* The node that would leave no memory below 4 GiB for the next one takes it all. */
	{ "a_node_short_of_4g_reaches_it", { { 0, 3 * G }, { 4 * G, 5 * G } }, { { 0, 0, 5 * G } }, {}, "4", true,
	  { { 0, 0, 1 * G }, { 1, 1 * G, 2 * G }, { 2, 2 * G, 4 * G }, { 3, 4 * G, 5 * G } }, {}, {}, nullptr },
	{ "nodes_of_a_given_size", { { 0, 4 * G } }, { { 0, 0, 4 * G } }, {}, "512M", true,
	  { { 0, 0, 512 * M }, { 1, 512 * M, 1 * G }, { 2, 1 * G, 1536 * M }, { 3, 1536 * M, 2 * G },
	    { 4, 2 * G, 2560 * M }, { 5, 2560 * M, 3 * G }, { 6, 3 * G, 3584 * M }, { 7, 3584 * M, 4 * G } },
	  {}, {}, nullptr },
	{ "a_small_size_is_raised", { { 0, 256 * M } }, { { 0, 0, 256 * M } }, {}, "16M", true,
	  { { 0, 0, 32 * M }, { 1, 32 * M, 64 * M }, { 2, 64 * M, 96 * M }, { 3, 96 * M, 128 * M },
	    { 4, 128 * M, 160 * M }, { 5, 160 * M, 192 * M }, { 6, 192 * M, 224 * M }, { 7, 224 * M, 256 * M } },
	  {}, {}, "Fake node size 16MB too small, increasing to 32MB" },
	/* Interleaved over two physical nodes, distances from the physical table. */
	{ "interleave_keeps_physical_distances", { { 0, 4 * G } }, { { 0, 0, 2 * G }, { 1, 2 * G, 4 * G } },
	  { 10, 17, 17, 10 }, "4", true,
	  { { 0, 0, 1 * G }, { 1, 2 * G, 3 * G }, { 2, 1 * G, 2 * G }, { 3, 3 * G, 4 * G } }, { 0, 1, 0, 1 },
	  { { { 0, 1 }, 17 }, { { 0, 2 }, 10 }, { { 3, 2 }, 17 }, { { 3, 1 }, 10 } }, nullptr },
	{ "two_per_physical_node", { { 0, 4 * G } }, { { 0, 0, 2 * G }, { 1, 2 * G, 4 * G } }, {}, "2U", true,
	  { { 0, 0, 1 * G }, { 1, 1 * G, 2 * G }, { 2, 2 * G, 3 * G }, { 3, 3 * G, 4 * G } }, { 0, 0, 1, 1 },
	  { { { 0, 1 }, 10 }, { { 1, 2 }, 20 } }, nullptr },
	/* 64 MiB make two nodes of the 32 MiB minimum, not four. */
	{ "uniform_fails_when_a_node_is_short", { { 0, 2 * G + 64 * M } }, { { 0, 0, 64 * M }, { 1, 64 * M, 2 * G + 64 * M } },
	  {}, "4U", false, { { 0, 0, 64 * M }, { 1, 64 * M, 2 * G + 64 * M } }, { 0, 1, 2, 3 }, {},
	  "numa_emulation: phys: 0 only got 2 of 4 nodes, failing" },
	/* Distances after the colon count only when a comma follows. */
	{ "distances_with_trailing_commas", { { 0, 2 * G } }, { { 0, 0, 2 * G } }, {}, "2:10,30,40,10,", true,
	  { { 0, 0, 1 * G }, { 1, 1 * G, 2 * G } }, { 0, 0 },
	  { { { 0, 0 }, 10 }, { { 0, 1 }, 30 }, { { 1, 0 }, 40 }, { { 1, 1 }, 10 } }, nullptr },
	{ "a_last_distance_without_comma_is_not_used", { { 0, 2 * G } }, { { 0, 0, 2 * G } }, {}, "2:10,30,40", true,
	  { { 0, 0, 1 * G }, { 1, 1 * G, 2 * G } }, { 0, 0 }, { { { 0, 1 }, 30 }, { { 1, 0 }, 10 } }, nullptr },
	{ "zero_nodes_leave_the_map", { { 0, 2 * G } }, { { 0, 0, 2 * G } }, {}, "0", false,
	  { { 0, 0, 2 * G } }, { 0, 1, 2, 3 }, {}, nullptr },
	{ "too_little_memory_for_each_node", { { 0, 64 * M } }, { { 0, 0, 64 * M } }, {}, "4", false,
	  { { 0, 0, 64 * M } }, { 0, 1 }, {}, "Not enough memory for each node.  NUMA emulation disabled." },
};

class NumaEmulation : public ::testing::TestWithParam<Case> {};

TEST_P(NumaEmulation, SplitsTheMapAsAsked)
{
	const Case &c = GetParam();
	ram = c.ram;
	max_pfn = (unsigned long)(c.ram.back().end >> 12);
	phys_dist = c.phys_dist;
	phys_cnt = 0;
	while ((size_t)(phys_cnt * phys_cnt) < phys_dist.size())
		phys_cnt++;
	dist_set.clear();
	host_take_log();

	static struct numa_meminfo mi;
	memset(&mi, 0, sizeof(mi));
	for (const Blk &b : c.phys)
		mi.blk[mi.nr_blks++] = { b.start, b.end, b.nid, false };
	/* A processor on the last physical node lands on that node's first emulated node. */
	mi.cpu_nid_valid[1] = true;
	mi.cpu_nid[1] = c.phys.back().nid;

	std::string option = c.option;
	numa_emu_cmdline(option.data());
	EXPECT_EQ(numa_emulation(&mi, phys_cnt), c.emulated);

	std::vector<Blk> got;
	for (int i = 0; i < mi.nr_blks; i++)
		got.push_back({ mi.blk[i].nid, mi.blk[i].start, mi.blk[i].end });
	EXPECT_EQ(got, c.want);
	for (size_t i = 0; i < c.want_phys.size(); i++)
		EXPECT_EQ(emu_nid_to_phys[i], c.want_phys[i]) << "emulated node " << i;
	for (const auto &[pair, d] : c.want_dist)
		EXPECT_EQ(dist_set.count(pair) ? dist_set[pair] : -1, d) << pair.first << "->" << pair.second;
	if (c.emulated) {
		int first = 0;
		while (first < (int)c.want_phys.size() && c.want_phys[(size_t)first] != c.phys.back().nid)
			first++;
		if (!c.want_phys.empty())
			EXPECT_EQ(mi.cpu_nid[1], first);
	} else {
		EXPECT_EQ(mi.cpu_nid[1], c.phys.back().nid);
		EXPECT_TRUE(dist_set.empty());
	}
	const std::string log = host_take_log();
	if (c.want_log)
		EXPECT_NE(log.find(c.want_log), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Forms, NumaEmulation, ::testing::ValuesIn(cases),
			 [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
