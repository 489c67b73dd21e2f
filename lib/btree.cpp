// SPDX-License-Identifier: GPL-2.0
/*
 * B+ tree with fixed-size nodes.
 *
 * A node is 16 words: the first no_longs words hold no_pairs keys of
 * keylen words each, the next no_pairs words the values. Keys descend
 * within a node; entries fill it from position 0 and the first NULL value
 * ends the filled part. In an inner node value n is a child and key n a
 * lower bound of that child's keys, so entry 0 leads to the largest keys.
 * Nodes are never topped up from a neighbour: after a removal a node is
 * merged with a neighbour when both fit in one node.
 */
#include <tarvo/btree.h>
#include <tarvo/kernel.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>

#define NODESIZE 128
#define NODE_LONGS (NODESIZE / sizeof(long))

static struct kmem_cache *btree_cachep;

struct btree_geo btree_geo32 = { .keylen = 1, .no_pairs = NODE_LONGS / 2, .no_longs = NODE_LONGS / 2 };
struct btree_geo btree_geo64 = { .keylen = 1, .no_pairs = NODE_LONGS / 2, .no_longs = NODE_LONGS / 2 };
struct btree_geo btree_geo128 = { .keylen = 2, .no_pairs = NODE_LONGS / 3, .no_longs = 2 * (NODE_LONGS / 3) };

void *btree_alloc(gfp_t gfp_mask, void *pool_data)
{
	return kmem_cache_alloc(btree_cachep, gfp_mask);
}

void btree_free(void *element, void *pool_data)
{
	kmem_cache_free(btree_cachep, element);
}

static unsigned long *btree_node_alloc(struct btree_head *head, gfp_t gfp)
{
	unsigned long *node = (unsigned long *)mempool_alloc(head->mempool, gfp);

	if (likely(node))
		memset(node, 0, NODESIZE);
	return node;
}

static int longcmp(const unsigned long *l1, const unsigned long *l2, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		if (l1[i] < l2[i])
			return -1;
		if (l1[i] > l2[i])
			return 1;
	}
	return 0;
}

static void longcpy(unsigned long *dest, const unsigned long *src, size_t n)
{
	for (size_t i = 0; i < n; i++)
		dest[i] = src[i];
}

/* Decrement a multi-word key; the last word is the least significant. */
static void dec_key(struct btree_geo *geo, unsigned long *key)
{
	for (int i = geo->keylen - 1; i >= 0; i--) {
		if (key[i]--)
			break;
	}
}

static bool keyzero(struct btree_geo *geo, const unsigned long *key)
{
	for (int i = 0; i < geo->keylen; i++)
		if (key[i])
			return false;
	return true;
}

static unsigned long *bkey(struct btree_geo *geo, unsigned long *node, int n)
{
	return &node[n * geo->keylen];
}

static void *bval(struct btree_geo *geo, unsigned long *node, int n)
{
	return (void *)node[geo->no_longs + n];
}

static unsigned long *bchild(struct btree_geo *geo, unsigned long *node, int n)
{
	return (unsigned long *)bval(geo, node, n);
}

static void setkey(struct btree_geo *geo, unsigned long *node, int n, const unsigned long *key)
{
	longcpy(bkey(geo, node, n), key, geo->keylen);
}

static void setval(struct btree_geo *geo, unsigned long *node, int n, void *val)
{
	node[geo->no_longs + n] = (unsigned long)val;
}

static void clearpair(struct btree_geo *geo, unsigned long *node, int n)
{
	for (int i = 0; i < geo->keylen; i++)
		bkey(geo, node, n)[i] = 0;
	node[geo->no_longs + n] = 0;
}

static void copypair(struct btree_geo *geo, unsigned long *dst, int d, unsigned long *src, int s)
{
	setkey(geo, dst, d, bkey(geo, src, s));
	setval(geo, dst, d, bval(geo, src, s));
}

static int keycmp(struct btree_geo *geo, unsigned long *node, int pos, const unsigned long *key)
{
	return longcmp(bkey(geo, node, pos), key, geo->keylen);
}

/* The first entry whose key is at most @key, or no_pairs. */
static int getpos(struct btree_geo *geo, unsigned long *node, const unsigned long *key)
{
	int i;

	for (i = 0; i < geo->no_pairs; i++)
		if (keycmp(geo, node, i, key) <= 0)
			break;
	return i;
}

/* The first empty entry from @start on, or no_pairs. */
static int getfill(struct btree_geo *geo, unsigned long *node, int start)
{
	int i;

	for (i = start; i < geo->no_pairs; i++)
		if (!bval(geo, node, i))
			break;
	return i;
}

static void __btree_init(struct btree_head *head)
{
	head->node = nullptr;
	head->height = 0;
}

void btree_init_mempool(struct btree_head *head, mempool_t *mempool)
{
	__btree_init(head);
	head->mempool = mempool;
}

int btree_init(struct btree_head *head)
{
	__btree_init(head);
	head->mempool = mempool_create(0, btree_alloc, btree_free, nullptr);
	return head->mempool ? 0 : -ENOMEM;
}

void btree_destroy(struct btree_head *head)
{
	if (head->node)
		mempool_free(head->node, head->mempool);
	mempool_destroy(head->mempool);
	head->mempool = nullptr;
	head->node = nullptr;
}

void *btree_last(struct btree_head *head, struct btree_geo *geo, unsigned long *key)
{
	unsigned long *node = head->node;

	if (head->height == 0)
		return nullptr;
	for (int height = head->height; height > 1; height--)
		node = bchild(geo, node, 0);
	if (!bval(geo, node, 0))
		return nullptr;
	longcpy(key, bkey(geo, node, 0), geo->keylen);
	return bval(geo, node, 0);
}

/* The leaf entry holding @key exactly, or -1; *leaf gets the leaf. */
static int find_leaf_entry(struct btree_head *head, struct btree_geo *geo, const unsigned long *key,
			   unsigned long **leaf)
{
	unsigned long *node = head->node;

	if (head->height == 0)
		return -1;
	for (int height = head->height; height > 1; height--) {
		int i = getpos(geo, node, key);

		if (i == geo->no_pairs)
			return -1;
		node = bchild(geo, node, i);
		if (!node)
			return -1;
	}
	for (int i = 0; i < geo->no_pairs; i++) {
		if (!bval(geo, node, i))
			break;
		if (keycmp(geo, node, i, key) == 0) {
			*leaf = node;
			return i;
		}
	}
	return -1;
}

void *btree_lookup(struct btree_head *head, struct btree_geo *geo, unsigned long *key)
{
	unsigned long *leaf;
	int i = find_leaf_entry(head, geo, key, &leaf);

	return i < 0 ? nullptr : bval(geo, leaf, i);
}

int btree_update(struct btree_head *head, struct btree_geo *geo, unsigned long *key, void *val)
{
	unsigned long *leaf;
	int i = find_leaf_entry(head, geo, key, &leaf);

	if (i < 0)
		return -ENOENT;
	setval(geo, leaf, i, val);
	return 0;
}

void *btree_get_prev(struct btree_head *head, struct btree_geo *geo, unsigned long *__key)
{
	unsigned long key[NODE_LONGS], retry[NODE_LONGS];
	bool have_retry;

	if (keyzero(geo, __key) || head->height == 0)
		return nullptr;
	longcpy(key, __key, geo->keylen);
again:
	have_retry = false;
	dec_key(geo, key);
	{
		unsigned long *node = head->node;

		for (int height = head->height; height > 1; height--) {
			int i = getpos(geo, node, key);

			if (i == geo->no_pairs || !bchild(geo, node, i))
				goto miss;
			longcpy(retry, bkey(geo, node, i), geo->keylen);
			have_retry = true;
			node = bchild(geo, node, i);
		}
		for (int i = 0; i < geo->no_pairs; i++) {
			if (keycmp(geo, node, i, key) <= 0) {
				if (!bval(geo, node, i))
					goto miss;
				longcpy(__key, bkey(geo, node, i), geo->keylen);
				return bval(geo, node, i);
			}
		}
	}
miss:
	/* The lower bound followed may lie below every key of its child:
	 * look again below it. */
	if (have_retry && !keyzero(geo, retry)) {
		longcpy(key, retry, geo->keylen);
		goto again;
	}
	return nullptr;
}

/*
 * The node at @level (1: the leaves) whose range takes @key. A key below
 * everything in an inner node lowers that node's last lower bound, which
 * keeps every inner key a lower bound of its subtree.
 */
static unsigned long *find_level(struct btree_head *head, struct btree_geo *geo, const unsigned long *key,
				 int level)
{
	unsigned long *node = head->node;

	for (int height = head->height; height > level; height--) {
		int i = getpos(geo, node, key);

		if (i == geo->no_pairs || !bval(geo, node, i)) {
			BUG_ON(i == 0);
			i--;
			setkey(geo, node, i, key);
		}
		node = bchild(geo, node, i);
	}
	BUG_ON(!node);
	return node;
}

static int btree_grow(struct btree_head *head, struct btree_geo *geo, gfp_t gfp)
{
	unsigned long *node = btree_node_alloc(head, gfp);

	if (!node)
		return -ENOMEM;
	if (head->node) {
		int fill = getfill(geo, head->node, 0);

		setkey(geo, node, 0, bkey(geo, head->node, fill - 1));
		setval(geo, node, 0, head->node);
	}
	head->node = node;
	head->height++;
	return 0;
}

static void btree_shrink(struct btree_head *head, struct btree_geo *geo)
{
	unsigned long *node;

	if (head->height <= 1)
		return;
	node = head->node;
	BUG_ON(getfill(geo, node, 0) > 1);
	head->node = bchild(geo, node, 0);
	head->height--;
	mempool_free(node, head->mempool);
}

static int btree_insert_level(struct btree_head *head, struct btree_geo *geo, const unsigned long *key, void *val,
			      int level, gfp_t gfp)
{
	unsigned long *node;
	int i, pos, fill, err;

	BUG_ON(!val);
	if (head->height < level) {
		err = btree_grow(head, geo, gfp);
		if (err)
			return err;
	}
retry:
	node = find_level(head, geo, key, level);
	pos = getpos(geo, node, key);
	fill = getfill(geo, node, pos);
	/* The same key twice is a caller bug. */
	BUG_ON(pos < fill && keycmp(geo, node, pos, key) == 0);

	if (fill == geo->no_pairs) {
		unsigned long *new_node = btree_node_alloc(head, gfp);

		if (!new_node)
			return -ENOMEM;
		err = btree_insert_level(head, geo, bkey(geo, node, fill / 2 - 1), new_node, level + 1, gfp);
		if (err) {
			mempool_free(new_node, head->mempool);
			return err;
		}
		/* The larger half moves out; the rest slides to the front. */
		for (i = 0; i < fill / 2; i++) {
			copypair(geo, new_node, i, node, i);
			copypair(geo, node, i, node, i + fill / 2);
			clearpair(geo, node, i + fill / 2);
		}
		if (fill & 1) {
			copypair(geo, node, i, node, fill - 1);
			clearpair(geo, node, fill - 1);
		}
		goto retry;
	}
	BUG_ON(fill >= geo->no_pairs);

	for (i = fill; i > pos; i--)
		copypair(geo, node, i, node, i - 1);
	setkey(geo, node, pos, key);
	setval(geo, node, pos, val);
	return 0;
}

int btree_insert(struct btree_head *head, struct btree_geo *geo, unsigned long *key, void *val, gfp_t gfp)
{
	BUG_ON(!val);
	return btree_insert_level(head, geo, key, val, 1, gfp);
}

static void *btree_remove_level(struct btree_head *head, struct btree_geo *geo, const unsigned long *key,
				int level);

/* Fold @right into @left, its neighbour with the larger keys. */
static void merge(struct btree_head *head, struct btree_geo *geo, int level, unsigned long *left, int lfill,
		  unsigned long *right, int rfill, unsigned long *parent, int lpos)
{
	unsigned long key[NODE_LONGS];

	for (int i = 0; i < rfill; i++)
		copypair(geo, left, lfill + i, right, i);
	/* The merged node sits under right's key, the lower bound of both;
	 * then the entry that now leads to right goes. */
	setval(geo, parent, lpos, right);
	setval(geo, parent, lpos + 1, left);
	longcpy(key, bkey(geo, parent, lpos), geo->keylen);
	btree_remove_level(head, geo, key, level + 1);
	mempool_free(right, head->mempool);
}

static void rebalance(struct btree_head *head, struct btree_geo *geo, const unsigned long *key, int level,
		      unsigned long *child, int fill)
{
	unsigned long *parent, *left = nullptr, *right = nullptr;
	int i, no_left, no_right;

	if (fill == 0) {
		/* Nothing left here: unlink the node from its parent. */
		btree_remove_level(head, geo, key, level + 1);
		mempool_free(child, head->mempool);
		return;
	}

	parent = find_level(head, geo, key, level + 1);
	i = getpos(geo, parent, key);
	BUG_ON(bchild(geo, parent, i) != child);

	if (i > 0) {
		left = bchild(geo, parent, i - 1);
		no_left = getfill(geo, left, 0);
		if (fill + no_left <= geo->no_pairs) {
			merge(head, geo, level, left, no_left, child, fill, parent, i - 1);
			return;
		}
	}
	if (i + 1 < getfill(geo, parent, i)) {
		right = bchild(geo, parent, i + 1);
		no_right = getfill(geo, right, 0);
		if (fill + no_right <= geo->no_pairs) {
			merge(head, geo, level, child, fill, right, no_right, parent, i);
			return;
		}
	}
}

static void *btree_remove_level(struct btree_head *head, struct btree_geo *geo, const unsigned long *__key,
				int level)
{
	unsigned long key[NODE_LONGS];
	unsigned long *node;
	int i, pos, fill;
	void *ret;

	if (level > head->height) {
		/* The recursion went past the root: the tree is empty. */
		head->height = 0;
		head->node = nullptr;
		return nullptr;
	}
	/* The caller's key may live in a node this removal reshapes. */
	longcpy(key, __key, geo->keylen);

	node = find_level(head, geo, key, level);
	pos = getpos(geo, node, key);
	fill = getfill(geo, node, pos);
	if (level == 1 && (pos == fill || keycmp(geo, node, pos, key) != 0))
		return nullptr;
	ret = bval(geo, node, pos);

	for (i = pos; i < fill - 1; i++)
		copypair(geo, node, i, node, i + 1);
	clearpair(geo, node, fill - 1);

	if (fill - 1 < geo->no_pairs / 2) {
		if (level < head->height)
			rebalance(head, geo, key, level, node, fill - 1);
		else if (fill - 1 == 1)
			btree_shrink(head, geo);
	}
	return ret;
}

void *btree_remove(struct btree_head *head, struct btree_geo *geo, unsigned long *key)
{
	if (head->height == 0)
		return nullptr;
	return btree_remove_level(head, geo, key, 1);
}

int btree_merge(struct btree_head *target, struct btree_head *victim, struct btree_geo *geo, gfp_t gfp)
{
	unsigned long key[NODE_LONGS];
	int err;

	BUG_ON(target == victim);
	if (!target->node) {
		/* Nothing to merge into: take the whole tree over. */
		target->node = victim->node;
		target->height = victim->height;
		__btree_init(victim);
		return 0;
	}
	/* Largest first, each entry looked up, inserted and then removed. */
	for (;;) {
		if (!btree_last(victim, geo, key))
			break;
		void *val = btree_lookup(victim, geo, key);

		err = btree_insert(target, geo, key, val, gfp);
		if (err)
			return err;
		btree_remove(victim, geo, key);
	}
	return 0;
}

static size_t __btree_for_each(struct btree_head *head, struct btree_geo *geo, unsigned long *node,
			       unsigned long opaque, btree_visit_fn func, void *func2, bool reap, int height,
			       size_t count)
{
	for (int i = 0; i < geo->no_pairs; i++) {
		unsigned long *child = bchild(geo, node, i);

		if (!child)
			break;
		if (height > 1)
			count = __btree_for_each(head, geo, child, opaque, func, func2, reap, height - 1, count);
		else
			func(child, opaque, bkey(geo, node, i), count++, func2);
	}
	if (reap)
		mempool_free(node, head->mempool);
	return count;
}

static void empty_visit(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2)
{
}

void visitorl(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *__func)
{
	auto func = (void (*)(void *, unsigned long, unsigned long, size_t))__func;

	func(elem, opaque, *key, index);
}

void visitor32(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *__func)
{
	auto func = (void (*)(void *, unsigned long, u32, size_t))__func;

	func(elem, opaque, (u32)*key, index);
}

void visitor64(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *__func)
{
	auto func = (void (*)(void *, unsigned long, u64, size_t))__func;

	func(elem, opaque, (u64)*key, index);
}

void visitor128(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *__func)
{
	auto func = (void (*)(void *, unsigned long, u64, u64, size_t))__func;

	func(elem, opaque, key[0], key[1], index);
}

size_t btree_visitor(struct btree_head *head, struct btree_geo *geo, unsigned long opaque, btree_visit_fn func,
		     void *func2)
{
	if (!func2)
		func = empty_visit;
	if (!head->node)
		return 0;
	return __btree_for_each(head, geo, head->node, opaque, func, func2, false, head->height, 0);
}

size_t btree_grim_visitor(struct btree_head *head, struct btree_geo *geo, unsigned long opaque,
			  btree_visit_fn func, void *func2)
{
	size_t count = 0;

	if (!func2)
		func = empty_visit;
	if (head->node)
		count = __btree_for_each(head, geo, head->node, opaque, func, func2, true, head->height, 0);
	__btree_init(head);
	return count;
}

int btree_module_init(void)
{
	if (!btree_cachep)
		btree_cachep = kmem_cache_create("btree_node", NODESIZE, 0, SLAB_HWCACHE_ALIGN, nullptr);
	return btree_cachep ? 0 : -ENOMEM;
}

void btree_module_exit(void)
{
	kmem_cache_destroy(btree_cachep);
	btree_cachep = nullptr;
}

core_initcall(btree_module_init);
