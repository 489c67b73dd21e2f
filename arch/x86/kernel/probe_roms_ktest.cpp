// SPDX-License-Identifier: GPL-2.0
/*
 * Option ROMs in the ISA hole: what start-up claimed on the emulated
 * machine, and finding a device's adapter ROM by the ids it names, over
 * a ROM image of the test's own.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/pci.h>
#include <tarvo/ktest.h>
#include <asm/io.h>
#include <asm/page.h>
#include <asm/probe_roms.h>

/* In the memory resource tree, perhaps under a reserved range of the firmware map. */
static bool claimed(const struct resource *r)
{
	for (const struct resource *p = r->parent; p; p = p->parent)
		if (p == &iomem_resource)
			return true;
	return false;
}

/* The firmware's ROMs sit where start-up claimed them, named as /proc/iomem shows them. */
static void firmware_roms_are_claimed(struct ktest *t)
{
	KTEST_EXPECT(t, claimed(&system_rom_resource));
	KTEST_EXPECT_EQ(t, system_rom_resource.start, 0xf0000);
	KTEST_EXPECT_EQ(t, system_rom_resource.end, 0xfffff);
	KTEST_EXPECT(t, !strcmp(system_rom_resource.name, "System ROM"));
	KTEST_EXPECT(t, !strcmp(video_rom_resource.name, "Video ROM"));
	KTEST_EXPECT(t, !strcmp(adapter_rom_resources[0].name, "Adapter ROM"));
	KTEST_EXPECT(t, !strcmp(extension_rom_resource.name, "Extension ROM"));

	/* A video ROM is claimed once its signature is there, and sized only when its checksum holds. */
	if (claimed(&video_rom_resource)) {
		const unsigned char *rom = (const unsigned char *)__va(video_rom_resource.start);
		unsigned long length = rom[2] * 512;
		unsigned char sum = 0;
		for (unsigned long i = 0; i < length; i++)
			sum += rom[i];
		KTEST_EXPECT_EQ(t, rom[0] | rom[1] << 8, 0xaa55);
		KTEST_EXPECT_EQ(t, video_rom_resource.end,
				length && !sum ? video_rom_resource.start + length - 1 : 0xc7fff);
	}

	/* Every adapter ROM claimed starts with the signature, sums to zero and stays below 0xf0000. */
	for (const auto &r : adapter_rom_resources) {
		if (!r.end)
			break;
		const unsigned char *rom = (const unsigned char *)__va(r.start);
		unsigned char sum = 0;
		for (resource_size_t i = 0; i < resource_size(&r); i++)
			sum += rom[i];
		KTEST_EXPECT(t, claimed(&r));
		KTEST_EXPECT_EQ(t, rom[0] | rom[1] << 8, 0xaa55);
		KTEST_EXPECT_EQ(t, resource_size(&r), rom[2] * 512);
		KTEST_EXPECT_EQ(t, sum, 0);
		KTEST_EXPECT(t, r.end < 0xf0000);
		KTEST_EXPECT_EQ(t, r.start % 2048, 0);
	}
}

static void put16(unsigned char *p, u16 v) { memcpy(p, &v, 2); }

/* A 2 KiB ROM naming 1af4:1000, with 1af4:1041 and 1af4:1042 in its device list. */
static void build_rom(unsigned char *rom, u16 revision, bool terminated)
{
	memset(rom, 0, 4096);
	rom[0] = 0x55;
	rom[1] = 0xaa;
	rom[2] = 4;
	put16(rom + 0x18, 0x40);
	memcpy(rom + 0x40, "PCIR", 4);
	put16(rom + 0x44, 0x1af4);
	put16(rom + 0x46, 0x1000);
	put16(rom + 0x48, 0x20);
	put16(rom + 0x4c, revision);
	if (terminated) {
		put16(rom + 0x60, 0x1041);
		put16(rom + 0x62, 0x1042);
		return;
	}
	/* A list of ones that runs to the ROM's end; the id just past it is not part of the ROM. */
	for (unsigned int off = 0x60; off < 2048; off += 2)
		put16(rom + off, 0xffff);
	put16(rom + 2048, 0x1043);
}

static void device_roms_are_found_by_their_ids(struct ktest *t)
{
	static const struct pci_device_id ids[] = { { 0x1af4, 0x1000 }, {} };
	static struct pci_driver drv = { "test", ids };
	static const struct {
		u16 vendor, device;
		bool driver;
		u16 revision;
		bool terminated;
		bool found;
	} cases[] = {
		{ 0x1af4, 0x1000, false, 3, true, true },
		{ 0x1af4, 0x1042, false, 3, true, true },	/* from the device list */
		{ 0x1af4, 0x1042, false, 2, true, false },	/* no list before revision 3 */
		{ 0x1af4, 0x1044, false, 3, true, false },
		{ 0x8086, 0x100e, false, 3, true, false },	/* no driver: only its own ids */
		{ 0x8086, 0x100e, true, 3, true, true },	/* its driver handles 1af4:1000 */
		{ 0x1af4, 0x1043, false, 3, false, false },	/* past the ROM's end */
	};
	unsigned char *rom = (unsigned char *)kmalloc(4096, GFP_KERNEL);
	KTEST_EXPECT(t, rom);
	if (!rom)
		return;
	struct resource saved[6];
	memcpy(saved, adapter_rom_resources, sizeof(saved));
	for (unsigned int i = 1; i < 6; i++)
		adapter_rom_resources[i].start = adapter_rom_resources[i].end = 0;
	adapter_rom_resources[0].start = __pa(rom);
	adapter_rom_resources[0].end = __pa(rom) + 2047;

	for (const auto &c : cases) {
		struct pci_dev pdev = {};
		build_rom(rom, c.revision, c.terminated);
		pdev.vendor = c.vendor;
		pdev.device = c.device;
		pdev.driver = c.driver ? &drv : nullptr;
		KTEST_EXPECT_EQ(t, pci_biosrom_size(&pdev), c.found ? 2048 : 0);
		/* The image is ordinary memory here, which is never mapped as I/O: only misses are checked. */
		if (!c.found)
			KTEST_EXPECT(t, !pci_map_biosrom(&pdev));
	}

	/* An empty first entry ends the walk. */
	struct pci_dev pdev = {};
	pdev.vendor = 0x1af4;
	pdev.device = 0x1000;
	adapter_rom_resources[0].end = 0;
	KTEST_EXPECT_EQ(t, pci_biosrom_size(&pdev), 0);

	memcpy(adapter_rom_resources, saved, sizeof(saved));
	kfree(rom);
}

KTEST_SUITE(probe_roms,
	KTEST_CASE(firmware_roms_are_claimed),
	KTEST_CASE(device_roms_are_found_by_their_ids));
