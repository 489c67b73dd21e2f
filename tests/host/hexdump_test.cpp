// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/hex.h>
#include <tarvo/ctype.h>

TEST(hex_conversion, digits_and_byte_strings)
{
	const struct { int ch, val; } digits[] = {
		{ '0', 0 }, { '9', 9 }, { 'a', 10 }, { 'F', 15 }, { 'f', 15 }, { 'A', 10 },
		{ 'g', -1 }, { 'G', -1 }, { ' ', -1 }, { '/', -1 }, { ':', -1 }, { '@', -1 }, { '`', -1 },
		{ 0, -1 }, { 0xff, -1 }, { 0xc1, -1 }, { 0xe1, -1 },
	};
	for (auto &d : digits)
		EXPECT_EQ(hex_to_bin((unsigned char)d.ch), d.val) << d.ch;
	for (int c = 0; c < 256; c++) {
		int ref = isxdigit(c) ? (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10) : -1;
		ASSERT_EQ(hex_to_bin((unsigned char)c), ref) << c;
	}

	u8 out[2] = { 0, 0xee };
	EXPECT_EQ(hex2bin(out, "1f2", 2), -EINVAL);
	EXPECT_EQ(out[0], 0x1f);
	EXPECT_EQ(out[1], 0xee);
	EXPECT_EQ(hex2bin(out, "A0b1", 2), 0);
	EXPECT_EQ(out[0], 0xa0);
	EXPECT_EQ(out[1], 0xb1);

	char hex[8] = {};
	const u8 bytes[] = { 0x00, 0xab, 0x7f };
	EXPECT_EQ(bin2hex(hex, bytes, 3), hex + 6);
	EXPECT_STREQ(hex, "00ab7f");
}

static const u8 sixteen[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };

TEST(hex_dump, line_layout_by_group_size)
{
	char line[200];
	EXPECT_EQ(hex_dump_to_buffer(sixteen, 16, 16, 1, line, sizeof(line), true), 65);
	EXPECT_EQ(std::string(line), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f  ................");

	EXPECT_EQ(hex_dump_to_buffer(sixteen, 16, 16, 4, line, sizeof(line), false), 35);
	EXPECT_STREQ(line, "03020100 07060504 0b0a0908 0f0e0d0c");
	EXPECT_EQ(hex_dump_to_buffer(sixteen, 16, 16, 8, line, sizeof(line), false), 33);
	EXPECT_STREQ(line, "0706050403020100 0f0e0d0c0b0a0908");
	EXPECT_EQ(hex_dump_to_buffer(sixteen, 4, 16, 2, line, sizeof(line), false), 9);
	EXPECT_STREQ(line, "0100 0302");
	/* Groups that do not fit the length, or odd sizes, fall back to bytes. */
	EXPECT_EQ(hex_dump_to_buffer(sixteen, 16, 16, 3, line, sizeof(line), false), 47);
	EXPECT_EQ(hex_dump_to_buffer(sixteen, 6, 16, 4, line, sizeof(line), false), 17);
	EXPECT_STREQ(line, "00 01 02 03 04 05");

	const char text[] = "Hi!\x7f\x80";
	EXPECT_EQ(hex_dump_to_buffer(text, 5, 32, 1, line, sizeof(line), true), 32 * 2 + 32 + 1 + 5);
	EXPECT_STREQ(line + 97, "Hi!..");

	/* At most one row. */
	u8 many[40] = {};
	EXPECT_EQ(hex_dump_to_buffer(many, 40, 16, 1, line, sizeof(line), false), 47);
	EXPECT_EQ(hex_dump_to_buffer(many, 0, 16, 1, line, sizeof(line), true), 0);
	EXPECT_STREQ(line, "");
}

TEST(hex_dump, small_line_buffer_reports_the_full_length)
{
	char line[10];
	memset(line, '#', sizeof(line));
	EXPECT_EQ(hex_dump_to_buffer(sixteen, 16, 16, 1, line, sizeof(line), true), 65);
	EXPECT_STREQ(line, "00 01 02 ");

	char wide[12];
	memset(wide, '#', sizeof(wide));
	EXPECT_EQ(hex_dump_to_buffer(sixteen, 16, 16, 4, wide, sizeof(wide), false), 35);
	EXPECT_STREQ(wide, "03020100 07"); /* the cut group as snprintf left it */
	memset(wide, '#', sizeof(wide));
	EXPECT_EQ(hex_dump_to_buffer(sixteen, 16, 16, 1, wide, 0, false), 47);
	EXPECT_EQ(wide[0], '#');
}

TEST(hex_dump, log_lines_carry_offsets)
{
	u8 data[20];
	for (int i = 0; i < 20; i++)
		data[i] = 'a' + i;
	host_take_log();
	print_hex_dump(KERN_INFO, "dev: ", DUMP_PREFIX_OFFSET, 16, 1, data, sizeof(data), true);
	EXPECT_EQ(host_take_log(),
		  "dev: 00000000: 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70  abcdefghijklmnop\n"
		  "dev: 00000010: 71 72 73 74                                      qrst\n");
	print_hex_dump(KERN_INFO, "", DUMP_PREFIX_NONE, 99, 2, data, 4, false);
	EXPECT_EQ(host_take_log(), "6261 6463\n");
	print_hex_dump(KERN_INFO, "x ", DUMP_PREFIX_ADDRESS, 16, 1, data, 1, false);
	std::string addr_line = host_take_log();
	EXPECT_EQ(addr_line.rfind("x ", 0), 0u);
	EXPECT_NE(addr_line.find(": 61\n"), std::string::npos);
}
