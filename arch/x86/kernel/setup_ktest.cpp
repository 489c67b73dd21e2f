// SPDX-License-Identifier: GPL-2.0
/* What the architecture set-up leaves behind: the firmware area kept from
 * the allocator, the loader's identity, and the ranges claimed in the
 * resource trees. */
#include <tarvo/kernel.h>
#include <tarvo/ioport.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <asm/setup.h>
#include <asm/e820.h>

unsigned int bios_reserved_start(unsigned int base_mem_kb, unsigned int ebda_segment);
int bootloader_type_of(const struct setup_header *hdr, int *version);
extern int bootloader_type;
bool sbf_value_valid(u8 v);
u8 sbf_next_value(u8 v);

static void boot_flag_keeps_only_the_os_bit_with_odd_parity(struct ktest *t)
{
	static const struct {
		u8 read, written;
		bool valid;
	} cases[] = {
		{ 0x83, 0x01, true },	/* booting and the OS bit: only the OS bit stays */
		{ 0x00, 0x80, false },	/* even parity */
		{ 0x7f, 0x01, false },	/* reserved bits set */
		{ 0x80, 0x80, true },
	};
	for (const auto &c : cases) {
		KTEST_EXPECT_EQ(t, sbf_value_valid(c.read), c.valid);
		KTEST_EXPECT_EQ(t, sbf_next_value(c.read), c.written);
	}
}

static void bios_area_starts_at_the_ebda_or_the_base_memory_end(struct ktest *t)
{
	static const struct {
		unsigned int base_kb, ebda_seg, start;
	} cases[] = {
		{ 0, 0, 0x9f000 },		/* nothing reported: the highest start */
		{ 640, 0, 0x9f000 },		/* above 636 KiB: clamped */
		{ 636, 0x9e80, 0x9e800 },	/* the EBDA below the base-memory end */
		{ 636, 0x1000, 0x9f000 },	/* an EBDA below 128 KiB is ignored */
		{ 600, 0x9e80, 0x96000 },	/* an EBDA above the base-memory end is ignored */
		{ 100, 0, 0x9f000 },		/* below 128 KiB: insane */
	};
	for (const auto &c : cases)
		KTEST_EXPECT_EQ(t, bios_reserved_start(c.base_kb, c.ebda_seg), c.start);
}

static void extended_loader_types_combine_both_fields(struct ktest *t)
{
	struct setup_header hdr = {};
	int version;
	hdr.type_of_loader = 0xe5;
	hdr.ext_loader_type = 3;
	hdr.ext_loader_ver = 2;
	KTEST_EXPECT_EQ(t, bootloader_type_of(&hdr, &version), 0x135);
	KTEST_EXPECT_EQ(t, version, 0x25);
	hdr.type_of_loader = 0xb0;
	KTEST_EXPECT_EQ(t, bootloader_type_of(&hdr, &version), 0xb0);
	/* This boot came through the PVH entry, which names itself. */
	KTEST_EXPECT(t, bootloader_type == 0xb0 || bootloader_type == 0x90);
}

static const struct resource *find_child(const struct resource *parent, const char *name)
{
	for (const struct resource *r = parent->child; r; r = r->sibling) {
		if (!strcmp(r->name, name))
			return r;
		if (const struct resource *in = find_child(r, name))
			return in;
	}
	return nullptr;
}

static void image_legacy_ports_and_ram_are_claimed(struct ktest *t)
{
	static const char *const mem[] = { "Kernel code", "Kernel rodata", "Kernel data", "Kernel bss", "System RAM",
					   "System ROM" };
	for (const char *name : mem) {
		const struct resource *r = find_child(&iomem_resource, name);
		KTEST_EXPECT(t, r != nullptr);
		if (r)
			KTEST_EXPECT(t, r->flags & IORESOURCE_BUSY);
	}
	/* The image lies inside RAM. */
	const struct resource *code = find_child(&iomem_resource, "Kernel code");
	if (code)
		KTEST_EXPECT(t, !strcmp(code->parent->name, "System RAM"));
	static const char *const io[] = { "dma1", "pic1", "timer0", "timer1", "keyboard", "dma page reg", "pic2",
					  "dma2", "fpu" };
	for (const char *name : io)
		KTEST_EXPECT(t, find_child(&ioport_resource, name) != nullptr);
	/* The map is canonical after set-up and the PCI gap lies in no entry. */
	for (u32 i = 1; i < e820_table->nr_entries; i++)
		KTEST_EXPECT(t, e820_table->entries[i].addr >=
					e820_table->entries[i - 1].addr + e820_table->entries[i - 1].size);
	KTEST_EXPECT(t, !e820__mapped_any(pci_mem_start, pci_mem_start + 0x400000, (enum e820_type)0));
}

KTEST_SUITE(platform_setup,
	    KTEST_CASE(bios_area_starts_at_the_ebda_or_the_base_memory_end),
	    KTEST_CASE(extended_loader_types_combine_both_fields),
	    KTEST_CASE(image_legacy_ports_and_ram_are_claimed),
	    KTEST_CASE(boot_flag_keeps_only_the_os_bit_with_odd_parity));
