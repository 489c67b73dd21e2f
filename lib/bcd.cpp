// SPDX-License-Identifier: GPL-2.0
/* Binary-coded decimal bytes, as real-time clocks keep them. */
#include <tarvo/bcd.h>

unsigned int _bcd2bin(u8 val)
{
	return (val & 0x0f) + (val >> 4) * 10;
}

u8 _bin2bcd(unsigned int val)
{
	return (u8)(((val / 10) << 4) + val % 10);
}
