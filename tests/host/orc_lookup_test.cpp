// SPDX-License-Identifier: GPL-2.0
/*
 * The unwind-table generator against its input: the fixture's text, with
 * call-frame information and hints written out in it, goes through the
 * generator and the two-pass link as the image does; every place where the
 * description changes is looked up as the kernel looks it up (per-block
 * range, then binary search) and must give what the description says.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "arch/x86/include/asm/orc_types.h"

namespace {

/* The symbols and section contents of a 64-bit little-endian ELF file. */
struct Elf {
	std::vector<uint8_t> data;
	std::map<std::string, uint64_t> syms;
	struct Sec { uint64_t addr, off, size; };
	std::vector<Sec> secs;

	template <typename T> T get(uint64_t off) const
	{
		T v;
		(void)data.at(off + sizeof(T) - 1);	/* in bounds */
		memcpy(&v, data.data() + off, sizeof(T));
		return v;
	}

	bool load(const char *path)
	{
		FILE *f = fopen(path, "rb");
		if (!f)
			return false;
		uint8_t buf[65536];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
			data.insert(data.end(), buf, buf + n);
		fclose(f);
		uint64_t shoff = get<uint64_t>(0x28);
		uint16_t shentsize = get<uint16_t>(0x3a), shnum = get<uint16_t>(0x3c);
		for (uint16_t i = 0; i < shnum; i++) {
			uint64_t sh = shoff + (uint64_t)i * shentsize;
			secs.push_back({ get<uint64_t>(sh + 0x10), get<uint64_t>(sh + 0x18), get<uint64_t>(sh + 0x20) });
		}
		for (uint16_t i = 0; i < shnum; i++) {
			uint64_t sh = shoff + (uint64_t)i * shentsize;
			if (get<uint32_t>(sh + 4) != 2)	/* the symbol table */
				continue;
			uint64_t strtab = secs.at(get<uint32_t>(sh + 0x28)).off;
			for (uint64_t s = secs[i].off; s + 24 <= secs[i].off + secs[i].size; s += 24) {
				const char *name = (const char *)&data.at(strtab + get<uint32_t>(s));
				syms[name] = get<uint64_t>(s + 8);
			}
		}
		return true;
	}

	uint64_t sym(const std::string &name) const
	{
		auto it = syms.find(name);
		EXPECT_NE(it, syms.end()) << name;
		return it == syms.end() ? 0 : it->second;
	}

	/* Bytes [from, to) of the loaded image. */
	std::vector<uint8_t> bytes(uint64_t from, uint64_t to) const
	{
		for (const Sec &s : secs)
			if (s.addr && from >= s.addr && to <= s.addr + s.size)
				return std::vector<uint8_t>(data.begin() + (long)(s.off + from - s.addr),
							    data.begin() + (long)(s.off + to - s.addr));
		ADD_FAILURE() << "no section holds " << std::hex << from;
		return {};
	}
};

struct Tables {
	std::vector<int> ip;
	std::vector<orc_entry> orc;
	std::vector<unsigned int> lookup;
	unsigned long text_start, text_end, delta;

	/* The entry for ip as the kernel finds it. */
	const orc_entry *find(uint64_t addr)
	{
		unsigned int idx, start, stop;
		unsigned long at = addr + delta;
		if (orc_block_range(lookup.data(), (unsigned int)lookup.size(), (unsigned int)ip.size(), text_start, at,
				    &idx, &start, &stop) != ORC_BLOCK_OK)
			return nullptr;
		const orc_entry *e = __orc_find(ip.data() + start, orc.data() + start, stop - start, at);
		/* The block range never changes the answer of a whole search. */
		EXPECT_EQ(e, __orc_find(ip.data(), orc.data(), (unsigned int)ip.size(), at)) << std::hex << addr;
		return e;
	}
};

class OrcLookup : public ::testing::Test {
protected:
	static Elf elf;
	static Tables t;

	static void SetUpTestSuite()
	{
		ASSERT_TRUE(elf.load(ORC_FIXTURE_ELF));
		uint64_t ip0 = elf.sym("__start_orc_unwind_ip"), ip1 = elf.sym("__stop_orc_unwind_ip");
		uint64_t e0 = elf.sym("__start_orc_unwind"), e1 = elf.sym("__stop_orc_unwind");
		uint64_t l0 = elf.sym("orc_lookup"), l1 = elf.sym("orc_lookup_end");
		std::vector<uint8_t> b = elf.bytes(ip0, ip1);
		t.ip.resize(b.size() / 4);
		memcpy(t.ip.data(), b.data(), t.ip.size() * 4);
		b = elf.bytes(e0, e1);
		t.orc.resize(b.size() / sizeof(orc_entry));
		memcpy(t.orc.data(), b.data(), t.orc.size() * sizeof(orc_entry));
		t.lookup.resize((l1 - l0) / 4);
		/* Addresses are relative to each entry's own place: moving the
		 * table moves every address it names by the same amount. */
		t.delta = (unsigned long)t.ip.data() - ip0;
		t.text_start = elf.sym("_stext") + t.delta;
		t.text_end = elf.sym("_etext") + t.delta;
		ASSERT_EQ(t.ip.size(), t.orc.size());
		ASSERT_TRUE(orc_fill_lookup(t.ip.data(), t.orc.data(), (unsigned int)t.ip.size(), t.text_start, t.text_end,
					    t.lookup.data(), (unsigned int)t.lookup.size()));
	}
};

Elf OrcLookup::elf;
Tables OrcLookup::t;

struct Want {
	const char *label;
	long add;
	int sp_reg, sp_offset, bp_reg, bp_offset, type, end;
};

TEST_F(OrcLookup, EveryChangeOfTheDescriptionIsFound)
{
	const Want cases[] = {
		{ "fx_framed", 0, ORC_REG_SP, 8, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_framed_pushed", 0, ORC_REG_SP, 16, ORC_REG_PREV_SP, -16, ORC_TYPE_CALL, 0 },
		{ "fx_framed_pushed", 2, ORC_REG_SP, 16, ORC_REG_PREV_SP, -16, ORC_TYPE_CALL, 0 },
		/* The body crosses block boundaries: every block gives the same. */
		{ "fx_framed_body", 0, ORC_REG_BP, 16, ORC_REG_PREV_SP, -16, ORC_TYPE_CALL, 0 },
		{ "fx_framed_body", 255, ORC_REG_BP, 16, ORC_REG_PREV_SP, -16, ORC_TYPE_CALL, 0 },
		{ "fx_framed_body", 256, ORC_REG_BP, 16, ORC_REG_PREV_SP, -16, ORC_TYPE_CALL, 0 },
		{ "fx_framed_body", 520, ORC_REG_BP, 16, ORC_REG_PREV_SP, -16, ORC_TYPE_CALL, 0 },
		{ "fx_framed_left", -1, ORC_REG_BP, 16, ORC_REG_PREV_SP, -16, ORC_TYPE_CALL, 0 },
		{ "fx_framed_left", 0, ORC_REG_SP, 8, ORC_REG_PREV_SP, -16, ORC_TYPE_CALL, 0 },
		/* The next function starts where this one ends. */
		{ "fx_frameless", 0, ORC_REG_SP, 8, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_frameless_pushed", 0, ORC_REG_SP, 16, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_frameless_sub", 0, ORC_REG_SP, 56, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_frameless_add", 0, ORC_REG_SP, 16, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_frameless_popped", 0, ORC_REG_SP, 8, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		/* Past a function's end nothing is known until the next one. */
		{ "fx_gap", 0, ORC_REG_UNDEFINED, 0, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_gap", 15, ORC_REG_UNDEFINED, 0, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_odd", 0, ORC_REG_SP, 8, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_odd_moved", 0, ORC_REG_UNDEFINED, 0, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		{ "fx_odd_gap", 0, ORC_REG_UNDEFINED, 0, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 0 },
		/* Hints. */
		{ "fx_entry", 0, ORC_REG_SP, 8, ORC_REG_UNDEFINED, 0, ORC_TYPE_REGS_PARTIAL, 0 },
		{ "fx_entry_regs", 0, ORC_REG_SP, 0, ORC_REG_UNDEFINED, 0, ORC_TYPE_REGS, 0 },
		{ "fx_entry_first_frame", 0, ORC_REG_UNDEFINED, 0, ORC_REG_UNDEFINED, 0, ORC_TYPE_CALL, 1 },
	};
	for (const Want &w : cases) {
		SCOPED_TRACE(std::string(w.label) + "+" + std::to_string(w.add));
		const orc_entry *e = t.find(elf.sym(w.label) + w.add);
		ASSERT_NE(e, nullptr);
		EXPECT_EQ((int)e->sp_reg, w.sp_reg);
		if (w.sp_reg != ORC_REG_UNDEFINED) {
			EXPECT_EQ(e->sp_offset, w.sp_offset);
		}
		EXPECT_EQ((int)e->bp_reg, w.bp_reg);
		if (w.bp_reg != ORC_REG_UNDEFINED) {
			EXPECT_EQ(e->bp_offset, w.bp_offset);
		}
		EXPECT_EQ((int)e->type, w.type);
		EXPECT_EQ((int)e->end, w.end);
	}
}

TEST_F(OrcLookup, TablesAreSortedAndBlocksBoundTheSearch)
{
	unsigned long prev = 0;
	for (size_t i = 0; i < t.ip.size(); i++) {
		unsigned long at = (unsigned long)&t.ip[i] + t.ip[i];
		if (i) {
			EXPECT_GT(at, prev) << i;
		}
		prev = at;
	}
	/* One block per 256 bytes of text and one for its end. */
	unsigned long text = t.text_end - t.text_start;
	EXPECT_GE(t.lookup.size(), (text + LOOKUP_BLOCK_SIZE - 1) / LOOKUP_BLOCK_SIZE + 1);
	for (size_t i = 1; i < t.lookup.size(); i++)
		EXPECT_LE(t.lookup[i - 1], t.lookup[i]);
	/* Beyond the blocks the lookup refuses instead of reading past them. */
	unsigned int idx, start, stop;
	EXPECT_EQ(orc_block_range(t.lookup.data(), (unsigned int)t.lookup.size(), (unsigned int)t.ip.size(),
				  t.text_start, t.text_start + LOOKUP_BLOCK_SIZE * t.lookup.size(), &idx, &start, &stop),
		  ORC_BLOCK_BAD_INDEX);
	std::vector<unsigned int> bad = t.lookup;
	bad[1] = (unsigned int)t.ip.size();
	EXPECT_EQ(orc_block_range(bad.data(), (unsigned int)bad.size(), (unsigned int)t.ip.size(), t.text_start,
				  t.text_start, &idx, &start, &stop),
		  ORC_BLOCK_BAD_VALUE);
}

} // namespace
