/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Interval trees of [start, last] ranges (both ends inclusive). */
#include <tarvo/rbtree.h>

struct interval_tree_node {
	struct rb_node rb;
	unsigned long start; /* first in the interval */
	unsigned long last;  /* last in the interval */
	unsigned long __subtree_last;
};

extern "C" {
void interval_tree_insert(struct interval_tree_node *node, struct rb_root_cached *root);
void interval_tree_remove(struct interval_tree_node *node, struct rb_root_cached *root);
/* The overlapping node with the lowest start, then the next ones in start order. */
struct interval_tree_node *interval_tree_iter_first(struct rb_root_cached *root, unsigned long start,
						    unsigned long last);
struct interval_tree_node *interval_tree_iter_next(struct interval_tree_node *node, unsigned long start,
						   unsigned long last);
}
