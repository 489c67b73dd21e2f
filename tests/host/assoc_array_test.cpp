// SPDX-License-Identifier: GPL-2.0
#include <array>
#include <map>
#include <random>
#include <set>
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/assoc_array_priv.h>

namespace {

/* Keys are four words; word 0 holds key bits 0..63. */
using key_t4 = std::array<unsigned long, 4>;

struct obj {
	key_t4 key;
	int ref;
};

std::set<obj *> live;

obj *new_obj(const key_t4 &k)
{
	obj *o = new obj{ k, 1 };
	live.insert(o);
	return o;
}

unsigned long key_chunk(const void *index_key, int level)
{
	const unsigned long *k = (const unsigned long *)index_key;
	int i = level / ASSOC_ARRAY_KEY_CHUNK_SIZE;
	return i < 4 ? k[i] : 0;
}

unsigned long obj_chunk(const void *object, int level) { return key_chunk(((const obj *)object)->key.data(), level); }

bool obj_compare(const void *object, const void *index_key)
{
	const unsigned long *k = (const unsigned long *)index_key;
	const key_t4 &ok = ((const obj *)object)->key;
	return ok[0] == k[0] && ok[1] == k[1] && ok[2] == k[2] && ok[3] == k[3];
}

int obj_diff(const void *object, const void *index_key)
{
	const unsigned long *a = ((const obj *)object)->key.data(), *b = (const unsigned long *)index_key;
	for (int i = 0; i < 4; i++)
		if (a[i] != b[i])
			return i * 64 + __builtin_ctzl(a[i] ^ b[i]);
	return -1;
}

void obj_free(void *object)
{
	obj *o = (obj *)object;
	ASSERT_GT(o->ref, 0);
	if (--o->ref == 0) {
		live.erase(o);
		delete o;
	}
}

constinit const struct assoc_array_ops test_ops = {
	.get_key_chunk = key_chunk,
	.get_object_key_chunk = obj_chunk,
	.compare_object = obj_compare,
	.diff_objects = obj_diff,
	.free_object = obj_free,
};

/* Walk the whole tree checking back pointers, slots and leaf counts; returns the leaves. */
unsigned long check_subtree(struct assoc_array_ptr *p, struct assoc_array_ptr *parent, int parent_slot, int level)
{
	if (assoc_array_ptr_is_shortcut(p)) {
		auto *s = assoc_array_ptr_to_shortcut(p);
		EXPECT_EQ(s->back_pointer, parent);
		if (parent) {
			EXPECT_EQ(s->parent_slot, parent_slot);
		}
		EXPECT_GT(s->skip_to_level, level);
		EXPECT_EQ(s->skip_to_level % ASSOC_ARRAY_LEVEL_STEP, 0);
		if (s->skip_to_level % 64) {
			unsigned long last = s->index_key[s->skip_to_level / 64];
			EXPECT_EQ(last >> (s->skip_to_level % 64), 0UL) << "key bits kept past skip_to_level";
		}
		EXPECT_TRUE(assoc_array_ptr_is_node(s->next_node));
		return check_subtree(s->next_node, p, 0, s->skip_to_level);
	}
	auto *n = assoc_array_ptr_to_node(p);
	EXPECT_EQ(n->back_pointer, parent);
	if (parent && assoc_array_ptr_is_node(parent)) {
		EXPECT_EQ(n->parent_slot, parent_slot);
	}
	unsigned long leaves = 0;
	for (int i = 0; i < ASSOC_ARRAY_FAN_OUT; i++) {
		struct assoc_array_ptr *c = n->slots[i];
		if (!c)
			continue;
		if (assoc_array_ptr_is_leaf(c))
			leaves++;
		else
			leaves += check_subtree(c, p, i, level + ASSOC_ARRAY_LEVEL_STEP);
	}
	EXPECT_EQ(n->nr_leaves_on_branch, leaves);
	return leaves;
}

/*
 * Follow an object's own key from the root, independently of the array's
 * walk: every shortcut on the way must hold the key's bits, and the object
 * must sit in the node where its key ends up.
 */
bool reachable(struct assoc_array *a, const obj *o)
{
	struct assoc_array_ptr *p = a->root;
	int level = 0;

	while (p) {
		if (assoc_array_ptr_is_shortcut(p)) {
			auto *s = assoc_array_ptr_to_shortcut(p);
			for (int bit = 0; bit < s->skip_to_level; bit++)
				if (((o->key[bit / 64] ^ s->index_key[bit / 64]) >> (bit % 64)) & 1)
					return false;
			level = s->skip_to_level;
			p = s->next_node;
			continue;
		}
		auto *n = assoc_array_ptr_to_node(p);
		struct assoc_array_ptr *c = n->slots[(o->key[level / 64] >> (level % 64)) & 15];
		if (c && assoc_array_ptr_is_meta(c)) {
			p = c;
			level += ASSOC_ARRAY_LEVEL_STEP;
			continue;
		}
		for (int i = 0; i < ASSOC_ARRAY_FAN_OUT; i++)
			if (n->slots[i] == assoc_array_leaf_to_ptr(o))
				return true;
		return false;
	}
	return false;
}

void check_array(struct assoc_array *a)
{
	if (!a->root) {
		EXPECT_EQ(a->nr_leaves_on_tree, 0UL);
		return;
	}
	EXPECT_EQ(check_subtree(a->root, nullptr, 0, -ASSOC_ARRAY_LEVEL_STEP), a->nr_leaves_on_tree);
	assoc_array_iterate(a, [](const void *o, void *data) {
		EXPECT_TRUE(reachable((struct assoc_array *)data, (const obj *)o)) << "object off its key's path";
		return 0;
	}, a);
}

bool insert(struct assoc_array *a, obj *o)
{
	struct assoc_array_edit *edit = assoc_array_insert(a, &test_ops, o->key.data(), o);
	if (IS_ERR(edit))
		return false;
	assoc_array_apply_edit(edit);
	return true;
}

bool erase(struct assoc_array *a, const key_t4 &k)
{
	struct assoc_array_edit *edit = assoc_array_delete(a, &test_ops, k.data());
	if (!edit || IS_ERR(edit))
		return false;
	assoc_array_apply_edit(edit);
	return true;
}

obj *find(struct assoc_array *a, const key_t4 &k) { return (obj *)assoc_array_find(a, &test_ops, k.data()); }

size_t count_iterated(struct assoc_array *a)
{
	std::set<const void *> seen;
	assoc_array_iterate(a, [](const void *o, void *data) {
		((std::set<const void *> *)data)->insert(o);
		return 0;
	}, &seen);
	return seen.size();
}

class AssocArrayTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		host_reset_state();
		assoc_array_init(&array);
	}
	void TearDown() override
	{
		assoc_array_destroy(&array, &test_ops);
		EXPECT_TRUE(live.empty()) << live.size() << " objects leaked";
		host_reset_state();
	}
	struct assoc_array array;
};

} // namespace

TEST_F(AssocArrayTest, first_insert_makes_a_node_and_last_delete_clears_root)
{
	obj *o = new_obj({ 7, 0, 0, 0 });
	ASSERT_TRUE(insert(&array, o));
	ASSERT_TRUE(array.root && assoc_array_ptr_is_node(array.root));
	EXPECT_EQ(assoc_array_ptr_to_node(array.root)->slots[0], assoc_array_leaf_to_ptr(o));
	EXPECT_EQ(array.nr_leaves_on_tree, 1UL);
	EXPECT_EQ(find(&array, { 7, 0, 0, 0 }), o);
	EXPECT_EQ(find(&array, { 8, 0, 0, 0 }), nullptr);

	EXPECT_EQ(assoc_array_delete(&array, &test_ops, key_t4{ 8, 0, 0, 0 }.data()), nullptr);
	ASSERT_TRUE(erase(&array, { 7, 0, 0, 0 }));
	EXPECT_EQ(array.root, nullptr);
	EXPECT_EQ(array.nr_leaves_on_tree, 0UL);
	EXPECT_TRUE(live.empty());
}

TEST_F(AssocArrayTest, equal_key_replaces_and_frees_the_old_object)
{
	obj *a = new_obj({ 1, 2, 3, 4 });
	obj *b = new_obj({ 1, 2, 3, 4 });
	ASSERT_TRUE(insert(&array, a));
	ASSERT_TRUE(insert(&array, b));
	EXPECT_EQ(array.nr_leaves_on_tree, 1UL);
	EXPECT_EQ(live.count(a), 0u);
	EXPECT_EQ(find(&array, { 1, 2, 3, 4 }), b);
}

TEST_F(AssocArrayTest, seventeenth_key_in_other_slot_splits_into_two_nodes)
{
	for (unsigned long i = 0; i < 16; i++) {
		ASSERT_TRUE(insert(&array, new_obj({ (i << 4) | 5, 0, 0, 0 })));
	}
	EXPECT_EQ(count_iterated(&array), 16u);
	ASSERT_TRUE(insert(&array, new_obj({ 6, 0, 0, 0 })));

	auto *top = assoc_array_ptr_to_node(array.root);
	ASSERT_TRUE(assoc_array_ptr_is_meta(top->slots[5]));
	auto *lower = assoc_array_ptr_to_node(top->slots[5]);
	EXPECT_EQ(lower->nr_leaves_on_branch, 16UL);
	EXPECT_EQ(top->nr_leaves_on_branch, 17UL);
	check_array(&array);
	for (unsigned long i = 0; i < 16; i++) {
		EXPECT_NE(find(&array, { (i << 4) | 5, 0, 0, 0 }), nullptr);
	}
	EXPECT_NE(find(&array, { 6, 0, 0, 0 }), nullptr);

	/* Deleting one leaves 16: the subtree collapses back into one node. */
	ASSERT_TRUE(erase(&array, { 6, 0, 0, 0 }));
	top = assoc_array_ptr_to_node(array.root);
	for (int i = 0; i < ASSOC_ARRAY_FAN_OUT; i++) {
		EXPECT_FALSE(assoc_array_ptr_is_meta(top->slots[i]));
	}
	EXPECT_EQ(array.nr_leaves_on_tree, 16UL);
	check_array(&array);
}

TEST_F(AssocArrayTest, clustered_keys_get_a_shortcut_to_the_first_difference)
{
	const unsigned long prefix = 0x0123456789abcdefUL;
	for (unsigned long i = 0; i < 17; i++) {
		ASSERT_TRUE(insert(&array, new_obj({ prefix, 0x30 | (i << 8), 0, 0 })));
	}
	ASSERT_TRUE(assoc_array_ptr_is_shortcut(array.root));
	auto *sc = assoc_array_ptr_to_shortcut(array.root);
	EXPECT_EQ(sc->skip_to_level, 64 + 8);
	EXPECT_EQ(sc->index_key[0], prefix);
	EXPECT_EQ(sc->index_key[1], 0x30UL);
	check_array(&array);
	/* Keys are checked against the shortcut from bit 64 up to its end. */
	for (unsigned long i = 0; i < 17; i++) {
		EXPECT_NE(find(&array, { prefix, 0x30 | (i << 8), 0, 0 }), nullptr) << i;
	}
	EXPECT_EQ(find(&array, { prefix, 0x31, 0, 0 }), nullptr);

	/* Keys that leave the shortcut in its middle or at the word boundary. */
	key_t4 mids[] = {
		{ prefix ^ (1UL << 20), 0x30, 0, 0 },
		{ prefix, 0x31, 0, 0 },
		{ prefix ^ (1UL << 60), 0x30, 0, 0 },
		{ prefix, 0x30 | (1UL << 6), 0, 0 },
	};
	for (auto &k : mids) {
		ASSERT_TRUE(insert(&array, new_obj(k)));
	}
	check_array(&array);
	for (unsigned long i = 0; i < 17; i++) {
		EXPECT_NE(find(&array, { prefix, 0x30 | (i << 8), 0, 0 }), nullptr) << i;
	}
	for (auto &k : mids) {
		EXPECT_NE(find(&array, k), nullptr);
	}
	EXPECT_EQ(find(&array, { prefix, 0x30 | (17UL << 8), 0, 0 }), nullptr);
	EXPECT_EQ(array.nr_leaves_on_tree, 21UL);
	EXPECT_EQ(count_iterated(&array), 21u);
}

TEST_F(AssocArrayTest, divergence_exactly_at_a_word_boundary_keeps_lookups_working)
{
	/* A shortcut reaching into word 1, then a key that differs from bit 64 on. */
	const unsigned long prefix = 0xfedcba9876543210UL;
	for (unsigned long i = 0; i < 17; i++) {
		ASSERT_TRUE(insert(&array, new_obj({ prefix, 0x500 | (i << 12), 0, 0 })));
	}
	ASSERT_TRUE(assoc_array_ptr_is_shortcut(array.root));
	ASSERT_TRUE(insert(&array, new_obj({ prefix, 0x501, 0, 0 })));
	check_array(&array);
	for (unsigned long i = 0; i < 17; i++) {
		EXPECT_NE(find(&array, { prefix, 0x500 | (i << 12), 0, 0 }), nullptr) << i;
	}
	EXPECT_NE(find(&array, { prefix, 0x501, 0, 0 }), nullptr);
}

TEST_F(AssocArrayTest, cluster_below_a_shortcut_replaces_that_shortcut)
{
	const unsigned long prefix = 0x0123456789abcdefUL;
	for (unsigned long i = 0; i < 16; i++) {
		ASSERT_TRUE(insert(&array, new_obj({ prefix, i << 12, 0, 0 })));
	}
	ASSERT_TRUE(insert(&array, new_obj({ prefix, 0x100, 0, 0 })));
	ASSERT_TRUE(assoc_array_ptr_is_shortcut(array.root));
	EXPECT_EQ(assoc_array_ptr_to_shortcut(array.root)->skip_to_level, 72);

	/* Back to 16 leaves in one node under the shortcut, all in one slot... */
	ASSERT_TRUE(erase(&array, { prefix, 0x100, 0, 0 }));
	check_array(&array);
	/* ...and a 17th that clusters with them again. */
	ASSERT_TRUE(insert(&array, new_obj({ prefix, 0x10000, 0, 0 })));
	check_array(&array);
	ASSERT_TRUE(assoc_array_ptr_is_shortcut(array.root));
	auto *sc = assoc_array_ptr_to_shortcut(array.root);
	EXPECT_EQ(sc->skip_to_level, 76);
	EXPECT_TRUE(assoc_array_ptr_is_node(sc->next_node));
	for (unsigned long i = 0; i < 16; i++) {
		EXPECT_NE(find(&array, { prefix, i << 12, 0, 0 }), nullptr) << i;
	}
	EXPECT_NE(find(&array, { prefix, 0x10000, 0, 0 }), nullptr);
	EXPECT_EQ(count_iterated(&array), 17u);
}

TEST_F(AssocArrayTest, gc_keeps_what_keep_accepts)
{
	std::mt19937_64 rng(1);
	std::map<key_t4, obj *> ref;
	for (int i = 0; i < 400; i++) {
		key_t4 k = { rng() & 0xfff0f, rng() % 3, 0, 0 };
		obj *o = new_obj(k);
		ASSERT_TRUE(insert(&array, o));
		ref[k] = o;
	}
	ASSERT_EQ(array.nr_leaves_on_tree, ref.size());

	/* Keep everything: an equivalent tree. */
	auto keep_all = [](void *o, void *) {
		((obj *)o)->ref++;
		return true;
	};
	ASSERT_EQ(assoc_array_gc(&array, &test_ops, keep_all, nullptr), 0);
	EXPECT_EQ(array.nr_leaves_on_tree, ref.size());
	check_array(&array);
	for (auto &[k, o] : ref) {
		ASSERT_EQ(find(&array, k), o);
		ASSERT_EQ(o->ref, 1);
	}

	/* Keep the even ones. */
	auto keep_even = [](void *o, void *) {
		if (((obj *)o)->key[0] & 1)
			return false;
		((obj *)o)->ref++;
		return true;
	};
	ASSERT_EQ(assoc_array_gc(&array, &test_ops, keep_even, nullptr), 0);
	check_array(&array);
	size_t kept = 0;
	for (auto &[k, o] : ref) {
		if (k[0] & 1) {
			EXPECT_EQ(find(&array, k), nullptr);
		} else {
			EXPECT_NE(find(&array, k), nullptr);
			kept++;
		}
	}
	EXPECT_EQ(array.nr_leaves_on_tree, kept);
	EXPECT_EQ(live.size(), kept);

	/* Keep nothing: an empty root. */
	ASSERT_EQ(assoc_array_gc(&array, &test_ops, [](void *, void *) { return false; }, nullptr), 0);
	EXPECT_EQ(array.root, nullptr);
	EXPECT_EQ(array.nr_leaves_on_tree, 0UL);
	EXPECT_TRUE(live.empty());
	EXPECT_EQ(assoc_array_gc(&array, &test_ops, keep_all, nullptr), 0);
}

TEST_F(AssocArrayTest, failed_allocations_leave_the_array_as_it_was)
{
	const unsigned long prefix = 0x0123456789abcdefUL;
	std::vector<key_t4> keys;
	for (unsigned long i = 0; i < 16; i++)
		keys.push_back({ prefix, 0x30 | (i << 8), 0, 0 });
	for (auto &k : keys) {
		ASSERT_TRUE(insert(&array, new_obj(k)));
	}
	struct assoc_array_ptr *root = array.root;

	/* Each insertion needs up to four allocations: fail each in turn. */
	key_t4 trials[] = { { prefix, 0x30 | (16UL << 8), 0, 0 }, { 1, 0, 0, 0 } };
	for (auto &k : trials) {
		for (long after = 0; after < 4; after++) {
			obj *o = new_obj(k);
			host_fail_kmalloc(after, -1);
			struct assoc_array_edit *edit = assoc_array_insert(&array, &test_ops, k.data(), o);
			host_fail_kmalloc(-1, 0);
			if (!IS_ERR(edit)) {
				assoc_array_cancel_edit(edit);
			} else {
				EXPECT_EQ(PTR_ERR(edit), -ENOMEM);
			}
			obj_free(o);
			EXPECT_EQ(array.root, root);
			EXPECT_EQ(array.nr_leaves_on_tree, 16UL);
			EXPECT_EQ(find(&array, k), nullptr);
		}
	}
	check_array(&array);

	/* A failed collection puts back the references keep() took. */
	ASSERT_TRUE(insert(&array, new_obj(trials[0])));
	ASSERT_TRUE(insert(&array, new_obj(trials[1])));
	for (long after = 0; after < 4; after++) {
		host_fail_kmalloc(after, -1);
		int ret = assoc_array_gc(&array, &test_ops, [](void *o, void *) {
			((obj *)o)->ref++;
			return true;
		}, nullptr);
		host_fail_kmalloc(-1, 0);
		EXPECT_EQ(ret, -ENOMEM);
		for (obj *o : live) {
			EXPECT_EQ(o->ref, 1);
		}
		EXPECT_EQ(array.nr_leaves_on_tree, 18UL);
	}
	check_array(&array);
}

TEST_F(AssocArrayTest, clear_frees_every_object_after_apply)
{
	EXPECT_EQ(assoc_array_clear(&array, &test_ops), nullptr);
	for (unsigned long i = 0; i < 100; i++) {
		ASSERT_TRUE(insert(&array, new_obj({ i * 0x1111, i, 0, 0 })));
	}
	struct assoc_array_edit *edit = assoc_array_clear(&array, &test_ops);
	ASSERT_FALSE(IS_ERR_OR_NULL(edit));
	EXPECT_EQ(live.size(), 100u);
	assoc_array_apply_edit(edit);
	EXPECT_EQ(array.root, nullptr);
	EXPECT_EQ(array.nr_leaves_on_tree, 0UL);
	EXPECT_TRUE(live.empty());
}

TEST_F(AssocArrayTest, misaligned_object_is_refused)
{
	int warns = host_warn_count();
	key_t4 k = { 1, 0, 0, 0 };
	struct assoc_array_edit *edit = assoc_array_insert(&array, &test_ops, k.data(), (void *)0x1001);
	EXPECT_EQ(PTR_ERR(edit), -EINVAL);
	EXPECT_EQ(host_warn_count(), warns + 1);
	EXPECT_EQ(array.root, nullptr);
}

TEST_F(AssocArrayTest, iterate_stops_at_first_nonzero_result)
{
	for (unsigned long i = 0; i < 50; i++) {
		ASSERT_TRUE(insert(&array, new_obj({ i, 0, 0, 0 })));
	}
	int calls = 0;
	int ret = assoc_array_iterate(&array, [](const void *, void *data) {
		return ++*(int *)data == 10 ? 42 : 0;
	}, &calls);
	EXPECT_EQ(ret, 42);
	EXPECT_EQ(calls, 10);
}

TEST_F(AssocArrayTest, random_operations_match_reference_map)
{
	for (unsigned long seed : { 2024UL, 7UL, 99UL }) {
	std::mt19937_64 rng(seed);
	std::map<key_t4, obj *> ref;
	/* Keys drawn from few prefixes so that shortcuts, splits and collapses all happen. */
	const unsigned long prefixes[] = { 0, 0x0123456789abcdefUL, 0x0123456789abcdeeUL, 0xffffffff00000000UL };
	auto make_key = [&]() {
		key_t4 k = { prefixes[rng() % 2], prefixes[1 + rng() % 2], 0, 0 };
		/*
		 * Keys differ only in a few nibbles far apart, so they share long
		 * runs: shortcuts form, split and reach across word boundaries.
		 */
		static const int nibbles[] = { 1, 17, 20, 35 };
		for (int n : nibbles)
			if (rng() % 2)
				k[n / 16] ^= (rng() % 16) << ((n % 16) * 4);
		return k;
	};
	for (int op = 0; op < 8000; op++) {
		switch (rng() % 10) {
		case 0: case 1: case 2: case 3: case 8: {
			key_t4 k = make_key();
			obj *o = new_obj(k);
			ASSERT_TRUE(insert(&array, o));
			ref[k] = o;
			break;
		}
		case 4: case 5: case 6: {
			key_t4 k = ref.empty() || rng() % 4 == 0 ? make_key() : std::next(ref.begin(), rng() % ref.size())->first;
			bool had = ref.count(k);
			ASSERT_EQ(erase(&array, k), had);
			ref.erase(k);
			break;
		}
		case 7:
			if (rng() % 20 == 0) {
				ASSERT_EQ(assoc_array_gc(&array, &test_ops, [](void *o, void *data) {
					auto *r = (std::map<key_t4, obj *> *)data;
					if ((((obj *)o)->key[1] ^ ((obj *)o)->key[2]) % 7 == 0) {
						r->erase(((obj *)o)->key);
						return false;
					}
					((obj *)o)->ref++;
					return true;
				}, &ref), 0);
			}
			break;
		default: {
			key_t4 k = ref.empty() || rng() % 2 ? make_key() : std::next(ref.begin(), rng() % ref.size())->first;
			auto it = ref.find(k);
			if (op % 1000 == 0)
				check_array(&array);
			ASSERT_EQ(find(&array, k), it == ref.end() ? nullptr : it->second);
		}
		}
		ASSERT_EQ(array.nr_leaves_on_tree, ref.size()) << op;
	}
	check_array(&array);
	for (auto &[k, o] : ref) {
		ASSERT_EQ(find(&array, k), o);
	}
	EXPECT_EQ(count_iterated(&array), ref.size());
	EXPECT_EQ(live.size(), ref.size());
	while (!ref.empty()) {
		ASSERT_TRUE(erase(&array, ref.begin()->first));
		ref.erase(ref.begin());
		if (ref.size() % 200 == 0)
			check_array(&array);
	}
	EXPECT_EQ(array.root, nullptr);
	}
}
