// SPDX-License-Identifier: GPL-2.0
/* Formatted scan: conversions, widths, sets, and where scanning stops. */
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <gtest/gtest.h>

#include <tarvo/kernel.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>

#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

TEST(scan, integer_conversions_pick_base_and_sign)
{
	int a = 0, b = 0;
	unsigned int u = 77;

	EXPECT_EQ(sscanf("12 34", "%d %d", &a, &b), 2);
	EXPECT_EQ(a, 12);
	EXPECT_EQ(b, 34);
	b = 99;
	EXPECT_EQ(sscanf("12", "%d %d", &a, &b), 1);
	EXPECT_EQ(b, 99);

	EXPECT_EQ(sscanf("-5", "%u", &u), 0);
	EXPECT_EQ(u, 77u);
	EXPECT_EQ(sscanf("-5", "%d", &a), 1);
	EXPECT_EQ(a, -5);

	struct {
		const char *in, *fmt;
		int want;
	} bases[] = {
		{ "0x1f", "%i", 31 }, { "017", "%i", 15 }, { "-0x10", "%i", -16 }, { "42", "%i", 42 },
		{ "0x1f", "%x", 31 }, { "1f", "%x", 31 }, { "0X1F", "%X", 31 }, { "17", "%o", 15 },
		{ "  \t\n 7", "%d", 7 },
	};
	for (auto &c : bases) {
		int v = -1;
		EXPECT_EQ(sscanf(c.in, c.fmt, &v), 1) << c.in << " " << c.fmt;
		EXPECT_EQ(v, c.want) << c.in << " " << c.fmt;
	}
}

TEST(scan, qualifiers_store_the_named_width_and_wrap)
{
	unsigned char hh = 0;
	signed char shh = 0;
	unsigned short h = 0;
	long l = 0;
	unsigned long long ll = 0;
	size_t z = 0;
	unsigned char guard[4] = { 0xaa, 0xaa, 0xaa, 0xaa };

	EXPECT_EQ(sscanf("300", "%hhu", &guard[1]), 1);
	EXPECT_EQ(guard[1], 44);
	EXPECT_EQ(guard[0], 0xaa);
	EXPECT_EQ(guard[2], 0xaa);
	EXPECT_EQ(sscanf("-1", "%hhd", &shh), 1);
	EXPECT_EQ(shh, -1);
	EXPECT_EQ(sscanf("255", "%hhx", &hh), 1);
	EXPECT_EQ(hh, 0x55);
	EXPECT_EQ(sscanf("70000", "%hu", &h), 1);
	EXPECT_EQ(h, 4464);
	EXPECT_EQ(sscanf("-9223372036854775807", "%ld", &l), 1);
	EXPECT_EQ(l, -9223372036854775807L);
	EXPECT_EQ(sscanf("18446744073709551615", "%llu", &ll), 1);
	EXPECT_EQ(ll, ULLONG_MAX);
	EXPECT_EQ(sscanf("99999999999999999999", "%llu", &ll), 1);
	EXPECT_EQ(ll, 7766279631452241919ULL);
	EXPECT_EQ(sscanf("123", "%zu", &z), 1);
	EXPECT_EQ(z, 123u);
	EXPECT_EQ(sscanf("5", "%Lu", &ll), 1);
	EXPECT_EQ(ll, 5u);
}

TEST(scan, widths_limit_integer_digits)
{
	int a = 0, b = 0;
	EXPECT_EQ(sscanf("12345", "%2d%3d", &a, &b), 2);
	EXPECT_EQ(a, 12);
	EXPECT_EQ(b, 345);
	EXPECT_EQ(sscanf("-123", "%2d", &a), 1);
	EXPECT_EQ(a, -1);
	EXPECT_EQ(sscanf("-", "%1d", &a), 0);
	EXPECT_EQ(sscanf("-5", "%1d", &a), 0);
	EXPECT_EQ(sscanf("5", "%0d", &a), 0);
	EXPECT_EQ(sscanf("5", "%40000d", &a), 0);
	EXPECT_EQ(sscanf("5", "%99999999999999999999d", &a), 0);
}

TEST(scan, strings_chars_and_sets)
{
	char s[40], t[40], u[40];

	EXPECT_EQ(sscanf("  hello world", "%s %s", s, t), 2);
	EXPECT_STREQ(s, "hello");
	EXPECT_STREQ(t, "world");
	EXPECT_EQ(sscanf("abcdef", "%3s%s", s, t), 2);
	EXPECT_STREQ(s, "abc");
	EXPECT_STREQ(t, "def");

	memset(s, 'x', sizeof(s));
	EXPECT_EQ(sscanf("abc", "%5c", s), 1);
	EXPECT_EQ(std::string(s, 4), "abcx");
	EXPECT_EQ(sscanf("q", "%c", s), 1);
	EXPECT_EQ(s[0], 'q');

	EXPECT_EQ(sscanf("00:0a:95", "%2[^:]:%2[^:]:%2[^:]", s, t, u), 3);
	EXPECT_STREQ(s, "00");
	EXPECT_STREQ(t, "0a");
	EXPECT_STREQ(u, "95");
	EXPECT_EQ(sscanf("a-b-cX", "%10[-abc]", s), 1);
	EXPECT_STREQ(s, "a-b-c");
	EXPECT_EQ(sscanf("abc", "%[abc", s), 0);
	EXPECT_EQ(sscanf("abc", "%5[]", s), 0);
	EXPECT_EQ(sscanf("abc", "%[a]", s), 0);
	EXPECT_EQ(sscanf("xbc", "%5[abc]", s), 0);
	EXPECT_EQ(sscanf("abc", "%*[abc]", s), 0);
}

TEST(scan, suppression_and_count_store_nothing_counted)
{
	int n = -1, a = 0;
	EXPECT_EQ(sscanf("ab", "%*s%n", &n), 0);
	EXPECT_EQ(n, 2);
	EXPECT_EQ(sscanf("skip 42", "%*s %d", &a), 1);
	EXPECT_EQ(a, 42);
	EXPECT_EQ(sscanf("7 rest", "%d%n", &a, &n), 1);
	EXPECT_EQ(n, 1);
}

TEST(scan, literal_text_and_percent_must_match)
{
	int a = 0, b = 0;
	EXPECT_EQ(sscanf("v1.2", "v%d.%d", &a, &b), 2);
	EXPECT_EQ(b, 2);
	EXPECT_EQ(sscanf("v1,2", "v%d.%d", &a, &b), 1);
	EXPECT_EQ(sscanf("50%", "%d%%", &a), 1);
	EXPECT_EQ(sscanf("50x", "%d%%%d", &a, &b), 1);
	EXPECT_EQ(sscanf("x", "%d", &a), 0);
	EXPECT_EQ(sscanf("", "%d", &a), 0);
	EXPECT_EQ(sscanf("", "%s", (char *)nullptr), 0);
	EXPECT_EQ(sscanf("1", "%p", &a), 0);
	EXPECT_EQ(sscanf("1", "%", &a), 0);
}

TEST(scan, print_then_scan_round_trips)
{
	for (long long v : { 0LL, 1LL, -1LL, 123456789LL, -9876543210LL, LLONG_MAX, LLONG_MIN + 1 }) {
		char buf[64];
		long long back = 0;
		unsigned long long hex = 0;
		snprintf(buf, sizeof(buf), "%lld %#llx", v, (unsigned long long)v);
		EXPECT_EQ(sscanf(buf, "%lld %llx", &back, &hex), 2) << buf;
		EXPECT_EQ(back, v);
		EXPECT_EQ(hex, (unsigned long long)v);
	}
	char buf[64], name[16];
	unsigned int maj = 0, mnr = 0;
	snprintf(buf, sizeof(buf), "%s %u:%u", "sda1", 8u, 1u);
	EXPECT_EQ(sscanf(buf, "%15s %u:%u", name, &maj, &mnr), 3);
	EXPECT_STREQ(name, "sda1");
	EXPECT_EQ(maj, 8u);
	EXPECT_EQ(mnr, 1u);
}
