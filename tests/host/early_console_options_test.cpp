// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"
#include "arch/x86/kernel/early_printk_parse.h"

namespace {

struct SerialCase {
	const char *value;
	int serial_steps;
	unsigned long port;
	unsigned baud;
	bool keep;
};

TEST(early_console_options, serial_values_choose_port_and_rate)
{
	const SerialCase cases[] = {
		{ "serial", 1, 0x3f8, 9600, false },
		{ "ttyS1,115200", 1, 0x2f8, 115200, false },
		{ "serial,0x2e8,57600,keep", 1, 0x2e8, 57600, true },
		{ "ttyS7", 1, 0x3f8, 9600, false },
		{ "serial,ttyS0", 1, 0x3f8, 9600, false },
		{ "serial,ttyS0,115200", 1, 0x3f8, 115200, false },
		{ "ttyS0,0", 1, 0x3f8, 9600, false },
		{ "ttyS0,0x1c200", 1, 0x3f8, 115200, false },
		/* Rates that would truncate to zero are malformed. */
		{ "ttyS0,4294967296", 1, 0x3f8, 9600, false },
		{ "serial,0,8589934592", 1, 0x3f8, 9600, false },
		{ "ttyS0,0x100000000", 1, 0x3f8, 9600, false },
		{ "ttyS0,4294967295", 1, 0x3f8, 4294967295u, false },
	};
	for (const auto &c : cases) {
		early_printk_plan plan;
		early_printk_parse(c.value, &plan);
		EXPECT_EQ(plan.keep, c.keep) << c.value;
		ASSERT_EQ(plan.nr_steps, c.serial_steps) << c.value;
		EXPECT_EQ(plan.steps[0].kind, EARLY_SERIAL) << c.value;
		EXPECT_EQ(plan.steps[0].port, c.port) << c.value;
		EXPECT_EQ(plan.steps[0].baud, c.baud) << c.value;
	}
}

TEST(early_console_options, a_console_named_twice_gives_two_steps)
{
	early_printk_plan plan;
	early_printk_parse("serial,0x3f8,ttyS0", &plan);
	ASSERT_EQ(plan.nr_steps, 2);
	EXPECT_EQ(plan.steps[0].kind, EARLY_SERIAL);
	EXPECT_EQ(plan.steps[1].kind, EARLY_SERIAL);
}

TEST(early_console_options, pci_serial_needs_the_rate_last)
{
	early_printk_plan plan;
	early_printk_parse("pciserial,00:16.3,115200,keep", &plan);
	ASSERT_EQ(plan.nr_steps, 1);
	const auto &st = plan.steps[0];
	EXPECT_EQ(st.kind, EARLY_PCISERIAL);
	EXPECT_TRUE(plan.keep);
	EXPECT_TRUE(st.pci_valid);
	EXPECT_EQ(st.bus, 0);
	EXPECT_EQ(st.slot, 0x16);
	EXPECT_EQ(st.func, 3);
	EXPECT_EQ(st.baud, 9600u);

	early_printk_parse("pciserial,force,01:00.0,nocfg", &plan);
	ASSERT_EQ(plan.nr_steps, 1);
	EXPECT_TRUE(plan.steps[0].pci_force);
	EXPECT_TRUE(plan.steps[0].pci_nocfg);
	EXPECT_EQ(plan.steps[0].bus, 1);

	early_printk_parse("pciserial,00:16.3,4294967296", &plan);
	ASSERT_EQ(plan.nr_steps, 1);
	EXPECT_EQ(plan.steps[0].baud, 9600u);

	early_printk_parse("pciserial,00:16", &plan);
	ASSERT_EQ(plan.nr_steps, 1);
	EXPECT_FALSE(plan.steps[0].pci_valid);
}

TEST(early_console_options, vga_and_xen_and_nothing)
{
	early_printk_plan plan;
	early_printk_parse("vga", &plan);
	ASSERT_EQ(plan.nr_steps, 1);
	EXPECT_EQ(plan.steps[0].kind, EARLY_VGA);
	early_printk_parse("xen", &plan);
	ASSERT_EQ(plan.nr_steps, 1);
	EXPECT_EQ(plan.steps[0].kind, EARLY_XEN);
	early_printk_parse("", &plan);
	EXPECT_EQ(plan.nr_steps, 0);
	early_printk_parse(nullptr, &plan);
	EXPECT_EQ(plan.nr_steps, 0);
}

} // namespace
