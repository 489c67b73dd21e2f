/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Maple tree: a B-tree of ranges of unsigned long indices, each range holding
 * one pointer entry. Readers walk it under RCU; writers hold the tree's lock
 * (or the owner's lock for trees flagged with an external lock).
 *
 * Nodes are 256 bytes and 256-byte aligned, so the low byte of a node address
 * carries tags: the node type in bits 3-6 and bit 2 always set for an encoded
 * node; bits 0-1 of the root pointer are 0b10 when the root is a node.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/kernel.h>
#include <tarvo/spinlock.h>
#include <tarvo/rcupdate.h>
#include <tarvo/gfp.h>

#define MAPLE_NODE_SLOTS 31		/* dense nodes */
#define MAPLE_RANGE64_SLOTS 16
#define MAPLE_ARANGE64_SLOTS 10
#define MAPLE_RANGE64_META_MAX 15
#define MAPLE_ARANGE64_META_MAX 15
#define MAPLE_ALLOC_SLOTS (MAPLE_NODE_SLOTS - 1)
#define MAPLE_NODE_MASK 255UL
#define MAPLE_NODE_SIZE 256
#define MAPLE_HEIGHT_MAX 31
#define MAPLE_RESERVED_RANGE 4096

struct maple_enode;	/* an encoded node pointer: never dereferenced directly */
struct maple_pnode;	/* an encoded parent pointer */

struct maple_metadata {
	unsigned char end;
	unsigned char gap;
};

struct maple_range_64 {
	struct maple_pnode *parent;
	unsigned long pivot[MAPLE_RANGE64_SLOTS - 1];
	union {
		void *slot[MAPLE_RANGE64_SLOTS];
		struct {
			void *pad[MAPLE_RANGE64_SLOTS - 1];
			struct maple_metadata meta;
		};
	};
};

struct maple_arange_64 {
	struct maple_pnode *parent;
	unsigned long pivot[MAPLE_ARANGE64_SLOTS - 1];
	void *slot[MAPLE_ARANGE64_SLOTS];
	unsigned long gap[MAPLE_ARANGE64_SLOTS];
	struct maple_metadata meta;
};

struct maple_alloc {
	unsigned long total;
	unsigned char node_count;
	unsigned int request_count;
	struct maple_alloc *slot[MAPLE_ALLOC_SLOTS];
};

struct maple_topiary {
	struct maple_pnode *parent;
	struct maple_enode *next;
};

enum maple_type {
	maple_dense,
	maple_leaf_64,
	maple_range_64,
	maple_arange_64,
};

struct maple_node {
	union {
		struct {
			struct maple_pnode *parent;
			void *slot[MAPLE_NODE_SLOTS];
		};
		struct {
			void *pad;
			struct rcu_head rcu;
			struct maple_enode *piv_parent;
			unsigned char parent_slot;
			enum maple_type type;
			unsigned char slot_len;
			unsigned int ma_flags;
		};
		struct maple_range_64 mr64;
		struct maple_arange_64 ma64;
		struct maple_alloc alloc;
		struct maple_topiary mt;
	};
};
static_assert(sizeof(struct maple_node) == MAPLE_NODE_SIZE);

/* Tree flags. */
#define MT_FLAGS_ALLOC_RANGE 0x01
#define MT_FLAGS_USE_RCU 0x02
#define MT_FLAGS_HEIGHT_OFFSET 0x02
#define MT_FLAGS_HEIGHT_MASK 0x7C
#define MT_FLAGS_LOCK_MASK 0x300
#define MT_FLAGS_LOCK_IRQ 0x100
#define MT_FLAGS_LOCK_BH 0x200
#define MT_FLAGS_LOCK_EXTERN 0x300

struct maple_tree {
	union {
		spinlock_t ma_lock;
		/* The owner's lock, for trees flagged MT_FLAGS_LOCK_EXTERN;
		 * only recorded, for lock checking once that exists. */
		void *ma_external_lock;
	};
	void *ma_root;
	unsigned int ma_flags;
};

#define MTREE_INIT(name, __flags) { .ma_lock = __SPIN_LOCK_UNLOCKED(name.ma_lock), .ma_root = nullptr, .ma_flags = (__flags) }
#define DEFINE_MTREE(name) struct maple_tree name = MTREE_INIT(name, 0)

static inline void mt_init_flags(struct maple_tree *mt, unsigned int flags)
{
	mt->ma_external_lock = nullptr;
	spin_lock_init(&mt->ma_lock);
	mt->ma_flags = flags;
	WRITE_ONCE(mt->ma_root, nullptr);
}
static inline void mt_init(struct maple_tree *mt) { mt_init_flags(mt, 0); }

static inline bool mt_external_lock(const struct maple_tree *mt)
{
	return (mt->ma_flags & MT_FLAGS_LOCK_MASK) == MT_FLAGS_LOCK_EXTERN;
}
/* Declare that @mt is written under the owner's @lock. */
#define mt_set_external_lock(mt, lock) ((mt)->ma_external_lock = (void *)(lock))

static inline bool mt_in_rcu(const struct maple_tree *mt) { return mt->ma_flags & MT_FLAGS_USE_RCU; }
static inline unsigned int mt_height(const struct maple_tree *mt)
{
	return (mt->ma_flags & MT_FLAGS_HEIGHT_MASK) >> MT_FLAGS_HEIGHT_OFFSET;
}

#define mtree_lock(mt) spin_lock(&(mt)->ma_lock)
#define mtree_unlock(mt) spin_unlock(&(mt)->ma_lock)

/* Entries whose low two bits are 0b10 belong to the tree itself. */
static inline bool mt_is_internal(const void *entry) { return ((unsigned long)entry & 3) == 2; }
static inline bool mt_is_reserved(const void *entry)
{
	return (unsigned long)entry < MAPLE_RESERVED_RANGE && mt_is_internal(entry);
}
/* Reserves a range while reading as empty through the mtree_ calls. */
#define MT_ZERO_ENTRY ((void *)0x406UL)
static inline bool mt_is_zero(const void *entry) { return entry == MT_ZERO_ENTRY; }

/* The cursor. */
struct ma_state {
	struct maple_tree *tree;
	unsigned long index;
	unsigned long last;
	struct maple_enode *node;
	unsigned long min;
	unsigned long max;
	struct maple_alloc *alloc;
	unsigned char depth;
	unsigned char offset;
	unsigned char mas_flags;
};

#define MA_STATE_BULK 0x01
#define MA_STATE_REBALANCE 0x02
#define MA_STATE_PREALLOC 0x04

#define MAS_START ((struct maple_enode *)1UL)
#define MAS_ROOT ((struct maple_enode *)5UL)
#define MAS_NONE ((struct maple_enode *)9UL)
#define MAS_PAUSE ((struct maple_enode *)17UL)
#define MA_ERROR(err) ((struct maple_enode *)(((unsigned long)(long)(err) << 2) | 2UL))

#define MA_STATE(name, mt, first, end) \
	struct ma_state name = { \
		.tree = (mt), .index = (first), .last = (end), .node = MAS_START, .min = 0, \
		.max = ULONG_MAX, .alloc = nullptr, .depth = 0, .offset = 0, .mas_flags = 0, \
	}

/* The write cursor. */
struct ma_wr_state {
	struct ma_state *mas;
	struct maple_node *node;
	unsigned long r_min;
	unsigned long r_max;
	enum maple_type type;
	unsigned char offset_end;
	unsigned char node_end;
	unsigned long *pivots;
	unsigned long end_piv;
	void **slots;
	void *entry;
	void *content;
};

#define MA_WR_STATE(name, ma_state, wr_entry) \
	struct ma_wr_state name = { \
		.mas = (ma_state), .node = nullptr, .r_min = 0, .r_max = 0, .type = maple_dense, \
		.offset_end = 0, .node_end = 0, .pivots = nullptr, .end_piv = 0, .slots = nullptr, \
		.entry = (wr_entry), .content = nullptr, \
	}

static inline bool mas_is_err(const struct ma_state *mas)
{
	unsigned long v = (unsigned long)mas->node;
	return (v & 3) == 2 && v >= (unsigned long)MA_ERROR(-4095);
}
static inline bool mas_is_none(const struct ma_state *mas) { return mas->node == MAS_NONE; }
static inline bool mas_is_paused(const struct ma_state *mas) { return mas->node == MAS_PAUSE; }
static inline bool mas_is_start(const struct ma_state *mas) { return mas->node == MAS_START; }
static inline void mas_reset(struct ma_state *mas) { mas->node = MAS_START; }
static inline void mas_set_range(struct ma_state *mas, unsigned long start, unsigned long last)
{
	mas->index = start;
	mas->last = last;
	mas->node = MAS_START;
}
static inline void mas_set(struct ma_state *mas, unsigned long index) { mas_set_range(mas, index, index); }
#define mas_lock(mas) spin_lock(&(mas)->tree->ma_lock)
#define mas_unlock(mas) spin_unlock(&(mas)->tree->ma_lock)

extern "C" {
void maple_tree_init(void);

/* Locked interface. */
void *mtree_load(struct maple_tree *mt, unsigned long index);
__must_check int mtree_insert(struct maple_tree *mt, unsigned long index, void *entry, gfp_t gfp);
__must_check int mtree_insert_range(struct maple_tree *mt, unsigned long first, unsigned long last,
				    void *entry, gfp_t gfp);
__must_check int mtree_alloc_range(struct maple_tree *mt, unsigned long *startp, void *entry,
				   unsigned long size, unsigned long min, unsigned long max, gfp_t gfp);
__must_check int mtree_alloc_rrange(struct maple_tree *mt, unsigned long *startp, void *entry,
				    unsigned long size, unsigned long min, unsigned long max, gfp_t gfp);
int mtree_store_range(struct maple_tree *mt, unsigned long first, unsigned long last, void *entry,
		      gfp_t gfp);
int mtree_store(struct maple_tree *mt, unsigned long index, void *entry, gfp_t gfp);
void *mtree_erase(struct maple_tree *mt, unsigned long index);
void mtree_destroy(struct maple_tree *mt);
void __mt_destroy(struct maple_tree *mt);
void *mt_find(struct maple_tree *mt, unsigned long *index, unsigned long max);
void *mt_find_after(struct maple_tree *mt, unsigned long *index, unsigned long max);
void *mt_next(struct maple_tree *mt, unsigned long index, unsigned long max);
void *mt_prev(struct maple_tree *mt, unsigned long index, unsigned long min);

/* Cursor interface: the caller holds the lock (writes) or RCU (reads). */
void *mas_walk(struct ma_state *mas);
void *mas_find(struct ma_state *mas, unsigned long max);
void *mas_find_rev(struct ma_state *mas, unsigned long min);
void *mas_next(struct ma_state *mas, unsigned long max);
void *mas_prev(struct ma_state *mas, unsigned long min);
void mas_pause(struct ma_state *mas);
void *mas_store(struct ma_state *mas, void *entry);
__must_check int mas_store_gfp(struct ma_state *mas, void *entry, gfp_t gfp);
void mas_store_prealloc(struct ma_state *mas, void *entry);
void *mas_erase(struct ma_state *mas);
__must_check int mas_empty_area(struct ma_state *mas, unsigned long min, unsigned long max,
				unsigned long size);
__must_check int mas_empty_area_rev(struct ma_state *mas, unsigned long min, unsigned long max,
				    unsigned long size);
__must_check int mas_preallocate(struct ma_state *mas, void *entry, gfp_t gfp);
__must_check int mas_expected_entries(struct ma_state *mas, unsigned long nr_entries);
void mas_destroy(struct ma_state *mas);
bool mas_nomem(struct ma_state *mas, gfp_t gfp);
void mas_update_gap(struct ma_state *mas);

/* Check every node invariant of @mt; 0, or -EINVAL after logging the first fault. */
int mt_validate(struct maple_tree *mt);
}

#define mas_for_each(__mas, __entry, __max) \
	while (((__entry) = mas_find((__mas), (__max))) != nullptr)
#define mt_for_each(__tree, __entry, __index, __max) \
	for (__entry = mt_find(__tree, &(__index), __max); __entry; \
	     __entry = mt_find_after(__tree, &(__index), __max))
