// SPDX-License-Identifier: GPL-2.0
/*
 * Maple tree: nodes, node allocation and freeing, lookups and iteration.
 *
 * Locking: writers hold mt->ma_lock (or the owner's lock for trees flagged
 * MT_FLAGS_LOCK_EXTERN); readers hold rcu_read_lock. Outside RCU mode nodes
 * are changed in place; in RCU mode a reader only ever sees a node that is
 * complete, and a node that has been replaced is marked dead (its parent
 * pointer names itself) before it is freed after a grace period. Readers
 * check the dead mark after reading from a node and walk again from the
 * root when they find it.
 *
 * The write paths are in maple_tree_write.cpp, the gap searches in
 * maple_tree_gap.cpp.
 */
#define pr_fmt(fmt) "maple_tree: " fmt

#include <tarvo/maple_tree.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>

#include "maple_tree_internal.h"

const unsigned char mt_slots[] = { MAPLE_NODE_SLOTS, MAPLE_RANGE64_SLOTS, MAPLE_RANGE64_SLOTS,
				   MAPLE_ARANGE64_SLOTS };
const unsigned char mt_pivots[] = { 0, MAPLE_RANGE64_SLOTS - 1, MAPLE_RANGE64_SLOTS - 1,
				    MAPLE_ARANGE64_SLOTS - 1 };
const unsigned char mt_min_slots[] = { MAPLE_NODE_SLOTS / 2, MAPLE_RANGE64_SLOTS / 2 - 2,
				       MAPLE_RANGE64_SLOTS / 2 - 2, MAPLE_ARANGE64_SLOTS / 2 - 1 };

/*
 * The node cache. Until slab caches exist, nodes come from kmalloc with
 * enough slack to align them to their size; the allocation's own address is
 * kept in the word just below the node. maple_tree_init is where the
 * "maple_node" cache is made once kmem_cache_create is available.
 */
#ifdef TARVO_HOSTED
/*
 * Tests limit the node allocations that may succeed (negative = no limit),
 * or fail only those that may not sleep.
 */
long mt_test_alloc_budget = -1;
bool mt_test_fail_nowait;
#endif

static struct maple_node *mt_alloc_one(gfp_t gfp)
{
#ifdef TARVO_HOSTED
	if (mt_test_alloc_budget == 0 || (mt_test_fail_nowait && !gfpflags_allow_blocking(gfp)))
		return nullptr;
	if (mt_test_alloc_budget > 0)
		mt_test_alloc_budget--;
#endif
	char *raw = (char *)kmalloc(2 * MAPLE_NODE_SIZE, gfp & ~__GFP_ZERO);
	if (!raw)
		return nullptr;
	unsigned long aligned = ALIGN((unsigned long)raw + sizeof(void *), MAPLE_NODE_SIZE);
	((void **)aligned)[-1] = raw;
	memset((void *)aligned, 0, MAPLE_NODE_SIZE);
	return (struct maple_node *)aligned;
}

static void mt_free_one(struct maple_node *node)
{
	kfree(((void **)node)[-1]);
}

/* Fill @nodes with up to @size nodes; the number obtained (0 on failure). */
static unsigned int mt_alloc_bulk(gfp_t gfp, unsigned int size, void **nodes)
{
	for (unsigned int i = 0; i < size; i++) {
		nodes[i] = mt_alloc_one(gfp);
		if (!nodes[i]) {
			for (unsigned int j = 0; j < i; j++)
				mt_free_one((struct maple_node *)nodes[j]);
			return 0;
		}
	}
	return size;
}

static void mt_free_bulk(unsigned int size, void **nodes)
{
	for (unsigned int i = 0; i < size; i++)
		mt_free_one((struct maple_node *)nodes[i]);
}

void __init maple_tree_init(void)
{
	/* Nodes come from kmalloc for now; see mt_alloc_one. */
}

static void mt_free_rcu(struct rcu_head *head)
{
	mt_free_one(container_of(head, struct maple_node, rcu));
}

/* ---- Node helpers ---- */

/*
 * Leaf metadata: only kept while the node is not full (slot 15 shares its
 * word). A last pivot below the node's maximum leaves an implied empty
 * slot after it.
 */
void mas_leaf_set_meta(struct maple_node *node, enum maple_type type, unsigned char end,
		       unsigned long max)
{
	unsigned long *pivots = ma_pivots(node, type);
	if (end >= MAPLE_RANGE64_SLOTS - 1)
		return;
	if (end < mt_pivots[type] && pivots[end] && pivots[end] < max)
		end++;
	if (end < MAPLE_RANGE64_SLOTS - 1)
		ma_set_meta(node, type, end, 0);
}

/* ---- Allocation list ---- */

static inline bool mas_alloc_is_list(const struct ma_state *mas)
{
	return mas->alloc && !((unsigned long)mas->alloc & 1);
}

unsigned long mas_allocated(const struct ma_state *mas)
{
	return mas_alloc_is_list(mas) ? mas->alloc->total : 0;
}

static unsigned int mas_alloc_req(const struct ma_state *mas)
{
	if ((unsigned long)mas->alloc & 1)
		return (unsigned long)mas->alloc >> 1;
	if (mas->alloc)
		return mas->alloc->request_count;
	return 0;
}

void mas_set_alloc_req(struct ma_state *mas, unsigned long count)
{
	if (!mas_alloc_is_list(mas)) {
		mas->alloc = count ? (struct maple_alloc *)((count << 1) | 1) : nullptr;
		return;
	}
	mas->alloc->request_count = count;
}

static void mas_alloc_nodes(struct ma_state *mas, gfp_t gfp)
{
	unsigned long requested = mas_alloc_req(mas);
	unsigned long allocated = mas_allocated(mas);
	struct maple_alloc *node;
	void **slots = nullptr;
	unsigned int max_req = 0;

	if (!requested)
		return;
	mas_set_alloc_req(mas, 0);
	if (mas->mas_flags & MA_STATE_PREALLOC) {
		if (allocated)
			return;
		WARN_ON(!allocated);
	}

	if (!allocated || mas->alloc->node_count == MAPLE_ALLOC_SLOTS) {
		node = (struct maple_alloc *)mt_alloc_one(gfp);
		if (!node)
			goto nomem_one;
		if (allocated) {
			node->slot[0] = mas->alloc;
			node->node_count = 1;
		} else {
			node->node_count = 0;
		}
		mas->alloc = node;
		node->total = ++allocated;
		requested--;
	}

	node = mas->alloc;
	node->request_count = 0;
	while (requested) {
		/* Full nodes further down the chain are passed over. */
		if (node->node_count == MAPLE_ALLOC_SLOTS) {
			node = node->slot[0];
			continue;
		}
		max_req = min((unsigned long)(MAPLE_ALLOC_SLOTS - node->node_count), requested);
		slots = (void **)&node->slot[node->node_count];
		unsigned int count = mt_alloc_bulk(gfp, max_req, slots);
		if (!count)
			goto nomem_bulk;
		if (node->node_count == 0) {
			node->slot[0]->node_count = 0;
			node->slot[0]->request_count = 0;
		}
		node->node_count += count;
		allocated += count;
		node = node->slot[0];
		requested -= count;
	}
	mas->alloc->total = allocated;
	return;

nomem_bulk:
	memset(slots, 0, max_req * sizeof(void *));
nomem_one:
	mas_set_alloc_req(mas, requested);
	if (mas_alloc_is_list(mas))
		mas->alloc->total = allocated;
	mas_set_err(mas, -ENOMEM);
}

struct maple_node *mas_pop_node(struct ma_state *mas)
{
	struct maple_alloc *ret, *node = mas->alloc;
	unsigned long total = mas_allocated(mas);
	unsigned int req = mas_alloc_req(mas);

	if (WARN_ON(!total))
		return nullptr;

	if (total == 1) {
		mas->alloc = nullptr;
		ret = node;
	} else if (node->node_count == 1) {
		mas->alloc = node->slot[0];
		mas->alloc->total = node->total - 1;
		ret = node;
	} else {
		node->total--;
		ret = node->slot[--node->node_count];
		node->slot[node->node_count] = nullptr;
	}
	if (req)
		mas_set_alloc_req(mas, req + 1);
	memset(ret, 0, sizeof(struct maple_node));
	return (struct maple_node *)ret;
}

void mas_push_node(struct ma_state *mas, struct maple_node *used)
{
	struct maple_alloc *reuse = (struct maple_alloc *)used;
	struct maple_alloc *head = mas->alloc;
	unsigned long count = mas_allocated(mas);
	unsigned int requested = mas_alloc_req(mas);

	memset(reuse, 0, sizeof(*reuse));
	if (count && head->node_count < MAPLE_ALLOC_SLOTS) {
		head->slot[head->node_count++] = reuse;
		head->total++;
	} else {
		reuse->total = 1;
		if (count) {
			reuse->slot[0] = head;
			reuse->node_count = 1;
			reuse->total += head->total;
		}
		mas->alloc = reuse;
	}
	mas_set_alloc_req(mas, requested > 1 ? requested - 1 : requested);
}

/* Take a node for a write: from the list, else one non-sleeping allocation. */
struct maple_node *mas_take_node(struct ma_state *mas)
{
	if (mas_allocated(mas))
		return mas_pop_node(mas);
	return mt_alloc_one(GFP_NOWAIT | __GFP_NOWARN);
}

void mas_node_count_gfp(struct ma_state *mas, int count, gfp_t gfp)
{
	unsigned long allocated = mas_allocated(mas);
	if (allocated < (unsigned long)count) {
		mas_set_alloc_req(mas, count - allocated);
		mas_alloc_nodes(mas, gfp);
	}
}

static void mas_free_alloc_list(struct ma_state *mas)
{
	unsigned long total = mas_allocated(mas);
	while (total) {
		struct maple_alloc *node = mas->alloc;
		mas->alloc = node->slot[0];
		if (node->node_count > 1) {
			unsigned int count = node->node_count - 1;
			mt_free_bulk(count, (void **)&node->slot[1]);
			total -= count;
		}
		mt_free_one((struct maple_node *)node);
		total--;
	}
	mas->alloc = nullptr;
}

void mas_destroy(struct ma_state *mas)
{
	if (mas->mas_flags & MA_STATE_REBALANCE)
		mas_destroy_rebalance(mas);
	mas->mas_flags &= ~(MA_STATE_BULK | MA_STATE_REBALANCE | MA_STATE_PREALLOC);
	mas_free_alloc_list(mas);
}

bool mas_nomem(struct ma_state *mas, gfp_t gfp)
{
	if (likely(mas->node != MA_ERROR(-ENOMEM))) {
		mas_destroy(mas);
		return false;
	}
	mas->node = MAS_START;
	if (gfpflags_allow_blocking(gfp) && !mt_external_lock(mas->tree)) {
		mtree_unlock(mas->tree);
		mas_alloc_nodes(mas, gfp);
		mtree_lock(mas->tree);
	} else {
		mas_alloc_nodes(mas, gfp);
	}
	/*
	 * Retry only when the whole request was met: retrying on a partial
	 * allocation could spin forever while memory stays short.
	 */
	if (!mas_allocated(mas) || mas_is_err(mas)) {
		mas_destroy(mas);
		mas_set_err(mas, -ENOMEM);
		return false;
	}
	return true;
}

int mas_preallocate(struct ma_state *mas, void *entry, gfp_t gfp)
{
	mas->mas_flags &= ~MA_STATE_PREALLOC;
	mas_node_count_gfp(mas, 1 + 3 * mt_height(mas->tree), gfp);
	if (likely(!mas_is_err(mas))) {
		mas->mas_flags |= MA_STATE_PREALLOC;
		return 0;
	}
	int ret = mas_err(mas);
	mas_set_alloc_req(mas, 0);
	mas_reset(mas);
	mas_destroy(mas);
	mas_reset(mas);
	return ret;
}

int mas_expected_entries(struct ma_state *mas, unsigned long nr_entries)
{
	int nonleaf_cap = MAPLE_ARANGE64_SLOTS - 2;
	struct maple_enode *enode = mas->node;
	int n = (int)nr_entries;
	int leaves, nr_nodes;

	if (!mt_is_alloc(mas->tree))
		nonleaf_cap = MAPLE_RANGE64_SLOTS - 2;
	/* Every entry may be followed by a gap; 14 of 16 leaf slots used. */
	leaves = max(n, 2 * n + 1);
	leaves = (leaves + MAPLE_RANGE64_SLOTS - 3) / (MAPLE_RANGE64_SLOTS - 2);
	nr_nodes = leaves + (leaves + nonleaf_cap - 1) / nonleaf_cap + 3;

	mas->mas_flags |= MA_STATE_BULK | MA_STATE_PREALLOC;
	/* The reservation is made while nothing may be held yet. */
	mas->mas_flags &= ~MA_STATE_PREALLOC;
	mas_node_count_gfp(mas, nr_nodes, GFP_KERNEL);
	mas->mas_flags |= MA_STATE_PREALLOC;
	if (!mas_is_err(mas))
		return 0;
	int ret = mas_err(mas);
	mas_set_alloc_req(mas, 0);
	mas->node = enode;
	mas_free_alloc_list(mas);
	return ret;
}

/* ---- Freeing ---- */

/*
 * Retire one node that is no longer reachable from the tree: mark it dead
 * for readers still inside it, then free it after a grace period (RCU mode),
 * recycle it into @mas, or free it at once.
 */
static void mt_retire_node(struct maple_tree *mt, struct ma_state *mas, struct maple_enode *enode)
{
	struct maple_node *node = mte_to_node(enode);
	enum maple_type type = mte_node_type(enode);

	mte_set_node_dead(enode);
	if (mt_in_rcu(mt)) {
		node->type = type;
		call_rcu(&node->rcu, mt_free_rcu);
	} else if (mas) {
		mas_push_node(mas, node);
	} else {
		mt_free_one(node);
	}
}

/*
 * Free the subtree under @top, children before parents, without recursion.
 * With @only_orphans set, children that a newer node has adopted (their
 * parent pointer no longer names the node being freed) still live in the
 * tree and are left alone.
 */
void mt_free_subtree(struct maple_tree *mt, struct ma_state *mas, struct maple_enode *top,
		     unsigned long top_max, bool only_orphans)
{
	struct {
		struct maple_enode *enode;
		unsigned long max;
		unsigned char offset;
		unsigned char end;
	} stack[MAPLE_HEIGHT_MAX + 1];
	int sp = 0;

	auto push = [&](struct maple_enode *enode, unsigned long max) {
		struct maple_node *node = mte_to_node(enode);
		enum maple_type type = mte_node_type(enode);
		stack[sp].enode = enode;
		stack[sp].max = max;
		stack[sp].offset = 0;
		stack[sp].end = ma_is_leaf(type) ? 0 : ma_data_end(node, type, ma_pivots(node, type), max);
		sp++;
	};

	push(top, top_max);
	while (sp) {
		auto *f = &stack[sp - 1];
		enum maple_type type = mte_node_type(f->enode);
		if (!ma_is_leaf(type) && f->offset <= f->end) {
			struct maple_node *node = mte_to_node(f->enode);
			unsigned long *pivots = ma_pivots(node, type);
			unsigned char off = f->offset++;
			struct maple_enode *child = (struct maple_enode *)ma_slots(node, type)[off];
			unsigned long cmax = off < f->end ? pivots[off] : f->max;
			if (!child)
				continue;
			if (only_orphans && mte_parent(child) != node)
				continue;
			BUG_ON(sp > MAPLE_HEIGHT_MAX);
			push(child, cmax);
			continue;
		}
		sp--;
		mt_retire_node(mt, mas, f->enode);
	}
}

void __mt_destroy(struct maple_tree *mt)
{
	void *root = mt->ma_root;

	rcu_assign_pointer(mt->ma_root, nullptr);
	if (mt_is_node(root))
		mt_free_subtree(mt, nullptr, mte_safe_root(root), ULONG_MAX, false);
	mt->ma_flags = 0;
}

void mtree_destroy(struct maple_tree *mt)
{
	bool locked = !mt_external_lock(mt);
	if (locked)
		mtree_lock(mt);
	__mt_destroy(mt);
	if (locked)
		mtree_unlock(mt);
	else
		/*
		 * The flags no longer name an external lock, so the word it
		 * shares with ma_lock must read as an unlocked spin lock.
		 */
		mt->ma_external_lock = nullptr;
}

/* ---- Reads ---- */

void *mas_start(struct ma_state *mas)
{
	if (likely(mas_is_start(mas))) {
		void *root;

		mas->min = 0;
		mas->max = ULONG_MAX;
		mas->depth = 0;
retry:
		root = rcu_dereference(mas->tree->ma_root);
		if (likely(mt_is_node(root))) {
			mas->depth = 1;
			mas->node = mte_safe_root(root);
			mas->offset = 0;
			if (ma_dead_node(mte_to_node(mas->node)))
				goto retry;
			return nullptr;
		}
		if (!root) {
			mas->node = MAS_NONE;
			mas->offset = MAPLE_NODE_SLOTS;
			return nullptr;
		}
		mas->node = MAS_ROOT;
		mas->offset = MAPLE_NODE_SLOTS;
		if (mas->index > 0)
			return nullptr;
		return root;
	}
	return nullptr;
}

/*
 * Descend from the cursor's node to the leaf holding mas->index. With
 * @set_range the cursor's index and last become the bounds of the slot
 * found. A dead node puts the cursor back in the start state.
 */
void *mas_descend_to(struct ma_state *mas, bool set_range)
{
	struct maple_enode *next = mas->node;
	unsigned long min = mas->min, max = mas->max;
	unsigned char depth = mas->depth;

	for (;;) {
		struct maple_node *node = mte_to_node(next);
		enum maple_type type = mte_node_type(next);
		unsigned long *pivots = ma_pivots(node, type);
		unsigned char end = ma_data_end(node, type, pivots, max);
		unsigned char offset = 0;
		unsigned long smin = min, smax = max;

		if (unlikely(ma_dead_node(node)))
			goto dead;
		while (offset < end && READ_ONCE(pivots[offset]) < mas->index)
			offset++;
		if (offset)
			smin = READ_ONCE(pivots[offset - 1]) + 1;
		if (offset < end)
			smax = READ_ONCE(pivots[offset]);
		void *entry = rcu_dereference(ma_slots(node, type)[offset]);
		if (unlikely(ma_dead_node(node)))
			goto dead;
		if (ma_is_leaf(type)) {
			mas->node = next;
			mas->min = min;
			mas->max = max;
			mas->offset = offset;
			mas->depth = depth;
			if (set_range) {
				mas->index = smin;
				mas->last = smax;
			}
			return entry;
		}
		next = (struct maple_enode *)entry;
		min = smin;
		max = smax;
		depth++;
	}
dead:
	mas_reset(mas);
	return nullptr;
}

void *mas_walk(struct ma_state *mas)
{
	void *entry;

	if (mas_is_none(mas) || mas_is_paused(mas) || mas_is_err(mas))
		mas->node = MAS_START;
retry:
	entry = mas_start(mas);
	if (mas_is_active(mas)) {
		entry = mas_descend_to(mas, true);
		if (mas_is_start(mas))
			goto retry;
		return entry;
	}
	if (mas_is_root(mas)) {
		if (mas->index == 0) {
			mas->last = 0;
		} else {
			mas->index = 1;
			mas->last = ULONG_MAX;
		}
		return entry;
	}
	/* Empty tree. */
	mas->index = 0;
	mas->last = ULONG_MAX;
	return nullptr;
}

void *mtree_load(struct maple_tree *mt, unsigned long index)
{
	MA_STATE(mas, mt, index, index);
	void *entry;

	trace_ma_read(__func__, &mas);
	rcu_read_lock();
retry:
	entry = rcu_dereference(mt->ma_root);
	if (likely(mt_is_node(entry))) {
		/* The descent of mas_descend_to without writing a cursor back. */
		struct maple_enode *enode = mte_safe_root(entry);
		unsigned long max = ULONG_MAX;

		for (;;) {
			struct maple_node *node = mte_to_node(enode);
			enum maple_type type = mte_node_type(enode);
			unsigned long *pivots = ma_pivots(node, type);
			unsigned char end = ma_data_end(node, type, pivots, max);
			unsigned char offset = 0;

			while (offset < end && READ_ONCE(pivots[offset]) < index)
				offset++;
			if (offset < end)
				max = READ_ONCE(pivots[offset]);
			entry = rcu_dereference(ma_slots(node, type)[offset]);
			if (unlikely(ma_dead_node(node)))
				goto retry;
			if (ma_is_leaf(type))
				break;
			enode = (struct maple_enode *)entry;
		}
	} else if (index) {
		entry = nullptr;
	}
	rcu_read_unlock();
	if (mt_is_zero(entry))
		return nullptr;
	return entry;
}

/* Walk again to @index after meeting a dead node. */
static void mas_rewalk(struct ma_state *mas, unsigned long index)
{
	mas->index = mas->last = index;
	mas->node = MAS_START;
	mas_walk(mas);
}

/*
 * Move to the leaf that starts at mas->max + 1 (@forward) or ends at
 * mas->min - 1. Walking down from the root keeps this safe against
 * concurrent writers without trusting parent pointers. The cursor's offset
 * is on the slot holding that index.
 */
static bool mas_step_leaf(struct ma_state *mas, bool forward)
{
	unsigned long target;
	unsigned long index = mas->index;

	if (forward ? mas->max == ULONG_MAX : mas->min == 0)
		return false;
	target = forward ? mas->max + 1 : mas->min - 1;
	do {
		mas->index = target;
		mas->node = MAS_START;
		mas_start(mas);
		if (!mas_is_active(mas)) {
			mas->index = index;
			return false;
		}
		mas_descend_to(mas, false);
	} while (mas_is_start(mas));
	mas->index = index;
	return true;
}

static inline void mas_slot_range(struct ma_state *mas, unsigned long *pivots, unsigned char end,
				  unsigned char offset, unsigned long *smin, unsigned long *smax)
{
	*smin = offset ? READ_ONCE(pivots[offset - 1]) + 1 : mas->min;
	*smax = offset < end ? READ_ONCE(pivots[offset]) : mas->max;
}

/*
 * The next non-NULL entry after the cursor's slot that starts at or below
 * @limit. When there is none, index and last become @limit and the cursor
 * stays on the last slot examined, so that a later call with a larger
 * limit goes on from there.
 */
static void *mas_next_entry(struct ma_state *mas, unsigned long limit)
{
	if (mas->index > limit) {
		mas->index = mas->last = limit;
		mas_pause(mas);
		return nullptr;
	}
	for (;;) {
		if (unlikely(!mas_is_active(mas)))
			return nullptr;	/* a walk after a dead node found the tree emptied */
		struct maple_node *node = mte_to_node(mas->node);
		enum maple_type type = mte_node_type(mas->node);
		unsigned long *pivots = ma_pivots(node, type);
		void **slots = ma_slots(node, type);
		unsigned char end = ma_data_end(node, type, pivots, mas->max);
		unsigned char offset = mas->offset;
		unsigned long resume = mas->last;
		unsigned long smin, smax;
		void *entry;

		if (offset >= end) {
			if (mas->max >= limit || !mas_step_leaf(mas, true))
				break;
			node = mte_to_node(mas->node);
			type = mte_node_type(mas->node);
			pivots = ma_pivots(node, type);
			slots = ma_slots(node, type);
			end = ma_data_end(node, type, pivots, mas->max);
			offset = 0;
			smin = mas->min;
		} else {
			smin = READ_ONCE(pivots[offset]) + 1;
			offset++;
		}
		/* Scan the rest of this leaf. */
		for (;;) {
			smax = offset < end ? READ_ONCE(pivots[offset]) : mas->max;
			entry = rcu_dereference(slots[offset]);
			if (unlikely(ma_dead_node(node))) {
				mas_rewalk(mas, resume);
				goto again;
			}
			if (smin > limit)
				goto none;
			mas->offset = offset;
			mas->index = smin;
			mas->last = smax;
			if (entry)
				return entry;
			if (offset >= end)
				break;
			smin = smax + 1;
			offset++;
		}
again:;
	}
none:
	mas->index = mas->last = limit;
	return nullptr;
}

/*
 * The previous non-NULL entry before the cursor's slot that ends at or
 * above @min; index and last become @min when there is none.
 */
static void *mas_prev_entry(struct ma_state *mas, unsigned long min)
{
	for (;;) {
		if (unlikely(!mas_is_active(mas)))
			return nullptr;	/* a walk after a dead node found the tree emptied */
		struct maple_node *node = mte_to_node(mas->node);
		enum maple_type type = mte_node_type(mas->node);
		unsigned long *pivots = ma_pivots(node, type);
		unsigned char end = ma_data_end(node, type, pivots, mas->max);
		unsigned long smin, smax;
		unsigned char offset;
		unsigned long resume = mas->index;

		if (unlikely(ma_dead_node(node))) {
			mas_rewalk(mas, resume);
			continue;
		}
		if (mas->offset == 0) {
			if (mas->min <= min)
				break;
			if (!mas_step_leaf(mas, false))
				break;
			node = mte_to_node(mas->node);
			type = mte_node_type(mas->node);
			pivots = ma_pivots(node, type);
			end = ma_data_end(node, type, pivots, mas->max);
			offset = end;
		} else {
			offset = mas->offset - 1;
		}
		mas_slot_range(mas, pivots, end, offset, &smin, &smax);
		void *entry = rcu_dereference(ma_slots(node, type)[offset]);
		if (unlikely(ma_dead_node(node))) {
			mas_rewalk(mas, resume);
			continue;
		}
		if (smax < min)
			break;
		mas->offset = offset;
		mas->index = smin;
		mas->last = smax;
		if (entry)
			return entry;
	}
	mas->index = mas->last = min;
	return nullptr;
}

void mas_pause(struct ma_state *mas)
{
	mas->node = MAS_PAUSE;
}

void *mas_find(struct ma_state *mas, unsigned long max)
{
	if (unlikely(mas_is_paused(mas))) {
		if (unlikely(mas->last == ULONG_MAX)) {
			mas->node = MAS_NONE;
			return nullptr;
		}
		mas->node = MAS_START;
		mas->index = ++mas->last;
	}
	if (unlikely(mas_is_none(mas) || mas_is_err(mas)))
		mas->node = MAS_START;
	if (unlikely(mas_is_start(mas))) {
		if (mas->index > max)
			return nullptr;
		void *entry = mas_walk(mas);
		if (entry)
			return entry;
	}
	if (unlikely(!mas_is_active(mas)))
		return nullptr;
	return mas_next_entry(mas, max);
}

void *mas_next(struct ma_state *mas, unsigned long max)
{
	if (mas_is_none(mas) || mas_is_paused(mas) || mas_is_err(mas))
		mas->node = MAS_START;
	if (mas_is_start(mas))
		mas_walk(mas);
	if (mas_is_root(mas)) {
		if (!mas->index) {
			mas->index = 1;
			mas->last = ULONG_MAX;
		}
		return nullptr;
	}
	if (!mas_is_active(mas) || mas->last == ULONG_MAX)
		return nullptr;
	return mas_next_entry(mas, max);
}

void *mas_prev(struct ma_state *mas, unsigned long min)
{
	if (!mas->index) {
		mas->last = 0;
		mas->node = MAS_NONE;
		return nullptr;
	}
	if (mas_is_root(mas))
		return nullptr;
	if (mas_is_none(mas) || mas_is_paused(mas) || mas_is_err(mas))
		mas->node = MAS_START;
	if (mas_is_start(mas)) {
		mas_walk(mas);
		if (!mas->index)
			return nullptr;
		if (mas_is_root(mas)) {
			/* In the empty range above a single entry at 0. */
			mas->index = mas->last = 0;
			return rcu_dereference(mas->tree->ma_root);
		}
	}
	if (!mas_is_active(mas))
		return nullptr;
	if (mas->index < min) {
		mas->index = mas->last = min;
		mas->node = MAS_NONE;
		return nullptr;
	}
	return mas_prev_entry(mas, min);
}

void *mas_find_rev(struct ma_state *mas, unsigned long min)
{
	if (unlikely(mas_is_paused(mas))) {
		if (unlikely(mas->index == 0)) {
			mas->node = MAS_NONE;
			return nullptr;
		}
		mas->last = --mas->index;
		mas->node = MAS_START;
	}
	if (unlikely(mas_is_none(mas) || mas_is_err(mas)))
		mas->node = MAS_START;
	if (mas_is_start(mas)) {
		if (mas->index < min)
			return nullptr;
		void *entry = mas_walk(mas);
		if (entry)
			return entry;
		if (mas_is_root(mas) && min == 0) {
			/* A single entry at index 0 lies below the cursor. */
			mas->index = mas->last = 0;
			return rcu_dereference(mas->tree->ma_root);
		}
	}
	if (!mas_is_active(mas))
		return nullptr;
	if (mas->index < min)
		return nullptr;
	return mas_prev_entry(mas, min);
}

void *mt_find(struct maple_tree *mt, unsigned long *index, unsigned long max)
{
	MA_STATE(mas, mt, *index, *index);
	void *entry;

	trace_ma_read(__func__, &mas);
	if (*index > max)
		return nullptr;
	rcu_read_lock();
	entry = mas_walk(&mas);
	while (!entry || mt_is_zero(entry)) {
		entry = nullptr;
		if (!mas_is_active(&mas) || mas.last >= max)
			break;
		entry = mas_next_entry(&mas, max);
		if (!entry)
			break;
	}
	rcu_read_unlock();
	if (entry) {
		*index = mas.last + 1;	/* wraps to 0 after the last index */
		return entry;
	}
	return nullptr;
}

void *mt_find_after(struct maple_tree *mt, unsigned long *index, unsigned long max)
{
	if (!*index)
		return nullptr;
	return mt_find(mt, index, max);
}

void *mt_next(struct maple_tree *mt, unsigned long index, unsigned long max)
{
	MA_STATE(mas, mt, index, index);
	rcu_read_lock();
	void *entry = mas_next(&mas, max);
	rcu_read_unlock();
	return entry;
}

void *mt_prev(struct maple_tree *mt, unsigned long index, unsigned long min)
{
	MA_STATE(mas, mt, index, index);
	rcu_read_lock();
	void *entry = mas_prev(&mas, min);
	rcu_read_unlock();
	return entry;
}
