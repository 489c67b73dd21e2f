/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * List LRUs: lists of reclaimable objects kept per memory node, so that a
 * shrinker counts and scans exactly the objects of one node. Objects carry
 * an embedded list link; walks hand each object to an isolate callback whose
 * verdict says what the walk does next.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/spinlock.h>
#include <tarvo/gfp.h>

enum lru_status {
	LRU_REMOVED,		/* isolated by the callback */
	LRU_REMOVED_RETRY,	/* isolated, and the lock was dropped and retaken */
	LRU_ROTATE,		/* move to the tail of the list */
	LRU_SKIP,		/* leave it where it is */
	LRU_RETRY,		/* the lock was dropped, nothing isolated */
};

struct list_lru_one {
	struct list_head list;
	long nr_items;
};

struct list_lru_node {
	spinlock_t lock;
	struct list_lru_one lru;
	long nr_items;
};

struct mem_cgroup;
struct shrinker;
struct lock_class_key;

struct list_lru {
	struct list_lru_node *node;
	int shrinker_id;
	bool memcg_aware;
};

typedef enum lru_status (*list_lru_walk_cb)(struct list_head *item, struct list_lru_one *list, spinlock_t *lock,
					    void *cb_arg);

extern "C" {
int __list_lru_init(struct list_lru *lru, bool memcg_aware, struct lock_class_key *key, struct shrinker *shrinker);
void list_lru_destroy(struct list_lru *lru);
bool list_lru_add(struct list_lru *lru, struct list_head *item);
bool list_lru_del(struct list_lru *lru, struct list_head *item);
unsigned long list_lru_count_one(struct list_lru *lru, int nid, struct mem_cgroup *memcg);
unsigned long list_lru_count_node(struct list_lru *lru, int nid);
void list_lru_isolate(struct list_lru_one *list, struct list_head *item);
void list_lru_isolate_move(struct list_lru_one *list, struct list_head *item, struct list_head *head);
unsigned long list_lru_walk_one(struct list_lru *lru, int nid, struct mem_cgroup *memcg, list_lru_walk_cb isolate,
				void *cb_arg, unsigned long *nr_to_walk);
unsigned long list_lru_walk_one_irq(struct list_lru *lru, int nid, struct mem_cgroup *memcg,
				    list_lru_walk_cb isolate, void *cb_arg, unsigned long *nr_to_walk);
unsigned long list_lru_walk_node(struct list_lru *lru, int nid, list_lru_walk_cb isolate, void *cb_arg,
				 unsigned long *nr_to_walk);
}

static inline int list_lru_init(struct list_lru *lru) { return __list_lru_init(lru, false, nullptr, nullptr); }
static inline int list_lru_init_memcg(struct list_lru *lru, struct shrinker *shrinker)
{
	return __list_lru_init(lru, true, nullptr, shrinker);
}
