/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Interval trees over any structure: an augmented red-black tree ordered
 * by start, each node keeping the largest last (inclusive end) in its
 * subtree so that overlap searches can skip whole subtrees.
 *
 * INTERVAL_TREE_DEFINE(ITSTRUCT, ITRB, ITTYPE, ITSUBTREE, ITSTART, ITLAST,
 *                      ITSTATIC, ITPREFIX) defines, for ITSTRUCT with an
 * rb_node ITRB and a subtree field ITSUBTREE of type ITTYPE:
 *   ITPREFIX_insert(node, root), ITPREFIX_remove(node, root),
 *   ITPREFIX_iter_first(root, start, last), ITPREFIX_iter_next(node, start, last)
 * over struct rb_root_cached; ITSTART(node) and ITLAST(node) give the
 * bounds.
 */
#include <tarvo/rbtree_augmented.h>

#define INTERVAL_TREE_DEFINE(ITSTRUCT, ITRB, ITTYPE, ITSUBTREE, ITSTART, ITLAST, ITSTATIC, ITPREFIX) \
 \
RB_DECLARE_CALLBACKS_MAX(static, ITPREFIX##_augment, ITSTRUCT, ITRB, ITTYPE, ITSUBTREE, ITLAST) \
 \
ITSTATIC void ITPREFIX##_insert(ITSTRUCT *node, struct rb_root_cached *root) \
{ \
	struct rb_node **link = &root->rb_root.rb_node, *rb_parent = nullptr; \
	ITTYPE start = ITSTART(node), last = ITLAST(node); \
	ITSTRUCT *parent; \
	bool leftmost = true; \
 \
	while (*link) { \
		rb_parent = *link; \
		parent = rb_entry(rb_parent, ITSTRUCT, ITRB); \
		/* The new node will sit below every node passed. */ \
		if (parent->ITSUBTREE < last) \
			parent->ITSUBTREE = last; \
		if (start < ITSTART(parent)) \
			link = &parent->ITRB.rb_left; \
		else { \
			link = &parent->ITRB.rb_right; \
			leftmost = false; \
		} \
	} \
 \
	node->ITSUBTREE = last; \
	rb_link_node(&node->ITRB, rb_parent, link); \
	rb_insert_augmented_cached(&node->ITRB, root, leftmost, &ITPREFIX##_augment); \
} \
 \
ITSTATIC void ITPREFIX##_remove(ITSTRUCT *node, struct rb_root_cached *root) \
{ \
	rb_erase_augmented_cached(&node->ITRB, root, &ITPREFIX##_augment); \
} \
 \
/* \
 * The leftmost node of node's subtree that overlaps [start, last], given \
 * that node's subtree holds some interval ending at or after start. \
 */ \
static ITSTRUCT *ITPREFIX##_subtree_search(ITSTRUCT *node, ITTYPE start, ITTYPE last) \
{ \
	while (true) { \
		if (node->ITRB.rb_left) { \
			ITSTRUCT *left = rb_entry(node->ITRB.rb_left, ITSTRUCT, ITRB); \
			if (start <= left->ITSUBTREE) { \
				/* Something on the left ends late enough; anything \
				 * here or to the right starts later, so look left \
				 * first. */ \
				node = left; \
				continue; \
			} \
		} \
		if (ITSTART(node) <= last) { \
			if (start <= ITLAST(node)) \
				return node; \
			if (node->ITRB.rb_right) { \
				node = rb_entry(node->ITRB.rb_right, ITSTRUCT, ITRB); \
				if (start <= node->ITSUBTREE) \
					continue; \
			} \
		} \
		return nullptr; \
	} \
} \
 \
ITSTATIC ITSTRUCT *ITPREFIX##_iter_first(struct rb_root_cached *root, ITTYPE start, ITTYPE last) \
{ \
	ITSTRUCT *node, *leftmost; \
 \
	if (!root->rb_root.rb_node) \
		return nullptr; \
 \
	/* Nothing ends late enough, or everything starts too late. */ \
	node = rb_entry(root->rb_root.rb_node, ITSTRUCT, ITRB); \
	if (node->ITSUBTREE < start) \
		return nullptr; \
	leftmost = rb_entry(root->rb_leftmost, ITSTRUCT, ITRB); \
	if (ITSTART(leftmost) > last) \
		return nullptr; \
 \
	return ITPREFIX##_subtree_search(node, start, last); \
} \
 \
ITSTATIC ITSTRUCT *ITPREFIX##_iter_next(ITSTRUCT *node, ITTYPE start, ITTYPE last) \
{ \
	struct rb_node *rb = node->ITRB.rb_right, *prev; \
 \
	while (true) { \
		/* The right subtree, if anything in it ends late enough. */ \
		if (rb) { \
			ITSTRUCT *right = rb_entry(rb, ITSTRUCT, ITRB); \
			if (start <= right->ITSUBTREE) \
				return ITPREFIX##_subtree_search(right, start, last); \
		} \
 \
		/* Climb until we arrive from a left child. */ \
		do { \
			rb = rb_parent(&node->ITRB); \
			if (!rb) \
				return nullptr; \
			prev = &node->ITRB; \
			node = rb_entry(rb, ITSTRUCT, ITRB); \
			rb = node->ITRB.rb_right; \
		} while (prev == rb); \
 \
		/* That ancestor comes next in start order. */ \
		if (last < ITSTART(node)) \
			return nullptr; \
		else if (start <= ITLAST(node)) \
			return node; \
	} \
}
