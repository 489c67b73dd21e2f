/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Integer helpers: divisors, multiples, roots and powers. */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

extern "C" {
unsigned long gcd(unsigned long a, unsigned long b) __attribute__((const));
unsigned long lcm(unsigned long a, unsigned long b) __attribute__((const));
unsigned long lcm_not_zero(unsigned long a, unsigned long b) __attribute__((const));
/* Floor of the square root. */
unsigned long int_sqrt(unsigned long x);
u32 int_sqrt64(u64 x);
/* base to the power exp, modulo 2^64. */
u64 int_pow(u64 base, unsigned int exp);
/* Division by repeated subtraction, for quotients known to be small. */
u32 iter_div_u64_rem(u64 dividend, u32 divisor, u64 *remainder);
void rational_best_approximation(unsigned long given_numerator, unsigned long given_denominator,
				 unsigned long max_numerator, unsigned long max_denominator,
				 unsigned long *best_numerator, unsigned long *best_denominator);
}

#define __iter_div_u64_rem iter_div_u64_rem
