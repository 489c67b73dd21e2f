// Sorting, binary search, linear ranges and integer arithmetic.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include <tarvo/sort.h>
#include <tarvo/bsearch.h>
#include <tarvo/linear_range.h>
#include <tarvo/math.h>
#include <tarvo/reciprocal_div.h>
#include <tarvo/errno.h>
#include "tests/host/host_layer.h"

namespace {
int cmp_int(const void *a, const void *b)
{
	int x = *(const int *)a, y = *(const int *)b;
	return (x > y) - (x < y);
}

template <size_t N> struct blob {
	unsigned char key;
	unsigned char rest[N - 1];
};

template <size_t N> int cmp_blob(const void *a, const void *b)
{
	return (int)((const blob<N> *)a)->key - (int)((const blob<N> *)b)->key;
}

int swaps_seen;
int swap_size_seen;
void count_swap(void *a, void *b, int size)
{
	swaps_seen++;
	swap_size_seen = size;
	unsigned char t[64];
	__builtin_memcpy(t, a, size);
	__builtin_memcpy(a, b, size);
	__builtin_memcpy(b, t, size);
}

/* Sorts random arrays of elements of N bytes and checks the order and that
 * every element arrives whole. */
template <size_t N> void check_sort_of_size(std::mt19937 &rng)
{
	for (size_t num : {0u, 1u, 2u, 3u, 7u, 64u, 501u}) {
		std::vector<blob<N>> v(num);
		for (auto &e : v) {
			e.key = rng() % 50;
			for (auto &c : e.rest)
				c = e.key ^ 0x5a;
		}
		auto ref = v;
		sort(v.data(), num, sizeof(blob<N>), cmp_blob<N>, nullptr);
		for (size_t i = 1; i < num; i++)
			ASSERT_LE(v[i - 1].key, v[i].key) << N;
		for (auto &e : v)
			for (auto c : e.rest)
				ASSERT_EQ(c, e.key ^ 0x5a) << "element torn, size " << N;
		std::vector<int> a, b;
		for (auto &e : v)
			a.push_back(e.key);
		for (auto &e : ref)
			b.push_back(e.key);
		std::stable_sort(b.begin(), b.end());
		ASSERT_EQ(a, b);
	}
}
} // namespace

TEST(array_sort, orders_elements_of_every_size_class)
{
	std::mt19937 rng(3);
	check_sort_of_size<1>(rng);
	check_sort_of_size<3>(rng);
	check_sort_of_size<4>(rng);
	check_sort_of_size<6>(rng);
	check_sort_of_size<8>(rng);
	check_sort_of_size<12>(rng);
	check_sort_of_size<24>(rng);
	check_sort_of_size<33>(rng);

	int five[] = {3, 1, 4, 1, 5};
	sort(five, 5, sizeof(int), cmp_int, nullptr);
	EXPECT_EQ(std::vector<int>(five, five + 5), (std::vector<int>{1, 1, 3, 4, 5}));
}

TEST(array_sort, user_swap_and_context_forms)
{
	std::vector<int> v = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
	swaps_seen = 0;
	sort(v.data(), v.size(), sizeof(int), cmp_int, count_swap);
	EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
	EXPECT_GT(swaps_seen, 0);
	EXPECT_EQ(swap_size_seen, 4);

	/* Descending through the context pointer. */
	int direction = -1;
	std::mt19937 rng(1);
	std::vector<long> w(300);
	for (auto &x : w)
		x = rng() % 1000;
	sort_r(w.data(), w.size(), sizeof(long),
	       [](const void *a, const void *b, const void *priv) {
		       long x = *(const long *)a, y = *(const long *)b;
		       return *(const int *)priv * ((x > y) - (x < y));
	       },
	       nullptr, &direction);
	EXPECT_TRUE(std::is_sorted(w.rbegin(), w.rend()));
}

TEST(binary_search, finds_every_present_key_and_rejects_absent_ones)
{
	static int calls;
	auto cmp = [](const void *k, const void *e) {
		calls++;
		return cmp_int(k, e);
	};
	calls = 0;
	int key = 1;
	EXPECT_EQ(bsearch(&key, nullptr, 0, sizeof(int), cmp), nullptr);
	EXPECT_EQ(calls, 0);
	for (int n = 1; n < 40; n++) {
		std::vector<int> v(n);
		for (int i = 0; i < n; i++)
			v[i] = 2 * i + 1;
		for (int k = 0; k <= 2 * n + 1; k++) {
			int *found = (int *)bsearch(&k, v.data(), n, sizeof(int), cmp);
			if (k % 2 && k < 2 * n)
				ASSERT_TRUE(found && *found == k) << n << " " << k;
			else
				ASSERT_EQ(found, nullptr) << n << " " << k;
		}
	}
}

TEST(linear_range, selectors_and_values_on_the_example_range)
{
	const struct linear_range r = LINEAR_RANGE(1000, 0, 10, 100);
	unsigned int sel = 99, val;
	bool found = true;
	struct {
		unsigned int val;
		bool high;
		int ret;
		unsigned int sel;
		bool found;
	} cases[] = {
		{1250, false, 0, 2, true},   {1250, true, 0, 3, true},   {5000, false, 0, 10, false},
		{900, false, -EINVAL, 99, false}, {1000, false, 0, 0, true}, {2000, true, 0, 10, true},
		{2001, true, -EINVAL, 99, false}, {900, true, 0, 0, false}, {1300, true, 0, 3, true},
	};
	for (auto &tc : cases) {
		sel = 99;
		found = !tc.found;
		int ret = tc.high ? linear_range_get_selector_high(&r, tc.val, &sel, &found)
				  : linear_range_get_selector_low(&r, tc.val, &sel, &found);
		EXPECT_EQ(ret, tc.ret) << tc.val << (tc.high ? " high" : " low");
		EXPECT_EQ(sel, tc.sel) << tc.val;
		EXPECT_EQ(found, tc.found) << tc.val;
	}
	EXPECT_EQ(linear_range_get_value(&r, 11, &val), -EINVAL);
	EXPECT_EQ(linear_range_get_value(&r, 3, &val), 0);
	EXPECT_EQ(val, 1300u);
	EXPECT_EQ(linear_range_get_max_value(&r), 2000u);
	EXPECT_EQ(linear_range_values_in_range(&r), 11u);
	EXPECT_EQ(linear_range_values_in_range(nullptr), 0u);
	linear_range_get_selector_within(&r, 1, &sel);
	EXPECT_EQ(sel, 0u);
	linear_range_get_selector_within(&r, 99999, &sel);
	EXPECT_EQ(sel, 10u);
	linear_range_get_selector_within(&r, 1399, &sel);
	EXPECT_EQ(sel, 3u);
	const struct linear_range flat = LINEAR_RANGE(500, 4, 6, 0);
	EXPECT_EQ(linear_range_get_selector_high(&flat, 500, &sel, &found), 0);
	EXPECT_EQ(sel, 6u);
	EXPECT_EQ(linear_range_get_selector_low(&flat, 500, &sel, &found), 0);
	EXPECT_EQ(sel, 4u);
}

TEST(linear_range, arrays_pick_the_first_matching_range)
{
	const struct linear_range rs[] = {
		LINEAR_RANGE(0, 0, 3, 10),    /* 0..30 */
		LINEAR_RANGE(100, 4, 7, 50),  /* 100..250 */
		LINEAR_RANGE(1000, 8, 8, 0),  /* 1000 */
	};
	unsigned int val, sel;
	bool found;
	EXPECT_EQ(linear_range_values_in_range_array(rs, 3), 9u);
	EXPECT_EQ(linear_range_values_in_range_array(rs, 0), 0u);
	EXPECT_EQ(linear_range_values_in_range_array(nullptr, 3), 0u);
	EXPECT_EQ(linear_range_get_value_array(rs, 3, 5, &val), 0);
	EXPECT_EQ(val, 150u);
	EXPECT_EQ(linear_range_get_value_array(rs, 3, 9, &val), -EINVAL);
	EXPECT_EQ(linear_range_get_selector_low_array(rs, 3, 160, &sel, &found), 0);
	EXPECT_TRUE(found);
	EXPECT_EQ(sel, 5u);
	/* 50 lies in a gap: the first range accepts it as its top, unfound. */
	EXPECT_EQ(linear_range_get_selector_low_array(rs, 2, 50, &sel, &found), 0);
	EXPECT_FALSE(found);
	EXPECT_EQ(sel, 3u);
}

TEST(int_math, gcd_lcm_sqrt_pow_tables)
{
	struct {
		unsigned long a, b, gcd, lcm, lcm_nz;
	} g[] = {
		{0, 5, 5, 0, 5}, {5, 0, 5, 0, 5}, {0, 0, 0, 0, 0}, {12, 18, 6, 36, 36}, {4, 6, 2, 12, 12},
		{0, 7, 7, 0, 7}, {1, 1, 1, 1, 1}, {17, 5, 1, 85, 85}, {1UL << 40, 1UL << 20, 1UL << 20, 1UL << 40, 1UL << 40},
		{48, 180, 12, 720, 720}, {7, 0, 7, 0, 7},
	};
	for (auto &t : g) {
		EXPECT_EQ(gcd(t.a, t.b), t.gcd) << t.a << "," << t.b;
		EXPECT_EQ(lcm(t.a, t.b), t.lcm) << t.a << "," << t.b;
		EXPECT_EQ(lcm_not_zero(t.a, t.b), t.lcm_nz) << t.a << "," << t.b;
	}
	std::mt19937_64 rng(8);
	for (int i = 0; i < 2000; i++) {
		unsigned long a = rng() >> (rng() % 64), b = rng() >> (rng() % 64);
		ASSERT_EQ(gcd(a, b), std::gcd(a, b)) << a << "," << b;
	}

	struct {
		unsigned long x, root;
	} s[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {17, 4},
		 {~0UL, 0xffffffffUL}, {0xfffffffe00000001UL, 0xffffffffUL}, {0xfffffffe00000000UL, 0xfffffffeUL}};
	for (auto &t : s)
		EXPECT_EQ(int_sqrt(t.x), t.root) << t.x;
	for (int i = 0; i < 2000; i++) {
		unsigned long x = rng() >> (rng() % 64);
		unsigned long r = int_sqrt(x);
		ASSERT_LE((unsigned __int128)r * r, x);
		ASSERT_GT((unsigned __int128)(r + 1) * (r + 1), x);
	}

	EXPECT_EQ(int_pow(3, 0), 1u);
	EXPECT_EQ(int_pow(0, 0), 1u);
	EXPECT_EQ(int_pow(2, 63), 1ULL << 63);
	EXPECT_EQ(int_pow(2, 64), 0u);
	EXPECT_EQ(int_pow(10, 19), 10000000000000000000ULL);
	EXPECT_EQ(int_pow(3, 41), 18026252303461234787ULL); /* 3^41 mod 2^64 */

	u64 rem;
	EXPECT_EQ(iter_div_u64_rem(2500000123ULL, 1000000000, &rem), 2u);
	EXPECT_EQ(rem, 500000123u);
	EXPECT_EQ(iter_div_u64_rem(5, 7, &rem), 0u);
	EXPECT_EQ(rem, 5u);
}

TEST(int_math, rational_best_approximation_table)
{
	struct {
		unsigned long n, d, maxn, maxd, bn, bd;
	} t[] = {
		{31415, 10000, 255, 255, 245, 78}, {31415, 10000, 10, 10, 3, 1}, {1, 3, 10, 10, 1, 3},
		{5, 1000, 255, 255, 1, 200},       {0, 5, 10, 10, 0, 1},         {7, 1, 5, 5, 5, 1},
		{1, 1000, 255, 255, 0, 1},         {3, 7, 100, 100, 3, 7},      {1234, 5678, 1000, 1000, 153, 704},
	};
	for (auto &c : t) {
		unsigned long bn = 0, bd = 0;
		rational_best_approximation(c.n, c.d, c.maxn, c.maxd, &bn, &bd);
		EXPECT_EQ(bn, c.bn) << c.n << "/" << c.d << " within " << c.maxn << "/" << c.maxd;
		EXPECT_EQ(bd, c.bd) << c.n << "/" << c.d << " within " << c.maxn << "/" << c.maxd;
	}
	/* Against brute force: nothing within the bounds is closer. */
	std::mt19937 rng(2);
	for (int i = 0; i < 200; i++) {
		unsigned long n = 1 + rng() % 100000, d = 1 + rng() % 100000, maxn = 1 + rng() % 60,
			      maxd = 1 + rng() % 60;
		unsigned long bn, bd;
		rational_best_approximation(n, d, maxn, maxd, &bn, &bd);
		ASSERT_LE(bn, maxn);
		ASSERT_LE(bd, maxd);
		long double target = (long double)n / d;
		long double err = bd ? fabsl((long double)bn / bd - target) : INFINITY;
		for (unsigned long q = 1; q <= maxd; q++) {
			unsigned long p = std::min<unsigned long>(maxn, (unsigned long)llroundl(target * q));
			ASSERT_GE(fabsl((long double)p / q - target) + 1e-12L, err)
				<< n << "/" << d << " bounds " << maxn << "/" << maxd << " got " << bn << "/" << bd
				<< " but " << p << "/" << q << " is closer";
		}
	}
}

TEST(int_math, reciprocal_constants_divide_exactly)
{
	struct reciprocal_value r1 = reciprocal_value(1);
	EXPECT_EQ(r1.m, 1u);
	EXPECT_EQ(r1.sh1, 0);
	EXPECT_EQ(r1.sh2, 0);
	struct reciprocal_value r7 = reciprocal_value(7);
	EXPECT_EQ(r7.m, 613566757u);
	EXPECT_EQ(r7.sh1, 1);
	EXPECT_EQ(r7.sh2, 2);
	std::mt19937 rng(4);
	for (u32 d : {1u, 2u, 3u, 7u, 10u, 64u, 641u, 1000000007u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
		struct reciprocal_value R = reciprocal_value(d);
		for (int i = 0; i < 2000; i++) {
			u32 a = i < 3 ? (u32[]){0u, 0xffffffffu, d}[i] : (u32)rng();
			ASSERT_EQ(reciprocal_divide(a, R), a / d) << a << " / " << d;
		}
	}
	/* The advanced form: mhigh and shift give a / d for 32-bit a. */
	for (u32 d : {3u, 7u, 10u, 1000u, 0x7fffffffu}) {
		struct reciprocal_value_adv R = reciprocal_value_adv(d, 32);
		for (int i = 0; i < 2000; i++) {
			u32 a = rng();
			unsigned __int128 m = R.m + (R.is_wide_m ? (1ULL << 32) : 0);
			u32 q = (u32)((m * a) >> (32 + R.sh));
			ASSERT_EQ(q, a / d) << a << " / " << d;
		}
	}
	host_take_log();
	int warns = host_warn_count();
	(void)reciprocal_value_adv(0x80000001u, 32);
	EXPECT_EQ(host_warn_count(), warns + 1);
	EXPECT_NE(host_take_log().find("ceil(log2(0x80000001)) == 32, reciprocal_value_adv doesn't support such divisor"),
		  std::string::npos);
}
