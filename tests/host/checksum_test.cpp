// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include "tests/host/host_layer.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/checksum.h>
#include <tarvo/string.h>

namespace {

/* RFC 1071 the plain way: 16-bit words as they lie in memory (the odd last
 * byte is the low byte of a word), summed wide and folded with end-around
 * carry. */
uint32_t ref_sum(const uint8_t *p, size_t len)
{
	uint64_t s = 0;
	for (size_t k = 0; k + 1 < len; k += 2)
		s += p[k] | (p[k + 1] << 8);
	if (len & 1)
		s += p[len - 1];
	while (s >> 16)
		s = (s & 0xffff) + (s >> 16);
	return (uint32_t)s;
}

uint16_t ref_csum(const uint8_t *p, size_t len) { return (uint16_t)~ref_sum(p, len); }

std::vector<uint8_t> random_bytes(std::mt19937 &rng, size_t n)
{
	std::vector<uint8_t> v(n);
	for (auto &b : v)
		b = (uint8_t)rng();
	return v;
}

TEST(internet_checksum, partial_sum_matches_reference_for_random_lengths_and_alignments)
{
	std::mt19937 rng(1071);
	auto buf = random_bytes(rng, 4096 + 16);
	for (int round = 0; round < 3000; round++) {
		size_t off = rng() % 16;
		size_t len = round < 300 ? round : rng() % 4096;
		uint32_t seed = round % 3 == 0 ? 0 : (uint32_t)rng();
		__wsum got = csum_partial(buf.data() + off, (int)len, seed);
		/* Compare folded values: any partial sum congruent modulo
		 * 0xffff is valid. */
		EXPECT_EQ(csum_fold(got), csum_fold(csum_add(ref_sum(buf.data() + off, len), seed)))
			<< "off " << off << " len " << len;
	}
}

TEST(internet_checksum, same_data_at_even_and_odd_address_folds_alike)
{
	std::mt19937 rng(7);
	auto data = random_bytes(rng, 999);
	std::vector<uint8_t> even(1200), odd(1200);
	memcpy(even.data(), data.data(), data.size());
	memcpy(odd.data() + 1, data.data(), data.size());
	for (int len : { 1, 2, 3, 7, 8, 9, 63, 64, 65, 127, 999 })
		EXPECT_EQ(csum_fold(csum_partial(even.data(), len, 0x1234)),
			  csum_fold(csum_partial(odd.data() + 1, len, 0x1234)))
			<< len;
}

TEST(internet_checksum, zero_length_returns_the_seed)
{
	uint8_t b[2] = { 1, 2 };
	EXPECT_EQ(csum_partial(b, 0, 0xdeadbeef), 0xdeadbeefu);
	EXPECT_EQ(csum_partial(b + 1, 0, 0xdeadbeef), 0xdeadbeefu);
	EXPECT_EQ(csum_partial(b, -5, 77), 77u);
}

TEST(internet_checksum, pieces_combine_with_block_add_at_odd_offsets)
{
	std::mt19937 rng(3);
	auto buf = random_bytes(rng, 301);
	for (size_t split : { 0, 1, 2, 3, 100, 151, 300, 301 }) {
		__wsum a = csum_partial(buf.data(), (int)split, 0);
		__wsum b = csum_partial(buf.data() + split, (int)(buf.size() - split), 0);
		EXPECT_EQ(csum_fold(csum_block_add(a, b, split)), ref_csum(buf.data(), buf.size())) << split;
	}
}

TEST(internet_checksum, ipv4_header_example)
{
	const uint8_t hdr[20] = { 0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
				  0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7 };
	__sum16 c = ip_compute_csum(hdr, sizeof(hdr));
	uint8_t stored[2];
	memcpy(stored, &c, 2);
	EXPECT_EQ(stored[0], 0xb8);
	EXPECT_EQ(stored[1], 0x61);
}

TEST(internet_checksum, copy_and_sum_copies_and_seeds_with_all_ones)
{
	std::mt19937 rng(11);
	auto src = random_bytes(rng, 2000);
	std::vector<uint8_t> dst(2001);
	EXPECT_EQ(csum_partial_copy_nocheck(src.data(), dst.data(), 0), 0xffffffffu);
	for (int len : { 1, 5, 8, 77, 1999 }) {
		for (int doff : { 0, 1 }) {
			__wsum s = csum_partial_copy_nocheck(src.data(), dst.data() + doff, len);
			EXPECT_NE(s, 0u);
			EXPECT_EQ(memcmp(src.data(), dst.data() + doff, len), 0);
			EXPECT_EQ(csum_fold(s), ref_csum(src.data(), len));
		}
	}
}

TEST(internet_checksum, user_copies_report_bad_ranges_and_faults_as_zero)
{
	std::vector<uint8_t> user(256, 0x5a), kern(256, 0);
	EXPECT_NE(csum_and_copy_from_user(user.data(), kern.data(), 256), 0u);
	EXPECT_EQ(kern, user);

	/* Above the user address space: refused before any access. */
	std::fill(kern.begin(), kern.end(), 0);
	EXPECT_EQ(csum_and_copy_from_user((const void *)0xffff888000000000UL, kern.data(), 16), 0u);
	EXPECT_EQ(csum_and_copy_to_user(kern.data(), (void *)0x7ffffffff000UL, 16), 0u);
	EXPECT_EQ(std::count(kern.begin(), kern.end(), 0), 256);

	host_unmap_user(user.data() + 100, 1);
	EXPECT_EQ(csum_and_copy_from_user(user.data(), kern.data(), 256), 0u);
	EXPECT_EQ(csum_and_copy_to_user(kern.data(), user.data(), 256), 0u);
	EXPECT_NE(csum_and_copy_to_user(kern.data(), user.data(), 100), 0u);
	host_clear_faults();
}

TEST(internet_checksum, ipv6_pseudo_header_matches_summing_it_out)
{
	std::mt19937 rng(6);
	auto saddr = random_bytes(rng, 16), daddr = random_bytes(rng, 16), payload = random_bytes(rng, 77);
	std::vector<uint8_t> whole(saddr);
	whole.insert(whole.end(), daddr.begin(), daddr.end());
	uint32_t len = payload.size();
	uint8_t tail[8] = { (uint8_t)(len >> 24), (uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len, 0, 0, 0, 17 };
	whole.insert(whole.end(), tail, tail + 8);
	whole.insert(whole.end(), payload.begin(), payload.end());

	__wsum psum = csum_partial(payload.data(), len, 0);
	EXPECT_EQ(csum_ipv6_magic((const struct in6_addr *)saddr.data(), (const struct in6_addr *)daddr.data(), len,
				  17, psum),
		  ref_csum(whole.data(), whole.size()));
}

} // namespace
