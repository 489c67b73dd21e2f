// SPDX-License-Identifier: GPL-2.0
/*
 * List LRUs. Each node's lock guards that node's list and its count; counts
 * are read without the lock. Objects go to the list of the node their memory
 * sits on. Memory control groups do not exist yet, so every object belongs to
 * no group and lives on its node's own list, cgroup-aware or not.
 */
#include <tarvo/kernel.h>
#include <tarvo/list_lru.h>
#include <tarvo/slab.h>
#include <tarvo/nodemask.h>
#include <tarvo/bug.h>
#ifndef TARVO_HOSTED
#include <tarvo/mm_types.h>
#include <tarvo/page.h>
#endif

/* The node of the page that holds the object. */
static int item_nid(const void *item)
{
#ifndef TARVO_HOSTED
	return page_to_nid(virt_to_page(item));
#else
	return 0;
#endif
}

extern "C" int __list_lru_init(struct list_lru *lru, bool memcg_aware, struct lock_class_key *key,
			       struct shrinker *shrinker)
{
	lru->shrinker_id = -1;
	lru->memcg_aware = memcg_aware;
	lru->node = (struct list_lru_node *)kcalloc(nr_node_ids, sizeof(*lru->node), GFP_KERNEL);
	if (!lru->node)
		return -ENOMEM;
	for (unsigned int i = 0; i < nr_node_ids; i++) {
		spin_lock_init(&lru->node[i].lock);
		INIT_LIST_HEAD(&lru->node[i].lru.list);
	}
	return 0;
}

extern "C" void list_lru_destroy(struct list_lru *lru)
{
	if (!lru->node)
		return;
	kfree(lru->node);
	lru->node = nullptr;
	lru->shrinker_id = -1;
}

extern "C" bool list_lru_add(struct list_lru *lru, struct list_head *item)
{
	struct list_lru_node *nlru = &lru->node[item_nid(item)];
	spin_guard guard(&nlru->lock);
	if (!list_empty(item))
		return false;
	list_add_tail(item, &nlru->lru.list);
	nlru->lru.nr_items++;
	nlru->nr_items++;
	return true;
}

extern "C" bool list_lru_del(struct list_lru *lru, struct list_head *item)
{
	struct list_lru_node *nlru = &lru->node[item_nid(item)];
	spin_guard guard(&nlru->lock);
	if (list_empty(item))
		return false;
	list_del_init(item);
	nlru->lru.nr_items--;
	nlru->nr_items--;
	return true;
}

extern "C" unsigned long list_lru_count_one(struct list_lru *lru, int nid, struct mem_cgroup *memcg)
{
	/* A group's lists are never allocated while groups do not exist: they hold nothing. */
	if (memcg)
		return 0;
	long count = READ_ONCE(lru->node[nid].lru.nr_items);
	return count > 0 ? (unsigned long)count : 0;
}

extern "C" unsigned long list_lru_count_node(struct list_lru *lru, int nid)
{
	return READ_ONCE(lru->node[nid].nr_items);
}

extern "C" void list_lru_isolate(struct list_lru_one *list, struct list_head *item)
{
	list_del_init(item);
	list->nr_items--;
}

extern "C" void list_lru_isolate_move(struct list_lru_one *list, struct list_head *item, struct list_head *head)
{
	list_move(item, head);
	list->nr_items--;
}

/* Walks one list with the node lock held; returns how many items were isolated. */
static unsigned long __list_lru_walk_one(struct list_lru_node *nlru, struct list_lru_one *l, list_lru_walk_cb isolate,
					 void *cb_arg, unsigned long *nr_to_walk)
{
	unsigned long isolated = 0;
	struct list_head *item, *n;
restart:
	list_for_each_safe(item, n, &l->list) {
		if (!*nr_to_walk)
			break;
		--*nr_to_walk;

		switch (isolate(item, l, &nlru->lock, cb_arg)) {
		case LRU_REMOVED_RETRY:
			/* The callback dropped the lock: the saved next item may be gone. */
			lockdep_assert_held(&nlru->lock);
			isolated++;
			nlru->nr_items--;
			goto restart;
		case LRU_REMOVED:
			isolated++;
			nlru->nr_items--;
			break;
		case LRU_ROTATE:
			list_move_tail(item, &l->list);
			break;
		case LRU_SKIP:
			break;
		case LRU_RETRY:
			lockdep_assert_held(&nlru->lock);
			goto restart;
		default:
			BUG();
		}
	}
	return isolated;
}

/* One list under its node lock, taken as the guard type says. */
template <typename Guard>
static unsigned long walk_one_locked(struct list_lru *lru, int nid, struct mem_cgroup *memcg, list_lru_walk_cb isolate,
				     void *cb_arg, unsigned long *nr_to_walk)
{
	if (memcg)
		return 0;
	struct list_lru_node *nlru = &lru->node[nid];
	Guard guard(&nlru->lock);
	return __list_lru_walk_one(nlru, &nlru->lru, isolate, cb_arg, nr_to_walk);
}

extern "C" unsigned long list_lru_walk_one(struct list_lru *lru, int nid, struct mem_cgroup *memcg,
					   list_lru_walk_cb isolate, void *cb_arg, unsigned long *nr_to_walk)
{
	return walk_one_locked<spin_guard>(lru, nid, memcg, isolate, cb_arg, nr_to_walk);
}

extern "C" unsigned long list_lru_walk_one_irq(struct list_lru *lru, int nid, struct mem_cgroup *memcg,
					       list_lru_walk_cb isolate, void *cb_arg, unsigned long *nr_to_walk)
{
	return walk_one_locked<spin_irqsave_guard>(lru, nid, memcg, isolate, cb_arg, nr_to_walk);
}

extern "C" unsigned long list_lru_walk_node(struct list_lru *lru, int nid, list_lru_walk_cb isolate, void *cb_arg,
					    unsigned long *nr_to_walk)
{
	return list_lru_walk_one(lru, nid, nullptr, isolate, cb_arg, nr_to_walk);
}
