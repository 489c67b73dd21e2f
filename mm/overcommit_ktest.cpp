// SPDX-License-Identifier: GPL-2.0
/* Commit accounting under the three policies. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/mman.h>
#include <tarvo/errno.h>

static void strict_policy_refuses_beyond_the_limit(struct ktest *t)
{
	int saved = sysctl_overcommit_memory;
	KTEST_EXPECT_EQ(t, overcommit_policy_store(OVERCOMMIT_NEVER), 0);
	unsigned long committed = vm_memory_committed();
	long limit = (long)vm_commit_limit();
	KTEST_EXPECT_EQ(t, limit, (long)(totalram_pages() * 50 / 100));

	KTEST_EXPECT_EQ(t, __vm_enough_memory(nullptr, limit, 1), -ENOMEM);
	KTEST_EXPECT_EQ(t, vm_memory_committed(), committed);
	KTEST_EXPECT_EQ(t, __vm_enough_memory(nullptr, 16, 1), 0);
	KTEST_EXPECT_EQ(t, vm_memory_committed(), committed + 16);
	vm_unacct_memory(16);

	/* A fixed amount replaces the ratio, and the admin reserve applies without the capability. */
	KTEST_EXPECT_EQ(t, overcommit_kbytes_store(4 * (committed + 4096)), 0);
	KTEST_EXPECT_EQ(t, sysctl_overcommit_ratio, 0);
	KTEST_EXPECT_EQ(t, vm_commit_limit(), committed + 4096);
	KTEST_EXPECT_EQ(t, __vm_enough_memory(nullptr, 3072, 1), 0);
	vm_unacct_memory(3072);
	KTEST_EXPECT_EQ(t, __vm_enough_memory(nullptr, 3072, 0), -ENOMEM);
	overcommit_ratio_store(50);
	KTEST_EXPECT_EQ(t, sysctl_overcommit_kbytes, 0UL);

	KTEST_EXPECT_EQ(t, overcommit_policy_store(3), -EINVAL);
	KTEST_EXPECT_EQ(t, overcommit_policy_store(-1), -EINVAL);
	KTEST_EXPECT_EQ(t, sysctl_overcommit_memory, OVERCOMMIT_NEVER);
	overcommit_policy_store(saved);
}

static void heuristic_and_always_policies(struct ktest *t)
{
	int saved = sysctl_overcommit_memory;
	overcommit_policy_store(OVERCOMMIT_GUESS);
	long ram = (long)totalram_pages();
	KTEST_EXPECT_EQ(t, __vm_enough_memory(nullptr, ram + 1, 1), -ENOMEM);
	KTEST_EXPECT_EQ(t, __vm_enough_memory(nullptr, ram, 1), 0);
	vm_unacct_memory(ram);
	overcommit_policy_store(OVERCOMMIT_ALWAYS);
	KTEST_EXPECT_EQ(t, __vm_enough_memory(nullptr, 4 * ram, 0), 0);
	vm_unacct_memory(4 * ram);
	overcommit_policy_store(saved);
}

KTEST_SUITE(overcommit,
	KTEST_CASE(strict_policy_refuses_beyond_the_limit),
	KTEST_CASE(heuristic_and_always_policies));
