// SPDX-License-Identifier: GPL-2.0
/* Notifier chains: call order by priority, the stop bit, rollback of robust
 * calls, duplicate and unique-priority registration, self-removal. */
#include <gtest/gtest.h>
#include <string>
#include "host_layer.h"
#include <tarvo/notifier.h>
#include <tarvo/errno.h>

namespace {

struct rec_block {
	struct notifier_block nb;
	char name;
	int ret;		/* what the callback answers */
	std::string *log;
};

int rec_call(struct notifier_block *nb, unsigned long val, void *v)
{
	auto *r = reinterpret_cast<rec_block *>(nb);
	*r->log += r->name;
	if (val == 2)
		*r->log += '-';
	return val == 1 ? r->ret : NOTIFIER_RESULT_HANDLED;
}

struct chain_fixture : ::testing::Test {
	std::string log;
	RAW_NOTIFIER_HEAD(raw);
	rec_block blocks[5];
	void make(int i, char name, int prio, int ret = NOTIFIER_RESULT_HANDLED)
	{
		blocks[i] = { { rec_call, nullptr, prio }, name, ret, &log };
	}
};

TEST_F(chain_fixture, higher_priority_first_equal_priorities_in_registration_order)
{
	make(0, 'A', 0);
	make(1, 'B', 10);
	make(2, 'C', 0);
	make(3, 'D', 10);
	for (int i = 0; i < 4; i++)
		ASSERT_EQ(raw_notifier_chain_register(&raw, &blocks[i].nb), 0);
	EXPECT_EQ(raw_notifier_call_chain(&raw, 1, nullptr), NOTIFIER_RESULT_HANDLED);
	EXPECT_EQ(log, "BDAC");
}

TEST_F(chain_fixture, empty_chain_is_ignored)
{
	EXPECT_EQ(raw_notifier_call_chain(&raw, 1, nullptr), NOTIFIER_RESULT_IGNORED);
	BLOCKING_NOTIFIER_HEAD(bh);
	EXPECT_EQ(blocking_notifier_call_chain(&bh, 1, nullptr), NOTIFIER_RESULT_IGNORED);
	EXPECT_EQ(bh.rwsem.count, 0);
}

TEST_F(chain_fixture, duplicate_registration_warns_and_leaves_one_link)
{
	make(0, 'A', 5);
	ASSERT_EQ(raw_notifier_chain_register(&raw, &blocks[0].nb), 0);
	host_reset_state();
	EXPECT_EQ(raw_notifier_chain_register(&raw, &blocks[0].nb), -EEXIST);
	EXPECT_EQ(host_warn_count(), 1);
	raw_notifier_call_chain(&raw, 1, nullptr);
	EXPECT_EQ(log, "A");
	EXPECT_EQ(raw_notifier_chain_unregister(&raw, &blocks[0].nb), 0);
	EXPECT_EQ(raw_notifier_chain_unregister(&raw, &blocks[0].nb), -ENOENT);
}

TEST_F(chain_fixture, unique_priority_refuses_a_taken_priority)
{
	BLOCKING_NOTIFIER_HEAD(bh);
	make(0, 'A', 3);
	make(1, 'B', 3);
	make(2, 'C', 4);
	ASSERT_EQ(blocking_notifier_chain_register_unique_prio(&bh, &blocks[0].nb), 0);
	EXPECT_EQ(blocking_notifier_chain_register_unique_prio(&bh, &blocks[1].nb), -EBUSY);
	EXPECT_EQ(blocking_notifier_chain_register_unique_prio(&bh, &blocks[2].nb), 0);
	blocking_notifier_call_chain(&bh, 1, nullptr);
	EXPECT_EQ(log, "CA");
}

TEST_F(chain_fixture, stop_bit_ends_the_walk)
{
	ATOMIC_NOTIFIER_HEAD(ah);
	make(0, 'A', 3, NOTIFIER_RESULT_HANDLED_STOP);
	make(1, 'B', 1);
	ASSERT_EQ(atomic_notifier_chain_register(&ah, &blocks[0].nb), 0);
	ASSERT_EQ(atomic_notifier_chain_register(&ah, &blocks[1].nb), 0);
	EXPECT_EQ(atomic_notifier_call_chain(&ah, 1, nullptr), NOTIFIER_RESULT_HANDLED_STOP);
	EXPECT_EQ(log, "A");
	EXPECT_EQ(atomic_notifier_chain_unregister(&ah, &blocks[0].nb), 0);
	EXPECT_FALSE(atomic_notifier_call_chain_is_empty(&ah));
}

/* val 1 is "up", val 2 is "down" (logged with a dash). */
TEST_F(chain_fixture, robust_call_rolls_back_the_blocks_before_the_veto_in_chain_order)
{
	for (int i = 0; i < 5; i++) {
		make(i, 'a' + i, 10 - i, i == 2 ? NOTIFIER_RESULT_VETO : NOTIFIER_RESULT_HANDLED);
		ASSERT_EQ(raw_notifier_chain_register(&raw, &blocks[i].nb), 0);
	}
	int ret = raw_notifier_call_chain_robust(&raw, 1, 2, nullptr);
	EXPECT_EQ(ret, NOTIFIER_RESULT_VETO);
	EXPECT_EQ(notifier_to_errno(ret), -EPERM);
	EXPECT_EQ(log, "abca-b-");

	/* A veto by the first block rolls nothing back. */
	log.clear();
	blocks[0].ret = notifier_from_errno(-ENOMEM);
	ret = raw_notifier_call_chain_robust(&raw, 1, 2, nullptr);
	EXPECT_EQ(log, "a");
	EXPECT_EQ(notifier_to_errno(ret), -ENOMEM);
}

struct self_remover {
	struct notifier_block nb;
	struct raw_notifier_head *head;
	int calls;
};

int remove_self(struct notifier_block *nb, unsigned long, void *)
{
	auto *s = reinterpret_cast<self_remover *>(nb);
	s->calls++;
	EXPECT_EQ(raw_notifier_chain_unregister(s->head, nb), 0);
	return NOTIFIER_RESULT_HANDLED;
}

TEST_F(chain_fixture, callback_may_unregister_itself_and_the_walk_goes_on)
{
	self_remover s = { { remove_self, nullptr, 5 }, &raw, 0 };
	make(0, 'B', 1);
	ASSERT_EQ(raw_notifier_chain_register(&raw, &s.nb), 0);
	ASSERT_EQ(raw_notifier_chain_register(&raw, &blocks[0].nb), 0);
	raw_notifier_call_chain(&raw, 1, nullptr);
	raw_notifier_call_chain(&raw, 1, nullptr);
	EXPECT_EQ(s.calls, 1);
	EXPECT_EQ(log, "BB");
}

TEST(notifier_errno, conversions_round_trip)
{
	EXPECT_EQ(notifier_from_errno(0), NOTIFIER_RESULT_HANDLED);
	EXPECT_EQ(notifier_from_errno(-EINVAL), 0x8017);
	for (int err : { -1, -12, -22, -4095 })
		EXPECT_EQ(notifier_to_errno(notifier_from_errno(err)), err);
	EXPECT_EQ(notifier_to_errno(NOTIFIER_RESULT_HANDLED_STOP), 0);
	EXPECT_EQ(notifier_to_errno(NOTIFIER_RESULT_IGNORED), 0);
}

}
