// SPDX-License-Identifier: GPL-2.0
/*
 * SipHash-2-4 and its faster hash-table sibling, SipHash-1-3 truncated to
 * 32 bits. Messages are little-endian 64-bit words; the last word carries
 * the length in its top byte and the 0..7 tail bytes below it. The
 * fixed-length forms feed their words straight in, without a buffer, and
 * give the same result as hashing the same bytes.
 */
#include <tarvo/siphash.h>

static __always_inline u64 rol64(u64 word, unsigned int shift)
{
	return (word << (shift & 63)) | (word >> ((-shift) & 63));
}

namespace {

struct sip_state {
	u64 v0, v1, v2, v3;

	explicit sip_state(u64 k0, u64 k1)
		: v0(SIPHASH_CONST_0 ^ k0), v1(SIPHASH_CONST_1 ^ k1), v2(SIPHASH_CONST_2 ^ k0),
		  v3(SIPHASH_CONST_3 ^ k1)
	{
	}

	__always_inline void round()
	{
		v0 += v1; v1 = rol64(v1, 13); v1 ^= v0; v0 = rol64(v0, 32);
		v2 += v3; v3 = rol64(v3, 16); v3 ^= v2;
		v0 += v3; v3 = rol64(v3, 21); v3 ^= v0;
		v2 += v1; v1 = rol64(v1, 17); v1 ^= v2; v2 = rol64(v2, 32);
	}

	template <int C> __always_inline void absorb(u64 m)
	{
		v3 ^= m;
		for (int i = 0; i < C; i++)
			round();
		v0 ^= m;
	}

	template <int D> __always_inline u64 finish()
	{
		v2 ^= 0xff;
		for (int i = 0; i < D; i++)
			round();
		return (v0 ^ v1) ^ (v2 ^ v3);
	}
};

/* Little-endian loads of any alignment; the compiler makes them one move. */
__always_inline u64 get_le64(const u8 *p)
{
	u64 v = 0;

	for (int i = 7; i >= 0; i--)
		v = v << 8 | p[i];
	return v;
}

/* The 0..7 tail bytes, read byte by byte so nothing past the end is touched. */
__always_inline u64 get_tail(const u8 *p, size_t left)
{
	u64 v = 0;

	while (left--)
		v = v << 8 | p[left];
	return v;
}

template <int C, int D> u64 sip_bytes(const void *data, size_t len, u64 k0, u64 k1)
{
	const u8 *p = static_cast<const u8 *>(data);
	const u8 *end = p + (len - (len % sizeof(u64)));
	sip_state s(k0, k1);
	u64 b = ((u64)len) << 56;

	for (; p != end; p += 8)
		s.absorb<C>(get_le64(p));
	b |= get_tail(p, len & 7);
	s.absorb<C>(b);
	return s.finish<D>();
}

} // namespace

u64 __siphash_unaligned(const void *data, size_t len, const siphash_key_t *key)
{
	return sip_bytes<2, 4>(data, len, key->key[0], key->key[1]);
}

u64 siphash_1u64(u64 first, const siphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<2>(first);
	s.absorb<2>(8ULL << 56);
	return s.finish<4>();
}

u64 siphash_2u64(u64 first, u64 second, const siphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<2>(first);
	s.absorb<2>(second);
	s.absorb<2>(16ULL << 56);
	return s.finish<4>();
}

u64 siphash_3u64(u64 first, u64 second, u64 third, const siphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<2>(first);
	s.absorb<2>(second);
	s.absorb<2>(third);
	s.absorb<2>(24ULL << 56);
	return s.finish<4>();
}

u64 siphash_4u64(u64 first, u64 second, u64 third, u64 forth, const siphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<2>(first);
	s.absorb<2>(second);
	s.absorb<2>(third);
	s.absorb<2>(forth);
	s.absorb<2>(32ULL << 56);
	return s.finish<4>();
}

u64 siphash_1u32(u32 first, const siphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<2>(4ULL << 56 | first);
	return s.finish<4>();
}

u64 siphash_3u32(u32 first, u32 second, u32 third, const siphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<2>((u64)second << 32 | first);
	s.absorb<2>(12ULL << 56 | third);
	return s.finish<4>();
}

u32 __hsiphash_unaligned(const void *data, size_t len, const hsiphash_key_t *key)
{
	return (u32)sip_bytes<1, 3>(data, len, key->key[0], key->key[1]);
}

u32 hsiphash_1u32(u32 first, const hsiphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<1>(4ULL << 56 | first);
	return (u32)s.finish<3>();
}

u32 hsiphash_2u32(u32 first, u32 second, const hsiphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<1>((u64)second << 32 | first);
	s.absorb<1>(8ULL << 56);
	return (u32)s.finish<3>();
}

u32 hsiphash_3u32(u32 first, u32 second, u32 third, const hsiphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<1>((u64)second << 32 | first);
	s.absorb<1>(12ULL << 56 | third);
	return (u32)s.finish<3>();
}

u32 hsiphash_4u32(u32 first, u32 second, u32 third, u32 forth, const hsiphash_key_t *key)
{
	sip_state s(key->key[0], key->key[1]);

	s.absorb<1>((u64)second << 32 | first);
	s.absorb<1>((u64)forth << 32 | third);
	s.absorb<1>(16ULL << 56);
	return (u32)s.finish<3>();
}
