// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include "tests/host/host_layer.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/string_helpers.h>
#include <tarvo/uaccess.h>

/* The allocator's user-copy helper, for hosts that do not link one. */
extern "C" __attribute__((weak)) void *memdup_user_nul(const void __user *src, size_t len)
{
	char *p = (char *)kmalloc(len + 1, GFP_KERNEL);
	if (!p)
		return ERR_PTR(-ENOMEM);
	if (_copy_from_user(p, src, len)) {
		kfree(p);
		return ERR_PTR(-EFAULT);
	}
	p[len] = '\0';
	return p;
}

TEST(string_get_size, three_significant_digits)
{
	const struct {
		u64 size, blk;
		enum string_size_units units;
		const char *text;
	} cases[] = {
		{ 1, 512, STRING_UNITS_10, "512 B" },
		{ 1000, 512, STRING_UNITS_10, "512 kB" },
		{ 1, 1536, STRING_UNITS_2, "1.50 KiB" },
		{ 3, 1000000000, STRING_UNITS_10, "3.00 GB" },
		{ 0, 512, STRING_UNITS_10, "0 B" },
		{ 5, 0, STRING_UNITS_2, "0 B" },
		{ 1, 1048190, STRING_UNITS_2, "1024 KiB" },
		{ 1, 999, STRING_UNITS_10, "999 B" },
		{ 1, 12345, STRING_UNITS_10, "12.3 kB" },
		{ ~0ULL, ~0ULL, STRING_UNITS_2, "UNK" },
		{ 1ULL << 40, 4096, STRING_UNITS_2, "4.00 PiB" },
	};
	for (auto &c : cases) {
		char buf[32];
		string_get_size(c.size, c.blk, c.units, buf, sizeof(buf));
		if (!strcmp(c.text, "UNK"))
			EXPECT_NE(strstr(buf, " UNK"), nullptr) << buf;
		else
			EXPECT_STREQ(buf, c.text) << c.size << " x " << c.blk;
	}
	char tiny[4];
	string_get_size(1, 1536, STRING_UNITS_2, tiny, sizeof(tiny));
	EXPECT_STREQ(tiny, "1.5");
}

static std::string escape(const std::string &in, unsigned int flags, const char *only = nullptr, size_t osz = 64,
			  int *ret = nullptr)
{
	char out[64];
	memset(out, '#', sizeof(out));
	int n = string_escape_mem(in.data(), in.size(), out, osz, flags, only);
	if (ret)
		*ret = n;
	return std::string(out, std::min<size_t>(n, osz));
}

TEST(string_escape, flag_classes_and_pass_rules)
{
	int n;
	EXPECT_EQ(escape("a\t\xff", STR_ESC_PASS_PRINTABLE_ASCII | STR_ESC_SPACE | STR_ESC_OCTAL, nullptr, 64, &n),
		  "a\\t\\377");
	EXPECT_EQ(n, 7);
	EXPECT_EQ(escape("a\t\xff", STR_ESC_PASS_PRINTABLE_ASCII | STR_ESC_SPACE | STR_ESC_OCTAL, nullptr, 3, &n),
		  "a\\t");
	EXPECT_EQ(n, 7);
	EXPECT_EQ(escape("a\t\xff", STR_ESC_SPACE | STR_ESC_OCTAL, nullptr, 64, &n), "\\141\\t\\377");
	EXPECT_EQ(n, 10);
	EXPECT_EQ(escape("a\"b", STR_ESC_HEX, "\""), "a\\x22b");
	EXPECT_EQ(escape(std::string("\"\\\a\x1b\0x", 6), STR_ESC_SPECIAL | STR_ESC_NULL), "\\\"\\\\\\a\\e\\0x");
	/* Latin-1 printable passes with the printable rule, not the ASCII one. */
	EXPECT_EQ(escape("\xe9", STR_ESC_PASS_PRINTABLE | STR_ESC_HEX), "\xe9");
	EXPECT_EQ(escape("\xe9", STR_ESC_PASS_PRINTABLE_ASCII | STR_ESC_HEX), "\\xe9");
	EXPECT_EQ(escape("\x85", STR_ESC_PASS_ASCII | STR_ESC_HEX), "\\x85");
	/* APPEND escapes the only set even where a pass rule applies. */
	EXPECT_EQ(escape("a\"\t", STR_ESC_PASS_PRINTABLE_ASCII | STR_ESC_HEX | STR_ESC_APPEND, "\""), "a\\x22\\x09");
	/* Nothing to do: bytes pass unchanged. */
	EXPECT_EQ(escape("\n", 0), "\n");
	/* Measuring only. */
	EXPECT_EQ(string_escape_mem("\t\t", 2, nullptr, 0, STR_ESC_OCTAL, nullptr), 8);
}

static std::string unescape(const char *in, unsigned int flags, size_t size = 0, int *ret = nullptr)
{
	char src[128], dst[128];
	strcpy(src, in);
	int n = string_unescape(src, dst, size, flags);
	if (ret)
		*ret = n;
	EXPECT_EQ(strlen(dst), (size_t)n);
	return dst;
}

TEST(string_escape, unescape_kinds_and_limits)
{
	const unsigned int all = STR_UNESC_SPACE | STR_UNESC_OCTAL | STR_UNESC_HEX | STR_UNESC_SPECIAL;
	EXPECT_EQ(unescape("\\x41\\101\\n\\q", all), "AA\n\\q");
	EXPECT_EQ(unescape("\\x", all), "\\x");
	EXPECT_EQ(unescape("\\xg", all), "\\xg");
	EXPECT_EQ(unescape("\\400", all), " 0");
	EXPECT_EQ(unescape("\\e\\a\\\"\\\\", all), "\x1b\a\"\\");
	EXPECT_EQ(unescape("\\n", STR_UNESC_OCTAL), "\\n");
	EXPECT_EQ(unescape("trail\\", all), "trail\\");
	int n;
	EXPECT_EQ(unescape("abcdef", all, 4, &n), "abc");
	EXPECT_EQ(n, 3);
	EXPECT_EQ(unescape("abcdef", all, 0), "abcdef");
	EXPECT_EQ(unescape("abc", all, 1), "");

	char inplace[] = "a\\tb\\x7e";
	EXPECT_EQ(string_unescape(inplace, inplace, 0, all), 4);
	EXPECT_STREQ(inplace, "a\tb~");
}

/* Escaping every byte class and unescaping gives the bytes back. */
TEST(string_escape, escape_then_unescape_round_trips)
{
	std::mt19937 rng(3);
	for (int iter = 0; iter < 500; iter++) {
		std::string in;
		size_t len = rng() % 40;
		for (size_t i = 0; i < len; i++)
			in.push_back((char)(1 + rng() % 255)); /* unescape stops at NUL */
		for (unsigned int how : { STR_ESC_OCTAL, STR_ESC_HEX, STR_ESC_SPACE | STR_ESC_SPECIAL | STR_ESC_OCTAL,
					  STR_ESC_PASS_PRINTABLE_ASCII | STR_ESC_HEX | STR_ESC_APPEND }) {
			/* A passing backslash would read as an escape: keep it escaped. */
			const char *only = (how & STR_ESC_APPEND) ? "\\" : nullptr;
			std::string out(4 * len + 1, '\0');
			int n = string_escape_mem(in.data(), in.size(), out.data(), out.size(), how, only);
			ASSERT_LE((size_t)n, 4 * len);
			out.resize(n);
			std::vector<char> back(out.size() + 1);
			std::string esc = out;
			int m = string_unescape(esc.data(), back.data(), 0,
						STR_UNESC_SPACE | STR_UNESC_OCTAL | STR_UNESC_HEX | STR_UNESC_SPECIAL);
			ASSERT_EQ(std::string(back.data(), m), in) << "flags " << how << " escaped " << out;
		}
	}
}

TEST(string_helpers, quotable_copies)
{
	char *q = kstrdup_quotable("a\tb\"c\\", GFP_KERNEL);
	EXPECT_STREQ(q, "a\\x09b\\x22c\\x5c");
	kfree(q);
	q = kstrdup_quotable("plain \xe9", GFP_KERNEL);
	EXPECT_STREQ(q, "plain \xe9");
	kfree(q);
	EXPECT_EQ(kstrdup_quotable(nullptr, GFP_KERNEL), nullptr);
	q = kstrdup_quotable_file(nullptr, GFP_KERNEL);
	EXPECT_STREQ(q, "<unknown>");
	kfree(q);
}

TEST(string_helpers, numbered_name_arrays)
{
	char **names = kasprintf_strarray(GFP_KERNEL, "pin", 3);
	ASSERT_NE(names, nullptr);
	EXPECT_STREQ(names[0], "pin-0");
	EXPECT_STREQ(names[1], "pin-1");
	EXPECT_STREQ(names[2], "pin-2");
	EXPECT_EQ(names[3], nullptr);
	kfree_strarray(names, 3);
	kfree_strarray(nullptr, 3);
}

TEST(string_helpers, int_array_from_user)
{
	int *arr = nullptr;
	const char text[] = "7,8";
	ASSERT_EQ(parse_int_array_user(text, 3, &arr), 0);
	EXPECT_EQ(arr[0], 2);
	EXPECT_EQ(arr[1], 7);
	EXPECT_EQ(arr[2], 8);
	kfree(arr);

	const char range[] = "1-3,9\n";
	ASSERT_EQ(parse_int_array_user(range, 6, &arr), 0);
	EXPECT_EQ(arr[0], 4);
	EXPECT_EQ(arr[4], 9);
	kfree(arr);

	EXPECT_EQ(parse_int_array_user("", 0, &arr), -ENOENT);
	EXPECT_EQ(parse_int_array_user("abc", 3, &arr), -ENOENT);

	host_unmap_user(text, sizeof(text));
	EXPECT_EQ(parse_int_array_user(text, 3, &arr), -EFAULT);
	host_clear_faults();
}

TEST(string_helpers, fortify_report_stops_the_system)
{
	EXPECT_DEATH(fortify_panic("memcpy"), "");
}
