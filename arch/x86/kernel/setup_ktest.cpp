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
#include <asm/x86_init.h>
#include <tarvo/crash_reserve.h>
#include <tarvo/memblock.h>
#include <tarvo/slab.h>
#include <asm/page.h>

unsigned int bios_reserved_start(unsigned int base_mem_kb, unsigned int ebda_segment);
int bootloader_type_of(const struct setup_header *hdr, int *version);
extern int bootloader_type;
bool sbf_value_valid(u8 v);
u8 sbf_next_value(u8 v);
void setup_consume_rng_seed(struct setup_data *data);

static int subarch_override_calls;
static void subarch_override(void)
{
	subarch_override_calls++;
	x86_platform.legacy.rtc = 7;
}

static void legacy_features_follow_the_sub_architecture(struct ktest *t)
{
	static const struct {
		u32 subarch;
		int i8042, rtc, pnpbios, bios_regions;
	} cases[] = {
		{ X86_SUBARCH_PC, X86_LEGACY_I8042_EXPECTED_PRESENT, 1, 1, 1 },
		{ X86_SUBARCH_LGUEST, X86_LEGACY_I8042_EXPECTED_PRESENT, 1, 1, 0 },
		{ X86_SUBARCH_XEN, X86_LEGACY_I8042_EXPECTED_PRESENT, 0, 0, 0 },
		{ X86_SUBARCH_INTEL_MID, X86_LEGACY_I8042_PLATFORM_ABSENT, 0, 0, 0 },
		{ X86_SUBARCH_CE4100, X86_LEGACY_I8042_PLATFORM_ABSENT, 0, 0, 0 },
		{ 9, X86_LEGACY_I8042_EXPECTED_PRESENT, 1, 1, 0 },
	};
	/* This boot: a PC, so the firmware area below 1 MiB is kept. */
	KTEST_EXPECT_EQ(t, x86_platform.legacy.reserve_bios_regions, 1);
	KTEST_EXPECT(t, !x86_pnpbios_disabled());

	const struct x86_legacy_features saved = x86_platform.legacy;
	const u32 saved_subarch = boot_params.hdr.hardware_subarch;
	for (const auto &c : cases) {
		boot_params.hdr.hardware_subarch = c.subarch;
		x86_platform.legacy.no_vga = 5;
		x86_early_init_platform_quirks();
		KTEST_EXPECT_EQ(t, (int)x86_platform.legacy.i8042, c.i8042);
		KTEST_EXPECT_EQ(t, x86_platform.legacy.rtc, c.rtc);
		KTEST_EXPECT_EQ(t, x86_platform.legacy.warm_reset, 1);
		KTEST_EXPECT_EQ(t, x86_platform.legacy.no_vga, 5);
		KTEST_EXPECT_EQ(t, x86_platform.legacy.devices.pnpbios, c.pnpbios);
		KTEST_EXPECT_EQ(t, x86_pnpbios_disabled(), !c.pnpbios);
		KTEST_EXPECT_EQ(t, x86_platform.legacy.reserve_bios_regions, c.bios_regions);
	}
	/* A hypervisor's hook runs last and wins. */
	boot_params.hdr.hardware_subarch = X86_SUBARCH_PC;
	x86_platform.set_legacy_features = subarch_override;
	x86_early_init_platform_quirks();
	KTEST_EXPECT_EQ(t, subarch_override_calls, 1);
	KTEST_EXPECT_EQ(t, x86_platform.legacy.rtc, 7);
	x86_platform.set_legacy_features = nullptr;
	boot_params.hdr.hardware_subarch = saved_subarch;
	x86_platform.legacy = saved;
}

/* A loader's seed is used once: the record keeps no byte of it. */
static void rng_seed_record_is_wiped_after_use(struct ktest *t)
{
	constexpr u32 len = 32;
	struct setup_data *rec = (struct setup_data *)kmalloc(sizeof(*rec) + len, GFP_KERNEL);
	KTEST_EXPECT(t, rec != nullptr);
	if (!rec)
		return;
	rec->next = 0;
	rec->type = SETUP_RNG_SEED;
	rec->len = len;
	for (u32 i = 0; i < len; i++)
		rec->data[i] = 0xa5 ^ i;
	setup_consume_rng_seed(rec);
	KTEST_EXPECT_EQ(t, rec->len, 0u);
	KTEST_EXPECT_EQ(t, rec->type, (u32)SETUP_RNG_SEED);
	bool wiped = true;
	for (u32 i = 0; i < len; i++)
		wiped &= rec->data[i] == 0;
	KTEST_EXPECT(t, wiped);
	kfree(rec);
}

/* "crashkernel=" on this boot's line: the area is RAM the allocator never hands out. */
static void crash_area_is_reserved_ram(struct ktest *t)
{
	unsigned long long size, base;
	if (parse_crashkernel(boot_command_line, memblock_phys_mem_size(), &size, &base) || !size) {
		KTEST_EXPECT_EQ(t, crash_get_memory_size(), 0ULL);
		return;
	}
	KTEST_EXPECT_EQ(t, crash_get_memory_size(), size);
	KTEST_EXPECT(t, crashk_res.parent && !strcmp(crashk_res.parent->name, "System RAM"));
	KTEST_EXPECT_EQ(t, crashk_res.start % (16ULL << 20), 0ULL);
	if (base)
		KTEST_EXPECT_EQ(t, crashk_res.start, base);
	KTEST_EXPECT(t, memblock_is_reserved(crashk_res.start) && memblock_is_reserved(crashk_res.end));
	/* The brk area is sealed once set-up is over. */
	KTEST_EXPECT_EQ(t, _brk_start, 0UL);
}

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

static bool iomem_is_claimed(u64 addr)
{
	for (const struct resource *r = iomem_resource.child; r; r = r->sibling)
		if (r->start <= addr && addr <= r->end)
			return true;
	return false;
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

	/* After the PCI survey: ranges held back for PCI are in the tree, and
	 * the slack after the end of RAM is kept from PCI windows. */
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const struct e820_entry &e = e820_table->entries[i];
		if (e.type == E820_TYPE_RESERVED && e.addr >= 0x100000 && e.addr + e.size - 1 <= 0xffffffffULL)
			KTEST_EXPECT(t, iomem_is_claimed(e.addr));
		u64 end = e.addr + e.size;
		if (e.type == E820_TYPE_RAM && (end & ((64 << 20) - 1)) && end > (16 << 20))
			KTEST_EXPECT(t, iomem_is_claimed(end) && iomem_is_claimed(round_up(end, 64 << 20) - 1));
	}
}

KTEST_SUITE(platform_setup,
	    KTEST_CASE(bios_area_starts_at_the_ebda_or_the_base_memory_end),
	    KTEST_CASE(extended_loader_types_combine_both_fields),
	    KTEST_CASE(image_legacy_ports_and_ram_are_claimed),
	    KTEST_CASE(boot_flag_keeps_only_the_os_bit_with_odd_parity),
	    KTEST_CASE(legacy_features_follow_the_sub_architecture),
	    KTEST_CASE(rng_seed_record_is_wiped_after_use),
	    KTEST_CASE(crash_area_is_reserved_ram));
