// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <string>
#include "tests/host/host_layer.h"

#include <tarvo/percpu-refcount.h>

namespace {
int released, confirmed;
struct percpu_ref *confirmed_ref;
void count_release(struct percpu_ref *) { released++; }
void count_confirm(struct percpu_ref *ref)
{
	confirmed++;
	confirmed_ref = ref;
}

const unsigned long bias = 1UL << 63;

long count_of(struct percpu_ref *ref) { return atomic_long_read(&ref->data->count); }
unsigned long *counter_of(struct percpu_ref *ref) { return (unsigned long *)(ref->percpu_count_ptr & ~3UL); }

class percpu_ref_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		released = confirmed = 0;
		confirmed_ref = nullptr;
		host_reset_state();
	}
};
} // namespace

TEST_F(percpu_ref_test, kill_folds_counters_and_releases_after_last_put)
{
	struct percpu_ref ref;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, 0, GFP_KERNEL), 0);
	EXPECT_EQ((unsigned long)count_of(&ref), bias + 1);

	percpu_ref_get(&ref);
	percpu_ref_get_many(&ref, 3);
	percpu_ref_put_many(&ref, 3);
	EXPECT_EQ(*counter_of(&ref), 1UL);	/* only the local counter moved */
	EXPECT_EQ((unsigned long)count_of(&ref), bias + 1);
	EXPECT_FALSE(percpu_ref_is_zero(&ref));

	percpu_ref_kill_and_confirm(&ref, count_confirm);
	EXPECT_EQ(confirmed, 1);
	EXPECT_EQ(confirmed_ref, &ref);
	EXPECT_TRUE(percpu_ref_is_dying(&ref));
	/* Without ALLOW_REINIT the counters are gone once the switch completes. */
	EXPECT_EQ(ref.percpu_count_ptr, (unsigned long)__PERCPU_REF_ATOMIC_DEAD);
	EXPECT_EQ(count_of(&ref), 1);
	EXPECT_EQ(released, 0);

	percpu_ref_put(&ref);
	EXPECT_EQ(released, 1);
	EXPECT_TRUE(percpu_ref_is_zero(&ref));
	percpu_ref_exit(&ref);
	EXPECT_EQ(host_warn_count(), 0);
}

TEST_F(percpu_ref_test, init_dead_is_zero_and_reinit_revives_in_percpu_mode)
{
	struct percpu_ref ref;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, PERCPU_REF_INIT_DEAD, GFP_KERNEL), 0);
	EXPECT_TRUE(percpu_ref_is_zero(&ref));
	EXPECT_TRUE(percpu_ref_is_dying(&ref));

	percpu_ref_reinit(&ref);
	EXPECT_FALSE(percpu_ref_is_dying(&ref));
	EXPECT_EQ(ref.percpu_count_ptr & 3, 0UL);
	EXPECT_EQ((unsigned long)count_of(&ref), bias + 1);
	EXPECT_EQ(*counter_of(&ref), 0UL);
	EXPECT_EQ(host_warn_count(), 0);
	percpu_ref_exit(&ref);
}

TEST_F(percpu_ref_test, forced_switches_move_counts_between_modes)
{
	struct percpu_ref ref;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, PERCPU_REF_ALLOW_REINIT, GFP_KERNEL), 0);
	percpu_ref_get_many(&ref, 5);

	percpu_ref_switch_to_atomic_sync(&ref);
	EXPECT_EQ(ref.percpu_count_ptr & 3, (unsigned long)__PERCPU_REF_ATOMIC);
	EXPECT_EQ(count_of(&ref), 6);
	EXPECT_EQ(ref.data->confirm_switch, nullptr);

	/* Already atomic: the confirmation runs at once. */
	percpu_ref_switch_to_atomic(&ref, count_confirm);
	EXPECT_EQ(confirmed, 1);

	percpu_ref_switch_to_percpu(&ref);
	EXPECT_EQ(ref.percpu_count_ptr & 3, 0UL);
	EXPECT_EQ((unsigned long)count_of(&ref), bias + 6);
	EXPECT_EQ(*counter_of(&ref), 0UL);

	percpu_ref_put_many(&ref, 5);
	percpu_ref_kill(&ref);
	EXPECT_EQ(released, 1);
	/* Counters kept for reuse; resurrect brings per-CPU mode back. */
	EXPECT_NE(counter_of(&ref), nullptr);
	percpu_ref_resurrect(&ref);
	EXPECT_EQ(ref.percpu_count_ptr & 3, 0UL);
	EXPECT_EQ((unsigned long)count_of(&ref), bias + 1);
	EXPECT_EQ(host_warn_count(), 0);
	percpu_ref_exit(&ref);
}

TEST_F(percpu_ref_test, switch_to_percpu_without_reinit_only_clears_the_force)
{
	struct percpu_ref ref;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, 0, GFP_KERNEL), 0);
	percpu_ref_kill(&ref);
	EXPECT_EQ(released, 1);
	percpu_ref_switch_to_percpu(&ref);
	EXPECT_FALSE(ref.data->force_atomic);
	EXPECT_EQ(ref.percpu_count_ptr, (unsigned long)__PERCPU_REF_ATOMIC_DEAD);
	EXPECT_EQ(host_warn_count(), 0);
	percpu_ref_exit(&ref);
}

TEST_F(percpu_ref_test, second_kill_warns_once_and_still_drops_a_reference)
{
	struct percpu_ref ref;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, 0, GFP_KERNEL), 0);
	percpu_ref_get(&ref);
	percpu_ref_kill(&ref);
	EXPECT_EQ(count_of(&ref), 1);
	percpu_ref_kill(&ref);
	/* A one-time warning: only the first run in a process sees it. */
	static int runs;
	if (!runs++) {
		EXPECT_EQ(host_warn_count(), 1);
		EXPECT_NE(host_take_log().find("called more than once"), std::string::npos);
	}
	EXPECT_EQ(released, 1);
	percpu_ref_exit(&ref);
}

TEST_F(percpu_ref_test, underflow_after_switch_warns)
{
	struct percpu_ref ref;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, 0, GFP_KERNEL), 0);
	percpu_ref_put(&ref); /* one put too many, hidden by the bias */
	percpu_ref_kill(&ref);
	static int runs;
	std::string log = host_take_log();
	if (!runs++) {
		EXPECT_EQ(host_warn_count(), 1);
		EXPECT_NE(log.find("after switching to atomic"), std::string::npos);
		EXPECT_NE(log.find("percpu_ref underflow"), std::string::npos);
	}
	EXPECT_EQ(count_of(&ref), -1);
	percpu_ref_exit(&ref);
}

TEST_F(percpu_ref_test, exit_keeps_the_final_count_for_is_zero)
{
	struct percpu_ref a, b;
	ASSERT_EQ(percpu_ref_init(&a, count_release, PERCPU_REF_INIT_ATOMIC, GFP_KERNEL), 0);
	ASSERT_EQ(percpu_ref_init(&b, count_release, PERCPU_REF_INIT_ATOMIC, GFP_KERNEL), 0);
	percpu_ref_put(&a);
	EXPECT_EQ(released, 1);
	percpu_ref_exit(&a);
	percpu_ref_exit(&b);
	EXPECT_EQ(a.data, nullptr);
	EXPECT_TRUE(percpu_ref_is_zero(&a));
	EXPECT_FALSE(percpu_ref_is_zero(&b));
	EXPECT_EQ(b.percpu_count_ptr, 3UL | (1UL << 2));
}
