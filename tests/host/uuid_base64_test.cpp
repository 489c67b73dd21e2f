// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include <random>

#include <tarvo/kernel.h>
#include <tarvo/base64.h>
#include <tarvo/bcd.h>
#include <tarvo/net_utils.h>
#include <tarvo/string.h>
#include <tarvo/ucs2_string.h>
#include <tarvo/uuid.h>

static const char text_id[] = "00112233-4455-6677-8899-aabbccddeeff";

TEST(uuid, parse_in_both_byte_orders)
{
	uuid_t u;
	guid_t g;
	ASSERT_EQ(uuid_parse(text_id, &u), 0);
	ASSERT_EQ(guid_parse(text_id, &g), 0);
	const u8 be[16] = { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
			    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff };
	const u8 le[16] = { 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
			    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff };
	EXPECT_EQ(memcmp(u.b, be, 16), 0);
	EXPECT_EQ(memcmp(g.b, le, 16), 0);
	EXPECT_EQ(memcmp(uuid_null.b, guid_null.b, 16), 0);
	EXPECT_EQ(memchr_inv(uuid_null.b, 0, 16), nullptr);
}

TEST(uuid, validation_of_the_text_form)
{
	EXPECT_TRUE(uuid_is_valid(text_id));
	EXPECT_TRUE(uuid_is_valid("00112233-4455-6677-8899-AABBCCDDEEFF"));
	EXPECT_TRUE(uuid_is_valid("00112233-4455-6677-8899-aabbccddeeff and more"));
	EXPECT_FALSE(uuid_is_valid("00112233-4455-6677-8899-aabbccddeef"));
	EXPECT_FALSE(uuid_is_valid(""));
	for (int pos : { 8, 13, 18, 23 }) {
		std::string bad = text_id;
		bad[pos] = '_';
		EXPECT_FALSE(uuid_is_valid(bad.c_str())) << pos;
	}
	std::string dash = text_id;
	dash[3] = '-';
	EXPECT_FALSE(uuid_is_valid(dash.c_str()));
	std::string nonhex = text_id;
	nonhex[35] = 'g';
	EXPECT_FALSE(uuid_is_valid(nonhex.c_str()));

	uuid_t u;
	memset(&u, 0x5a, sizeof(u));
	EXPECT_EQ(uuid_parse(dash.c_str(), &u), -EINVAL);
	EXPECT_EQ(u.b[0], 0x5a);
}

TEST(uuid, generated_ids_carry_version_and_variant)
{
	for (int i = 0; i < 64; i++) {
		uuid_t u;
		guid_t g;
		uuid_gen(&u);
		guid_gen(&g);
		EXPECT_EQ(u.b[6] >> 4, 4);
		EXPECT_EQ(u.b[8] & 0xc0, 0x80);
		EXPECT_EQ(g.b[7] >> 4, 4);
		EXPECT_EQ(g.b[8] & 0xc0, 0x80);
	}
}

static std::string b64(const std::string &in)
{
	std::string out(4 * ((in.size() + 2) / 3) + 4, '#');
	int n = base64_encode((const u8 *)in.data(), (int)in.size(), out.data());
	EXPECT_EQ(out[n], '#');
	return out.substr(0, n);
}

static int unb64(const std::string &in, std::string *out)
{
	std::vector<u8> buf(in.size() + 1);
	int n = base64_decode(in.data(), (int)in.size(), buf.data());
	if (n >= 0)
		*out = std::string(buf.begin(), buf.begin() + n);
	return n;
}

TEST(base64, encoding_pads_to_whole_quads)
{
	EXPECT_EQ(b64("Man"), "TWFu");
	EXPECT_EQ(b64("Ma"), "TWE=");
	EXPECT_EQ(b64("M"), "TQ==");
	EXPECT_EQ(b64(""), "");
	EXPECT_EQ(b64(std::string("\xfb\xff\xbf", 3)), "+/+/");
	char untouched = '#';
	EXPECT_EQ(base64_encode((const u8 *)"x", -1, &untouched), 0);
	EXPECT_EQ(untouched, '#');
}

TEST(base64, decoding_accepts_missing_padding_and_refuses_junk)
{
	std::string out;
	EXPECT_EQ(unb64("TQ==", &out), 1);
	EXPECT_EQ(out, "M");
	EXPECT_EQ(unb64("TQ", &out), 1);
	EXPECT_EQ(out, "M");
	EXPECT_EQ(unb64("TWFu", &out), 3);
	EXPECT_EQ(out, "Man");
	EXPECT_EQ(unb64("TW Fu", &out), -1);
	EXPECT_EQ(unb64("TW-u", &out), -1);
	EXPECT_EQ(unb64(std::string("TW\0u", 4), &out), -1);
	/* Left-over bits that are not zero. */
	EXPECT_EQ(unb64("TR", &out), -1);
	EXPECT_EQ(unb64("", &out), 0);

	std::mt19937 rng(5);
	for (int i = 0; i < 200; i++) {
		std::string in;
		for (int j = rng() % 50; j; j--)
			in.push_back((char)rng());
		ASSERT_EQ(unb64(b64(in), &out), (int)in.size());
		ASSERT_EQ(out, in);
	}
}

TEST(ucs2, lengths_sizes_and_compare)
{
	const ucs2_char_t s[] = { 'a', 'b', 'c', 'd', 'e', 0 };
	EXPECT_EQ(ucs2_strlen(s), 5u);
	EXPECT_EQ(ucs2_strnlen(s, 3), 3u);
	EXPECT_EQ(ucs2_strnlen(s, 0), 0u);
	EXPECT_EQ(ucs2_strsize(s, 7), 6u);
	EXPECT_EQ(ucs2_strsize(s, 100), 10u);

	const ucs2_char_t t[] = { 'a', 'b', 0xffff, 0 };
	EXPECT_EQ(ucs2_strncmp(s, t, 2), 0);
	EXPECT_EQ(ucs2_strncmp(s, t, 3), -1);
	EXPECT_EQ(ucs2_strncmp(t, s, 3), 1);
	EXPECT_EQ(ucs2_strncmp(s, s, 100), 0);
	EXPECT_EQ(ucs2_strncmp(s, t, 0), 0);
}

TEST(ucs2, utf8_conversion_respects_the_byte_budget)
{
	const ucs2_char_t euro[] = { 0x20ac, 'x', 0 };
	const ucs2_char_t mixed[] = { 'A', 0xe9, 0x20ac, 0 };
	EXPECT_EQ(ucs2_utf8size(mixed), 6u);

	u8 out[16];
	memset(out, '#', sizeof(out));
	EXPECT_EQ(ucs2_as_utf8(out, euro, 2), 0u);
	EXPECT_EQ(out[0], 0);
	EXPECT_EQ(out[1], '#');

	memset(out, '#', sizeof(out));
	EXPECT_EQ(ucs2_as_utf8(out, euro, 3), 3u);
	EXPECT_EQ(std::string((char *)out, 4), "\xe2\x82\xac#");

	memset(out, '#', sizeof(out));
	EXPECT_EQ(ucs2_as_utf8(out, mixed, sizeof(out)), 6u);
	EXPECT_STREQ((char *)out, "A\xc3\xa9\xe2\x82\xac");

	memset(out, '#', sizeof(out));
	EXPECT_EQ(ucs2_as_utf8(out, mixed, 0), 0u);
	EXPECT_EQ(out[0], '#');
}

TEST(bcd, conversions_do_not_refuse_out_of_range_digits)
{
	EXPECT_EQ(_bcd2bin(0x59), 59u);
	EXPECT_EQ(_bcd2bin(0x00), 0u);
	EXPECT_EQ(_bcd2bin(0xff), 165u);
	EXPECT_EQ(_bin2bcd(59), 0x59);
	EXPECT_EQ(_bin2bcd(0), 0x00);
	EXPECT_EQ(_bin2bcd(100), 0xa0);
	for (unsigned int v = 0; v < 100; v++)
		EXPECT_EQ(_bcd2bin(_bin2bcd(v)), v);
}

TEST(mac_address, colon_form_only)
{
	u8 mac[6] = { 9, 9, 9, 9, 9, 9 };
	EXPECT_TRUE(mac_pton("00:1A:2b:3c:4D:5e", mac));
	const u8 want[6] = { 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e };
	EXPECT_EQ(memcmp(mac, want, 6), 0);
	EXPECT_TRUE(mac_pton("00:1A:2b:3c:4D:5e trailing", mac));

	u8 keep[6] = { 9, 9, 9, 9, 9, 9 };
	EXPECT_FALSE(mac_pton("00-1A-2b-3c-4D-5e", keep));
	EXPECT_FALSE(mac_pton("00:1A:2b:3c:4D:5", keep));
	EXPECT_FALSE(mac_pton("", keep));
	EXPECT_FALSE(mac_pton("00:1A:2b:3c:4D:5g", keep));
	EXPECT_EQ(keep[0], 9);
}
