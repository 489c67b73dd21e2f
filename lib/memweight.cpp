// SPDX-License-Identifier: GPL-2.0
#include <tarvo/bitmap.h>
#include <tarvo/bug.h>
#include <tarvo/kernel.h>

/* Number of set bits in a buffer of any alignment. */
extern "C" size_t memweight(const void *ptr, size_t bytes)
{
	size_t ret = 0;
	size_t longs;
	const unsigned char *bitmap = (const unsigned char *)ptr;

	for (; bytes > 0 && ((unsigned long)bitmap) % sizeof(long); bytes--, bitmap++)
		ret += hweight8(*bitmap);

	longs = bytes / sizeof(long);
	if (longs) {
		/* The word counter takes an unsigned int number of bits. */
		BUG_ON(longs >= INT_MAX / BITS_PER_LONG);
		ret += bitmap_weight((const unsigned long *)bitmap, longs * BITS_PER_LONG);
		bytes -= longs * sizeof(long);
		bitmap += longs * sizeof(long);
	}
	/* The tail: fewer than a word's bytes. */
	for (; bytes > 0; bytes--, bitmap++)
		ret += hweight8(*bitmap);

	return ret;
}
