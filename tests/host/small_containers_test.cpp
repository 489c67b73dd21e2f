// Timer queues, priority lists and lock-less lists.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <tarvo/timerqueue.h>
#include <tarvo/plist.h>
#include <tarvo/llist.h>
#include "tests/host/host_layer.h"

TEST(timerqueue, equal_expiries_keep_insertion_order_and_leftmost_moves_on)
{
	struct timerqueue_head head;
	timerqueue_init_head(&head);
	struct timerqueue_node t[4];
	ktime_t exp[] = {50, 20, 20, -5};
	bool first[] = {true, true, false, true};
	for (int i = 0; i < 4; i++) {
		timerqueue_init(&t[i]);
		t[i].expires = exp[i];
		EXPECT_EQ(timerqueue_add(&head, &t[i]), first[i]) << i;
	}
	std::vector<struct timerqueue_node *> order;
	for (auto *n = timerqueue_getnext(&head); n; n = timerqueue_iterate_next(n))
		order.push_back(n);
	EXPECT_EQ(order, (std::vector<struct timerqueue_node *>{&t[3], &t[1], &t[2], &t[0]}));
	EXPECT_EQ(timerqueue_iterate_next(nullptr), nullptr);

	EXPECT_TRUE(timerqueue_del(&head, &t[3]));
	EXPECT_EQ(timerqueue_getnext(&head), &t[1]);
	EXPECT_FALSE(timerqueue_node_queued(&t[3]));
	EXPECT_TRUE(timerqueue_del(&head, &t[1]));
	EXPECT_TRUE(timerqueue_del(&head, &t[0]));
	EXPECT_FALSE(timerqueue_del(&head, &t[2]));
	EXPECT_EQ(timerqueue_getnext(&head), nullptr);
}

TEST(timerqueue, deleting_an_unqueued_node_warns_and_leaves_the_queue_intact)
{
	struct timerqueue_head head;
	timerqueue_init_head(&head);
	struct timerqueue_node a, b;
	timerqueue_init(&a);
	timerqueue_init(&b);
	a.expires = 1;
	timerqueue_add(&head, &a);
	int warns = host_warn_count();
	EXPECT_TRUE(timerqueue_del(&head, &b));
	EXPECT_EQ(host_warn_count(), warns + 1);
	EXPECT_EQ(timerqueue_getnext(&head), &a);
	EXPECT_FALSE(timerqueue_del(&head, &a));
}

TEST(timerqueue, random_adds_and_deletes_follow_a_multimap)
{
	std::mt19937 rng(23);
	struct timerqueue_head head;
	timerqueue_init_head(&head);
	std::vector<struct timerqueue_node> pool(200);
	for (auto &n : pool)
		timerqueue_init(&n);
	std::multimap<ktime_t, struct timerqueue_node *> ref;
	for (int step = 0; step < 5000; step++) {
		auto &n = pool[rng() % pool.size()];
		if (!timerqueue_node_queued(&n)) {
			n.expires = (ktime_t)(rng() % 100) - 50;
			bool earliest = ref.empty() || n.expires < ref.begin()->first;
			ASSERT_EQ(timerqueue_add(&head, &n), earliest);
			ref.insert({n.expires, &n});
		} else {
			auto range = ref.equal_range(n.expires);
			for (auto it = range.first; it != range.second; ++it)
				if (it->second == &n) {
					ref.erase(it);
					break;
				}
			ASSERT_EQ(timerqueue_del(&head, &n), !ref.empty());
		}
		ASSERT_EQ(timerqueue_getnext(&head), ref.empty() ? nullptr : ref.begin()->second);
	}
	std::vector<struct timerqueue_node *> got, expect;
	for (auto *n = timerqueue_getnext(&head); n; n = timerqueue_iterate_next(n))
		got.push_back(n);
	for (auto &kv : ref)
		expect.push_back(kv.second);
	EXPECT_EQ(got, expect);
}

namespace {
struct pnode {
	struct plist_node pl;
	int id;
};

std::vector<int> node_order(struct plist_head *h)
{
	std::vector<int> out;
	struct pnode *p;
	plist_for_each_entry(p, h, pl)
		out.push_back(p->id);
	return out;
}

std::vector<int> prio_heads(struct plist_head *h)
{
	std::vector<int> out;
	if (plist_head_empty(h))
		return out;
	struct plist_node *first = plist_first(h), *it = first;
	do {
		out.push_back(container_of(it, struct pnode, pl)->id);
		it = list_entry(it->prio_list.next, struct plist_node, prio_list);
	} while (it != first);
	return out;
}
} // namespace

TEST(plist, equal_priorities_queue_in_order_and_heads_hand_over)
{
	PLIST_HEAD(h);
	pnode n[4];
	int prio[] = {1, 2, 2, 3};
	for (int i = 0; i < 4; i++) {
		n[i].id = i;
		plist_node_init(&n[i].pl, prio[i]);
		plist_add(&n[i].pl, &h);
	}
	EXPECT_EQ(node_order(&h), (std::vector<int>{0, 1, 2, 3}));
	EXPECT_EQ(prio_heads(&h), (std::vector<int>{0, 1, 3}));
	plist_del(&n[1].pl, &h);
	EXPECT_TRUE(plist_node_empty(&n[1].pl));
	EXPECT_EQ(prio_heads(&h), (std::vector<int>{0, 2, 3}));
	plist_add(&n[1].pl, &h);
	EXPECT_EQ(node_order(&h), (std::vector<int>{0, 2, 1, 3}));
	plist_requeue(&n[2].pl, &h);
	EXPECT_EQ(node_order(&h), (std::vector<int>{0, 1, 2, 3}));
	EXPECT_EQ(prio_heads(&h), (std::vector<int>{0, 1, 3}));
	plist_requeue(&n[3].pl, &h); /* the last: nothing happens */
	plist_requeue(&n[0].pl, &h); /* alone at its priority */
	EXPECT_EQ(node_order(&h), (std::vector<int>{0, 1, 2, 3}));
}

TEST(plist, random_operations_keep_both_lists_consistent)
{
	std::mt19937 rng(31);
	PLIST_HEAD(h);
	std::vector<pnode> pool(100);
	std::vector<std::pair<int, int>> ref; /* (prio, id) in list order */
	for (size_t i = 0; i < pool.size(); i++) {
		pool[i].id = i;
		plist_node_init(&pool[i].pl, 0);
	}
	for (int step = 0; step < 5000; step++) {
		auto &p = pool[rng() % pool.size()];
		auto it = std::find_if(ref.begin(), ref.end(), [&](auto &x) { return x.second == p.id; });
		if (plist_node_empty(&p.pl)) {
			p.pl.prio = rng() % 8;
			plist_add(&p.pl, &h);
			auto pos = std::find_if(ref.begin(), ref.end(), [&](auto &x) { return x.first > p.pl.prio; });
			ref.insert(pos, {p.pl.prio, p.id});
		} else if (rng() % 3) {
			plist_del(&p.pl, &h);
			ref.erase(it);
		} else {
			plist_requeue(&p.pl, &h);
			auto v = *it;
			ref.erase(it);
			auto pos = std::find_if(ref.begin(), ref.end(), [&](auto &x) { return x.first > v.first; });
			ref.insert(pos, v);
		}
		std::vector<int> ids, heads;
		for (size_t k = 0; k < ref.size(); k++) {
			ids.push_back(ref[k].second);
			if (k == 0 || ref[k - 1].first != ref[k].first)
				heads.push_back(ref[k].second);
		}
		ASSERT_EQ(node_order(&h), ids) << step;
		ASSERT_EQ(prio_heads(&h), heads) << step;
		/* Non-head nodes have an empty prio_list. */
		for (auto &q : pool)
			if (!plist_node_empty(&q.pl) && std::find(heads.begin(), heads.end(), q.id) == heads.end()) {
				ASSERT_TRUE(list_empty(&q.pl.prio_list));
			}
	}
}

TEST(llist, add_reports_emptiness_and_reverse_restores_order)
{
	LLIST_HEAD(h);
	struct llist_node n[4];
	EXPECT_TRUE(llist_add(&n[0], &h));
	EXPECT_FALSE(llist_add(&n[1], &h));
	n[2].next = &n[3];
	EXPECT_FALSE(llist_add_batch(&n[2], &n[3], &h));
	EXPECT_EQ(llist_del_first(&h), &n[2]);
	struct llist_node *all = llist_del_all(&h);
	EXPECT_TRUE(llist_empty(&h));
	EXPECT_EQ(llist_del_first(&h), nullptr);
	std::vector<struct llist_node *> order;
	struct llist_node *pos;
	llist_for_each(pos, llist_reverse_order(all))
		order.push_back(pos);
	EXPECT_EQ(order, (std::vector<struct llist_node *>{&n[0], &n[1], &n[3]}));
	EXPECT_EQ(llist_reverse_order(nullptr), nullptr);
	struct llist_node one;
	one.next = nullptr;
	EXPECT_EQ(llist_reverse_order(&one), &one);
	EXPECT_EQ(one.next, nullptr);
}

TEST(llist, concurrent_producers_lose_nothing)
{
	LLIST_HEAD(h);
	const int per = 20000, producers = 4;
	std::vector<struct llist_node> nodes(per * producers);
	std::atomic<int> taken{0};
	std::vector<std::thread> t;
	for (int p = 0; p < producers; p++)
		t.emplace_back([&, p] {
			for (int i = 0; i < per; i++)
				llist_add(&nodes[p * per + i], &h);
		});
	/* One consumer taking single nodes while the producers run. */
	std::vector<bool> seen(nodes.size());
	std::thread consumer([&] {
		while (taken < per * producers / 2) {
			struct llist_node *n = llist_del_first(&h);
			if (n) {
				seen[n - nodes.data()] = true;
				taken++;
			}
		}
	});
	for (auto &th : t)
		th.join();
	consumer.join();
	struct llist_node *pos;
	llist_for_each(pos, llist_del_all(&h)) {
		ASSERT_FALSE(seen[pos - nodes.data()]);
		seen[pos - nodes.data()] = true;
	}
	EXPECT_EQ(std::count(seen.begin(), seen.end(), true), (long)nodes.size());
}
