/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * CRC-32 with the IEEE 802.3 polynomial in both bit orders and with the
 * Castagnoli polynomial (CRC-32C), least significant bit first. No initial
 * or final inversion is applied: callers pass ~0 and invert the result
 * where their format says so.
 */
#include <tarvo/types.h>

#define CRC32_POLY_LE 0xedb88320
#define CRC32_POLY_BE 0x04c11db7
#define CRC32C_POLY_LE 0x82f63b78

extern "C" {
extern const u32 crc32table_le[8][256];
extern const u32 crc32table_be[8][256];
extern const u32 crc32ctable_le[8][256];

u32 crc32_le(u32 crc, const void *p, size_t len);
u32 crc32_be(u32 crc, const void *p, size_t len);
u32 __crc32c_le(u32 crc, const void *p, size_t len);
/* The CRC of data followed by @len zero bytes, given the CRC of the data. */
u32 crc32_le_shift(u32 crc, size_t len);
u32 __crc32c_le_shift(u32 crc, size_t len);
u32 crc32_body(u32 crc, const u8 *buf, size_t len, const u32 (*tab)[256]);
u32 crc32_generic_shift(u32 crc, size_t len, u32 polynomial);
}

#define crc32(seed, data, length) crc32_le(seed, (const unsigned char *)(data), length)

/* The CRC of A followed by B, from the CRCs of A and of B (both started at 0). */
static inline u32 crc32_le_combine(u32 crc1, u32 crc2, size_t len2)
{
	return crc32_le_shift(crc1, len2) ^ crc2;
}

static inline u32 __crc32c_le_combine(u32 crc1, u32 crc2, size_t len2)
{
	return __crc32c_le_shift(crc1, len2) ^ crc2;
}
