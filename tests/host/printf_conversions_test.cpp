// SPDX-License-Identifier: GPL-2.0
/* The print engine: conversions, padding, truncation and return rules. */
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

/* The C library's formatter, taken before the kernel headers rename it. */
static int (*const libc_snprintf)(char *, size_t, const char *, ...) = ::snprintf;

#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>

/* Odd flag mixes are tested on purpose. */
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-overflow"

namespace {

std::string fmt(const char *f, ...) __printf(1, 2);
std::string fmt(const char *f, ...)
{
	char buf[512];
	va_list ap;

	va_start(ap, f);
	int n = vsnprintf(buf, sizeof(buf), f, ap);
	va_end(ap);
	EXPECT_EQ((size_t)n, strlen(buf)) << f;
	return buf;
}

/* Formats built at run time, so the compiler's own checks stay quiet for
 * the deliberately bad ones. */
std::string fmt_rt(const char *f, ...)
{
	char buf[512];
	va_list ap;

	va_start(ap, f);
	vsnprintf(buf, sizeof(buf), f, ap);
	va_end(ap);
	return buf;
}

} // namespace

TEST(printf_engine, integer_conversions_follow_flags_width_and_precision)
{
	struct {
		std::string got, want;
	} cases[] = {
		{ fmt("%d", 0), "0" },
		{ fmt("%d", -123), "-123" },
		{ fmt("%i", INT_MIN), "-2147483648" },
		{ fmt("%u", 4000000000U), "4000000000" },
		{ fmt("%.0d", 0), "0" },
		{ fmt("%#x", 0), "0x0" },
		{ fmt("%#o", 0), "0" },
		{ fmt("%#o", 8), "010" },
		{ fmt("%#X", 255), "0XFF" },
		{ fmt("%x", 0xdeadbeef), "deadbeef" },
		{ fmt("%X", 0xdeadbeef), "DEADBEEF" },
		{ fmt("%o", 8), "10" },
		{ fmt("%-05d|", 42), "42   |" },
		{ fmt("%08.3d", 5), "00000005" },
		{ fmt("%8.3d", 5), "     005" },
		{ fmt("%-8.3d|", -5), "-005    |" },
		{ fmt("%05d", -42), "-0042" },
		{ fmt("%+d", 0), "+0" },
		{ fmt("% d", 5), " 5" },
		{ fmt("%+ d", 5), "+5" },
		{ fmt("%+u", 5), "5" },
		{ fmt("%#10x", 0x1f), "      0x1f" },
		{ fmt("%#010x", 0x1f), "0x0000001f" },
		{ fmt("%2d", 100), "100" },
		{ fmt("%hhd", 300), "44" },
		{ fmt("%hhu", -1), "255" },
		{ fmt("%hd", 70000), "4464" },
		{ fmt("%hu", -1), "65535" },
		{ fmt("%x", -1), "ffffffff" },
		{ fmt("%llu", -1LL), "18446744073709551615" },
		{ fmt("%lld", LLONG_MIN), "-9223372036854775808" },
		{ fmt("%llx", 0x1122334455667788ULL), "1122334455667788" },
		{ fmt("%Lu", 12345678901234567ULL), "12345678901234567" },
		{ fmt("%ld", -1L), "-1" },
		{ fmt("%lu", ULONG_MAX), "18446744073709551615" },
		{ fmt("%zd", (ssize_t)-1), "-1" },
		{ fmt("%zu", (size_t)-1), "18446744073709551615" },
		{ fmt("%td", (ptrdiff_t)-7), "-7" },
		{ fmt("%lo", 01234567012345670123UL), "1234567012345670123" },
		{ fmt("%llo", ULLONG_MAX), "1777777777777777777777" },
	};
	for (auto &c : cases)
		EXPECT_EQ(c.got, c.want);
}

TEST(printf_engine, decimal_output_matches_reference_over_every_digit_count)
{
	/* Every length from 1 to 20 digits, at the group boundaries of the
	 * eight-digit conversion and around them. */
	unsigned long long v = 1;
	for (int d = 0; d < 20; d++, v *= 10) {
		for (unsigned long long x : { v - 1, v, v + 1, v * 9 + (v - 1), v * 5 + 3 }) {
			EXPECT_EQ(fmt("%llu", x), std::to_string(x));
		}
	}
	for (unsigned long long x = 0; x < 100000; x += 7) {
		ASSERT_EQ(fmt("%llu", x), std::to_string(x));
	}
}

TEST(printf_engine, char_and_percent_pad_with_spaces_only)
{
	EXPECT_EQ(fmt("%5%"), "%");
	EXPECT_EQ(fmt("%3c", 'a'), "  a");
	EXPECT_EQ(fmt("%-3c|", 'a'), "a  |");
	EXPECT_EQ(fmt("%03c", 'a'), "  a");
	EXPECT_EQ(fmt("%c", 0x141), "A");
}

TEST(printf_engine, strings_take_precision_width_and_bad_pointer_texts)
{
	EXPECT_EQ(fmt("%s", "hello"), "hello");
	EXPECT_EQ(fmt("%.3s", "hello"), "hel");
	EXPECT_EQ(fmt("%.s", "hello"), "hello");
	EXPECT_EQ(fmt("%7s", "abc"), "    abc");
	EXPECT_EQ(fmt("%-7s|", "abc"), "abc    |");
	EXPECT_EQ(fmt("%s", (char *)nullptr), "(null)");
	EXPECT_EQ(fmt("%s", (char *)16), "(efault)");
	EXPECT_EQ(fmt("%s", (char *)-22L), "(efault)");
	EXPECT_EQ(fmt("%3.2s", (char *)nullptr), " (n");
	EXPECT_EQ(fmt("%.*s", -1, "abc"), "");
	EXPECT_EQ(fmt("%.*s", 2, "abc"), "ab");
}

TEST(printf_engine, star_width_and_precision_come_from_arguments)
{
	EXPECT_EQ(fmt("%*d|", -4, 7), "7   |");
	EXPECT_EQ(fmt("%*d", 4, 7), "   7");
	EXPECT_EQ(fmt("%-*d|", 4, 7), "7   |");
	EXPECT_EQ(fmt("%.*d", 3, 7), "007");
	EXPECT_EQ(fmt("%*.*d", 6, 3, 7), "   007");
	EXPECT_EQ(fmt("%.*d", -5, 7), "7");
}

TEST(printf_engine, out_of_range_star_arguments_warn_once_and_clamp)
{
	host_reset_state();
	char buf[16];
	int n = snprintf(buf, sizeof(buf), "%*d", 10000000, 1);
	EXPECT_EQ(n, 8388607);
	EXPECT_EQ(host_warn_count(), 1);
	EXPECT_NE(host_take_log().find("field width 10000000 too large"), std::string::npos);
	n = snprintf(buf, sizeof(buf), "%.*s", 100000, "abc");
	EXPECT_EQ(n, 3);
	EXPECT_NE(host_take_log().find("precision 100000 too large"), std::string::npos);
	/* Once per site. */
	snprintf(buf, sizeof(buf), "%*d", 10000000, 1);
	EXPECT_EQ(host_warn_count(), 2);
}

TEST(printf_engine, unsupported_conversions_stop_the_text_with_one_warning)
{
	host_reset_state();
	int x = 0;
	EXPECT_EQ(fmt_rt("abc%", 1), "abc");
	EXPECT_EQ(fmt_rt("ab%nc", &x), "ab");
	EXPECT_EQ(x, 0);
	EXPECT_EQ(fmt_rt("x%f y", 1.0), "x");
	EXPECT_EQ(fmt_rt("%LLd", 5LL), "");
	EXPECT_EQ(fmt_rt("%jd", 5), "");
	EXPECT_EQ(fmt_rt("%Zd", 5), "");
	/* One warning for the whole site, which another test may have used. */
	EXPECT_LE(host_warn_count(), 1);
	if (host_warn_count()) {
		EXPECT_NE(host_take_log().find("Please remove unsupported %"), std::string::npos);
	}

	char buf[8];
	EXPECT_EQ(snprintf(buf, sizeof(buf), "%s", "ab"), 2);
	/* The count covers only what came before the bad conversion. */
	std::string f = "12%q34";
	EXPECT_EQ(snprintf(buf, sizeof(buf), f.c_str()), 2);
	EXPECT_STREQ(buf, "12");
}

TEST(printf_engine, pointer_extension_consumes_letters_and_digits)
{
	std::string f = "%pqz9|%d";
	char buf[64];
	snprintf(buf, sizeof(buf), f.c_str(), nullptr, 5);
	EXPECT_STREQ(buf, "0000000000000000|5");
}

TEST(printf_engine, truncation_returns_full_length_and_terminates)
{
	char buf[8];

	EXPECT_EQ(snprintf(nullptr, 0, "hello %d", 12345), 11);
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(snprintf(buf, 4, "hello"), 5);
	EXPECT_STREQ(buf, "hel");
	EXPECT_EQ(buf[4], 'x');
	EXPECT_EQ(scnprintf(buf, 4, "hello"), 3);
	EXPECT_EQ(scnprintf(buf, 0, "hello"), 0);
	EXPECT_EQ(scnprintf(buf, 8, "hi"), 2);

	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(snprintf(buf, 1, "%d", 12345), 5);
	EXPECT_EQ(buf[0], '\0');
	EXPECT_EQ(buf[1], 'x');

	/* Padding shifted right never writes past the end. */
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(snprintf(buf, 6, "%10s", "abc"), 10);
	EXPECT_STREQ(buf, "     ");
	EXPECT_EQ(buf[6], 'x');
	EXPECT_EQ(snprintf(buf, 6, "ab%6s", "xyz"), 8);
	EXPECT_STREQ(buf, "ab   ");
	EXPECT_EQ(snprintf(buf, 8, "%7s", "abcdef"), 7);
	EXPECT_STREQ(buf, " abcdef");
}

TEST(printf_engine, every_truncation_point_is_a_prefix_of_the_full_text)
{
	const char *f = "%s|%-6d|%#08x|%5.2s|%c|%%|%llu";
	char full[128];
	int n = snprintf(full, sizeof(full), f, "name", -17, 0xbeef, "xyz", 'q', 1ULL << 63);
	ASSERT_LT(n, (int)sizeof(full));
	for (int size = 0; size <= n + 1; size++) {
		std::vector<char> buf(size + 4, '#');
		int m = snprintf(buf.data(), size, f, "name", -17, 0xbeef, "xyz", 'q', 1ULL << 63);
		EXPECT_EQ(m, n);
		if (size) {
			EXPECT_EQ(std::string(buf.data()), std::string(full, size - 1 < n ? size - 1 : n));
		}
		for (int i = size; i < size + 4; i++)
			EXPECT_EQ(buf[i], '#') << "wrote past size " << size;
	}
}

TEST(printf_engine, oversized_size_is_refused_with_one_warning)
{
	host_reset_state();
	char buf[4] = "abc";
	EXPECT_EQ(snprintf(buf, (size_t)INT_MAX + 1, "x"), 0);
	EXPECT_STREQ(buf, "abc");
	EXPECT_EQ(host_warn_count(), 1);
}

TEST(printf_engine, sprintf_is_unbounded_and_returns_length)
{
	char buf[32];
	EXPECT_EQ(sprintf(buf, "%s-%d", "ab", 42), 5);
	EXPECT_STREQ(buf, "ab-42");
}

TEST(printf_engine, kasprintf_allocates_exactly_the_text)
{
	char *s = kasprintf(GFP_KERNEL, "%s=%d", "answer", 42);
	ASSERT_NE(s, nullptr);
	EXPECT_STREQ(s, "answer=42");
	kfree(s);

	char *e = kasprintf(GFP_KERNEL, "%s", "");
	ASSERT_NE(e, nullptr);
	EXPECT_STREQ(e, "");
	kfree(e);
}

static const char *kvasprintf_const_call(const char *f, ...)
{
	va_list ap;
	va_start(ap, f);
	const char *s = kvasprintf_const(GFP_KERNEL, f, ap);
	va_end(ap);
	return s;
}

TEST(printf_engine, kvasprintf_const_copies_plain_and_single_string_formats)
{
	const char *a = kvasprintf_const_call("plain text");
	EXPECT_STREQ(a, "plain text");
	const char *b = kvasprintf_const_call("%s", "only");
	EXPECT_STREQ(b, "only");
	const char *c = kvasprintf_const_call("%d-%d", 1, 2);
	EXPECT_STREQ(c, "1-2");
	kfree(a);
	kfree(b);
	kfree(c);
}

TEST(printf_engine, num_to_str_right_aligns_or_writes_nothing)
{
	char buf[32];
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(num_to_str(buf, 6, 1234, 6), 6);
	EXPECT_EQ(std::string(buf, 6), "  1234");
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(num_to_str(buf, 3, 1234, 6), 0);
	EXPECT_EQ(buf[0], 'x');
	EXPECT_EQ(num_to_str(buf, 4, 1234, 6), 0);
	EXPECT_EQ(num_to_str(buf, 10, 7, 0), 1);
	EXPECT_EQ(buf[0], '7');
	EXPECT_EQ(num_to_str(buf, 20, 18446744073709551615ULL, 0), 20);
	EXPECT_EQ(std::string(buf, 20), "18446744073709551615");
	EXPECT_EQ(num_to_str(buf, 19, 18446744073709551615ULL, 0), 0);
}

TEST(printf_engine, integer_formats_agree_with_the_c_library_where_both_define_them)
{
	/* Where the two disagree on purpose the case is left out: the kernel
	 * keeps the zero flag beside a precision, prints one digit for zero at
	 * precision 0, and puts 0x before a zero and 0 before a padded octal. */
	const char *flag_sets[] = { "", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "+ " };
	const char *widths[] = { "", "1", "5", "21" };
	const char *precisions[] = { "", ".0", ".1", ".4", ".22" };
	const char *lengths[] = { "hh", "h", "", "l", "ll", "z" };
	const char convs[] = "diuxXo";
	const unsigned long long values[] = { 0, 1, 7, 8, 42, 127, 128, 255, 256, 65535, 65536, 0x7fffffff,
					      0x80000000ULL, 0xffffffffULL, 1234567890123ULL, 0x8000000000000000ULL,
					      ~0ULL, (unsigned long long)-42LL };
	std::mt19937 rng(12345);
	int compared = 0;

	for (const char *fl : flag_sets)
		for (const char *w : widths)
			for (const char *pr : precisions)
				for (const char *len : lengths)
					for (const char *c = convs; *c; c++) {
						bool is_signed = *c == 'd' || *c == 'i';
						bool alt = strchr(fl, '#');
						bool zero = strchr(fl, '0');
						if (alt && (is_signed || *c == 'u'))
							continue;
						if (zero && *pr)
							continue;
						if (alt && *c == 'o' && *pr)
							continue;
						std::string f = std::string("%") + fl + w + pr + len + *c;
						unsigned long long v = values[rng() % ARRAY_SIZE(values)];
						unsigned long long eff = !strcmp(len, "hh") ? (uint8_t)v
									 : !strcmp(len, "h") ? (uint16_t)v
									 : !*len ? (uint32_t)v : v;
						if (eff == 0 && (alt || !strcmp(pr, ".0")))
							v = 5;
						char ours[64], theirs[64];
						int n1, n2;
						if (!strcmp(len, "ll") || !strcmp(len, "l") || !strcmp(len, "z")) {
							n1 = snprintf(ours, sizeof(ours), f.c_str(), v);
							n2 = libc_snprintf(theirs, sizeof(theirs), f.c_str(), v);
						} else {
							n1 = snprintf(ours, sizeof(ours), f.c_str(), (int)v);
							n2 = libc_snprintf(theirs, sizeof(theirs), f.c_str(), (int)v);
						}
						EXPECT_EQ(n1, n2) << f << " of " << v;
						EXPECT_STREQ(ours, theirs) << f << " of " << v;
						compared++;
					}
	EXPECT_GT(compared, 5000);
}
