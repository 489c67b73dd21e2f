// SPDX-License-Identifier: GPL-2.0
/*
 * Generic radix trees. The root word is the top node's address with the
 * depth in its low 3 bits (nodes are pages, so those bits are free); depth d
 * covers byte offsets below 2^(12 + 9d).
 */
#include <tarvo/generic-radix-tree.h>
#include <tarvo/atomic.h>

#define GENRADIX_ARY (PAGE_SIZE / sizeof(struct genradix_node *))
#define GENRADIX_ARY_SHIFT 9
#define GENRADIX_DEPTH_MASK 7UL

struct genradix_node {
	union {
		struct genradix_node *children[GENRADIX_ARY];
		u8 data[PAGE_SIZE];
	};
};

static_assert(sizeof(struct genradix_node) == PAGE_SIZE);
static_assert(GENRADIX_ARY == 1U << GENRADIX_ARY_SHIFT);

static inline int genradix_depth_shift(unsigned int depth)
{
	return PAGE_SHIFT + GENRADIX_ARY_SHIFT * depth;
}

/* Bytes covered by a tree of this depth (or by one child of a node one level up). */
static inline size_t genradix_depth_size(unsigned int depth)
{
	return 1UL << genradix_depth_shift(depth);
}

static inline unsigned int genradix_root_to_depth(struct genradix_root *r)
{
	return (unsigned long)r & GENRADIX_DEPTH_MASK;
}

static inline struct genradix_node *genradix_root_to_node(struct genradix_root *r)
{
	return (struct genradix_node *)((unsigned long)r & ~GENRADIX_DEPTH_MASK);
}

/* Index of the highest set bit, -1 for 0. */
static inline int genradix_ilog2(size_t v)
{
	return v ? 63 - __builtin_clzl(v) : -1;
}

static struct genradix_node *genradix_alloc_node(gfp_t gfp_mask)
{
	struct page *page = alloc_pages(gfp_mask | __GFP_ZERO, 0);

	return page ? (struct genradix_node *)page_address(page) : nullptr;
}

static void genradix_free_node(struct genradix_node *node)
{
	if (node)
		__free_pages(virt_to_page(node), 0);
}

void *__genradix_ptr(struct __genradix *radix, size_t offset)
{
	struct genradix_root *r = READ_ONCE(radix->root);
	struct genradix_node *n = genradix_root_to_node(r);
	unsigned int level = genradix_root_to_depth(r);

	if (genradix_ilog2(offset) >= genradix_depth_shift(level))
		return nullptr;

	for (;;) {
		if (!n)
			return nullptr;
		if (!level)
			break;

		level--;
		n = READ_ONCE(n->children[offset >> genradix_depth_shift(level)]);
		offset &= genradix_depth_size(level) - 1;
	}

	return &n->data[offset];
}

void *__genradix_ptr_alloc(struct __genradix *radix, size_t offset, gfp_t gfp_mask)
{
	struct genradix_root *v = READ_ONCE(radix->root);
	struct genradix_node *n, *new_node = nullptr;
	unsigned int level;

	/* Grow the tree until it covers offset. */
	for (;;) {
		struct genradix_root *r = v, *new_root;

		n = genradix_root_to_node(r);
		level = genradix_root_to_depth(r);

		if (n && genradix_ilog2(offset) < genradix_depth_shift(level))
			break;

		if (!new_node) {
			new_node = genradix_alloc_node(gfp_mask);
			if (!new_node)
				return nullptr;
		}

		new_node->children[0] = n;
		new_root = (struct genradix_root *)((unsigned long)new_node | (n ? level + 1 : 0));

		if (__atomic_compare_exchange_n(&radix->root, &v, new_root, false, __ATOMIC_RELEASE,
						__ATOMIC_RELAXED)) {
			v = new_root;
			new_node = nullptr;
		} else {
			/* Lost the race: keep the page for the next try. */
			new_node->children[0] = nullptr;
		}
	}

	while (level--) {
		struct genradix_node **p = &n->children[offset >> genradix_depth_shift(level)];

		offset &= genradix_depth_size(level) - 1;

		n = READ_ONCE(*p);
		if (!n) {
			if (!new_node) {
				new_node = genradix_alloc_node(gfp_mask);
				if (!new_node)
					return nullptr;
			}

			struct genradix_node *expected = nullptr;
			if (__atomic_compare_exchange_n(p, &expected, new_node, false, __ATOMIC_RELEASE,
							__ATOMIC_RELAXED)) {
				n = new_node;
				new_node = nullptr;
			} else {
				/* Somebody else installed it first: use theirs. */
				n = expected;
			}
		}
	}

	genradix_free_node(new_node);

	return &n->data[offset];
}

void *__genradix_iter_peek(struct genradix_iter *iter, struct __genradix *radix, size_t objs_per_page)
{
	struct genradix_root *r;
	struct genradix_node *n;
	unsigned int level, i;

	if (iter->offset == SIZE_MAX)
		return nullptr;

restart:
	r = READ_ONCE(radix->root);
	if (!r)
		return nullptr;

	n = genradix_root_to_node(r);
	level = genradix_root_to_depth(r);

	if (genradix_ilog2(iter->offset) >= genradix_depth_shift(level))
		return nullptr;

	while (level) {
		level--;

		i = (iter->offset >> genradix_depth_shift(level)) & (GENRADIX_ARY - 1);

		while (!READ_ONCE(n->children[i])) {
			size_t objs_per_ptr = genradix_depth_size(level);

			if (iter->offset + objs_per_ptr < iter->offset) {
				iter->offset = SIZE_MAX;
				iter->pos = SIZE_MAX;
				return nullptr;
			}

			i++;
			iter->offset = round_down(iter->offset + objs_per_ptr, objs_per_ptr);
			iter->pos = (iter->offset >> PAGE_SHIFT) * objs_per_page;
			if (i == GENRADIX_ARY)
				goto restart;
		}

		n = READ_ONCE(n->children[i]);
	}

	return &n->data[iter->offset & (PAGE_SIZE - 1)];
}

static void genradix_free_recurse(struct genradix_node *n, unsigned int level)
{
	if (level) {
		for (unsigned int i = 0; i < GENRADIX_ARY; i++)
			if (n->children[i])
				genradix_free_recurse(n->children[i], level - 1);
	}

	genradix_free_node(n);
}

int __genradix_prealloc(struct __genradix *radix, size_t size, gfp_t gfp_mask)
{
	for (size_t offset = 0; offset < size; offset += PAGE_SIZE) {
		if (!__genradix_ptr_alloc(radix, offset, gfp_mask))
			return -ENOMEM;
		/* The last page of the address space ends the walk. */
		if (offset > SIZE_MAX - PAGE_SIZE)
			break;
	}

	return 0;
}

void __genradix_free(struct __genradix *radix)
{
	struct genradix_root *r = __atomic_exchange_n(&radix->root, nullptr, __ATOMIC_SEQ_CST);

	if (r)
		genradix_free_recurse(genradix_root_to_node(r), genradix_root_to_depth(r));
}
