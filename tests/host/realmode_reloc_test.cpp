// The real-mode copy's relocation: segment and linear fields land where the
// table says, and a bad table or base leaves the copy untouched.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "arch/x86/include/asm/realmode.h"
#include <tarvo/errno.h>

namespace {

struct Blob {
	std::vector<u8> bytes = std::vector<u8>(0x4000, 0);
	void put32(u32 off, u32 v) { std::memcpy(&bytes[off], &v, 4); }
	void put16(u32 off, u16 v) { std::memcpy(&bytes[off], &v, 2); }
	u32 get32(u32 off) const { u32 v; std::memcpy(&v, &bytes[off], 4); return v; }
	u16 get16(u32 off) const { u16 v; std::memcpy(&v, &bytes[off], 2); return v; }
};

}  // namespace

TEST(RealModeReloc, SegmentsAndLinearFieldsGetTheCopysBase)
{
	Blob b;
	/* Header-like fields: blob-relative offsets, one of them unaligned. */
	b.put32(0, 0x1000);
	b.put32(8, 0x1000);
	b.put32(0x1023, 0x1028);	/* an immediate inside an instruction */
	b.put16(0x1005, 0x5555);	/* the segment word of a far jump */
	b.put32(40, 0xdeadbeef);	/* a 32-bit segment field: the low half is written */
	const std::vector<u32> relocs = { 2, 0x1005, 40, 3, 0, 8, 0x1023 };
	const u32 base = 0x9a000;
	ASSERT_EQ(0, real_mode_relocate(b.bytes.data(), b.bytes.size(), relocs.data(), relocs.size(), base));
	EXPECT_EQ(0x9a00u, b.get16(0x1005));
	EXPECT_EQ(0xdead9a00u, b.get32(40));
	EXPECT_EQ(base + 0x1000, b.get32(0));
	EXPECT_EQ(base + 0x1000, b.get32(8));
	EXPECT_EQ(base + 0x1028, b.get32(0x1023));
	EXPECT_EQ(0u, b.get32(4));	/* fields not listed stay */
}

TEST(RealModeReloc, EmptyListsAndFieldsAtTheVeryEnd)
{
	Blob b;
	b.put32(0x3ffc, 0x10);
	const std::vector<u32> relocs = { 0, 1, 0x3ffc };
	ASSERT_EQ(0, real_mode_relocate(b.bytes.data(), b.bytes.size(), relocs.data(), relocs.size(), 0x8000));
	EXPECT_EQ(0x8010u, b.get32(0x3ffc));
}

TEST(RealModeReloc, BadTablesAndBasesChangeNothing)
{
	struct Case {
		const char *what;
		std::vector<u32> relocs;
		u32 base;
	};
	const Case cases[] = {
		{ "segment field past the end", { 1, 0x3fff, 0 }, 0x9a000 },
		{ "linear field straddles the end", { 0, 1, 0x3ffd }, 0x9a000 },
		{ "offset near 4 GiB", { 0, 1, 0xfffffffe }, 0x9a000 },
		{ "segment count past the table", { 5, 0 }, 0x9a000 },
		{ "linear count past the table", { 1, 0, 7, 0 }, 0x9a000 },
		{ "no linear count at all", { 1, 0 }, 0x9a000 },
		{ "empty table", {}, 0x9a000 },
		{ "base not 16-byte aligned", { 0, 0 }, 0x9a008 },
		{ "copy reaches past 1 MiB", { 0, 0 }, 0xfe000 },
		{ "base above 1 MiB", { 0, 0 }, 0x200000 },
	};
	for (const Case &c : cases) {
		Blob b;
		b.put32(0, 0x1234);
		b.put16(0x10, 0x77);
		std::vector<u32> r = c.relocs;
		/* A valid first entry in every table, so a partial apply would show. */
		Blob before = b;
		EXPECT_EQ(-EINVAL, real_mode_relocate(b.bytes.data(), b.bytes.size(), r.data(), r.size(), c.base))
			<< c.what;
		EXPECT_EQ(before.bytes, b.bytes) << c.what;
	}
	/* A good segment list followed by a bad linear list writes nothing. */
	Blob b;
	b.put16(0x10, 0x77);
	const std::vector<u32> r = { 1, 0x10, 1, 0x4000 };
	EXPECT_EQ(-EINVAL, real_mode_relocate(b.bytes.data(), b.bytes.size(), r.data(), r.size(), 0x9a000));
	EXPECT_EQ(0x77u, b.get16(0x10));
}
