// SPDX-License-Identifier: GPL-2.0
/* SipHash-2-4 and the 32-bit hash-table form against reference values. */
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>

#include <tarvo/kernel.h>
#include <tarvo/siphash.h>
#include <tarvo/string.h>

namespace {

/* The published key 00 01 .. 0f, read little-endian. */
const siphash_key_t test_key = { { 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL } };

/* Published SipHash-2-4 outputs for the messages 00, 00 01, .. of each
 * length, under test_key. */
const uint64_t sip24_vectors[] = {
	0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL, 0x85676696d7fb7e2dULL,
	0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL, 0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL,
	0x93f5f5799a932462ULL, 0x9e0082df0ba9e4b0ULL, 0x7a5dbbc594ddb9f3ULL, 0xf4b32f46226bada7ULL,
	0x751e8fbc860ee5fbULL, 0x14ea5627c0843d90ULL, 0xf723ca908e7af2eeULL, 0xa129ca6149be45e5ULL,
	0x3f2acc7f57c29bdbULL,
};

std::vector<uint8_t> counting_bytes(size_t n)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = (uint8_t)i;
	return v;
}

} // namespace

TEST(siphash, byte_hash_reproduces_published_vectors)
{
	for (size_t len = 0; len < ARRAY_SIZE(sip24_vectors); len++) {
		auto msg = counting_bytes(len);
		EXPECT_EQ(__siphash_unaligned(msg.data(), len, &test_key), sip24_vectors[len]) << "length " << len;
		EXPECT_EQ(siphash(msg.data(), len, &test_key), sip24_vectors[len]);
	}
}

TEST(siphash, any_alignment_gives_the_same_hash)
{
	auto msg = counting_bytes(40);
	std::vector<uint8_t> shifted(48);
	for (size_t off = 0; off < 8; off++) {
		memcpy(shifted.data() + off, msg.data(), 15);
		EXPECT_EQ(__siphash_unaligned(shifted.data() + off, 15, &test_key), sip24_vectors[15]) << off;
	}
}

TEST(siphash, word_forms_equal_the_byte_hash_of_their_little_endian_bytes)
{
	std::mt19937_64 rng(7);
	for (int round = 0; round < 50; round++) {
		siphash_key_t key = { { rng(), rng() } };
		uint64_t w[4] = { rng(), rng(), rng(), rng() };
		uint32_t h[4] = { (uint32_t)rng(), (uint32_t)rng(), (uint32_t)rng(), (uint32_t)rng() };

		EXPECT_EQ(siphash_1u64(w[0], &key), __siphash_unaligned(w, 8, &key));
		EXPECT_EQ(siphash_2u64(w[0], w[1], &key), __siphash_unaligned(w, 16, &key));
		EXPECT_EQ(siphash_3u64(w[0], w[1], w[2], &key), __siphash_unaligned(w, 24, &key));
		EXPECT_EQ(siphash_4u64(w[0], w[1], w[2], w[3], &key), __siphash_unaligned(w, 32, &key));
		EXPECT_EQ(siphash_1u32(h[0], &key), __siphash_unaligned(h, 4, &key));
		EXPECT_EQ(siphash_2u32(h[0], h[1], &key), __siphash_unaligned(h, 8, &key));
		EXPECT_EQ(siphash_3u32(h[0], h[1], h[2], &key), __siphash_unaligned(h, 12, &key));
		EXPECT_EQ(siphash_4u32(h[0], h[1], h[2], h[3], &key), __siphash_unaligned(h, 16, &key));

		hsiphash_key_t hkey = { { (unsigned long)rng(), (unsigned long)rng() } };
		EXPECT_EQ(hsiphash_1u32(h[0], &hkey), __hsiphash_unaligned(h, 4, &hkey));
		EXPECT_EQ(hsiphash_2u32(h[0], h[1], &hkey), __hsiphash_unaligned(h, 8, &hkey));
		EXPECT_EQ(hsiphash_3u32(h[0], h[1], h[2], &hkey), __hsiphash_unaligned(h, 12, &hkey));
		EXPECT_EQ(hsiphash_4u32(h[0], h[1], h[2], h[3], &hkey), __hsiphash_unaligned(h, 16, &hkey));
	}
}

TEST(siphash, hash_table_form_is_siphash_1_3_truncated)
{
	/* SipHash-1-3 under the all-zero key, from an independent
	 * implementation, low 32 bits; lengths cover every tail size, whole
	 * words only, and the length byte wrapping at 256. */
	const struct {
		size_t len;
		uint32_t want;
	} cases[] = {
		{ 1, 0x8e01e473U },   { 2, 0xc41e3669U },   { 3, 0x8ef6e0adU },   { 4, 0x813e4dbdU },
		{ 5, 0xdff36275U },   { 6, 0x624f1cdbU },   { 7, 0xc751325aU },   { 8, 0x7ebe2eeaU },
		{ 9, 0x95124362U },   { 12, 0x0f9fe1c2U },  { 15, 0xbb91c9eaU },  { 16, 0x33a5c5b7U },
		{ 17, 0x2c009c1dU },  { 31, 0x3111d49bU },  { 32, 0xc910629bU },  { 33, 0xdfa4c9f6U },
		{ 63, 0xe5f37359U },  { 255, 0xa135eb43U }, { 256, 0xfba70308U }, { 300, 0xf03a1ab4U },
	};
	const hsiphash_key_t zero = {};
	for (auto &c : cases) {
		auto msg = counting_bytes(c.len);
		EXPECT_EQ(__hsiphash_unaligned(msg.data(), c.len, &zero), c.want) << "length " << c.len;
		EXPECT_EQ(hsiphash(msg.data(), c.len, &zero), c.want);
	}
}
