// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <vector>
#include "tests/host/host_layer.h"
#include "arch/x86/platform/pvh/pvh_params.h"

namespace {

const void *identity(u64 paddr) { return (const void *)(uintptr_t)paddr; }

struct StartInfo {
	hvm_start_info si{};
	std::vector<hvm_memmap_table_entry> map;
	hvm_modlist_entry mod{};

	explicit StartInfo(size_t entries)
	{
		si.magic = XEN_HVM_START_MAGIC_VALUE;
		si.version = 1;
		si.cmdline_paddr = 0x12345678;
		for (size_t i = 0; i < entries; i++)
			map.push_back({ 0x100000ull * (i + 1), 0x1000, 1, 0 });
		si.memmap_paddr = (u64)(uintptr_t)map.data();
		si.memmap_entries = (u32)entries;
	}
};

bool xen_map_called;
int fake_xen_map(boot_params *bp)
{
	xen_map_called = true;
	bp->e820_entries = 1;
	bp->e820_table[0] = { 0, 0x9f000, 1 };
	return 0;
}

TEST(pvh_start_info, map_and_command_line_reach_the_boot_parameters)
{
	StartInfo s(3);
	s.si.nr_modules = 1;
	s.mod.paddr = 0x7000000;
	s.mod.size = 0x2000;
	s.si.modlist_paddr = (u64)(uintptr_t)&s.mod;
	boot_params bp;
	pvh_params_report rep;
	ASSERT_EQ(pvh_fill_bootparams(&s.si, &bp, identity, false, nullptr, &rep), PVH_OK);
	ASSERT_EQ(bp.e820_entries, 4);
	EXPECT_EQ(bp.e820_table[1].addr, 0x200000u);
	/* The ISA hole comes last, reserved. */
	EXPECT_EQ(bp.e820_table[3].addr, 0xa0000u);
	EXPECT_EQ(bp.e820_table[3].size, 0x60000u);
	EXPECT_EQ(bp.e820_table[3].type, 2u);
	EXPECT_EQ(bp.hdr.cmd_line_ptr, 0x12345678u);
	EXPECT_EQ(bp.hdr.ramdisk_image, 0x7000000u);
	EXPECT_EQ(bp.hdr.ramdisk_size, 0x2000u);
	EXPECT_EQ(bp.hdr.version, 0x020c);
	EXPECT_EQ(bp.hdr.type_of_loader, 0xb0);
}

TEST(pvh_start_info, bad_magic_is_refused_and_reported)
{
	StartInfo s(1);
	s.si.magic = 0xdeadbeef;
	boot_params bp;
	pvh_params_report rep;
	EXPECT_EQ(pvh_fill_bootparams(&s.si, &bp, identity, false, nullptr, &rep), PVH_BAD_MAGIC);
	EXPECT_EQ(rep.magic, 0xdeadbeefu);
}

TEST(pvh_start_info, version_zero_takes_the_map_from_the_hypervisor_or_fails)
{
	StartInfo s(2);
	s.si.version = 0;
	boot_params bp;
	pvh_params_report rep;
	EXPECT_EQ(pvh_fill_bootparams(&s.si, &bp, identity, false, nullptr, &rep), PVH_NO_MEMMAP);

	xen_map_called = false;
	ASSERT_EQ(pvh_fill_bootparams(&s.si, &bp, identity, true, fake_xen_map, &rep), PVH_OK);
	EXPECT_TRUE(xen_map_called);
	EXPECT_EQ(bp.e820_entries, 2);
	EXPECT_EQ(bp.hdr.type_of_loader, 0x90);
	/* No modules: no initial RAM disk. */
	EXPECT_EQ(bp.hdr.ramdisk_image, 0u);
	EXPECT_EQ(bp.hdr.ramdisk_size, 0u);
}

TEST(pvh_start_info, more_entries_than_the_page_holds_are_clamped)
{
	for (size_t n : { 126u, 127u, 128u, 129u, 300u }) {
		StartInfo s(n);
		/* A guard right behind the table catches a write past it. */
		struct {
			boot_params bp;
			unsigned char guard[64];
		} page;
		memset(page.guard, 0x5a, sizeof(page.guard));
		pvh_params_report rep;
		ASSERT_EQ(pvh_fill_bootparams(&s.si, &page.bp, identity, false, nullptr, &rep), PVH_OK) << n;
		size_t kept = n > 128 ? 128 : n;
		EXPECT_EQ(rep.map_entries_dropped, n - kept) << n;
		EXPECT_EQ(rep.isa_hole_added, kept < 127) << n;
		EXPECT_EQ(page.bp.e820_entries, kept + (kept < 127 ? 1 : 0)) << n;
		for (unsigned char g : page.guard)
			ASSERT_EQ(g, 0x5a) << n;
	}
}

} // namespace
