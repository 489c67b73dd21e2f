// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/string.h>
#include <tarvo/buildid.h>
#include <tarvo/errno.h>
#include <uapi/tarvo/elf.h>

namespace {

void put32(std::vector<u8> &v, u32 x)
{
	for (int i = 0; i < 4; i++)
		v.push_back((u8)(x >> (8 * i)));
}

/* One note: header, name and descriptor, each padded to 4 bytes. */
void note(std::vector<u8> &v, u32 type, const char *name, u32 namesz, u32 descsz, u8 fill)
{
	put32(v, namesz);
	put32(v, descsz);
	put32(v, type);
	for (u32 i = 0; i < (namesz + 3) / 4 * 4; i++)
		v.push_back(i < namesz ? (u8)name[i] : 0);
	for (u32 i = 0; i < (descsz + 3) / 4 * 4; i++)
		v.push_back(i < descsz ? (u8)(fill + i) : 0);
}

TEST(build_id, notes_are_searched_for_a_gnu_id_of_1_to_20_bytes)
{
	unsigned char id[BUILD_ID_SIZE_MAX];
	std::vector<u8> v;
	note(v, 1, "XEN", 4, 8, 0x10);		/* another type */
	note(v, 3, "GNU", 4, 21, 0x20);		/* too long: skipped */
	note(v, 3, "GNU", 4, 1, 0x7f);
	memset(id, 0xaa, sizeof(id));
	ASSERT_EQ(build_id_parse_buf(v.data(), id, v.size()), 0);
	EXPECT_EQ(id[0], 0x7f);
	for (int i = 1; i < BUILD_ID_SIZE_MAX; i++)
		EXPECT_EQ(id[i], 0) << i;

	/* A note that runs past the buffer ends the search. */
	std::vector<u8> w;
	note(w, 3, "GNU", 4, 20, 1);
	EXPECT_EQ(build_id_parse_buf(w.data(), id, w.size() - 1), -EINVAL);
	w[4] = 0xff; w[5] = 0xff; w[6] = 0xff; w[7] = 0xff;	/* a huge descriptor size */
	EXPECT_EQ(build_id_parse_buf(w.data(), id, w.size()), -EINVAL);
	EXPECT_EQ(build_id_parse_buf(w.data(), id, 0), -EINVAL);
}

TEST(build_id, first_page_of_an_executable)
{
	std::vector<u8> page(4096, 0);
	Elf64_Ehdr eh = {};
	memcpy(eh.e_ident, ELFMAG, SELFMAG);
	eh.e_ident[EI_CLASS] = ELFCLASS64;
	eh.e_type = ET_DYN;
	eh.e_phoff = sizeof(Elf64_Ehdr);
	eh.e_phnum = 1;
	std::vector<u8> n;
	note(n, 3, "GNU", 4, 20, 0x40);
	Elf64_Phdr ph = {};
	ph.p_type = PT_NOTE;
	ph.p_offset = 0x200;
	ph.p_filesz = n.size();
	memcpy(page.data(), &eh, sizeof(eh));
	memcpy(page.data() + eh.e_phoff, &ph, sizeof(ph));
	memcpy(page.data() + 0x200, n.data(), n.size());

	unsigned char id[BUILD_ID_SIZE_MAX];
	u32 size = 0;
	ASSERT_EQ(build_id_parse_first_page(page.data(), id, &size), 0);
	EXPECT_EQ(size, 20u);
	EXPECT_EQ(id[19], 0x40 + 19);

	/* Program headers not right after the ELF header, or a note reaching
	 * past the page, or not an executable: refused. */
	auto bad = page;
	((Elf64_Ehdr *)bad.data())->e_phoff = 128;
	EXPECT_EQ(build_id_parse_first_page(bad.data(), id, &size), -EINVAL);
	bad = page;
	((Elf64_Phdr *)(bad.data() + 64))->p_offset = 4096 - 8;
	EXPECT_EQ(build_id_parse_first_page(bad.data(), id, &size), -EINVAL);
	bad = page;
	((Elf64_Ehdr *)bad.data())->e_type = 1;
	EXPECT_EQ(build_id_parse_first_page(bad.data(), id, &size), -EINVAL);
	bad = page;
	((Elf64_Ehdr *)bad.data())->e_phnum = 73;
	EXPECT_EQ(build_id_parse_first_page(bad.data(), id, &size), -EINVAL);
}

} // namespace
