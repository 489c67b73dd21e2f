// SPDX-License-Identifier: GPL-2.0
/*
 * The maple tree on the real machine: random range stores, erases and
 * searches checked against a plain-array model, with the node checker run
 * after every step.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ktest.h>
#include <tarvo/maple_tree.h>
#include <tarvo/page.h>
#include <tarvo/prandom.h>
#include <tarvo/rcupdate.h>

static void *val(unsigned long v) { return (void *)((v + 1) << 3); }

/*
 * The model: the index space cut into coordinates. The low ones are single
 * indices, one stands for the whole middle of the space, and the top few are
 * single indices again up to ULONG_MAX. Stores go from the start of one
 * coordinate to the end of another, so one entry per coordinate describes the
 * tree exactly; equal neighbours are one range, as every store gets its own
 * entry.
 */
#define NLOW 3000
#define NTOP 16
#define NCOORD (NLOW + 1 + NTOP)

static void *model[NCOORD];

static unsigned long lo(unsigned c)
{
	return c <= NLOW ? c : ULONG_MAX - (NCOORD - 1 - c);
}

static unsigned long hi(unsigned c)
{
	if (c < NLOW)
		return c;
	return c == NLOW ? ULONG_MAX - NTOP : lo(c);
}

static void model_store(unsigned a, unsigned b, void *e)
{
	for (unsigned c = a; c <= b; c++)
		model[c] = e;
}

static unsigned run_first(unsigned c)
{
	while (c > 0 && model[c - 1] == model[c])
		c--;
	return c;
}

static unsigned run_last(unsigned c)
{
	while (c + 1 < NCOORD && model[c + 1] == model[c])
		c++;
	return c;
}

static bool model_occupied(unsigned a, unsigned b)
{
	for (unsigned c = a; c <= b; c++)
		if (model[c])
			return true;
	return false;
}

/* Both directions of iteration see exactly the model's ranges. */
static void expect_same(struct ktest *t, struct maple_tree *mt)
{
	MA_STATE(mas, mt, 0, 0);
	int failures = t->failures;
	unsigned c = 0;
	void *e;

	rcu_read_lock();
	mas_for_each(&mas, e, ULONG_MAX) {
		while (c < NCOORD && !model[c])
			c++;
		if (c == NCOORD) {
			KTEST_EXPECT(t, !"entry past the model's last range");
			break;
		}
		unsigned r = run_last(c);
		KTEST_EXPECT_EQ(t, mas.index, lo(c));
		KTEST_EXPECT_EQ(t, mas.last, hi(r));
		KTEST_EXPECT(t, e == model[c]);
		if (t->failures != failures)
			break;
		c = r + 1;
	}
	rcu_read_unlock();
	while (c < NCOORD && !model[c])
		c++;
	KTEST_EXPECT_EQ(t, c, NCOORD);
	if (t->failures != failures)
		return;

	MA_STATE(rev, mt, ULONG_MAX, ULONG_MAX);
	int d = NCOORD - 1;
	while (t->failures == failures && (e = mas_find_rev(&rev, 0))) {
		while (d >= 0 && !model[d])
			d--;
		if (d < 0) {
			KTEST_EXPECT(t, !"entry before the model's first range");
			break;
		}
		unsigned f = run_first(d);
		KTEST_EXPECT_EQ(t, rev.index, lo(f));
		KTEST_EXPECT_EQ(t, rev.last, hi(d));
		KTEST_EXPECT(t, e == model[d]);
		d = (int)f - 1;
	}
	while (d >= 0 && !model[d])
		d--;
	KTEST_EXPECT_EQ(t, d, -1);
}

/* A probe index inside coordinate c. */
static unsigned long probe(struct rnd_state *r, unsigned c)
{
	if (c != NLOW)
		return lo(c);
	switch (ktest_rnd(r, 3)) {
	case 0: return lo(c);
	case 1: return hi(c);
	default: return lo(c) + prandom_u32_state(r) * 0x1234567ul;
	}
}

/* Lookups from one probe: load, next, previous and a bounded find. */
static void check_probe(struct ktest *t, struct maple_tree *mt, struct rnd_state *r, unsigned c)
{
	unsigned long i = probe(r, c);
	unsigned first = run_first(c), last = run_last(c);

	KTEST_EXPECT(t, mtree_load(mt, i) == model[c]);

	/* mas_next: the first entry of a range starting above i. */
	unsigned d = last + 1;
	while (d < NCOORD && !model[d])
		d++;
	MA_STATE(nx, mt, i, i);
	void *e = mas_next(&nx, ULONG_MAX);
	if (d == NCOORD) {
		KTEST_EXPECT(t, e == nullptr);
	} else {
		KTEST_EXPECT(t, e == model[d]);
		KTEST_EXPECT_EQ(t, nx.index, lo(d));
		KTEST_EXPECT_EQ(t, nx.last, hi(run_last(d)));
	}

	/* mas_prev: the last entry of a range ending below i. */
	int p = (int)first - 1;
	while (p >= 0 && !model[p])
		p--;
	MA_STATE(pv, mt, i, i);
	e = mas_prev(&pv, 0);
	KTEST_EXPECT(t, e == (p < 0 ? nullptr : model[p]));

	/* mt_find over [i, i + 100]: the entry at i, or the first one after. */
	unsigned long lim = i + 100 < i ? ULONG_MAX : i + 100, idx = i;
	d = c;
	while (d < NCOORD && !model[d] && lo(d) <= lim)
		d++;
	bool found = d < NCOORD && model[d] && lo(d) <= lim;
	e = mt_find(mt, &idx, lim);
	KTEST_EXPECT(t, e == (found ? model[d] : nullptr));
	if (found) {
		unsigned long end = hi(run_last(d));
		KTEST_EXPECT_EQ(t, idx, end == ULONG_MAX ? 0 : end + 1);
	}
}

static unsigned pick_coord(struct rnd_state *r)
{
	switch (ktest_rnd(r, 20)) {
	case 0: return NLOW + ktest_rnd(r, NTOP + 1);	/* the middle or the top */
	case 1: return ktest_rnd(r, 3);
	default: return ktest_rnd(r, NLOW);
	}
}

static void random_case(struct ktest *t, unsigned int flags, u32 seed, int steps)
{
	struct maple_tree mt;
	struct rnd_state r;
	unsigned int max_height = 0;

	mt_init_flags(&mt, flags);
	ktest_rnd_init(&r, seed);
	for (unsigned c = 0; c < NCOORD; c++)
		model[c] = nullptr;

	for (int step = 0; step < steps && !t->failures; step++) {
		unsigned a = pick_coord(&r), len;
		switch (ktest_rnd(&r, 40)) {
		case 0: len = ktest_rnd(&r, NCOORD); break;	/* across many nodes */
		case 1: case 2: case 3: len = 0; break;
		default: len = ktest_rnd(&r, 25);
		}
		unsigned b = a + len >= NCOORD ? NCOORD - 1 : a + len;
		void *e = val(step);
		u32 op = ktest_rnd(&r, 100);

		if (op < 50) {
			KTEST_EXPECT_EQ(t, mtree_store_range(&mt, lo(a), hi(b), e, GFP_KERNEL), 0);
			model_store(a, b, e);
		} else if (op < 63) {
			KTEST_EXPECT_EQ(t, mtree_store_range(&mt, lo(a), hi(b), nullptr, GFP_KERNEL), 0);
			model_store(a, b, nullptr);
		} else if (op < 76) {
			void *want = model[a];
			KTEST_EXPECT(t, mtree_erase(&mt, probe(&r, a)) == want);
			if (want)
				model_store(run_first(a), run_last(a), nullptr);
		} else if (op < 88) {
			int want = model_occupied(a, b) ? -EEXIST : 0;
			KTEST_EXPECT_EQ(t, mtree_insert_range(&mt, lo(a), hi(b), e, GFP_KERNEL), want);
			if (!want)
				model_store(a, b, e);
		} else {
			/* A cursor store over a range the cursor walked to first. */
			MA_STATE(mas, &mt, lo(a), lo(a));
			mtree_lock(&mt);
			mas_walk(&mas);
			mas_set_range(&mas, lo(a), hi(b));
			KTEST_EXPECT_EQ(t, mas_store_gfp(&mas, e, GFP_KERNEL), 0);
			mtree_unlock(&mt);
			model_store(a, b, e);
		}
		KTEST_EXPECT_EQ(t, mt_validate(&mt), 0);
		if (mt_height(&mt) > max_height)
			max_height = mt_height(&mt);
		for (int k = 0; k < 3; k++)
			check_probe(t, &mt, &r, pick_coord(&r));
		if (step % 64 == 0)
			expect_same(t, &mt);
		if (flags & MT_FLAGS_USE_RCU && step % 128 == 0)
			rcu_barrier();
	}
	expect_same(t, &mt);
	KTEST_EXPECT(t, max_height >= 3);
	mtree_destroy(&mt);
	rcu_barrier();
}

static void random_range_stores_match_a_model(struct ktest *t)
{
	static const struct {
		unsigned int flags;
		u32 seed;
	} cases[] = {
		{ 0, 1 },
		{ MT_FLAGS_ALLOC_RANGE, 2 },
		{ MT_FLAGS_USE_RCU, 3 },
		{ MT_FLAGS_ALLOC_RANGE | MT_FLAGS_USE_RCU, 4 },
	};
	for (const auto &c : cases)
		random_case(t, c.flags, c.seed, 3000);
}

static unsigned coord_of(unsigned long index)
{
	if (index < NLOW)
		return index;
	if (index <= ULONG_MAX - NTOP)
		return NLOW;
	return NCOORD - 1 - (ULONG_MAX - index);
}

/*
 * A walk that pauses after every entry while the tree changes under it, as a
 * caller does that drops the lock between entries: each step returns the
 * entry at or after the index past the previous one, as the tree is then.
 */
static void paused_walk_sees_the_tree_as_it_is_now(struct ktest *t)
{
	struct maple_tree mt;
	struct rnd_state r;

	mt_init_flags(&mt, MT_FLAGS_USE_RCU);
	ktest_rnd_init(&r, 21);
	for (unsigned c = 0; c < NCOORD; c++)
		model[c] = nullptr;
	for (int i = 0; i < 600; i++) {
		unsigned a = pick_coord(&r), b = a + ktest_rnd(&r, 6);
		if (b >= NCOORD)
			b = NCOORD - 1;
		KTEST_EXPECT_EQ(t, mtree_store_range(&mt, lo(a), hi(b), val(i), GFP_KERNEL), 0);
		model_store(a, b, val(i));
	}

	for (int walk = 0, step = 1000; walk < 4 && !t->failures; walk++) {
		MA_STATE(mas, &mt, 0, 0);
		unsigned long from = 0;
		for (;;) {
			unsigned c = coord_of(from), d = c;
			while (d < NCOORD && !model[d])
				d++;
			rcu_read_lock();
			void *e = mas_find(&mas, ULONG_MAX);
			rcu_read_unlock();
			if (d == NCOORD) {
				KTEST_EXPECT(t, e == nullptr);
				break;
			}
			KTEST_EXPECT(t, e == model[d]);
			KTEST_EXPECT_EQ(t, mas.last, hi(run_last(d)));
			if (d > c)
				KTEST_EXPECT_EQ(t, mas.index, lo(d));
			if (t->failures || mas.last == ULONG_MAX)
				break;
			from = mas.last + 1;
			mas_pause(&mas);

			/* Changes behind, around and ahead of the paused walk. */
			for (u32 n = ktest_rnd(&r, 3); n > 0; n--, step++) {
				unsigned a = pick_coord(&r), b = a + ktest_rnd(&r, 8);
				void *v = ktest_rnd(&r, 3) ? val(step) : nullptr;
				if (b >= NCOORD)
					b = NCOORD - 1;
				KTEST_EXPECT_EQ(t, mtree_store_range(&mt, lo(a), hi(b), v, GFP_KERNEL), 0);
				model_store(a, b, v);
			}
		}
		KTEST_EXPECT_EQ(t, mt_validate(&mt), 0);
		rcu_barrier();
	}
	expect_same(t, &mt);
	mtree_destroy(&mt);
	rcu_barrier();
}

/* Lowest (or highest) start of size empty indices inside [min, max]. */
static bool model_window(unsigned long min, unsigned long max, unsigned long size, bool rev,
			 unsigned long *start)
{
	unsigned long run = 0;

	for (unsigned long n = 0; n <= max - min; n++) {
		unsigned long x = rev ? max - n : min + n;
		if (x < NLOW && model[x])
			run = 0;
		else if (++run == size) {
			*start = rev ? x : x - size + 1;
			return true;
		}
	}
	return false;
}

static void gap_searches_and_allocations_match_a_model(struct ktest *t)
{
	static const unsigned int flag_cases[] = { MT_FLAGS_ALLOC_RANGE, 0 };

	for (unsigned int flags : flag_cases) {
		struct maple_tree mt;
		struct rnd_state r;

		mt_init_flags(&mt, flags);
		ktest_rnd_init(&r, 11 + flags);
		for (unsigned c = 0; c < NCOORD; c++)
			model[c] = nullptr;

		for (int step = 0; step < 800 && !t->failures; step++) {
			unsigned a = ktest_rnd(&r, NLOW - 50), b = a + ktest_rnd(&r, 40);
			void *e = ktest_rnd(&r, 3) ? val(step) : nullptr;
			KTEST_EXPECT_EQ(t, mtree_store_range(&mt, a, b, e, GFP_KERNEL), 0);
			model_store(a, b, e);
			KTEST_EXPECT_EQ(t, mt_validate(&mt), 0);

			for (int k = 0; k < 4; k++) {
				unsigned long min = ktest_rnd(&r, NLOW + 200), max = min + 1 + ktest_rnd(&r, 1500);
				unsigned long size = 1 + ktest_rnd(&r, k < 2 ? 8 : 120), want = 0;
				for (int rev = 0; rev < 2; rev++) {
					bool fits = model_window(min, max, size, rev, &want);
					MA_STATE(mas, &mt, 0, 0);
					int ret = rev ? mas_empty_area_rev(&mas, min, max, size)
						      : mas_empty_area(&mas, min, max, size);
					KTEST_EXPECT_EQ(t, ret, fits ? 0 : -EBUSY);
					if (fits && !ret) {
						KTEST_EXPECT_EQ(t, mas.index, want);
						KTEST_EXPECT_EQ(t, mas.last, want + size - 1);
					}
				}
			}
		}
		if (flags) {
			/* Allocations take the window the model names until the space is full. */
			for (int k = 0; k < 300 && !t->failures; k++) {
				unsigned long size = 1 + ktest_rnd(&r, 20), min = ktest_rnd(&r, NLOW - 100);
				unsigned long max = min + size + ktest_rnd(&r, 80), start = 0, want = 0;
				bool rev = ktest_rnd(&r, 2);
				if (max >= NLOW)
					max = NLOW - 1;
				bool fits = model_window(min, max, size, rev, &want);
				int ret = rev ? mtree_alloc_rrange(&mt, &start, val(5000 + k), size, min, max, GFP_KERNEL)
					      : mtree_alloc_range(&mt, &start, val(5000 + k), size, min, max, GFP_KERNEL);
				KTEST_EXPECT_EQ(t, ret, fits ? 0 : -EBUSY);
				if (fits && !ret) {
					KTEST_EXPECT_EQ(t, start, want);
					model_store(start, start + size - 1, val(5000 + k));
				}
				KTEST_EXPECT_EQ(t, mt_validate(&mt), 0);
			}
		}
		expect_same(t, &mt);
		mtree_destroy(&mt);
	}
}

/* One store over most of a tall tree collapses it; the tree stays consistent on the way. */
static void spanning_stores_collapse_a_tall_tree(struct ktest *t)
{
	struct maple_tree mt;

	mt_init_flags(&mt, MT_FLAGS_ALLOC_RANGE);
	for (unsigned c = 0; c < NCOORD; c++)
		model[c] = nullptr;
	for (unsigned i = 0; i < NLOW / 4; i++) {
		KTEST_EXPECT_EQ(t, mtree_store_range(&mt, i * 4, i * 4 + 2, val(i), GFP_KERNEL), 0);
		model_store(i * 4, i * 4 + 2, val(i));
	}
	unsigned int tall = mt_height(&mt);
	KTEST_EXPECT(t, tall >= 3);
	expect_same(t, &mt);

	static const struct {
		unsigned a, b;
		unsigned long v;
	} stores[] = {
		{ 101, 2900, 9001 }, { 50, 150, 0 }, { 2890, 2950, 9002 }, { 7, 2993, 0 }, { 0, 3, 9003 },
	};
	for (const auto &s : stores) {
		void *e = s.v ? val(s.v) : nullptr;
		KTEST_EXPECT_EQ(t, mtree_store_range(&mt, s.a, s.b, e, GFP_KERNEL), 0);
		model_store(s.a, s.b, e);
		KTEST_EXPECT_EQ(t, mt_validate(&mt), 0);
		expect_same(t, &mt);
	}
	KTEST_EXPECT_EQ(t, mt_height(&mt), 1);

	/* Nothing over everything leaves an empty tree. */
	KTEST_EXPECT_EQ(t, mtree_store_range(&mt, 0, ULONG_MAX, nullptr, GFP_KERNEL), 0);
	KTEST_EXPECT(t, mt.ma_root == nullptr);
	KTEST_EXPECT_EQ(t, mt_height(&mt), 0);
	mtree_destroy(&mt);
}

static void preallocated_and_bulk_stores(struct ktest *t)
{
	static const unsigned int sizes[] = { 37, 200, 999 };

	for (unsigned int n : sizes) {
		struct maple_tree mt;

		/* A bulk load of known size, then a store with its nodes reserved up front. */
		mt_init(&mt);
		for (unsigned c = 0; c < NCOORD; c++)
			model[c] = nullptr;
		MA_STATE(mas, &mt, 0, 0);
		mtree_lock(&mt);
		KTEST_EXPECT_EQ(t, mas_expected_entries(&mas, n), 0);
		for (unsigned i = 0; i < n; i++) {
			mas_set_range(&mas, i * 3, i * 3 + 1);
			mas_store(&mas, val(i));
			KTEST_EXPECT(t, !mas_is_err(&mas));
			model_store(i * 3, i * 3 + 1, val(i));
		}
		mas_destroy(&mas);
		mtree_unlock(&mt);
		KTEST_EXPECT_EQ(t, mt_validate(&mt), 0);
		expect_same(t, &mt);

		MA_STATE(pre, &mt, n, 2 * n + 7);
		mtree_lock(&mt);
		KTEST_EXPECT_EQ(t, mas_preallocate(&pre, val(7777), GFP_KERNEL), 0);
		KTEST_EXPECT(t, pre.mas_flags & MA_STATE_PREALLOC);
		mas_store_prealloc(&pre, val(7777));
		KTEST_EXPECT(t, pre.alloc == nullptr);
		mtree_unlock(&mt);
		model_store(n, 2 * n + 7, val(7777));
		KTEST_EXPECT_EQ(t, mt_validate(&mt), 0);
		expect_same(t, &mt);
		mtree_destroy(&mt);
	}
}

/*
 * Building and destroying the same tree again takes no new pages once the
 * allocator's free lists hold the first round's nodes: a destroy that kept
 * nodes would draw fresh pages every round.
 */
static void destroy_gives_every_node_back(struct ktest *t)
{
	unsigned long before = 0;

	for (int round = 0; round < 6; round++) {
		struct maple_tree mt;
		mt_init_flags(&mt, round & 1 ? MT_FLAGS_USE_RCU : MT_FLAGS_ALLOC_RANGE);
		for (unsigned long i = 0; i < 2000; i++)
			KTEST_EXPECT_EQ(t, mtree_store_range(&mt, i * 3, i * 3 + 1, val(i), GFP_KERNEL), 0);
		for (unsigned long i = 0; i < 2000; i += 3)
			KTEST_EXPECT(t, mtree_erase(&mt, i * 3) == val(i));
		mtree_destroy(&mt);
		KTEST_EXPECT(t, mt.ma_root == nullptr);
		rcu_barrier();
		if (round == 1)
			before = nr_free_pages();
	}
	KTEST_EXPECT_EQ(t, nr_free_pages(), before);
}

KTEST_SUITE(maple_tree,
	KTEST_CASE(random_range_stores_match_a_model),
	KTEST_CASE(paused_walk_sees_the_tree_as_it_is_now),
	KTEST_CASE(gap_searches_and_allocations_match_a_model),
	KTEST_CASE(spanning_stores_collapse_a_tall_tree),
	KTEST_CASE(preallocated_and_bulk_stores),
	KTEST_CASE(destroy_gives_every_node_back));
