/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Augmented red-black trees: each node keeps a value computed from its
 * subtree (say, the largest interval end below it), kept right through
 * rotations by three callbacks.
 *
 * The caller still walks down and links the node itself; on the way down
 * it updates the value of every node it passes, since the new node will
 * sit below them.
 */
#include <tarvo/rbtree.h>

struct rb_augment_callbacks {
	/* Recompute from node upwards, stopping at stop. */
	void (*propagate)(struct rb_node *node, struct rb_node *stop);
	/* new gets old's value. */
	void (*copy)(struct rb_node *old, struct rb_node *n);
	/* After new took old's place in a rotation. */
	void (*rotate)(struct rb_node *old, struct rb_node *n);
};

extern "C" {
void __rb_insert_augmented(struct rb_node *node, struct rb_root *root,
			   void (*augment_rotate)(struct rb_node *old, struct rb_node *n));
void __rb_erase_color(struct rb_node *parent, struct rb_root *root,
		      void (*augment_rotate)(struct rb_node *old, struct rb_node *n));
}

static inline void rb_insert_augmented(struct rb_node *node, struct rb_root *root,
				       const struct rb_augment_callbacks *augment)
{
	__rb_insert_augmented(node, root, augment->rotate);
}

static inline void rb_insert_augmented_cached(struct rb_node *node, struct rb_root_cached *root, bool newleft,
					      const struct rb_augment_callbacks *augment)
{
	if (newleft)
		root->rb_leftmost = node;
	rb_insert_augmented(node, &root->rb_root, augment);
}

/*
 * Callbacks for a value kept in field rbaugmented of struct rbstruct,
 * computed by rbcompute(node, exit): rbcompute recomputes the value and
 * returns true when it was already right (with exit set), so propagation
 * stops early.
 */
#define RB_DECLARE_CALLBACKS(rbstatic, rbname, rbstruct, rbfield, rbaugmented, rbcompute) \
	static inline void rbname##_propagate(struct rb_node *rb, struct rb_node *stop) \
	{ \
		while (rb != stop) { \
			rbstruct *node = rb_entry(rb, rbstruct, rbfield); \
			if (rbcompute(node, true)) \
				break; \
			rb = rb_parent(&node->rbfield); \
		} \
	} \
	static inline void rbname##_copy(struct rb_node *rb_old, struct rb_node *rb_new) \
	{ \
		rbstruct *old = rb_entry(rb_old, rbstruct, rbfield); \
		rbstruct *new_ = rb_entry(rb_new, rbstruct, rbfield); \
		new_->rbaugmented = old->rbaugmented; \
	} \
	static void rbname##_rotate(struct rb_node *rb_old, struct rb_node *rb_new) \
	{ \
		rbstruct *old = rb_entry(rb_old, rbstruct, rbfield); \
		rbstruct *new_ = rb_entry(rb_new, rbstruct, rbfield); \
		new_->rbaugmented = old->rbaugmented; \
		rbcompute(old, false); \
	} \
	rbstatic constinit const struct rb_augment_callbacks rbname = { \
		.propagate = rbname##_propagate, \
		.copy = rbname##_copy, \
		.rotate = rbname##_rotate, \
	};

/* The common case: the value is the maximum of rbcompute over the subtree. */
#define RB_DECLARE_CALLBACKS_MAX(rbstatic, rbname, rbstruct, rbfield, rbtype, rbaugmented, rbcompute) \
	static inline bool rbname##_compute_max(rbstruct *node, bool exit) \
	{ \
		rbstruct *child; \
		rbtype max = rbcompute(node); \
		if (node->rbfield.rb_left) { \
			child = rb_entry(node->rbfield.rb_left, rbstruct, rbfield); \
			if (child->rbaugmented > max) \
				max = child->rbaugmented; \
		} \
		if (node->rbfield.rb_right) { \
			child = rb_entry(node->rbfield.rb_right, rbstruct, rbfield); \
			if (child->rbaugmented > max) \
				max = child->rbaugmented; \
		} \
		if (exit && node->rbaugmented == max) \
			return true; \
		node->rbaugmented = max; \
		return false; \
	} \
	RB_DECLARE_CALLBACKS(rbstatic, rbname, rbstruct, rbfield, rbaugmented, rbname##_compute_max)

#define RB_RED 0
#define RB_BLACK 1

#define __rb_parent(pc) ((struct rb_node *)(pc & ~3UL))
#define __rb_color(pc) ((pc) & 1)
#define __rb_is_black(pc) __rb_color(pc)
#define __rb_is_red(pc) (!__rb_color(pc))
#define rb_color(rb) __rb_color((rb)->__rb_parent_color)
#define rb_is_red(rb) __rb_is_red((rb)->__rb_parent_color)
#define rb_is_black(rb) __rb_is_black((rb)->__rb_parent_color)

static inline void rb_set_parent(struct rb_node *rb, struct rb_node *p)
{
	rb->__rb_parent_color = rb_color(rb) + (unsigned long)p;
}

static inline void rb_set_parent_color(struct rb_node *rb, struct rb_node *p, int color)
{
	rb->__rb_parent_color = (unsigned long)p + color;
}

static inline void __rb_change_child(struct rb_node *old, struct rb_node *n, struct rb_node *parent,
				     struct rb_root *root)
{
	if (parent) {
		if (parent->rb_left == old)
			WRITE_ONCE(parent->rb_left, n);
		else
			WRITE_ONCE(parent->rb_right, n);
	} else
		WRITE_ONCE(root->rb_node, n);
}

static inline void __rb_change_child_rcu(struct rb_node *old, struct rb_node *n, struct rb_node *parent,
					 struct rb_root *root)
{
	if (parent) {
		if (parent->rb_left == old)
			__atomic_store_n(&parent->rb_left, n, __ATOMIC_RELEASE);
		else
			__atomic_store_n(&parent->rb_right, n, __ATOMIC_RELEASE);
	} else
		__atomic_store_n(&root->rb_node, n, __ATOMIC_RELEASE);
}

/*
 * Unlinks node; returns the node at which colour rebalancing must start,
 * or NULL when the tree is already balanced.
 */
static __always_inline struct rb_node *__rb_erase_augmented(struct rb_node *node, struct rb_root *root,
							    const struct rb_augment_callbacks *augment)
{
	struct rb_node *child = node->rb_right;
	struct rb_node *tmp = node->rb_left;
	struct rb_node *parent, *rebalance;
	unsigned long pc;

	if (!tmp) {
		/*
		 * At most one child, on the right. If there is one it must be
		 * red with a black node: it takes the node's place and colour
		 * and nothing changes. A black leaf leaves a black hole.
		 */
		pc = node->__rb_parent_color;
		parent = __rb_parent(pc);
		__rb_change_child(node, child, parent, root);
		if (child) {
			child->__rb_parent_color = pc;
			rebalance = nullptr;
		} else
			rebalance = __rb_is_black(pc) ? parent : nullptr;
		tmp = parent;
	} else if (!child) {
		/* Only a left child: same as above, mirrored. */
		tmp->__rb_parent_color = pc = node->__rb_parent_color;
		parent = __rb_parent(pc);
		__rb_change_child(node, tmp, parent, root);
		rebalance = nullptr;
		tmp = parent;
	} else {
		struct rb_node *successor = child, *child2;

		tmp = child->rb_left;
		if (!tmp) {
			/*
			 * The right child is the successor: it takes node's
			 * place and keeps its own right subtree.
			 */
			parent = successor;
			child2 = successor->rb_right;

			augment->copy(node, successor);
		} else {
			/*
			 * The successor is the leftmost node of the right
			 * subtree; its right child takes its old place.
			 */
			do {
				parent = successor;
				successor = tmp;
				tmp = tmp->rb_left;
			} while (tmp);
			child2 = successor->rb_right;
			WRITE_ONCE(parent->rb_left, child2);
			WRITE_ONCE(successor->rb_right, child);
			rb_set_parent(child, successor);

			augment->copy(node, successor);
			augment->propagate(parent, successor);
		}

		tmp = node->rb_left;
		WRITE_ONCE(successor->rb_left, tmp);
		rb_set_parent(tmp, successor);

		pc = node->__rb_parent_color;
		tmp = __rb_parent(pc);
		__rb_change_child(node, successor, tmp, root);

		if (child2) {
			rb_set_parent_color(child2, parent, RB_BLACK);
			rebalance = nullptr;
		} else {
			rebalance = rb_is_black(successor) ? parent : nullptr;
		}
		successor->__rb_parent_color = pc;
		tmp = successor;
	}

	augment->propagate(tmp, nullptr);
	return rebalance;
}

static __always_inline void rb_erase_augmented(struct rb_node *node, struct rb_root *root,
					       const struct rb_augment_callbacks *augment)
{
	struct rb_node *rebalance = __rb_erase_augmented(node, root, augment);
	if (rebalance)
		__rb_erase_color(rebalance, root, augment->rotate);
}

static __always_inline void rb_erase_augmented_cached(struct rb_node *node, struct rb_root_cached *root,
						      const struct rb_augment_callbacks *augment)
{
	if (root->rb_leftmost == node)
		root->rb_leftmost = rb_next(node);
	rb_erase_augmented(node, &root->rb_root, augment);
}
