// SPDX-License-Identifier: GPL-2.0
/*
 * Bit searches over maps of any size. Each scans whole words, masks the
 * first word below the start and the last word above the size, and clamps
 * its answer to the size: the size itself means "not found".
 */
#include <tarvo/bitops.h>
#include <tarvo/kernel.h>

namespace {

/* The word at index idx of the searched combination. */
template <class Fetch>
inline unsigned long find_first(Fetch fetch, unsigned long size)
{
	for (unsigned long idx = 0; idx * BITS_PER_LONG < size; idx++) {
		unsigned long val = fetch(idx);
		if (val)
			return min(idx * BITS_PER_LONG + __ffs(val), size);
	}
	return size;
}

template <class Fetch>
inline unsigned long find_next(Fetch fetch, unsigned long nbits, unsigned long start)
{
	if (unlikely(start >= nbits))
		return nbits;
	unsigned long idx = start / BITS_PER_LONG;
	unsigned long tmp = fetch(idx) & BITMAP_FIRST_WORD_MASK(start);
	while (!tmp) {
		idx++;
		if (idx * BITS_PER_LONG >= nbits)
			return nbits;
		tmp = fetch(idx);
	}
	return min(idx * BITS_PER_LONG + __ffs(tmp), nbits);
}

/* Clears the lowest set bit n times and returns the index of the next one. */
inline unsigned long fns(unsigned long word, unsigned long n)
{
	while (n--)
		word &= word - 1;
	return word ? __ffs(word) : BITS_PER_LONG;
}

template <class Fetch>
inline unsigned long find_nth(Fetch fetch, unsigned long size, unsigned long n)
{
	if (n >= size)
		return size;
	unsigned long idx;
	for (idx = 0; (idx + 1) * BITS_PER_LONG <= size; idx++) {
		unsigned long val = fetch(idx);
		unsigned long w = hweight_long(val);
		if (w > n)
			return min(idx * BITS_PER_LONG + fns(val, n), size);
		n -= w;
	}
	if (size % BITS_PER_LONG) {
		unsigned long val = fetch(idx) & BITMAP_LAST_WORD_MASK(size);
		if (hweight_long(val) > n)
			return min(idx * BITS_PER_LONG + fns(val, n), size);
	}
	return size;
}

} // namespace

extern "C" {

unsigned long _find_first_bit(const unsigned long *addr, unsigned long size)
{
	return find_first([=](unsigned long i) { return addr[i]; }, size);
}

unsigned long _find_first_and_bit(const unsigned long *addr1, const unsigned long *addr2, unsigned long size)
{
	return find_first([=](unsigned long i) { return addr1[i] & addr2[i]; }, size);
}

unsigned long _find_first_zero_bit(const unsigned long *addr, unsigned long size)
{
	return find_first([=](unsigned long i) { return ~addr[i]; }, size);
}

unsigned long _find_next_bit(const unsigned long *addr, unsigned long nbits, unsigned long start)
{
	return find_next([=](unsigned long i) { return addr[i]; }, nbits, start);
}

unsigned long _find_next_and_bit(const unsigned long *addr1, const unsigned long *addr2, unsigned long nbits,
				 unsigned long start)
{
	return find_next([=](unsigned long i) { return addr1[i] & addr2[i]; }, nbits, start);
}

unsigned long _find_next_andnot_bit(const unsigned long *addr1, const unsigned long *addr2, unsigned long nbits,
				    unsigned long start)
{
	return find_next([=](unsigned long i) { return addr1[i] & ~addr2[i]; }, nbits, start);
}

unsigned long _find_next_zero_bit(const unsigned long *addr, unsigned long nbits, unsigned long start)
{
	return find_next([=](unsigned long i) { return ~addr[i]; }, nbits, start);
}

unsigned long __find_nth_bit(const unsigned long *addr, unsigned long size, unsigned long n)
{
	return find_nth([=](unsigned long i) { return addr[i]; }, size, n);
}

unsigned long __find_nth_and_bit(const unsigned long *addr1, const unsigned long *addr2, unsigned long size,
				 unsigned long n)
{
	return find_nth([=](unsigned long i) { return addr1[i] & addr2[i]; }, size, n);
}

unsigned long __find_nth_andnot_bit(const unsigned long *addr1, const unsigned long *addr2, unsigned long size,
				    unsigned long n)
{
	return find_nth([=](unsigned long i) { return addr1[i] & ~addr2[i]; }, size, n);
}

unsigned long _find_last_bit(const unsigned long *addr, unsigned long size)
{
	if (size) {
		unsigned long val = BITMAP_LAST_WORD_MASK(size);
		unsigned long idx = (size - 1) / BITS_PER_LONG;
		do {
			val &= addr[idx];
			if (val)
				return idx * BITS_PER_LONG + __fls(val);
			val = ~0UL;
		} while (idx--);
	}
	return size;
}

unsigned long find_next_clump8(unsigned long *clump, const unsigned long *addr, unsigned long size,
			       unsigned long offset)
{
	offset = find_next_bit(addr, size, offset);
	if (offset == size)
		return size;
	offset = round_down(offset, 8);
	*clump = (addr[BIT_WORD(offset)] >> (offset % BITS_PER_LONG)) & 0xff;
	return offset;
}

} // extern "C"
