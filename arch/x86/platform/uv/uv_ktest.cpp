// SPDX-License-Identifier: GPL-2.0
/*
 * UV support without the hardware: this machine is detected as not UV;
 * detection, the hub IPI encoding, the firmware table decoder and the hub
 * set-up steps run against a synthetic table and a fake hub whose
 * registers are a small array.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <asm/apic.h>
#include <asm/irq_vectors.h>
#include <asm/x86_init.h>
#include <asm/uv/uv.h>
#include <tarvo/proc_fs.h>
#include <tarvo/pci.h>

/* The fake hub: a few registers by offset, writes recorded. */
static struct {
	unsigned long off[8];
	u64 val[8];
	int nregs;
	u64 (*fallback)(unsigned long off);
	int writes, wpnode[4];
	unsigned long woff[4];
	u64 wval[4];
	unsigned long map_phys, map_size;
	bool map_cached;
} hub;

static u64 fake_read(unsigned long off)
{
	for (int i = 0; i < hub.nregs; i++)
		if (hub.off[i] == off)
			return hub.val[i];
	return hub.fallback ? hub.fallback(off) : 0;
}

static void fake_write(int pnode, unsigned long off, u64 val)
{
	if (hub.writes < 4) {
		hub.wpnode[hub.writes] = pnode;
		hub.woff[hub.writes] = off;
		hub.wval[hub.writes] = val;
	}
	hub.writes++;
}

static void __iomem *fake_map(unsigned long phys, unsigned long size, bool cached)
{
	hub.map_phys = phys;
	hub.map_size = size;
	hub.map_cached = cached;
	return nullptr;
}

static const struct uv_mmr_ops fake_ops = { .read_local = fake_read, .write_global = fake_write, .map = fake_map };

static void fake_hub(void)
{
	memset(&hub, 0, sizeof(hub));
	uv_mmr = &fake_ops;
}

static void set_reg(unsigned long off, u64 val)
{
	hub.off[hub.nregs] = off;
	hub.val[hub.nregs++] = val;
}

/* Back to "not UV" as this machine was found. */
static void forget_uv(void)
{
	uv_mmr = &uv_native_mmr_ops;
	uv_system_type_val = UV_NONE;
	uv_hubbed_system = uv_hubless_system = 0;
	uv_min_hub_revision_id = 0;
	memset(&uv_hub_info_node0, 0, sizeof(uv_hub_info_node0));
	uv_systab_ptr = nullptr;
	uv_gre_table = nullptr;
	uv_gp_table = nullptr;
	gru_start_paddr = gru_end_paddr = 0;
	mem_block_size = 0x80000000ULL;
	uv_free_tables();
}

static void this_machine_is_not_uv(struct ktest *t)
{
	KTEST_EXPECT(t, !is_uv_system());
	KTEST_EXPECT_EQ(t, 0, get_uv_system_type());
	KTEST_EXPECT_EQ(t, 0, is_uv_hubbed(~0));
	KTEST_EXPECT_EQ(t, 0, uv_get_hubless_system());
	KTEST_EXPECT(t, apic != &apic_x2apic_uv_x);
	KTEST_EXPECT_EQ(t, 0, apic_x2apic_uv_x.probe());
	KTEST_EXPECT(t, x86_platform.is_untracked_pat_range != uv_is_untracked_pat_range);
}

/* A synthetic system table: header, entries, then the data they point at. */
static struct {
	u32 signature, revision;
	u64 function;
	u32 size;
	u32 entry[4];
	char arch[12];
	struct uv_gam_parameters gp;
	struct uv_gam_range_entry gre[8];
} __attribute__((packed)) tab;

static void make_table(u32 revision, const char *arch)
{
	memset(&tab, 0, sizeof(tab));
	tab.revision = revision;
	tab.size = sizeof(tab);
	int n = 0;
	if (arch) {
		strscpy(tab.arch, arch, sizeof(tab.arch));
		tab.entry[n++] = UV_SYSTAB_TYPE_ARCH_TYPE | (__builtin_offsetof(decltype(tab), arch) << 8);
	}
	tab.entry[n++] = UV_SYSTAB_TYPE_GAM_PARAMS | (__builtin_offsetof(decltype(tab), gp) << 8);
	tab.entry[n++] = UV_SYSTAB_TYPE_GAM_RNG_TBL | (__builtin_offsetof(decltype(tab), gre) << 8);
	uv_systab_ptr = (struct uv_systab *)&tab;
}

/* The OEM id (or the firmware's arch type) picks hubbed, hubless or
 * nothing; the hub's own id register refines the type. */
static void oem_ids_decide_the_hub(struct ktest *t)
{
	static const struct {
		const char *oem, *arch;
		u64 node_id;
		u32 hubbed, hubless, hub_type, rev_id;
	} cases[] = {
		{ "BOCHS ", nullptr, 0, 0, 0, 0, 0 },
		{ "SGI2", nullptr, 0, 0x05, 0, UV2, 0 },
		{ "SGI2X", nullptr, 0, 0, 0, 0, 0 },		/* exactly "SGI2" only */
		{ "SGI3xyz", nullptr, 0, 0x09, 0, UV3, 0 },	/* any "SGI3..." */
		{ "SGI4", nullptr, 0x99a1ULL << 12 | 2ULL << 28, 0x11, 0, UV4 | UV4A, 8 },
		{ "NSGI4", nullptr, 0, 0, 0x11, 0, 0 },
		{ "NSGIX", nullptr, 0, 0, 0x09, 0, 0 },
		{ "OEMX", "SGI3abc", 0, 0x09, 0, UV3, 0 },	/* the table's arch type wins */
		{ "OEMX", "SGI3abcd", 0, 0, 0, 0, 0 },		/* 8 characters: the OEM id is used */
	};
	bool (*pat)(u64, u64) = x86_platform.is_untracked_pat_range;

	for (auto &c : cases) {
		fake_hub();
		set_reg(UVH_NODE_ID, c.node_id);
		if (c.arch)
			make_table(0x500, c.arch);
		KTEST_EXPECT_EQ(t, 0, uv_acpi_madt_oem_check(c.oem, "TABLEID "));
		if (uv_hubbed_system != c.hubbed || uv_hubless_system != c.hubless ||
		    (c.hub_type && uv_hub_info->hub_type != c.hub_type) ||
		    (c.rev_id && uv_min_hub_revision_id != c.rev_id))
			ktest_fail(t, __FILE__, __LINE__, "%s/%s: hubbed %x hubless %x type %x rev %u", c.oem,
				   c.arch ? c.arch : "-", uv_hubbed_system, uv_hubless_system, uv_hub_info->hub_type,
				   uv_min_hub_revision_id);
		KTEST_EXPECT_EQ(t, c.hubbed != 0, is_uv_system());
		if (c.hubbed || c.hubless) {
			char buf[24];
			uv_get_archtype(buf, sizeof(buf));
			KTEST_EXPECT(t, !strncmp(buf, c.arch ? c.arch : c.oem, strlen(c.arch ? c.arch : c.oem)));
			KTEST_EXPECT(t, strstr(buf, "/TABLEID") != nullptr);
		}
		forget_uv();
	}
	x86_platform.is_untracked_pat_range = pat;
}

/* IPIs are single stores into the target hub's IPI register; an NMI goes
 * with delivery mode NMI; a wake-up is INIT then STARTUP. */
static void ipis_go_into_the_hub_register(struct ktest *t)
{
	fake_hub();
	uv_hub_info = &uv_hub_info_node0;
	uv_hub_info_node0.apic_pnode_shift = 1;
	u64 v = uv_ipi_value(5, NMI_VECTOR);
	KTEST_EXPECT_EQ(t, (1ULL << 63) | (5ULL << 16) | 0x400 | 2, v);
	KTEST_EXPECT_EQ(t, (1ULL << 63) | (5ULL << 16) | 0xfd, uv_ipi_value(5, 0xfd));

	uv_send_IPI_one(0, 0x40);
	KTEST_EXPECT_EQ(t, 1, hub.writes);
	KTEST_EXPECT_EQ(t, (int)(x86_cpu_to_apicid[0] >> 1), hub.wpnode[0]);
	KTEST_EXPECT_EQ(t, UVH_IPI_INT, hub.woff[0]);
	KTEST_EXPECT_EQ(t, uv_ipi_value(x86_cpu_to_apicid[0], 0x40), hub.wval[0]);

	hub.writes = 0;
	KTEST_EXPECT_EQ(t, 0, uv_wakeup_secondary(6, 0x9a000));
	KTEST_EXPECT_EQ(t, 2, hub.writes);
	KTEST_EXPECT_EQ(t, 3, hub.wpnode[1]);
	KTEST_EXPECT_EQ(t, (1ULL << 63) | (6ULL << 16) | 0x500, hub.wval[0]);
	KTEST_EXPECT_EQ(t, (1ULL << 63) | (6ULL << 16) | 0x9a | 0x600, hub.wval[1]);
	forget_uv();
}

static void range(int i, u8 type, u16 nasid, u16 sock, u16 pnode, u32 limit_64m)
{
	tab.gre[i] = { .type = type, .nasid = nasid, .sockid = sock, .pnode = pnode, .limit = limit_64m };
}

/* The range table: the memory block size is lowered to fit a range that
 * starts at 192 MB; contiguous ranges of one socket merge; after the hole
 * the next socket starts its own range; addresses find their range. */
static void system_table_decodes_into_ranges(struct ktest *t)
{
	fake_hub();
	uv_hub_info = &uv_hub_info_node0;
	uv_hub_info_node0.hub_type = UV4;

	make_table(0x300, nullptr);
	KTEST_EXPECT_EQ(t, -EINVAL, decode_uv_systab());
	uv_system_type_val = UV_X2APIC;
	make_table(0x403, nullptr);
	tab.gp = { .mmr_base = 0xf8000000, .gru_base = 0, .mmr_shift = 26, .gru_shift = 0, .gpa_shift = 46 };
	range(0, 1, 0, 0, 0, 3);	/* 0-192 MB */
	range(1, 1, 0, 0, 0, 32);	/* 192 MB-2 GB, contiguous, same socket */
	range(2, 5, 0, 0, 0, 64);	/* hole to 4 GB */
	range(3, 1, 2, 1, 1, 96);	/* socket 1: 4-6 GB */
	KTEST_EXPECT_EQ(t, 0, decode_uv_systab());
	KTEST_EXPECT(t, uv_gp_table == &tab.gp);
	KTEST_EXPECT_EQ(t, 0x8000000ULL, mem_block_size);
	KTEST_EXPECT_EQ(t, 4, _gr_table_len);
	KTEST_EXPECT_EQ(t, 0, _min_socket);
	KTEST_EXPECT_EQ(t, 1, _max_socket);
	KTEST_EXPECT_EQ(t, 1, _max_pnode);

	build_uv_gr_table();
	KTEST_EXPECT_EQ(t, 2, _gr_table_len);
	KTEST_EXPECT_EQ(t, 32u, _gr_table[0].limit);
	KTEST_EXPECT_EQ(t, -1, _gr_table[0].base);
	KTEST_EXPECT_EQ(t, 96u, _gr_table[1].limit);
	KTEST_EXPECT_EQ(t, 2, _gr_table[1].nasid);
	KTEST_EXPECT_EQ(t, 1, _gr_table[1].base);	/* after the hole: its own */

	uv_hub_info_node0.gr_table = _gr_table;
	uv_hub_info_node0.gr_table_len = _gr_table_len;
	uv_hub_info_node0.gpa_mask = (1UL << 46) - 1;
	KTEST_EXPECT(t, uv_gam_range(0x1000) == &_gr_table[0]);
	KTEST_EXPECT(t, uv_gam_range(5UL << 30) == &_gr_table[1]);
	KTEST_EXPECT(t, uv_gam_range(7UL << 30) == nullptr);
	forget_uv();
}

/* The hub's redirect registers: no enabled alias of address 0 means no
 * low-memory redirect; an MMIO window maps the registers that point to
 * valid NASIDs. */
static u64 mmioh_regs(unsigned long off)
{
	if (off >= 0x483800 && off < 0x483800 + 128 * 8)
	{
		unsigned long reg = (off - 0x483800) / 8;
		return reg < 10 ? 0 : reg == 10 ? 0x3FFFFC000000UL : 1UL << 26;
	}
	return 0;
}

static void hub_redirects_and_windows(struct ktest *t)
{
	unsigned long base, size;

	fake_hub();
	uv_hub_info = &uv_hub_info_node0;
	uv_hub_info_node0.hub_type = UV4;
	set_reg(0x4800c8, 1ULL << 63 | 0x5ULL << 24);	/* enabled, but not an alias of 0 */
	get_lowmem_redirect(&base, &size);
	KTEST_EXPECT_EQ(t, 0ul, base);
	KTEST_EXPECT_EQ(t, 0ul, size);
	set_reg(0x4800d8, 1ULL << 63 | 20ULL << 48);
	set_reg(0x4800e0, 0x12345678901234ULL);
	get_lowmem_redirect(&base, &size);
	KTEST_EXPECT_EQ(t, 1ul << 20, size);
	KTEST_EXPECT_EQ(t, 0x12345678901234UL & 0x3FFFFF000000UL, base);

	hub.fallback = mmioh_regs;
	KTEST_EXPECT_EQ(t, 127, calc_mmioh_map(2, 0, 1, 26, 0x100, 30));
	KTEST_EXPECT_EQ(t, 0ul, hub.map_size);		/* the two-window form maps nothing */
	KTEST_EXPECT_EQ(t, 3, calc_mmioh_map(-1, 0, 3, 27, 0x20, 20));
	KTEST_EXPECT_EQ(t, 0x20ul << 27, hub.map_phys);
	KTEST_EXPECT_EQ(t, 4ul << 20, hub.map_size);
	KTEST_EXPECT(t, !hub.map_cached);
	forget_uv();
}

/* Hub set-up pieces: the real-time clock guess, identity tables dropped,
 * the high windows, the memory block order and the PAT exemption. */
static void hub_setup_steps(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, 33333333ul, uv_rtc_cycles_per_second(99999));
	KTEST_EXPECT_EQ(t, 100000ul, uv_rtc_cycles_per_second(100000));

	fake_hub();
	uv_hub_info = &uv_hub_info_node0;
	uv_hubbed_system = 0x11;
	make_table(0x403, nullptr);
	range(0, 1, 0, 0, 0, 32);
	range(1, 1, 2, 1, 1, 64);
	KTEST_EXPECT_EQ(t, 0, decode_uv_systab());
	u32 saved_shift = uv_cpuid.socketid_shift;
	uv_cpuid.socketid_shift = 8;	/* every processor on socket 0 */
	KTEST_EXPECT_EQ(t, 0, uv_build_socket_tables());
	KTEST_EXPECT(t, uv_socket_to_pnode_table() == nullptr);	/* identity: dropped */
	u16 *s2n = uv_socket_to_node_table();
	KTEST_EXPECT(t, s2n != nullptr);	/* socket 1 has no node: kept */
	if (s2n) {
		KTEST_EXPECT_EQ(t, 0, s2n[0]);
		KTEST_EXPECT_EQ(t, 0xffff, s2n[1]);
	}
	KTEST_EXPECT_EQ(t, 0, uv_node_to_pnode_table()[0]);
	uv_cpuid.socketid_shift = saved_shift;

	KTEST_EXPECT_EQ(t, -EINVAL, map_high("GRU", 0, 26, 26, 3, 0));
	KTEST_EXPECT_EQ(t, 0, map_high("MMR", 0x3e0, 26, 26, 3, 1));
	KTEST_EXPECT_EQ(t, 0x3e0ul << 26, hub.map_phys);
	KTEST_EXPECT_EQ(t, 4ul << 26, hub.map_size);
	KTEST_EXPECT(t, !hub.map_cached);

	mem_block_size = 4ULL << 30;
	KTEST_EXPECT_EQ(t, 31, set_block_size());
	mem_block_size = 128ULL << 20;
	KTEST_EXPECT_EQ(t, 27, set_block_size());

	KTEST_EXPECT(t, uv_is_untracked_pat_range(0xa0000, 0x100000));
	KTEST_EXPECT(t, !uv_is_untracked_pat_range(0x1000000000UL, 0x1000100000UL));
	gru_start_paddr = 0x1000000000UL;
	gru_end_paddr = 0x1100000000UL;
	KTEST_EXPECT(t, uv_is_untracked_pat_range(0x1000000000UL, 0x1000100000UL));
	forget_uv();
}

/* Firmware calls behind their table: the native one reports no call
 * interface; VGA routing asks the firmware only for bridges changing I/O
 * decoding, with the bridge's bus. */
static struct {
	int vga_calls, bus;
	bool decode;
} fw;

static s64 fake_vga(bool decode, int domain, int bus)
{
	fw.vga_calls++;
	fw.decode = decode;
	fw.bus = bus;
	return 7;
}

static void firmware_calls_and_proc_files(struct ktest *t)
{
	u64 ticks = 0;
	KTEST_EXPECT(t, uv_bios_init() < 0);
	KTEST_EXPECT_EQ(t, (s64)BIOS_STATUS_UNIMPLEMENTED, uv_bios_freq_base(BIOS_FREQ_BASE_REALTIME_CLOCK, &ticks));

	struct uv_bios_ops ops = uv_native_bios_ops;
	ops.set_legacy_vga_target = fake_vga;
	uv_bios = &ops;
	static struct pci_dev bridge;
	bridge.bus = 3;
	memset(&fw, 0, sizeof(fw));
	KTEST_EXPECT_EQ(t, 0, uv_set_vga_state(&bridge, true, 1, 0));	/* not a bridge */
	KTEST_EXPECT_EQ(t, 0, uv_set_vga_state(&bridge, true, 2, 1));	/* no I/O decoding */
	KTEST_EXPECT_EQ(t, 0, fw.vga_calls);
	KTEST_EXPECT_EQ(t, 7, uv_set_vga_state(&bridge, true, 1, 1));
	KTEST_EXPECT(t, fw.vga_calls == 1 && fw.decode && fw.bus == 3);
	uv_bios = &uv_native_bios_ops;

	/* /proc/sgi_uv: archtype always, then hubbed or hubless. */
	static char buf[64];
	struct {
		int hubless;
		const char *path, *want;
	} files[] = {
		{ 0, "sgi_uv/archtype", "SGI4/UVX\n" }, { 0, "sgi_uv/hubbed", "0x11\n" }, { 0, "sgi_uv/hubless", nullptr },
		{ 1, "sgi_uv/archtype", "SGI4/UVX\n" }, { 1, "sgi_uv/hubless", "0x9\n" }, { 1, "sgi_uv/hubbed", nullptr },
	};
	strcpy(uv_archtype, "SGI4");
	strcpy(uv_oem_table_id, "UVX");
	uv_hubbed_system = 0x11;
	uv_hubless_system = 0x09;
	for (int pass = 0; pass < 2; pass++) {
		uv_setup_proc_files(pass);
		for (auto &f : files) {
			if (f.hubless != pass)
				continue;
			struct proc_dir_entry *de = proc_lookup_path(f.path);
			KTEST_EXPECT_EQ(t, f.want != nullptr, de != nullptr);
			if (!de || !f.want)
				continue;
			for (int read = 0; read < 2; read++) {
				loff_t pos = 0;
				memset(buf, 0, sizeof(buf));
				KTEST_EXPECT_EQ(t, (ssize_t)strlen(f.want), proc_seq_read_kernel(de, buf, sizeof(buf), &pos));
				KTEST_EXPECT(t, !strcmp(buf, f.want));
			}
		}
		uv_remove_proc_files();
	}
	KTEST_EXPECT(t, !proc_lookup_path("sgi_uv/archtype"));
	forget_uv();
}

/* A node with memory and no processor takes its pnode from its memory's
 * global address: through the M/N split, or through its GAM range. */
static void memory_only_nodes_find_their_pnode(struct ktest *t)
{
	struct uv_hub_info_s h = {};
	h.m_val = 40;
	h.m_shift = 24;
	h.n_lshift = 39;
	h.gnode_upper = 3UL << 40;
	h.pnode_mask = 0xff;
	h.lowmem_remap_top = 0x1000;
	h.lowmem_remap_base = 0x100000000UL;
	KTEST_EXPECT_EQ(t, 3, uv_memonly_pnode(&h, 0x800));		/* remapped low memory */
	KTEST_EXPECT_EQ(t, 3, uv_memonly_pnode(&h, 0x80000000UL));

	static struct uv_gam_range_s ranges[] = { { 4, 6, 1, 0 }, { 100, 10, 2, 0 } };
	memset(&h, 0, sizeof(h));
	h.gpa_shift = 46;
	h.gpa_mask = (1UL << 46) - 1;
	h.pnode_mask = 0xff;
	h.gr_table = ranges;
	h.gr_table_len = 2;
	struct uv_hub_info_s *saved = uv_hub_info;
	uv_hub_info = &h;
	KTEST_EXPECT_EQ(t, 3, uv_memonly_pnode(&h, 0x1000000));		/* first range: nasid 6 */
	KTEST_EXPECT_EQ(t, 5, uv_memonly_pnode(&h, 0x20000000));	/* second range: nasid 10 */
	h.pnode_mask = 0x3;
	KTEST_EXPECT_EQ(t, 1, uv_memonly_pnode(&h, 0x20000000));
	uv_hub_info = saved;
}

KTEST_SUITE(uv, KTEST_CASE(this_machine_is_not_uv), KTEST_CASE(oem_ids_decide_the_hub),
	    KTEST_CASE(ipis_go_into_the_hub_register), KTEST_CASE(system_table_decodes_into_ranges),
	    KTEST_CASE(hub_redirects_and_windows), KTEST_CASE(hub_setup_steps),
	    KTEST_CASE(firmware_calls_and_proc_files), KTEST_CASE(memory_only_nodes_find_their_pnode));
