// SPDX-License-Identifier: GPL-2.0
/* membarrier: the query mask, argument errors, and registration before private barriers. */
#include <tarvo/ktest.h>
#include <tarvo/errno.h>
#include <uapi/tarvo/membarrier.h>

extern "C" long sys_membarrier(int cmd, unsigned int flags, int cpu_id);

static void commands_and_registration(struct ktest *t)
{
	struct {
		int cmd;
		unsigned int flags;
		long want;
	} cases[] = {
		{ MEMBARRIER_CMD_QUERY, 0, 0x1ff },
		{ MEMBARRIER_CMD_QUERY, 1, -EINVAL },
		{ MEMBARRIER_CMD_GLOBAL, 0, 0 },
		{ MEMBARRIER_CMD_GLOBAL_EXPEDITED, 0, 0 },
		{ 3, 0, -EINVAL },
		{ 512, 0, -EINVAL },
		/* Private barriers need their registration first. */
		{ MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, -EPERM },
		{ MEMBARRIER_CMD_PRIVATE_EXPEDITED_SYNC_CORE, 0, -EPERM },
		{ MEMBARRIER_CMD_PRIVATE_EXPEDITED_RSEQ, 2, -EINVAL },
		{ MEMBARRIER_CMD_PRIVATE_EXPEDITED_RSEQ, MEMBARRIER_CMD_FLAG_CPU, -EPERM },
		{ MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0 },
		{ MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0 },
		{ MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0 },
		{ MEMBARRIER_CMD_PRIVATE_EXPEDITED_SYNC_CORE, 0, -EPERM },
		{ MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_SYNC_CORE, 0, 0 },
		{ MEMBARRIER_CMD_PRIVATE_EXPEDITED_SYNC_CORE, 0, 0 },
		{ MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_RSEQ, 0, 0 },
		{ MEMBARRIER_CMD_PRIVATE_EXPEDITED_RSEQ, MEMBARRIER_CMD_FLAG_CPU, 0 },
		{ MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED, 0, 0 },
		{ MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED, 0, 0 },
		{ MEMBARRIER_CMD_GLOBAL_EXPEDITED, 0, 0 },
	};
	for (auto &c : cases)
		KTEST_EXPECT_EQ(t, sys_membarrier(c.cmd, c.flags, 0), c.want);
}

KTEST_SUITE(membarrier, KTEST_CASE(commands_and_registration));
