// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "tests/host/host_layer.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/hex.h>
#include <tarvo/seq_buf.h>

TEST(seq_buf, overflow_is_recorded_as_size_plus_one_and_sticks)
{
	char buf[8];
	struct seq_buf s;
	seq_buf_init(&s, buf, sizeof(buf));

	EXPECT_EQ(seq_buf_puts(&s, "abc"), 0);
	EXPECT_EQ(s.len, 3u);
	EXPECT_EQ(seq_buf_printf(&s, "%d", 12345), -1);
	EXPECT_EQ(s.len, 9u);
	EXPECT_TRUE(seq_buf_has_overflowed(&s));
	EXPECT_EQ(std::string(buf, 8), std::string("abc1234\0", 8));
	EXPECT_EQ(seq_buf_putc(&s, 'x'), -1);
	EXPECT_EQ(seq_buf_puts(&s, ""), -1);
	EXPECT_EQ(seq_buf_used(&s), 8u);

	char user[16];
	memset(user, '#', sizeof(user));
	EXPECT_EQ(seq_buf_to_user(&s, user, sizeof(user)), 8);
	EXPECT_EQ(std::string(user, 9), std::string("abc1234\0#", 9));
	EXPECT_EQ(seq_buf_to_user(&s, user, sizeof(user)), -EBUSY);
}

TEST(seq_buf, writers_fit_rules)
{
	char buf[8];
	struct seq_buf s;
	seq_buf_init(&s, buf, sizeof(buf));

	/* puts needs room for its terminator, which is not counted. */
	EXPECT_EQ(seq_buf_puts(&s, "1234567"), 0);
	EXPECT_EQ(s.len, 7u);
	EXPECT_EQ(seq_buf_putc(&s, '8'), 0);
	EXPECT_EQ(s.len, 8u);
	EXPECT_FALSE(seq_buf_has_overflowed(&s));
	EXPECT_EQ(seq_buf_putc(&s, '9'), -1);
	EXPECT_TRUE(seq_buf_has_overflowed(&s));

	seq_buf_clear(&s);
	EXPECT_EQ(seq_buf_putmem(&s, "12345678", 8), 0);
	EXPECT_EQ(seq_buf_putmem(&s, "", 0), 0);
	EXPECT_EQ(seq_buf_putmem(&s, "9", 1), -1);

	/* printf needs the text and its terminator below size. */
	seq_buf_clear(&s);
	EXPECT_EQ(seq_buf_printf(&s, "%s", "1234567"), 0);
	EXPECT_EQ(s.len, 7u);
	EXPECT_EQ(seq_buf_printf(&s, "%s", ""), 0);
	EXPECT_EQ(seq_buf_printf(&s, "%s", "x"), -1);
}

TEST(seq_buf, hex_appends_read_little_endian_per_chunk)
{
	char buf[64];
	struct seq_buf s;
	seq_buf_init(&s, buf, sizeof(buf));
	const u8 three[] = { 1, 2, 3 };
	EXPECT_EQ(seq_buf_putmem_hex(&s, three, 3), 0);
	EXPECT_EQ(std::string(buf, s.len), "030201 ");

	seq_buf_clear(&s);
	u8 ten[10];
	for (int i = 0; i < 10; i++)
		ten[i] = i;
	EXPECT_EQ(seq_buf_putmem_hex(&s, ten, 10), 0);
	EXPECT_EQ(std::string(buf, s.len), "0706050403020100 0908 ");

	char small[10];
	seq_buf_init(&s, small, sizeof(small));
	EXPECT_EQ(seq_buf_putmem_hex(&s, ten, 10), -1);
	EXPECT_TRUE(seq_buf_has_overflowed(&s));
}

TEST(seq_buf, reading_out_in_chunks_and_faults)
{
	char buf[16];
	struct seq_buf s;
	seq_buf_init(&s, buf, sizeof(buf));
	ASSERT_EQ(seq_buf_puts(&s, "hello"), 0);

	char user[8] = {};
	EXPECT_EQ(seq_buf_to_user(&s, user, 0), 0);
	EXPECT_EQ(seq_buf_to_user(&s, user, 3), 3);
	EXPECT_EQ(std::string(user, 3), "hel");
	host_unmap_user(user, sizeof(user));
	EXPECT_EQ(seq_buf_to_user(&s, user, 2), -EFAULT);
	host_clear_faults();
	EXPECT_EQ(seq_buf_to_user(&s, user, 100), 2);
	EXPECT_EQ(std::string(user, 2), "lo");
	EXPECT_EQ(seq_buf_to_user(&s, user, 1), -EBUSY);
}

TEST(seq_buf, hex_dump_lines_until_full)
{
	char buf[256];
	struct seq_buf s;
	seq_buf_init(&s, buf, sizeof(buf));
	u8 data[20];
	for (int i = 0; i < 20; i++)
		data[i] = i;
	EXPECT_EQ(seq_buf_hex_dump(&s, "p ", DUMP_PREFIX_OFFSET, 16, 4, data, sizeof(data), false), 0);
	EXPECT_EQ(std::string(buf, s.len), "p 00000000: 03020100 07060504 0b0a0908 0f0e0d0c\n"
					   "p 00000010: 13121110\n");

	char small[40];
	seq_buf_init(&s, small, sizeof(small));
	EXPECT_EQ(seq_buf_hex_dump(&s, "", DUMP_PREFIX_NONE, 16, 1, data, sizeof(data), false), -1);
}

TEST(seq_buf, zero_size_warns_on_every_write)
{
	struct seq_buf s;
	seq_buf_init(&s, nullptr, 0);
	int before = host_warn_count();
	EXPECT_EQ(seq_buf_putc(&s, 'a'), -1);
	EXPECT_EQ(seq_buf_printf(&s, "x"), -1);
	EXPECT_EQ(host_warn_count(), before + 2);
}
