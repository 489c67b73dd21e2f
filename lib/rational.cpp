// SPDX-License-Identifier: GPL-2.0
/*
 * The best fraction within bounds for a given one, by continued fractions:
 * walk the convergents until one exceeds a bound, then take the best
 * semiconvergent between the last two if it is closer than the last
 * convergent. Clock and serial drivers use it to pick divider pairs.
 */
#include <tarvo/math.h>
#include <tarvo/kernel.h>

extern "C" void rational_best_approximation(unsigned long given_numerator, unsigned long given_denominator,
					    unsigned long max_numerator, unsigned long max_denominator,
					    unsigned long *best_numerator, unsigned long *best_denominator)
{
	unsigned long n, d, n0, d0, n1, d1, n2, d2;

	n = given_numerator;
	d = given_denominator;
	n0 = d1 = 0;
	n1 = d0 = 1;

	for (;;) {
		unsigned long dp, a;

		if (d == 0)
			break;

		/* The next term of the continued fraction. */
		dp = d;
		a = n / d;
		d = n % d;
		n = dp;

		n2 = n0 + a * n1;
		d2 = d0 + a * d1;

		/*
		 * Past a bound: the largest semiconvergent term t that fits.
		 * It is better than the last convergent when 2t > a, or when
		 * 2t == a and the remaining fraction says so.
		 */
		if ((n2 > max_numerator) || (d2 > max_denominator)) {
			unsigned long t = ULONG_MAX;

			if (d1)
				t = (max_denominator - d0) / d1;
			if (n1)
				t = min(t, (max_numerator - n0) / n1);

			if (!d1 || 2u * t > a || (2u * t == a && d0 * dp > d1 * d)) {
				n1 = n0 + t * n1;
				d1 = d0 + t * d1;
			}
			break;
		}
		n0 = n1;
		n1 = n2;
		d0 = d1;
		d1 = d2;
	}
	*best_numerator = n1;
	*best_denominator = d1;
}
