// SPDX-License-Identifier: GPL-2.0
/*
 * The resizable hash table on the real machine: random inserts, lookups and
 * removals against a plain-array model while the table grows and shrinks,
 * the resize thresholds, lists of equal keys and walks across a resize.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/err.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/prandom.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rhashtable.h>

struct test_obj {
	int key;
	struct rhash_head node;
	int value;
};

struct test_list_obj {
	int key;
	struct rhlist_head node;
	int value;
};

static const struct rhashtable_params obj_params = {
	.key_len = sizeof(int),
	.key_offset = offsetof(struct test_obj, key),
	.head_offset = offsetof(struct test_obj, node),
	.automatic_shrinking = true,
};

/* For walks that must keep one table while objects go away. */
static const struct rhashtable_params fixed_params = {
	.key_len = sizeof(int),
	.key_offset = offsetof(struct test_obj, key),
	.head_offset = offsetof(struct test_obj, node),
};

static const struct rhashtable_params list_params = {
	.key_len = sizeof(int),
	.key_offset = offsetof(struct test_list_obj, key),
	.head_offset = offsetof(struct test_list_obj, node),
};

static unsigned int table_size(struct rhashtable *ht) { return ht->tbl->size; }

#define NKEYS 4000
static struct test_obj objs[NKEYS];
static bool present[NKEYS];
static u8 seen[NKEYS];

/* A walk of the whole table meets every object in the model exactly once. */
static void expect_walk_matches(struct ktest *t, struct rhashtable *ht)
{
	struct rhashtable_iter iter;

	for (unsigned k = 0; k < NKEYS; k++)
		seen[k] = 0;
	rhashtable_walk_enter(ht, &iter);
	rhashtable_walk_start(&iter);
	for (;;) {
		void *p = rhashtable_walk_next(&iter);
		if (IS_ERR(p))
			continue;
		if (!p)
			break;
		struct test_obj *o = (struct test_obj *)p;
		KTEST_EXPECT(t, o >= objs && o < objs + NKEYS);
		if (o >= objs && o < objs + NKEYS)
			seen[o - objs]++;
	}
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	for (unsigned k = 0; k < NKEYS; k++)
		KTEST_EXPECT_EQ(t, seen[k], present[k]);
}

static void random_operations_match_a_model_through_grow_and_shrink(struct ktest *t)
{
	struct rhashtable ht;
	struct rnd_state r;
	unsigned int count = 0, max_seen = 0, min_after_peak = ~0u;
	/* Mostly inserts, mixed, mostly removals. */
	static const unsigned int insert_pct[] = { 85, 50, 10 };

	ktest_rnd_init(&r, 42);
	KTEST_EXPECT_EQ(t, rhashtable_init(&ht, &obj_params), 0);
	for (int k = 0; k < NKEYS; k++) {
		objs[k].key = k;
		objs[k].value = k * 7;
		present[k] = false;
	}
	for (unsigned phase = 0; phase < 3 && !t->failures; phase++) {
		for (int step = 0; step < 20000 && !t->failures; step++) {
			int k = ktest_rnd(&r, NKEYS);
			u32 op = ktest_rnd(&r, 100);
			if (op < insert_pct[phase]) {
				int err = rhashtable_lookup_insert_fast(&ht, &objs[k].node, obj_params);
				KTEST_EXPECT_EQ(t, err, present[k] ? -EEXIST : 0);
				if (!err && !present[k]) {
					present[k] = true;
					count++;
				}
			} else if (op < insert_pct[phase] + 10) {
				struct test_obj *o = (struct test_obj *)rhashtable_lookup_fast(&ht, &k, obj_params);
				KTEST_EXPECT(t, o == (present[k] ? &objs[k] : nullptr));
			} else {
				int err = rhashtable_remove_fast(&ht, &objs[k].node, obj_params);
				KTEST_EXPECT_EQ(t, err, present[k] ? 0 : -ENOENT);
				if (!err && present[k]) {
					present[k] = false;
					count--;
				}
			}
			KTEST_EXPECT_EQ(t, atomic_read(&ht.nelems), count);
			if (table_size(&ht) > max_seen)
				max_seen = table_size(&ht);
			if (phase == 2 && table_size(&ht) < min_after_peak)
				min_after_peak = table_size(&ht);
		}
		for (int k = 0; k < NKEYS; k++) {
			struct test_obj *o = (struct test_obj *)rhashtable_lookup_fast(&ht, &k, obj_params);
			KTEST_EXPECT(t, o == (present[k] ? &objs[k] : nullptr));
			if (o)
				KTEST_EXPECT_EQ(t, o->value, k * 7);
		}
		expect_walk_matches(t, &ht);
		rcu_barrier();
	}
	KTEST_EXPECT(t, max_seen >= 4096);
	KTEST_EXPECT(t, min_after_peak < max_seen);
	/* Never more than 75 % full once the resize has run. */
	KTEST_EXPECT(t, count <= table_size(&ht) / 4 * 3);
	KTEST_EXPECT(t, ht.tbl->future_tbl == nullptr);
	rhashtable_destroy(&ht);
	rcu_barrier();
}

static void resize_thresholds_and_the_element_limit(struct ktest *t)
{
	struct rhashtable ht;
	struct rhashtable_params p = obj_params;

	/* The 49th object doubles a table of 64 buckets. */
	KTEST_EXPECT_EQ(t, rhashtable_init(&ht, &obj_params), 0);
	for (int i = 0; i < 48; i++) {
		objs[i].key = i;
		KTEST_EXPECT_EQ(t, rhashtable_insert_fast(&ht, &objs[i].node, obj_params), 0);
	}
	KTEST_EXPECT_EQ(t, table_size(&ht), 64);
	objs[48].key = 48;
	KTEST_EXPECT_EQ(t, rhashtable_insert_fast(&ht, &objs[48].node, obj_params), 0);
	KTEST_EXPECT_EQ(t, table_size(&ht), 128);
	for (int i = 0; i < 49; i++)
		KTEST_EXPECT(t, rhashtable_lookup_fast(&ht, &i, obj_params) == &objs[i]);
	rhashtable_destroy(&ht);

	/* Shrinking: below 30 % of 256 buckets the table goes to 128. */
	p.nelem_hint = 150;
	KTEST_EXPECT_EQ(t, rhashtable_init(&ht, &p), 0);
	KTEST_EXPECT_EQ(t, table_size(&ht), 256);
	for (int i = 0; i < 100; i++) {
		objs[i].key = i;
		KTEST_EXPECT_EQ(t, rhashtable_insert_fast(&ht, &objs[i].node, p), 0);
	}
	for (int i = 0; i < 24; i++)
		KTEST_EXPECT_EQ(t, rhashtable_remove_fast(&ht, &objs[i].node, p), 0);
	KTEST_EXPECT_EQ(t, table_size(&ht), 256);
	KTEST_EXPECT_EQ(t, rhashtable_remove_fast(&ht, &objs[24].node, p), 0);
	KTEST_EXPECT_EQ(t, table_size(&ht), 128);
	for (int i = 25; i < 100; i++)
		KTEST_EXPECT(t, rhashtable_lookup_fast(&ht, &i, p) == &objs[i]);
	KTEST_EXPECT_EQ(t, rhashtable_remove_fast(&ht, &objs[3].node, p), -ENOENT);
	rhashtable_destroy(&ht);

	/* A maximum size caps the elements at twice its buckets. */
	p = obj_params;
	p.max_size = 1000;
	KTEST_EXPECT_EQ(t, rhashtable_init(&ht, &p), 0);
	for (int i = 0; i < 1024; i++) {
		objs[i].key = i;
		KTEST_EXPECT_EQ(t, rhashtable_insert_fast(&ht, &objs[i].node, p), 0);
	}
	KTEST_EXPECT_EQ(t, table_size(&ht), 512);
	objs[1024].key = 1024;
	KTEST_EXPECT_EQ(t, rhashtable_insert_fast(&ht, &objs[1024].node, p), -E2BIG);
	KTEST_EXPECT_EQ(t, atomic_read(&ht.nelems), 1024);
	rhashtable_destroy(&ht);

	/* Parameters without a key or a way to hash are refused. */
	struct rhashtable_params bad = {};
	KTEST_EXPECT_EQ(t, rhashtable_init(&ht, &bad), -EINVAL);
	rcu_barrier();
}

static void equal_keys_form_one_list(struct ktest *t)
{
	static struct test_list_obj o[3] = { { 5, {}, 0 }, { 5, {}, 1 }, { 5, {}, 2 } };
	static struct test_list_obj other = { 6, {}, 9 };
	struct rhltable hlt;
	int key = 5;

	KTEST_EXPECT_EQ(t, rhltable_init(&hlt, &list_params), 0);
	for (auto &x : o)
		KTEST_EXPECT_EQ(t, rhltable_insert(&hlt, &x.node, list_params), 0);
	KTEST_EXPECT_EQ(t, rhltable_insert(&hlt, &other.node, list_params), 0);
	KTEST_EXPECT_EQ(t, atomic_read(&hlt.ht.nelems), 2);

	/* The members newest first, one decimal digit (value + 1) each. */
	auto members = [&]() {
		unsigned long m = 0;
		struct rhlist_head *pos;
		rcu_read_lock();
		rhl_for_each_rcu(pos, rhltable_lookup(&hlt, &key, list_params))
			m = m * 10 + container_of(pos, struct test_list_obj, node)->value + 1;
		rcu_read_unlock();
		return m;
	};
	KTEST_EXPECT_EQ(t, members(), 321);

	/* Removing the head promotes the next member; removing inside the list unlinks it. */
	KTEST_EXPECT_EQ(t, rhltable_remove(&hlt, &o[2].node, list_params), 0);
	KTEST_EXPECT_EQ(t, members(), 21);
	KTEST_EXPECT_EQ(t, atomic_read(&hlt.ht.nelems), 2);
	KTEST_EXPECT_EQ(t, rhltable_remove(&hlt, &o[0].node, list_params), 0);
	KTEST_EXPECT_EQ(t, members(), 2);
	KTEST_EXPECT_EQ(t, rhltable_remove(&hlt, &o[1].node, list_params), 0);
	KTEST_EXPECT(t, rhltable_lookup(&hlt, &key, list_params) == nullptr);
	KTEST_EXPECT_EQ(t, atomic_read(&hlt.ht.nelems), 1);
	KTEST_EXPECT_EQ(t, rhltable_remove(&hlt, &o[1].node, list_params), -ENOENT);

	/* A walk returns every member of every list. */
	KTEST_EXPECT_EQ(t, rhltable_insert(&hlt, &o[0].node, list_params), 0);
	KTEST_EXPECT_EQ(t, rhltable_insert(&hlt, &o[1].node, list_params), 0);
	unsigned int mask = 0;
	struct rhashtable_iter iter;
	rhltable_walk_enter(&hlt, &iter);
	rhashtable_walk_start(&iter);
	for (void *p; (p = rhashtable_walk_next(&iter));)
		if (!IS_ERR(p))
			mask += 1U << (((struct test_list_obj *)p)->value * 3);
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	KTEST_EXPECT_EQ(t, mask, (1U << 0) + (1U << 3) + (1U << 27));

	int freed = 0;
	rhltable_free_and_destroy(&hlt, [](void *, void *arg) { ++*(int *)arg; }, &freed);
	KTEST_EXPECT_EQ(t, freed, 3);
	rcu_barrier();
}

static void walk_restarts_after_a_resize(struct ktest *t)
{
	struct rhashtable ht;
	struct rhashtable_iter iter;

	KTEST_EXPECT_EQ(t, rhashtable_init(&ht, &fixed_params), 0);
	for (int i = 0; i < NKEYS; i++)
		present[i] = false;
	for (int i = 0; i < 40; i++) {
		objs[i].key = i;
		KTEST_EXPECT_EQ(t, rhashtable_insert_fast(&ht, &objs[i].node, fixed_params), 0);
		present[i] = true;
	}
	rhashtable_walk_enter(&ht, &iter);
	KTEST_EXPECT_EQ(t, rhashtable_walk_start_check(&iter), 0);
	for (int n = 0; n < 10; n++)
		KTEST_EXPECT(t, rhashtable_walk_next(&iter) != nullptr);
	rhashtable_walk_stop(&iter);

	/* The 49th object grows the table and retires the one the walk was in. */
	for (int i = 40; i < 60; i++) {
		objs[i].key = i;
		KTEST_EXPECT_EQ(t, rhashtable_insert_fast(&ht, &objs[i].node, fixed_params), 0);
		present[i] = true;
	}
	KTEST_EXPECT_EQ(t, table_size(&ht), 128);
	KTEST_EXPECT(t, iter.walker.tbl == nullptr);

	/* The walk says it starts over, and then meets every object once. */
	KTEST_EXPECT_EQ(t, rhashtable_walk_start_check(&iter), -EAGAIN);
	for (unsigned k = 0; k < NKEYS; k++)
		seen[k] = 0;
	for (void *p; (p = rhashtable_walk_next(&iter));)
		if (!IS_ERR(p))
			seen[(struct test_obj *)p - objs]++;
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	for (int i = 0; i < 60; i++)
		KTEST_EXPECT_EQ(t, seen[i], 1);

	/* And a fresh walk of the grown table agrees with the model. */
	expect_walk_matches(t, &ht);
	rhashtable_destroy(&ht);
	rcu_barrier();
}

/* Filling, shrinking and destroying again takes no new pages once the first rounds are done. */
static void destroy_gives_every_table_back(struct ktest *t)
{
	unsigned long before = 0;

	for (int round = 0; round < 6; round++) {
		struct rhashtable ht;
		int freed = 0;

		KTEST_EXPECT_EQ(t, rhashtable_init(&ht, &obj_params), 0);
		for (int i = 0; i < 3000; i++) {
			objs[i].key = i;
			KTEST_EXPECT_EQ(t, rhashtable_insert_fast(&ht, &objs[i].node, obj_params), 0);
		}
		for (int i = 0; i < 2500; i++)
			KTEST_EXPECT_EQ(t, rhashtable_remove_fast(&ht, &objs[i].node, obj_params), 0);
		KTEST_EXPECT(t, table_size(&ht) < 4096);
		rhashtable_free_and_destroy(&ht, [](void *, void *arg) { ++*(int *)arg; }, &freed);
		KTEST_EXPECT_EQ(t, freed, 500);
		rcu_barrier();
		if (round == 1)
			before = nr_free_pages();
	}
	KTEST_EXPECT_EQ(t, nr_free_pages(), before);
}

KTEST_SUITE(rhashtable,
	KTEST_CASE(random_operations_match_a_model_through_grow_and_shrink),
	KTEST_CASE(resize_thresholds_and_the_element_limit),
	KTEST_CASE(equal_keys_form_one_list),
	KTEST_CASE(walk_restarts_after_a_resize),
	KTEST_CASE(destroy_gives_every_table_back));
