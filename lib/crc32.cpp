// SPDX-License-Identifier: GPL-2.0
/*
 * Table-driven CRC-32, eight bytes per step ("slicing by 8"). Table k of a
 * set gives the register after one byte followed by k zero bytes, so eight
 * independent lookups advance the register over eight bytes. The tables
 * are computed by the compiler from the polynomials.
 */
#include <tarvo/crc32.h>
#include <tarvo/compiler.h>

namespace {

struct crc32_tables {
	u32 t[8][256];
};

constexpr u32 bswap32_const(u32 v)
{
	return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

constexpr crc32_tables make_le_tables(u32 poly)
{
	crc32_tables tab{};

	for (u32 i = 0; i < 256; i++) {
		u32 crc = i;
		for (int j = 0; j < 8; j++)
			crc = (crc >> 1) ^ ((crc & 1) ? poly : 0);
		tab.t[0][i] = crc;
	}
	for (int k = 1; k < 8; k++)
		for (u32 i = 0; i < 256; i++)
			tab.t[k][i] = (tab.t[k - 1][i] >> 8) ^ tab.t[0][tab.t[k - 1][i] & 0xff];
	return tab;
}

/*
 * Most significant bit first. Stored byte-swapped: with the register
 * swapped too, a big-endian step has the same shape as a little-endian one,
 * so one worker serves both.
 */
constexpr crc32_tables make_be_tables(u32 poly)
{
	crc32_tables tab{};

	for (u32 i = 0; i < 256; i++) {
		u32 crc = i << 24;
		for (int j = 0; j < 8; j++)
			crc = (crc << 1) ^ ((crc & 0x80000000u) ? poly : 0);
		tab.t[0][i] = crc;
	}
	for (int k = 1; k < 8; k++)
		for (u32 i = 0; i < 256; i++)
			tab.t[k][i] = (tab.t[k - 1][i] << 8) ^ tab.t[0][tab.t[k - 1][i] >> 24];
	for (int k = 0; k < 8; k++)
		for (u32 i = 0; i < 256; i++)
			tab.t[k][i] = bswap32_const(tab.t[k][i]);
	return tab;
}

constexpr crc32_tables le_tables = make_le_tables(CRC32_POLY_LE);
constexpr crc32_tables be_tables = make_be_tables(CRC32_POLY_BE);
constexpr crc32_tables c_tables = make_le_tables(CRC32C_POLY_LE);

static_assert(le_tables.t[0][1] == 0x77073096);
static_assert(be_tables.t[0][1] == bswap32_const(0x04c11db7));
static_assert(c_tables.t[0][1] == 0xf26b8303);

} // namespace

/* The exported tables: 2048 constants each, copied out of the computed sets. */
#define E1(T, n) T.t[(n) / 256][(n) % 256]
#define E4(T, n) E1(T, n), E1(T, n + 1), E1(T, n + 2), E1(T, n + 3)
#define E16(T, n) E4(T, n), E4(T, n + 4), E4(T, n + 8), E4(T, n + 12)
#define E64(T, n) E16(T, n), E16(T, n + 16), E16(T, n + 32), E16(T, n + 48)
#define E256(T, n) E64(T, n), E64(T, n + 64), E64(T, n + 128), E64(T, n + 192)
#define E2048(T) E256(T, 0), E256(T, 256), E256(T, 512), E256(T, 768), \
	E256(T, 1024), E256(T, 1280), E256(T, 1536), E256(T, 1792)

extern "C" {
__aligned(64) constinit const u32 crc32table_le[8][256] = { E2048(le_tables) };
__aligned(64) constinit const u32 crc32table_be[8][256] = { E2048(be_tables) };
__aligned(64) constinit const u32 crc32ctable_le[8][256] = { E2048(c_tables) };
}

static inline u32 load_le32(const u8 *p)
{
	u32 v;
	__builtin_memcpy(&v, p, sizeof(v));
	return v;
}

extern "C" u32 crc32_body(u32 crc, const u8 *buf, size_t len, const u32 (*tab)[256])
{
#define DO_CRC(x) (crc = t0[(crc ^ (x)) & 255] ^ (crc >> 8))
	const u32 *t0 = tab[0], *t1 = tab[1], *t2 = tab[2], *t3 = tab[3];
	const u32 *t4 = tab[4], *t5 = tab[5], *t6 = tab[6], *t7 = tab[7];
	size_t rem_len;
	u32 q;

	/* Single bytes up to a 4-byte boundary. */
	while (len && ((unsigned long)buf & 3)) {
		DO_CRC(*buf++);
		len--;
	}

	rem_len = len & 7;
	for (len >>= 3; len; len--) {
		q = crc ^ load_le32(buf);
		crc = t7[q & 255] ^ t6[(q >> 8) & 255] ^ t5[(q >> 16) & 255] ^ t4[(q >> 24) & 255];
		q = load_le32(buf + 4);
		crc ^= t3[q & 255] ^ t2[(q >> 8) & 255] ^ t1[(q >> 16) & 255] ^ t0[(q >> 24) & 255];
		buf += 8;
	}

	for (len = rem_len; len; len--)
		DO_CRC(*buf++);
	return crc;
#undef DO_CRC
}

extern "C" u32 crc32_le(u32 crc, const void *p, size_t len)
{
	return crc32_body(crc, (const u8 *)p, len, crc32table_le);
}

extern "C" u32 __crc32c_le(u32 crc, const void *p, size_t len)
{
	return crc32_body(crc, (const u8 *)p, len, crc32ctable_le);
}

extern "C" u32 crc32_be(u32 crc, const void *p, size_t len)
{
	/* Work on the byte-swapped register; see the big-endian tables. */
	crc = __builtin_bswap32(crc);
	crc = crc32_body(crc, (const u8 *)p, len, crc32table_be);
	return __builtin_bswap32(crc);
}

/* x * y modulo the (reflected) polynomial, in GF(2). */
static u32 gf2_multiply(u32 x, u32 y, u32 modulus)
{
	u32 product = (x & 1) ? y : 0;

	for (int i = 0; i < 31; i++) {
		product = (product >> 1) ^ ((product & 1) ? modulus : 0);
		x >>= 1;
		product ^= (x & 1) ? y : 0;
	}
	return product;
}

/*
 * Appending n zero bytes multiplies the register by x^(8n): the odd bytes
 * are shifted in one bit at a time, whole words by repeated squaring of
 * x^32, so the cost is logarithmic in @len.
 */
extern "C" u32 crc32_generic_shift(u32 crc, size_t len, u32 polynomial)
{
	u32 power = polynomial; /* x^32 modulo the polynomial */

	for (size_t i = 0; i < 8 * (len & 3); i++)
		crc = (crc >> 1) ^ ((crc & 1) ? polynomial : 0);

	len >>= 2;
	if (!len)
		return crc;
	for (;;) {
		if (len & 1)
			crc = gf2_multiply(crc, power, polynomial);
		len >>= 1;
		if (!len)
			break;
		power = gf2_multiply(power, power, polynomial);
	}
	return crc;
}

extern "C" u32 crc32_le_shift(u32 crc, size_t len)
{
	return crc32_generic_shift(crc, len, CRC32_POLY_LE);
}

extern "C" u32 __crc32c_le_shift(u32 crc, size_t len)
{
	return crc32_generic_shift(crc, len, CRC32C_POLY_LE);
}
