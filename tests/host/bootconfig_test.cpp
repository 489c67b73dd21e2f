// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/string.h>
#include <tarvo/bootconfig.h>

namespace {

/* An image: prefix, data, size, sum (or a given one), magic, padding. */
std::vector<u8> image(const std::string &prefix, const std::string &data, unsigned pad, long sum = -1,
		      long size = -1)
{
	std::vector<u8> v(prefix.begin(), prefix.end());
	v.insert(v.end(), data.begin(), data.end());
	u32 s = 0;
	for (unsigned char c : data)
		s += c;
	u32 fields[2] = { size < 0 ? (u32)data.size() : (u32)size, sum < 0 ? s : (u32)sum };
	for (u32 f : fields)
		for (int i = 0; i < 4; i++)
			v.push_back((u8)(f >> (8 * i)));
	const char *m = BOOTCONFIG_MAGIC;
	v.insert(v.end(), m, m + BOOTCONFIG_MAGIC_LEN);
	v.insert(v.end(), pad, 0);
	return v;
}

TEST(bootconfig, trailer_is_found_behind_any_padding)
{
	for (unsigned pad = 0; pad < 4; pad++) {
		auto v = image("07070100cpio", "key = \xff\x80 value\n", pad);
		bootconfig_trailer bc;
		ASSERT_EQ(bootconfig_find_trailer(v.data(), v.size(), &bc), BOOTCONFIG_FOUND) << pad;
		EXPECT_EQ(bc.data_offset, 12u);
		EXPECT_EQ(bc.size, 15u);
		EXPECT_EQ(bc.csum, 0xffu + 0x80 + 'k' + 'e' + 'y' + ' ' * 3 + '=' + 'v' + 'a' + 'l' + 'u' + 'e' + '\n')
			<< "bytes are summed unsigned";
	}
	/* Four bytes of padding are too many; an empty data part is fine. */
	auto v = image("cpio", "x", 4);
	bootconfig_trailer bc;
	EXPECT_EQ(bootconfig_find_trailer(v.data(), v.size(), &bc), BOOTCONFIG_NONE);
	v = image("", "", 0);
	ASSERT_EQ(bootconfig_find_trailer(v.data(), v.size(), &bc), BOOTCONFIG_FOUND);
	EXPECT_EQ(bc.data_offset, 0u);
}

TEST(bootconfig, bad_trailers_leave_the_image_whole)
{
	struct {
		std::vector<u8> v;
		bootconfig_status want;
	} cases[] = {
		{ image("cpio", "a=b", 1, 7), BOOTCONFIG_BAD_SUM },
		{ image("cpio", "a=b", 2, -1, 8), BOOTCONFIG_TOO_BIG },	/* one byte before the start */
		{ image("cpio", "a=b", 2, 'c' + 'p' + 'i' + 'o' + 'a' + '=' + 'b', 7), BOOTCONFIG_FOUND },
		{ image("cpio", "a=b", 0, -1, 0xffffffff), BOOTCONFIG_TOO_BIG },
		{ image("cpio", "a=b", 0, -1, 0xfffffff8), BOOTCONFIG_TOO_BIG },
	};
	for (auto &c : cases) {
		bootconfig_trailer bc;
		EXPECT_EQ(bootconfig_find_trailer(c.v.data(), c.v.size(), &bc), c.want);
	}
}

TEST(bootconfig, short_images_are_never_read_outside)
{
	/* The magic alone, or with too little room for size and sum before it. */
	std::string m = BOOTCONFIG_MAGIC;
	for (size_t extra = 0; extra < 8; extra++) {
		std::vector<u8> v(extra, 0);
		v.insert(v.end(), m.begin(), m.end());
		/* An exact-size heap copy, so the sanitizer sees any read before it. */
		std::unique_ptr<u8[]> buf(new u8[v.size()]);
		memcpy(buf.get(), v.data(), v.size());
		bootconfig_trailer bc;
		EXPECT_EQ(bootconfig_find_trailer(buf.get(), v.size(), &bc), BOOTCONFIG_NONE) << extra;
	}
	bootconfig_trailer bc;
	EXPECT_EQ(bootconfig_find_trailer(nullptr, 0, &bc), BOOTCONFIG_NONE);
}

} // namespace
