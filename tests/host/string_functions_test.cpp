// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/ctype.h>

TEST(strscpy, reports_truncation_and_always_terminates)
{
	char buf[16];

	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(strscpy(buf, "hello", 6), 5);
	EXPECT_STREQ(buf, "hello");

	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(strscpy(buf, "hello", 5), -E2BIG);
	EXPECT_STREQ(buf, "hell");

	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(strscpy(buf, "hello", 0), -E2BIG);
	EXPECT_EQ(buf[0], 'x');

	/* 20 bytes into 16: two word steps, then the truncation. */
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(strscpy(buf, "abcdefghijklmnopqrst", sizeof(buf)), -E2BIG);
	EXPECT_STREQ(buf, "abcdefghijklmno");
}

TEST(strscpy, oversized_count_warns_and_writes_nothing)
{
	char buf[4] = { 'x', 'x', 'x', 'x' };
	int before = host_warn_count();
	EXPECT_EQ(strscpy(buf, "a", (size_t)INT_MAX + 1), -E2BIG);
	EXPECT_EQ(buf[0], 'x');
	EXPECT_EQ(host_warn_count(), before + 1);
}

/* Every source alignment, length and buffer size against a byte-wise model;
 * nothing may be written at or past count. */
TEST(strscpy, word_copy_matches_bytewise_model_at_every_alignment)
{
	std::vector<char> src(64), dst(80);
	for (size_t off = 0; off < 8; off++) {
		for (size_t len = 0; len < 40; len++) {
			for (size_t count = 1; count < 48; count++) {
				std::fill(src.begin(), src.end(), 0);
				for (size_t i = 0; i < len; i++)
					src[off + i] = 'a' + (i % 26);
				std::fill(dst.begin(), dst.end(), '#');
				ssize_t r = strscpy(&dst[off], &src[off], count);
				if (len < count) {
					ASSERT_EQ(r, (ssize_t)len);
					ASSERT_EQ(std::string(&dst[off]), std::string(&src[off]));
				} else {
					ASSERT_EQ(r, -E2BIG);
					ASSERT_EQ(std::string(&dst[off]), std::string(&src[off], count - 1));
				}
				for (size_t i = off + count; i < dst.size(); i++)
					ASSERT_EQ(dst[i], '#') << "off " << off << " len " << len << " count " << count;
			}
		}
	}
}

TEST(strscpy, pad_zero_fills_only_on_success)
{
	char buf[8];
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(strscpy_pad(buf, "ab", sizeof(buf)), 2);
	EXPECT_EQ(std::string(buf, 8), std::string("ab\0\0\0\0\0\0", 8));

	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(strscpy_pad(buf, "abcdefghij", 4), -E2BIG);
	EXPECT_EQ(std::string(buf, 5), std::string("abc\0x", 5));
}

TEST(string_copy, bounded_copies_and_appends)
{
	char buf[16];

	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(strlcpy(buf, "hello", 3), 5u);
	EXPECT_STREQ(buf, "he");

	strcpy(buf, "ab");
	EXPECT_EQ(strlcat(buf, "cdef", 5), 6u);
	EXPECT_STREQ(buf, "abcd");

	memset(buf, 'x', sizeof(buf));
	strncpy(buf, "ab", 5);
	EXPECT_EQ(std::string(buf, 6), std::string("ab\0\0\0x", 6));
	strncpy(buf, "abcdefg", 3);
	EXPECT_EQ(buf[3], '\0'); /* untouched byte from before, no terminator added */

	strcpy(buf, "ab");
	strncat(buf, "cdef", 2);
	EXPECT_STREQ(buf, "abcd");

	EXPECT_EQ(stpcpy(buf, "xyz"), buf + 3);

	char pad[8];
	memcpy_and_pad(pad, sizeof(pad), "abc", 3, '-');
	EXPECT_EQ(std::string(pad, 8), "abc-----");
	memcpy_and_pad(pad, 2, "xyz", 3, '-');
	EXPECT_EQ(std::string(pad, 3), "xyc");
}

TEST(string_compare, results_follow_unsigned_bytes)
{
	EXPECT_EQ(strcmp("a", "b"), -1);
	EXPECT_EQ(strcmp("b", "a"), 1);
	EXPECT_EQ(strcmp("\x80", "a"), 1);
	EXPECT_EQ(strcmp("abc", "abc"), 0);
	EXPECT_EQ(strncmp("abcx", "abcy", 3), 0);
	EXPECT_EQ(strncmp("a", "b", 0), 0);

	EXPECT_EQ(strcasecmp("ABC", "abc"), 0);
	EXPECT_EQ(strncasecmp("abc", "abd", 2), 0);
	EXPECT_LT(strncasecmp("abc", "abd", 3), 0);
	EXPECT_EQ(strncasecmp("ab", "abc", 5), -'c');
	/* Latin-1 capitals fold too. */
	EXPECT_EQ(strcasecmp("\xc0\xde", "\xe0\xfe"), 0);
	EXPECT_NE(strcasecmp("\xd7", "\xf7"), 0);

	EXPECT_GT(memcmp("\x80", "\x01", 1), 0);
	EXPECT_EQ(bcmp("abc", "abc", 3), 0);
}

TEST(string_compare, sysfs_streq_tolerates_one_trailing_newline)
{
	EXPECT_TRUE(sysfs_streq("on", "on\n"));
	EXPECT_TRUE(sysfs_streq("on\n", "on"));
	EXPECT_FALSE(sysfs_streq("on\n\n", "on"));
	EXPECT_FALSE(sysfs_streq("on", "one"));

	const char *table[] = { "a", nullptr, "b" };
	EXPECT_EQ(match_string(table, 3, "a"), 0);
	EXPECT_EQ(match_string(table, 3, "b"), -EINVAL);
	EXPECT_EQ(__sysfs_match_string(table, 3, "a\n"), 0);
	EXPECT_EQ(__sysfs_match_string(table, 3, "b"), -EINVAL);
}

TEST(string_search, finds_bytes_and_substrings)
{
	const char *s = "hello world";
	EXPECT_EQ(strchr(s, 'o'), s + 4);
	EXPECT_EQ(strchr(s, 0), s + 11);
	EXPECT_EQ(strchr(s, 'z'), nullptr);
	EXPECT_EQ(strrchr(s, 'o'), s + 7);
	EXPECT_EQ(strchrnul(s, 'z'), s + 11);
	EXPECT_EQ(strnchr(s, 4, 'o'), nullptr);
	EXPECT_EQ(strnchr(s, 5, 'o'), s + 4);
	EXPECT_EQ(strnchrnul(s, 3, 'o'), s + 3);
	EXPECT_EQ(*strnchrnul("ab", 5, 'o'), '\0');
	EXPECT_EQ(strstr(s, "wor"), s + 6);
	EXPECT_EQ(strstr(s, ""), s);
	EXPECT_EQ(strnstr(s, "wor", 8), nullptr);
	EXPECT_EQ(strnstr(s, "wor", 9), s + 6);
	EXPECT_EQ(strnstr(s, "", 0), s);
	EXPECT_EQ(strpbrk(s, "wd"), s + 6);
	EXPECT_EQ(strspn("aabc", "ab"), 3u);
	EXPECT_EQ(strcspn("aabc", "c"), 3u);
	EXPECT_EQ(strnlen("abc", 2), 2u);
}

TEST(string_search, memscan_and_memchr_inv_bounds)
{
	unsigned char b[4] = { 1, 2, 3, 4 };
	EXPECT_EQ(memscan(b, 9, 4), b + 4);
	EXPECT_EQ(memscan(b, 3, 4), b + 2);
	EXPECT_EQ(memchr(b, 9, 4), nullptr);

	unsigned char z[100] = {};
	EXPECT_EQ(memchr_inv(z, 0, 100), nullptr);
	z[57] = 1;
	EXPECT_EQ(memchr_inv(z, 0, 100), z + 57);
}

/* The word-wise scans against plain loops over random data and offsets. */
TEST(string_search, word_scans_match_reference_on_random_buffers)
{
	std::mt19937 rng(7);
	std::vector<unsigned char> a(300), b(300);
	for (int iter = 0; iter < 3000; iter++) {
		size_t off = rng() % 16, len = rng() % 200;
		unsigned char fill = rng() % 4;
		for (auto &x : a)
			x = (rng() % 8) ? fill : rng();
		b = a;
		if (len && rng() % 2)
			b[off + rng() % len] ^= 1 + rng() % 255;

		const unsigned char *pa = &a[off], *pb = &b[off];
		int ref = 0;
		for (size_t i = 0; i < len; i++)
			if (pa[i] != pb[i]) {
				ref = (int)pa[i] - (int)pb[i];
				break;
			}
		ASSERT_EQ(memcmp(pa, pb, len), ref);

		const void *inv = nullptr;
		for (size_t i = 0; i < len; i++)
			if (pa[i] != fill) {
				inv = pa + i;
				break;
			}
		ASSERT_EQ(memchr_inv(pa, fill, len), inv);

		unsigned char needle = rng();
		const void *hit = nullptr;
		for (size_t i = 0; i < len; i++)
			if (pa[i] == needle) {
				hit = pa + i;
				break;
			}
		ASSERT_EQ(memchr(pa, needle, len), hit);

		std::vector<char> s(len + 1 + 16, 'q');
		s[off + len] = 0;
		ASSERT_EQ(strlen(&s[off]), len);
	}
}

TEST(string_bulk, copies_moves_and_fills_match_reference)
{
	std::mt19937 rng(11);
	std::vector<unsigned char> buf(256), ref(256);
	for (int iter = 0; iter < 2000; iter++) {
		for (auto &x : buf)
			x = rng();
		ref = buf;
		size_t n = rng() % 100, d = rng() % 120, s = rng() % 120;
		switch (iter % 3) {
		case 0:
			if (d + n <= s || s + n <= d) {
				memcpy(&buf[d], &buf[s], n);
				__builtin_memcpy(&ref[d], &ref[s], n);
			}
			break;
		case 1:
			memmove(&buf[d], &buf[s], n);
			__builtin_memmove(&ref[d], &ref[s], n);
			break;
		case 2:
			memset(&buf[d], (int)s, n);
			__builtin_memset(&ref[d], (int)s, n);
			break;
		}
		ASSERT_EQ(buf, ref) << "op " << iter % 3 << " n " << n << " d " << d << " s " << s;
	}
}

TEST(string_modify, strsep_strim_and_strreplace)
{
	char text[] = "a,,b";
	char *p = text;
	EXPECT_STREQ(strsep(&p, ","), "a");
	EXPECT_STREQ(strsep(&p, ","), "");
	EXPECT_STREQ(strsep(&p, ","), "b");
	EXPECT_EQ(strsep(&p, ","), nullptr);

	char padded[] = "  ab  ";
	char *t = strim(padded);
	EXPECT_STREQ(t, "ab");
	EXPECT_EQ(t, padded + 2);
	char empty[] = "";
	EXPECT_EQ(strim(empty), empty);
	/* The no-break space counts as white space. */
	char nbsp[] = "\xa0x\xa0";
	EXPECT_STREQ(strim(nbsp), "x");

	char path[] = "a/b/c";
	EXPECT_EQ(strreplace(path, '/', '!'), path + 5);
	EXPECT_STREQ(path, "a!b!c");
	EXPECT_STREQ(skip_spaces(" \t\nx"), "x");
}

TEST(ctype, latin1_classes)
{
	EXPECT_TRUE(isspace(0xa0));
	EXPECT_TRUE(isspace((char)0xa0));
	EXPECT_TRUE(isupper(0xc0));
	EXPECT_FALSE(isupper(0xd7));
	EXPECT_TRUE(ispunct(0xd7));
	EXPECT_TRUE(islower(0xff));
	EXPECT_FALSE(isalpha(0xf7));
	EXPECT_EQ(tolower(0xde), 0xfe);
	EXPECT_EQ(toupper(0xe0), 0xc0);
	EXPECT_TRUE(isprint(0xa0));
	EXPECT_FALSE(isprint(0x85));
	EXPECT_TRUE(isxdigit('F'));
	EXPECT_FALSE(isxdigit('g'));
}

/* Strings that end right before an inaccessible page: the word-wise
 * routines must not touch it. */
TEST(string_search, word_reads_never_cross_into_the_next_page)
{
	long page = sysconf(_SC_PAGESIZE);
	char *area = (char *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(area, MAP_FAILED);
	ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
	char *end = area + page;
	char dst[64];
	for (size_t len = 0; len < 20; len++) {
		char *s = end - len - 1;
		memset(s, 'a', len);
		s[len] = '\0';
		EXPECT_EQ(strlen(s), len);
		EXPECT_EQ(strscpy(dst, s, sizeof(dst)), (ssize_t)len);
		char *t = end - 2 * len - 2;
		memmove(t, s, len + 1);
		memmove(s, t, len + 1);
		EXPECT_EQ(strcmp(s, t), 0);
		EXPECT_EQ(strcmp(t, s), 0);
	}
	munmap(area, 2 * page);
}

TEST(string_compare, strcmp_matches_reference_at_every_offset)
{
	std::mt19937 rng(19);
	std::vector<char> a(96), b(96);
	for (int iter = 0; iter < 5000; iter++) {
		size_t oa = rng() % 16, ob = rng() % 16, len = rng() % 60;
		for (size_t i = 0; i < len; i++)
			a[oa + i] = b[ob + i] = 'a' + rng() % 3;
		a[oa + len] = b[ob + len] = '\0';
		size_t la = len, lb = len;
		switch (rng() % 4) {
		case 0:
			break;
		case 1:
			if (len)
				b[ob + rng() % len] = (char)(rng() % 256 ?: 1);
			break;
		case 2:
			la = rng() % (len + 1);
			a[oa + la] = '\0';
			break;
		case 3:
			lb = rng() % (len + 1);
			b[ob + lb] = '\0';
			break;
		}
		int ref = 0;
		for (size_t i = 0;; i++) {
			unsigned char c1 = a[oa + i], c2 = b[ob + i];
			if (c1 != c2) {
				ref = c1 < c2 ? -1 : 1;
				break;
			}
			if (!c1)
				break;
		}
		ASSERT_EQ(strcmp(&a[oa], &b[ob]), ref);
	}
}
