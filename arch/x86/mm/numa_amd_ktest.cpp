// SPDX-License-Identifier: GPL-2.0
/*
 * The northbridge node map read through a fake configuration space: a
 * table of northbridges, each the few registers the reader looks at.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/errno.h>
#include <asm/numa.h>
#include <asm/pci-direct.h>
#include <asm/setup.h>
#include <asm/page.h>

namespace {

struct fake_nb {
	const char *name;
	u32 func0_id, func1_id;
	u32 reg60;
	u32 base[8], limit[8];
	int ret;
	int nr_blks;
	u64 blk_end0;
};

const struct fake_nb *cur;
constexpr u8 nb_slot = 24;

u32 fake_read(u8 bus, u8 slot, u8 func, u8 offset, int len)
{
	if (bus || slot != nb_slot || !cur)
		return 0xffffffff;
	if (offset == 0x00)
		return func ? cur->func1_id : cur->func0_id;
	if (func == 0 && offset == 0x60)
		return cur->reg60;
	if (func == 1 && offset >= 0x40 && offset < 0x80)
		return (offset & 4) ? cur->limit[(offset - 0x40) / 8] : cur->base[(offset - 0x40) / 8];
	return 0;
}
void fake_write(u8, u8, u8, u8, int, u32) {}
const struct early_pci_conf_ops fake_ops = { fake_read, fake_write };

/* Base and limit registers: address bits 24 and up in bits 16 and up; base
 * bits 0-1 enable, limit bits 0-2 the node. */
constexpr u32 B(u32 mib) { return ((mib >> 4) << 16) | 3; }
constexpr u32 L(u32 mib_end, u32 node) { return (((mib_end >> 4) - 1) << 16) | node; }

const struct fake_nb cases[] = {
	{ "two nodes", 0x11001022, 0x11011022, 1 << 4, { B(0), B(128) }, { L(128, 0), L(256, 1) }, 0, 2, 128ULL << 20 },
	{ "no northbridge", 0x12378086, 0x12378086, 1 << 4, { B(0), B(128) }, { L(128, 0), L(256, 1) }, -ENOENT, 0, 0 },
	{ "one node", 0x12001022, 0x12011022, 0, { B(0) }, { L(256, 0) }, -ENOENT, 0, 0 },
	{ "interleaved", 0x13001022, 0x13011022, 1 << 4, { B(0) | (1 << 8), B(128) }, { L(128, 0), L(256, 1) },
	  -EINVAL, 0, 0 },
	{ "unsorted", 0x11001022, 0x11011022, 1 << 4, { B(128), B(0) }, { L(256, 0), L(128, 1) }, -EINVAL, 1, 0 },
	{ "entries past the node count ignored", 0x11001022, 0x11011022, 1 << 4, { B(0), B(64), B(128) },
	  { L(64, 0), L(128, 5), L(256, 1) }, 0, 2, 64ULL << 20 },
};

} // namespace

static void northbridge_address_map_gives_the_nodes(struct ktest *t)
{
	static struct numa_meminfo saved;
	const struct early_pci_conf_ops *ops = early_pci_conf;
	const unsigned long pfn = max_pfn;
	saved = numa_meminfo;
	early_pci_conf = &fake_ops;
	max_pfn = (256UL << 20) >> PAGE_SHIFT;
	for (const auto &c : cases) {
		memset(&numa_meminfo, 0, sizeof(numa_meminfo));
		cur = &c;
		int ret = amd_numa_init();
		if (ret != c.ret || numa_meminfo.nr_blks != c.nr_blks)
			pr_err("numa_amd: case \"%s\": %d with %d blocks\n", c.name, ret, numa_meminfo.nr_blks);
		KTEST_EXPECT_EQ(t, ret, c.ret);
		KTEST_EXPECT_EQ(t, numa_meminfo.nr_blks, c.nr_blks);
		if (!c.ret && numa_meminfo.nr_blks == 2) {
			KTEST_EXPECT(t, numa_meminfo.blk[0].start == 0 && numa_meminfo.blk[0].end == c.blk_end0 &&
					numa_meminfo.blk[0].nid == 0);
			KTEST_EXPECT(t, numa_meminfo.blk[1].end == 256ULL << 20 && numa_meminfo.blk[1].nid == 1);
			/* The second node's processors: APIC ids one node's worth up. */
			KTEST_EXPECT(t, numa_meminfo.cpu_nid_valid[0] && numa_meminfo.cpu_nid[0] == 0);
		}
	}
	cur = nullptr;
	max_pfn = pfn;
	early_pci_conf = ops;
	numa_meminfo = saved;
}

KTEST_SUITE(numa_amd,
	KTEST_CASE(northbridge_address_map_gives_the_nodes));
