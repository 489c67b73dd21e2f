// SPDX-License-Identifier: GPL-2.0
/*
 * User-memory copies, clearing and the string helpers. Ranges are checked
 * against the top of the user address space before any access; the
 * accesses run inside the user-access window and a fault only ends them.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <asm/cpufeature.h>
#include <asm/string.h>

unsigned long _copy_from_user(void *to, const void __user *from, unsigned long n)
{
	unsigned long res = n;
	if (likely(access_ok(from, n))) {
		barrier_nospec();
		res = raw_copy_from_user(to, from, n);
	}
	/* A short copy leaves no stale bytes in the kernel buffer. */
	if (unlikely(res))
		memset((char *)to + (n - res), 0, res);
	return res;
}

unsigned long _copy_to_user(void __user *to, const void *from, unsigned long n)
{
	if (likely(access_ok(to, n)))
		return raw_copy_to_user(to, from, n);
	return n;
}

unsigned long __clear_user(void __user *to, unsigned long n)
{
	__uaccess_begin();
	unsigned long left = clear_user_select(to, n);
	user_access_end();
	return left;
}

/* Interrupt and NMI context: a page that is not present ends the copy, and
 * nothing sleeps. */
unsigned long copy_from_user_nmi(void *to, const void __user *from, unsigned long n)
{
	if (!access_ok(from, n))
		return n;
	pagefault_disable();
	unsigned long ret = raw_copy_from_user(to, from, n);
	pagefault_enable();
	return ret;
}

long copy_from_user_nofault(void *dst, const void __user *src, size_t size)
{
	if (!access_ok(src, size))
		return -EFAULT;
	pagefault_disable();
	barrier_nospec();
	unsigned long left = raw_copy_from_user(dst, src, size);
	pagefault_enable();
	return left ? -EFAULT : 0;
}

long copy_to_user_nofault(void __user *dst, const void *src, size_t size)
{
	if (!access_ok(dst, size))
		return -EFAULT;
	pagefault_disable();
	unsigned long left = raw_copy_to_user(dst, src, size);
	pagefault_enable();
	return left ? -EFAULT : 0;
}

#define ONE_BYTES 0x0101010101010101UL
#define HIGH_BYTES 0x8080808080808080UL

/* Non-zero when c holds a zero byte; the lowest 0x80 marks the first. */
static inline unsigned long has_zero(unsigned long c)
{
	return (c + 0xfefefefefefefeffUL) & ~c & HIGH_BYTES;
}

/* 0xff in every byte before the first zero byte. */
static inline unsigned long bytes_before_zero(unsigned long mask)
{
	return ((mask - 1) & ~mask) >> 7;
}

static inline unsigned long zero_byte_index(unsigned long mask)
{
	return (bytes_before_zero(mask) * 0x0001020304050608UL) >> 56;
}

/* The first n bytes of a little-endian word. */
static inline unsigned long low_bytes_mask(unsigned long n)
{
	return n >= 8 ? ~0UL : (1UL << (8 * n)) - 1;
}

/* Inside the window; max bytes may be read from src, count is what the
 * caller's buffer holds. */
static __always_inline long do_strncpy_from_user(char *dst, const char __user *src, unsigned long count,
						 unsigned long max)
{
	unsigned long res = 0;

	while (max >= sizeof(unsigned long)) {
		unsigned long c, mask;
		unsafe_get_user_ulong(c, src + res, byte_at_a_time);
		mask = has_zero(c);
		if (mask) {
			unsigned long keep = bytes_before_zero(mask);
			c &= keep;
			__builtin_memcpy(dst + res, &c, sizeof(c));
			return res + zero_byte_index(mask);
		}
		__builtin_memcpy(dst + res, &c, sizeof(c));
		res += sizeof(unsigned long);
		max -= sizeof(unsigned long);
	}

byte_at_a_time:
	while (max) {
		char c;
		unsafe_get_user_u8(c, src + res, efault);
		dst[res] = c;
		if (!c)
			return res;
		res++;
		max--;
	}
	/* The caller's buffer is full: report its length, unterminated. */
	if (res >= count)
		return res;
	/* The string runs into the end of the user address space. */
efault:
	return -EFAULT;
}

long strncpy_from_user(char *dst, const char __user *src, long count)
{
	unsigned long limit = TASK_SIZE_MAX, addr = (unsigned long)src;

	if (count <= 0)
		return 0;
	if (addr >= limit)
		return -EFAULT;
	unsigned long max = min(limit - addr, (unsigned long)count);
	if (!access_ok(src, max))
		return -EFAULT;
	__uaccess_begin_nospec();
	long ret = do_strncpy_from_user(dst, src, count, max);
	user_access_end();
	return ret;
}

/* Inside the window. Aligned word reads never cross a page, so no read
 * faults beyond the page that holds the end of the string. */
static __always_inline long do_strnlen_user(const char __user *src, unsigned long count, unsigned long max)
{
	unsigned long align = (unsigned long)src & (sizeof(unsigned long) - 1);
	unsigned long res = 0, c, mask;

	src -= align;
	max += align;
	unsafe_get_user_ulong(c, src, efault);
	/* The bytes before the start must not end the string. */
	c |= low_bytes_mask(align);

	for (;;) {
		mask = has_zero(c);
		if (mask)
			return res + zero_byte_index(mask) + 1 - align;
		res += sizeof(unsigned long);
		if (max <= sizeof(unsigned long))
			break;
		max -= sizeof(unsigned long);
		unsafe_get_user_ulong(c, src + res, efault);
	}
	res -= align;
	if (res >= count)
		return count + 1;
	return 0;
efault:
	return 0;
}

long strnlen_user(const char __user *str, long count)
{
	unsigned long limit = TASK_SIZE_MAX, addr = (unsigned long)str;

	if (count <= 0)
		return 0;
	if (addr >= limit)
		return 0;
	unsigned long max = min(limit - addr, (unsigned long)count);
	if (!access_ok(str, max))
		return 0;
	__uaccess_begin_nospec();
	long ret = do_strnlen_user(str, count, max);
	user_access_end();
	return ret;
}

long strncpy_from_user_nofault(char *dst, const void __user *unsafe_addr, long count)
{
	if (count <= 0)
		return 0;
	pagefault_disable();
	long ret = strncpy_from_user(dst, (const char __user *)unsafe_addr, count);
	pagefault_enable();
	/* Always terminated; the length counts the NUL. */
	if (ret >= count) {
		ret = count;
		dst[ret - 1] = '\0';
	} else if (ret >= 0) {
		ret++;
	}
	return ret;
}

long strnlen_user_nofault(const void __user *unsafe_addr, long count)
{
	pagefault_disable();
	long ret = strnlen_user((const char __user *)unsafe_addr, count);
	pagefault_enable();
	return ret;
}

int check_zeroed_user(const void __user *from, size_t size)
{
	unsigned long val;
	unsigned long align = (unsigned long)from & (sizeof(unsigned long) - 1);

	if (unlikely(size == 0))
		return 1;
	from = (const char __user *)from - align;
	size += align;
	if (!access_ok(from, size))
		return -EFAULT;

	__uaccess_begin_nospec();
	unsafe_get_user_ulong(val, from, efault);
	val &= ~low_bytes_mask(align);
	while (size > sizeof(unsigned long)) {
		if (unlikely(val))
			goto done;
		from = (const char __user *)from + sizeof(unsigned long);
		size -= sizeof(unsigned long);
		unsafe_get_user_ulong(val, from, efault);
	}
	if (size < sizeof(unsigned long))
		val &= low_bytes_mask(size);
done:
	user_access_end();
	return val == 0;
efault:
	user_access_end();
	return -EFAULT;
}

/*
 * A copy to persistent memory: the bulk goes around the cache, and the
 * pieces written with ordinary stores (an unaligned head, a tail that is
 * not a whole word, or a short copy not exactly one aligned 4-byte store)
 * are written back here.
 */
long __copy_user_flushcache(void *dst, const void __user *src, unsigned size)
{
	unsigned long flushed, dest = (unsigned long)dst;
	long rc = __copy_user_nocache(dst, src, size);

	if (size < 8) {
		if (!IS_ALIGNED(dest, 4) || size != 4)
			clean_cache_range(dst, size);
	} else {
		if (!IS_ALIGNED(dest, 8)) {
			dest = ALIGN(dest, (unsigned long)boot_cpu_data.x86_clflush_size);
			clean_cache_range(dst, 1);
		}
		flushed = dest - (unsigned long)dst;
		if (size > flushed && !IS_ALIGNED(size - flushed, 8))
			clean_cache_range((char *)dst + size - 1, 1);
	}
	return rc;
}
