/* SPDX-License-Identifier: GPL-2.0 */
/*
 * A B+ tree of fixed 128-byte nodes mapping keys of one or more words to
 * non-NULL pointers. The key width is given by a geometry passed to every
 * call. No locking inside: the caller serialises every access.
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/gfp.h>
#include <tarvo/mempool.h>

struct btree_head {
	unsigned long *node;
	mempool_t *mempool;
	int height;
};

struct btree_geo {
	int keylen;
	int no_pairs;
	int no_longs;
};

extern struct btree_geo btree_geo32;
extern struct btree_geo btree_geo64;
extern struct btree_geo btree_geo128;

/* Called for every entry by the visitors: value, opaque word, key, running
 * index and the caller's callback. */
typedef void (*btree_visit_fn)(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);

/* Adapters that hand the key to the caller's callback in its width. */
void visitorl(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);
void visitor32(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);
void visitor64(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);
void visitor128(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);

void *btree_alloc(gfp_t gfp_mask, void *pool_data);
void btree_free(void *element, void *pool_data);

void btree_init_mempool(struct btree_head *head, mempool_t *mempool);
int __must_check btree_init(struct btree_head *head);
void btree_destroy(struct btree_head *head);

void *btree_lookup(struct btree_head *head, struct btree_geo *geo, unsigned long *key);
int __must_check btree_insert(struct btree_head *head, struct btree_geo *geo, unsigned long *key, void *val,
			      gfp_t gfp);
int btree_update(struct btree_head *head, struct btree_geo *geo, unsigned long *key, void *val);
void *btree_remove(struct btree_head *head, struct btree_geo *geo, unsigned long *key);
int btree_merge(struct btree_head *target, struct btree_head *victim, struct btree_geo *geo, gfp_t gfp);
void *btree_last(struct btree_head *head, struct btree_geo *geo, unsigned long *key);
void *btree_get_prev(struct btree_head *head, struct btree_geo *geo, unsigned long *key);

size_t btree_visitor(struct btree_head *head, struct btree_geo *geo, unsigned long opaque, btree_visit_fn func,
		     void *func2);
size_t btree_grim_visitor(struct btree_head *head, struct btree_geo *geo, unsigned long opaque,
			  btree_visit_fn func, void *func2);

/* Creates the node cache; the image does it at start-up. */
int btree_module_init(void);
void btree_module_exit(void);
