// SPDX-License-Identifier: GPL-2.0
/* Timer queues: the expiry order of high-resolution timers and other timed events. */
#include <tarvo/timerqueue.h>
#include <tarvo/bug.h>

static inline bool __timerqueue_less(struct rb_node *a, const struct rb_node *b)
{
	return rb_entry(a, struct timerqueue_node, node)->expires <
	       rb_entry(b, struct timerqueue_node, node)->expires;
}

extern "C" {

/* True if node is now the earliest. */
bool timerqueue_add(struct timerqueue_head *head, struct timerqueue_node *node)
{
	/* A node already queued would corrupt the tree; say so, then carry on. */
	WARN_ON_ONCE(!RB_EMPTY_NODE(&node->node));

	return rb_add_cached(&node->node, &head->rb_root, __timerqueue_less);
}

/* True if the queue still holds something. */
bool timerqueue_del(struct timerqueue_head *head, struct timerqueue_node *node)
{
	/*
	 * A node marked empty is on no queue: erasing it would rewire the
	 * tree through its stale links, so report it and leave the tree be.
	 */
	if (!WARN_ON_ONCE(RB_EMPTY_NODE(&node->node))) {
		rb_erase_cached(&node->node, &head->rb_root);
		RB_CLEAR_NODE(&node->node);
	}

	return !RB_EMPTY_ROOT(&head->rb_root.rb_root);
}

struct timerqueue_node *timerqueue_iterate_next(struct timerqueue_node *node)
{
	struct rb_node *next;

	if (!node)
		return nullptr;
	next = rb_next(&node->node);
	if (!next)
		return nullptr;
	return rb_entry(next, struct timerqueue_node, node);
}

} // extern "C"
