// SPDX-License-Identifier: GPL-2.0
/*
 * Maple tree write paths: stores inside one leaf, and the rebuild of a run
 * of nodes (split, push into a sibling, rebalance and stores that span
 * nodes).
 *
 * A rebuild works level by level from the leaves up. At each level it holds
 * the new contents of the nodes from a left edge to a right edge in a big
 * node, writes them into one to three new nodes, and climbs to the parents
 * with the parents' entries left and right of the edges around the new
 * nodes. It stops at the first level where one new node simply takes the
 * place of one old node, or at the root. Nothing is visible to readers
 * until one pointer store publishes the top of the new nodes; after that
 * the children the new nodes kept are re-parented, and every old node whose
 * children were not all kept is freed.
 */
#define pr_fmt(fmt) "maple_tree: " fmt

#include <tarvo/maple_tree.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/string.h>

#include "maple_tree_internal.h"

/* ---- Gaps ---- */

unsigned long mas_leaf_max_gap(struct maple_node *node, enum maple_type type, unsigned long min,
			       unsigned long max)
{
	unsigned long *pivots = ma_pivots(node, type);
	void **slots = ma_slots(node, type);
	unsigned char end = ma_data_end(node, type, pivots, max);
	unsigned long max_gap = 0;

	for (unsigned char i = 0; i <= end; i++) {
		if (slots[i])
			continue;
		unsigned long lo = i ? pivots[i - 1] + 1 : min;
		unsigned long hi = i < end ? pivots[i] : max;
		unsigned long gap = hi - lo;
		if (gap != ULONG_MAX)
			gap++;
		if (gap > max_gap)
			max_gap = gap;
	}
	return max_gap;
}

unsigned long mte_max_gap(const struct maple_enode *enode, unsigned long min, unsigned long max)
{
	struct maple_node *node = mte_to_node(enode);
	enum maple_type type = mte_node_type(enode);

	if (ma_is_leaf(type))
		return mas_leaf_max_gap(node, type, min, max);
	if (type != maple_arange_64 || node->ma64.meta.gap == MAPLE_ARANGE64_META_MAX)
		return 0;
	return node->ma64.gap[node->ma64.meta.gap];
}

/*
 * @child's largest gap is now @new_gap: record it in the parent and climb
 * for as long as the parent's own largest gap changes.
 */
static void mte_parent_gap_update(struct maple_enode *child, unsigned long new_gap)
{
	while (!mte_is_root(child)) {
		struct maple_node *pnode = mte_parent(child);
		unsigned char poff = mte_parent_slot(child);
		unsigned long *gaps = pnode->ma64.gap;
		struct maple_metadata *meta = &pnode->ma64.meta;
		unsigned long old_max, new_max;

		if (gaps[poff] == new_gap)
			return;
		old_max = meta->gap == MAPLE_ARANGE64_META_MAX ? 0 : gaps[meta->gap];
		gaps[poff] = new_gap;
		if (meta->gap != poff) {
			if (new_gap <= old_max)
				return;
			meta->gap = poff;
		} else if (new_gap < old_max) {
			unsigned char best = MAPLE_ARANGE64_META_MAX;
			unsigned long best_gap = 0;
			for (int i = meta->end; i >= 0; i--) {
				if (gaps[i] > best_gap) {
					best_gap = gaps[i];
					best = i;
				}
			}
			meta->gap = best;
		}
		new_max = meta->gap == MAPLE_ARANGE64_META_MAX ? 0 : gaps[meta->gap];
		if (new_max == old_max)
			return;
		child = mt_mk_node(pnode, maple_arange_64);
		new_gap = new_max;
	}
}

void mas_update_gap(struct ma_state *mas)
{
	if (!mt_is_alloc(mas->tree) || !mas_is_active(mas) || mte_is_root(mas->node))
		return;
	mte_parent_gap_update(mas->node, mte_max_gap(mas->node, mas->min, mas->max));
}

/* ---- Big node copies ---- */

/* Copy slots [start, end] of a node to the big node from @dst; the next free offset. */
static unsigned char mas_mab_cp(struct maple_node *node, enum maple_type type, unsigned long max,
				unsigned char start, unsigned char end, struct maple_big_node *bn,
				unsigned char dst)
{
	unsigned long *pivots = ma_pivots(node, type);
	void **slots = ma_slots(node, type);
	unsigned long *gaps = ma_gaps(node, type);
	unsigned char node_end = ma_data_end(node, type, pivots, max);

	BUG_ON(dst + end - start >= MAPLE_BIG_NODE_SLOTS - 1);
	for (unsigned char i = start; i <= end; i++, dst++) {
		bn->slot[dst] = slots[i];
		bn->pivot[dst] = i < node_end ? pivots[i] : max;
		if (gaps) {
			BUG_ON(dst >= MAPLE_BIG_NODE_GAPS);
			bn->gap[dst] = gaps[i];
		}
	}
	return dst;
}

/*
 * Write big-node entries [start, end] into a zeroed node. Every used slot
 * below the last pivot position gets its pivot, the last one the node's
 * maximum, so the data end reads back exactly.
 */
static void mab_mas_cp(struct maple_big_node *bn, unsigned char start, unsigned char end,
		       struct maple_node *node, enum maple_type type)
{
	unsigned long *pivots = ma_pivots(node, type);
	void **slots = ma_slots(node, type);
	unsigned char count = end - start + 1;
	unsigned char last = count - 1;

	BUG_ON(count > mt_slots[type]);
	for (unsigned char j = 0; j < count; j++) {
		slots[j] = bn->slot[start + j];
		if (j < mt_pivots[type])
			pivots[j] = bn->pivot[start + j];
	}
	if (type == maple_arange_64) {
		unsigned long *gaps = node->ma64.gap;
		unsigned char best = MAPLE_ARANGE64_META_MAX;
		unsigned long best_gap = 0;
		for (unsigned char j = 0; j < count; j++) {
			gaps[j] = bn->gap[start + j];
			if (gaps[j] && gaps[j] >= best_gap) {
				best_gap = gaps[j];
				best = j;
			}
		}
		ma_set_meta(node, type, last, best);
	} else if (last < MAPLE_RANGE64_SLOTS - 1) {
		ma_set_meta(node, type, last, 0);
	}
}

static void mab_shift_right(struct maple_big_node *bn, unsigned char shift)
{
	unsigned char size = bn->b_end + 1;

	BUG_ON(size + shift > MAPLE_BIG_NODE_SLOTS - 1);
	memmove(bn->pivot + shift, bn->pivot, size * sizeof(unsigned long));
	memmove(bn->slot + shift, bn->slot, size * sizeof(void *));
	if (bn->type == maple_arange_64)
		memmove(bn->gap + shift, bn->gap, size * sizeof(unsigned long));
}

/* A node should not end on an empty range: step the split off it. */
static unsigned char mab_no_null_split(struct maple_big_node *bn, unsigned char split,
				       unsigned char slot_count)
{
	if (!bn->slot[split]) {
		if (split < slot_count - 1 && bn->b_end - split > mt_min_slots[bn->type])
			split++;
		else
			split--;
	}
	return split;
}

static unsigned char mab_calc_split(struct ma_state *mas, struct maple_big_node *bn,
				    unsigned char *mid_split)
{
	unsigned char b_end = bn->b_end;
	unsigned char slot_count = mt_slots[bn->type];
	int split = b_end / 2;

	*mid_split = 0;
	if (mas->mas_flags & MA_STATE_BULK) {
		/* In-order loading: fill the left node, leave the minimum right. */
		int bulk = b_end - mt_min_slots[bn->type];
		if (bulk > 0 && bulk < slot_count) {
			if (ma_is_leaf(bn->type)) {
				mas->mas_flags |= MA_STATE_REBALANCE;
				if (!bn->slot[bulk])
					bulk--;
			}
			return bulk;
		}
	}
	if (b_end >= 2 * slot_count || (!bn->slot[b_end / 2] && b_end >= 2 * slot_count - 1)) {
		split = b_end / 3;
		*mid_split = split * 2;
	}
	split = mab_no_null_split(bn, split, slot_count);
	if (*mid_split)
		*mid_split = mab_no_null_split(bn, *mid_split, slot_count);
	return split;
}

/* ---- Rebuild ---- */

struct mt_level {
	struct maple_enode *node;
	unsigned long min;
	unsigned long max;
	unsigned char offset;	/* of the path's next node, or of the index in a leaf */
};

struct mt_path {
	struct mt_level lv[MAPLE_HEIGHT_MAX];
};

struct mt_rebuild {
	struct ma_state *mas;
	struct mt_path l, r;	/* left and right edges of the nodes being replaced */
	struct maple_big_node bn;
	unsigned char nr_created;
	struct maple_enode *created[3 * MAPLE_HEIGHT_MAX + 1];
	unsigned char created_end[3 * MAPLE_HEIGHT_MAX + 1];
};

/* Record the path from the root to @index, @levels levels deep (writers only). */
static void mt_path_walk(struct maple_tree *mt, unsigned long index, struct mt_path *path, int levels)
{
	struct maple_enode *enode = mte_safe_root(mt->ma_root);
	unsigned long min = 0, max = ULONG_MAX;

	for (int lvl = 0; lvl < levels; lvl++) {
		struct maple_node *node = mte_to_node(enode);
		enum maple_type type = mte_node_type(enode);
		unsigned long *pivots = ma_pivots(node, type);
		unsigned char end = ma_data_end(node, type, pivots, max);
		unsigned char offset = 0;

		while (offset < end && pivots[offset] < index)
			offset++;
		path->lv[lvl].node = enode;
		path->lv[lvl].min = min;
		path->lv[lvl].max = max;
		path->lv[lvl].offset = offset;
		if (ma_is_leaf(type))
			break;
		unsigned long cmin = offset ? pivots[offset - 1] + 1 : min;
		unsigned long cmax = offset < end ? pivots[offset] : max;
		enode = (struct maple_enode *)ma_slots(node, type)[offset];
		min = cmin;
		max = cmax;
	}
}

static inline unsigned char mt_level_end(const struct mt_level *lv)
{
	struct maple_node *node = mte_to_node(lv->node);
	enum maple_type type = mte_node_type(lv->node);
	return ma_data_end(node, type, ma_pivots(node, type), lv->max);
}

static struct maple_enode *mt_rebuild_new(struct mt_rebuild *rb, enum maple_type type)
{
	struct maple_node *node = mas_take_node(rb->mas);
	if (!node)
		return nullptr;
	struct maple_enode *enode = mt_mk_node(node, type);
	rb->created_end[rb->nr_created] = 0;
	rb->created[rb->nr_created++] = enode;
	return enode;
}

/* Pull the whole neighbour at @level into an underfull big node. */
static void mt_rebuild_pull(struct mt_rebuild *rb, int level)
{
	struct maple_tree *mt = rb->mas->tree;
	struct maple_big_node *bn = &rb->bn;
	bool right = rb->r.lv[level].max != ULONG_MAX;
	/* The edge moves to the neighbour; its path is walked afresh. */
	struct mt_path *edge = right ? &rb->r : &rb->l;

	mt_path_walk(mt, right ? rb->r.lv[level].max + 1 : rb->l.lv[level].min - 1, edge, level + 1);
	struct mt_level *n = &edge->lv[level];
	struct maple_node *node = mte_to_node(n->node);
	unsigned char end = mt_level_end(n);

	if (right) {
		mas_mab_cp(node, bn->type, n->max, 0, end, bn, bn->b_end + 1);
	} else {
		mab_shift_right(bn, end + 1);
		mas_mab_cp(node, bn->type, n->max, 0, end, bn, 0);
	}
	bn->b_end += end + 1;
}

/*
 * An overfull node may hand entries to a sibling under the same parent
 * instead of splitting: the parent then keeps its entry count and the
 * change goes no higher. Returns the split point, or 0 when no sibling has
 * room.
 */
static unsigned char mt_rebuild_push(struct mt_rebuild *rb, int level)
{
	struct maple_big_node *bn = &rb->bn;
	struct mt_level *cur = &rb->l.lv[level];
	struct mt_level *par = &rb->l.lv[level - 1];
	enum maple_type type = bn->type;
	unsigned char slot_count = mt_slots[type];
	int space = 2 * slot_count - 2;
	struct maple_node *pnode = mte_to_node(par->node);
	enum maple_type ptype = mte_node_type(par->node);
	unsigned long *ppivots = ma_pivots(pnode, ptype);
	void **pslots = ma_slots(pnode, ptype);
	unsigned char p_end = mt_level_end(par);
	unsigned char off = par->offset;

	if (ma_is_leaf(type))
		space--;
	if (cur->max == ULONG_MAX)
		space--;

	if (off > 0) {
		struct mt_level sib = { (struct maple_enode *)pslots[off - 1],
					off >= 2 ? ppivots[off - 2] + 1 : par->min, ppivots[off - 1], 0 };
		unsigned char s_end = mt_level_end(&sib);
		if (bn->b_end + s_end < space) {
			mab_shift_right(bn, s_end + 1);
			mas_mab_cp(mte_to_node(sib.node), type, sib.max, 0, s_end, bn, 0);
			bn->b_end += s_end + 1;
			rb->l.lv[level] = sib;
			rb->l.lv[level - 1].offset = off - 1;
			return mab_no_null_split(bn, slot_count - 2, slot_count);
		}
	}
	if (off < p_end) {
		struct mt_level sib = { (struct maple_enode *)pslots[off + 1], cur->max + 1,
					off + 1 < p_end ? ppivots[off + 1] : par->max, 0 };
		unsigned char s_end = mt_level_end(&sib);
		int total = bn->b_end + s_end;
		if (total < space) {
			mas_mab_cp(mte_to_node(sib.node), type, sib.max, 0, s_end, bn, bn->b_end + 1);
			bn->b_end += s_end + 1;
			rb->r.lv[level] = sib;
			rb->r.lv[level - 1].offset = off + 1;
			return mab_no_null_split(bn, total - (slot_count - 2), slot_count);
		}
	}
	return 0;
}

/* Write the big node into one to three new nodes; 0 when out of nodes. */
static int mt_rebuild_write(struct mt_rebuild *rb, int level, unsigned char split,
			    struct maple_enode **nodes, unsigned long *mins, unsigned long *maxs)
{
	struct maple_big_node *bn = &rb->bn;
	unsigned char starts[3], ends[3], mid = 0;
	int nr;

	if (!split && bn->b_end < mt_slots[bn->type]) {
		nr = 1;
		starts[0] = 0;
		ends[0] = bn->b_end;
	} else {
		if (!split)
			split = mab_calc_split(rb->mas, bn, &mid);
		starts[0] = 0;
		ends[0] = split;
		starts[1] = split + 1;
		if (mid) {
			ends[1] = mid;
			starts[2] = mid + 1;
			ends[2] = bn->b_end;
			nr = 3;
		} else {
			ends[1] = bn->b_end;
			nr = 2;
		}
	}
	for (int i = 0; i < nr; i++) {
		struct maple_enode *enode = mt_rebuild_new(rb, bn->type);
		if (!enode)
			return 0;
		mab_mas_cp(bn, starts[i], ends[i], mte_to_node(enode), bn->type);
		rb->created_end[rb->nr_created - 1] = ends[i] - starts[i];
		nodes[i] = enode;
		mins[i] = starts[i] ? bn->pivot[starts[i] - 1] + 1 : rb->l.lv[level].min;
		maxs[i] = bn->pivot[ends[i]];
	}
	return nr;
}

static void mt_publish_root(struct maple_tree *mt, struct maple_enode *enode, unsigned int height)
{
	mte_to_node(enode)->parent = mt_root_parent(mt);
	mt_set_height(mt, height);
	rcu_assign_pointer(mt->ma_root, mte_mk_root(enode));
}

/* Put the cursor back on the leaf holding its index; index and last stay. */
static void mas_wr_rewalk(struct ma_state *mas)
{
	mas->node = MAS_START;
	mas_start(mas);
	if (mas_is_active(mas))
		mas_descend_to(mas, false);
}

/*
 * Replace the nodes from rb->l to rb->r at @level, whose new contents are
 * in rb->bn, and climb as far as needed. On running out of nodes the tree
 * is unchanged and the cursor holds -ENOMEM with the request set.
 */
static void mas_rebuild(struct mt_rebuild *rb, int level)
{
	struct ma_state *mas = rb->mas;
	struct maple_tree *mt = mas->tree;
	unsigned int height = mt_height(mt);
	struct maple_big_node *bn = &rb->bn;
	struct maple_enode *nodes[3];
	unsigned long mins[3], maxs[3];
	struct maple_enode *old_top;
	unsigned long old_top_max;

	trace_ma_op(__func__, mas);
	rb->nr_created = 0;
	for (;;) {
		struct mt_level *cl = &rb->l.lv[level], *cr = &rb->r.lv[level];
		enum maple_type type = bn->type;
		unsigned char split = 0;

		if (level > 0 && cl->node == cr->node && bn->b_end >= mt_slots[type] &&
		    !(mas->mas_flags & MA_STATE_BULK))
			split = mt_rebuild_push(rb, level);
		else if (bn->b_end < mt_min_slots[type] && !(cl->min == 0 && cr->max == ULONG_MAX))
			mt_rebuild_pull(rb, level);

		bool whole = cl->min == 0 && cr->max == ULONG_MAX;
		int nr = mt_rebuild_write(rb, level, split, nodes, mins, maxs);
		if (!nr)
			goto nomem;

		if (whole && nr == 1) {
			/* Everything above had a single child: this is the new root. */
			old_top = rb->l.lv[0].node;
			old_top_max = ULONG_MAX;
			mt_publish_root(mt, nodes[0], height - level);
			break;
		}
		if (level == 0) {
			enum maple_type rtype = mt_internal_type(mt);
			struct maple_enode *root = mt_rebuild_new(rb, rtype);
			if (!root)
				goto nomem;
			bn->type = rtype;
			for (int i = 0; i < nr; i++) {
				bn->slot[i] = nodes[i];
				bn->pivot[i] = maxs[i];
				if (rtype == maple_arange_64)
					bn->gap[i] = mte_max_gap(nodes[i], mins[i], maxs[i]);
			}
			bn->b_end = nr - 1;
			mab_mas_cp(bn, 0, nr - 1, mte_to_node(root), rtype);
			rb->created_end[rb->nr_created - 1] = nr - 1;
			old_top = rb->l.lv[0].node;
			old_top_max = ULONG_MAX;
			mt_publish_root(mt, root, height + 1);
			break;
		}

		struct mt_level *pl = &rb->l.lv[level - 1], *pr = &rb->r.lv[level - 1];
		if (nr == 1 && cl->node == cr->node) {
			struct maple_node *pnode = mte_to_node(pl->node);
			void **pslots = ma_slots(pnode, mte_node_type(pl->node));

			mte_set_parent(nodes[0], pl->node, pl->offset);
			rcu_assign_pointer(pslots[pl->offset], (void *)nodes[0]);
			old_top = cl->node;
			old_top_max = cl->max;
			if (mt_is_alloc(mt))
				mte_parent_gap_update(nodes[0], mte_max_gap(nodes[0], mins[0], maxs[0]));
			break;
		}

		/* The parents' level: their entries around the new nodes. */
		enum maple_type ptype = mte_node_type(pl->node);
		unsigned char b = 0;

		bn->type = ptype;
		if (pl->offset)
			b = mas_mab_cp(mte_to_node(pl->node), ptype, pl->max, 0, pl->offset - 1, bn, 0);
		for (int i = 0; i < nr; i++, b++) {
			bn->slot[b] = nodes[i];
			bn->pivot[b] = maxs[i];
			if (ptype == maple_arange_64)
				bn->gap[b] = mte_max_gap(nodes[i], mins[i], maxs[i]);
		}
		unsigned char r_end = mt_level_end(pr);
		if (pr->offset < r_end)
			b = mas_mab_cp(mte_to_node(pr->node), ptype, pr->max, pr->offset + 1, r_end, bn, b);
		bn->b_end = b - 1;
		level--;
	}

	/* Published: the new internal nodes adopt their children. */
	for (int i = 0; i < rb->nr_created; i++) {
		struct maple_enode *enode = rb->created[i];
		if (mte_is_leaf(enode))
			continue;
		void **slots = ma_slots(mte_to_node(enode), mte_node_type(enode));
		for (unsigned char j = 0; j <= rb->created_end[i]; j++)
			mte_set_parent((struct maple_enode *)slots[j], enode, j);
	}
	mt_free_subtree(mt, mt_in_rcu(mt) ? nullptr : mas, old_top, old_top_max, true);
	mas_wr_rewalk(mas);
	return;

nomem:
	for (int i = 0; i < rb->nr_created; i++)
		mas_push_node(mas, mte_to_node(rb->created[i]));
	rb->nr_created = 0;
	{
		unsigned long need = 1 + 3 * height, have = mas_allocated(mas);
		mas_set_alloc_req(mas, need > have ? need - have : 1);
	}
	mas_set_err(mas, -ENOMEM);
}

/* ---- Root stores ---- */

static void mas_root_expand(struct ma_state *mas, void *entry)
{
	void *contents = mas->tree->ma_root;
	struct maple_node *node = mas_take_node(mas);
	enum maple_type type = maple_leaf_64;
	unsigned char slot = 0;

	if (!node) {
		mas_set_alloc_req(mas, 1);
		mas_set_err(mas, -ENOMEM);
		return;
	}
	unsigned long *pivots = ma_pivots(node, type);
	void **slots = ma_slots(node, type);

	node->parent = mt_root_parent(mas->tree);
	mas->node = mt_mk_node(node, type);
	if (mas->index) {
		if (contents) {
			slots[slot] = contents;
			pivots[slot++] = 0;
			if (mas->index > 1)
				pivots[slot++] = mas->index - 1;
		} else {
			pivots[slot++] = mas->index - 1;
		}
	}
	slots[slot] = entry;
	pivots[slot] = mas->last;
	mas->offset = slot;
	if (mas->last != ULONG_MAX)
		pivots[++slot] = ULONG_MAX;
	ma_set_meta(node, type, slot, 0);
	mas->depth = 1;
	mas->min = 0;
	mas->max = ULONG_MAX;
	mt_set_height(mas->tree, 1);
	rcu_assign_pointer(mas->tree->ma_root, mte_mk_root(mas->node));
}

static void mas_store_root(struct ma_state *mas, void *entry)
{
	if (!entry) {
		if (!mas->index)
			rcu_assign_pointer(mas->tree->ma_root, nullptr);
	} else if (mas->index || mas->last || mt_is_internal(entry)) {
		mas_root_expand(mas, entry);
	} else {
		rcu_assign_pointer(mas->tree->ma_root, entry);
		mas->node = MAS_START;
	}
}

/* The range [0, ULONG_MAX] replaces the whole tree. */
static void mas_new_root(struct ma_state *mas, void *entry)
{
	struct maple_tree *mt = mas->tree;
	void *root = mt->ma_root;

	if (!entry) {
		mas->depth = 0;
		mt_set_height(mt, 0);
		rcu_assign_pointer(mt->ma_root, nullptr);
		mas->node = MAS_START;
	} else {
		struct maple_node *node = mas_take_node(mas);
		if (!node) {
			mas_set_alloc_req(mas, 1);
			mas_set_err(mas, -ENOMEM);
			return;
		}
		enum maple_type type = maple_leaf_64;
		ma_slots(node, type)[0] = entry;
		ma_pivots(node, type)[0] = ULONG_MAX;
		ma_set_meta(node, type, 0, 0);
		mas->node = mt_mk_node(node, type);
		mas->offset = 0;
		mas->depth = 1;
		mas->min = 0;
		mas->max = ULONG_MAX;
		mt_publish_root(mt, mas->node, 1);
	}
	if (mt_is_node(root))
		mt_free_subtree(mt, nullptr, mte_safe_root(root), ULONG_MAX, false);
}

/* ---- Leaf writes ---- */

/*
 * Does the write run past this node (or write NULL up to its end, which
 * must merge with an empty range that may start in the next node)?
 */
static bool mas_is_span_wr(struct ma_wr_state *wr_mas)
{
	unsigned long last = wr_mas->mas->last;

	if (wr_mas->r_max > last)
		return false;
	if (ma_is_leaf(wr_mas->type)) {
		unsigned long max = wr_mas->mas->max;
		if (last < max)
			return false;
		if (last == max && (wr_mas->entry || max == ULONG_MAX))
			return false;
		return true;
	}
	if (wr_mas->r_max == last)
		return !wr_mas->entry && last != ULONG_MAX;
	return true;
}

static void mas_wr_node_walk(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;
	unsigned char offset = 0;

	wr_mas->node = mte_to_node(mas->node);
	wr_mas->type = mte_node_type(mas->node);
	wr_mas->pivots = ma_pivots(wr_mas->node, wr_mas->type);
	wr_mas->slots = ma_slots(wr_mas->node, wr_mas->type);
	wr_mas->node_end = ma_data_end(wr_mas->node, wr_mas->type, wr_mas->pivots, mas->max);
	while (offset < wr_mas->node_end && wr_mas->pivots[offset] < mas->index)
		offset++;
	wr_mas->r_min = offset ? wr_mas->pivots[offset - 1] + 1 : mas->min;
	wr_mas->r_max = offset < wr_mas->node_end ? wr_mas->pivots[offset] : mas->max;
	mas->offset = offset;
	wr_mas->offset_end = offset;
}

/* Descend to the leaf; false when the write spans nodes. */
static bool mas_wr_walk(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;

	for (;;) {
		mas_wr_node_walk(wr_mas);
		if (mas_is_span_wr(wr_mas))
			return false;
		wr_mas->content = wr_mas->slots[mas->offset];
		if (ma_is_leaf(wr_mas->type))
			return true;
		mas->node = (struct maple_enode *)wr_mas->content;
		mas->min = wr_mas->r_min;
		mas->max = wr_mas->r_max;
		mas->depth++;
	}
}

static void mas_wr_end_piv(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;

	while (wr_mas->offset_end < wr_mas->node_end &&
	       mas->last > wr_mas->pivots[wr_mas->offset_end])
		wr_mas->offset_end++;
	if (wr_mas->offset_end < wr_mas->node_end)
		wr_mas->end_piv = wr_mas->pivots[wr_mas->offset_end];
	else
		wr_mas->end_piv = mas->max;
}

/* A NULL store swallows the empty ranges beside it: no two empty neighbours. */
static void mas_wr_extend_null(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;
	void **slots = wr_mas->slots;

	if (mas->last < wr_mas->end_piv && !slots[wr_mas->offset_end])
		mas->last = wr_mas->end_piv;
	if (mas->last == wr_mas->end_piv && wr_mas->node_end != wr_mas->offset_end &&
	    !slots[wr_mas->offset_end + 1]) {
		wr_mas->offset_end++;
		if (wr_mas->offset_end == wr_mas->node_end)
			mas->last = mas->max;
		else
			mas->last = wr_mas->pivots[wr_mas->offset_end];
		wr_mas->end_piv = mas->last;
	}
	if (!wr_mas->content) {
		mas->index = wr_mas->r_min;
	} else if (mas->index == wr_mas->r_min && mas->offset && !slots[mas->offset - 1]) {
		mas->offset--;
		wr_mas->r_max = wr_mas->r_min - 1;
		wr_mas->r_min = mas->offset ? wr_mas->pivots[mas->offset - 1] + 1 : mas->min;
		mas->index = wr_mas->r_min;
	}
}

/* Append at the end of a leaf outside RCU mode: one more slot. */
static bool mas_wr_append(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;
	unsigned char end = wr_mas->node_end, new_end = end + 1;
	unsigned long *pivots = wr_mas->pivots;
	void **slots = wr_mas->slots;
	enum maple_type type = wr_mas->type;

	if (!wr_mas->entry || mt_in_rcu(mas->tree) || mas->offset != end ||
	    end >= mt_slots[type] - 1)
		return false;
	if (mas->last == wr_mas->r_max && mas->index > wr_mas->r_min) {
		slots[new_end] = wr_mas->entry;
		if (new_end < mt_pivots[type])
			pivots[new_end] = wr_mas->r_max;
		pivots[end] = mas->index - 1;
		mas->offset = new_end;
	} else if (mas->index == wr_mas->r_min && mas->last < wr_mas->r_max) {
		slots[new_end] = wr_mas->content;
		if (new_end < mt_pivots[type])
			pivots[new_end] = wr_mas->r_max;
		slots[end] = wr_mas->entry;
		pivots[end] = mas->last;
	} else {
		return false;
	}
	if (new_end < MAPLE_RANGE64_SLOTS - 1)
		ma_set_meta(wr_mas->node, type, new_end, 0);
	trace_ma_write(__func__, mas, 0, wr_mas->entry);
	if (!wr_mas->content)
		mas_update_gap(mas);
	return true;
}

/*
 * Move the boundary between two neighbouring slots: at most one pivot and
 * one slot change, written so that a reader sees the old or the new range
 * of whichever slot it reads. Safe in RCU mode.
 */
static bool mas_wr_slot_store(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;
	unsigned char offset = mas->offset;
	unsigned char end = wr_mas->node_end;
	unsigned long *pivots = wr_mas->pivots;
	void **slots = wr_mas->slots;

	if (wr_mas->offset_end - offset > 1 || offset >= end)
		return false;
	unsigned long lmax = offset + 1 < end ? pivots[offset + 1] : mas->max;
	if (lmax < mas->last)
		return false;
	if (mas->index == wr_mas->r_min) {
		if (mas->last <= wr_mas->r_max || mas->last == lmax)
			return false;
		rcu_assign_pointer(slots[offset], wr_mas->entry);
		smp_wmb();
		WRITE_ONCE(pivots[offset], mas->last);
	} else {
		if (mas->last != lmax || mas->index > wr_mas->r_max)
			return false;
		rcu_assign_pointer(slots[offset + 1], wr_mas->entry);
		smp_wmb();
		WRITE_ONCE(pivots[offset], mas->index - 1);
		mas->offset++;
	}
	trace_ma_write(__func__, mas, 0, wr_mas->entry);
	mas_update_gap(mas);
	return true;
}

/*
 * Rewrite the leaf with the new range when the result fits one node and is
 * not underfull: built in a copy on the stack and written back in place,
 * or in RCU mode built in a fresh node that replaces the leaf.
 */
static bool mas_wr_node_store(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;
	struct maple_tree *mt = mas->tree;
	enum maple_type type = wr_mas->type;
	unsigned char offset = mas->offset, node_end = wr_mas->node_end;
	unsigned char new_end = offset + (mas->index > wr_mas->r_min);

	if (mas->last < mas->max)
		new_end += (wr_mas->end_piv > mas->last) + (node_end - wr_mas->offset_end);
	if (new_end >= mt_slots[type])
		return false;
	if (!mte_is_root(mas->node) && new_end <= mt_min_slots[type] &&
	    !(mas->mas_flags & MA_STATE_BULK))
		return false;

	struct maple_node copy;
	struct maple_node *dst = &copy;
	bool rcu = mt_in_rcu(mt);
	if (rcu) {
		dst = mas_take_node(mas);
		if (!dst) {
			mas_set_alloc_req(mas, 1);
			mas_set_err(mas, -ENOMEM);
			return true;
		}
	} else {
		memset(&copy, 0, sizeof(copy));
	}

	unsigned long *opiv = wr_mas->pivots, *piv = ma_pivots(dst, type);
	void **oslots = wr_mas->slots, **slots = ma_slots(dst, type);
	unsigned char j = offset;

	memcpy(slots, oslots, offset * sizeof(void *));
	memcpy(piv, opiv, offset * sizeof(unsigned long));
	if (mas->index > wr_mas->r_min) {
		slots[j] = wr_mas->content;
		piv[j++] = mas->index - 1;
	}
	slots[j] = wr_mas->entry;
	if (j < mt_pivots[type])
		piv[j] = mas->last;
	if (mas->last < mas->max) {
		if (wr_mas->end_piv > mas->last) {
			slots[++j] = oslots[wr_mas->offset_end];
			if (j < mt_pivots[type])
				piv[j] = wr_mas->end_piv;
		}
		for (unsigned char o = wr_mas->offset_end + 1; o <= node_end; o++) {
			slots[++j] = oslots[o];
			if (j < mt_pivots[type])
				piv[j] = o < node_end ? opiv[o] : mas->max;
		}
	}
	if (j < MAPLE_RANGE64_SLOTS - 1)
		ma_set_meta(dst, type, j, 0);
	trace_ma_write(__func__, mas, 0, wr_mas->entry);

	struct maple_node *node = wr_mas->node;
	if (!rcu) {
		dst->parent = node->parent;
		memcpy(node, dst, sizeof(*node));
	} else {
		struct maple_enode *old = mas->node;
		dst->parent = node->parent;
		mas->node = mt_mk_node(dst, type);
		if (mte_is_root(old)) {
			mt_publish_root(mt, mas->node, mt_height(mt));
		} else {
			void **pslots = ma_slots(mte_parent(old), mt_internal_type(mt));
			rcu_assign_pointer(pslots[mte_parent_slot(old)], (void *)mas->node);
		}
		mt_free_subtree(mt, nullptr, old, mas->max, false);
	}
	mas_update_gap(mas);
	return true;
}

/* The leaf's contents with the new range written in, into a big node. */
static void mas_store_b_node(struct ma_wr_state *wr_mas, struct maple_big_node *bn)
{
	struct ma_state *mas = wr_mas->mas;
	unsigned char offset = mas->offset, b = 0;

	bn->type = wr_mas->type;
	if (offset)
		b = mas_mab_cp(wr_mas->node, wr_mas->type, mas->max, 0, offset - 1, bn, 0);
	if (mas->index > wr_mas->r_min) {
		bn->slot[b] = wr_mas->content;
		bn->pivot[b++] = mas->index - 1;
	}
	bn->slot[b] = wr_mas->entry;
	bn->pivot[b] = mas->last;
	if (mas->last < mas->max) {
		if (wr_mas->end_piv > mas->last) {
			b++;
			bn->slot[b] = wr_mas->slots[wr_mas->offset_end];
			bn->pivot[b] = wr_mas->end_piv;
		}
		if (wr_mas->offset_end < wr_mas->node_end)
			b = mas_mab_cp(wr_mas->node, wr_mas->type, mas->max, wr_mas->offset_end + 1,
				       wr_mas->node_end, bn, b + 1) - 1;
	}
	bn->b_end = b;
}

/* Split or rebalance a leaf whose new contents are in @bn. */
static noinline void mas_wr_rebuild_leaf(struct ma_state *mas, const struct maple_big_node *bn)
{
	struct maple_tree *mt = mas->tree;
	unsigned int height = mt_height(mt);
	struct mt_rebuild rb;

	rb.mas = mas;
	rb.bn = *bn;
	mt_path_walk(mt, mas->min, &rb.l, height);
	memcpy(rb.r.lv, rb.l.lv, height * sizeof(struct mt_level));
	mas_rebuild(&rb, height - 1);
}

/* Rewrite the leaf whole; split or rebalance when it no longer fits. */
static void mas_wr_bnode(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;
	struct maple_tree *mt = mas->tree;
	unsigned int height = mt_height(mt);
	struct maple_big_node bn;
	enum maple_type type = wr_mas->type;

	trace_ma_write(__func__, mas, 0, wr_mas->entry);
	mas_store_b_node(wr_mas, &bn);
	if ((bn.b_end < mt_min_slots[type] && !mte_is_root(mas->node) && height > 1) ||
	    bn.b_end >= mt_slots[type]) {
		mas_wr_rebuild_leaf(mas, &bn);
		return;
	}

	struct maple_node *node = wr_mas->node;
	if (!mt_in_rcu(mt)) {
		struct maple_pnode *parent = node->parent;
		memset(node, 0, sizeof(*node));
		node->parent = parent;
		mab_mas_cp(&bn, 0, bn.b_end, node, type);
		mas_update_gap(mas);
		return;
	}

	struct maple_node *fresh = mas_take_node(mas);
	if (!fresh) {
		mas_set_alloc_req(mas, 1);
		mas_set_err(mas, -ENOMEM);
		return;
	}
	struct maple_enode *old = mas->node;
	fresh->parent = node->parent;
	mab_mas_cp(&bn, 0, bn.b_end, fresh, type);
	mas->node = mt_mk_node(fresh, type);
	if (mte_is_root(old)) {
		mt_publish_root(mt, mas->node, height);
	} else {
		struct maple_node *pnode = mte_parent(old);
		void **pslots = ma_slots(pnode, mt_internal_type(mt));
		rcu_assign_pointer(pslots[mte_parent_slot(old)], (void *)mas->node);
	}
	mt_free_subtree(mt, nullptr, old, mas->max, false);
	mas_update_gap(mas);
}

static void mas_wr_modify(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;

	if (wr_mas->r_min == mas->index && wr_mas->r_max == mas->last) {
		rcu_assign_pointer(wr_mas->slots[mas->offset], wr_mas->entry);
		if (!!wr_mas->entry ^ !!wr_mas->content)
			mas_update_gap(mas);
		return;
	}
	unsigned int new_end = wr_mas->node_end - wr_mas->offset_end + mas->offset + 2;
	if (mas->max == ULONG_MAX)
		new_end++;
	if (new_end < mt_slots[wr_mas->type]) {
		if (mas_wr_append(wr_mas) || mas_wr_slot_store(wr_mas))
			return;
	}
	if (mas_wr_node_store(wr_mas))
		return;
	mas_wr_bnode(wr_mas);
}

/* A write whose range crosses node boundaries: rebuild from leaf to leaf. */
static noinline void mas_wr_spanning_store(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;
	struct maple_tree *mt = mas->tree;
	unsigned int height = mt_height(mt);
	int leaf = height - 1;
	struct mt_rebuild rb;
	void *entry = wr_mas->entry;

	trace_ma_write(__func__, mas, 0, entry);
	if (!mas->index && mas->last == ULONG_MAX) {
		mas_new_root(mas, entry);
		return;
	}
	rb.mas = mas;
	mt_path_walk(mt, mas->index, &rb.l, height);
	mt_path_walk(mt, mas->last == ULONG_MAX ? mas->last : mas->last + 1, &rb.r, height);

	struct mt_level *lleaf = &rb.l.lv[leaf], *rleaf = &rb.r.lv[leaf];
	struct maple_node *lnode = mte_to_node(lleaf->node), *rnode = mte_to_node(rleaf->node);
	unsigned long *lpiv = ma_pivots(lnode, maple_leaf_64), *rpiv = ma_pivots(rnode, maple_leaf_64);
	void **lslots = ma_slots(lnode, maple_leaf_64), **rslots = ma_slots(rnode, maple_leaf_64);
	unsigned char r_end = mt_level_end(rleaf);
	unsigned char loff = lleaf->offset, roff = rleaf->offset;
	unsigned long l_rmin = loff ? lpiv[loff - 1] + 1 : lleaf->min;

	/* What the first overwritten slot held is what the store returns. */
	wr_mas->content = lslots[loff];
	unsigned long r_rmax = roff < r_end ? rpiv[roff] : rleaf->max;

	if (!entry) {
		if (!lslots[loff]) {
			mas->index = l_rmin;
		} else if (mas->index == l_rmin && loff && !lslots[loff - 1]) {
			loff--;
			mas->index = l_rmin = loff ? lpiv[loff - 1] + 1 : lleaf->min;
		}
		/* The right edge sits on the slot holding last + 1. */
		if (!rslots[roff] && r_rmax > mas->last)
			mas->last = r_rmax;
		if (!mas->index && mas->last == ULONG_MAX) {
			mas_new_root(mas, entry);
			return;
		}
	}

	struct maple_big_node *bn = &rb.bn;
	unsigned char b = 0;
	bn->type = maple_leaf_64;
	if (loff)
		b = mas_mab_cp(lnode, maple_leaf_64, lleaf->max, 0, loff - 1, bn, 0);
	if (mas->index > l_rmin) {
		bn->slot[b] = lslots[loff];
		bn->pivot[b++] = mas->index - 1;
	}
	bn->slot[b] = entry;
	bn->pivot[b] = mas->last;
	if (mas->last < rleaf->max) {
		unsigned char o = roff;
		while (o < r_end && rpiv[o] <= mas->last)
			o++;
		unsigned long o_max = o < r_end ? rpiv[o] : rleaf->max;
		b++;
		bn->slot[b] = rslots[o];
		bn->pivot[b] = o_max;
		if (o < r_end)
			b = mas_mab_cp(rnode, maple_leaf_64, rleaf->max, o + 1, r_end, bn, b + 1) - 1;
	}
	bn->b_end = b;
	mas_rebuild(&rb, leaf);
}

void mas_wr_store_entry(struct ma_wr_state *wr_mas)
{
	struct ma_state *mas = wr_mas->mas;

	mas->node = MAS_START;
	wr_mas->content = mas_start(mas);
	if (mas_is_none(mas) || mas_is_root(mas)) {
		mas_store_root(mas, wr_mas->entry);
		return;
	}
	if (!mas_wr_walk(wr_mas)) {
		mas_wr_spanning_store(wr_mas);
		return;
	}
	mas_wr_end_piv(wr_mas);
	if (!wr_mas->entry)
		mas_wr_extend_null(wr_mas);
	if (!mas->index && mas->last == ULONG_MAX) {
		mas_new_root(mas, wr_mas->entry);
		return;
	}
	mas_wr_modify(wr_mas);
}

/* Finish an in-order load: an underfull last leaf takes from its left sibling. */
void mas_destroy_rebalance(struct ma_state *mas)
{
	struct maple_tree *mt = mas->tree;
	unsigned int height = mt_height(mt);
	struct mt_rebuild rb;

	mas->mas_flags &= ~(MA_STATE_REBALANCE | MA_STATE_BULK);
	if (height < 2 || !mt_is_node(mt->ma_root))
		return;
	rb.mas = mas;
	mt_path_walk(mt, mas->index, &rb.l, height);
	struct mt_level *leaf = &rb.l.lv[height - 1];
	unsigned char end = mt_level_end(leaf);
	if (end + 1 >= mt_min_slots[maple_leaf_64] - 1)
		return;
	rb.bn.type = maple_leaf_64;
	rb.bn.b_end = mas_mab_cp(mte_to_node(leaf->node), maple_leaf_64, leaf->max, 0, end, &rb.bn, 0) - 1;
	memcpy(rb.r.lv, rb.l.lv, height * sizeof(struct mt_level));
	mas_rebuild(&rb, height - 1);
	if (mas_is_err(mas))
		mas->node = MAS_START;	/* the tree is still whole, only less dense */
}

/* ---- Cursor writes ---- */

void *mas_store(struct ma_state *mas, void *entry)
{
	MA_WR_STATE(wr_mas, mas, entry);

	trace_ma_write(__func__, mas, 0, entry);
	if (unlikely(mas->index > mas->last)) {
		mas_set_err(mas, -EINVAL);
		return nullptr;
	}
	mas_wr_store_entry(&wr_mas);
	return wr_mas.content;
}

int mas_store_gfp(struct ma_state *mas, void *entry, gfp_t gfp)
{
	MA_WR_STATE(wr_mas, mas, entry);

	trace_ma_write(__func__, mas, 0, entry);
	if (unlikely(mas->index > mas->last)) {
		mas_set_err(mas, -EINVAL);
		return -EINVAL;
	}
retry:
	mas_wr_store_entry(&wr_mas);
	if (unlikely(mas_nomem(mas, gfp)))
		goto retry;
	if (unlikely(mas_is_err(mas)))
		return mas_err(mas);
	return 0;
}

void mas_store_prealloc(struct ma_state *mas, void *entry)
{
	MA_WR_STATE(wr_mas, mas, entry);

	trace_ma_write(__func__, mas, 0, entry);
	mas_wr_store_entry(&wr_mas);
	/* The reservation covers the worst case of any single store. */
	BUG_ON(mas_is_err(mas));
	mas_destroy(mas);
}

void *mas_erase(struct ma_state *mas)
{
	void *entry;

	mas->node = MAS_START;
	entry = mas_walk(mas);
	if (!entry)
		return nullptr;
write_retry:
	{
		MA_WR_STATE(wr_mas, mas, nullptr);
		mas_wr_store_entry(&wr_mas);
	}
	if (mas_nomem(mas, GFP_KERNEL))
		goto write_retry;
	return entry;
}

/* Is any index of [index, last] occupied? */
static bool mas_range_occupied(struct ma_state *mas)
{
	MA_STATE(probe, mas->tree, mas->index, mas->index);
	return mas_find(&probe, mas->last) != nullptr;
}

/* Store only into a range that is entirely empty; -EEXIST in the cursor otherwise. */
static void *mas_insert(struct ma_state *mas, void *entry)
{
	MA_WR_STATE(wr_mas, mas, entry);

	if (mas_range_occupied(mas)) {
		mas_set_err(mas, -EEXIST);
		return nullptr;
	}
	mas_wr_store_entry(&wr_mas);
	return nullptr;
}

/* ---- Locked interface (writers) ---- */

static inline void mt_write_lock(struct maple_tree *mt)
{
	/* With an external lock the owner already holds it, and ma_lock is not a lock. */
	if (!mt_external_lock(mt))
		mtree_lock(mt);
}

static inline void mt_write_unlock(struct maple_tree *mt)
{
	if (!mt_external_lock(mt))
		mtree_unlock(mt);
}

/* Entry values the tree keeps for itself and will not store for a caller. */
static inline bool mt_is_advanced(const void *entry)
{
	return mt_is_internal(entry) && (unsigned long)entry <= 0x402;
}

int mtree_store_range(struct maple_tree *mt, unsigned long index, unsigned long last, void *entry,
		      gfp_t gfp)
{
	MA_STATE(mas, mt, index, last);
	MA_WR_STATE(wr_mas, &mas, entry);

	trace_ma_write(__func__, &mas, 0, entry);
	if (WARN_ON_ONCE(mt_is_advanced(entry)))
		return -EINVAL;
	if (index > last)
		return -EINVAL;

	mt_write_lock(mt);
retry:
	mas_wr_store_entry(&wr_mas);
	if (mas_nomem(&mas, gfp))
		goto retry;
	mt_write_unlock(mt);
	if (mas_is_err(&mas))
		return mas_err(&mas);
	return 0;
}

int mtree_store(struct maple_tree *mt, unsigned long index, void *entry, gfp_t gfp)
{
	return mtree_store_range(mt, index, index, entry, gfp);
}

int mtree_insert_range(struct maple_tree *mt, unsigned long first, unsigned long last, void *entry,
		       gfp_t gfp)
{
	MA_STATE(mas, mt, first, last);

	if (WARN_ON_ONCE(mt_is_advanced(entry)))
		return -EINVAL;
	if (first > last)
		return -EINVAL;

	mt_write_lock(mt);
retry:
	mas_insert(&mas, entry);
	if (mas_nomem(&mas, gfp))
		goto retry;
	mas_destroy(&mas);
	mt_write_unlock(mt);
	if (mas_is_err(&mas))
		return mas_err(&mas);
	return 0;
}

int mtree_insert(struct maple_tree *mt, unsigned long index, void *entry, gfp_t gfp)
{
	return mtree_insert_range(mt, index, index, entry, gfp);
}

void *mtree_erase(struct maple_tree *mt, unsigned long index)
{
	MA_STATE(mas, mt, index, index);
	void *entry;

	trace_ma_op(__func__, &mas);
	mt_write_lock(mt);
	entry = mas_erase(&mas);
	mt_write_unlock(mt);
	return entry;
}

/* Store over a window a gap search chose; used by the allocation calls. */
int mas_alloc_store(struct ma_state *mas, void *entry, gfp_t gfp)
{
	MA_WR_STATE(wr_mas, mas, entry);
	unsigned long index = mas->index, last = mas->last;
retry:
	mas->index = index;
	mas->last = last;
	mas_wr_store_entry(&wr_mas);
	if (mas_nomem(mas, gfp))
		goto retry;
	if (mas_is_err(mas))
		return mas_err(mas);
	return 0;
}
