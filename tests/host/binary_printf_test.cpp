// SPDX-License-Identifier: GPL-2.0
/* Binary printf: the saved record layout and replays equal to vsnprintf. */
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>

#pragma GCC diagnostic ignored "-Wformat-overflow"

namespace {

/* Save into a buffer sized by a first pass, replay, and compare with the
 * direct text. */
std::string save_and_replay(const char *fmt, ...)
{
	va_list ap, aq;
	char direct[256], replay[256];

	va_start(ap, fmt);
	va_copy(aq, ap);
	int words = vbin_printf(nullptr, 0, fmt, aq);
	va_end(aq);
	std::vector<u32> bin(words + 1, 0xdeadbeef);
	va_copy(aq, ap);
	EXPECT_EQ(vbin_printf(bin.data(), words, fmt, aq), words) << fmt;
	va_end(aq);
	EXPECT_EQ(bin[words], 0xdeadbeef) << "saved past the end for " << fmt;
	vsnprintf(direct, sizeof(direct), fmt, ap);
	va_end(ap);

	int n = bstr_printf(replay, sizeof(replay), fmt, bin.data());
	EXPECT_EQ((size_t)n, strlen(replay));
	EXPECT_STREQ(replay, direct) << fmt;
	return replay;
}

} // namespace

TEST(binary_printf, records_are_aligned_in_format_order)
{
	u32 bin[8] = {};
	EXPECT_EQ(bprintf(bin, 8, "%d %s", 5, "abc"), 2);
	EXPECT_EQ(bin[0], 5u);
	EXPECT_EQ(memcmp(&bin[1], "abc", 4), 0);

	memset(bin, 0, sizeof(bin));
	EXPECT_EQ(bprintf(bin, 8, "%c%d", 'x', 7), 2);
	EXPECT_EQ(((const char *)bin)[0], 'x');
	EXPECT_EQ(bin[1], 7u);

	EXPECT_EQ(bprintf(bin, 8, "%llx", 0x1122334455667788ULL), 2);
	EXPECT_EQ(bin[0], 0x55667788u);
	EXPECT_EQ(bin[1], 0x11223344u);

	memset(bin, 0, sizeof(bin));
	EXPECT_EQ(bprintf(bin, 8, "%hhd%hd%c%ld", 1, 2, 'z', 3L), 4);
	EXPECT_EQ(((const u8 *)bin)[0], 1);
	EXPECT_EQ(((const u16 *)bin)[1], 2);
	EXPECT_EQ(((const char *)bin)[4], 'z');
	EXPECT_EQ(bin[2], 3u);

	EXPECT_EQ(bprintf(bin, 8, "%s", (char *)nullptr), 2);
	EXPECT_STREQ((const char *)bin, "(null)");
	EXPECT_EQ(bprintf(bin, 8, "%s", (char *)8), 3);
	EXPECT_STREQ((const char *)bin, "(efault)");
	EXPECT_EQ(bprintf(bin, 8, "lit %% text"), 0);
}

TEST(binary_printf, short_buffers_store_nothing_past_the_end_but_count_everything)
{
	u32 bin[4];

	memset(bin, 0xee, sizeof(bin));
	/* Four bytes of int, then a string that does not fit in the rest. */
	EXPECT_EQ(bprintf(bin, 2, "%d%s", 1, "abcdefgh"), 4);
	EXPECT_EQ(bin[0], 1u);
	EXPECT_EQ(bin[1], 0xeeeeeeeeu);
	EXPECT_EQ(bin[2], 0xeeeeeeeeu);
	/* A string that ends exactly at the end is stored. */
	EXPECT_EQ(bprintf(bin, 2, "%d%s", 1, "abc"), 2);
	EXPECT_STREQ((const char *)&bin[1], "abc");
	EXPECT_EQ(bprintf(nullptr, 0, "%d %llu %s", 1, 2ULL, "xy"), 4);
}

TEST(binary_printf, replay_matches_direct_formatting)
{
	EXPECT_EQ(save_and_replay("%d %s", 5, "abc"), "5 abc");
	save_and_replay("%-5d|%05u|%#x|%hhd|%hu|%hd|%ld|%zu|%td", -3, 42u, 0xabc, -1, 65535, -2, -7L, (size_t)9,
			(ptrdiff_t)-4);
	save_and_replay("%c%3c%-3c|%%|%llu|%lld", 'a', 'b', 'c', ULLONG_MAX, LLONG_MIN);
	save_and_replay("%*d|%-*d|%.*s|%*.*s", 6, 1, 4, 2, 2, "abcdef", 8, 3, "wxyz");
	save_and_replay("%s|%10s|%.2s", (char *)nullptr, "right", "cut");
	save_and_replay("[%px] [%p] [%pK]", (void *)0x1234, nullptr, nullptr);
	const u8 mac[6] = { 0, 0x11, 0x22, 0x33, 0x44, 0x55 };
	const u8 ip[4] = { 10, 0, 0, 1 };
	EXPECT_EQ(save_and_replay("mac %pM ip %pI4 end", mac, ip), "mac 00:11:22:33:44:55 ip 10.0.0.1 end");
	save_and_replay("%20pM|%-*pI4|%*ph", mac, 12, ip, 3, mac);
}

TEST(binary_printf, pointer_text_is_captured_at_save_time)
{
	u8 mac[6] = { 0, 0x11, 0x22, 0x33, 0x44, 0x55 };
	u32 bin[16];

	int words = bprintf(bin, 16, "%pM", mac);
	EXPECT_EQ(words, 5); /* 17 characters and a NUL */
	EXPECT_STREQ((const char *)bin, "00:11:22:33:44:55");
	mac[0] = 0xff;
	char out[64];
	bstr_printf(out, sizeof(out), "%pM", bin);
	EXPECT_STREQ(out, "00:11:22:33:44:55");

	/* A symbol is only a value: looked up at replay. */
	EXPECT_EQ(bprintf(bin, 16, "%pS", (void *)0x1000), 2);
	EXPECT_EQ(bin[0], 0x1000u);
	EXPECT_EQ(bin[1], 0u);
	bstr_printf(out, sizeof(out), "%pS", bin);
	EXPECT_STREQ(out, "0x1000");

	/* A cut capture still reports the size that would hold it. */
	memset(bin, 0xee, sizeof(bin));
	EXPECT_EQ(bprintf(bin, 2, "%pM", mac), 5);
	EXPECT_EQ(((const char *)bin)[7], '\0');
}

TEST(binary_printf, replay_into_tiny_buffer_keeps_later_records_in_step)
{
	u32 bin[8];
	char out[1] = { 'x' };

	ASSERT_EQ(bprintf(bin, 8, "%s-%d-%c", "name", 42, 'z'), 4);
	EXPECT_EQ(bstr_printf(out, 1, "%s-%d-%c", bin), 9);
	EXPECT_EQ(out[0], '\0');
	char big[16];
	EXPECT_EQ(bstr_printf(big, 6, "%s-%d-%c", bin), 9);
	EXPECT_STREQ(big, "name-");
	EXPECT_EQ(bstr_printf(big, sizeof(big), "%s-%d-%c", bin), 9);
	EXPECT_STREQ(big, "name-42-z");
}

TEST(binary_printf, invalid_conversion_ends_both_walks_together)
{
	u32 bin[8];
	char out[32];
	std::string f = "%d %q %d";

	EXPECT_EQ(bprintf(bin, 8, f.c_str(), 1, 2), 1);
	EXPECT_EQ(bstr_printf(out, sizeof(out), f.c_str(), bin), 2);
	EXPECT_STREQ(out, "1 ");
	host_reset_state();
	EXPECT_EQ(bstr_printf(out, (size_t)INT_MAX + 1, "x", bin), 0);
}
