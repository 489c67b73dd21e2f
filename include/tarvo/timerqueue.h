/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Timed events ordered by expiry in a red-black tree whose cached leftmost
 * node is the earliest. Equal expiries keep their insertion order.
 */
#include <tarvo/rbtree.h>

struct timerqueue_node {
	struct rb_node node;
	ktime_t expires;
};

struct timerqueue_head {
	struct rb_root_cached rb_root;
};

extern "C" {
bool timerqueue_add(struct timerqueue_head *head, struct timerqueue_node *node);
bool timerqueue_del(struct timerqueue_head *head, struct timerqueue_node *node);
struct timerqueue_node *timerqueue_iterate_next(struct timerqueue_node *node);
}

/* The earliest node, or NULL. */
static inline struct timerqueue_node *timerqueue_getnext(struct timerqueue_head *head)
{
	struct rb_node *leftmost = rb_first_cached(&head->rb_root);
	return leftmost ? rb_entry(leftmost, struct timerqueue_node, node) : nullptr;
}

static inline void timerqueue_init(struct timerqueue_node *node) { RB_CLEAR_NODE(&node->node); }
static inline bool timerqueue_node_queued(struct timerqueue_node *node) { return !RB_EMPTY_NODE(&node->node); }
static inline bool timerqueue_node_expires(struct timerqueue_node *node) { return node->expires; }
static inline void timerqueue_init_head(struct timerqueue_head *head) { head->rb_root = RB_ROOT_CACHED; }
