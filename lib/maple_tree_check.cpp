// SPDX-License-Identifier: GPL-2.0
/*
 * Maple tree consistency check: every node invariant the readers and
 * writers rely on, reported once with the node and the fault.
 */
#define pr_fmt(fmt) "maple_tree: " fmt

#include <tarvo/maple_tree.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>

#include "maple_tree_internal.h"

struct mt_check {
	struct maple_tree *mt;
	unsigned int height;
};

#define MT_CHECK(cond, enode, fmt, ...) \
	do { \
		if (unlikely(!(cond))) { \
			pr_err("node %p: " fmt "\n", (void *)(enode), ##__VA_ARGS__); \
			return false; \
		} \
	} while (0)

static bool mt_check_node(struct mt_check *c, struct maple_enode *enode, unsigned long min,
			  unsigned long max, unsigned int depth, unsigned long *gap_out)
{
	struct maple_node *node = mte_to_node(enode);
	enum maple_type type = mte_node_type(enode);
	bool leaf = depth == c->height;

	MT_CHECK(!ma_dead_node(node), enode, "dead node in the tree");
	if (leaf)
		MT_CHECK(type == maple_leaf_64, enode, "type %d at leaf depth %u", type, depth);
	else
		MT_CHECK(type == mt_internal_type(c->mt), enode, "type %d at depth %u", type, depth);

	unsigned long *pivots = ma_pivots(node, type);
	void **slots = ma_slots(node, type);
	unsigned char end = ma_data_end(node, type, pivots, max);

	MT_CHECK(end < mt_slots[type], enode, "data end %u", end);
	/*
	 * An in-order load may leave the last node of a level short by one or
	 * two entries; every other non-root node is more than minimal.
	 */
	if (depth > 1)
		MT_CHECK(end >= mt_min_slots[type] - (max == ULONG_MAX ? 2 : 0), enode,
			 "only %u entries", end + 1);
	else if (!leaf)
		MT_CHECK(end >= 1, enode, "internal root with one child");

	for (unsigned char i = 0; i < end; i++) {
		unsigned long start = i ? pivots[i - 1] + 1 : min;
		MT_CHECK(pivots[i] >= start && pivots[i] < max, enode,
			 "pivot[%u] %lu outside [%lu, %lu)", i, pivots[i], start, max);
	}
	for (unsigned char i = end + 1; i < mt_pivots[type]; i++)
		MT_CHECK(!pivots[i], enode, "pivot[%u] %lu past the data end %u", i, pivots[i], end);

	if (leaf) {
		for (unsigned char i = 1; i <= end; i++)
			MT_CHECK(slots[i] || slots[i - 1], enode, "empty slots %u and %u side by side",
				 i - 1, i);
		/* An empty range reaching a leaf's end continues into the next leaf. */
		MT_CHECK(max == ULONG_MAX || slots[end], enode, "leaf ends in an empty slot");
		*gap_out = mas_leaf_max_gap(node, type, min, max);
		return true;
	}

	unsigned long *gaps = ma_gaps(node, type);
	unsigned long largest = 0;
	for (unsigned char i = 0; i <= end; i++) {
		struct maple_enode *child = (struct maple_enode *)slots[i];
		unsigned long cmin = i ? pivots[i - 1] + 1 : min;
		unsigned long cmax = i < end ? pivots[i] : max;
		unsigned long child_gap;

		MT_CHECK(child && ((unsigned long)child & 7) == 4, enode, "slot %u holds %p", i,
			 (void *)child);
		MT_CHECK(mte_parent(child) == node && mte_parent_slot(child) == i &&
				 ((unsigned long)mte_to_node(child)->parent & 6) == 6,
			 enode, "child %u has parent %p", i, (void *)mte_to_node(child)->parent);
		if (!mt_check_node(c, child, cmin, cmax, depth + 1, &child_gap))
			return false;
		if (gaps) {
			MT_CHECK(gaps[i] == child_gap, enode, "gap[%u] %lu, child's largest %lu", i,
				 gaps[i], child_gap);
			if (child_gap > largest)
				largest = child_gap;
		}
	}
	if (gaps) {
		unsigned char g = node->ma64.meta.gap;
		if (largest)
			MT_CHECK(g <= end && gaps[g] == largest, enode, "largest gap at %u, not %lu", g,
				 largest);
		else
			MT_CHECK(g == MAPLE_ARANGE64_META_MAX || (g <= end && !gaps[g]), enode,
				 "largest gap at %u in a node without gaps", g);
	}
	*gap_out = largest;
	return true;
}

int mt_validate(struct maple_tree *mt)
{
	struct mt_check c = { mt, mt_height(mt) };
	void *root = mt->ma_root;
	unsigned long gap;

	if (!mt_is_node(root)) {
		if (c.height) {
			pr_err("tree %p: height %u without a root node\n", (void *)mt, c.height);
			return -EINVAL;
		}
		if (root && mt_is_internal(root)) {
			pr_err("tree %p: internal value %p as the root entry\n", (void *)mt, root);
			return -EINVAL;
		}
		return 0;
	}
	struct maple_enode *enode = mte_safe_root(root);
	if (mte_to_node(enode)->parent != mt_root_parent(mt) || !c.height ||
	    c.height > MAPLE_HEIGHT_MAX) {
		pr_err("tree %p: root %p with parent %p, height %u\n", (void *)mt, (void *)enode,
		       (void *)mte_to_node(enode)->parent, c.height);
		return -EINVAL;
	}
	return mt_check_node(&c, enode, 0, ULONG_MAX, 1, &gap) ? 0 : -EINVAL;
}
