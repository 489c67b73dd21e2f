// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/logic_pio.h>
#include <tarvo/errno.h>

namespace {

fwnode_handle *node(int i) { return (fwnode_handle *)(uintptr_t)(0x1000 * i); }
const logic_pio_host_ops ops = {};

logic_pio_hwaddr mmio(int n, phys_addr_t hw, phys_addr_t size)
{
	logic_pio_hwaddr r = {};
	r.fwnode = node(n);
	r.hw_start = hw;
	r.size = size;
	r.flags = LOGIC_PIO_CPU_MMIO;
	return r;
}

TEST(logic_pio, ranges_pack_translate_and_refuse)
{
	host_take_log();
	logic_pio_hwaddr a = mmio(1, 0x40000000, 0x1000), b = mmio(2, 0x50000000, 0x1000);
	ASSERT_EQ(logic_pio_register_range(&a), 0);
	ASSERT_EQ(logic_pio_register_range(&b), 0);
	EXPECT_EQ(a.io_start, 0u);
	EXPECT_EQ(b.io_start, 0x1000u);

	logic_pio_hwaddr dup = mmio(1, 0x60000000, 0x10), overlap = mmio(3, 0x40000800, 0x1000),
			 touching = mmio(4, 0x3ffff000, 0x1000), empty = mmio(5, 0, 0);
	EXPECT_EQ(logic_pio_register_range(&dup), -EEXIST);
	EXPECT_EQ(logic_pio_register_range(&overlap), -EFAULT);
	EXPECT_EQ(logic_pio_register_range(&touching), -EFAULT) << "a window ending where another begins";
	EXPECT_EQ(logic_pio_register_range(&empty), -EINVAL);
	EXPECT_EQ(logic_pio_register_range(nullptr), -EINVAL);

	logic_pio_hwaddr big = mmio(6, 0x70000000, 0x20000);
	EXPECT_EQ(logic_pio_register_range(&big), -E2BIG) << "no room left for a 64K window";

	EXPECT_EQ(logic_pio_to_hwaddr(0x1010), 0x50000010u);
	EXPECT_EQ(logic_pio_trans_cpuaddr(0x40000020), 0x20u);
	EXPECT_EQ(logic_pio_trans_cpuaddr(0x90000000), ~0UL);
	EXPECT_EQ(logic_pio_to_hwaddr(0x5000), (phys_addr_t)~0);
	std::string log = host_take_log();
	EXPECT_NE(log.find("LOGIC PIO: PIO entry token 0x5000 invalid"), std::string::npos);
	EXPECT_NE(log.find("LOGIC PIO: addr 0x0000000090000000 not registered in io_range_list"), std::string::npos);

	/* Indirect ranges: one port at the top of the space, then none. */
	logic_pio_hwaddr ind = {}, ind2 = {}, noops = {};
	ind.fwnode = node(7);
	ind.size = 1;
	ind.hw_start = 0x2f8;
	ind.ops = &ops;
	ind.flags = LOGIC_PIO_INDIRECT;
	noops = ind;
	noops.ops = nullptr;
	noops.fwnode = node(8);
	EXPECT_EQ(logic_pio_register_range(&noops), -EINVAL);
	ASSERT_EQ(logic_pio_register_range(&ind), 0);
	EXPECT_EQ(ind.io_start, 0xffffu);
	ind2 = ind;
	ind2.fwnode = node(9);
	EXPECT_EQ(logic_pio_register_range(&ind2), -E2BIG);
	EXPECT_EQ(logic_pio_trans_hwaddr(node(7), 0x2f8, 1), 0xffffu);
	EXPECT_EQ(logic_pio_trans_hwaddr(node(7), 0x2f8, 2), ~0UL);
	EXPECT_EQ(logic_pio_trans_hwaddr(node(1), 0x40000000, 1), ~0UL) << "memory-mapped ranges are not indirect";
	EXPECT_EQ(find_io_range_by_fwnode(node(2)), &b);

	logic_pio_unregister_range(&ind);
	logic_pio_unregister_range(&b);
	logic_pio_unregister_range(&a);
	EXPECT_EQ(find_io_range_by_fwnode(node(2)), nullptr);

	/* An oversized first window is cut to 64K with a warning. */
	host_take_log();
	ASSERT_EQ(logic_pio_register_range(&big), 0);
	EXPECT_EQ(big.size, 0x10000u);
	EXPECT_NE(host_take_log().find("LOGIC PIO: Requested IO range too big, new size set to 64K"), std::string::npos);
	logic_pio_unregister_range(&big);
}

} // namespace
