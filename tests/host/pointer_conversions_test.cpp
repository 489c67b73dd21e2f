// SPDX-License-Identifier: GPL-2.0
/* %p and its extensions, and the kernel-object conversions. */
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/kernel.h>
#include <tarvo/blkdev.h>
#include <tarvo/dcache.h>
#include <tarvo/fs.h>
#include <tarvo/ioport.h>
#include <tarvo/rtc.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>
#include <tarvo/tracepoint-defs.h>
#include <uapi/tarvo/in.h>
#include <uapi/tarvo/in6.h>

#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

extern int debug_boot_weak_hash;
int no_hash_pointers_enable(char *str);
int debug_boot_weak_hash_enable(char *str);

/*
 * Stand-ins for the services of subsystems the host library leaves out:
 * a seeded random generator, an interrupt-context switch, a clock name,
 * a small firmware-node tree and flag-name tables.
 */
static bool fake_hardirq;

extern "C" bool rng_is_initialized(void) { return true; }
extern "C" bool in_hardirq(void) { return fake_hardirq; }
extern "C" const char *errname(int err) __weak;

struct clk {
	const char *name;
};
extern "C" const char *__clk_get_name(const struct clk *clk) { return clk->name; }

struct fwnode_handle {
	struct fwnode_handle *parent;
	const char *name;
	int refs;
};
extern "C" unsigned int fwnode_count_parents(const struct fwnode_handle *fwnode)
{
	unsigned int n = 0;
	for (const fwnode_handle *p = fwnode->parent; p; p = p->parent)
		n++;
	return n;
}
extern "C" struct fwnode_handle *fwnode_get_nth_parent(struct fwnode_handle *fwnode, unsigned int depth)
{
	while (depth--)
		fwnode = fwnode->parent;
	fwnode->refs++;
	return fwnode;
}
extern "C" const char *fwnode_get_name(const struct fwnode_handle *fwnode) { return fwnode->name; }
extern "C" const char *fwnode_get_name_prefix(const struct fwnode_handle *fwnode)
{
	return fwnode->parent ? "/" : "";
}
extern "C" void fwnode_handle_put(struct fwnode_handle *fwnode) { fwnode->refs--; }

extern "C" const struct trace_print_flags gfpflag_names[] = {
	{ 0x3, "GFP_PAIR" }, { 0x4, "__GFP_IO" }, { 0x8, "__GFP_FS" }, { 0, nullptr },
};
extern "C" const struct trace_print_flags vmaflag_names[] = {
	{ 0x1, "read" }, { 0x2, "write" }, { 0, nullptr },
};
extern "C" const struct trace_print_flags pageflag_names[] = {
	{ 0x1, "locked" }, { 0x4, "referenced" }, { 0, nullptr },
};

namespace {

std::string P(const char *fmt, ...)
{
	char buf[256];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	return buf;
}

std::string hex16(unsigned long v)
{
	char buf[32];
	snprintf(buf, sizeof(buf), "%016lx", v);
	return buf;
}

class pointer_conversions : public ::testing::Test {
protected:
	void SetUp() override
	{
		vsprintf_init_hashval();
		host_reset_state();
	}
};

} // namespace

TEST_F(pointer_conversions, plain_p_prints_the_keyed_hash_never_the_address)
{
	int obj;
	unsigned long hv = 0;

	EXPECT_EQ(P("%p", nullptr), "0000000000000000");
	EXPECT_EQ(P("%p", (void *)-2L), "fffffffffffffffe");
	ASSERT_EQ(ptr_to_hashval(&obj, &hv), 0);
	EXPECT_LE(hv, 0xffffffffUL);
	std::string h = P("%p", &obj);
	EXPECT_EQ(h, hex16(hv));
	EXPECT_EQ(h.substr(0, 8), "00000000");
	EXPECT_NE(h, hex16((unsigned long)&obj));
	EXPECT_EQ(P("%p", &obj), h);
	EXPECT_NE(P("%p", &obj + 1), h);
	EXPECT_EQ(P("%pq", &obj), h);

	no_hash_pointers = true;
	EXPECT_EQ(P("%p", &obj), hex16((unsigned long)&obj));
	no_hash_pointers = false;

	debug_boot_weak_hash = 1;
	unsigned long weak = (unsigned long)(((unsigned long long)(unsigned long)&obj * 0x61c8864680b583ebULL) >> 32);
	EXPECT_EQ(P("%p", &obj), hex16(weak));
	debug_boot_weak_hash = 0;
}

TEST_F(pointer_conversions, boot_options_switch_hashing_and_warn_once)
{
	EXPECT_EQ(no_hash_pointers_enable(nullptr), 0);
	EXPECT_TRUE(no_hash_pointers);
	std::string log = host_take_log();
	EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 13);
	EXPECT_NE(log.find("** This system shows unhashed kernel memory addresses   **\n"), std::string::npos);
	EXPECT_EQ(no_hash_pointers_enable(nullptr), 0);
	EXPECT_EQ(host_take_log(), "");
	no_hash_pointers = false;

	EXPECT_EQ(debug_boot_weak_hash_enable(nullptr), 0);
	EXPECT_EQ(debug_boot_weak_hash, 1);
	EXPECT_EQ(host_take_log(), "debug_boot_weak_hash enabled\n");
	debug_boot_weak_hash = 0;
}

TEST_F(pointer_conversions, raw_and_restricted_addresses)
{
	EXPECT_EQ(P("%px", (void *)0x1234), "0000000000001234");
	EXPECT_EQ(P("%8px", (void *)0x1234), "    1234");
	EXPECT_EQ(P("%-8px|", (void *)0x1234), "1234    |");
	EXPECT_EQ(P("%#px", (void *)0xab), "0x000000000000ab");

	int obj;
	kptr_restrict = 0;
	EXPECT_EQ(P("%pK", &obj), P("%p", &obj));
	kptr_restrict = 2;
	EXPECT_EQ(P("%pK", &obj), "0000000000000000");
	kptr_restrict = 1;
	/* No credential service on the host: nobody is privileged. */
	EXPECT_EQ(P("%pK", &obj), "0000000000000000");
	fake_hardirq = true;
	EXPECT_EQ(P("%pK|", &obj), "        pK-error|");
	EXPECT_EQ(P("%3pK|", &obj), "pK-error|");
	fake_hardirq = false;
	kptr_restrict = 0;
}

TEST_F(pointer_conversions, error_pointers_print_their_name_or_number)
{
	if (errname) {
		EXPECT_EQ(P("%pe", (void *)-2L), "-ENOENT");
	} else {
		EXPECT_EQ(P("%pe", (void *)-2L), "-2");
	}
	EXPECT_EQ(P("%pe", (void *)-4000L), "-4000");
	EXPECT_EQ(P("%6pe|", (void *)-4000L), " -4000|");
	int obj;
	EXPECT_EQ(P("%pe", &obj), P("%p", &obj));
}

TEST_F(pointer_conversions, byte_buffer_formats)
{
	const uint8_t b[] = { 0x01, 0x02, 0x03, 0xab, 0xcd, 0xef };
	uint8_t big[100];
	for (int i = 0; i < 100; i++)
		big[i] = i;

	struct {
		std::string got, want;
	} cases[] = {
		{ P("%*ph", 3, b), "01 02 03" },
		{ P("%*phC", 3, b), "01:02:03" },
		{ P("%*phD", 3, b), "01-02-03" },
		{ P("%*phN", 3, b), "010203" },
		{ P("%ph", b), "01" },
		{ P("%6ph", b), "01 02 03 ab cd ef" },
		{ P("[%*ph]", 0, nullptr), "[]" },
		{ P("%ph", nullptr), "(null)" },
		{ P("%pM", b), "01:02:03:ab:cd:ef" },
		{ P("%pMR", b), "ef:cd:ab:03:02:01" },
		{ P("%pMF", b), "01-02-03-ab-cd-ef" },
		{ P("%pm", b), "010203abcdef" },
		{ P("%pmR", b), "efcdab030201" },
		{ P("%20pM|", b), "   01:02:03:ab:cd:ef|" },
		{ P("%.5pM", b), "01:02" },
		{ P("%pM", (void *)8), "(efault)" },
	};
	for (auto &c : cases)
		EXPECT_EQ(c.got, c.want);

	std::string h = P("%*phN", 100, big);
	EXPECT_EQ(h.size(), 128u);
	EXPECT_EQ(h.substr(124), "3e3f");
}

TEST_F(pointer_conversions, escaped_buffers_take_length_from_width)
{
	const char in[] = "a\tb\"\\\0\xff";
	struct {
		std::string got, want;
	} cases[] = {
		/* Printable bytes, Latin-1 included, pass; the rest escape. */
		{ P("%*pE", 7, in), "a\\tb\"\\\\0\xff" },
		{ P("%pE", in), "a" },
		{ P("%*pEh", 2, in), "\\x61\\x09" },
		{ P("%*pEs", 3, in), "a\\tb" },
		{ P("%*pEo", 2, in), "\\141\\011" },
		{ P("%*pEp", 2, in), "a\t" },
		{ P("[%*pE]", 0, nullptr), "[]" },
		{ P("%*pE", 3, nullptr), "(null)" },
	};
	for (auto &c : cases)
		EXPECT_EQ(c.got, c.want);

	/* Cut output still counts the whole escaped length. */
	char small[4];
	EXPECT_EQ(snprintf(small, sizeof(small), "%*pEh", 2, in), 8);
	EXPECT_STREQ(small, "\\x6");
}

TEST_F(pointer_conversions, ipv4_and_ipv6_addresses)
{
	const uint8_t v4[4] = { 10, 0, 0, 1 };
	const uint8_t v6a[16] = { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1 };
	const uint8_t v6b[16] = { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1 };
	const uint8_t loop[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
	const uint8_t any[16] = {};
	const uint8_t mapped[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 2 };
	const uint8_t isatap[16] = { 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x5e, 0xfe, 10, 0, 0, 1 };
	const uint8_t ll[16] = { 0xfe, 0x80 };
	const uint8_t one_zero[16] = { 0, 1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7 };

	struct {
		std::string got, want;
	} cases[] = {
		{ P("%pI4", v4), "10.0.0.1" },
		{ P("%pi4", v4), "010.000.000.001" },
		{ P("%pI4h", v4), "1.0.0.10" },
		{ P("%pI4n", v4), "10.0.0.1" },
		{ P("%pI6c", v6a), "2001:db8::1:0:0:1" },
		{ P("%pI6c", v6b), "2001:db8:0:1::1" },
		{ P("%pI6c", loop), "::1" },
		{ P("%pI6c", any), "::" },
		{ P("%pI6c", mapped), "::ffff:192.168.1.2" },
		{ P("%pI6c", isatap), "fe80::5efe:10.0.0.1" },
		{ P("%pI6c", ll), "fe80::" },
		{ P("%pI6c", one_zero), "1:0:2:3:4:5:6:7" },
		{ P("%pI6", loop), "0000:0000:0000:0000:0000:0000:0000:0001" },
		{ P("%pi6", loop), "00000000000000000000000000000001" },
		{ P("%pI5", v4), "(%pI?)" },
		{ P("%pi5", v4), "(%pi?)" },
		{ P("%pI4", nullptr), "(null)" },
	};
	for (auto &c : cases)
		EXPECT_EQ(c.got, c.want);
}

TEST_F(pointer_conversions, socket_addresses_take_port_flow_and_scope)
{
	struct sockaddr_in6 s6 = {};
	s6.sin6_family = 10;
	s6.sin6_port = __builtin_bswap16(80);
	s6.sin6_flowinfo = __builtin_bswap32(0xf0012345);
	s6.sin6_scope_id = 3;
	s6.sin6_addr.s6_addr[0] = 0x20;
	s6.sin6_addr.s6_addr[1] = 0x01;
	s6.sin6_addr.s6_addr[15] = 1;

	struct sockaddr_in s4 = {};
	s4.sin_family = 2;
	s4.sin_port = __builtin_bswap16(8080);
	memcpy(&s4.sin_addr, "\x7f\x00\x00\x01", 4);

	EXPECT_EQ(P("%pISpc", &s6), "[2001::1]:80");
	EXPECT_EQ(P("%pISc", &s6), "2001::1");
	EXPECT_EQ(P("%pISpfsc", &s6), "[2001::1]:80/74565%3");
	EXPECT_EQ(P("%pISp", &s4), "127.0.0.1:8080");
	EXPECT_EQ(P("%pIS", &s4), "127.0.0.1");
	EXPECT_EQ(P("%piSh", &s4), "001.000.000.127");
	/* The conversion's width also pads the port. */
	EXPECT_EQ(P("%6pISp|", &s4), "127.0.0.1:  8080|");
	s4.sin_family = 1;
	EXPECT_EQ(P("%pIS", &s4), "(einval)");

	/* A huge width pads the port inside a fixed scratch area: the text is
	 * cut there instead of overrunning it. */
	s4.sin_family = 2;
	std::string wide = P("%100pISp", &s4);
	EXPECT_LE(wide.size(), 100u);
}

TEST_F(pointer_conversions, resources_decoded_and_raw)
{
	struct resource mem = {};
	mem.start = 0xfed00000;
	mem.end = 0xfed003ff;
	mem.flags = IORESOURCE_MEM;
	struct resource irq = {};
	irq.start = irq.end = 9;
	irq.flags = IORESOURCE_IRQ;
	struct resource io = {};
	io.start = 0x60;
	io.end = 0x64;
	io.flags = IORESOURCE_IO;
	struct resource win = mem;
	win.flags |= IORESOURCE_MEM_64 | IORESOURCE_PREFETCH | IORESOURCE_WINDOW | IORESOURCE_DISABLED;
	struct resource unset = mem;
	unset.flags |= IORESOURCE_UNSET;
	struct resource bus = {};
	bus.start = 0;
	bus.end = 0xff;
	bus.flags = IORESOURCE_BUS;
	struct resource odd = {};
	odd.start = odd.end = 5;

	EXPECT_EQ(P("%pR", &mem), "[mem 0xfed00000-0xfed003ff]");
	EXPECT_EQ(P("%pr", &mem), "[mem 0xfed00000-0xfed003ff flags 0x200]");
	EXPECT_EQ(P("%pR", &irq), "[irq 9]");
	EXPECT_EQ(P("%pR", &io), "[io  0x0060-0x0064]");
	EXPECT_EQ(P("%pR", &win), "[mem 0xfed00000-0xfed003ff 64bit pref window disabled]");
	EXPECT_EQ(P("%pR", &unset), "[mem size 0x00000400]");
	EXPECT_EQ(P("%pR", &bus), "[bus 00-ff]");
	EXPECT_EQ(P("%pR", &odd), "[??? 0x00000005 flags 0x0]");
	EXPECT_EQ(P("%pR", nullptr), "(null)");
	EXPECT_EQ(P("%.4pR", &mem), "[mem");
}

TEST_F(pointer_conversions, physical_addresses_are_sixteen_digits)
{
	phys_addr_t pa = 0x1000;
	dma_addr_t da = 0xfffff000;
	EXPECT_EQ(P("%pa", &pa), "0x0000000000001000");
	EXPECT_EQ(P("%pap", &pa), "0x0000000000001000");
	EXPECT_EQ(P("%pad", &da), "0x00000000fffff000");
	EXPECT_EQ(P("%30pa", &pa), "0x0000000000001000");
}

TEST_F(pointer_conversions, bitmaps_as_hex_groups_and_range_lists)
{
	unsigned long map[2] = { 0x10f, 0 };
	EXPECT_EQ(P("%*pbl", 16, map), "0-3,8");
	EXPECT_EQ(P("%*pb", 40, map), "00,0000010f");
	EXPECT_EQ(P("%*pb", 32, map), "0000010f");
	EXPECT_EQ(P("%*pb", 5, map), "0f");
	EXPECT_EQ(P("[%pb%pbl]", map, map), "[]");
	unsigned long two[2] = { 1UL << 63, 0x3 };
	EXPECT_EQ(P("%*pbl", 128, two), "63-65");
	EXPECT_EQ(P("%*pb", 66, two), "3,80000000,00000000");
	EXPECT_EQ(P("%*pbl", 64, two), "63");
}

TEST_F(pointer_conversions, uuids_in_stored_and_guid_order)
{
	uint8_t u[16];
	for (int i = 0; i < 16; i++)
		u[i] = i;
	EXPECT_EQ(P("%pUb", u), "00010203-0405-0607-0809-0a0b0c0d0e0f");
	EXPECT_EQ(P("%pU", u), "00010203-0405-0607-0809-0a0b0c0d0e0f");
	EXPECT_EQ(P("%pUl", u), "03020100-0504-0706-0809-0a0b0c0d0e0f");
	u[15] = 0xab;
	EXPECT_EQ(P("%pUB", u), "00010203-0405-0607-0809-0A0B0C0D0EAB");
	EXPECT_EQ(P("%pUL", u), "03020100-0504-0706-0809-0A0B0C0D0EAB");
}

static std::string nested(const char *outer, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	struct va_format vaf = { fmt, &ap };
	std::string s = P(outer, &vaf);
	va_end(ap);
	return s;
}

TEST_F(pointer_conversions, nested_format_prints_in_place)
{
	EXPECT_EQ(nested("<%pV>", "%s=%d", "x", 5), "<x=5>");
	EXPECT_EQ(nested("<%10pV>", "%d", 5), "<5>");
	char small[6];
	EXPECT_EQ(snprintf(small, sizeof(small), "ab%pV", nullptr), 8);
	EXPECT_STREQ(small, "ab(nu");
}

TEST_F(pointer_conversions, symbols_strings_and_reserved_letters)
{
	void *addr = (void *)0x1234;
	EXPECT_EQ(P("%pS", addr), "0x1234");
	EXPECT_EQ(P("%ps", addr), "0x1234");
	EXPECT_EQ(P("%pSR", addr), "0x1234");
	EXPECT_EQ(P("%pB", addr), "0x1234");
	EXPECT_EQ(P("%8ps|", addr), "  0x1234|");

	EXPECT_EQ(P("%pks", "kernel"), "kernel");
	EXPECT_EQ(P("%pkx", "kernel"), "(einval)");
	EXPECT_EQ(P("%pus", "user"), "user");
	EXPECT_EQ(P("%.2pus|", "user"), "us|");
	EXPECT_EQ(P("%pus", (void *)0xffff888000000000UL), "(efault)");
	char ustr[8] = "abcdefg";
	host_unmap_user(ustr + 3, 5);
	EXPECT_EQ(P("%pus", ustr), "abc");
	host_clear_faults();

	EXPECT_EQ(P("%pA", addr), "(%pA?)");
}

TEST_F(pointer_conversions, directory_entries_and_files_by_depth)
{
	struct dentry root = {}, a = {}, b = {}, c = {}, bad = {};
	root.d_parent = &root;
	root.d_name.name = (const unsigned char *)"/";
	a.d_parent = &root;
	a.d_name.name = (const unsigned char *)"a";
	b.d_parent = &a;
	b.d_name.name = (const unsigned char *)"b";
	c.d_parent = &b;
	c.d_name.name = (const unsigned char *)"abcdef";
	bad.d_parent = (struct dentry *)16;
	bad.d_name.name = (const unsigned char *)"bad";

	EXPECT_EQ(P("%pd", &root), "/");
	EXPECT_EQ(P("%pd2", &root), "/");
	EXPECT_EQ(P("%pd", &a), "a");
	EXPECT_EQ(P("%pd2", &a), "/a");
	EXPECT_EQ(P("%pd3", &c), "a/b/abcdef");
	EXPECT_EQ(P("%pd4", &c), "/a/b/abcdef");
	EXPECT_EQ(P("%pd9", &c), "abcdef");
	EXPECT_EQ(P("%.3pd", &c), "abc");
	EXPECT_EQ(P("%.0pd|", &c), "|");
	EXPECT_EQ(P("%8pd|", &a), "       a|");
	EXPECT_EQ(P("%pd2", &bad), "(efault)");

	struct file f = {};
	f.f_path.dentry = &b;
	EXPECT_EQ(P("%pD2", &f), "a/b");
	EXPECT_EQ(P("%pD", nullptr), "(null)");
}

TEST_F(pointer_conversions, block_devices_clocks_and_firmware_nodes)
{
	struct gendisk sda = {}, nvme = {}, mmc = {};
	strcpy(sda.disk_name, "sda");
	strcpy(nvme.disk_name, "nvme0n1");
	strcpy(mmc.disk_name, "mmcblk0");
	struct block_device whole = { &sda, 0 }, p1 = { &sda, 1 }, p2 = { &nvme, 2 }, p3 = { &mmc, 3 };
	EXPECT_EQ(P("%pg", &whole), "sda");
	EXPECT_EQ(P("%pg", &p1), "sda1");
	EXPECT_EQ(P("%pg", &p2), "nvme0n1p2");
	EXPECT_EQ(P("%pg", &p3), "mmcblk0p3");
	EXPECT_EQ(P("%pg", nullptr), "(null)");

	struct clk ck = { "pll0" };
	EXPECT_EQ(P("%pC", &ck), "pll0");
	EXPECT_EQ(P("%pCn", &ck), "pll0");

	struct fwnode_handle top = { nullptr, "", 0 }, mid = { &top, "soc", 0 }, leaf = { &mid, "uart@1000", 0 };
	EXPECT_EQ(P("%pfw", &leaf), "/soc/uart@1000");
	EXPECT_EQ(P("%pfwf", &leaf), "/soc/uart@1000");
	EXPECT_EQ(P("%pfwP", &leaf), "uart@1000");
	EXPECT_EQ(P("%18pfwP|", &leaf), "         uart@1000|");
	EXPECT_EQ(leaf.refs + mid.refs + top.refs, 0);
	EXPECT_EQ(P("%pfx", &leaf), "(%pf?)");

	EXPECT_EQ(P("%pO", nullptr), "(%pO?)");
	EXPECT_EQ(P("%pOF", nullptr), "(%pOF?)");
}

TEST_F(pointer_conversions, flag_words_decode_by_table)
{
	u32 gfp = 0x3;
	EXPECT_EQ(P("%pGg", &gfp), "GFP_PAIR");
	gfp = 0;
	EXPECT_EQ(P("[%pGg]", &gfp), "[]");
	gfp = 0x1 | 0x8 | 0x100;
	EXPECT_EQ(P("%pGg", &gfp), "__GFP_FS|0x101");
	unsigned long vma = 0x3;
	EXPECT_EQ(P("%pGv", &vma), "read|write");

	unsigned long page = (2UL << 51) | 0x5;
	EXPECT_EQ(P("%pGp", &page), "0x10000000000005(locked|referenced|node=0|zone=2|lastcpupid=0x0)");
	page = (3UL << 54) | (1UL << 51) | (0x7UL << 30);
	EXPECT_EQ(P("%pGp", &page), "0xc80001c0000000(node=3|zone=1|lastcpupid=0x7)");
	EXPECT_EQ(P("%pGx", &page), "(%pG?)");
}

TEST_F(pointer_conversions, fourcc_times_and_feature_words)
{
	u32 code = 'A' | 'B' << 8 | '2' << 16 | '4' << 24;
	EXPECT_EQ(P("%p4cc", &code), "AB24 little-endian (0x34324241)");
	code |= 1U << 31;
	EXPECT_EQ(P("%p4cc", &code), "AB24 big-endian (0xb4324241)");
	code = 0x01020341;
	EXPECT_EQ(P("%p4cc", &code), "A... little-endian (0x01020341)");
	EXPECT_EQ(P("%p4x", &code), "(%p4?)");

	struct rtc_time tm = {};
	tm.tm_year = 121;
	tm.tm_mon = 2;
	tm.tm_mday = 7;
	tm.tm_hour = 12;
	tm.tm_min = 5;
	tm.tm_sec = 9;
	EXPECT_EQ(P("%ptR", &tm), "2021-03-07T12:05:09");
	EXPECT_EQ(P("%ptRd", &tm), "2021-03-07");
	EXPECT_EQ(P("%ptRt", &tm), "12:05:09");
	EXPECT_EQ(P("%ptRts", &tm), "12:05:09");
	EXPECT_EQ(P("%ptRs", &tm), "2021-03-07 12:05:09");
	EXPECT_EQ(P("%ptRr", &tm), "0121-02-07T12:05:09");
	EXPECT_EQ(P("%30ptR|", &tm), "2021-03-07T12:05:09|");
	EXPECT_EQ(P("%ptX", &tm), "(%pt?)");

	struct {
		long long secs;
		const char *want;
	} times[] = {
		{ 0, "1970-01-01T00:00:00" },
		{ 951782400, "2000-02-29T00:00:00" },
		{ 1615118709, "2021-03-07T12:05:09" },
		{ -1, "1969-12-31T23:59:59" },
		{ 4102444800LL, "2100-01-01T00:00:00" },
	};
	for (auto &t : times)
		EXPECT_EQ(P("%ptT", &t.secs), t.want) << t.secs;

	u64 features = 0x1234;
	EXPECT_EQ(P("%pNF", &features), "0x0000000000001234");
	EXPECT_EQ(P("%pNX", &features), "(%pN?)");
}
