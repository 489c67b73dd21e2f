/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Division by a run-time constant through a multiply and shifts: compute
 * the constants once with reciprocal_value(d), then reciprocal_divide(a, R)
 * gives a / d for any 32-bit a.
 */
#include <tarvo/types.h>

struct reciprocal_value {
	u32 m;
	u8 sh1, sh2;
};

/* For callers that can use a 33-bit multiplier or need fewer bits of
 * precision than 32. */
struct reciprocal_value_adv {
	u32 m;
	u8 sh, exp;
	bool is_wide_m;
};

extern "C" {
struct reciprocal_value reciprocal_value(u32 d);
struct reciprocal_value_adv reciprocal_value_adv(u32 d, u8 prec);
}

static inline u32 reciprocal_divide(u32 a, struct reciprocal_value R)
{
	u32 t = (u32)(((u64)a * R.m) >> 32);
	return (t + ((a - t) >> R.sh1)) >> R.sh2;
}
