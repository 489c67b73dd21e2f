// SPDX-License-Identifier: GPL-2.0
/*
 * The XArray on the real machine: random stores, erases, marks and searches
 * against plain-array models, multi-index entries, the allocating arrays,
 * and a walk of every node after the changes.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/prandom.h>
#include <tarvo/rcupdate.h>
#include <tarvo/xarray.h>

static void *ptr(unsigned long i) { return (void *)((i + 1) << 3); }

static bool free_tracked(const struct xarray *xa, xa_mark_t m)
{
	return m == XA_FREE_MARK && (xa->xa_flags & XA_FLAGS_TRACK_FREE);
}

/*
 * Every node's own account of itself: parent links, entry and value counts,
 * no marks on empty or sibling slots, and marks that summarise the level
 * below. Returns the marks set anywhere in the node.
 */
static unsigned int check_node(struct ktest *t, struct xarray *xa, struct xa_node *node,
			       struct xa_node *parent, unsigned int offset)
{
	unsigned int count = 0, values = 0, marks = 0;

	KTEST_EXPECT(t, node->parent == parent);
	KTEST_EXPECT(t, node->array == xa);
	if (parent) {
		KTEST_EXPECT_EQ(t, node->offset, offset);
		KTEST_EXPECT_EQ(t, node->shift + XA_CHUNK_SHIFT, parent->shift);
	}
	for (unsigned int i = 0; i < XA_CHUNK_SIZE; i++) {
		void *entry = node->slots[i];
		if (!entry || xa_is_sibling(entry)) {
			for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++)
				if (!free_tracked(xa, m))
					KTEST_EXPECT(t, !((node->marks[m][0] >> i) & 1));
		}
		if (!entry)
			continue;
		count++;
		void *canon = entry;
		if (xa_is_sibling(entry)) {
			KTEST_EXPECT(t, xa_to_sibling(entry) < i);
			canon = node->slots[xa_to_sibling(entry)];
		}
		if (xa_is_value(canon))
			values++;
		KTEST_EXPECT(t, !xa_is_retry(entry));
		if (node->shift && xa_is_node(entry)) {
			unsigned int below = check_node(t, xa, xa_to_node(entry), node, i);
			for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++)
				KTEST_EXPECT_EQ(t, (node->marks[m][0] >> i) & 1, (below >> m) & 1);
		}
	}
	KTEST_EXPECT_EQ(t, node->count, count);
	KTEST_EXPECT(t, count > 0);
	KTEST_EXPECT_EQ(t, node->nr_values, values);
	for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++)
		if (node->marks[m][0])
			marks |= 1U << m;
	return marks;
}

static void check_tree(struct ktest *t, struct xarray *xa)
{
	void *head = xa->xa_head;

	if (!xa_is_node(head))
		return;
	unsigned int marks = check_node(t, xa, xa_to_node(head), nullptr, 0);
	for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++)
		KTEST_EXPECT_EQ(t, xa_marked(xa, m), (marks >> m) & 1);
	/* A top node that could be dropped was left standing. */
	struct xa_node *top = xa_to_node(head);
	KTEST_EXPECT(t, !(top->count == 1 && top->slots[0] && (xa_is_node(top->slots[0]) || !top->shift)));
}

/*
 * The first model: indices from a fixed pool that meets every level of the
 * tree (the ends of the space, node boundaries, far powers of two), one entry
 * and one mark set per pool index.
 */
#define NPOOL 160
static unsigned long pool[NPOOL];
static void *pool_entry[NPOOL];
static u8 pool_marks[NPOOL];

static void build_pool(struct rnd_state *r)
{
	static const unsigned long seeds[] = {
		0, 1, 2, 62, 63, 64, 65, 4095, 4096, 4097, 262143, 262144, 1UL << 20, (1UL << 20) + 1,
		1UL << 32, 1UL << 40, (1UL << 40) + 63, 1UL << 63, ULONG_MAX - 64, ULONG_MAX - 1, ULONG_MAX,
	};
	unsigned n = 0;

	for (unsigned long s : seeds)
		pool[n++] = s;
	while (n < NPOOL) {
		unsigned long v;
		switch (ktest_rnd(r, 4)) {
		case 0: v = ktest_rnd(r, 300); break;
		case 1: v = (1UL << 20) + ktest_rnd(r, 5000); break;
		case 2: v = ULONG_MAX - ktest_rnd(r, 200); break;
		default: v = ((unsigned long)prandom_u32_state(r) << 32) | prandom_u32_state(r);
		}
		bool dup = false;
		for (unsigned i = 0; i < n; i++)
			dup |= pool[i] == v;
		if (!dup)
			pool[n++] = v;
	}
	/* Sorted, so that "the next index" is the next pool slot. */
	for (unsigned i = 1; i < NPOOL; i++)
		for (unsigned j = i; j > 0 && pool[j - 1] > pool[j]; j--) {
			unsigned long x = pool[j];
			pool[j] = pool[j - 1];
			pool[j - 1] = x;
		}
	for (unsigned i = 0; i < NPOOL; i++) {
		pool_entry[i] = nullptr;
		pool_marks[i] = 0;
	}
}

static void random_operations_match_a_model(struct ktest *t)
{
	struct rnd_state r;

	ktest_rnd_init(&r, 12345);
	for (int round = 0; round < 3 && !t->failures; round++) {
		DEFINE_XARRAY(xa);
		build_pool(&r);
		for (int step = 0; step < 3000 && !t->failures; step++) {
			unsigned p = ktest_rnd(&r, NPOOL);
			unsigned long idx = pool[p];
			xa_mark_t m = ktest_rnd(&r, XA_MAX_MARKS);

			switch (ktest_rnd(&r, 9)) {
			case 0: case 1: case 2: {
				void *e = ktest_rnd(&r, 2) ? xa_mk_value(step) : ptr(step);
				KTEST_EXPECT(t, xa_store(&xa, idx, e, GFP_KERNEL) == pool_entry[p]);
				pool_entry[p] = e;
				break;
			}
			case 3:
				KTEST_EXPECT(t, xa_erase(&xa, idx) == pool_entry[p]);
				pool_entry[p] = nullptr;
				pool_marks[p] = 0;
				break;
			case 4:
				xa_set_mark(&xa, idx, m);
				if (pool_entry[p])
					pool_marks[p] |= 1U << m;
				break;
			case 5:
				xa_clear_mark(&xa, idx, m);
				pool_marks[p] &= ~(1U << m);
				break;
			case 6: {
				/* Insert only into an empty index; cmpxchg only over the expected entry. */
				void *e = ptr(step);
				int ret = xa_insert(&xa, idx, e, GFP_KERNEL);
				KTEST_EXPECT_EQ(t, ret, pool_entry[p] ? -EBUSY : 0);
				if (!ret) {
					pool_entry[p] = e;
					break;
				}
				void *old = ktest_rnd(&r, 2) ? pool_entry[p] : ptr(1UL << 40);
				KTEST_EXPECT(t, xa_cmpxchg(&xa, idx, old, e, GFP_KERNEL) == pool_entry[p]);
				if (old == pool_entry[p])
					pool_entry[p] = e;
				break;
			}
			case 7: {
				/* Searches from a pool index or just after it. */
				bool after_it = idx != ULONG_MAX && ktest_rnd(&r, 2);
				unsigned long index = idx + after_it;
				unsigned q = p + after_it;
				while (q < NPOOL && !pool_entry[q])
					q++;
				void *e = xa_find(&xa, &index, ULONG_MAX, XA_PRESENT);
				KTEST_EXPECT(t, e == (q < NPOOL ? pool_entry[q] : nullptr));
				if (q < NPOOL)
					KTEST_EXPECT_EQ(t, index, pool[q]);

				index = idx;
				q = p + 1;
				while (q < NPOOL && !(pool_marks[q] & (1U << m)))
					q++;
				e = xa_find_after(&xa, &index, ULONG_MAX, m);
				KTEST_EXPECT(t, e == (q < NPOOL ? pool_entry[q] : nullptr));
				if (q < NPOOL)
					KTEST_EXPECT_EQ(t, index, pool[q]);
				break;
			}
			default:
				KTEST_EXPECT(t, xa_load(&xa, idx) == pool_entry[p]);
				KTEST_EXPECT_EQ(t, xa_get_mark(&xa, idx, m), (pool_marks[p] >> m) & 1);
			}
			if (step % 100 == 0)
				check_tree(t, &xa);
		}
		check_tree(t, &xa);

		/* A whole walk sees the model in order; erasing it all leaves nothing marked. */
		unsigned long index;
		void *entry;
		unsigned q = 0;
		xa_for_each(&xa, index, entry) {
			while (q < NPOOL && !pool_entry[q])
				q++;
			KTEST_EXPECT(t, q < NPOOL);
			if (q == NPOOL)
				break;
			KTEST_EXPECT_EQ(t, index, pool[q]);
			KTEST_EXPECT(t, entry == pool_entry[q]);
			q++;
		}
		while (q < NPOOL && !pool_entry[q])
			q++;
		KTEST_EXPECT_EQ(t, q, NPOOL);
		for (unsigned i = 0; i < NPOOL; i++)
			KTEST_EXPECT(t, xa_erase(&xa, pool[i]) == pool_entry[i]);
		KTEST_EXPECT(t, xa_empty(&xa));
		for (xa_mark_t m = 0; m < XA_MAX_MARKS; m++)
			KTEST_EXPECT(t, !xa_marked(&xa, m));
		rcu_barrier();
	}
}

/*
 * A walk that pauses after every entry and leaves RCU while the array changes,
 * as a caller does that must sleep between entries: each step returns the
 * first entry above the previous index, as the array is then.
 */
static void paused_walk_sees_the_array_as_it_is_now(struct ktest *t)
{
	DEFINE_XARRAY(xa);
	struct rnd_state r;

	ktest_rnd_init(&r, 77);
	build_pool(&r);
	for (unsigned p = 0; p < NPOOL; p += 1 + ktest_rnd(&r, 2)) {
		pool_entry[p] = ptr(p);
		KTEST_EXPECT(t, xa_store(&xa, pool[p], ptr(p), GFP_KERNEL) == nullptr);
	}

	for (int walk = 0, step = 1000; walk < 4 && !t->failures; walk++) {
		XA_STATE(xas, &xa, 0);
		unsigned q = 0;	/* the pool slot the walk should meet next, from here */
		void *entry;

		rcu_read_lock();
		xas_for_each(&xas, entry, ULONG_MAX) {
			if (xas_retry(&xas, entry))
				continue;
			while (q < NPOOL && !pool_entry[q])
				q++;
			KTEST_EXPECT(t, q < NPOOL);
			if (q == NPOOL)
				break;
			KTEST_EXPECT_EQ(t, xas.xa_index, pool[q]);
			KTEST_EXPECT(t, entry == pool_entry[q]);
			if (t->failures)
				break;
			q++;
			xas_pause(&xas);
			rcu_read_unlock();

			/* Changes behind, at and ahead of the paused walk. */
			for (u32 n = ktest_rnd(&r, 3); n > 0; n--, step++) {
				unsigned p = ktest_rnd(&r, NPOOL);
				if (ktest_rnd(&r, 3)) {
					KTEST_EXPECT(t, xa_store(&xa, pool[p], ptr(step), GFP_KERNEL) == pool_entry[p]);
					pool_entry[p] = ptr(step);
				} else {
					KTEST_EXPECT(t, xa_erase(&xa, pool[p]) == pool_entry[p]);
					pool_entry[p] = nullptr;
				}
			}
			rcu_read_lock();
		}
		rcu_read_unlock();
		while (q < NPOOL && !pool_entry[q])
			q++;
		KTEST_EXPECT_EQ(t, q, NPOOL);
		check_tree(t, &xa);
		rcu_barrier();
	}
	xa_destroy(&xa);
	rcu_barrier();
}

/*
 * The second model: three regions of 4096 indices (at the bottom, in the
 * middle and at the top of the space) holding entries of order 0 to 12. Each
 * index records the first index of the entry covering it, its order, and the
 * entry's marks.
 */
#define REGION 4096
#define NSLOT (3 * REGION)
static const unsigned long region_base[3] = { 0, 1UL << 20, ULONG_MAX - (REGION - 1) };
static void *slot_entry[NSLOT];
static u16 slot_start[NSLOT];	/* offset inside the region */
static u8 slot_order[NSLOT];
static u8 slot_marks[NSLOT];

static unsigned long slot_index(unsigned s) { return region_base[s / REGION] + s % REGION; }
static unsigned slot_first(unsigned s) { return s / REGION * REGION + slot_start[s]; }

static void slots_clear(unsigned first, unsigned n)
{
	for (unsigned s = first; s < first + n; s++) {
		slot_entry[s] = nullptr;
		slot_marks[s] = 0;
	}
}

static void multi_index_entries_match_a_model(struct ktest *t)
{
	DEFINE_XARRAY(xa);
	struct rnd_state r;

	ktest_rnd_init(&r, 99);
	slots_clear(0, NSLOT);
	for (int step = 0; step < 3000 && !t->failures; step++) {
		unsigned s = ktest_rnd(&r, NSLOT);
		xa_mark_t m = ktest_rnd(&r, XA_MAX_MARKS);

		switch (ktest_rnd(&r, 6)) {
		case 0: case 1: {
			unsigned order = ktest_rnd(&r, 13);
			unsigned first = s & ~((1U << order) - 1), n = 1U << order;
			/* A store never splits what it overlaps: erase that first. */
			for (unsigned x = first; x < first + n; x++) {
				if (!slot_entry[x])
					continue;
				unsigned f = slot_first(x);
				KTEST_EXPECT(t, xa_erase(&xa, slot_index(f)) == slot_entry[x]);
				slots_clear(f, 1U << slot_order[x]);
			}
			void *e = ktest_rnd(&r, 2) ? xa_mk_value(step) : ptr(step);
			XA_STATE_ORDER(xas, &xa, slot_index(first), order);
			do {
				xas_lock(&xas);
				xas_store(&xas, e);
				xas_unlock(&xas);
			} while (xas_nomem(&xas, GFP_KERNEL));
			KTEST_EXPECT_EQ(t, xas_error(&xas), 0);
			for (unsigned x = first; x < first + n; x++) {
				slot_entry[x] = e;
				slot_start[x] = first % REGION;
				slot_order[x] = order;
				slot_marks[x] = 0;
			}
			break;
		}
		case 2:
			/* Erasing any index of an entry takes all of it. */
			KTEST_EXPECT(t, xa_erase(&xa, slot_index(s)) == slot_entry[s]);
			if (slot_entry[s])
				slots_clear(slot_first(s), 1U << slot_order[s]);
			break;
		case 3:
			xa_set_mark(&xa, slot_index(s), m);
			if (slot_entry[s]) {
				unsigned f = slot_first(s);
				for (unsigned x = f; x < f + (1U << slot_order[s]); x++)
					slot_marks[x] |= 1U << m;
			}
			break;
		case 4:
			KTEST_EXPECT(t, xa_load(&xa, slot_index(s)) == slot_entry[s]);
			if (slot_entry[s]) {
				KTEST_EXPECT_EQ(t, xa_get_order(&xa, slot_index(s)), slot_order[s]);
				KTEST_EXPECT_EQ(t, xa_get_mark(&xa, slot_index(s), m), (slot_marks[s] >> m) & 1);
			}
			break;
		default: {
			/* A marked search from inside an entry returns the next entry, once. */
			unsigned long index = slot_index(s);
			unsigned x = s + 1;
			while (x < NSLOT && !(slot_entry[x] && slot_first(x) == x && (slot_marks[x] >> m) & 1))
				x++;
			void *e = xa_find_after(&xa, &index, ULONG_MAX, m);
			KTEST_EXPECT(t, e == (x < NSLOT ? slot_entry[x] : nullptr));
			if (x < NSLOT)
				KTEST_EXPECT_EQ(t, index, slot_index(x));
		}
		}
		if (step % 100 == 0)
			check_tree(t, &xa);
	}
	check_tree(t, &xa);

	/* The walk returns each entry once, at its first index. */
	unsigned long index;
	void *entry;
	unsigned x = 0;
	xa_for_each(&xa, index, entry) {
		while (x < NSLOT && !slot_entry[x])
			x++;
		KTEST_EXPECT(t, x < NSLOT);
		if (x == NSLOT)
			break;
		KTEST_EXPECT_EQ(t, index, slot_index(x));
		KTEST_EXPECT(t, entry == slot_entry[x]);
		x += 1U << slot_order[x];
	}
	while (x < NSLOT && !slot_entry[x])
		x++;
	KTEST_EXPECT_EQ(t, x, NSLOT);
	xa_destroy(&xa);
	KTEST_EXPECT(t, xa_empty(&xa));
	rcu_barrier();
}

/* Conflicts and a split, on one order-6 entry among neighbours. */
static void conflicts_and_split_of_a_large_entry(struct ktest *t)
{
	DEFINE_XARRAY(xa);
	void *big = xa_mk_value(64);

	xa_store(&xa, 63, ptr(63), GFP_KERNEL);
	xa_store(&xa, 1UL << 20, ptr(1), GFP_KERNEL);
	{
		XA_STATE_ORDER(xas, &xa, 64, 6);
		xas_lock(&xas);
		xas_store(&xas, big);
		xas_set_mark(&xas, XA_MARK_1);
		xas_unlock(&xas);
		KTEST_EXPECT_EQ(t, xas_error(&xas), 0);
	}
	{
		/* An order-7 range over 0..127 meets both the neighbour and the entry. */
		XA_STATE_ORDER(xas, &xa, 0, 7);
		void *entry;
		int n = 0;
		xas_lock(&xas);
		xas_for_each_conflict(&xas, entry) {
			KTEST_EXPECT(t, entry == (n ? big : ptr(63)));
			n++;
		}
		xas_unlock(&xas);
		KTEST_EXPECT_EQ(t, n, 2);
	}

	XA_STATE_ORDER(xas, &xa, 64, 2);
	xas_split_alloc(&xas, big, 6, GFP_KERNEL);
	KTEST_EXPECT_EQ(t, xas_error(&xas), 0);
	xas_lock(&xas);
	xas_split(&xas, big, 6);
	xas_unlock(&xas);
	xas_destroy(&xas);
	check_tree(t, &xa);
	for (unsigned long i = 64; i < 128; i++) {
		KTEST_EXPECT(t, xa_load(&xa, i) == big);
		KTEST_EXPECT_EQ(t, xa_get_order(&xa, i), 2);
		KTEST_EXPECT(t, xa_get_mark(&xa, i, XA_MARK_1));
	}
	/* Each order-2 entry is now erased alone. */
	KTEST_EXPECT(t, xa_erase(&xa, 70) == big);
	KTEST_EXPECT(t, xa_load(&xa, 67) == big);
	KTEST_EXPECT(t, xa_load(&xa, 68) == nullptr);
	KTEST_EXPECT(t, xa_load(&xa, 71) == nullptr);
	KTEST_EXPECT(t, xa_load(&xa, 72) == big);
	check_tree(t, &xa);
	xa_destroy(&xa);
}

static void allocating_arrays_hand_out_the_lowest_free_index(struct ktest *t)
{
	static u8 used[3600];
	DEFINE_XARRAY_ALLOC(xa);
	struct rnd_state r;

	ktest_rnd_init(&r, 7);
	for (unsigned i = 0; i < ARRAY_SIZE(used); i++)
		used[i] = 0;
	for (int step = 0; step < 6000 && !t->failures; step++) {
		if (ktest_rnd(&r, 3)) {
			u32 min = ktest_rnd(&r, 3000), max = min + ktest_rnd(&r, 500), id = ~0u, want = min;
			while (want <= max && used[want])
				want++;
			int ret = xa_alloc(&xa, &id, ptr(step), XA_LIMIT(min, max), GFP_KERNEL);
			if (want > max) {
				KTEST_EXPECT_EQ(t, ret, -EBUSY);
				KTEST_EXPECT_EQ(t, id, ~0u);
			} else {
				KTEST_EXPECT_EQ(t, ret, 0);
				KTEST_EXPECT_EQ(t, id, want);
				used[want] = 1;
			}
		} else {
			u32 i = ktest_rnd(&r, 3500);
			KTEST_EXPECT_EQ(t, xa_erase(&xa, i) != nullptr, used[i]);
			used[i] = 0;
		}
		if (step % 500 == 0)
			check_tree(t, &xa);
	}
	check_tree(t, &xa);
	xa_destroy(&xa);

	/* Cyclic: continues after the last id, wraps to the bottom and says so once. */
	DEFINE_XARRAY_ALLOC(cyc);
	u32 id, next = 0;
	for (u32 i = 0; i < 10; i++) {
		KTEST_EXPECT_EQ(t, xa_alloc_cyclic(&cyc, &id, ptr(i), XA_LIMIT(0, 9), &next, GFP_KERNEL), 0);
		KTEST_EXPECT_EQ(t, id, i);
	}
	KTEST_EXPECT_EQ(t, xa_alloc_cyclic(&cyc, &id, ptr(10), XA_LIMIT(0, 9), &next, GFP_KERNEL), -EBUSY);
	xa_erase(&cyc, 3);
	xa_erase(&cyc, 7);
	KTEST_EXPECT_EQ(t, xa_alloc_cyclic(&cyc, &id, ptr(11), XA_LIMIT(0, 9), &next, GFP_KERNEL), 1);
	KTEST_EXPECT_EQ(t, id, 3);
	KTEST_EXPECT_EQ(t, xa_alloc_cyclic(&cyc, &id, ptr(12), XA_LIMIT(0, 9), &next, GFP_KERNEL), 0);
	KTEST_EXPECT_EQ(t, id, 7);
	KTEST_EXPECT_EQ(t, next, 8);
	next = UINT_MAX;
	KTEST_EXPECT_EQ(t, xa_alloc_cyclic(&cyc, &id, ptr(13), xa_limit_32b, &next, GFP_KERNEL), 0);
	KTEST_EXPECT_EQ(t, id, UINT_MAX);
	KTEST_EXPECT_EQ(t, xa_alloc_cyclic(&cyc, &id, ptr(14), xa_limit_32b, &next, GFP_KERNEL), 1);
	KTEST_EXPECT_EQ(t, id, 10);
	check_tree(t, &cyc);
	xa_destroy(&cyc);

	/* An array that starts at 1 never hands out 0. */
	DEFINE_XARRAY_ALLOC1(one);
	KTEST_EXPECT_EQ(t, xa_alloc(&one, &id, ptr(1), xa_limit_32b, GFP_KERNEL), 0);
	KTEST_EXPECT_EQ(t, id, 1);
	xa_erase(&one, 1);
	KTEST_EXPECT(t, xa_empty(&one));
	KTEST_EXPECT_EQ(t, xa_alloc(&one, &id, ptr(1), xa_limit_32b, GFP_KERNEL), 0);
	KTEST_EXPECT_EQ(t, id, 1);
	xa_destroy(&one);
	rcu_barrier();
}

/* Filling and destroying the same array again takes no new pages. */
static void destroy_gives_every_node_back(struct ktest *t)
{
	unsigned long before = 0;

	for (int round = 0; round < 6; round++) {
		DEFINE_XARRAY(xa);
		for (unsigned long i = 0; i < 3000; i++)
			KTEST_EXPECT(t, xa_store(&xa, i * 4099, ptr(i), GFP_KERNEL) == nullptr);
		xa_set_mark(&xa, 4099, XA_MARK_2);
		for (unsigned long i = 0; i < 3000; i += 2)
			KTEST_EXPECT(t, xa_erase(&xa, i * 4099) == ptr(i));
		xa_destroy(&xa);
		KTEST_EXPECT(t, xa_empty(&xa));
		KTEST_EXPECT(t, !xa_marked(&xa, XA_MARK_2));
		rcu_barrier();
		if (round == 1)
			before = nr_free_pages();
	}
	KTEST_EXPECT_EQ(t, nr_free_pages(), before);
}

KTEST_SUITE(xarray,
	KTEST_CASE(random_operations_match_a_model),
	KTEST_CASE(paused_walk_sees_the_array_as_it_is_now),
	KTEST_CASE(multi_index_entries_match_a_model),
	KTEST_CASE(conflicts_and_split_of_a_large_entry),
	KTEST_CASE(allocating_arrays_hand_out_the_lowest_free_index),
	KTEST_CASE(destroy_gives_every_node_back));
