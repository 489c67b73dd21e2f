// Embedded lists: operations against a reference model, corruption checks
// and the merge sort.
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <tarvo/list.h>
#include <tarvo/list_sort.h>
#include "tests/host/host_layer.h"

namespace {

struct item {
	int key;
	int seq;
	struct list_head node;
	struct hlist_node hnode;
};

std::vector<int> keys_forward(struct list_head *head)
{
	std::vector<int> out;
	struct item *it;
	list_for_each_entry(it, head, node)
		out.push_back(it->key);
	return out;
}

std::vector<int> keys_backward(struct list_head *head)
{
	std::vector<int> out;
	struct item *it;
	list_for_each_entry_reverse(it, head, node)
		out.push_back(it->key);
	std::reverse(out.begin(), out.end());
	return out;
}

/* The links agree in both directions all the way round. */
void expect_sound(struct list_head *head)
{
	struct list_head *p = head;
	do {
		ASSERT_EQ(p->next->prev, p);
		p = p->next;
	} while (p != head);
}

} // namespace

TEST(lists, random_operations_match_a_deque)
{
	std::mt19937 rng(7);
	std::vector<item> pool(64);
	std::vector<bool> on(pool.size());
	for (size_t i = 0; i < pool.size(); i++)
		pool[i].key = i;
	LIST_HEAD(head);
	LIST_HEAD(other);
	std::deque<int> ref;
	for (int step = 0; step < 20000; step++) {
		int i = rng() % pool.size();
		auto pos = std::find(ref.begin(), ref.end(), i);
		switch (rng() % 8) {
		case 0:
			if (!on[i]) {
				list_add(&pool[i].node, &head);
				ref.push_front(i);
				on[i] = true;
			}
			break;
		case 1:
			if (!on[i]) {
				list_add_tail(&pool[i].node, &head);
				ref.push_back(i);
				on[i] = true;
			}
			break;
		case 2:
			if (on[i]) {
				list_del(&pool[i].node);
				EXPECT_EQ(pool[i].node.next, LIST_POISON1);
				EXPECT_EQ(pool[i].node.prev, LIST_POISON2);
				ref.erase(pos);
				on[i] = false;
			}
			break;
		case 3:
			if (on[i]) {
				list_move(&pool[i].node, &head);
				ref.erase(pos);
				ref.push_front(i);
			}
			break;
		case 4:
			if (on[i]) {
				list_move_tail(&pool[i].node, &head);
				ref.erase(pos);
				ref.push_back(i);
			}
			break;
		case 5:
			list_rotate_left(&head);
			if (!ref.empty()) {
				ref.push_back(ref.front());
				ref.pop_front();
			}
			break;
		case 6: {
			/* Cut up to a random entry and splice the piece back at the tail. */
			if (ref.empty())
				break;
			size_t k = rng() % ref.size();
			list_cut_position(&other, &head, &pool[ref[k]].node);
			EXPECT_EQ(list_count_nodes(&other), k + 1);
			list_splice_tail_init(&other, &head);
			EXPECT_TRUE(list_empty(&other));
			std::rotate(ref.begin(), ref.begin() + k + 1, ref.end());
			break;
		}
		case 7:
			if (on[i]) {
				int j = rng() % pool.size();
				if (on[j] && j != i) {
					list_swap(&pool[i].node, &pool[j].node);
					std::iter_swap(pos, std::find(ref.begin(), ref.end(), j));
				}
			}
			break;
		}
		ASSERT_EQ(keys_forward(&head), std::vector<int>(ref.begin(), ref.end())) << step;
		ASSERT_EQ(keys_backward(&head), std::vector<int>(ref.begin(), ref.end()));
		ASSERT_EQ(list_empty(&head), ref.empty());
		ASSERT_EQ(list_is_singular(&head), ref.size() == 1);
		expect_sound(&head);
	}
}

TEST(lists, splice_cut_before_replace_and_safe_walks)
{
	item it[6];
	LIST_HEAD(a);
	LIST_HEAD(b);
	for (int i = 0; i < 6; i++) {
		it[i].key = i;
		list_add_tail(&it[i].node, i < 3 ? &a : &b);
	}
	list_splice(&b, &a); /* b's entries at the front of a */
	EXPECT_EQ(keys_forward(&a), (std::vector<int>{3, 4, 5, 0, 1, 2}));
	INIT_LIST_HEAD(&b);
	list_cut_before(&b, &a, &it[0].node);
	EXPECT_EQ(keys_forward(&b), (std::vector<int>{3, 4, 5}));
	EXPECT_EQ(keys_forward(&a), (std::vector<int>{0, 1, 2}));
	item r;
	r.key = 9;
	list_replace_init(&it[1].node, &r.node);
	EXPECT_TRUE(list_empty(&it[1].node));
	EXPECT_EQ(keys_forward(&a), (std::vector<int>{0, 9, 2}));
	list_bulk_move_tail(&a, &it[3].node, &it[4].node);
	EXPECT_EQ(keys_forward(&a), (std::vector<int>{0, 9, 2, 3, 4}));
	EXPECT_EQ(keys_forward(&b), (std::vector<int>{5}));
	/* Removing while walking, both ways. */
	struct item *pos, *n;
	list_for_each_entry_safe(pos, n, &a, node)
		if (pos->key % 2 == 0)
			list_del_init(&pos->node);
	EXPECT_EQ(keys_forward(&a), (std::vector<int>{9, 3}));
	std::vector<int> seen;
	for (item *p : list_range<item, &item::node>(&a)) {
		seen.push_back(p->key);
		list_del(&p->node);
	}
	EXPECT_EQ(seen, (std::vector<int>{9, 3}));
	EXPECT_TRUE(list_empty(&a));
	EXPECT_EQ(list_first_entry_or_null(&a, item, node), nullptr);
	EXPECT_EQ(list_last_entry_or_null(&b, item, node), &it[5]);
}

TEST(lists, add_checks_report_each_corruption)
{
	struct list_head a, b, c, x;
	/* a <-> b <-> c as a ring with head a. */
	a.next = &b; b.prev = &a; b.next = &c; c.prev = &b; c.next = &a; a.prev = &c;
	struct {
		struct list_head *n, *prev, *next;
		const char *msg;
	} cases[] = {
		{&x, nullptr, &b, "list_add corruption. prev is NULL."},
		{&x, &a, nullptr, "list_add corruption. next is NULL."},
		{&x, &a, &c, "list_add corruption. next->prev should be prev ("},
		{&x, &c, &b, "list_add corruption. next->prev should be prev ("},
		{&b, &a, &b, "list_add double add: new="},
		{&a, &a, &b, "list_add double add: new="},
	};
	host_take_log();
	for (auto &tc : cases) {
		EXPECT_FALSE(__list_add_valid_or_report(tc.n, tc.prev, tc.next)) << tc.msg;
		std::string log = host_take_log();
		EXPECT_NE(log.find(tc.msg), std::string::npos) << log;
	}
	/* prev->next wrong while next->prev is right. */
	struct list_head p, q;
	q.prev = &p;
	p.next = &a;
	EXPECT_FALSE(__list_add_valid_or_report(&x, &p, &q));
	EXPECT_NE(host_take_log().find("list_add corruption. prev->next should be next ("), std::string::npos);
	EXPECT_TRUE(__list_add_valid_or_report(&x, &a, &b));
	EXPECT_EQ(host_take_log(), "");
}

TEST(lists, delete_checks_report_each_corruption)
{
	struct list_head a, e, c, stray;
	a.next = &e; e.prev = &a; e.next = &c; c.prev = &e; c.next = &a; a.prev = &c;
	host_take_log();
	EXPECT_TRUE(__list_del_entry_valid_or_report(&e));
	EXPECT_EQ(host_take_log(), "");

	struct {
		struct list_head *next, *prev;
		const char *msg;
	} cases[] = {
		{nullptr, &a, "->next is NULL"},
		{&c, nullptr, "->prev is NULL"},
		{(struct list_head *)LIST_POISON1, (struct list_head *)LIST_POISON2,
		 "->next is LIST_POISON1 (dead000000000100)"},
		{&c, (struct list_head *)LIST_POISON2, "->prev is LIST_POISON2 ("},
		{&c, &stray, "list_del corruption. prev->next should be "},
		{&stray, &a, "list_del corruption. next->prev should be "},
	};
	stray.next = &stray;
	stray.prev = &stray;
	for (auto &tc : cases) {
		struct list_head probe = {tc.next, tc.prev};
		a.next = &probe;
		c.prev = &probe;
		EXPECT_FALSE(__list_del_entry_valid_or_report(&probe)) << tc.msg;
		std::string log = host_take_log();
		EXPECT_NE(log.find(tc.msg), std::string::npos) << log;
		EXPECT_EQ(log.rfind("list_del corruption", 0), 0u) << log;
	}
}

static void delete_twice()
{
	LIST_HEAD(head);
	struct list_head e;
	list_add(&e, &head);
	list_del(&e);
	list_del(&e);
}

static void add_twice()
{
	LIST_HEAD(head);
	struct list_head e;
	list_add(&e, &head);
	list_add(&e, &head);
}

TEST(lists, double_delete_and_self_add_stop_the_caller)
{
	EXPECT_DEATH(delete_twice(), "kernel BUG");
	EXPECT_DEATH(add_twice(), "kernel BUG");
}

TEST(lists, hlist_add_delete_and_move)
{
	HLIST_HEAD(h);
	item it[4];
	for (int i = 0; i < 4; i++) {
		it[i].key = i;
		INIT_HLIST_NODE(&it[i].hnode);
		EXPECT_TRUE(hlist_unhashed(&it[i].hnode));
	}
	hlist_add_head(&it[0].hnode, &h);
	EXPECT_TRUE(hlist_is_singular_node(&it[0].hnode, &h));
	hlist_add_behind(&it[2].hnode, &it[0].hnode);
	hlist_add_before(&it[1].hnode, &it[2].hnode);
	hlist_add_behind(&it[3].hnode, &it[2].hnode);
	auto keys = [](struct hlist_head *head) {
		std::vector<int> out;
		struct item *pos;
		hlist_for_each_entry(pos, head, hnode)
			out.push_back(pos->key);
		return out;
	};
	EXPECT_EQ(keys(&h), (std::vector<int>{0, 1, 2, 3}));
	hlist_del(&it[2].hnode);
	EXPECT_EQ(it[2].hnode.next, LIST_POISON1);
	hlist_del_init(&it[0].hnode);
	hlist_del_init(&it[0].hnode); /* unhashed: nothing to do */
	EXPECT_EQ(keys(&h), (std::vector<int>{1, 3}));
	HLIST_HEAD(h2);
	hlist_move_list(&h, &h2);
	EXPECT_TRUE(hlist_empty(&h));
	EXPECT_EQ(keys(&h2), (std::vector<int>{1, 3}));
	EXPECT_EQ(it[1].hnode.pprev, &h2.first);
	struct item *pos;
	struct hlist_node *tmp;
	hlist_for_each_entry_safe(pos, tmp, &h2, hnode)
		hlist_del_init(&pos->hnode);
	EXPECT_TRUE(hlist_empty(&h2));
	hlist_add_fake(&it[0].hnode);
	EXPECT_TRUE(hlist_fake(&it[0].hnode));
	hlist_del_init(&it[0].hnode);
	EXPECT_TRUE(hlist_unhashed(&it[0].hnode));
}

namespace {
struct sort_calls {
	int calls = 0;
	int self_calls = 0;
};

int cmp_items(void *priv, const struct list_head *a, const struct list_head *b)
{
	auto *c = static_cast<sort_calls *>(priv);
	c->calls++;
	if (a == b)
		c->self_calls++;
	return list_entry(a, item, node)->key > list_entry(b, item, node)->key;
}
} // namespace

TEST(lists, sort_of_empty_and_single_lists_calls_nothing)
{
	sort_calls c;
	LIST_HEAD(head);
	list_sort(&c, &head, cmp_items);
	EXPECT_TRUE(list_empty(&head));
	item one;
	one.key = 1;
	list_add(&one.node, &head);
	list_sort(&c, &head, cmp_items);
	EXPECT_EQ(c.calls, 0);
	EXPECT_EQ(head.next, &one.node);
	EXPECT_EQ(head.prev, &one.node);
}

TEST(lists, sort_is_stable_and_rebuilds_prev_links)
{
	std::mt19937 rng(11);
	for (int n : {2, 3, 4, 5, 17, 100, 257, 1000, 3001}) {
		std::vector<item> items(n);
		LIST_HEAD(head);
		for (int i = 0; i < n; i++) {
			items[i].key = rng() % (n / 2 + 1);
			items[i].seq = i;
			list_add_tail(&items[i].node, &head);
		}
		sort_calls c;
		list_sort(&c, &head, cmp_items);
		std::vector<std::pair<int, int>> got, expect;
		struct item *it;
		list_for_each_entry(it, &head, node)
			got.push_back({it->key, it->seq});
		for (auto &x : items)
			expect.push_back({x.key, x.seq});
		std::stable_sort(expect.begin(), expect.end(),
				 [](auto &a, auto &b) { return a.first < b.first; });
		ASSERT_EQ(got, expect) << n;
		std::vector<std::pair<int, int>> back;
		list_for_each_entry_reverse(it, &head, node)
			back.push_back({it->key, it->seq});
		std::reverse(back.begin(), back.end());
		EXPECT_EQ(back, expect);
		expect_sound(&head);
	}
	/* The example from the description: 3, 1, 2, 1'. */
	item v[4];
	int keys[] = {3, 1, 2, 1};
	LIST_HEAD(head);
	for (int i = 0; i < 4; i++) {
		v[i].key = keys[i];
		list_add_tail(&v[i].node, &head);
	}
	sort_calls c;
	list_sort(&c, &head, cmp_items);
	std::vector<item *> order;
	for (item *p : list_range<item, &item::node>(&head))
		order.push_back(p);
	EXPECT_EQ(order, (std::vector<item *>{&v[1], &v[3], &v[2], &v[0]}));
}

TEST(lists, sort_keeps_calling_compare_through_a_long_ordered_tail)
{
	std::vector<item> items(1000);
	LIST_HEAD(head);
	for (int i = 0; i < 1000; i++) {
		items[i].key = i;
		list_add_tail(&items[i].node, &head);
	}
	sort_calls c;
	list_sort(&c, &head, cmp_items);
	EXPECT_GE(c.self_calls, 1);
	EXPECT_EQ(keys_forward(&head).front(), 0);
	EXPECT_EQ(keys_forward(&head).back(), 999);
}
