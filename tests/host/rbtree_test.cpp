// Red-black trees: random operations against std::multiset with the tree's
// invariants checked after every step, plus the augmented variant.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include <tarvo/rbtree_augmented.h>

namespace {

struct knode {
	struct rb_node rb;
	int key;
	int seq;
	int subtree_max; /* largest val in the subtree (augmented tests) */
	int val;
};

knode *entry(struct rb_node *n) { return rb_entry(n, knode, rb); }

/* Checks colours, parent links, order and equal black heights; returns the
 * black height and counts the nodes. */
int check_subtree(struct rb_node *n, struct rb_node *parent, size_t *count)
{
	if (!n)
		return 1;
	EXPECT_EQ(rb_parent(n), parent);
	if (rb_is_red(n)) {
		EXPECT_TRUE(!n->rb_left || rb_is_black(n->rb_left)) << "red node with red child";
		EXPECT_TRUE(!n->rb_right || rb_is_black(n->rb_right)) << "red node with red child";
	}
	if (n->rb_left) {
		EXPECT_LE(entry(n->rb_left)->key, entry(n)->key);
	}
	if (n->rb_right) {
		EXPECT_GE(entry(n->rb_right)->key, entry(n)->key);
	}
	(*count)++;
	int lh = check_subtree(n->rb_left, n, count);
	int rh = check_subtree(n->rb_right, n, count);
	EXPECT_EQ(lh, rh) << "unequal black heights";
	return lh + (rb_is_black(n) ? 1 : 0);
}

int check_tree(struct rb_root *root, size_t expect_count)
{
	size_t count = 0;
	if (root->rb_node) {
		EXPECT_TRUE(rb_is_black(root->rb_node)) << "red root";
	}
	int h = check_subtree(root->rb_node, nullptr, &count);
	EXPECT_EQ(count, expect_count);
	return h;
}

void insert(struct rb_root_cached *root, knode *n)
{
	struct rb_node **link = &root->rb_root.rb_node, *parent = nullptr;
	bool leftmost = true;
	while (*link) {
		parent = *link;
		if (n->key < entry(parent)->key)
			link = &parent->rb_left;
		else {
			link = &parent->rb_right;
			leftmost = false;
		}
	}
	rb_link_node(&n->rb, parent, link);
	rb_insert_color_cached(&n->rb, root, leftmost);
}

std::vector<std::pair<int, int>> walk(struct rb_root *root)
{
	std::vector<std::pair<int, int>> out;
	for (struct rb_node *n = rb_first(root); n; n = rb_next(n))
		out.push_back({entry(n)->key, entry(n)->seq});
	return out;
}

std::vector<std::pair<int, int>> walk_back(struct rb_root *root)
{
	std::vector<std::pair<int, int>> out;
	for (struct rb_node *n = rb_last(root); n; n = rb_prev(n))
		out.push_back({entry(n)->key, entry(n)->seq});
	std::reverse(out.begin(), out.end());
	return out;
}

} // namespace

TEST(rbtree, random_inserts_and_erases_keep_invariants_and_order)
{
	std::mt19937 rng(42);
	std::vector<knode> pool(600);
	std::vector<bool> in(pool.size());
	struct rb_root_cached root = RB_ROOT_CACHED;
	std::multiset<std::pair<int, int>> ref;
	for (int step = 0; step < 12000; step++) {
		int i = rng() % pool.size();
		if (!in[i]) {
			pool[i].key = rng() % 200; /* plenty of duplicates */
			pool[i].seq = step;
			insert(&root, &pool[i]);
			ref.insert({pool[i].key, pool[i].seq});
			in[i] = true;
		} else {
			rb_erase_cached(&pool[i].rb, &root);
			RB_CLEAR_NODE(&pool[i].rb);
			ref.erase(ref.find({pool[i].key, pool[i].seq}));
			in[i] = false;
		}
		check_tree(&root.rb_root, ref.size());
		ASSERT_EQ(rb_first_cached(&root), rb_first(&root.rb_root));
		if (step % 50 == 0 || ref.size() < 5) {
			auto got = walk(&root.rb_root);
			/* Equal keys keep insertion order: insert goes right on ties. */
			ASSERT_EQ(got, (std::vector<std::pair<int, int>>(ref.begin(), ref.end()))) << step;
			ASSERT_EQ(walk_back(&root.rb_root), got);
		}
		if (::testing::Test::HasFailure())
			FAIL() << "at step " << step;
	}
}

TEST(rbtree, ascending_inserts_balance_and_root_erase)
{
	std::vector<knode> v(7);
	struct rb_root_cached root = RB_ROOT_CACHED;
	for (int i = 0; i < 7; i++) {
		v[i].key = i + 1;
		v[i].seq = 0;
		insert(&root, &v[i]);
	}
	int bh = check_tree(&root.rb_root, 7);
	EXPECT_GE(bh, 2 + 1); /* counting the empty leaves as one */
	EXPECT_LE(bh, 3 + 1);
	auto got = walk(&root.rb_root);
	for (int i = 0; i < 7; i++)
		EXPECT_EQ(got[i].first, i + 1);
	EXPECT_EQ(rb_next(rb_last(&root.rb_root)), nullptr);
	EXPECT_EQ(rb_prev(rb_first(&root.rb_root)), nullptr);

	std::vector<knode> three(3);
	struct rb_root_cached small = RB_ROOT_CACHED;
	for (int i = 0; i < 3; i++) {
		three[i].key = i;
		insert(&small, &three[i]);
	}
	rb_erase_cached(small.rb_root.rb_node, &small);
	check_tree(&small.rb_root, 2);

	knode lone;
	RB_CLEAR_NODE(&lone.rb);
	EXPECT_TRUE(RB_EMPTY_NODE(&lone.rb));
	EXPECT_EQ(rb_next(&lone.rb), nullptr);
	EXPECT_EQ(rb_prev(&lone.rb), nullptr);
	struct rb_root empty = RB_ROOT;
	EXPECT_EQ(rb_first(&empty), nullptr);
	EXPECT_EQ(rb_last(&empty), nullptr);
	EXPECT_EQ(rb_first_postorder(&empty), nullptr);
}

TEST(rbtree, postorder_visits_children_before_parents_and_allows_freeing)
{
	std::mt19937 rng(5);
	struct rb_root_cached root = RB_ROOT_CACHED;
	const int n = 300;
	for (int i = 0; i < n; i++) {
		knode *k = new knode;
		k->key = rng() % 1000;
		insert(&root, k);
	}
	std::set<struct rb_node *> seen;
	for (struct rb_node *p = rb_first_postorder(&root.rb_root); p; p = rb_next_postorder(p)) {
		if (p->rb_left) {
			EXPECT_TRUE(seen.count(p->rb_left));
		}
		if (p->rb_right) {
			EXPECT_TRUE(seen.count(p->rb_right));
		}
		EXPECT_TRUE(seen.insert(p).second);
	}
	EXPECT_EQ(seen.size(), (size_t)n);
	knode *pos, *next;
	int freed = 0;
	rbtree_postorder_for_each_entry_safe(pos, next, &root.rb_root, rb) {
		delete pos;
		freed++;
	}
	EXPECT_EQ(freed, n);
}

TEST(rbtree, replace_node_keeps_shape_and_colours)
{
	std::vector<knode> v(10);
	struct rb_root_cached root = RB_ROOT_CACHED;
	for (int i = 0; i < 10; i++) {
		v[i].key = 10 - i; /* descending: red nodes gather on the left */
		insert(&root, &v[i]);
	}
	/* Find a node with a red left child. */
	knode *victim = nullptr;
	for (auto &k : v)
		if (k.rb.rb_left && rb_is_red(k.rb.rb_left))
			victim = &k;
	ASSERT_NE(victim, nullptr);
	struct rb_node *left = victim->rb.rb_left;
	knode repl;
	repl.key = victim->key;
	unsigned long colour = rb_color(&victim->rb);
	rb_replace_node_cached(&victim->rb, &repl.rb, &root);
	EXPECT_TRUE(rb_is_red(left));
	EXPECT_EQ(rb_parent(left), &repl.rb);
	EXPECT_EQ(rb_color(&repl.rb), colour);
	check_tree(&root.rb_root, 10);
	/* And the root itself, through the RCU form. */
	knode *r = entry(root.rb_root.rb_node);
	knode repl2;
	repl2.key = r->key;
	rb_replace_node_rcu(&r->rb, &repl2.rb, &root.rb_root);
	EXPECT_EQ(root.rb_root.rb_node, &repl2.rb);
	check_tree(&root.rb_root, 10);
}

namespace {
int val_of(knode *n) { return n->val; }
RB_DECLARE_CALLBACKS_MAX(static, max_cb, knode, rb, int, subtree_max, val_of)

int check_aug(struct rb_node *n)
{
	if (!n)
		return INT32_MIN;
	int m = std::max({entry(n)->val, check_aug(n->rb_left), check_aug(n->rb_right)});
	EXPECT_EQ(entry(n)->subtree_max, m);
	return m;
}

void aug_insert(struct rb_root_cached *root, knode *n)
{
	struct rb_node **link = &root->rb_root.rb_node, *parent = nullptr;
	bool leftmost = true;
	n->subtree_max = n->val;
	while (*link) {
		parent = *link;
		knode *p = entry(parent);
		if (p->subtree_max < n->val)
			p->subtree_max = n->val;
		if (n->key < p->key)
			link = &parent->rb_left;
		else {
			link = &parent->rb_right;
			leftmost = false;
		}
	}
	rb_link_node(&n->rb, parent, link);
	rb_insert_augmented_cached(&n->rb, root, leftmost, &max_cb);
}
} // namespace

TEST(rbtree, augmented_values_follow_rotations_and_erasures)
{
	std::mt19937 rng(9);
	std::vector<knode> pool(400);
	std::vector<bool> in(pool.size());
	struct rb_root_cached root = RB_ROOT_CACHED;
	size_t count = 0;
	for (int step = 0; step < 6000; step++) {
		int i = rng() % pool.size();
		if (!in[i]) {
			pool[i].key = rng() % 500;
			pool[i].val = rng() % 100000;
			aug_insert(&root, &pool[i]);
			count++;
		} else {
			rb_erase_augmented_cached(&pool[i].rb, &root, &max_cb);
			count--;
		}
		in[i] = !in[i];
		check_tree(&root.rb_root, count);
		check_aug(root.rb_root.rb_node);
		ASSERT_EQ(rb_first_cached(&root), rb_first(&root.rb_root));
		if (::testing::Test::HasFailure())
			FAIL() << "at step " << step;
	}
}
