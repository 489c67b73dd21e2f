/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

static inline constexpr bool is_power_of_2(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }
static inline constexpr int ilog2(unsigned long n) { return n ? 63 - __builtin_clzl(n) : -1; }
static inline constexpr unsigned long roundup_pow_of_two(unsigned long n)
{
	return n <= 1 ? 1 : 1UL << (64 - __builtin_clzl(n - 1));
}
static inline constexpr unsigned long rounddown_pow_of_two(unsigned long n) { return n ? 1UL << ilog2(n) : 0; }
/* Smallest order such that 2^order pages hold size bytes. */
static inline constexpr int get_order(unsigned long size)
{
	return size <= 4096 ? 0 : ilog2((size - 1) >> 12) + 1;
}
#define roundup(x, y) ((((x) + ((y) - 1)) / (y)) * (y))
#define offset_in_page(p) ((unsigned long)(p) & 4095UL)
