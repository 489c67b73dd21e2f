// SPDX-License-Identifier: GPL-2.0
/* CRC-16 CCITT in both bit orders, one table lookup per byte. */
#include <tarvo/crc-ccitt.h>

namespace {

struct crc16_table {
	u16 t[256];
};

constexpr crc16_table make_reflected(u16 poly)
{
	crc16_table tab{};
	for (u32 i = 0; i < 256; i++) {
		u32 crc = i;
		for (int j = 0; j < 8; j++)
			crc = (crc >> 1) ^ ((crc & 1) ? poly : 0);
		tab.t[i] = (u16)crc;
	}
	return tab;
}

constexpr crc16_table make_msb_first(u16 poly)
{
	crc16_table tab{};
	for (u32 i = 0; i < 256; i++) {
		u32 crc = i << 8;
		for (int j = 0; j < 8; j++)
			crc = ((crc << 1) ^ ((crc & 0x8000) ? poly : 0)) & 0xffff;
		tab.t[i] = (u16)crc;
	}
	return tab;
}

constexpr crc16_table reflected = make_reflected(0x8408);
constexpr crc16_table msb_first = make_msb_first(0x1021);
static_assert(reflected.t[1] == 0x1189 && msb_first.t[1] == 0x1021);

} // namespace

#define E1(T, n) T.t[n]
#define E4(T, n) E1(T, n), E1(T, n + 1), E1(T, n + 2), E1(T, n + 3)
#define E16(T, n) E4(T, n), E4(T, n + 4), E4(T, n + 8), E4(T, n + 12)
#define E64(T, n) E16(T, n), E16(T, n + 16), E16(T, n + 32), E16(T, n + 48)
#define E256(T) E64(T, 0), E64(T, 64), E64(T, 128), E64(T, 192)

extern "C" {
constinit const u16 crc_ccitt_table[256] = { E256(reflected) };
constinit const u16 crc_ccitt_false_table[256] = { E256(msb_first) };
}

extern "C" u16 crc_ccitt(u16 crc, const u8 *buffer, size_t len)
{
	while (len--)
		crc = crc_ccitt_byte(crc, *buffer++);
	return crc;
}

extern "C" u16 crc_ccitt_false(u16 crc, const u8 *buffer, size_t len)
{
	while (len--)
		crc = crc_ccitt_false_byte(crc, *buffer++);
	return crc;
}
