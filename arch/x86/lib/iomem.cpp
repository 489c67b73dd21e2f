// SPDX-License-Identifier: GPL-2.0
/* Copies between memory and device (I/O) memory. */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/cc_platform.h>
#include <asm/io.h>

#define movs(type, to, from) \
	asm volatile("movs" type : "=&D"(to), "=&S"(from) : "0"(to), "1"(from) : "memory")

/* The device side of each move is aligned: a byte if the address is odd,
 * a 2-byte move if it is not 4-byte aligned, then 4-byte string moves and
 * the 2- and 1-byte rest. */
static void string_memcpy_fromio(void *to, const volatile void __iomem *from, size_t n)
{
	if (unlikely(!n))
		return;
	if (n && ((unsigned long)from & 1)) {
		movs("b", to, from);
		n--;
	}
	if (n > 1 && ((unsigned long)from & 2)) {
		movs("w", to, from);
		n -= 2;
	}
	size_t words = n >> 2;
	asm volatile("rep movsl" : "+D"(to), "+S"(from), "+c"(words) : : "memory");
	if (n & 2)
		movs("w", to, from);
	if (n & 1)
		movs("b", to, from);
}

static void string_memcpy_toio(volatile void __iomem *to, const void *from, size_t n)
{
	if (unlikely(!n))
		return;
	if (n && ((unsigned long)to & 1)) {
		movs("b", to, from);
		n--;
	}
	if (n > 1 && ((unsigned long)to & 2)) {
		movs("w", to, from);
		n -= 2;
	}
	size_t words = n >> 2;
	asm volatile("rep movsl" : "+D"(to), "+S"(from), "+c"(words) : : "memory");
	if (n & 2)
		movs("w", to, from);
	if (n & 1)
		movs("b", to, from);
}

static void unrolled_memcpy_fromio(void *to, const volatile void __iomem *from, size_t n)
{
	const volatile char __iomem *in = (const volatile char __iomem *)from;
	char *out = (char *)to;
	for (size_t i = 0; i < n; ++i)
		out[i] = readb(&in[i]);
}

static void unrolled_memcpy_toio(volatile void __iomem *to, const void *from, size_t n)
{
	const char *in = (const char *)from;
	volatile char __iomem *out = (volatile char __iomem *)to;
	for (size_t i = 0; i < n; ++i)
		writeb(in[i], &out[i]);
}

static void unrolled_memset_io(volatile void __iomem *a, int b, size_t c)
{
	volatile char __iomem *mem = (volatile char __iomem *)a;
	for (size_t i = 0; i < c; ++i)
		writeb((u8)b, &mem[i]);
}

void memcpy_fromio(void *to, const volatile void __iomem *from, size_t n)
{
	if (cc_platform_has(CC_ATTR_GUEST_UNROLL_STRING_IO))
		unrolled_memcpy_fromio(to, from, n);
	else
		string_memcpy_fromio(to, from, n);
}

void memcpy_toio(volatile void __iomem *to, const void *from, size_t n)
{
	if (cc_platform_has(CC_ATTR_GUEST_UNROLL_STRING_IO))
		unrolled_memcpy_toio(to, from, n);
	else
		string_memcpy_toio(to, from, n);
}

void memset_io(volatile void __iomem *a, int b, size_t c)
{
	if (cc_platform_has(CC_ATTR_GUEST_UNROLL_STRING_IO))
		unrolled_memset_io(a, b, c);
	else
		memset((void *)a, b, c);
}

void __iowrite32_copy(void __iomem *to, const void *from, size_t count)
{
	asm volatile("rep movsl" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
}

void __ioread32_copy(void *to, const void __iomem *from, size_t count)
{
	u32 *dst = (u32 *)to;
	const volatile u32 __iomem *src = (const volatile u32 __iomem *)from;
	for (size_t i = 0; i < count; i++)
		dst[i] = readl(&src[i]);
}

void __iowrite64_copy(void __iomem *to, const void *from, size_t count)
{
	volatile u64 __iomem *dst = (volatile u64 __iomem *)to;
	const u64 *src = (const u64 *)from;
	for (size_t i = 0; i < count; i++)
		writeq(src[i], &dst[i]);
}
