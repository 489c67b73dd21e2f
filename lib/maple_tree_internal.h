/* SPDX-License-Identifier: GPL-2.0 */
/* Shared between the maple tree's source files; not for other users. */
#pragma once
#include <tarvo/maple_tree.h>
#include <tarvo/atomic.h>

extern const unsigned char mt_slots[];
extern const unsigned char mt_pivots[];
extern const unsigned char mt_min_slots[];

#define MAPLE_BIG_NODE_SLOTS (MAPLE_RANGE64_SLOTS * 2 + 2)
#define MAPLE_BIG_NODE_GAPS (MAPLE_ARANGE64_SLOTS * 2 + 1)

/*
 * Staging area for the contents of up to two nodes and the new range; the
 * gaps are used only for allocation-range internal levels, which never
 * hold more than MAPLE_BIG_NODE_GAPS entries.
 */
struct maple_big_node {
	struct maple_pnode *parent;
	unsigned long pivot[MAPLE_BIG_NODE_SLOTS - 1];
	union {
		void *slot[MAPLE_BIG_NODE_SLOTS];
		struct {
			unsigned long padding[MAPLE_BIG_NODE_GAPS];
			unsigned long gap[MAPLE_BIG_NODE_GAPS];
		};
	};
	unsigned char b_end;
	enum maple_type type;
};

/* Trace points of the "maple_tree" event system: no-ops until tracing exists. */
static inline void trace_ma_op(const char *fn, const struct ma_state *mas) {}
static inline void trace_ma_read(const char *fn, const struct ma_state *mas) {}
static inline void trace_ma_write(const char *fn, const struct ma_state *mas, unsigned long piv,
				  void *val) {}

static inline bool mt_is_alloc(const struct maple_tree *mt) { return mt->ma_flags & MT_FLAGS_ALLOC_RANGE; }
static inline enum maple_type mt_internal_type(const struct maple_tree *mt)
{
	return mt_is_alloc(mt) ? maple_arange_64 : maple_range_64;
}
static inline void mt_set_height(struct maple_tree *mt, unsigned int height)
{
	mt->ma_flags = (mt->ma_flags & ~MT_FLAGS_HEIGHT_MASK) | (height << MT_FLAGS_HEIGHT_OFFSET);
}

/* Node pointers. */
static inline struct maple_node *mte_to_node(const struct maple_enode *e)
{
	return (struct maple_node *)((unsigned long)e & ~MAPLE_NODE_MASK);
}
static inline enum maple_type mte_node_type(const struct maple_enode *e)
{
	return (enum maple_type)(((unsigned long)e >> 3) & 0x0f);
}
static inline bool ma_is_leaf(enum maple_type type) { return type < maple_range_64; }
static inline bool mte_is_leaf(const struct maple_enode *e) { return ma_is_leaf(mte_node_type(e)); }
static inline struct maple_enode *mt_mk_node(const struct maple_node *node, enum maple_type type)
{
	return (struct maple_enode *)((unsigned long)node | ((unsigned long)type << 3) | 4);
}
static inline void *mte_mk_root(const struct maple_enode *e) { return (void *)((unsigned long)e | 2); }
static inline struct maple_enode *mte_safe_root(const void *e)
{
	return (struct maple_enode *)((unsigned long)e & ~2UL);
}
/* A root value that is a node rather than a single entry. */
static inline bool mt_is_node(const void *entry)
{
	return mt_is_internal(entry) && (unsigned long)entry > MAPLE_RESERVED_RANGE;
}

/* Parent pointers. */
static inline bool ma_is_root(const struct maple_node *node) { return (unsigned long)node->parent & 1; }
static inline bool mte_is_root(const struct maple_enode *e) { return ma_is_root(mte_to_node(e)); }
static inline struct maple_pnode *mt_root_parent(const struct maple_tree *mt)
{
	return (struct maple_pnode *)((unsigned long)mt | 1);
}
static inline struct maple_node *mte_parent(const struct maple_enode *e)
{
	return (struct maple_node *)((unsigned long)mte_to_node(e)->parent & ~MAPLE_NODE_MASK);
}
static inline unsigned int mte_parent_slot(const struct maple_enode *e)
{
	unsigned long v = (unsigned long)mte_to_node(e)->parent;
	if (v & 1)
		return 0;
	return (v & 2) ? (v & 0xfc) >> 3 : (v & 0xfc) >> 2;
}
static inline void mte_set_parent(struct maple_enode *child, const struct maple_enode *parent,
				  unsigned char slot)
{
	mte_to_node(child)->parent =
		(struct maple_pnode *)((unsigned long)mte_to_node(parent) | ((unsigned long)slot << 3) | 6);
}
static inline bool ma_dead_node(const struct maple_node *node)
{
	smp_rmb();
	unsigned long p = (unsigned long)READ_ONCE(node->parent) & ~MAPLE_NODE_MASK;
	return (struct maple_node *)p == node;
}
static inline void mte_set_node_dead(struct maple_enode *e)
{
	struct maple_node *node = mte_to_node(e);
	WRITE_ONCE(node->parent, (struct maple_pnode *)node);
	smp_wmb();
}

/* Node layouts. */
static inline unsigned long *ma_pivots(struct maple_node *node, enum maple_type type)
{
	switch (type) {
	case maple_arange_64:
		return node->ma64.pivot;
	case maple_range_64:
	case maple_leaf_64:
		return node->mr64.pivot;
	default:
		return nullptr;
	}
}
static inline void **ma_slots(struct maple_node *node, enum maple_type type)
{
	switch (type) {
	case maple_arange_64:
		return node->ma64.slot;
	case maple_range_64:
	case maple_leaf_64:
		return node->mr64.slot;
	default:
		return node->slot;
	}
}
static inline unsigned long *ma_gaps(struct maple_node *node, enum maple_type type)
{
	return type == maple_arange_64 ? node->ma64.gap : nullptr;
}
static inline struct maple_metadata *ma_meta(struct maple_node *node, enum maple_type type)
{
	return type == maple_arange_64 ? &node->ma64.meta : &node->mr64.meta;
}
static inline void ma_set_meta(struct maple_node *node, enum maple_type type, unsigned char end,
			       unsigned char gap)
{
	struct maple_metadata *meta = ma_meta(node, type);
	meta->end = end;
	meta->gap = gap;
}

/*
 * Offset of the last slot in use. Range nodes keep it in metadata only
 * while pivot 14 is unused; a full node ends at 14 when that pivot is the
 * node's maximum, else at 15 with the last slot reaching the maximum.
 */
static inline unsigned char ma_data_end(struct maple_node *node, enum maple_type type,
					unsigned long *pivots, unsigned long max)
{
	if (type == maple_arange_64)
		return node->ma64.meta.end;
	if (unlikely(type == maple_dense))
		return 0;
	unsigned long last = READ_ONCE(pivots[MAPLE_RANGE64_SLOTS - 2]);
	if (!last)
		return node->mr64.meta.end;
	if (last == max)
		return MAPLE_RANGE64_SLOTS - 2;
	return MAPLE_RANGE64_SLOTS - 1;
}

/* Cursor states. */
static inline bool mas_is_root(const struct ma_state *mas) { return mas->node == MAS_ROOT; }
static inline bool mas_is_active(const struct ma_state *mas)
{
	return mas->node && !((unsigned long)mas->node & 3);
}
static inline void mas_set_err(struct ma_state *mas, long err) { mas->node = MA_ERROR(err); }
static inline int mas_err(const struct ma_state *mas) { return (int)((long)mas->node >> 2); }

/* maple_tree.cpp */
void mas_leaf_set_meta(struct maple_node *node, enum maple_type type, unsigned char end,
		       unsigned long max);
unsigned long mas_allocated(const struct ma_state *mas);
void mas_set_alloc_req(struct ma_state *mas, unsigned long count);
struct maple_node *mas_pop_node(struct ma_state *mas);
void mas_push_node(struct ma_state *mas, struct maple_node *used);
struct maple_node *mas_take_node(struct ma_state *mas);
void mas_node_count_gfp(struct ma_state *mas, int count, gfp_t gfp);
void mt_free_subtree(struct maple_tree *mt, struct ma_state *mas, struct maple_enode *top,
		     unsigned long top_max, bool only_orphans);
void *mas_start(struct ma_state *mas);
void *mas_descend_to(struct ma_state *mas, bool set_range);

/* maple_tree_write.cpp */
void mas_destroy_rebalance(struct ma_state *mas);
void mas_wr_store_entry(struct ma_wr_state *wr_mas);
int mas_alloc_store(struct ma_state *mas, void *entry, gfp_t gfp);
unsigned long mas_leaf_max_gap(struct maple_node *node, enum maple_type type, unsigned long min,
			       unsigned long max);
unsigned long mte_max_gap(const struct maple_enode *enode, unsigned long min, unsigned long max);
