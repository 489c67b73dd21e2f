// SPDX-License-Identifier: GPL-2.0
/* Windows for new memory resources trimmed off the BIOS ROM and off the
 * firmware map, over a map of the test's own. */
#include <tarvo/kernel.h>
#include <tarvo/ioport.h>
#include <tarvo/ktest.h>
#include <asm/e820.h>

static struct e820_table test_map;

static struct resource window(resource_size_t start, resource_size_t end)
{
	struct resource r = {};

	r.start = start;
	r.end = end;
	r.flags = IORESOURCE_MEM;
	return r;
}

static void windows_keep_the_larger_side_of_each_clip(struct ktest *t)
{
	struct e820_table *saved = e820_table;
	bool saved_use = pci_use_e820;
	static const struct {
		resource_size_t start, end, want_start, want_end;
		bool use_map;
	} cases[] = {
		/* The BIOS ROM alone. */
		{ 0xfec00000, 0xffffffff, 0xfec00000, 0xffdfffff, false },
		{ 0xffe00000, 0xffffffff, 0x100000000ULL, 0xffffffff, false },
		{ 0xc0000000, 0xdfffffff, 0xc0000000, 0xdfffffff, false },
		/* Map entries: [0x80000000, 0x8fffffff] reserved, [0xa0000000, 0xa00fffff] ACPI. */
		{ 0x80000000, 0xbfffffff, 0xa0100000, 0xbfffffff, true },
		{ 0x70000000, 0x80ffffff, 0x70000000, 0x7fffffff, true },
		{ 0x9ff00000, 0xa01fffff, 0xa0100000, 0xa01fffff, true },
		{ 0x88000000, 0x8800ffff, 0x90000000, 0x8800ffff, true },
		{ 0x80000000, 0xbfffffff, 0x80000000, 0xbfffffff, false },
	};

	test_map.nr_entries = 2;
	test_map.entries[0] = { 0x80000000, 0x10000000, E820_TYPE_RESERVED };
	test_map.entries[1] = { 0xa0000000, 0x100000, E820_TYPE_ACPI };
	e820_table = &test_map;
	for (const auto &c : cases) {
		struct resource r = window(c.start, c.end);

		pci_use_e820 = c.use_map;
		arch_remove_reservations(&r);
		KTEST_EXPECT_EQ(t, r.start, c.want_start);
		KTEST_EXPECT_EQ(t, r.end, c.want_end);
	}
	/* Only memory windows are trimmed. */
	struct resource io = window(0xffe00000, 0xffffffff);
	io.flags = IORESOURCE_IO;
	arch_remove_reservations(&io);
	KTEST_EXPECT_EQ(t, io.start, 0xffe00000);
	e820_table = saved;
	pci_use_e820 = saved_use;
}

KTEST_SUITE(resource_trim,
	KTEST_CASE(windows_keep_the_larger_side_of_each_clip));
