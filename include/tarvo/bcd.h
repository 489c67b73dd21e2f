/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

extern "C" {
/* Nibbles above 9 are not refused: 0xff gives 165. */
unsigned int _bcd2bin(u8 val);
/* 100 and more give a high nibble above 9. */
u8 _bin2bcd(unsigned int val);
}
