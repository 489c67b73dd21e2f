// SPDX-License-Identifier: GPL-2.0
/*
 * The identifier allocators on the real machine: the idr's lowest-free and
 * cyclic allocation, lookups and iteration, and the ida across its value,
 * bitmap and chunk boundaries, all against plain-array models.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/err.h>
#include <tarvo/idr.h>
#include <tarvo/ktest.h>
#include <tarvo/prandom.h>
#include <tarvo/rcupdate.h>

static void *item(unsigned long i) { return (void *)((i + 1) << 3); }

/* The idr model: which ids are taken, and the pointer each holds (NULL for a reservation). */
#define NIDS 3000
static bool id_used[NIDS];
static void *id_ptr[NIDS];

static void model_reset(void)
{
	for (unsigned i = 0; i < NIDS; i++) {
		id_used[i] = false;
		id_ptr[i] = nullptr;
	}
}

/* The lowest free id in [from, max], or -1. */
static int model_lowest(unsigned from, unsigned max)
{
	for (unsigned id = from; id <= max && id < NIDS; id++)
		if (!id_used[id])
			return id;
	return -1;
}

struct walk {
	struct ktest *t;
	unsigned next;	/* the model id the walk should meet next */
	int seen;
};

static int walk_one(int id, void *p, void *data)
{
	struct walk *w = (struct walk *)data;

	while (w->next < NIDS && !id_ptr[w->next])
		w->next++;
	KTEST_EXPECT_EQ(w->t, id, w->next);
	KTEST_EXPECT(w->t, p == id_ptr[w->next]);
	w->next++;
	w->seen++;
	return 0;
}

static void random_operations_match_a_model(struct ktest *t)
{
	static const unsigned int bases[] = { 0, 1 };
	struct rnd_state r;

	ktest_rnd_init(&r, 3);
	for (unsigned int base : bases) {
		struct idr idr;

		idr_init_base(&idr, base);
		model_reset();
		for (int step = 0; step < 8000 && !t->failures; step++) {
			unsigned id = ktest_rnd(&r, NIDS);

			switch (ktest_rnd(&r, 6)) {
			case 0: case 1: {
				int start = ktest_rnd(&r, NIDS - 1), end = start + 1 + ktest_rnd(&r, 300);
				if (end > NIDS)
					end = NIDS;
				void *p = ktest_rnd(&r, 8) ? item(step) : nullptr;
				int want = model_lowest(start < (int)base ? base : start, end - 1);
				int ret;
				if (ktest_rnd(&r, 4)) {
					ret = idr_alloc(&idr, p, start, end, GFP_KERNEL);
				} else {
					/* Nodes from the preload pool, where the caller may not sleep. */
					idr_preload(GFP_KERNEL);
					ret = idr_alloc(&idr, p, start, end, GFP_NOWAIT);
					idr_preload_end();
				}
				KTEST_EXPECT_EQ(t, ret, want < 0 ? -ENOSPC : want);
				if (want >= 0) {
					id_used[want] = true;
					id_ptr[want] = p;
				}
				break;
			}
			case 2:
				KTEST_EXPECT(t, idr_remove(&idr, id) == id_ptr[id]);
				if (id >= base) {
					id_used[id] = false;
					id_ptr[id] = nullptr;
				}
				break;
			case 3: {
				void *old = idr_replace(&idr, item(step), id);
				if (id_used[id]) {
					KTEST_EXPECT(t, old == id_ptr[id]);
					id_ptr[id] = item(step);
				} else {
					KTEST_EXPECT_EQ(t, PTR_ERR(old), -ENOENT);
				}
				break;
			}
			default: {
				KTEST_EXPECT(t, idr_find(&idr, id) == id_ptr[id]);
				/* The next id holding a pointer; reservations are skipped. */
				unsigned long next = id, want = id;
				while (want < NIDS && !id_ptr[want])
					want++;
				void *p = idr_get_next_ul(&idr, &next);
				KTEST_EXPECT(t, p == (want < NIDS ? id_ptr[want] : nullptr));
				if (want < NIDS)
					KTEST_EXPECT_EQ(t, next, want);
			}
			}
		}

		struct walk w = { t, 0, 0 };
		KTEST_EXPECT_EQ(t, idr_for_each(&idr, walk_one, &w), 0);
		int pointers = 0;
		for (unsigned i = 0; i < NIDS; i++)
			pointers += id_ptr[i] != nullptr;
		KTEST_EXPECT_EQ(t, w.seen, pointers);
		KTEST_EXPECT(t, pointers > 100);

		for (unsigned i = 0; i < NIDS; i++)
			if (id_used[i])
				KTEST_EXPECT(t, idr_remove(&idr, i) == id_ptr[i]);
		KTEST_EXPECT(t, idr_is_empty(&idr));
		idr_destroy(&idr);
		rcu_barrier();
	}
}

static int stop_at_five(int id, void *p, void *data)
{
	++*(int *)data;
	return id == 5 ? -EINTR : 0;
}

static void cyclic_allocation_follows_its_cursor(struct ktest *t)
{
	DEFINE_IDR(idr);
	struct rnd_state r;
	const int start = 10, end = 400;
	u32 cursor = 0;

	ktest_rnd_init(&r, 17);
	model_reset();
	for (int step = 0; step < 6000 && !t->failures; step++) {
		if (ktest_rnd(&r, 3)) {
			/* From the cursor up, else once more from the start. */
			int from = (int)cursor < start ? start : (int)cursor;
			int want = model_lowest(from, end - 1);
			if (want < 0 && from > start)
				want = model_lowest(start, end - 1);
			int ret = idr_alloc_cyclic(&idr, item(step), start, end, GFP_KERNEL);
			KTEST_EXPECT_EQ(t, ret, want < 0 ? -ENOSPC : want);
			if (want >= 0) {
				id_used[want] = true;
				id_ptr[want] = item(step);
				cursor = want + 1;
			}
			KTEST_EXPECT_EQ(t, idr_get_cursor(&idr), cursor);
		} else {
			unsigned id = start + ktest_rnd(&r, end - start);
			KTEST_EXPECT(t, idr_remove(&idr, id) == id_ptr[id]);
			id_used[id] = false;
			id_ptr[id] = nullptr;
		}
	}
	idr_destroy(&idr);
	KTEST_EXPECT(t, idr_is_empty(&idr));

	/* At the top of int: the cursor passes INT_MAX and allocation starts again at the bottom. */
	idr_set_cursor(&idr, INT_MAX - 1);
	KTEST_EXPECT_EQ(t, idr_alloc_cyclic(&idr, item(1), 3, 0, GFP_KERNEL), INT_MAX - 1);
	KTEST_EXPECT_EQ(t, idr_alloc_cyclic(&idr, item(2), 3, 0, GFP_KERNEL), INT_MAX);
	KTEST_EXPECT_EQ(t, idr_alloc_cyclic(&idr, item(3), 3, 0, GFP_KERNEL), 3);
	KTEST_EXPECT_EQ(t, idr_alloc_cyclic(&idr, item(4), 3, 0, GFP_KERNEL), 4);
	KTEST_EXPECT(t, idr_find(&idr, INT_MAX) == item(2));
	KTEST_EXPECT_EQ(t, idr_alloc(&idr, item(5), 5, 6, GFP_KERNEL), 5);

	/* A walk stops where its callback says, with the callback's value. */
	int calls = 0;
	KTEST_EXPECT_EQ(t, idr_for_each(&idr, stop_at_five, &calls), -EINTR);
	KTEST_EXPECT_EQ(t, calls, 3);
	/* The int walk must not step past INT_MAX: take the top ids out first. */
	KTEST_EXPECT(t, idr_remove(&idr, INT_MAX) == item(2));
	KTEST_EXPECT(t, idr_remove(&idr, INT_MAX - 1) == item(1));
	int id, n = 0;
	void *entry;
	idr_for_each_entry(&idr, entry, id) {
		KTEST_EXPECT(t, entry == idr_find(&idr, id));
		n++;
	}
	KTEST_EXPECT_EQ(t, n, 3);
	idr_destroy(&idr);
	KTEST_EXPECT(t, idr_is_empty(&idr));
	rcu_barrier();
}

/*
 * The ida model: three windows of the id space, one around the first chunks
 * (a value entry turning into a bitmap at 63, chunk edges at 1024), one
 * further out, and one across the edge of a 64-chunk leaf.
 */
#define IDA_WIN 2800
static const unsigned int ida_base[3] = { 0, 70000, 64 * 1024 * 1024 - 1400 };
static bool ida_used[3][IDA_WIN];

static void ida_ranges_match_a_model(struct ktest *t)
{
	DEFINE_IDA(ida);
	struct rnd_state r;

	ktest_rnd_init(&r, 11);
	for (unsigned w = 0; w < 3; w++)
		for (unsigned i = 0; i < IDA_WIN; i++)
			ida_used[w][i] = false;

	for (int step = 0; step < 12000 && !t->failures; step++) {
		unsigned w = ktest_rnd(&r, 3);
		if (ktest_rnd(&r, 3)) {
			unsigned lo = ktest_rnd(&r, 1200), hi = lo + ktest_rnd(&r, 1500);
			int want = -ENOSPC;
			for (unsigned i = lo; i <= hi; i++)
				if (!ida_used[w][i]) {
					want = ida_base[w] + i;
					break;
				}
			int ret = ida_alloc_range(&ida, ida_base[w] + lo, ida_base[w] + hi, GFP_KERNEL);
			KTEST_EXPECT_EQ(t, ret, want);
			if (want >= 0)
				ida_used[w][want - ida_base[w]] = true;
		} else {
			unsigned i = ktest_rnd(&r, IDA_WIN);
			if (ida_used[w][i]) {
				ida_free(&ida, ida_base[w] + i);
				ida_used[w][i] = false;
			}
		}
	}
	/* The smallest ids sit in a value entry until one past 62 is taken. */
	for (unsigned w = 0; w < 3; w++)
		for (unsigned i = 0; i < IDA_WIN; i++)
			if (ida_used[w][i])
				ida_free(&ida, ida_base[w] + i);
	KTEST_EXPECT(t, ida_is_empty(&ida));
	for (int i = 0; i < 63; i++)
		KTEST_EXPECT_EQ(t, ida_alloc(&ida, GFP_KERNEL), i);
	KTEST_EXPECT(t, xa_is_value(xa_load(&ida.xa, 0)));
	KTEST_EXPECT_EQ(t, ida_alloc(&ida, GFP_KERNEL), 63);
	KTEST_EXPECT(t, !xa_is_value(xa_load(&ida.xa, 0)));
	KTEST_EXPECT_EQ(t, ida_alloc_max(&ida, 63, GFP_KERNEL), -ENOSPC);
	KTEST_EXPECT_EQ(t, ida_alloc_range(&ida, INT_MAX, ~0U, GFP_KERNEL), INT_MAX);
	KTEST_EXPECT_EQ(t, ida_alloc_range(&ida, INT_MAX, ~0U, GFP_KERNEL), -ENOSPC);
	KTEST_EXPECT_EQ(t, ida_alloc_range(&ida, 10, 9, GFP_KERNEL), -ENOSPC);
	ida_destroy(&ida);
	KTEST_EXPECT(t, ida_is_empty(&ida));
	rcu_barrier();
}

KTEST_SUITE(idr,
	KTEST_CASE(random_operations_match_a_model),
	KTEST_CASE(cyclic_allocation_follows_its_cursor),
	KTEST_CASE(ida_ranges_match_a_model));
