/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Generic radix trees: sparse arrays of fixed-size objects built from whole
 * pages. Leaves are pages of objects, interior nodes pages of 512 child
 * pointers; the tree grows upward on demand and shrinks only when freed.
 * Lookups take no lock and allocation is lock-free; freeing must not race
 * with anything else.
 *
 * Objects never straddle a page: an index becomes a byte offset of
 * (index / objects per page) pages plus (index % objects per page) objects.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/kernel.h>
#include <tarvo/gfp.h>
#include <tarvo/mm_types.h>

struct genradix_root;

struct __genradix {
	struct genradix_root *root;
};

#define __GENRADIX_INITIALIZER { .tree = { .root = nullptr } }

/* A typed tree: genradix_ptr() and friends know the object type. */
#define GENRADIX(_type) \
	struct { \
		struct __genradix tree; \
		_type type[0] __aligned(1); \
	}

#define DEFINE_GENRADIX(_name, _type) GENRADIX(_type) _name = __GENRADIX_INITIALIZER

#define genradix_init(_radix) \
	do { \
		(_radix)->tree.root = nullptr; \
	} while (0)

#define __genradix_cast(_radix) (__typeof__((_radix)->type[0]) *)
#define __genradix_obj_size(_radix) sizeof((_radix)->type[0])
#define __genradix_objs_per_page(_radix) (PAGE_SIZE / sizeof((_radix)->type[0]))
#define __genradix_page_remainder(_radix) (PAGE_SIZE % sizeof((_radix)->type[0]))

static inline size_t __idx_to_offset(size_t idx, size_t obj_size)
{
	BUG_ON(obj_size > PAGE_SIZE || !obj_size);

	if (obj_size & (obj_size - 1)) {
		size_t objs_per_page = PAGE_SIZE / obj_size;

		return (idx / objs_per_page) * PAGE_SIZE + (idx % objs_per_page) * obj_size;
	}
	return idx * obj_size;
}

#define __genradix_idx_to_offset(_radix, _idx) __idx_to_offset(_idx, __genradix_obj_size(_radix))

extern "C" {
void *__genradix_ptr(struct __genradix *radix, size_t offset);
void *__genradix_ptr_alloc(struct __genradix *radix, size_t offset, gfp_t gfp_mask);
struct genradix_iter;
void *__genradix_iter_peek(struct genradix_iter *iter, struct __genradix *radix, size_t objs_per_page);
int __genradix_prealloc(struct __genradix *radix, size_t size, gfp_t gfp_mask);
void __genradix_free(struct __genradix *radix);
}

/* The object at _idx, or NULL if its page was never allocated. */
#define genradix_ptr(_radix, _idx) \
	(__genradix_cast(_radix) __genradix_ptr(&(_radix)->tree, __genradix_idx_to_offset(_radix, _idx)))

/* The object at _idx, allocating pages as needed; NULL on failure. */
#define genradix_ptr_alloc(_radix, _idx, _gfp) \
	(__genradix_cast(_radix) __genradix_ptr_alloc(&(_radix)->tree, __genradix_idx_to_offset(_radix, _idx), _gfp))

struct genradix_iter {
	size_t offset;
	size_t pos;
};

#define genradix_iter_init(_radix, _idx) \
	((struct genradix_iter){ .offset = __genradix_idx_to_offset((_radix), (_idx)), .pos = (_idx) })

#define genradix_iter_peek(_iter, _radix) \
	(__genradix_cast(_radix) __genradix_iter_peek(_iter, &(_radix)->tree, __genradix_objs_per_page(_radix)))

static inline void __genradix_iter_advance(struct genradix_iter *iter, size_t obj_size)
{
	if (iter->offset + obj_size < iter->offset) {
		iter->offset = SIZE_MAX;
		iter->pos = SIZE_MAX;
		return;
	}

	iter->offset += obj_size;

	/* The next object would straddle a page: it starts on the next one. */
	if ((obj_size & (obj_size - 1)) && (iter->offset & (PAGE_SIZE - 1)) + obj_size > PAGE_SIZE)
		iter->offset = round_up(iter->offset, (size_t)PAGE_SIZE);

	iter->pos++;
}

#define genradix_iter_advance(_iter, _radix) __genradix_iter_advance(_iter, __genradix_obj_size(_radix))

#define genradix_for_each_from(_radix, _iter, _p, _start) \
	for (_iter = genradix_iter_init(_radix, _start); (_p = genradix_iter_peek(&_iter, _radix)) != nullptr; \
	     genradix_iter_advance(&_iter, _radix))

#define genradix_for_each(_radix, _iter, _p) genradix_for_each_from(_radix, _iter, _p, 0)

/* Allocate every page for objects 0.._nr. */
#define genradix_prealloc(_radix, _nr, _gfp) \
	__genradix_prealloc(&(_radix)->tree, __genradix_idx_to_offset(_radix, _nr + 1), _gfp)

#define genradix_free(_radix) __genradix_free(&(_radix)->tree)
