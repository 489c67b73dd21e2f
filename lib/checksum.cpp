// SPDX-License-Identifier: GPL-2.0
/*
 * Internet checksum arithmetic in portable C: 64-bit words added with
 * end-around carry, folded to a 32-bit partial sum at the end. The user
 * variants copy with the ordinary user-copy routines and report a fault as
 * a result of 0, which no successful sum takes.
 */
#include <tarvo/checksum.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>

static inline u64 add64_with_carry(u64 a, u64 b)
{
	u64 res = a + b;
	return res + (res < b);
}

static inline u32 from64to32(u64 x)
{
	x = (x & 0xffffffff) + (x >> 32);
	x = (x & 0xffffffff) + (x >> 32);
	return (u32)x;
}

static inline u32 from32to16(u32 x)
{
	x = (x & 0xffff) + (x >> 16);
	x = (x & 0xffff) + (x >> 16);
	return x;
}

static inline u64 load64(const unsigned char *p)
{
	u64 v;
	__builtin_memcpy(&v, p, sizeof(v));
	return v;
}

/* Words are summed as they lie in memory (little-endian), which gives the
 * checksum in network order after folding. */
__wsum csum_partial(const void *buff, int len, __wsum sum)
{
	const unsigned char *p = (const unsigned char *)buff;
	u64 acc = sum;
	bool odd = (unsigned long)p & 1;

	if (len <= 0)
		return sum;
	if (odd) {
		/* Sum from the even address below; the byte swap at the end
		 * undoes the shift, and the rotation keeps the seed in step. */
		acc = csum_ror32(sum, 8);
		acc += (u64)*p << 8;
		p++;
		len--;
	}

	while (len >= 64) {
		for (int w = 0; w < 8; w++)
			acc = add64_with_carry(acc, load64(p + 8 * w));
		p += 64;
		len -= 64;
	}
	if (len & 32) {
		for (int w = 0; w < 4; w++)
			acc = add64_with_carry(acc, load64(p + 8 * w));
		p += 32;
	}
	if (len & 16) {
		acc = add64_with_carry(acc, load64(p));
		acc = add64_with_carry(acc, load64(p + 8));
		p += 16;
	}
	if (len & 8) {
		acc = add64_with_carry(acc, load64(p));
		p += 8;
	}
	if (len & 7) {
		/* The last bytes as the low bytes of one word; nothing beyond
		 * the buffer is read. */
		u64 tail = 0;
		for (int b = 0; b < (len & 7); b++)
			tail |= (u64)p[b] << (8 * b);
		acc = add64_with_carry(acc, tail);
	}

	u32 result = from64to32(acc);
	if (odd) {
		result = from32to16(result);
		result = ((result >> 8) & 0xff) | ((result & 0xff) << 8);
	}
	return result;
}

__sum16 ip_compute_csum(const void *buff, int len)
{
	return csum_fold(csum_partial(buff, len, 0));
}

__wsum csum_partial_copy_generic(const void *src, void *dst, int len)
{
	if (len <= 0)
		return ~0U;
	memcpy(dst, src, len);
	return csum_partial(dst, len, ~0U);
}

__wsum csum_partial_copy_nocheck(const void *src, void *dst, int len)
{
	return csum_partial_copy_generic(src, dst, len);
}

__wsum csum_and_copy_from_user(const void __user *src, void *dst, int len)
{
	if (len < 0 || !access_ok(src, (unsigned long)len))
		return 0;
	if (raw_copy_from_user(dst, src, len))
		return 0;
	return csum_partial(dst, len, ~0U);
}

__wsum csum_and_copy_to_user(const void *src, void __user *dst, int len)
{
	if (len < 0 || !access_ok(dst, (unsigned long)len))
		return 0;
	__wsum sum = csum_partial(src, len, ~0U);
	if (raw_copy_to_user(dst, src, len))
		return 0;
	return sum;
}

__sum16 csum_ipv6_magic(const struct in6_addr *saddr, const struct in6_addr *daddr, u32 len, u8 proto,
			__wsum sum)
{
	const unsigned char *s = (const unsigned char *)saddr;
	const unsigned char *d = (const unsigned char *)daddr;
	u64 rest = (u64)__builtin_bswap32(len) + ((u64)proto << 8) + sum;

	rest = add64_with_carry(rest, load64(s));
	rest = add64_with_carry(rest, load64(s + 8));
	rest = add64_with_carry(rest, load64(d));
	rest = add64_with_carry(rest, load64(d + 8));
	return csum_fold(from64to32(rest));
}
