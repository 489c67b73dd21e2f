// Text forms of bitmaps: range lists and hexadecimal words, in and out.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/host/host_uaccess.h"
#include <tarvo/bitmap.h>
#include <tarvo/errno.h>

namespace {
std::vector<unsigned> bits_of(const unsigned long *m, unsigned n)
{
	std::vector<unsigned> out;
	for (unsigned i = 0; i < n; i++)
		if (test_bit(i, m))
			out.push_back(i);
	return out;
}
} // namespace

TEST(bitmap_text, range_lists)
{
	struct {
		const char *text;
		int nbits;
		int ret;
		std::vector<unsigned> bits;
	} cases[] = {
		{"0-7:2/4", 16, 0, {0, 1, 4, 5}},
		{"2-N", 8, 0, {2, 3, 4, 5, 6, 7}},
		{"ALL", 4, 0, {0, 1, 2, 3}},
		{"all:1/2", 6, 0, {0, 2, 4}},
		{"1 3,5", 16, 0, {1, 3, 5}},
		{"", 16, 0, {}},
		{",\n", 16, 0, {}},
		{"  4\n7", 16, 0, {4}}, /* the list ends at a newline */
		{"N", 10, 0, {9}},
		{"0-N:N/N", 5, 0, {0, 1, 2, 3, 4}},
		{"1-6:1/3", 16, 0, {1, 4}},
		{"3-1", 16, -EINVAL, {}},
		{"0-7:5/4", 16, -EINVAL, {}},
		{"0-7:0/0", 16, -EINVAL, {}},
		{"8", 8, -ERANGE, {}},
		{"0-8", 8, -ERANGE, {}},
		{"4294967296", 8, -EOVERFLOW, {}},
		{"99999999999999999999", 8, -EOVERFLOW, {}},
		{"x", 8, -EINVAL, {}},
		{"M", 8, -EINVAL, {}},
		{"0-3 word", 16, -EINVAL, {0, 1, 2, 3}}, /* earlier regions stay set */
		{"1-", 16, -EINVAL, {}},
		{"1:2/3", 16, 0, {1}}, /* a single number takes a pattern too */
		{"1:0/3", 16, 0, {}},
		{"1-2:1", 16, -EINVAL, {}},
		{"5-7:1/4294967295", 16, 0, {5}}, /* a huge group never wraps below the start */
		{"0", 0, -ERANGE, {}},
	};
	for (auto &tc : cases) {
		unsigned long m[2] = {~0UL, ~0UL};
		EXPECT_EQ(bitmap_parselist(tc.text, m, tc.nbits), tc.ret) << '"' << tc.text << '"';
		EXPECT_EQ(bits_of(m, tc.nbits), tc.bits) << '"' << tc.text << '"';
	}
}

TEST(bitmap_text, hex_words)
{
	struct {
		const char *text;
		int nbits;
		int ret;
		std::vector<unsigned> bits;
	} cases[] = {
		{"1,00000000", 64, 0, {32}},
		{"123456789", 64, -EOVERFLOW, {}},
		{"ff", 4, -EOVERFLOW, {}},
		{"f", 4, 0, {0, 1, 2, 3}},
		{"1,0,0", 64, -EOVERFLOW, {}},
		{"", 64, 0, {}},
		{" , ", 64, 0, {}},
		{"A0 b", 40, 0, {0, 1, 3, 32 + 5, 32 + 7}},
		{"80000000,0\nff", 64, 0, {63}}, /* stops at the newline */
		{"1g", 64, -EINVAL, {}},
		{"g12345678", 64, -EINVAL, {}}, /* not a digit, even after eight of them */
		{"1,,2", 64, 0, {1, 32}},
		{"1,0", 33, 0, {32}},
		{"2,0", 33, -EOVERFLOW, {}},
	};
	for (auto &tc : cases) {
		unsigned long m[2] = {~0UL, ~0UL};
		int ret = bitmap_parse(tc.text, 1000, m, tc.nbits);
		EXPECT_EQ(ret, tc.ret) << '"' << tc.text << '"';
		if (!ret) {
			EXPECT_EQ(bits_of(m, tc.nbits), tc.bits) << '"' << tc.text << '"';
		}
	}
	/* buflen limits what is read. */
	unsigned long m[1];
	EXPECT_EQ(bitmap_parse("12345", 2, m, 64), 0);
	EXPECT_EQ(m[0], 0x12UL);
	EXPECT_EQ(bitmap_parse("12345", 0, m, 64), 0);
	EXPECT_EQ(m[0], 0UL);
}

TEST(bitmap_text, printing_round_trips_and_windows)
{
	unsigned long m[2] = {0, 0};
	bitmap_set(m, 0, 4);
	bitmap_set(m, 9, 1);
	bitmap_set(m, 40, 3);
	alignas(4096) static char page[4096];
	int n = bitmap_print_to_pagebuf(true, page, m, 70);
	EXPECT_EQ(std::string(page, n), "0-3,9,40-42\n");
	unsigned long back[2];
	EXPECT_EQ(bitmap_parselist(page, back, 70), 0);
	EXPECT_TRUE(bitmap_equal(back, m, 70));
	n = bitmap_print_to_pagebuf(false, page, m, 70);
	EXPECT_EQ(std::string(page, n), "00,00000700,0000020f\n");
	EXPECT_EQ(bitmap_parse(page, n, back, 70), 0);
	EXPECT_TRUE(bitmap_equal(back, m, 70));
	/* Near the end of a page only what fits is written. */
	n = bitmap_print_to_pagebuf(true, page + 4096 - 5, m, 70);
	EXPECT_EQ(n, 4);
	EXPECT_EQ(std::string(page + 4096 - 5), "0-3,");

	char buf[8];
	std::string text = "0-3,9,40-42\n";
	text.push_back('\0');
	std::string got;
	for (long off = 0;; off += sizeof(buf)) {
		int r = bitmap_print_list_to_buf(buf, m, 70, off, sizeof(buf));
		ASSERT_GE(r, 0);
		if (!r)
			break;
		got.append(buf, r);
	}
	EXPECT_EQ(got, text);
	EXPECT_EQ(bitmap_print_bitmask_to_buf(buf, m, 70, 0, 3), 3);
	EXPECT_EQ(std::string(buf, 3), "00,");
	EXPECT_EQ(bitmap_print_to_buf(true, buf, m, 70, 1000, 8), 0);
	EXPECT_EQ(bitmap_print_to_buf(true, buf, m, 70, -1, 8), -EINVAL);
}



TEST(bitmap_text, user_copies_fail_cleanly_and_leave_the_map_alone)
{
	char text[] = "4-6,ff";
	unsigned long m[1] = {0x5a};
	/* Only ulen bytes are read: "4-6" */
	EXPECT_EQ(bitmap_parselist_user((const char __user *)text, 3, m, 16), 0);
	EXPECT_EQ(m[0], 0x70UL);
	EXPECT_EQ(bitmap_parse_user((const char __user *)(text + 4), 2, m, 16), 0);
	EXPECT_EQ(m[0], 0xffUL);
	host_unmap_user(text + 2, 1);
	m[0] = 0x5a;
	EXPECT_EQ(bitmap_parselist_user((const char __user *)text, 6, m, 16), -EFAULT);
	EXPECT_EQ(bitmap_parse_user((const char __user *)text, 6, m, 16), -EFAULT);
	EXPECT_EQ(m[0], 0x5aUL);
	host_clear_faults();
}
