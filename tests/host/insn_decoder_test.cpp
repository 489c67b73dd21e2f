// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/errno.h>
#include <tarvo/string.h>
#include "arch/x86/include/asm/insn.h"

namespace {

// Decodes from a heap copy exactly as long as the bytes, so that the
// sanitizer build catches any read past the buffer.
struct Decoded {
	std::unique_ptr<uint8_t[]> buf;
	struct insn insn;
	int ret;
};

Decoded decode(const std::vector<uint8_t> &bytes, enum insn_mode mode, int buf_len = -1)
{
	Decoded d;
	d.buf.reset(new uint8_t[bytes.size() ? bytes.size() : 1]);
	if (!bytes.empty())
		memcpy(d.buf.get(), bytes.data(), bytes.size());
	d.ret = insn_decode(&d.insn, d.buf.get(), buf_len < 0 ? (int)bytes.size() : buf_len, mode);
	return d;
}

struct LengthCase {
	const char *what;
	enum insn_mode mode;
	std::vector<uint8_t> bytes;
	int ret;
	int length;
};

const LengthCase length_cases[] = {
	{ "nop", INSN_MODE_64, { 0x90 }, 0, 1 },
	{ "mov rbp,rsp", INSN_MODE_64, { 0x48, 0x89, 0xe5 }, 0, 3 },
	{ "mov eax,[rip+0x10]", INSN_MODE_64, { 0x8b, 0x05, 0x10, 0, 0, 0 }, 0, 6 },
	{ "mov rax,[rsp+8]", INSN_MODE_64, { 0x48, 0x8b, 0x44, 0x24, 0x08 }, 0, 5 },
	{ "mov rax,[rbp*2+disp32]", INSN_MODE_64, { 0x48, 0x8b, 0x04, 0x6d, 1, 2, 3, 4 }, 0, 8 },
	{ "mov eax,[rcx+disp32]", INSN_MODE_64, { 0x8b, 0x81, 1, 2, 3, 4 }, 0, 6 },
	{ "movabs rax,imm64", INSN_MODE_64, { 0x48, 0xb8, 1, 2, 3, 4, 5, 6, 7, 8 }, 0, 10 },
	{ "mov eax,imm32", INSN_MODE_64, { 0xb8, 1, 2, 3, 4 }, 0, 5 },
	{ "mov ax,imm16", INSN_MODE_64, { 0x66, 0xb8, 1, 2 }, 0, 4 },
	{ "mov rax,[moffs64]", INSN_MODE_64, { 0x48, 0xa1, 1, 2, 3, 4, 5, 6, 7, 8 }, 0, 10 },
	{ "mov eax,[moffs32] with 0x67", INSN_MODE_64, { 0x67, 0xa1, 1, 2, 3, 4 }, 0, 6 },
	{ "call rel32", INSN_MODE_64, { 0xe8, 1, 2, 3, 4 }, 0, 5 },
	{ "jmp rel8", INSN_MODE_64, { 0xeb, 0xfe }, 0, 2 },
	{ "jz rel32", INSN_MODE_64, { 0x0f, 0x84, 1, 2, 3, 4 }, 0, 6 },
	{ "nopl 0(rax,rax)", INSN_MODE_64, { 0x0f, 0x1f, 0x44, 0, 0 }, 0, 5 },
	{ "nopw 0(rax,rax) disp32", INSN_MODE_64, { 0x66, 0x0f, 0x1f, 0x84, 0, 0, 0, 0, 0 }, 0, 9 },
	{ "endbr64", INSN_MODE_64, { 0xf3, 0x0f, 0x1e, 0xfa }, 0, 4 },
	{ "enter 16,1", INSN_MODE_64, { 0xc8, 0x10, 0x00, 0x01 }, 0, 4 },
	{ "ret imm16", INSN_MODE_64, { 0xc2, 0x08, 0x00 }, 0, 3 },
	{ "call r11", INSN_MODE_64, { 0x41, 0xff, 0xd3 }, 0, 3 },
	{ "mov byte [rsp],1", INSN_MODE_64, { 0xc6, 0x04, 0x24, 0x01 }, 0, 4 },
	{ "mov dword [rsp+8],imm32", INSN_MODE_64, { 0xc7, 0x44, 0x24, 0x08, 1, 2, 3, 4 }, 0, 8 },
	{ "mov qword [rax],imm32 (REX.W keeps 4 bytes)", INSN_MODE_64, { 0x48, 0xc7, 0x00, 1, 2, 3, 4 }, 0, 7 },
	{ "test al,1 (group 3, /0)", INSN_MODE_64, { 0xf6, 0xc0, 0x01 }, 0, 3 },
	{ "not al (group 3, /2)", INSN_MODE_64, { 0xf6, 0xd0 }, 0, 2 },
	{ "test eax,imm32", INSN_MODE_64, { 0xf7, 0xc0, 1, 2, 3, 4 }, 0, 6 },
	{ "neg eax", INSN_MODE_64, { 0xf7, 0xd8 }, 0, 2 },
	{ "add dword [rax],imm8", INSN_MODE_64, { 0x83, 0x00, 0x01 }, 0, 3 },
	{ "add dword [rax],imm32", INSN_MODE_64, { 0x81, 0x00, 1, 2, 3, 4 }, 0, 6 },
	{ "shl eax,5", INSN_MODE_64, { 0xc1, 0xe0, 0x05 }, 0, 3 },
	{ "imul eax,ecx,imm8", INSN_MODE_64, { 0x6b, 0xc1, 0x05 }, 0, 3 },
	{ "xbegin rel32", INSN_MODE_64, { 0xc7, 0xf8, 1, 2, 3, 4 }, 0, 6 },
	{ "sidt [rip]", INSN_MODE_64, { 0x0f, 0x01, 0x0d, 0, 0, 0, 0 }, 0, 7 },
	{ "xgetbv", INSN_MODE_64, { 0x0f, 0x01, 0xd0 }, 0, 3 },
	{ "smsw eax", INSN_MODE_64, { 0x0f, 0x01, 0xe0 }, 0, 3 },
	{ "str ax", INSN_MODE_64, { 0x0f, 0x00, 0xc8 }, 0, 3 },
	{ "ud2", INSN_MODE_64, { 0x0f, 0x0b }, 0, 2 },
	{ "bt eax,imm8", INSN_MODE_64, { 0x0f, 0xba, 0xe0, 0x03 }, 0, 4 },
	{ "popcnt eax,ecx", INSN_MODE_64, { 0xf3, 0x0f, 0xb8, 0xc1 }, 0, 4 },
	{ "bsf ax,cx (0x66 on a variant opcode)", INSN_MODE_64, { 0x66, 0x0f, 0xbc, 0xc1 }, 0, 4 },
	{ "crc32 rax,rcx", INSN_MODE_64, { 0xf2, 0x48, 0x0f, 0x38, 0xf1, 0xc1 }, 0, 6 },
	{ "pshufb xmm0,xmm1", INSN_MODE_64, { 0x66, 0x0f, 0x38, 0x00, 0xc1 }, 0, 5 },
	{ "palignr xmm0,xmm1,8", INSN_MODE_64, { 0x66, 0x0f, 0x3a, 0x0f, 0xc1, 0x08 }, 0, 6 },
	{ "pshufd xmm0,xmm1,0", INSN_MODE_64, { 0x66, 0x0f, 0x70, 0xc1, 0x00 }, 0, 5 },
	{ "psrlw xmm0,2 (group 12)", INSN_MODE_64, { 0x66, 0x0f, 0x71, 0xd0, 0x02 }, 0, 5 },
	{ "extrq xmm0,1,2", INSN_MODE_64, { 0x66, 0x0f, 0x78, 0xc0, 0x01, 0x02 }, 0, 6 },
	{ "vzeroupper", INSN_MODE_64, { 0xc5, 0xf8, 0x77 }, 0, 3 },
	{ "vaddps ymm0,ymm1,ymm2", INSN_MODE_64, { 0xc5, 0xf4, 0x58, 0xc2 }, 0, 4 },
	{ "vbroadcastss xmm0,[rip]", INSN_MODE_64, { 0xc4, 0xe2, 0x79, 0x18, 0x05, 0, 0, 0, 0 }, 0, 9 },
	{ "vpalignr xmm0,xmm0,xmm1,8", INSN_MODE_64, { 0xc4, 0xe3, 0x79, 0x0f, 0xc1, 0x08 }, 0, 6 },
	{ "andn eax,ecx,edx", INSN_MODE_64, { 0xc4, 0xe2, 0x70, 0xf2, 0xc2 }, 0, 5 },
	{ "blsr eax,ecx (VEX group)", INSN_MODE_64, { 0xc4, 0xe2, 0x78, 0xf3, 0xc9 }, 0, 5 },
	{ "vpsrlw xmm0,xmm0,2 (VEX group)", INSN_MODE_64, { 0xc5, 0xf9, 0x71, 0xd0, 0x02 }, 0, 5 },
	{ "vaddps zmm0,zmm0,zmm1", INSN_MODE_64, { 0x62, 0xf1, 0x7c, 0x48, 0x58, 0xc1 }, 0, 6 },
	{ "vpblendmd zmm0,zmm0,zmm1", INSN_MODE_64, { 0x62, 0xf2, 0x7d, 0x48, 0x64, 0xc1 }, 0, 6 },
	{ "vaddph zmm0,zmm0,zmm1 (map 5)", INSN_MODE_64, { 0x62, 0xf5, 0x7c, 0x48, 0x58, 0xc1 }, 0, 6 },
	// 32-bit mode
	{ "32: inc eax (no REX)", INSN_MODE_32, { 0x40 }, 0, 1 },
	{ "32: mov eax,[esp]", INSN_MODE_32, { 0x8b, 0x04, 0x24 }, 0, 3 },
	{ "32: mov eax,[disp32]", INSN_MODE_32, { 0x8b, 0x05, 1, 2, 3, 4 }, 0, 6 },
	{ "32: 16-bit [bp+8]", INSN_MODE_32, { 0x67, 0x8b, 0x46, 0x08 }, 0, 4 },
	{ "32: 16-bit [disp16]", INSN_MODE_32, { 0x67, 0x8b, 0x06, 0x34, 0x12 }, 0, 5 },
	{ "32: 16-bit [bx+si+disp16]", INSN_MODE_32, { 0x67, 0x8b, 0x80, 0x34, 0x12 }, 0, 5 },
	{ "32: 16-bit rm 4 has no SIB", INSN_MODE_32, { 0x67, 0x8b, 0x04 }, 0, 3 },
	{ "32: les eax,[eax]", INSN_MODE_32, { 0xc4, 0x00 }, 0, 2 },
	{ "32: lds eax,[ebx+8]", INSN_MODE_32, { 0xc5, 0x43, 0x08 }, 0, 3 },
	{ "32: bound eax,[eax]", INSN_MODE_32, { 0x62, 0x00 }, 0, 2 },
	{ "32: VEX still decodes", INSN_MODE_32, { 0xc5, 0xf8, 0x77 }, 0, 3 },
	{ "32: far call ptr16:32", INSN_MODE_32, { 0x9a, 1, 2, 3, 4, 0x23, 0 }, 0, 7 },
	{ "32: far call ptr16:16", INSN_MODE_32, { 0x66, 0x9a, 1, 2, 0x23, 0 }, 0, 6 },
	{ "32: mov eax,[moffs32]", INSN_MODE_32, { 0xa1, 1, 2, 3, 4 }, 0, 5 },
	{ "32: mov eax,[moffs16]", INSN_MODE_32, { 0x67, 0xa1, 1, 2 }, 0, 4 },
	{ "32: push imm32", INSN_MODE_32, { 0x68, 1, 2, 3, 4 }, 0, 5 },
	// Refused
	{ "empty buffer", INSN_MODE_64, {}, -ENODATA, 0 },
	{ "prefix only", INSN_MODE_64, { 0x66 }, -ENODATA, 0 },
	{ "REX only", INSN_MODE_64, { 0x48 }, -ENODATA, 0 },
	{ "truncated VEX", INSN_MODE_64, { 0xc4, 0xe2 }, -ENODATA, 0 },
	{ "truncated EVEX", INSN_MODE_64, { 0x62, 0xf1, 0x7c }, -ENODATA, 0 },
	{ "missing ModRM", INSN_MODE_64, { 0x8b }, -ENODATA, 0 },
	{ "missing SIB", INSN_MODE_64, { 0x8b, 0x04 }, -ENODATA, 0 },
	{ "short displacement", INSN_MODE_64, { 0x8b, 0x80, 1, 2 }, -ENODATA, 0 },
	{ "short immediate", INSN_MODE_64, { 0xe8, 0, 0 }, -ENODATA, 0 },
	{ "short second immediate", INSN_MODE_64, { 0xc8, 0x10, 0x00 }, -ENODATA, 0 },
	{ "short moffset", INSN_MODE_64, { 0xa1, 1, 2, 3, 4, 5, 6, 7 }, -ENODATA, 0 },
	{ "escape without its opcode", INSN_MODE_64, { 0x0f, 0x38 }, -ENODATA, 0 },
	{ "no far pointer with REX.W", INSN_MODE_64, { 0x48, 0x9a, 1, 2, 3, 4, 5, 6, 7, 8 }, -ENODATA, 0 },
	{ "EVEX-only opcode under VEX", INSN_MODE_64, { 0xc4, 0xe2, 0x79, 0x64, 0xc1 }, -EINVAL, 0 },
	{ "VEX on a plain opcode", INSN_MODE_64, { 0xc5, 0xf8, 0x0b }, -EINVAL, 0 },
	{ "VEX on an unknown map", INSN_MODE_64, { 0xc4, 0xe7, 0x79, 0x58, 0xc1 }, -EINVAL, 0 },
	{ "VEX-only opcode without VEX", INSN_MODE_64, { 0x0f, 0x38, 0xf2, 0xc1 }, -EINVAL, 0 },
	{ "VEX group member that takes no VEX", INSN_MODE_64, { 0xc5, 0xf9, 0x71, 0xc0, 0x02 }, -EINVAL, 0 },
};

TEST(InsnDecoder, LengthsOfATableOfEncodings)
{
	for (const auto &c : length_cases) {
		Decoded d = decode(c.bytes, c.mode);
		EXPECT_EQ(d.ret, c.ret) << c.what;
		if (!c.ret) {
			EXPECT_EQ(d.insn.length, c.length) << c.what;
		}
	}
}

TEST(InsnDecoder, EveryPrefixOfAValidInstructionIsShortOfData)
{
	for (const auto &c : length_cases) {
		if (c.ret)
			continue;
		for (size_t n = 0; n < c.bytes.size(); n++) {
			std::vector<uint8_t> part(c.bytes.begin(), c.bytes.begin() + n);
			Decoded d = decode(part, c.mode);
			EXPECT_EQ(d.ret, -ENODATA) << c.what << " cut to " << n;
		}
	}
}

TEST(InsnDecoder, FieldsOfAnSibFormWithRexAndDisplacement)
{
	// mov r9,[r10+r11*4+0x12345678]
	Decoded d = decode({ 0x4f, 0x8b, 0x8c, 0x9a, 0x78, 0x56, 0x34, 0x12 }, INSN_MODE_64);
	ASSERT_EQ(d.ret, 0);
	EXPECT_EQ(d.insn.rex_prefix.nbytes, 1);
	EXPECT_EQ(d.insn.rex_prefix.bytes[0], 0x4f);
	EXPECT_EQ(d.insn.opnd_bytes, 8);
	EXPECT_EQ(d.insn.addr_bytes, 8);
	EXPECT_EQ(d.insn.opcode.nbytes, 1);
	EXPECT_EQ(d.insn.opcode.bytes[0], 0x8b);
	EXPECT_EQ(d.insn.modrm.value, 0x8c);
	EXPECT_EQ(d.insn.sib.nbytes, 1);
	EXPECT_EQ(d.insn.sib.value, 0x9a);
	EXPECT_EQ(d.insn.displacement.nbytes, 4);
	EXPECT_EQ(d.insn.displacement.value, 0x12345678);
	EXPECT_EQ(d.insn.immediate.nbytes, 0);
	EXPECT_TRUE(d.insn.immediate.got);
	EXPECT_FALSE(insn_rip_relative(&d.insn));

	// A one-byte displacement is sign-extended.
	Decoded n = decode({ 0x8b, 0x40, 0xf8 }, INSN_MODE_64);
	ASSERT_EQ(n.ret, 0);
	EXPECT_EQ(n.insn.displacement.value, -8);
	EXPECT_EQ(n.insn.displacement.nbytes, 1);
}

TEST(InsnDecoder, RipRelativeOnlyInLongMode)
{
	Decoded d64 = decode({ 0x8b, 0x05, 0x10, 0, 0, 0 }, INSN_MODE_64);
	Decoded d32 = decode({ 0x8b, 0x05, 0x10, 0, 0, 0 }, INSN_MODE_32);
	ASSERT_EQ(d64.ret, 0);
	ASSERT_EQ(d32.ret, 0);
	EXPECT_TRUE(insn_rip_relative(&d64.insn));
	EXPECT_FALSE(insn_rip_relative(&d32.insn));
	EXPECT_EQ(d32.insn.displacement.value, 0x10);
}

TEST(InsnDecoder, RepeatedAndSwappedLegacyPrefixes)
{
	Decoded d = decode({ 0x66, 0x66, 0x67, 0x8b, 0x00 }, INSN_MODE_64);
	ASSERT_EQ(d.ret, 0);
	EXPECT_EQ(d.insn.prefixes.nbytes, 3);
	EXPECT_EQ(d.insn.prefixes.bytes[0], 0x66);
	EXPECT_EQ(d.insn.prefixes.bytes[1], 0x67);
	EXPECT_EQ(d.insn.prefixes.bytes[2], 0);
	EXPECT_EQ(d.insn.prefixes.bytes[3], 0x67);
	EXPECT_EQ(d.insn.opnd_bytes, 2);	// toggled once
	EXPECT_EQ(d.insn.addr_bytes, 4);
	EXPECT_EQ(d.insn.length, 5);

	// The last prefix moves to byte 3; the first stays recorded.
	Decoded s = decode({ 0xf3, 0x66, 0x0f, 0x10, 0xc1 }, INSN_MODE_64);
	ASSERT_EQ(s.ret, 0);
	EXPECT_EQ(s.insn.prefixes.bytes[3], 0x66);
	EXPECT_EQ(s.insn.prefixes.bytes[0], 0xf3);
	EXPECT_EQ(insn_last_prefix_id(&s.insn), INAT_PFX_OPNDSZ);

	// Byte 3 already taken by an earlier prefix: the slot that held the
	// last one receives it.
	Decoded t = decode({ 0x2e, 0x3e, 0x26, 0x64, 0x26, 0x90 }, INSN_MODE_64);
	ASSERT_EQ(t.ret, 0);
	EXPECT_EQ(t.insn.prefixes.nbytes, 5);
	EXPECT_EQ(t.insn.prefixes.bytes[3], 0x26);
	EXPECT_EQ(t.insn.prefixes.bytes[2], 0x64);
	EXPECT_EQ(t.insn.length, 6);

	// A fifth distinct prefix ends the prefixes and is the opcode.
	Decoded f = decode({ 0x26, 0x2e, 0x36, 0x3e, 0x64, 0x90 }, INSN_MODE_64);
	ASSERT_EQ(f.ret, 0);
	EXPECT_EQ(f.insn.prefixes.nbytes, 4);
	EXPECT_EQ(f.insn.opcode.bytes[0], 0x64);
	EXPECT_EQ(f.insn.length, 5);

	// 0x67 in 32-bit mode gives 16-bit addresses.
	Decoded a = decode({ 0x67, 0x8b, 0x46, 0x08 }, INSN_MODE_32);
	ASSERT_EQ(a.ret, 0);
	EXPECT_EQ(a.insn.addr_bytes, 2);
	EXPECT_EQ(a.insn.sib.nbytes, 0);
}

TEST(InsnDecoder, FifteenByteLimit)
{
	std::vector<uint8_t> longest = { 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x2e, 0x0f, 0x1f, 0x84, 0, 0, 0, 0, 0 };
	std::vector<uint8_t> in16 = longest;
	in16.push_back(0x90);
	Decoded d = decode(in16, INSN_MODE_64);
	ASSERT_EQ(d.ret, 0);
	EXPECT_EQ(d.insn.length, 15);

	Decoded s = decode(longest, INSN_MODE_64, 14);
	EXPECT_EQ(s.ret, -ENODATA);

	// Past 15 bytes nothing is read even when the buffer is longer.
	std::vector<uint8_t> over(16, 0x66);
	over.push_back(0x90);
	Decoded o = decode(over, INSN_MODE_64);
	EXPECT_EQ(o.ret, -ENODATA);
}

TEST(InsnDecoder, VexAndEvexFields)
{
	Decoded v2 = decode({ 0xc5, 0xf9, 0x6f, 0xc1 }, INSN_MODE_64);	// vmovdqa xmm0,xmm1
	ASSERT_EQ(v2.ret, 0);
	EXPECT_TRUE(insn_is_avx(&v2.insn));
	EXPECT_FALSE(insn_is_evex(&v2.insn));
	EXPECT_EQ(v2.insn.vex_prefix.nbytes, 2);
	EXPECT_EQ(v2.insn.vex_prefix.bytes[0], 0xc5);
	EXPECT_EQ(v2.insn.vex_prefix.bytes[2], 0xf9 & 0x7f);
	EXPECT_EQ(insn_vex_m_bits(&v2.insn), 1);
	EXPECT_EQ(insn_vex_p_bits(&v2.insn), 1);
	EXPECT_EQ(insn_last_prefix_id(&v2.insn), 1);
	EXPECT_EQ(v2.insn.length, 4);

	// VEX.W sets a 64-bit operand in long mode only.
	Decoded w = decode({ 0xc4, 0xe2, 0xf0, 0xf2, 0xc2 }, INSN_MODE_64);	// andn rax,rcx,rdx
	ASSERT_EQ(w.ret, 0);
	EXPECT_EQ(w.insn.vex_prefix.nbytes, 3);
	EXPECT_EQ(insn_vex_m_bits(&w.insn), 2);
	EXPECT_EQ(w.insn.opnd_bytes, 8);

	Decoded e = decode({ 0x62, 0xf1, 0xfd, 0x48, 0x58, 0x44, 0x24, 0x01 }, INSN_MODE_64);	// vaddpd zmm0,zmm0,[rsp+64]
	ASSERT_EQ(e.ret, 0);
	EXPECT_TRUE(insn_is_evex(&e.insn));
	EXPECT_EQ(e.insn.vex_prefix.nbytes, 4);
	EXPECT_EQ(insn_vex_m_bits(&e.insn), 1);
	EXPECT_EQ(insn_vex_p_bits(&e.insn), 1);
	EXPECT_EQ(e.insn.opnd_bytes, 8);
	EXPECT_EQ(e.insn.sib.value, 0x24);
	EXPECT_EQ(e.insn.displacement.nbytes, 1);
	EXPECT_EQ(e.insn.length, 8);

	// In 32-bit mode, LES is not taken for VEX.
	Decoded les = decode({ 0xc4, 0x00 }, INSN_MODE_32);
	ASSERT_EQ(les.ret, 0);
	EXPECT_FALSE(insn_is_avx(&les.insn));
	EXPECT_EQ(les.insn.modrm.nbytes, 1);
}

TEST(InsnDecoder, ImmediatesAndMemoryOffsets)
{
	Decoded m = decode({ 0x48, 0xa1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11 }, INSN_MODE_64);
	ASSERT_EQ(m.ret, 0);
	EXPECT_EQ(m.insn.length, 10);
	EXPECT_EQ((uint32_t)m.insn.moffset1.value, 0x55667788u);
	EXPECT_EQ((uint32_t)m.insn.moffset2.value, 0x11223344u);
	EXPECT_EQ(m.insn.moffset1.nbytes, 4);
	EXPECT_EQ(m.insn.moffset2.nbytes, 4);

	Decoded e = decode({ 0xc8, 0x10, 0x00, 0xff }, INSN_MODE_64);
	ASSERT_EQ(e.ret, 0);
	EXPECT_EQ(e.insn.immediate.value, 0x10);
	EXPECT_EQ(e.insn.immediate2.value, -1);
	EXPECT_EQ(e.insn.immediate2.nbytes, 1);

	Decoded f = decode({ 0xea, 0x78, 0x56, 0x34, 0x12, 0x23, 0x00 }, INSN_MODE_32);
	ASSERT_EQ(f.ret, 0);
	EXPECT_EQ(f.insn.immediate1.value, 0x12345678);
	EXPECT_EQ(f.insn.immediate2.value, 0x23);
	EXPECT_EQ(f.insn.immediate2.nbytes, 2);

	// Forced 64-bit operands.
	Decoded p = decode({ 0x50 }, INSN_MODE_64);
	ASSERT_EQ(p.ret, 0);
	EXPECT_EQ(p.insn.opnd_bytes, 8);
	Decoded p32 = decode({ 0x50 }, INSN_MODE_32);
	EXPECT_EQ(p32.insn.opnd_bytes, 4);
}

TEST(InsnDecoder, EmulationPrefix)
{
	for (const char *tag : { "xen", "kvm" }) {
		std::vector<uint8_t> b = { 0x0f, 0x0b, (uint8_t)tag[0], (uint8_t)tag[1], (uint8_t)tag[2], 0x0f, 0xa2 };
		Decoded d = decode(b, INSN_MODE_64);
		ASSERT_EQ(d.ret, 0) << tag;
		EXPECT_EQ(d.insn.emulate_prefix_size, 5) << tag;
		EXPECT_TRUE(insn_has_emulate_prefix(&d.insn));
		EXPECT_EQ(d.insn.opcode.bytes[0], 0x0f);
		EXPECT_EQ(d.insn.opcode.bytes[1], 0xa2);
		EXPECT_EQ(d.insn.length, 7);
	}
	// A marker cut short is plain ud2.
	Decoded s = decode({ 0x0f, 0x0b, 'x', 'e' }, INSN_MODE_64, 2);
	ASSERT_EQ(s.ret, 0);
	EXPECT_EQ(s.insn.emulate_prefix_size, 0);
	EXPECT_EQ(s.insn.length, 2);
}

TEST(InsnDecoder, StepsRunTheirPredecessorsOnce)
{
	uint8_t b[] = { 0x48, 0x8b, 0x44, 0x24, 0x08 };
	struct insn insn;

	insn_init(&insn, b, sizeof(b), 1);
	ASSERT_EQ(insn_get_sib(&insn), 0);
	EXPECT_TRUE(insn.prefixes.got && insn.opcode.got && insn.modrm.got && insn.sib.got);
	EXPECT_FALSE(insn.displacement.got);
	EXPECT_FALSE(insn_complete(&insn));
	ASSERT_EQ(insn_get_length(&insn), 0);
	EXPECT_TRUE(insn_complete(&insn));
	EXPECT_EQ(insn.length, 5);
	ASSERT_EQ(insn_get_length(&insn), 0);
	EXPECT_EQ(insn.length, 5);
}

TEST(InsnDecoder, AttributeLookups)
{
	EXPECT_EQ(inat_get_last_prefix_id(0x66), 1);
	EXPECT_EQ(inat_get_last_prefix_id(0xf3), 2);
	EXPECT_EQ(inat_get_last_prefix_id(0xf2), 3);
	EXPECT_EQ(inat_get_last_prefix_id(0xf0), 0);
	EXPECT_EQ(inat_get_last_prefix_id(0x2e), 0);
	EXPECT_TRUE(inat_is_escape(inat_get_opcode_attribute(0x0f)));
	EXPECT_TRUE(inat_has_moffset(inat_get_opcode_attribute(0xa2)));
	EXPECT_EQ(inat_group_id(inat_get_opcode_attribute(0xff)), 9);
	EXPECT_TRUE(inat_is_rex_prefix(inat_get_opcode_attribute(0x4a)));
	EXPECT_TRUE(inat_is_vex3_prefix(inat_get_opcode_attribute(0xc4)));
	EXPECT_TRUE(inat_is_evex_prefix(inat_get_opcode_attribute(0x62)));
	// Escape 1 leads on to escapes 2 and 3.
	insn_attr_t esc1 = inat_get_opcode_attribute(0x0f);
	EXPECT_EQ(inat_escape_id(inat_get_escape_attribute(0x38, 0, esc1)), 2);
	EXPECT_EQ(inat_escape_id(inat_get_escape_attribute(0x3a, 0, esc1)), 3);
	// Variants: 0x0F 0xB8 is popcnt only with 0xF3.
	EXPECT_FALSE(inat_has_modrm(inat_get_escape_attribute(0xb8, 0, esc1)));
	EXPECT_TRUE(inat_has_modrm(inat_get_escape_attribute(0xb8, 2, esc1)));
	// AVX lookups refuse maps and pp values out of range.
	EXPECT_EQ(inat_get_avx_attribute(0x58, 32, 0), 0u);
	EXPECT_EQ(inat_get_avx_attribute(0x58, 1, 4), 0u);
	EXPECT_EQ(inat_get_avx_attribute(0x58, 4, 0), 0u);
	EXPECT_TRUE(inat_accept_vex(inat_get_avx_attribute(0x58, 1, 0)));
	// Group 3 (0xF7) gives test its immediate and the others none.
	insn_attr_t g = inat_get_opcode_attribute(0xf7);
	EXPECT_EQ(inat_immediate_size(inat_get_group_attribute(0xc0, 0, g)), INAT_IMM_VWORD32);
	EXPECT_FALSE(inat_has_immediate(inat_get_group_attribute(0xd8, 0, g)));
	EXPECT_TRUE(inat_has_modrm(inat_get_group_attribute(0xd8, 0, g)));
}

} // namespace
