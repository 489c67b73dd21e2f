// Futex arithmetic: bucket hashing of keys, and wake-op decoding, operations and comparisons.
#include <gtest/gtest.h>
#include <set>

#include "kernel/futex/futex.h"

namespace {

union futex_key key_of(u64 mm, unsigned long addr, unsigned int kind)
{
	union futex_key k = {};
	k.both.ptr = mm;
	k.both.word = addr & ~0xfffUL;
	k.both.offset = (unsigned int)(addr & 0xfff) | kind;
	return k;
}

TEST(FutexKey, MatchAndHashUseAllThreeWords)
{
	union futex_key a = key_of(1, 0x7000, 0), b = key_of(1, 0x7000, 0);
	EXPECT_TRUE(futex_match(&a, &b));
	EXPECT_EQ(futex_key_hash(&a), futex_key_hash(&b));
	for (union futex_key other : {key_of(2, 0x7000, 0), key_of(1, 0x8000, 0), key_of(1, 0x7004, 0),
				       key_of(1, 0x7000, FUT_OFF_MMSHARED)}) {
		EXPECT_FALSE(futex_match(&a, &other));
		EXPECT_NE(futex_key_hash(&a), futex_key_hash(&other));
	}
	EXPECT_FALSE(futex_match(&a, nullptr));

	// Neighbouring words of one page spread over a 256-bucket table.
	std::set<u32> buckets;
	for (unsigned long off = 0; off < 4096; off += 4) {
		union futex_key k = key_of(1, 0x7000 + off, 0);
		buckets.insert(futex_key_hash(&k) & 255);
	}
	EXPECT_GT(buckets.size(), 200u);
}

TEST(FutexWakeOp, DecodeApplyCompare)
{
	int op, cmp, oparg, cmparg;
	bool bad;

	EXPECT_EQ(futex_op_decode(FUTEX_OP(FUTEX_OP_ADD, -1, FUTEX_OP_CMP_LT, -2), &op, &cmp, &oparg, &cmparg, &bad), 0);
	EXPECT_EQ(op, FUTEX_OP_ADD);
	EXPECT_EQ(cmp, FUTEX_OP_CMP_LT);
	EXPECT_EQ(oparg, -1);
	EXPECT_EQ(cmparg, -2);
	EXPECT_FALSE(bad);

	// Shift flag: 1 << oparg; out of range is reported and masked (40 -> 8).
	EXPECT_EQ(futex_op_decode(0x80000000u | (40u << 12), &op, &cmp, &oparg, &cmparg, &bad), 0);
	EXPECT_TRUE(bad);
	EXPECT_EQ(oparg, 1 << 8);
	EXPECT_EQ(futex_op_decode(0x80000000u | (0xfffu << 12), &op, &cmp, &oparg, &cmparg, &bad), 0);
	EXPECT_TRUE(bad);
	EXPECT_EQ(oparg, (int)(1u << 31));
	EXPECT_EQ(futex_op_decode(5u << 28, &op, &cmp, &oparg, &cmparg, &bad), -ENOSYS);

	struct {
		int op, oparg;
		u32 old, want;
	} ops[] = {
		{FUTEX_OP_SET, 9, 3, 9}, {FUTEX_OP_ADD, -1, 0, 0xffffffff}, {FUTEX_OP_OR, 4, 3, 7},
		{FUTEX_OP_ANDN, 1, 3, 2}, {FUTEX_OP_XOR, 6, 3, 5},
	};
	for (auto &c : ops) {
		u32 n = 0;
		EXPECT_EQ(futex_op_apply(c.op, c.oparg, c.old, &n), 0);
		EXPECT_EQ(n, c.want) << c.op;
	}
	u32 n;
	EXPECT_EQ(futex_op_apply(5, 0, 0, &n), -ENOSYS);

	// Comparisons are signed.
	struct {
		int cmp, cmparg;
		u32 old;
		int want;
	} cmps[] = {
		{FUTEX_OP_CMP_EQ, 3, 3, 1}, {FUTEX_OP_CMP_NE, 3, 3, 0}, {FUTEX_OP_CMP_LT, 0, 0xffffffff, 1},
		{FUTEX_OP_CMP_LE, -1, 0xffffffff, 1}, {FUTEX_OP_CMP_GT, 0, 0xffffffff, 0}, {FUTEX_OP_CMP_GE, 2, 3, 1},
		{6, 0, 0, -ENOSYS},
	};
	for (auto &c : cmps)
		EXPECT_EQ(futex_op_compare(c.cmp, c.cmparg, c.old), c.want) << c.cmp;
}

} // namespace
