// SPDX-License-Identifier: GPL-2.0
/*
 * The system-call lists that generate the dispatchers, the table and the
 * names: every number once, in order, and the numbers the 32-bit ABI leaves
 * unassigned.
 */
#include <gtest/gtest.h>
#include <set>

namespace {

struct Slot {
	int nr;
	const char *name;	/* nullptr: unassigned */
	bool compat;
};

const Slot table64[] = {
#define __SYSCALL(nr, name) { nr, #name, false },
#define __SYSCALL_NI(nr) { nr, nullptr, false },
#include <uapi/tarvo/syscall_64.def>
#undef __SYSCALL
#undef __SYSCALL_NI
};

const Slot table32[] = {
#define __SYSCALL(nr, name) { nr, #name, false },
#define __SYSCALL_COMPAT(nr, name) { nr, #name, true },
#define __SYSCALL_NI(nr) { nr, nullptr, false },
#include <uapi/tarvo/syscall_32.def>
#undef __SYSCALL
#undef __SYSCALL_COMPAT
#undef __SYSCALL_NI
};

const Slot tablex32[] = {
#define __SYSCALL_X32(nr, name) { nr, #name, false },
#define __SYSCALL_X32_NI(nr) { nr, nullptr, false },
#include <uapi/tarvo/syscall_x32.def>
#undef __SYSCALL_X32
#undef __SYSCALL_X32_NI
};

template <size_t N> void expect_dense(const Slot (&t)[N], int count)
{
	ASSERT_EQ((int)N, count);
	for (int i = 0; i < count; i++)
		EXPECT_EQ(t[i].nr, i) << "slot " << i;
}

template <size_t N> const char *name_of(const Slot (&t)[N], int nr)
{
	return t[nr].name ? t[nr].name : "";
}

TEST(SyscallTable, NativeAndThirtyTwoBitListsNameEveryNumberOnceInOrder)
{
	expect_dense(table64, 451);
	expect_dense(table32, 451);
	static const struct {
		int nr;
		const char *native, *ia32;
	} names[] = {
		{ 0, "read", "restart_syscall" },
		{ 20, "writev", "getpid" },
		{ 39, "getpid", "mkdir" },
		{ 157, "prctl", "sched_getscheduler" },
		{ 172, "iopl", "prctl" },
		{ 450, "set_mempolicy_home_node", "set_mempolicy_home_node" },
	};
	for (auto &n : names) {
		EXPECT_STREQ(name_of(table64, n.nr), n.native) << n.nr;
		EXPECT_STREQ(name_of(table32, n.nr), n.ia32) << n.nr;
	}
	EXPECT_TRUE(table32[5].compat);		/* open */
	EXPECT_FALSE(table32[20].compat);
}

TEST(SyscallTable, ThirtyTwoBitUnassignedNumbersAreExactlyTheListedOnes)
{
	std::set<int> want = { 17, 31, 32, 35, 44, 53, 56, 58, 98, 112, 113, 127, 130, 134, 137, 149, 166,
			       167, 169, 188, 189, 222, 223, 251, 273, 285, 387, 388, 389, 390, 391, 392, 415 };
	std::set<int> got;
	for (auto &s : table32)
		if (!s.name)
			got.insert(s.nr);
	EXPECT_EQ(got, want);
}

TEST(SyscallTable, X32ListExcludesNativeSlotsBelow512AndFillsItsOwnAbove)
{
	std::set<int> own;
	for (auto &s : tablex32) {
		if (s.name) {
			EXPECT_GE(s.nr, 512) << s.name;
			EXPECT_LT(s.nr, 548) << s.name;
			EXPECT_TRUE(own.insert(s.nr).second) << s.nr;
		} else {
			EXPECT_LT(s.nr, 451);
			EXPECT_TRUE(table64[s.nr].name) << s.nr;	/* only assigned native calls are taken out */
		}
	}
	EXPECT_EQ(own.size(), 548u - 512u);
}

} // namespace
