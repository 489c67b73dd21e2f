// SPDX-License-Identifier: GPL-2.0
/*
 * Bottom-up heapsort of an array in place. Heapsort rather than quicksort:
 * no recursion, no memory and no quadratic worst case, which matters more
 * here than the constant factor. Not stable.
 *
 * Offsets are kept in bytes so that finding a parent needs no division by
 * the element size.
 */
#include <tarvo/sort.h>
#include <tarvo/compiler.h>

namespace {

typedef u32 __attribute__((may_alias)) u32_alias;
typedef u64 __attribute__((may_alias)) u64_alias;

enum swap_kind {
	SWAP_USER,     /* the caller's swap_r */
	SWAP_WRAPPED,  /* the caller's plain swap, through sort() */
	SWAP_WORDS_64,
	SWAP_WORDS_32,
	SWAP_BYTES,
};

/* What sort() hands to sort_r as its context. */
struct wrapper {
	cmp_func_t cmp;
	swap_func_t swap;
};

/* Unaligned loads are cheap on this processor, so only the size decides. */
bool size_is_multiple(size_t size, unsigned char align)
{
	return ((unsigned char)size & (align - 1)) == 0;
}

/* Exchange word by word, from the end towards the start. */
void swap_words_32(void *a, void *b, size_t n)
{
	do {
		u32 t = *(u32_alias *)((char *)a + (n -= 4));
		*(u32_alias *)((char *)a + n) = *(u32_alias *)((char *)b + n);
		*(u32_alias *)((char *)b + n) = t;
	} while (n);
}

void swap_words_64(void *a, void *b, size_t n)
{
	do {
		u64 t = *(u64_alias *)((char *)a + (n -= 8));
		*(u64_alias *)((char *)a + n) = *(u64_alias *)((char *)b + n);
		*(u64_alias *)((char *)b + n) = t;
	} while (n);
}

void swap_bytes(void *a, void *b, size_t n)
{
	do {
		char t = ((char *)a)[--n];
		((char *)a)[n] = ((char *)b)[n];
		((char *)b)[n] = t;
	} while (n);
}

struct sorter {
	swap_kind kind;
	cmp_r_func_t cmp;
	swap_r_func_t swap;
	const void *priv;

	void do_swap(void *a, void *b, size_t size) const
	{
		switch (kind) {
		case SWAP_WORDS_64:
			swap_words_64(a, b, size);
			break;
		case SWAP_WORDS_32:
			swap_words_32(a, b, size);
			break;
		case SWAP_BYTES:
			swap_bytes(a, b, size);
			break;
		case SWAP_WRAPPED:
			((const struct wrapper *)priv)->swap(a, b, (int)size);
			break;
		case SWAP_USER:
			swap(a, b, (int)size, priv);
			break;
		}
	}

	int do_cmp(const void *a, const void *b) const
	{
		if (!cmp)
			return ((const struct wrapper *)priv)->cmp(a, b);
		return cmp(a, b, priv);
	}
};

/* Parent of byte offset i: (i - size) / 2 rounded down to a multiple of
 * size, using only the size's lowest set bit. */
inline size_t parent(size_t i, unsigned int lsbit, size_t size)
{
	i -= size;
	i -= size & -(i & lsbit);
	return i / 2;
}

void heapsort(char *base, size_t num, size_t size, const sorter &s)
{
	size_t n = num * size, a = (num / 2) * size;
	const unsigned int lsbit = size & -size;

	for (;;) {
		size_t b, c, d;

		if (a) {
			a -= size; /* building the heap */
		} else {
			n -= size; /* taking the largest off the end */
			if (!n)
				break;
			s.do_swap(base, base + n, size);
		}

		/*
		 * Sift element a down bottom-up: go to the leaf along the path
		 * of larger children with one comparison per level, then climb
		 * back to where a belongs. Most elements belong near the
		 * bottom, so this takes about half the comparisons of the
		 * usual sift.
		 */
		for (b = a; c = 2 * b + size, (d = c + size) < n;)
			b = s.do_cmp(base + c, base + d) >= 0 ? c : d;
		if (d == n) /* a lone left child at the very bottom */
			b = c;

		while (b != a && s.do_cmp(base + a, base + b) >= 0)
			b = parent(b, lsbit, size);
		/* Rotate: everything on the path from b up to a moves up one. */
		c = b;
		while (b != a) {
			b = parent(b, lsbit, size);
			s.do_swap(base + b, base + c, size);
		}
	}
}

swap_kind builtin_swap(size_t size)
{
	if (size_is_multiple(size, 8))
		return SWAP_WORDS_64;
	if (size_is_multiple(size, 4))
		return SWAP_WORDS_32;
	return SWAP_BYTES;
}

} // namespace

extern "C" {

void sort_r(void *base, size_t num, size_t size, cmp_r_func_t cmp_func, swap_r_func_t swap_func,
	    const void *priv)
{
	if (num < 2 || size == 0)
		return;
	sorter s = {swap_func ? SWAP_USER : builtin_swap(size), cmp_func, swap_func, priv};
	heapsort((char *)base, num, size, s);
}

void sort(void *base, size_t num, size_t size, cmp_func_t cmp_func, swap_func_t swap_func)
{
	struct wrapper w = {cmp_func, swap_func};

	if (num < 2 || size == 0)
		return;
	sorter s = {swap_func ? SWAP_WRAPPED : builtin_swap(size), nullptr, nullptr, &w};
	heapsort((char *)base, num, size, s);
}

} // extern "C"
