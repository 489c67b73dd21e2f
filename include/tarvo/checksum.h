/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The Internet checksum (16-bit one's-complement sum): a 32-bit running
 * partial sum that is folded to 16 bits at the end. Any value congruent
 * modulo 0xffff to the true sum is a valid partial sum, so partial sums of
 * pieces may be combined with end-around carry in any order.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

typedef u32 __wsum;
typedef u16 __sum16;

struct in6_addr;

extern "C" {
__wsum csum_partial(const void *buff, int len, __wsum sum);
__sum16 ip_compute_csum(const void *buff, int len);
/* Copy and sum in one pass; the sum is seeded with 0xffffffff so that a
 * successful result is never 0, which is kept for "fault". */
__wsum csum_partial_copy_generic(const void *src, void *dst, int len);
__wsum csum_partial_copy_nocheck(const void *src, void *dst, int len);
__wsum csum_and_copy_from_user(const void __user *src, void *dst, int len);
__wsum csum_and_copy_to_user(const void *src, void __user *dst, int len);
__sum16 csum_ipv6_magic(const struct in6_addr *saddr, const struct in6_addr *daddr, u32 len, u8 proto,
			__wsum sum);
}

static inline u32 csum_ror32(u32 word, unsigned int shift)
{
	return (word >> (shift & 31)) | (word << ((-shift) & 31));
}

/* Fold a partial sum to 16 bits and complement it. */
static inline __sum16 csum_fold(__wsum csum)
{
	u32 sum = csum;
	sum = (sum & 0xffff) + (sum >> 16);
	sum = (sum & 0xffff) + (sum >> 16);
	return (__sum16)~sum;
}

static inline __wsum csum_unfold(__sum16 n) { return (__wsum)n; }

static inline __wsum csum_add(__wsum csum, __wsum addend)
{
	u32 res = csum + addend;
	return res + (res < addend);
}

static inline __wsum csum_sub(__wsum csum, __wsum addend) { return csum_add(csum, ~addend); }

/* A piece that starts at an odd offset of the stream has its bytes in the
 * other halves of the 16-bit words: rotate its sum by 8 bits. */
static inline __wsum csum_shift(__wsum sum, size_t offset)
{
	if (offset & 1)
		return csum_ror32(sum, 8);
	return sum;
}

static inline __wsum csum_block_add(__wsum csum, __wsum csum2, size_t offset)
{
	return csum_add(csum, csum_shift(csum2, offset));
}

static inline __wsum csum_block_sub(__wsum csum, __wsum csum2, size_t offset)
{
	return csum_block_add(csum, ~csum2, offset);
}
