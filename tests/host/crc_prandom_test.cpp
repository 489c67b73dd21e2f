// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <thread>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/crc32.h>
#include <tarvo/crc-ccitt.h>
#include <tarvo/once.h>
#include <tarvo/prandom.h>
#include <tarvo/string.h>

namespace {
const u8 check[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };

/* Bit-at-a-time references, straight from the polynomials. */
u32 ref_crc32_le(u32 crc, const u8 *p, size_t len, u32 poly)
{
	while (len--) {
		crc ^= *p++;
		for (int i = 0; i < 8; i++)
			crc = (crc >> 1) ^ ((crc & 1) ? poly : 0);
	}
	return crc;
}

u32 ref_crc32_be(u32 crc, const u8 *p, size_t len)
{
	while (len--) {
		crc ^= (u32)*p++ << 24;
		for (int i = 0; i < 8; i++)
			crc = (crc << 1) ^ ((crc & 0x80000000u) ? CRC32_POLY_BE : 0);
	}
	return crc;
}
} // namespace

TEST(crc32, published_check_values)
{
	/* The catalogue's check values over "123456789". */
	EXPECT_EQ(~crc32_le(~0u, check, 9), 0xcbf43926u);	/* CRC-32 */
	EXPECT_EQ(~__crc32c_le(~0u, check, 9), 0xe3069283u);	/* CRC-32C */
	EXPECT_EQ(~crc32_be(~0u, check, 9), 0xfc891918u);	/* CRC-32/BZIP2 */
	EXPECT_EQ(crc32_be(~0u, check, 9), 0x0376e6e7u);	/* CRC-32/MPEG-2 */
	EXPECT_EQ(crc32_le(0, check, 0), 0u);
}

TEST(crc16, published_check_values)
{
	EXPECT_EQ(crc_ccitt(0, check, 9), 0x2189);		/* CRC-16/KERMIT */
	EXPECT_EQ(crc_ccitt(0xffff, check, 9) ^ 0xffff, 0x906e);	/* CRC-16/X-25 */
	EXPECT_EQ(crc_ccitt_false(0, check, 9), 0x31c3);	/* CRC-16/XMODEM */
	EXPECT_EQ(crc_ccitt_false(0xffff, check, 9), 0x29b1);	/* CRC-16/IBM-3740 */
}

TEST(crc32, sliced_path_agrees_with_bitwise_reference_at_every_alignment_and_length)
{
	std::vector<u8> buf(128);
	std::mt19937 rng(1);
	for (auto &b : buf)
		b = rng();
	for (size_t off = 0; off < 8; off++) {
		for (size_t len = 0; len <= 64; len++) {
			const u8 *p = buf.data() + off;
			ASSERT_EQ(crc32_le(0x12345678, p, len), ref_crc32_le(0x12345678, p, len, CRC32_POLY_LE))
				<< off << " " << len;
			ASSERT_EQ(__crc32c_le(~0u, p, len), ref_crc32_le(~0u, p, len, CRC32C_POLY_LE));
			ASSERT_EQ(crc32_be(0x9abcdef0, p, len), ref_crc32_be(0x9abcdef0, p, len));
		}
	}
}

TEST(crc32, shift_combines_crcs_of_concatenated_buffers)
{
	std::vector<u8> buf(1000);
	std::mt19937 rng(2);
	for (auto &b : buf)
		b = rng();
	for (size_t split : { 0, 1, 3, 4, 5, 17, 500, 999, 1000 }) {
		size_t lb = buf.size() - split;
		u32 a = crc32_le(0, buf.data(), split), b = crc32_le(0, buf.data() + split, lb);
		EXPECT_EQ(crc32_le_shift(a, lb) ^ b, crc32_le(0, buf.data(), buf.size())) << split;
		u32 ca = __crc32c_le(0, buf.data(), split), cb = __crc32c_le(0, buf.data() + split, lb);
		EXPECT_EQ(__crc32c_le_combine(ca, cb, lb), __crc32c_le(0, buf.data(), buf.size())) << split;
	}
	/* Shifting by n equals running the CRC over n zero bytes. */
	std::vector<u8> zeros(77, 0);
	EXPECT_EQ(crc32_le_shift(0xdeadbeef, 77), crc32_le(0xdeadbeef, zeros.data(), 77));
}

TEST(prandom, taus113_sequence_from_known_states)
{
	/* Expected values from an independent model of the four component steps. */
	struct {
		rnd_state s;
		u32 out[5];
	} cases[] = {
		{ { 2, 8, 16, 128 }, { 0x180820, 0x419c8, 0x42200624, 0x828214, 0x31412e59 } },
		{ { 12345, 12345, 12345, 12345 }, { 0xc6f8d8aa, 0xd8bbc98, 0x7603004e, 0x8c62223, 0x83a312ab } },
		{ { 0xdeadbeef, 0x12345678, 0xcafef00d, 0x87654321 },
		  { 0x647933a9, 0x5f9b2d89, 0xf152e6e4, 0x553faad8, 0xeec1bd1 } },
	};
	for (auto &c : cases)
		for (u32 want : c.out)
			EXPECT_EQ(prandom_u32_state(&c.s), want);
}

TEST(prandom, bytes_use_one_output_per_word_and_low_bytes_first_for_the_tail)
{
	rnd_state a = { 12345, 12345, 12345, 12345 }, b = a;
	u8 buf[7];
	prandom_bytes_state(&a, buf + 1, 6); /* unaligned, 4 + 2 bytes */
	u32 w0 = prandom_u32_state(&b), w1 = prandom_u32_state(&b);
	EXPECT_EQ(memcmp(buf + 1, &w0, 4), 0);
	EXPECT_EQ(buf[5], (u8)w1);
	EXPECT_EQ(buf[6], (u8)(w1 >> 8));
	/* Two outputs consumed: both states now agree. */
	EXPECT_EQ(prandom_u32_state(&a), prandom_u32_state(&b));
}

TEST(prandom, full_seeding_gives_valid_distinct_states)
{
	rnd_state st = {}, st2 = {};
	prandom_seed_full_state(&st);
	prandom_seed_full_state(&st2);
	EXPECT_GE(st.s1, 2u);
	EXPECT_GE(st.s2, 8u);
	EXPECT_GE(st.s3, 16u);
	EXPECT_GE(st.s4, 128u);
	EXPECT_FALSE(st.s1 == st2.s1 && st.s2 == st2.s2 && st.s3 == st2.s3 && st.s4 == st2.s4);
}

namespace {
std::atomic<int> once_runs;
void count_run(int n) { once_runs += n; }
bool run_once_site() { return DO_ONCE(count_run, 1); }
bool run_once_sleepable_site() { return DO_ONCE_SLEEPABLE(count_run, 10); }
} // namespace

TEST(do_once, racing_callers_run_the_initialiser_exactly_once)
{
	/* Once per process: a repeated run finds the sites done. */
	static int runs;
	if (runs++)
		GTEST_SKIP();
	once_runs = 0;
	std::atomic<int> winners{ 0 };
	std::vector<std::thread> threads;
	for (int i = 0; i < 8; i++)
		threads.emplace_back([&] {
			for (int j = 0; j < 100; j++)
				winners += run_once_site();
		});
	for (auto &t : threads)
		t.join();
	EXPECT_EQ(once_runs, 1);
	EXPECT_EQ(winners, 1);

	EXPECT_TRUE(run_once_sleepable_site());
	EXPECT_FALSE(run_once_sleepable_site());
	EXPECT_EQ(once_runs, 11);
}

TEST(do_once, completed_site_switches_its_key_off_but_done_alone_prevents_reruns)
{
	struct once_key key = ONCE_KEY_INIT;
	unsigned long flags;
	bool done = false;

	ASSERT_TRUE(__do_once_start(&done, &flags));
	__do_once_done(&done, &key, &flags, nullptr);
	EXPECT_FALSE(once_key_enabled(&key));
	EXPECT_FALSE(__do_once_start(&done, &flags));

	/* Without memory for the deferred switch the key stays on; done still holds. */
	struct once_key key2 = ONCE_KEY_INIT;
	bool done2 = false;
	ASSERT_TRUE(__do_once_sleepable_start(&done2));
	host_fail_kmalloc(0, 1);
	__do_once_sleepable_done(&done2, &key2, nullptr);
	host_reset_state();
	EXPECT_TRUE(once_key_enabled(&key2));
	EXPECT_FALSE(__do_once_sleepable_start(&done2));
}
