// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/kernel.h>
#include <tarvo/kstrtox.h>

struct strict_case {
	const char *text;
	unsigned int base;
	int err;
	long long value;
};

TEST(kstrtox, int_accepts_one_trailing_newline_and_prefixes)
{
	const strict_case cases[] = {
		{ "42", 10, 0, 42 },
		{ "42\n", 10, 0, 42 },
		{ "42\n\n", 10, -EINVAL, 0 },
		{ " 42", 10, -EINVAL, 0 },
		{ "42 ", 10, -EINVAL, 0 },
		{ "", 10, -EINVAL, 0 },
		{ "\n", 10, -EINVAL, 0 },
		{ "0x1A", 0, 0, 26 },
		{ "0X1a", 0, 0, 26 },
		{ "012", 0, 0, 10 },
		{ "0", 0, 0, 0 },
		{ "08", 0, -EINVAL, 0 },
		{ "0x", 0, -EINVAL, 0 },
		{ "0x", 16, -EINVAL, 0 },
		{ "0x10", 16, 0, 16 },
		{ "10", 16, 0, 16 },
		{ "ff", 16, 0, 255 },
		{ "777", 8, 0, 511 },
		{ "8", 8, -EINVAL, 0 },
		{ "-5", 10, 0, -5 },
		{ "+5", 10, 0, 5 },
		{ "+-5", 10, -EINVAL, 0 },
		{ "-+5", 10, -EINVAL, 0 },
		{ "--5", 10, -EINVAL, 0 },
		{ "-", 10, -EINVAL, 0 },
		{ "2147483647", 10, 0, 2147483647 },
		{ "2147483648", 10, -ERANGE, 0 },
		{ "-2147483648", 10, 0, -2147483648LL },
		{ "-2147483649", 10, -ERANGE, 0 },
	};
	for (const auto &c : cases) {
		int v = 12345;
		EXPECT_EQ(kstrtoint(c.text, c.base, &v), c.err) << '"' << c.text << '"';
		EXPECT_EQ(v, c.err ? 12345 : c.value) << '"' << c.text << '"';
	}
}

TEST(kstrtox, sixty_four_bit_limits_and_signs)
{
	unsigned long long u = 7;
	EXPECT_EQ(kstrtoull("18446744073709551615", 10, &u), 0);
	EXPECT_EQ(u, ~0ULL);
	EXPECT_EQ(kstrtoull("18446744073709551616", 10, &u), -ERANGE);
	EXPECT_EQ(kstrtoull("0xffffffffffffffff", 0, &u), 0);
	EXPECT_EQ(kstrtoull("0x10000000000000000", 0, &u), -ERANGE);
	EXPECT_EQ(kstrtoull("99999999999999999999999", 10, &u), -ERANGE);
	EXPECT_EQ(kstrtoull("-1", 10, &u), -EINVAL);
	EXPECT_EQ(u, ~0ULL);

	long long s = 7;
	EXPECT_EQ(kstrtoll("-9223372036854775808", 10, &s), 0);
	EXPECT_EQ(s, LLONG_MIN);
	EXPECT_EQ(kstrtoll("9223372036854775807", 10, &s), 0);
	EXPECT_EQ(s, LLONG_MAX);
	EXPECT_EQ(kstrtoll("9223372036854775808", 10, &s), -ERANGE);
	EXPECT_EQ(kstrtoll("-9223372036854775809", 10, &s), -ERANGE);
	EXPECT_EQ(kstrtoll("-0", 10, &s), 0);
	EXPECT_EQ(s, 0);

	unsigned long ul;
	long l;
	EXPECT_EQ(kstrtoul("123\n", 0, &ul), 0);
	EXPECT_EQ(ul, 123u);
	EXPECT_EQ(kstrtol("-0x10", 0, &l), 0);
	EXPECT_EQ(l, -16);
}

TEST(kstrtox, narrow_types_refuse_values_outside_their_range)
{
	u8 u8v = 1;
	s8 s8v = 1;
	u16 u16v = 1;
	s16 s16v = 1;
	unsigned int uv = 1;
	EXPECT_EQ(kstrtou8("255", 10, &u8v), 0);
	EXPECT_EQ(u8v, 255);
	EXPECT_EQ(kstrtou8("256", 10, &u8v), -ERANGE);
	EXPECT_EQ(kstrtos8("-128", 10, &s8v), 0);
	EXPECT_EQ(s8v, -128);
	EXPECT_EQ(kstrtos8("-129", 10, &s8v), -ERANGE);
	EXPECT_EQ(kstrtos8("128", 10, &s8v), -ERANGE);
	EXPECT_EQ(kstrtou16("65536", 10, &u16v), -ERANGE);
	EXPECT_EQ(kstrtos16("-32768", 10, &s16v), 0);
	EXPECT_EQ(s16v, -32768);
	EXPECT_EQ(kstrtouint("4294967295", 10, &uv), 0);
	EXPECT_EQ(uv, 4294967295u);
	EXPECT_EQ(kstrtouint("4294967296", 10, &uv), -ERANGE);
	EXPECT_EQ(kstrtouint("-1", 10, &uv), -EINVAL);
}

TEST(kstrtox, bool_looks_at_the_first_two_characters_only)
{
	const struct { const char *text; int err; bool value; } cases[] = {
		{ "yes", 0, true }, { "Yes", 0, true }, { "1", 0, true }, { "true", 0, true },
		{ "on", 0, true }, { "ON", 0, true }, { "10", 0, true }, { "no", 0, false },
		{ "0", 0, false }, { "off", 0, false }, { "false", 0, false }, { "o", -EINVAL, false },
		{ "", -EINVAL, false }, { "x", -EINVAL, false }, { "ox", -EINVAL, false },
	};
	for (const auto &c : cases) {
		bool v = !c.value;
		EXPECT_EQ(kstrtobool(c.text, &v), c.err) << c.text;
		if (!c.err) {
			EXPECT_EQ(v, c.value) << c.text;
		}
	}
	bool v = true;
	EXPECT_EQ(kstrtobool(nullptr, &v), -EINVAL);
}

TEST(kstrtox, from_user_reads_a_bounded_prefix)
{
	/* 100 digits: only the first 34 are looked at, which overflow. */
	std::string digits(100, '1');
	unsigned int v = 9;
	EXPECT_EQ(kstrtouint_from_user(digits.c_str(), digits.size(), 10, &v), -ERANGE);

	/* "0" followed by 33 more zeros and then junk: the junk is never seen. */
	std::string zeros = std::string(34, '0') + "junk";
	EXPECT_EQ(kstrtouint_from_user(zeros.c_str(), zeros.size(), 10, &v), 0);
	EXPECT_EQ(v, 0u);

	/* The count bounds the copy. */
	EXPECT_EQ(kstrtouint_from_user("123456", 3, 10, &v), 0);
	EXPECT_EQ(v, 123u);

	bool b = false;
	EXPECT_EQ(kstrtobool_from_user("on\n", 3, &b), 0);
	EXPECT_TRUE(b);

	long long ll;
	EXPECT_EQ(kstrtoll_from_user("-77\n", 4, 0, &ll), 0);
	EXPECT_EQ(ll, -77);

	const char text[] = "12345";
	host_unmap_user(text + 2, 3);
	v = 9;
	EXPECT_EQ(kstrtouint_from_user(text, 5, 10, &v), -EFAULT);
	EXPECT_EQ(v, 9u);
	host_clear_faults();
}

TEST(simple_strtox, reports_where_it_stopped)
{
	char *end;
	const char *s = "123abc";
	EXPECT_EQ(simple_strtoul(s, &end, 10), 123u);
	EXPECT_EQ(end, s + 3);
	EXPECT_EQ(simple_strtoul(s, &end, 16), 0x123abcu);
	EXPECT_EQ(end, s + 6);

	const char *x = "0x";
	EXPECT_EQ(simple_strtoul(x, &end, 16), 0u);
	EXPECT_EQ(end, x + 2);
	EXPECT_EQ(simple_strtoul(x, &end, 0), 0u);
	EXPECT_EQ(end, x + 1); /* base 8: the 0 is the number, x stops it */

	const char *n = "-0x10z";
	EXPECT_EQ(simple_strtol(n, &end, 0), -16);
	EXPECT_EQ(*end, 'z');
	EXPECT_EQ(simple_strtoll("-9", nullptr, 10), -9);

	/* Overflow wraps silently. */
	EXPECT_EQ(simple_strtoull("18446744073709551617", &end, 10), 1u);
	EXPECT_EQ(*end, '\0');
	/* The most negative value, and a wrapped one, come out without a signed overflow. */
	EXPECT_EQ(simple_strtoll("-9223372036854775808", nullptr, 10), LLONG_MIN);
	EXPECT_EQ(simple_strtoll("-18446744073709551615", nullptr, 10), 1);

	const char *h = "0x10";
	EXPECT_EQ(simple_strntoull(h, 2, &end, 0), 0u);
	EXPECT_EQ(end, h + 2);
	EXPECT_EQ(simple_strntoull(h, 3, &end, 0), 1u);
	EXPECT_EQ(end, h + 3);
	EXPECT_EQ(simple_strntoull("12345", 2, &end, 10), 12u);
}

TEST(parse_integer, overflow_flag_and_digit_count)
{
	unsigned long long v;
	EXPECT_EQ(_parse_integer("18446744073709551615", 10, &v), 20u);
	EXPECT_EQ(v, ~0ULL);
	unsigned int rv = _parse_integer("18446744073709551616", 10, &v);
	EXPECT_TRUE(rv & KSTRTOX_OVERFLOW);
	EXPECT_EQ(rv & ~KSTRTOX_OVERFLOW, 20u);
	EXPECT_EQ(_parse_integer_limit("fffff", 16, &v, 3), 3u);
	EXPECT_EQ(v, 0xfffu);
	EXPECT_EQ(_parse_integer("z", 16, &v), 0u);
}
