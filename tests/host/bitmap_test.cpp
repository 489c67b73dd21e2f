// Bitmaps and bit searches, checked against std::vector<bool>.
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <cstdint>
#include <algorithm>

#include <tarvo/bitmap.h>
#include <tarvo/errno.h>

namespace {

using bits = std::vector<bool>;

struct map {
	explicit map(unsigned nbits) : n(nbits), w(BITS_TO_LONGS(nbits) + 1, 0) {}
	unsigned long *p() { return w.data(); }
	const unsigned long *p() const { return w.data(); }
	unsigned n;
	std::vector<unsigned long> w; /* one spare word catches overruns */
};

map from_bits(const bits &b, unsigned long padding = 0)
{
	map m(b.size());
	/* Padding bits in the last word must never change an answer. */
	if (b.size() % 64)
		m.w[b.size() / 64] = padding & ~BITMAP_LAST_WORD_MASK(b.size());
	for (size_t i = 0; i < b.size(); i++)
		if (b[i])
			__set_bit(i, m.p());
	return m;
}

bits random_bits(std::mt19937 &rng, unsigned n, int density)
{
	bits b(n);
	for (unsigned i = 0; i < n; i++)
		b[i] = (int)(rng() % 100) < density;
	return b;
}

bits to_bits(const unsigned long *p, unsigned n)
{
	bits b(n);
	for (unsigned i = 0; i < n; i++)
		b[i] = test_bit(i, p);
	return b;
}

unsigned long ref_next(const bits &b, unsigned long start, bool value)
{
	for (unsigned long i = start; i < b.size(); i++)
		if (b[i] == value)
			return i;
	return b.size();
}

} // namespace

TEST(bitmap, searches_match_reference_and_ignore_padding)
{
	std::mt19937 rng(1);
	for (unsigned n : {0u, 1u, 7u, 63u, 64u, 65u, 127u, 128u, 200u, 511u}) {
		for (int density : {0, 3, 50, 97, 100}) {
			bits a = random_bits(rng, n, density), b = random_bits(rng, n, 50);
			map ma = from_bits(a, ~0UL), mb = from_bits(b, ~0UL);
			bits a_and(n), a_andnot(n);
			for (unsigned i = 0; i < n; i++) {
				a_and[i] = a[i] && b[i];
				a_andnot[i] = a[i] && !b[i];
			}
			EXPECT_EQ(find_first_bit(ma.p(), n), ref_next(a, 0, true));
			EXPECT_EQ(find_first_zero_bit(ma.p(), n), ref_next(a, 0, false));
			EXPECT_EQ(find_first_and_bit(ma.p(), mb.p(), n), ref_next(a_and, 0, true));
			for (unsigned long s = 0; s <= n + 2; s++) {
				ASSERT_EQ(find_next_bit(ma.p(), n, s), ref_next(a, s, true)) << n << " " << s;
				ASSERT_EQ(find_next_zero_bit(ma.p(), n, s), ref_next(a, s, false));
				ASSERT_EQ(find_next_and_bit(ma.p(), mb.p(), n, s), ref_next(a_and, s, true));
				ASSERT_EQ(find_next_andnot_bit(ma.p(), mb.p(), n, s), ref_next(a_andnot, s, true));
			}
			unsigned long last = n;
			for (unsigned long i = n; i-- > 0;)
				if (a[i]) {
					last = i;
					break;
				}
			EXPECT_EQ(find_last_bit(ma.p(), n), last);
			std::vector<unsigned long> set, set_and, set_andnot;
			for (unsigned i = 0; i < n; i++) {
				if (a[i])
					set.push_back(i);
				if (a_and[i])
					set_and.push_back(i);
				if (a_andnot[i])
					set_andnot.push_back(i);
			}
			for (unsigned long k = 0; k <= n + 1; k++) {
				ASSERT_EQ(find_nth_bit(ma.p(), n, k), k < set.size() ? set[k] : n);
				ASSERT_EQ(find_nth_and_bit(ma.p(), mb.p(), n, k), k < set_and.size() ? set_and[k] : n);
				ASSERT_EQ(find_nth_andnot_bit(ma.p(), mb.p(), n, k),
					  k < set_andnot.size() ? set_andnot[k] : n);
			}
			EXPECT_EQ(bitmap_weight(ma.p(), n), set.size());
			EXPECT_EQ(bitmap_weight_and(ma.p(), mb.p(), n), set_and.size());
			EXPECT_EQ(bitmap_empty(ma.p(), n), set.empty());
			EXPECT_EQ(bitmap_full(ma.p(), n), set.size() == n);
			std::vector<unsigned long> seen;
			unsigned long bit;
			for_each_set_bit(bit, ma.p(), n)
				seen.push_back(bit);
			EXPECT_EQ(seen, set);
		}
	}
}

TEST(bitmap, nth_bit_edge_cases)
{
	unsigned long empty[2] = {0, 0};
	EXPECT_EQ(find_nth_bit(empty, 100, 0), 100u);
	unsigned long m[2] = {(1UL << 3) | (1UL << 9), 0};
	EXPECT_EQ(find_nth_bit(m, 100, 0), 3u);
	EXPECT_EQ(find_nth_bit(m, 100, 1), 9u);
	EXPECT_EQ(find_nth_bit(m, 100, 2), 100u);
	EXPECT_EQ(find_nth_bit(m, 5, 1), 5u); /* bit 9 lies past the size */
	EXPECT_EQ(find_last_bit(m, 0), 0u);
	EXPECT_EQ(find_next_bit(m, 10, 10), 10u);
	EXPECT_EQ(find_next_bit(m, 10, 1000), 10u);
}

TEST(bitmap, set_algebra_and_ranges_match_reference)
{
	std::mt19937 rng(2);
	for (int iter = 0; iter < 400; iter++) {
		unsigned n = 1 + rng() % 300;
		bits a = random_bits(rng, n, rng() % 101), b = random_bits(rng, n, rng() % 101);
		bits c = random_bits(rng, n, 50);
		map ma = from_bits(a, rng()), mb = from_bits(b, rng()), mc = from_bits(c, rng());
		map d(n);
		bits and_(n), or_(n), xor_(n), andnot(n), not_(n), repl(n);
		bool any_and = false, any_andnot = false, subset = true;
		for (unsigned i = 0; i < n; i++) {
			and_[i] = a[i] && b[i];
			or_[i] = a[i] || b[i];
			xor_[i] = a[i] != b[i];
			andnot[i] = a[i] && !b[i];
			not_[i] = !a[i];
			repl[i] = c[i] ? b[i] : a[i];
			any_and |= and_[i];
			any_andnot |= andnot[i];
			subset &= !a[i] || b[i];
		}
		EXPECT_EQ(bitmap_and(d.p(), ma.p(), mb.p(), n), any_and);
		EXPECT_EQ(to_bits(d.p(), n), and_);
		EXPECT_EQ(d.w[BITS_TO_LONGS(n)], 0u);
		if (n % 64) { /* and/andnot mask the last destination word */
			EXPECT_EQ(d.w[n / 64] & ~BITMAP_LAST_WORD_MASK(n), 0u);
		}
		EXPECT_EQ(bitmap_andnot(d.p(), ma.p(), mb.p(), n), any_andnot);
		EXPECT_EQ(to_bits(d.p(), n), andnot);
		bitmap_or(d.p(), ma.p(), mb.p(), n);
		EXPECT_EQ(to_bits(d.p(), n), or_);
		EXPECT_TRUE(bitmap_or_equal(ma.p(), mb.p(), d.p(), n));
		bitmap_xor(d.p(), ma.p(), mb.p(), n);
		EXPECT_EQ(to_bits(d.p(), n), xor_);
		bitmap_complement(d.p(), ma.p(), n);
		EXPECT_EQ(to_bits(d.p(), n), not_);
		bitmap_replace(d.p(), ma.p(), mb.p(), mc.p(), n);
		EXPECT_EQ(to_bits(d.p(), n), repl);
		EXPECT_EQ(bitmap_intersects(ma.p(), mb.p(), n), any_and);
		EXPECT_EQ(bitmap_subset(ma.p(), mb.p(), n), subset);
		EXPECT_EQ(bitmap_equal(ma.p(), mb.p(), n), a == b);
		map ma2 = from_bits(a, ~0UL);
		EXPECT_TRUE(bitmap_equal(ma.p(), ma2.p(), n));

		unsigned start = rng() % n, len = rng() % (n - start + 1);
		bits s = a, cl = a;
		for (unsigned i = start; i < start + len; i++) {
			s[i] = true;
			cl[i] = false;
		}
		map ms = from_bits(a), mcl = from_bits(a);
		bitmap_set(ms.p(), start, len);
		bitmap_clear(mcl.p(), start, len);
		EXPECT_EQ(to_bits(ms.p(), n), s) << start << "+" << len;
		EXPECT_EQ(to_bits(mcl.p(), n), cl);
		EXPECT_EQ(ms.w[BITS_TO_LONGS(n)], 0u);
	}
}

TEST(bitmap, shifts_and_cut_match_reference_in_place_and_apart)
{
	std::mt19937 rng(3);
	for (int iter = 0; iter < 400; iter++) {
		unsigned n = 1 + rng() % 260, shift = rng() % (n + 70);
		bits a = random_bits(rng, n, 50);
		bits r(n), l(n);
		for (unsigned i = 0; i < n; i++) {
			r[i] = i + shift < n ? a[i + shift] : false;
			l[i] = i >= shift ? a[i - shift] : false;
		}
		for (bool in_place : {false, true}) {
			map src = from_bits(a, ~0UL), dst(n);
			unsigned long *d = in_place ? src.p() : dst.p();
			bitmap_shift_right(d, src.p(), shift, n);
			EXPECT_EQ(to_bits(d, n), r) << n << " >> " << shift;
			map src2 = from_bits(a), dst2(n);
			d = in_place ? src2.p() : dst2.p();
			bitmap_shift_left(d, src2.p(), shift, n);
			EXPECT_EQ(to_bits(d, n), l) << n << " << " << shift;
			EXPECT_EQ(src2.w[BITS_TO_LONGS(n)], 0u);
			EXPECT_EQ(dst2.w[BITS_TO_LONGS(n)], 0u);
		}
		unsigned first = rng() % n, cut = rng() % (n - first + 1);
		bits c(n, false);
		for (unsigned i = 0; i < n; i++) {
			if (i < first)
				c[i] = a[i];
			else if (i + cut < n)
				c[i] = a[i + cut];
		}
		map src = from_bits(a), dst(n);
		bitmap_cut(dst.p(), src.p(), first, cut, n);
		EXPECT_EQ(to_bits(dst.p(), n), c) << "cut " << first << "+" << cut;
		bitmap_cut(src.p(), src.p(), first, cut, n);
		EXPECT_EQ(to_bits(src.p(), n), c);
	}
}

TEST(bitmap, cut_at_the_end_of_a_whole_word_map_stays_inside_it)
{
	/* Exactly sized on the heap, so the address checker sees any store past the end. */
	std::vector<unsigned long> m = {0x1234, 0x5678}, d(2);
	bitmap_cut(d.data(), m.data(), 128, 3, 128);
	EXPECT_EQ(d, m);
	bitmap_cut(m.data(), m.data(), 64, 0, 64);
	EXPECT_EQ(m[0], 0x1234UL);
}

TEST(bitmap, free_region_tries_only_aligned_positions_that_fit)
{
	unsigned long m[1] = {0};
	EXPECT_EQ(bitmap_find_free_region(m, 10, 2), 0);
	EXPECT_EQ(bitmap_find_free_region(m, 10, 2), 4);
	EXPECT_EQ(bitmap_find_free_region(m, 10, 2), -ENOMEM); /* 8 + 4 > 10 */
	EXPECT_EQ(m[0], 0xffUL);
	bitmap_release_region(m, 4, 2);
	EXPECT_EQ(m[0], 0x0fUL);
	EXPECT_EQ(bitmap_allocate_region(m, 4, 1), 0);
	EXPECT_EQ(bitmap_allocate_region(m, 4, 2), -EBUSY);
	EXPECT_EQ(m[0], 0x3fUL);

	/* Regions of a word or more take whole words. */
	unsigned long big[4] = {1UL << 63, 1, 0, 0};
	EXPECT_EQ(bitmap_find_free_region(big, 256, 6), 128);
	EXPECT_EQ(big[2], ~0UL);
	big[0] = big[1] = big[2] = 0;
	EXPECT_EQ(bitmap_find_free_region(big, 256, 6), 0);
	EXPECT_EQ(big[0], ~0UL);
	EXPECT_EQ(bitmap_find_free_region(big, 256, 7), 128);
	EXPECT_EQ(big[2], ~0UL);
	EXPECT_EQ(big[3], ~0UL);
	bitmap_release_region(big, 128, 7);
	EXPECT_EQ(big[2] | big[3], 0UL);
}

TEST(bitmap, next_zero_area_respects_alignment_and_reports_failure_past_size)
{
	std::mt19937 rng(4);
	for (int iter = 0; iter < 300; iter++) {
		const unsigned size = 200;
		bits a = random_bits(rng, size, rng() % 80);
		map m = from_bits(a);
		unsigned nr = 1 + rng() % 8, start = rng() % size;
		unsigned long align_mask = (1UL << (rng() % 4)) - 1, off = rng() % (align_mask + 1);
		unsigned long idx = bitmap_find_next_zero_area_off(m.p(), size, start, nr, align_mask, off);
		/* Reference: the first aligned, fully clear run whose start follows
		 * the first clear bit at or after start. */
		unsigned long expect = ~0UL;
		for (unsigned long i = start; i + nr <= size; i++) {
			if (((i + off) & align_mask) != 0)
				continue;
			bool clear = true;
			for (unsigned j = 0; j < nr; j++)
				clear &= !a[i + j];
			if (clear) {
				expect = i;
				break;
			}
		}
		if (idx <= size - nr) {
			EXPECT_EQ((idx + off) & align_mask, 0u);
			for (unsigned j = 0; j < nr; j++)
				EXPECT_FALSE(a[idx + j]);
			EXPECT_EQ(idx, expect);
		} else {
			EXPECT_GT(idx + 0, (unsigned long)size - nr);
			EXPECT_EQ(expect, ~0UL);
		}
	}
}

TEST(bitmap, remap_onto_fold_follow_ordinals_and_skip_in_place)
{
	const unsigned n = 16;
	unsigned long src = 0x0f0f, old = 0x00ff, new_ = 0x1248, dst = 0;
	/* Bits 0-7 of src map through the ordinals of old onto new (weight 4,
	 * so ordinal k goes to the (k % 4)-th bit of new); bits 8-15 stay. */
	bitmap_remap(&dst, &src, &old, &new_, n);
	EXPECT_EQ(dst, 0x0f00UL | 0x1248UL);
	EXPECT_EQ(bitmap_bitremap(5, &old, &new_, n), 6); /* ordinal 5 -> 5 % 4 = 1 -> bit 6 */
	EXPECT_EQ(bitmap_bitremap(9, &old, &new_, n), 9);
	unsigned long none = 0;
	EXPECT_EQ(bitmap_bitremap(5, &old, &none, n), 5);
	EXPECT_EQ(bitmap_pos_to_ord(&new_, 9, n), 2);
	EXPECT_EQ(bitmap_pos_to_ord(&new_, 5, n), -1);
	EXPECT_EQ(bitmap_pos_to_ord(&new_, 20, n), -1);

	unsigned long orig = 0x5, relmap = 0xf0;
	bitmap_onto(&dst, &orig, &relmap, n);
	EXPECT_EQ(dst, 0x50UL);
	unsigned long big = (1UL << 2) | (1UL << 9) | (1UL << 14);
	bitmap_fold(&dst, &big, 4, n);
	EXPECT_EQ(dst, (1UL << 2) | (1UL << 1));

	unsigned long keep = 0x1234;
	bitmap_remap(&keep, &keep, &old, &new_, n);
	bitmap_onto(&keep, &keep, &relmap, n);
	bitmap_fold(&keep, &keep, 4, n);
	EXPECT_EQ(keep, 0x1234UL);
}

TEST(bitmap, arr32_round_trip_masks_the_tail)
{
	for (unsigned n : {1u, 31u, 32u, 33u, 64u, 65u, 96u, 100u}) {
		unsigned long m[2] = {0x0123456789abcdefUL, 0xfedcba9876543210UL};
		u32 a[5] = {0xaaaaaaaa, 0xaaaaaaaa, 0xaaaaaaaa, 0xaaaaaaaa, 0xaaaaaaaa};
		bitmap_to_arr32(a, m, n);
		for (unsigned i = 0; i < n; i++)
			ASSERT_EQ((a[i / 32] >> (i % 32)) & 1, test_bit(i, m)) << n;
		if (n % 32) {
			EXPECT_EQ(a[n / 32] >> (n % 32), 0u);
		}
		EXPECT_EQ(a[BITS_TO_U32(n)], 0xaaaaaaaau); /* nothing past the last word */
		unsigned long back[3] = {~0UL, ~0UL, 0x77};
		bitmap_from_arr32(back, a, n);
		for (unsigned i = 0; i < n; i++)
			ASSERT_EQ(test_bit(i, back), test_bit(i, m));
		if (n % 64) {
			EXPECT_EQ(back[n / 64] & ~BITMAP_LAST_WORD_MASK(n), 0u);
		}
		EXPECT_EQ(back[2], 0x77UL);
	}
}

TEST(bitmap, clump8_and_single_bit_ops)
{
	unsigned long m[2] = {0, 0};
	EXPECT_FALSE(test_and_set_bit(70, m));
	EXPECT_TRUE(test_and_set_bit(70, m));
	__set_bit(3, m);
	change_bit(4, m);
	EXPECT_EQ(m[0], 0x18UL);
	EXPECT_TRUE(__test_and_clear_bit(4, m));
	EXPECT_FALSE(test_and_clear_bit(4, m));
	unsigned long clump = 0, start;
	std::vector<std::pair<unsigned long, unsigned long>> seen;
	for_each_set_clump8(start, clump, m, 128)
		seen.push_back({start, clump});
	ASSERT_EQ(seen.size(), 2u);
	EXPECT_EQ(seen[0], std::make_pair(0UL, 0x8UL));
	EXPECT_EQ(seen[1], std::make_pair(64UL, 0x40UL));
	EXPECT_EQ(fls(0), 0);
	EXPECT_EQ(fls(0x80000000u), 32);
	EXPECT_EQ(fls64(1ULL << 63), 64);
	EXPECT_EQ(__ffs(0x100UL), 8u);
	EXPECT_EQ(__fls(0x101UL), 8u);
	EXPECT_EQ(ffz(0xffUL), 8u);
	EXPECT_EQ(hweight64(0xf0f0ULL), 8u);
	EXPECT_EQ(get_count_order(5), 3);
}

TEST(bitmap, allocation_sizes_and_zeroing)
{
	unsigned long *m = bitmap_zalloc(130, GFP_KERNEL);
	ASSERT_NE(m, nullptr);
	EXPECT_TRUE(bitmap_empty(m, 130));
	bitmap_fill(m, 130);
	EXPECT_TRUE(bitmap_full(m, 130));
	bitmap_free(m);
}

TEST(bitmap, long_random_operation_sequence_matches_vector_bool)
{
	std::mt19937 rng(99);
	const unsigned n = 333;
	map m(n);
	bits ref(n);
	for (int step = 0; step < 20000; step++) {
		unsigned a = rng() % n, len = rng() % (n - a + 1), sh = rng() % 80;
		switch (rng() % 9) {
		case 0:
			set_bit(a, m.p());
			ref[a] = true;
			break;
		case 1:
			__clear_bit(a, m.p());
			ref[a] = false;
			break;
		case 2:
			EXPECT_EQ(test_and_change_bit(a, m.p()), ref[a]);
			ref[a] = !ref[a];
			break;
		case 3:
			bitmap_set(m.p(), a, len);
			for (unsigned i = a; i < a + len; i++)
				ref[i] = true;
			break;
		case 4:
			bitmap_clear(m.p(), a, len);
			for (unsigned i = a; i < a + len; i++)
				ref[i] = false;
			break;
		case 5: {
			bitmap_shift_right(m.p(), m.p(), sh, n);
			bits r(n);
			for (unsigned i = 0; i + sh < n; i++)
				r[i] = ref[i + sh];
			ref = r;
			break;
		}
		case 6: {
			bitmap_shift_left(m.p(), m.p(), sh, n);
			bits l(n);
			for (unsigned i = sh; i < n; i++)
				l[i] = ref[i - sh];
			ref = l;
			/* Whole-word writers may leave padding set; clear it as callers do. */
			m.w[n / 64] &= BITMAP_LAST_WORD_MASK(n);
			break;
		}
		case 7:
			bitmap_complement(m.p(), m.p(), n);
			ref.flip();
			m.w[n / 64] &= BITMAP_LAST_WORD_MASK(n);
			break;
		case 8: {
			unsigned cut = rng() % 8;
			if (a + cut > n)
				break;
			bitmap_cut(m.p(), m.p(), a, cut, n);
			ref.erase(ref.begin() + a, ref.begin() + a + cut);
			ref.resize(n, false);
			break;
		}
		}
		ASSERT_EQ(to_bits(m.p(), n), ref) << "step " << step;
		ASSERT_EQ(m.w[BITS_TO_LONGS(n)], 0u) << "wrote past the map at step " << step;
		unsigned long s = rng() % (n + 1);
		ASSERT_EQ(find_next_bit(m.p(), n, s), ref_next(ref, s, true));
		ASSERT_EQ(find_next_zero_bit(m.p(), n, s), ref_next(ref, s, false));
		ASSERT_EQ(bitmap_weight(m.p(), n), (unsigned)std::count(ref.begin(), ref.end(), true));
	}
}
