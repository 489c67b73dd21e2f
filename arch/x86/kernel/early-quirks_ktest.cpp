// SPDX-License-Identifier: GPL-2.0
/*
 * The start-up walk over the PCI buses and its chipset work-arounds: over
 * the emulator's own devices, and over configuration spaces of the test's
 * own that stand in for chipsets the emulator does not have.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/ioport.h>
#include <tarvo/ktest.h>
#include <asm/e820.h>
#include <asm/hpet.h>
#include <asm/pci-direct.h>

extern int acpi_skip_timer_override, acpi_use_timer_override, acpi_fix_pin2_polarity;
extern bool irq_remap_broken;

struct fake_fn {
	u8 bus, slot, func;
	u8 cfg[256];
};

static struct fake_fn fake_fns[8];
static unsigned int nr_fake_fns;

static struct fake_fn *fake_find(u8 bus, u8 slot, u8 func)
{
	for (unsigned int i = 0; i < nr_fake_fns; i++)
		if (fake_fns[i].bus == bus && fake_fns[i].slot == slot && fake_fns[i].func == func)
			return &fake_fns[i];
	return nullptr;
}

static u32 fake_read(u8 bus, u8 slot, u8 func, u8 offset, int len)
{
	struct fake_fn *f = fake_find(bus, slot, func);
	u32 v = 0;
	if (!f)
		return len == 4 ? 0xffffffff : len == 2 ? 0xffff : 0xff;
	memcpy(&v, &f->cfg[offset & ~(len - 1)], len);
	return v;
}

static void fake_write(u8 bus, u8 slot, u8 func, u8 offset, int len, u32 val)
{
	struct fake_fn *f = fake_find(bus, slot, func);
	if (f)
		memcpy(&f->cfg[offset & ~(len - 1)], &val, len);
}

static const struct early_pci_conf_ops fake_ops = { fake_read, fake_write };

static struct fake_fn *fake_add(u8 bus, u8 slot, u8 func, u16 vendor, u16 device, u16 class_, u8 type)
{
	struct fake_fn *f = &fake_fns[nr_fake_fns++];
	memset(f, 0, sizeof(*f));
	f->bus = bus;
	f->slot = slot;
	f->func = func;
	memcpy(&f->cfg[0], &vendor, 2);
	memcpy(&f->cfg[2], &device, 2);
	memcpy(&f->cfg[0x0a], &class_, 2);
	f->cfg[0x0e] = type;
	return f;
}

static void put32(struct fake_fn *f, u8 off, u32 v) { memcpy(&f->cfg[off], &v, 4); }
static void put16(struct fake_fn *f, u8 off, u16 v) { memcpy(&f->cfg[off], &v, 2); }

static struct { u8 bus, slot, func; } visited[16];
static unsigned int nr_visited, nvidia_calls, serial_calls, host_calls;

static void visit(int num, int slot, int func)
{
	if (nr_visited < ARRAY_SIZE(visited))
		visited[nr_visited] = { (u8)num, (u8)slot, (u8)func };
	nr_visited++;
}
static void count_nvidia(int, int, int) { nvidia_calls++; }
static void count_serial(int, int, int) { serial_calls++; }
static void count_host(int, int, int) { host_calls++; }

static void reset_counts(void)
{
	nr_visited = nvidia_calls = serial_calls = host_calls = 0;
}

/*
 * Apply-once entries run for the first match only; multi-function devices are followed past
 * function 0, single-function ones are not; bridges are followed forward, never back.
 */
static void walk_follows_functions_and_bridges(struct ktest *t)
{
	struct chipset table[] = {
		{ 0x10de, 0xffffffff, 0x0604, 0xffffffff, QFLAG_APPLY_ONCE, count_nvidia },
		{ 0xffffffff, 0xffffffff, 0x0c00, 0xff00, 0, count_serial },
		{ 0xffffffff, 0xffffffff, 0, 0, 0, visit },
		{},
	};
	nr_fake_fns = 0;
	fake_add(0, 0, 0, 0x8086, 0x29c0, 0x0600, 0);
	fake_add(0, 1, 0, 0x10de, 0x0001, 0x0604, 1)->cfg[0x19] = 1;
	fake_add(1, 0, 0, 0x10de, 0x0002, 0x0604, 1)->cfg[0x19] = 1;	/* points back at its own bus */
	fake_add(0, 2, 0, 0x1002, 0x4385, 0x0c05, 0x80);
	fake_add(0, 2, 1, 0x1002, 0x4386, 0x0c03, 0);
	fake_add(0, 2, 3, 0x1002, 0x4387, 0x0c03, 0);	/* after a hole: not reached */
	fake_add(0, 3, 0, 0x1af4, 0x1000, 0x0200, 0);
	fake_add(0, 3, 1, 0x1af4, 0x1001, 0x0200, 0);	/* function 0 is single-function */

	reset_counts();
	early_pci_conf = &fake_ops;
	early_pci_scan_bus_table(0, table);
	early_pci_conf = &early_conf1_ops;

	static const struct { u8 bus, slot, func; } want[] = {
		{ 0, 0, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { 0, 2, 0 }, { 0, 2, 1 }, { 0, 3, 0 },
	};
	KTEST_EXPECT_EQ(t, nr_visited, ARRAY_SIZE(want));
	for (unsigned int i = 0; i < ARRAY_SIZE(want) && i < nr_visited; i++) {
		KTEST_EXPECT_EQ(t, visited[i].bus, want[i].bus);
		KTEST_EXPECT_EQ(t, visited[i].slot, want[i].slot);
		KTEST_EXPECT_EQ(t, visited[i].func, want[i].func);
	}
	KTEST_EXPECT_EQ(t, nvidia_calls, 1);
	KTEST_EXPECT_EQ(t, table[0].flags, QFLAG_DONE);
	KTEST_EXPECT_EQ(t, serial_calls, 2);
	KTEST_EXPECT_EQ(t, table[1].flags, QFLAG_APPLIED);

	/* A second walk: the apply-once entry stays quiet, the others run again. */
	early_pci_conf = &fake_ops;
	early_pci_scan_bus_table(0, table);
	early_pci_conf = &early_conf1_ops;
	KTEST_EXPECT_EQ(t, nvidia_calls, 1);
	KTEST_EXPECT_EQ(t, serial_calls, 4);
}

/* The emulator's chipset through real port accesses: its host bridge is found on bus 0. */
static void walk_finds_the_emulated_host_bridge(struct ktest *t)
{
	struct chipset table[] = {
		{ 0x8086, 0x29c0, 0x0600, 0xffffffff, 0, count_host },
		{ 0xffffffff, 0xffffffff, 0, 0, 0, visit },
		{},
	};
	reset_counts();
	early_pci_scan_bus_table(0, table);
	KTEST_EXPECT_EQ(t, host_calls, 1);
	/* The host bridge and the LPC bridge; its function 1 is a hole, which ends that slot. */
	KTEST_EXPECT(t, nr_visited >= 2);
	KTEST_EXPECT_EQ(t, read_pci_config_16(0, 0, 0, 0), 0x8086);
	KTEST_EXPECT_EQ(t, read_pci_config_byte(0, 0, 0, 2), 0xc0);
	KTEST_EXPECT_EQ(t, read_pci_config(0, 0, 0, 0), 0x29c08086);
}

static struct e820_table saved_map;

/* Each generation's decoders, reached through the work-around table on a graphics device at 00:02.0. */
static void graphics_memory_is_reserved_by_generation(struct ktest *t)
{
	static const struct {
		u16 device;
		u16 gmch;		/* device 0x50, or host 0x52 for the older ones */
		u32 base_lo, base_hi;	/* device 0x5c, or 0xc0/0xc4 */
		u8 host63, host91, host9e;
		u16 hostc4;
		u64 start, size;
	} cases[] = {
		{ 0x0162, 2 << 3, 0x7f000001, 0, 0, 0, 0, 0, 0x7f000000, 64ULL << 20 },
		{ 0x0162, 0, 0x7f000000, 0, 0, 0, 0, 0, 0, 0 },		/* no size */
		{ 0x0162, 2 << 3, 0x000fffff, 0, 0, 0, 0, 0, 0, 0 },	/* no base */
		{ 0x1616, 3 << 8, 0x70000000, 0, 0, 0, 0, 0, 0x70000000, 96ULL << 20 },
		{ 0x1912, 0xf1 << 8, 0x70000000, 0, 0, 0, 0, 0, 0x70000000, 8ULL << 20 },
		{ 0x1912, 0xef << 8, 0x70000000, 0, 0, 0, 0, 0, 0x70000000, 0xefULL << 25 },
		{ 0x22b0, 0x12 << 3, 0x70000000, 0, 0, 0, 0, 0, 0x70000000, 12ULL << 20 },
		{ 0x22b0, 0x18 << 3, 0x70000000, 0, 0, 0, 0, 0, 0x70000000, 40ULL << 20 },
		{ 0x8a52, 1 << 8, 0x40000000, 0x1, 0, 0, 0, 0, 0x140000000ULL, 32ULL << 20 },
		{ 0x2582, 0x30, 0x70000000, 0, 0, 0, 0, 0, 0x70000000, 8ULL << 20 },
		{ 0x2582, 0xe0, 0x70000000, 0, 0, 0, 0, 0, 0, 0 },	/* unknown encoding */
		{ 0x3577, 0x20, 0, 0, 4, 3, 0, 0, (128ULL << 20) - (1 << 20) - (512 << 10), 512 << 10 },
		{ 0x3577, 0x10, 0, 0, 4, 3, 0, 0, 0, 0 },		/* memory of its own */
		{ 0x2562, 0x40, 0, 0, 4, 0, 0x05, 0, (128ULL << 20) - (512 << 10) - (8 << 20), 8 << 20 },
		{ 0x2572, 0x10, 0, 0, 0, 0, 0x07, 0x0800, (129ULL << 20), 1 << 20 },
		{ 0x0000, 2 << 3, 0x70000000, 0, 0, 0, 0, 0, 0, 0 },	/* not a known id */
	};
	saved_map = *e820_table;
	for (const auto &c : cases) {
		nr_fake_fns = 0;
		struct fake_fn *host = fake_add(0, 0, 0, 0x8086, 0x29c0, 0x0600, 0);
		struct fake_fn *gfx = fake_add(0, 2, 0, 0x8086, c.device, 0x0300, 0);
		put16(gfx, 0x50, c.gmch);
		put32(gfx, 0x5c, c.base_lo);
		put32(gfx, 0xc0, c.base_lo);
		put32(gfx, 0xc4, c.base_hi);
		put16(host, 0x52, c.gmch);
		host->cfg[0x63] = c.host63;
		host->cfg[0x91] = c.host91;
		host->cfg[0x9e] = c.host9e;
		put16(host, 0xc4, c.hostc4);
		/* A second graphics device never changes what the first one reserved. */
		if (c.size) {
			struct fake_fn *second = fake_add(0, 3, 0, 0x8086, 0x0166, 0x0300, 0);
			put16(second, 0x50, 4 << 3);
			put32(second, 0x5c, 0x60000000);
		}

		intel_graphics_stolen_res.start = 0;
		intel_graphics_stolen_res.end = ~(resource_size_t)0;
		early_pci_conf = &fake_ops;
		early_pci_scan_bus(0);
		early_pci_conf = &early_conf1_ops;

		if (!c.size) {
			KTEST_EXPECT_EQ(t, resource_size(&intel_graphics_stolen_res), 0);
			KTEST_EXPECT_EQ(t, e820_table->nr_entries, saved_map.nr_entries);
		} else {
			KTEST_EXPECT_EQ(t, intel_graphics_stolen_res.start, c.start);
			KTEST_EXPECT_EQ(t, resource_size(&intel_graphics_stolen_res), c.size);
			KTEST_EXPECT(t, e820__mapped_all(c.start, c.start + c.size, E820_TYPE_RESERVED));
		}
		*e820_table = saved_map;
	}
	intel_graphics_stolen_res.start = 0;
	intel_graphics_stolen_res.end = ~(resource_size_t)0;
}

/* Work-arounds that only set a flag or a register, one chipset at a time. */
static void chipset_flags_follow_revisions(struct ktest *t)
{
	enum { PIN2, SKIP, REMAP, HPET, HT } ;
	static const struct {
		u16 vendor, device, class_;
		u8 rev;
		u32 reg, reg_val;
		int what;
		bool want;
	} cases[] = {
		{ 0x1002, 0x4385, 0x0c05, 0x40, 0, 0, PIN2, true },
		{ 0x1002, 0x4385, 0x0c05, 0x30, 0x64, 0, SKIP, true },
		{ 0x1002, 0x4385, 0x0c05, 0x30, 0x64, 1 << 14, SKIP, false },
		{ 0x1002, 0x4385, 0x0c05, 0x39, 0x64, 0, SKIP, false },
		{ 0x1002, 0x4372, 0x0c05, 0x81, 0, 0, SKIP, true },
		{ 0x8086, 0x3405, 0x0600, 0x22, 0, 0, REMAP, true },
		{ 0x8086, 0x3405, 0x0600, 0x23, 0, 0, REMAP, false },
		{ 0x8086, 0x3403, 0x0600, 0x13, 0, 0, REMAP, true },
		{ 0x8086, 0x3406, 0x0680, 0x10, 0, 0, REMAP, true },	/* only bits 1-2 of the class count */
		{ 0x8086, 0x3406, 0x0602, 0x10, 0, 0, REMAP, false },
		{ 0x8086, 0x0f00, 0x0600, 0, 0, 0, HPET, true },
		{ 0x1022, 0x1100, 0x0600, 0, 0x68, 1 << 18, HT, true },
		{ 0x1022, 0x1100, 0x0600, 0, 0x68, 0, HT, false },
	};
	bool hpet_was = boot_hpet_disable;
	int use_was = acpi_use_timer_override, skip_was = acpi_skip_timer_override, pin2_was = acpi_fix_pin2_polarity;
	bool remap_was = irq_remap_broken;
	for (const auto &c : cases) {
		nr_fake_fns = 0;
		struct fake_fn *f = fake_add(0, 5, 0, c.vendor, c.device, c.class_, 0);
		f->cfg[8] = c.rev;
		if (c.reg)
			put32(f, c.reg, c.reg_val);
		acpi_use_timer_override = 0;
		acpi_skip_timer_override = acpi_fix_pin2_polarity = 0;
		irq_remap_broken = false;
		boot_hpet_disable = false;

		early_pci_conf = &fake_ops;
		early_pci_scan_bus(0);
		early_pci_conf = &early_conf1_ops;
		bool got = false;
		switch (c.what) {
		case PIN2: got = acpi_fix_pin2_polarity; break;
		case SKIP: got = acpi_skip_timer_override; break;
		case REMAP: got = irq_remap_broken; break;
		case HPET: got = boot_hpet_disable; break;
		case HT: got = fake_read(0, 5, 0, 0x68, 4) & (1 << 17); break;
		}
		boot_hpet_disable = hpet_was;
		if (got != c.want)
			ktest_fail(t, __FILE__, __LINE__, "%04x:%04x rev %#x: %d, want %d", c.vendor, c.device,
				   c.rev, got, c.want);
	}
	acpi_use_timer_override = use_was;
	acpi_skip_timer_override = skip_was;
	acpi_fix_pin2_polarity = pin2_was;
	irq_remap_broken = remap_was;
}

KTEST_SUITE(early_quirks,
	KTEST_CASE(walk_follows_functions_and_bridges),
	KTEST_CASE(walk_finds_the_emulated_host_bridge),
	KTEST_CASE(graphics_memory_is_reserved_by_generation),
	KTEST_CASE(chipset_flags_follow_revisions));
