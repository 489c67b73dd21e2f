// SPDX-License-Identifier: GPL-2.0
/* Constants for dividing by a run-time constant with a multiply. */
#include <tarvo/reciprocal_div.h>
#include <tarvo/bitops.h>
#include <tarvo/kernel.h>
#include <tarvo/bug.h>

extern "C" {

struct reciprocal_value reciprocal_value(u32 d)
{
	struct reciprocal_value R;
	u64 m;
	int l;

	l = fls(d - 1);
	m = ((1ULL << 32) * ((1ULL << l) - d));
	m /= d;
	++m;
	R.m = (u32)m;
	R.sh1 = min(l, 1);
	R.sh2 = max(l - 1, 0);
	return R;
}

struct reciprocal_value_adv reciprocal_value_adv(u32 d, u8 prec)
{
	struct reciprocal_value_adv R;
	u32 l, post_shift;
	u128 mhigh, mlow;

	/* ceil(log2(d)) */
	l = fls(d - 1);
	/* A divisor above 2^31 needs a 33-bit shift that callers can't do. */
	WARN(l == 32, "ceil(log2(0x%08x)) == 32, %s doesn't support such divisor", d, __func__);
	post_shift = l;
	/*
	 * 2^(32 + l) reaches 2^64 for such divisors; work in 128 bits so the
	 * result is still defined (if of no use) instead of shifting a 64-bit
	 * value by its own width.
	 */
	mlow = (u128)1 << (32 + l);
	mlow /= d;
	mhigh = ((u128)1 << (32 + l)) + ((u128)1 << (32 + l - prec));
	mhigh /= d;

	for (; post_shift > 0; post_shift--) {
		u128 lo = mlow >> 1, hi = mhigh >> 1;

		if (lo >= hi)
			break;

		mlow = lo;
		mhigh = hi;
	}

	R.m = (u32)mhigh;
	R.sh = post_shift;
	R.exp = l;
	R.is_wide_m = mhigh > U32_MAX;

	return R;
}

} // extern "C"
