/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* CRC-16 CCITT: least significant bit first (0x8408) and most significant first (0x1021). */
#include <tarvo/types.h>

extern "C" {
extern const u16 crc_ccitt_table[256];
extern const u16 crc_ccitt_false_table[256];
u16 crc_ccitt(u16 crc, const u8 *buffer, size_t len);
u16 crc_ccitt_false(u16 crc, const u8 *buffer, size_t len);
}

static inline u16 crc_ccitt_byte(u16 crc, const u8 c)
{
	return (crc >> 8) ^ crc_ccitt_table[(crc ^ c) & 0xff];
}

static inline u16 crc_ccitt_false_byte(u16 crc, const u8 c)
{
	return (crc << 8) ^ crc_ccitt_false_table[(crc >> 8) ^ c];
}
