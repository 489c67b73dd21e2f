// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <vector>
#include "tests/host/host_layer.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/errno.h>
#include <tarvo/string.h>
#include "arch/x86/include/asm/insn-eval.h"

namespace {

constexpr u64 desc(uint32_t base, uint32_t limit, unsigned type, bool l, bool d, bool g)
{
	return (limit & 0xffffull) | ((uint64_t)(base & 0xffffff) << 16) | ((uint64_t)type << 40) | (1ull << 44) |
	       (3ull << 45) | (1ull << 47) | ((uint64_t)((limit >> 16) & 0xf) << 48) | ((uint64_t)l << 53) |
	       ((uint64_t)d << 54) | ((uint64_t)g << 55) | ((uint64_t)(base >> 24) << 56);
}

// A descriptor table in the system's layout: 0x23 32-bit code, 0x2b flat
// data, 0x33 64-bit code; then for the tests a small data segment at
// 0x1000 (0x3b), a 16-bit code segment at 0x10000 (0x43), a code segment
// with L and D both set (0x4b) and a page-granular data segment (0x53).
const u64 gdt[] = {
	0, 0, 0, 0,
	desc(0, 0xfffff, 0xb, false, true, true),
	desc(0, 0xfffff, 0x3, false, true, true),
	desc(0, 0xfffff, 0xb, true, false, true),
	desc(0x1000, 0xffff, 0x3, false, true, false),
	desc(0x10000, 0xffff, 0xb, false, false, false),
	desc(0, 0xfffff, 0xb, true, true, true),
	desc(0x200000, 0x1, 0x3, false, true, true),
};

class InsnEval : public ::testing::Test {
protected:
	struct pt_regs regs = {};

	void SetUp() override
	{
		memset(&insn_eval_host, 0, sizeof(insn_eval_host));
		insn_eval_host.gdt = gdt;
		insn_eval_host.gdt_limit = sizeof(gdt) - 1;
		insn_eval_host.ds = insn_eval_host.es = 0x2b;
		host_clear_faults();
	}
	void TearDown() override { host_clear_faults(); }

	void user64() { regs.cs = 0x33; regs.ss = 0x2b; }
	void user32() { regs.cs = 0x23; regs.ss = 0x2b; }

	// Decodes in the mode the code segment gives and evaluates the operand.
	unsigned long addr(std::vector<uint8_t> bytes)
	{
		struct insn insn;
		bytes.resize(MAX_INSN_SIZE, 0x90);
		EXPECT_TRUE(insn_decode_from_regs(&insn, &regs, bytes.data(), MAX_INSN_SIZE));
		return (unsigned long)insn_get_addr_ref(&insn, &regs);
	}
};

TEST_F(InsnEval, LongModeAddressingForms)
{
	user64();
	regs.ip = 0x401000;
	regs.ax = 0x1000;
	regs.bx = 0x20;
	regs.r10 = 0x7000;
	regs.r11 = 0x10;
	regs.sp = 0x7ffff000;
	regs.bp = 0x5000;
	regs.r13 = 0x9000;
	regs.r12 = 0x3;

	struct { const char *what; std::vector<uint8_t> bytes; unsigned long want; } cases[] = {
		{ "mov eax,[rip+0x10]", { 0x8b, 0x05, 0x10, 0, 0, 0 }, 0x401000 + 6 + 0x10 },
		{ "[rax]", { 0x8b, 0x00 }, 0x1000 },
		{ "[rax-8]", { 0x8b, 0x40, 0xf8 }, 0x1000 - 8 },
		{ "[r10+r11*4+0x12345678]", { 0x4f, 0x8b, 0x8c, 0x9a, 0x78, 0x56, 0x34, 0x12 }, 0x7000 + 0x40 + 0x12345678 },
		{ "[rsp+8]", { 0x48, 0x8b, 0x44, 0x24, 0x08 }, 0x7ffff008 },
		{ "[rbp*2+disp32] (no base)", { 0x8b, 0x04, 0x6d, 0x10, 0, 0, 0 }, 0x5000 * 2 + 0x10 },
		{ "[r13] needs mod 1", { 0x41, 0x8b, 0x45, 0x00 }, 0x9000 },
		{ "[rax+r12*1] (REX.X index 4 counts)", { 0x4a, 0x8b, 0x04, 0x20 }, 0x1003 },
		{ "[disp32] through SIB (no base, no index)", { 0x8b, 0x04, 0x25, 0x00, 0x20, 0, 0 }, 0x2000 },
		{ "0x67: [eax+ebx-1]", { 0x67, 0x8b, 0x44, 0x18, 0xff }, 0x101f },
		{ "ES override ignored", { 0x26, 0x8b, 0x00 }, 0x1000 },
	};
	for (auto &c : cases)
		EXPECT_EQ(addr(c.bytes), c.want) << c.what;

	regs.ax = 0xffffffff00000010ul;
	EXPECT_EQ(addr({ 0x67, 0x8b, 0x40, 0xf0 }), 0u) << "32-bit sum zero-extended";
}

TEST_F(InsnEval, LongModeSegmentBases)
{
	user64();
	regs.ax = 0x100;
	insn_eval_host.fs_base = 0x7f0000000000;
	insn_eval_host.gs_base = 0xffff888000000000;	// the kernel's, active in the kernel
	insn_eval_host.kernel_gs_base = 0x7e0000000000;	// the user's, swapped out
	EXPECT_EQ(addr({ 0x64, 0x8b, 0x00 }), 0x7f0000000100ul);
	EXPECT_EQ(addr({ 0x65, 0x8b, 0x00 }), 0x7e0000000100ul);
	EXPECT_EQ(addr({ 0x26, 0x64, 0x8b, 0x00 }), (unsigned long)-1) << "two overrides";

	EXPECT_EQ(insn_get_seg_base(&regs, INAT_SEG_REG_DS), 0u);
	EXPECT_EQ(insn_get_seg_base(&regs, INAT_SEG_REG_FS), 0x7f0000000000ul);
	regs.cs = 0x10;	// kernel mode: the active GS base
	EXPECT_EQ(insn_get_seg_base(&regs, INAT_SEG_REG_GS), 0xffff888000000000ul);
	regs.cs = 0x33;
	insn_eval_host.fs = 0x8000;	// unusable selector
	EXPECT_EQ(insn_get_seg_base(&regs, INAT_SEG_REG_FS), (unsigned long)-1);
}

TEST_F(InsnEval, ProtectedModeSegmentsAndLimits)
{
	user32();
	regs.ax = 0x100;
	regs.sp = 0x8000;
	EXPECT_EQ(addr({ 0x8b, 0x04, 0x20 }), 0x100u) << "index 4 contributes nothing";
	EXPECT_EQ(addr({ 0x8b, 0x44, 0x24, 0x04 }), 0x8004u) << "[esp+4] through SS";

	insn_eval_host.ds = 0x3b;	// base 0x1000, limit 0xffff
	EXPECT_EQ(addr({ 0x8b, 0x05, 0x00, 0x01, 0, 0 }), 0x1100u);
	EXPECT_EQ(addr({ 0x8b, 0x05, 0x00, 0x00, 0x02, 0 }), (unsigned long)-1) << "beyond the limit";
	EXPECT_EQ(addr({ 0x36, 0x8b, 0x05, 0x00, 0x00, 0x02, 0 }), 0x20000u) << "SS override is flat";
	insn_eval_host.ds = 0x53;	// page-granular limit (1 << 12) + 0xfff
	EXPECT_EQ(addr({ 0x8b, 0x05, 0xff, 0x1f, 0, 0 }), 0x201fffu);
	EXPECT_EQ(addr({ 0x8b, 0x05, 0x00, 0x20, 0, 0 }), (unsigned long)-1);
	insn_eval_host.ds = 0;	// null selector
	EXPECT_EQ(addr({ 0x8b, 0x00 }), (unsigned long)-1);
	insn_eval_host.ds = 0x7b;	// beyond the table
	EXPECT_EQ(addr({ 0x8b, 0x00 }), (unsigned long)-1);
	insn_eval_host.ds = 0x2f;	// local table: none here
	EXPECT_EQ(addr({ 0x8b, 0x00 }), (unsigned long)-1);
	u64 ldt[] = { desc(0x3000, 0xffff, 0x3, false, true, false) };
	insn_eval_host.ldt = ldt;
	insn_eval_host.ldt_entries = 1;
	insn_eval_host.ds = 0x07;
	EXPECT_EQ(addr({ 0x8b, 0x00 }), 0x3100u);
}

TEST_F(InsnEval, SixteenBitAddressing)
{
	user32();
	insn_eval_host.ds = 0x3b;	// base 0x1000
	regs.bx = 0xffff;
	regs.si = 0x0002;
	regs.di = 0x30;
	regs.bp = 0x40;
	struct { const char *what; std::vector<uint8_t> bytes; unsigned long want; } cases[] = {
		{ "[disp16] (mod 0, rm 6)", { 0x67, 0x8b, 0x06, 0x34, 0x12 }, 0x1000 + 0x1234 },
		{ "[bx+si] wraps at 16 bits", { 0x67, 0x8b, 0x00 }, 0x1000 + 0x1 },
		{ "[bp+8] through SS", { 0x67, 0x8b, 0x46, 0x08 }, 0x48 },
		{ "[bp+di+disp16]", { 0x67, 0x8b, 0x83, 0x00, 0x01 }, 0x40 + 0x30 + 0x100 },
		{ "[di-1]", { 0x67, 0x8b, 0x45, 0xff }, 0x1000 + 0x2f },
		{ "ES override", { 0x26, 0x67, 0x8b, 0x05 }, 0x30 },
	};
	for (auto &c : cases)
		EXPECT_EQ(addr(c.bytes), c.want) << c.what;

	// A 16-bit code segment decodes with 16-bit addresses by default.
	regs.cs = 0x43;
	EXPECT_EQ(addr({ 0x8b, 0x46, 0x08 }), 0x48u);
}

TEST_F(InsnEval, RegistersNamedByModrm)
{
	user64();
	uint8_t b[MAX_INSN_SIZE] = { 0x4c, 0x89, 0xc0 };	// mov rax,r8
	struct insn insn;
	ASSERT_TRUE(insn_decode_from_regs(&insn, &regs, b, 3));
	EXPECT_EQ(insn_get_modrm_reg_off(&insn, &regs), (int)offsetof(struct pt_regs, r8));
	EXPECT_EQ(insn_get_modrm_rm_off(&insn, &regs), (int)offsetof(struct pt_regs, ax));
	EXPECT_EQ(insn_get_modrm_reg_ptr(&insn, &regs), &regs.r8);

	// A register operand evaluates to the register, cut to the address size.
	regs.cx = 0x1122334455667788;
	uint8_t smsw[] = { 0x0f, 0x01, 0xe1 };
	ASSERT_EQ(insn_decode(&insn, smsw, sizeof(smsw), INSN_MODE_64), 0);
	EXPECT_EQ((unsigned long)insn_get_addr_ref(&insn, &regs), 0x1122334455667788ul);
	uint8_t smsw67[] = { 0x67, 0x0f, 0x01, 0xe1 };
	ASSERT_EQ(insn_decode(&insn, smsw67, sizeof(smsw67), INSN_MODE_64), 0);
	EXPECT_EQ((unsigned long)insn_get_addr_ref(&insn, &regs), 0x55667788ul);

	EXPECT_EQ(pt_regs_offset(&regs, 0), (int)offsetof(struct pt_regs, ax));
	EXPECT_EQ(pt_regs_offset(&regs, 4), (int)offsetof(struct pt_regs, sp));
	EXPECT_EQ(pt_regs_offset(&regs, 15), (int)offsetof(struct pt_regs, r15));
	EXPECT_EQ(pt_regs_offset(&regs, 16), -EDOM);
	EXPECT_EQ(pt_regs_offset(&regs, -1), -EDOM);

	EXPECT_EQ((long)insn_get_addr_ref(nullptr, &regs), -1L);
	EXPECT_EQ((long)insn_get_addr_ref(&insn, nullptr), -1L);
}

TEST_F(InsnEval, CodeSegmentParameters)
{
	struct { unsigned long cs; int want; } cases[] = {
		{ 0x33, 0x84 }, { 0x23, 0x44 }, { 0x43, 0x22 },
		{ 0x2b, -EINVAL },	/* data segment */
		{ 0x4b, -EINVAL },	/* L and D together */
		{ 0x7b, -EINVAL },	/* beyond the table */
	};
	for (auto &c : cases) {
		regs.cs = c.cs;
		EXPECT_EQ(insn_get_code_seg_params(&regs), c.want) << std::hex << c.cs;
	}
}

TEST_F(InsnEval, EffectiveIpAndUserFetch)
{
	unsigned long ip;

	regs.cs = 0x43;	// base 0x10000
	regs.ip = 0x20;
	ASSERT_EQ(insn_get_effective_ip(&regs, &ip), 0);
	EXPECT_EQ(ip, 0x10020u);
	regs.cs = 0x8043;
	EXPECT_EQ(insn_get_effective_ip(&regs, &ip), -EINVAL);

	// Two pages; the second one unmapped: only the first page's bytes come.
	alignas(4096) static uint8_t pages[2 * 4096];
	memset(pages, 0x90, sizeof(pages));
	host_unmap_user(pages + 4096, 4096);
	user64();
	regs.ip = (unsigned long)(pages + 4096 - 5);
	unsigned char buf[MAX_INSN_SIZE];
	EXPECT_EQ(insn_fetch_from_user(&regs, buf), 5);
	EXPECT_EQ(insn_fetch_from_user_inatomic(&regs, buf), 5);
	regs.ip = (unsigned long)pages;
	EXPECT_EQ(insn_fetch_from_user(&regs, buf), MAX_INSN_SIZE);
}

TEST_F(InsnEval, DecodeFromRegsNeedsTheWholeInstruction)
{
	user64();
	struct insn insn;
	uint8_t b[MAX_INSN_SIZE] = { 0x48, 0xb8, 1, 2, 3, 4, 5, 6, 7, 8 };
	EXPECT_TRUE(insn_decode_from_regs(&insn, &regs, b, 10));
	EXPECT_FALSE(insn_decode_from_regs(&insn, &regs, b, 9));
	regs.cs = 0x2b;	// not a code segment
	EXPECT_FALSE(insn_decode_from_regs(&insn, &regs, b, 10));
}

TEST_F(InsnEval, MmioMovesAndRepPrefix)
{
	struct { std::vector<uint8_t> bytes; enum insn_mmio_type type; int size; } cases[] = {
		{ { 0x88, 0x07 }, INSN_MMIO_WRITE, 1 },
		{ { 0x48, 0x89, 0x07 }, INSN_MMIO_WRITE, 8 },
		{ { 0x66, 0x89, 0x07 }, INSN_MMIO_WRITE, 2 },
		{ { 0xc6, 0x07, 0x01 }, INSN_MMIO_WRITE_IMM, 1 },
		{ { 0xc7, 0x07, 1, 2, 3, 4 }, INSN_MMIO_WRITE_IMM, 4 },
		{ { 0x8a, 0x07 }, INSN_MMIO_READ, 1 },
		{ { 0x8b, 0x07 }, INSN_MMIO_READ, 4 },
		{ { 0xa4 }, INSN_MMIO_MOVS, 1 },
		{ { 0xf3, 0x48, 0xa5 }, INSN_MMIO_MOVS, 8 },
		{ { 0x0f, 0xb6, 0x07 }, INSN_MMIO_READ_ZERO_EXTEND, 1 },
		{ { 0x0f, 0xb7, 0x07 }, INSN_MMIO_READ_ZERO_EXTEND, 2 },
		{ { 0x0f, 0xbe, 0x07 }, INSN_MMIO_READ_SIGN_EXTEND, 1 },
		{ { 0x0f, 0xbf, 0x07 }, INSN_MMIO_READ_SIGN_EXTEND, 2 },
		{ { 0x01, 0x07 }, INSN_MMIO_DECODE_FAILED, 0 },
		{ { 0x0f, 0xaf, 0x07 }, INSN_MMIO_DECODE_FAILED, 0 },
	};
	for (auto &c : cases) {
		struct insn insn;
		int size = -1;
		ASSERT_EQ(insn_decode(&insn, c.bytes.data(), (int)c.bytes.size(), INSN_MODE_64), 0);
		EXPECT_EQ(insn_decode_mmio(&insn, &size), c.type);
		EXPECT_EQ(size, c.size);
	}

	struct insn insn;
	uint8_t rep[] = { 0xf3, 0xa4 }, repne[] = { 0x66, 0xf2, 0xaf }, none[] = { 0x66, 0xa5 };
	insn_init(&insn, rep, sizeof(rep), 1);
	EXPECT_TRUE(insn_has_rep_prefix(&insn));
	insn_init(&insn, repne, sizeof(repne), 1);
	EXPECT_TRUE(insn_has_rep_prefix(&insn));
	insn_init(&insn, none, sizeof(none), 1);
	EXPECT_FALSE(insn_has_rep_prefix(&insn));
}

} // namespace
