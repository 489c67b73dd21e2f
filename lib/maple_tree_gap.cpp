// SPDX-License-Identifier: GPL-2.0
/*
 * Maple tree empty-area searches and the allocation calls built on them.
 * In an allocation-range tree every internal node records the largest
 * empty range below each child, so a search only enters subtrees that can
 * hold the window; plain trees keep no gaps and are searched leaf by leaf.
 */
#define pr_fmt(fmt) "maple_tree: " fmt

#include <tarvo/maple_tree.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>

#include "maple_tree_internal.h"

/*
 * Find the lowest (or with @rev the highest) window of @size empty indices
 * inside [lo, hi] below @enode, which covers [nmin, nmax]. On success the
 * cursor is on the leaf with index and last on the window.
 */
static bool mas_gap_search(struct ma_state *mas, struct maple_enode *enode, unsigned long nmin,
			   unsigned long nmax, unsigned long lo, unsigned long hi, unsigned long size,
			   bool rev, unsigned char depth)
{
	struct maple_node *node = mte_to_node(enode);
	enum maple_type type = mte_node_type(enode);
	unsigned long *pivots = ma_pivots(node, type);
	unsigned long *gaps = ma_gaps(node, type);
	void **slots = ma_slots(node, type);
	int end = ma_data_end(node, type, pivots, nmax);
	int step = rev ? -1 : 1;

	for (int i = rev ? end : 0; i >= 0 && i <= end; i += step) {
		unsigned long smin = i ? pivots[i - 1] + 1 : nmin;
		unsigned long smax = i < end ? pivots[i] : nmax;

		if (smax < lo) {
			if (rev)
				break;
			continue;
		}
		if (smin > hi) {
			if (rev)
				continue;
			break;
		}
		if (ma_is_leaf(type)) {
			if (slots[i])
				continue;
			unsigned long a = max(smin, lo), b = min(smax, hi);
			if (b - a < size - 1)
				continue;
			mas->node = enode;
			mas->min = nmin;
			mas->max = nmax;
			mas->offset = i;
			mas->depth = depth;
			if (rev) {
				mas->last = b;
				mas->index = b - (size - 1);
			} else {
				mas->index = a;
				mas->last = a + (size - 1);
			}
			return true;
		}
		if (gaps && gaps[i] < size)
			continue;
		if (mas_gap_search(mas, (struct maple_enode *)slots[i], smin, smax, lo, hi, size, rev,
				   depth + 1))
			return true;
	}
	return false;
}

/* An empty tree, or one holding only index 0. */
static int mas_sparse_area(struct ma_state *mas, unsigned long min, unsigned long max,
			   unsigned long size, bool rev)
{
	unsigned long lo = min;

	if (mas_is_root(mas) && lo == 0)
		lo = 1;
	if (lo > max || max - lo < size - 1) {
		mas_set_err(mas, -EBUSY);
		return -EBUSY;
	}
	if (rev) {
		mas->last = max;
		mas->index = max - (size - 1);
	} else {
		mas->index = lo;
		mas->last = lo + (size - 1);
	}
	return 0;
}

/*
 * Every search starts again from the root: a caller that rejects a window
 * narrows [min, max] and asks again.
 */
static int mas_gap_find(struct ma_state *mas, unsigned long min, unsigned long max,
			unsigned long size, bool rev)
{
	mas->node = MAS_START;
	mas_start(mas);
	if (mas_is_none(mas) || mas_is_root(mas))
		return mas_sparse_area(mas, min, max, size, rev);
	if (max - min < size - 1 ||
	    !mas_gap_search(mas, mas->node, 0, ULONG_MAX, min, max, size, rev, 1)) {
		mas_set_err(mas, -EBUSY);
		return -EBUSY;
	}
	return 0;
}

int mas_empty_area(struct ma_state *mas, unsigned long min, unsigned long max, unsigned long size)
{
	if (min >= max || !size)
		return -EINVAL;
	return mas_gap_find(mas, min, max, size, false);
}

int mas_empty_area_rev(struct ma_state *mas, unsigned long min, unsigned long max,
		       unsigned long size)
{
	if (min >= max || !size)
		return -EINVAL;
	return mas_gap_find(mas, min, max, size, true);
}

static int mtree_alloc_common(struct maple_tree *mt, unsigned long *startp, void *entry,
			      unsigned long size, unsigned long min, unsigned long max, gfp_t gfp,
			      bool rev)
{
	MA_STATE(mas, mt, min, max);
	int ret;

	if (!mt_external_lock(mt))
		mtree_lock(mt);
retry:
	/* Search again after an allocation that may have dropped the lock. */
	ret = mas_gap_find(&mas, min, max, size, rev);
	if (!ret) {
		MA_WR_STATE(wr_mas, &mas, entry);
		*startp = mas.index;
		mas_wr_store_entry(&wr_mas);
		if (mas_nomem(&mas, gfp))
			goto retry;
		if (mas_is_err(&mas))
			ret = mas_err(&mas);
	}
	mas_destroy(&mas);
	if (!mt_external_lock(mt))
		mtree_unlock(mt);
	return ret;
}

int mtree_alloc_range(struct maple_tree *mt, unsigned long *startp, void *entry, unsigned long size,
		      unsigned long min, unsigned long max, gfp_t gfp)
{
	if (!mt_is_alloc(mt))
		return -EINVAL;
	if (WARN_ON_ONCE(mt_is_reserved(entry)))
		return -EINVAL;
	if (max < min || !size || size - 1 >= max)
		return -EINVAL;
	return mtree_alloc_common(mt, startp, entry, size, min, max, gfp, false);
}

int mtree_alloc_rrange(struct maple_tree *mt, unsigned long *startp, void *entry, unsigned long size,
		       unsigned long min, unsigned long max, gfp_t gfp)
{
	if (!mt_is_alloc(mt))
		return -EINVAL;
	if (WARN_ON_ONCE(mt_is_reserved(entry)))
		return -EINVAL;
	if (min >= max || !size || max < size - 1)
		return -EINVAL;
	return mtree_alloc_common(mt, startp, entry, size, min, max, gfp, true);
}
