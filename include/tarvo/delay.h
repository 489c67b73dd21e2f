/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

extern unsigned long loops_per_jiffy;
extern "C" void __udelay(unsigned long usecs);
extern "C" void __ndelay(unsigned long nsecs);
#define udelay(n) __udelay(n)
#define ndelay(n) __ndelay(n)
static inline void mdelay(unsigned long n)
{
	while (n--)
		udelay(1000);
}
