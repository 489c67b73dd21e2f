// Reference-counted iterable lists.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <tarvo/klist.h>
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include "tests/host/host_layer.h"

/*
 * klist_remove sleeps through the scheduler; the host has none, so a
 * sleeping task just yields. Weak, so a real host scheduler wins.
 */
static struct task_struct host_klist_task;
__attribute__((weak)) struct task_struct *current_task = &host_klist_task;
extern "C" __attribute__((weak)) void schedule(void) { std::this_thread::yield(); }
extern "C" __attribute__((weak)) int wake_up_process(struct task_struct *p) { return 1; }

namespace {
struct member {
	struct klist_node kn;
	int id;
	int gets = 0, puts = 0;
};

member *to_member(struct klist_node *n) { return container_of(n, member, kn); }
void get_member(struct klist_node *n) { to_member(n)->gets++; }
void put_member(struct klist_node *n) { to_member(n)->puts++; }

std::vector<int> walk(struct klist *k)
{
	std::vector<int> out;
	struct klist_iter it;
	klist_iter_init(k, &it);
	while (struct klist_node *n = klist_next(&it))
		out.push_back(to_member(n)->id);
	klist_iter_exit(&it);
	return out;
}

std::vector<int> walk_back(struct klist *k)
{
	std::vector<int> out;
	struct klist_iter it;
	klist_iter_init(k, &it);
	while (struct klist_node *n = klist_prev(&it))
		out.push_back(to_member(n)->id);
	klist_iter_exit(&it);
	return out;
}
} // namespace

TEST(klist, adds_in_every_position_and_callbacks_pin_members)
{
	struct klist k;
	klist_init(&k, get_member, put_member);
	member m[5];
	for (int i = 0; i < 5; i++)
		m[i].id = i;
	klist_add_tail(&m[2].kn, &k);
	klist_add_head(&m[0].kn, &k);
	klist_add_behind(&m[3].kn, &m[2].kn);
	klist_add_before(&m[1].kn, &m[2].kn);
	klist_add_tail(&m[4].kn, &k);
	EXPECT_EQ(walk(&k), (std::vector<int>{0, 1, 2, 3, 4}));
	EXPECT_EQ(walk_back(&k), (std::vector<int>{4, 3, 2, 1, 0}));
	for (auto &x : m) {
		EXPECT_EQ(x.gets, 1);
		EXPECT_EQ(x.puts, 0);
		EXPECT_TRUE(klist_node_attached(&x.kn));
	}
	klist_del(&m[2].kn);
	EXPECT_FALSE(klist_node_attached(&m[2].kn));
	EXPECT_EQ(m[2].puts, 1);
	EXPECT_EQ(walk(&k), (std::vector<int>{0, 1, 3, 4}));
}

TEST(klist, deleted_member_under_an_iterator_stays_until_it_moves_on)
{
	struct klist k;
	klist_init(&k, get_member, put_member);
	member m[3];
	for (int i = 0; i < 3; i++) {
		m[i].id = i;
		klist_add_tail(&m[i].kn, &k);
	}
	struct klist_iter it;
	klist_iter_init(&k, &it);
	EXPECT_EQ(klist_next(&it), &m[0].kn);
	EXPECT_EQ(klist_next(&it), &m[1].kn);
	klist_del(&m[1].kn);
	EXPECT_TRUE(klist_node_attached(&m[1].kn)); /* still linked, dead */
	EXPECT_EQ(m[1].puts, 0);
	EXPECT_EQ(walk(&k), (std::vector<int>{0, 2})); /* others skip it */
	EXPECT_EQ(klist_next(&it), &m[2].kn);
	EXPECT_FALSE(klist_node_attached(&m[1].kn));
	EXPECT_EQ(m[1].puts, 1);
	EXPECT_EQ(klist_next(&it), nullptr);
	klist_iter_exit(&it);
}

TEST(klist, iterator_from_a_released_member_starts_at_the_head)
{
	struct klist k;
	klist_init(&k, nullptr, nullptr);
	member m[2];
	for (int i = 0; i < 2; i++) {
		m[i].id = i;
		klist_add_tail(&m[i].kn, &k);
	}
	struct klist_iter it;
	klist_iter_init_node(&k, &it, &m[1].kn);
	EXPECT_EQ(it.i_cur, &m[1].kn);
	EXPECT_EQ(klist_next(&it), nullptr); /* starts after m[1] */
	klist_iter_exit(&it);

	klist_del(&m[1].kn); /* count reaches 0 */
	klist_iter_init_node(&k, &it, &m[1].kn);
	EXPECT_EQ(it.i_cur, nullptr);
	EXPECT_EQ(klist_next(&it), &m[0].kn);
	klist_iter_exit(&it);
}

TEST(klist, second_kill_warns_once_and_nothing_crashes)
{
	struct klist k;
	klist_init(&k, get_member, put_member);
	member m;
	m.id = 7;
	klist_add_tail(&m.kn, &k);
	struct klist_iter it;
	klist_iter_init(&k, &it);
	EXPECT_EQ(klist_next(&it), &m.kn);
	int warns = host_warn_count();
	klist_del(&m.kn);
	EXPECT_EQ(host_warn_count(), warns);
	klist_del(&m.kn); /* the iterator's reference was dropped by mistake */
	EXPECT_EQ(host_warn_count(), warns + 1);
	EXPECT_FALSE(klist_node_attached(&m.kn));
	EXPECT_EQ(m.puts, 1);
	/* The iterator's own put now finds a detached member: reported, not followed. */
	klist_iter_exit(&it);
	EXPECT_EQ(host_warn_count(), warns + 2);
	EXPECT_EQ(m.puts, 1);
	host_take_log();
}

TEST(klist, remove_waits_for_the_iterator_holding_the_member)
{
	struct klist k;
	klist_init(&k, nullptr, nullptr);
	member m[2];
	for (int i = 0; i < 2; i++) {
		m[i].id = i;
		klist_add_tail(&m[i].kn, &k);
	}
	struct klist_iter it;
	klist_iter_init(&k, &it);
	ASSERT_EQ(klist_next(&it), &m[0].kn);
	std::atomic<bool> returned{false};
	std::thread remover([&] {
		klist_remove(&m[0].kn);
		returned = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(returned);
	EXPECT_EQ(klist_next(&it), &m[1].kn);
	remover.join();
	EXPECT_TRUE(returned);
	EXPECT_FALSE(klist_node_attached(&m[0].kn));
	klist_iter_exit(&it);
	EXPECT_EQ(walk(&k), (std::vector<int>{1}));
}
