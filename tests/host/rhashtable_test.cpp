// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <atomic>
#include <cstddef>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/rhashtable.h>
#include <tarvo/jhash.h>

namespace {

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

const struct rhashtable_params obj_params = {
	.key_len = sizeof(int),
	.key_offset = offsetof(test_obj, key),
	.head_offset = offsetof(test_obj, node),
	.automatic_shrinking = true,
};

/* For tests that must keep one table while objects go away. */
const struct rhashtable_params fixed_params = {
	.key_len = sizeof(int),
	.key_offset = offsetof(test_obj, key),
	.head_offset = offsetof(test_obj, node),
};

const struct rhashtable_params list_params = {
	.key_len = sizeof(int),
	.key_offset = offsetof(test_list_obj, key),
	.head_offset = offsetof(test_list_obj, node),
};

unsigned int table_size(struct rhashtable *ht) { return ht->tbl->size; }

std::multiset<int> walk_all(struct rhashtable *ht)
{
	std::multiset<int> seen;
	struct rhashtable_iter iter;

	rhashtable_walk_enter(ht, &iter);
	rhashtable_walk_start(&iter);
	for (;;) {
		void *p = rhashtable_walk_next(&iter);
		if (IS_ERR(p))
			continue;
		if (!p)
			break;
		seen.insert(((test_obj *)p)->key);
	}
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	return seen;
}

} // namespace

TEST(jhash, matches_published_lookup3_vectors)
{
	const char *s = "Four score and seven years ago";
	EXPECT_EQ(jhash("", 0, 0), 0xdeadbeefu);
	EXPECT_EQ(jhash(s, 30, 0), 0x17770551u);
	EXPECT_EQ(jhash(s, 30, 1), 0xcd628161u);
	/* The word form agrees with the byte form on little-endian words. */
	u32 words[3] = { 0x03020100, 0x07060504, 0x0b0a0908 };
	EXPECT_EQ(jhash2(words, 3, 7), jhash(words, 12, 7));
	EXPECT_EQ(jhash2(words, 1, 7), jhash(words, 4, 7));
}

TEST(rhashtable, init_sizes_and_parameter_checks)
{
	struct {
		u16 hint, min_size;
		unsigned int max_size;
		unsigned int want_size, want_min, want_max, want_max_elems;
	} cases[] = {
		{ 0, 0, 0, 64, 4, 0, 1U << 31 },
		{ 100, 0, 0, 256, 4, 0, 1U << 31 },	/* 133 rounds up to 256 */
		{ 0, 3, 0, 64, 4, 0, 1U << 31 },	/* min 3 becomes 4 */
		{ 0, 100, 0, 128, 128, 0, 1U << 31 },
		{ 0, 0, 1000, 64, 4, 512, 1024 },
	};
	for (auto &c : cases) {
		struct rhashtable ht;
		struct rhashtable_params p = obj_params;
		p.nelem_hint = c.hint;
		p.min_size = c.min_size;
		p.max_size = c.max_size;
		ASSERT_EQ(rhashtable_init(&ht, &p), 0);
		EXPECT_EQ(table_size(&ht), c.want_size) << c.hint << " " << c.min_size;
		EXPECT_EQ(ht.p.min_size, c.want_min);
		EXPECT_EQ(ht.p.max_size, c.want_max);
		EXPECT_EQ(ht.max_elems, c.want_max_elems);
		rhashtable_destroy(&ht);
	}

	struct rhashtable ht;
	struct rhashtable_params bad = {};
	EXPECT_EQ(rhashtable_init(&ht, &bad), -EINVAL);
	bad.obj_hashfn = [](const void *, u32, u32) -> u32 { return 0; };
	EXPECT_EQ(rhashtable_init(&ht, &bad), -EINVAL);
}

TEST(rhashtable, default_hash_is_word_hash_for_multiples_of_four)
{
	struct rhashtable ht;
	struct rhashtable_params p = obj_params;

	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	EXPECT_EQ(ht.p.hashfn, &rhashtable_jhash2);
	EXPECT_EQ(ht.key_len, 1u);
	u32 key = 1234;
	EXPECT_EQ(ht.p.hashfn(&key, ht.key_len, 99), jhash2(&key, 1, 99));
	rhashtable_destroy(&ht);

	p.key_len = 6;
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	EXPECT_NE(ht.p.hashfn, &rhashtable_jhash2);
	EXPECT_EQ(ht.key_len, 6u);
	const char k6[6] = { 1, 2, 3, 4, 5, 6 };
	EXPECT_EQ(ht.p.hashfn(k6, ht.key_len, 99), jhash(k6, 6, 99));
	rhashtable_destroy(&ht);
}

TEST(rhashtable, random_operations_match_unordered_map_through_grow_and_shrink)
{
	const int nkeys = 4000;
	std::vector<test_obj> objs(nkeys);
	std::unordered_map<int, test_obj *> model;
	std::mt19937 rng(42);
	struct rhashtable ht;

	ASSERT_EQ(rhashtable_init(&ht, &obj_params), 0);
	for (int i = 0; i < nkeys; i++)
		objs[i] = { i, {}, i * 7 };

	unsigned int max_seen = 0, min_after_peak = ~0u;
	/* Three phases: mostly inserts, mixed, mostly removes. */
	const int insert_pct[] = { 85, 50, 10 };
	for (int phase = 0; phase < 3; phase++) {
		for (int step = 0; step < 20000; step++) {
			int k = rng() % nkeys;
			int op = rng() % 100;
			if (op < insert_pct[phase]) {
				int err = rhashtable_lookup_insert_fast(&ht, &objs[k].node, obj_params);
				if (model.count(k)) {
					EXPECT_EQ(err, -EEXIST);
				} else {
					ASSERT_EQ(err, 0);
					model[k] = &objs[k];
				}
			} else if (op < insert_pct[phase] + 10) {
				auto *o = (test_obj *)rhashtable_lookup_fast(&ht, &k, obj_params);
				EXPECT_EQ(o, model.count(k) ? model[k] : nullptr);
			} else {
				int err = rhashtable_remove_fast(&ht, &objs[k].node, obj_params);
				EXPECT_EQ(err, model.erase(k) ? 0 : -ENOENT);
			}
			ASSERT_EQ((size_t)atomic_read(&ht.nelems), model.size());
			if (table_size(&ht) > max_seen)
				max_seen = table_size(&ht);
			if (phase == 2 && table_size(&ht) < min_after_peak)
				min_after_peak = table_size(&ht);
		}
		for (int k = 0; k < nkeys; k++) {
			auto *o = (test_obj *)rhashtable_lookup_fast(&ht, &k, obj_params);
			ASSERT_EQ(o, model.count(k) ? model[k] : nullptr) << k;
		}
		std::multiset<int> want;
		for (auto &kv : model)
			want.insert(kv.first);
		EXPECT_EQ(walk_all(&ht), want);
	}
	EXPECT_GE(max_seen, 4096u);
	EXPECT_LT(min_after_peak, max_seen);
	/* Never more than 75 % full once the worker has run. */
	EXPECT_LE(model.size(), (size_t)table_size(&ht) / 4 * 3);
	rhashtable_destroy(&ht);
}

TEST(rhashtable, forty_ninth_insert_doubles_a_64_bucket_table)
{
	std::vector<test_obj> objs(49);
	struct rhashtable ht;

	ASSERT_EQ(rhashtable_init(&ht, &obj_params), 0);
	for (int i = 0; i < 48; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, obj_params), 0);
	}
	EXPECT_EQ(table_size(&ht), 64u);
	objs[48].key = 48;
	ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[48].node, obj_params), 0);
	EXPECT_EQ(table_size(&ht), 128u);
	EXPECT_EQ(ht.tbl->future_tbl, nullptr);
	for (int i = 0; i < 49; i++)
		EXPECT_EQ(rhashtable_lookup_fast(&ht, &i, obj_params), &objs[i]);
	rhashtable_destroy(&ht);
}

TEST(rhashtable, max_size_caps_elements_at_twice_the_buckets)
{
	std::vector<test_obj> objs(1025);
	struct rhashtable ht;
	struct rhashtable_params p = obj_params;

	p.max_size = 1000;
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	for (int i = 0; i < 1024; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, p), 0) << i;
	}
	EXPECT_EQ(table_size(&ht), 512u);
	objs[1024].key = 1024;
	EXPECT_EQ(rhashtable_insert_fast(&ht, &objs[1024].node, p), -E2BIG);
	EXPECT_EQ(atomic_read(&ht.nelems), 1024);
	rhashtable_destroy(&ht);
}

TEST(rhashtable, automatic_shrinking_below_thirty_percent)
{
	std::vector<test_obj> objs(100);
	struct rhashtable ht;
	struct rhashtable_params p = obj_params;

	p.nelem_hint = 150; /* 200 rounds up to 256 */
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	ASSERT_EQ(table_size(&ht), 256u);
	for (int i = 0; i < 100; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, p), 0);
	}
	for (int i = 0; i < 24; i++)
		ASSERT_EQ(rhashtable_remove_fast(&ht, &objs[i].node, p), 0);
	EXPECT_EQ(table_size(&ht), 256u); /* 76 left: not below 76 */
	ASSERT_EQ(rhashtable_remove_fast(&ht, &objs[24].node, p), 0);
	EXPECT_EQ(table_size(&ht), 128u); /* 75 * 3 / 2 = 112 rounds up to 128 */
	for (int i = 25; i < 100; i++)
		EXPECT_EQ(rhashtable_lookup_fast(&ht, &i, p), &objs[i]);
	EXPECT_EQ(rhashtable_remove_fast(&ht, &objs[3].node, p), -ENOENT);
	rhashtable_destroy(&ht);
}

namespace {
u32 colliding_seed;
u32 collide_in_first_table(const void *key, u32 len, u32 seed)
{
	return seed == colliding_seed ? 5 : jhash(key, len, seed);
}
} // namespace

TEST(rhashtable, long_chain_rehashes_into_same_size_table_with_new_seed)
{
	std::vector<test_obj> objs(17);
	struct rhashtable ht;
	struct rhashtable_params p = fixed_params;

	p.hashfn = collide_in_first_table;
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	struct bucket_table *first = ht.tbl;
	colliding_seed = first->hash_rnd;
	for (int i = 0; i < 16; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, p), 0);
	}
	EXPECT_EQ(ht.tbl, first);
	objs[16].key = 16;
	ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[16].node, p), 0);
	EXPECT_NE(ht.tbl->hash_rnd, colliding_seed);
	EXPECT_EQ(table_size(&ht), 64u);
	for (int i = 0; i < 17; i++)
		EXPECT_EQ(rhashtable_lookup_fast(&ht, &i, p), &objs[i]);
	rhashtable_destroy(&ht);
}

TEST(rhashtable, atomic_rehash_falls_back_to_a_nested_table_until_the_worker_replaces_it)
{
	std::vector<test_obj> objs(17);
	struct rhashtable ht;
	struct rhashtable_params p = fixed_params;

	p.hashfn = collide_in_first_table;
	p.nelem_hint = 768; /* 1024 buckets: big enough for a nested table */
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	ASSERT_EQ(table_size(&ht), 1024u);
	colliding_seed = ht.tbl->hash_rnd;
	for (int i = 0; i < 16; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, p), 0);
	}
	/*
	 * The flat table for the same-size rehash cannot be had without
	 * sleeping: a nested one is attached, and the worker then moves
	 * everything into a flat table of the same size.
	 */
	host_fail_kmalloc(0, 1);
	objs[16].key = 16;
	ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[16].node, p), 0);
	host_reset_state();
	EXPECT_EQ(table_size(&ht), 1024u);
	EXPECT_EQ(ht.tbl->nest, 0u);
	EXPECT_EQ(ht.tbl->future_tbl, nullptr);
	EXPECT_NE(ht.tbl->hash_rnd, colliding_seed);
	for (int i = 0; i < 17; i++)
		EXPECT_EQ(rhashtable_lookup_fast(&ht, &i, p), &objs[i]);
	EXPECT_EQ(walk_all(&ht).size(), 17u);
	rhashtable_destroy(&ht);
}

TEST(rhashtable, lookup_insert_reports_existing_key)
{
	test_obj a = { 7, {}, 1 }, b = { 7, {}, 2 };
	struct rhashtable ht;

	ASSERT_EQ(rhashtable_init(&ht, &obj_params), 0);
	EXPECT_EQ(rhashtable_lookup_insert_fast(&ht, &a.node, obj_params), 0);
	EXPECT_EQ(rhashtable_lookup_insert_fast(&ht, &b.node, obj_params), -EEXIST);
	EXPECT_EQ(rhashtable_lookup_get_insert_fast(&ht, &b.node, obj_params), &a);
	EXPECT_EQ(atomic_read(&ht.nelems), 1);
	rhashtable_destroy(&ht);
}

namespace {
/* Objects keyed by the string they point to: hashed and compared through callbacks. */
struct named_obj {
	const char *name;
	struct rhash_head node;
};

u32 name_hash(const void *key, u32 len, u32 seed)
{
	return jhash(key, std::string((const char *)key).size(), seed);
}

u32 named_obj_hash(const void *obj, u32 len, u32 seed)
{
	return name_hash(((const named_obj *)obj)->name, len, seed);
}

int named_obj_cmp(struct rhashtable_compare_arg *arg, const void *obj)
{
	return std::string((const char *)arg->key) != ((const named_obj *)obj)->name;
}

const struct rhashtable_params named_params = {
	.head_offset = offsetof(named_obj, node),
	.hashfn = name_hash,
	.obj_hashfn = named_obj_hash,
	.obj_cmpfn = named_obj_cmp,
};
} // namespace

TEST(rhashtable, callback_hashed_objects_insert_under_an_explicit_key)
{
	std::vector<std::string> names;
	for (int i = 0; i < 200; i++)
		names.push_back("object-" + std::to_string(i * 7919));
	std::vector<named_obj> objs(200);
	struct rhashtable ht;

	ASSERT_EQ(rhashtable_init(&ht, &named_params), 0);
	for (int i = 0; i < 200; i++) {
		objs[i].name = names[i].c_str();
		ASSERT_EQ(rhashtable_lookup_insert_key(&ht, objs[i].name, &objs[i].node, named_params), 0);
	}
	named_obj dup = { names[5].c_str(), {} };
	EXPECT_EQ(rhashtable_lookup_insert_key(&ht, dup.name, &dup.node, named_params), -EEXIST);
	EXPECT_EQ(rhashtable_lookup_get_insert_key(&ht, dup.name, &dup.node, named_params), &objs[5]);
	EXPECT_GE(table_size(&ht), 256u);
	for (int i = 0; i < 200; i++) {
		std::string copy = names[i]; /* equal key, different address */
		EXPECT_EQ(rhashtable_lookup_fast(&ht, copy.c_str(), named_params), &objs[i]);
	}
	EXPECT_EQ(rhashtable_lookup_fast(&ht, "absent", named_params), nullptr);
	for (int i = 0; i < 200; i += 2)
		ASSERT_EQ(rhashtable_remove_fast(&ht, &objs[i].node, named_params), 0);
	EXPECT_EQ(atomic_read(&ht.nelems), 100);
	EXPECT_EQ(rhashtable_lookup_fast(&ht, names[2].c_str(), named_params), nullptr);
	EXPECT_EQ(rhashtable_lookup_fast(&ht, names[3].c_str(), named_params), &objs[3]);
	rhashtable_destroy(&ht);
}

TEST(rhltable, duplicate_keys_form_a_list_counted_once)
{
	test_list_obj o[3] = { { 5, {}, 0 }, { 5, {}, 1 }, { 5, {}, 2 } };
	test_list_obj other = { 6, {}, 9 };
	struct rhltable hlt;

	ASSERT_EQ(rhltable_init(&hlt, &list_params), 0);
	for (auto &x : o)
		ASSERT_EQ(rhltable_insert(&hlt, &x.node, list_params), 0);
	ASSERT_EQ(rhltable_insert(&hlt, &other.node, list_params), 0);
	EXPECT_EQ(atomic_read(&hlt.ht.nelems), 2);

	int key = 5;
	auto members = [&] {
		std::vector<int> v;
		struct rhlist_head *pos;
		rhl_for_each_rcu(pos, rhltable_lookup(&hlt, &key, list_params))
			v.push_back(container_of(pos, test_list_obj, node)->value);
		return v;
	};
	EXPECT_EQ(members(), (std::vector<int>{ 2, 1, 0 }));

	/* Removing the head promotes the next member; removing inside the list unlinks it. */
	ASSERT_EQ(rhltable_remove(&hlt, &o[2].node, list_params), 0);
	EXPECT_EQ(members(), (std::vector<int>{ 1, 0 }));
	EXPECT_EQ(atomic_read(&hlt.ht.nelems), 2);
	ASSERT_EQ(rhltable_remove(&hlt, &o[0].node, list_params), 0);
	EXPECT_EQ(members(), (std::vector<int>{ 1 }));
	ASSERT_EQ(rhltable_remove(&hlt, &o[1].node, list_params), 0);
	EXPECT_EQ(rhltable_lookup(&hlt, &key, list_params), nullptr);
	EXPECT_EQ(atomic_read(&hlt.ht.nelems), 1);
	EXPECT_EQ(rhltable_remove(&hlt, &o[1].node, list_params), -ENOENT);

	/* The walker returns every list member one at a time. */
	ASSERT_EQ(rhltable_insert(&hlt, &o[0].node, list_params), 0);
	ASSERT_EQ(rhltable_insert(&hlt, &o[1].node, list_params), 0);
	std::multiset<int> seen;
	struct rhashtable_iter iter;
	rhltable_walk_enter(&hlt, &iter);
	rhashtable_walk_start(&iter);
	for (void *p; (p = rhashtable_walk_next(&iter));)
		if (!IS_ERR(p))
			seen.insert(((test_list_obj *)p)->value);
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	EXPECT_EQ(seen, (std::multiset<int>{ 0, 1, 9 }));

	int freed = 0;
	rhltable_free_and_destroy(&hlt, [](void *, void *arg) { ++*(int *)arg; }, &freed);
	EXPECT_EQ(freed, 3);
}

TEST(rhashtable_walk, empty_table_ends_at_once_and_stays_ended)
{
	struct rhashtable ht;
	struct rhashtable_iter iter;

	ASSERT_EQ(rhashtable_init(&ht, &obj_params), 0);
	rhashtable_walk_enter(&ht, &iter);
	EXPECT_EQ(rhashtable_walk_start_check(&iter), 0);
	EXPECT_EQ(rhashtable_walk_next(&iter), nullptr);
	EXPECT_TRUE(iter.end_of_table);
	rhashtable_walk_stop(&iter);
	EXPECT_EQ(rhashtable_walk_start_check(&iter), 0);
	EXPECT_EQ(rhashtable_walk_next(&iter), nullptr);
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	rhashtable_destroy(&ht);
}

TEST(rhashtable_walk, restart_after_resize_reports_eagain_then_sees_everything)
{
	std::vector<test_obj> objs(60);
	struct rhashtable ht;
	struct rhashtable_iter iter;

	ASSERT_EQ(rhashtable_init(&ht, &fixed_params), 0);
	for (int i = 0; i < 40; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, fixed_params), 0);
	}
	rhashtable_walk_enter(&ht, &iter);
	ASSERT_EQ(rhashtable_walk_start_check(&iter), 0);
	std::set<int> first;
	for (int n = 0; n < 10; n++)
		first.insert(((test_obj *)rhashtable_walk_next(&iter))->key);
	rhashtable_walk_stop(&iter);

	/* The 49th object grows the table and retires the walker's table. */
	for (int i = 40; i < 60; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, fixed_params), 0);
	}
	ASSERT_EQ(table_size(&ht), 128u);
	EXPECT_EQ(iter.walker.tbl, nullptr);

	EXPECT_EQ(rhashtable_walk_start_check(&iter), -EAGAIN);
	std::multiset<int> second;
	for (void *p; (p = rhashtable_walk_next(&iter));)
		if (!IS_ERR(p))
			second.insert(((test_obj *)p)->key);
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	EXPECT_EQ(second.size(), 60u);
	EXPECT_EQ(std::set<int>(second.begin(), second.end()).size(), 60u);
	rhashtable_destroy(&ht);
}

TEST(rhashtable_walk, peek_after_restart_returns_last_object_or_its_successor)
{
	std::vector<test_obj> objs(10);
	struct rhashtable ht;
	struct rhashtable_iter iter;

	ASSERT_EQ(rhashtable_init(&ht, &fixed_params), 0);
	for (int i = 0; i < 10; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, fixed_params), 0);
	}
	rhashtable_walk_enter(&ht, &iter);
	rhashtable_walk_start(&iter);
	auto *a = (test_obj *)rhashtable_walk_next(&iter);
	auto *b = (test_obj *)rhashtable_walk_next(&iter);
	rhashtable_walk_stop(&iter);
	ASSERT_EQ(rhashtable_walk_start_check(&iter), 0);
	EXPECT_EQ(rhashtable_walk_peek(&iter), b);
	rhashtable_walk_stop(&iter);

	/* Remove b while stopped: peek now yields the object after it. */
	ASSERT_EQ(rhashtable_remove_fast(&ht, &b->node, fixed_params), 0);
	ASSERT_EQ(rhashtable_walk_start_check(&iter), 0);
	auto *c = (test_obj *)rhashtable_walk_peek(&iter);
	ASSERT_NE(c, nullptr);
	EXPECT_NE(c, b);
	EXPECT_NE(c, a);
	EXPECT_EQ(rhashtable_walk_peek(&iter), c);
	/* Peek does not advance: next moves past c. */
	void *d = rhashtable_walk_next(&iter);
	EXPECT_NE(d, c);
	EXPECT_NE(d, b);
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	rhashtable_destroy(&ht);
}

TEST(rhashtable, free_and_destroy_visits_every_object)
{
	std::vector<test_obj> objs(300);
	struct rhashtable ht;

	ASSERT_EQ(rhashtable_init(&ht, &obj_params), 0);
	for (int i = 0; i < 300; i++) {
		objs[i].key = i;
		ASSERT_EQ(rhashtable_insert_fast(&ht, &objs[i].node, obj_params), 0);
	}
	std::set<int> freed;
	rhashtable_free_and_destroy(&ht, [](void *p, void *arg) {
		((std::set<int> *)arg)->insert(((test_obj *)p)->key);
	}, &freed);
	EXPECT_EQ(freed.size(), 300u);
}

#include <tarvo/bucket_locks.h>
#include <tarvo/cpumask.h>

TEST(bucket_locks, count_follows_possible_cpus_times_multiplier)
{
	unsigned int saved_ids = nr_cpu_ids;
	struct cpumask saved = __cpu_possible_mask;
	struct {
		unsigned int cpus;
		size_t max_size;
		unsigned int mult;
		int err;
		unsigned int mask;
	} cases[] = {
		{ 8, 1024, 2, 0, 15 },		/* 16 locks */
		{ 8, 1024, 0, 0, 1023 },	/* no multiplier: the maximum */
		{ 64, 1024, 4, 0, 255 },
		{ 8, 4, 2, 0, 3 },		/* capped by the maximum */
		{ 8, 0, 0, -EINVAL, 0 },	/* no locks at all is refused */
	};
	for (auto &c : cases) {
		nr_cpu_ids = c.cpus;
		for (unsigned int cpu = 0; cpu < c.cpus; cpu++)
			cpumask_set_cpu(cpu, &__cpu_possible_mask);
		spinlock_t *locks = nullptr;
		unsigned int mask = 0;
		EXPECT_EQ(alloc_bucket_spinlocks(&locks, &mask, c.max_size, c.mult, GFP_KERNEL), c.err);
		if (!c.err) {
			EXPECT_EQ(mask, c.mask);
			spin_lock(&locks[mask]);
			spin_unlock(&locks[mask]);
			free_bucket_spinlocks(locks);
		}
		nr_cpu_ids = saved_ids;
		__cpu_possible_mask = saved;
	}
}


namespace {
/* Four neighbouring keys share a bucket, so threads contend on every bucket lock. */
u32 shared_bucket_hash(const void *key, u32 len, u32 seed)
{
	return *(const int *)key / 4 % 1024;
}
} // namespace

TEST(rhashtable, concurrent_writers_on_shared_buckets_keep_every_chain_intact)
{
	const int nkeys = 8192, nthreads = 4;
	std::vector<test_obj> objs(nkeys);
	struct rhashtable ht;
	struct rhashtable_params p = fixed_params;

	p.hashfn = shared_bucket_hash;
	p.nelem_hint = nkeys; /* no resize while the threads run */
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	for (int i = 0; i < nkeys; i++)
		objs[i].key = i;

	std::vector<std::thread> threads;
	std::atomic<int> errors{ 0 };
	for (int t = 0; t < nthreads; t++)
		threads.emplace_back([&, t] {
			for (int round = 0; round < 20; round++) {
				for (int i = t; i < nkeys; i += nthreads)
					if (rhashtable_insert_fast(&ht, &objs[i].node, p))
						errors++;
				for (int i = t; i < nkeys; i += nthreads)
					if (rhashtable_lookup_fast(&ht, &i, p) != &objs[i])
						errors++;
				if (round == 19)
					break;
				for (int i = t; i < nkeys; i += nthreads)
					if (rhashtable_remove_fast(&ht, &objs[i].node, p))
						errors++;
			}
		});
	for (auto &th : threads)
		th.join();
	EXPECT_EQ(errors, 0);
	EXPECT_EQ(atomic_read(&ht.nelems), nkeys);
	EXPECT_EQ(walk_all(&ht).size(), (size_t)nkeys);
	for (int i = 0; i < nkeys; i++)
		ASSERT_EQ(rhashtable_lookup_fast(&ht, &i, p), &objs[i]);
	rhashtable_destroy(&ht);
}
