// SPDX-License-Identifier: GPL-2.0
/*
 * The arithmetic of futexes, apart from any user access: the bucket index of
 * a key, and the decoding, operation and comparison of wake-op.
 */
#include <tarvo/errno.h>
#include <tarvo/jhash.h>
#include "futex.h"

/* Jenkins hash of the key's pointer and word, seeded with its offset. */
u32 futex_key_hash(const union futex_key *key)
{
	u32 words[4];

	__builtin_memcpy(words, &key->both.ptr, sizeof(u64));
	__builtin_memcpy(words + 2, &key->both.word, sizeof(unsigned long));
	return jhash2(words, 4, key->both.offset);
}

static inline int sign_extend12(u32 v) { return (int)(v << 20) >> 20; }

int futex_op_decode(u32 encoded_op, int *op, int *cmp, int *oparg, int *cmparg, bool *shifted_out_of_range)
{
	*op = (encoded_op >> 28) & 7;
	*cmp = (encoded_op >> 24) & 15;
	*oparg = sign_extend12(encoded_op >> 12);
	*cmparg = sign_extend12(encoded_op);
	*shifted_out_of_range = false;
	if (encoded_op & ((u32)FUTEX_OP_OPARG_SHIFT << 28)) {
		if (*oparg < 0 || *oparg > 31) {
			*shifted_out_of_range = true;
			*oparg &= 31;
		}
		*oparg = (int)(1U << *oparg);
	}
	return *op > FUTEX_OP_XOR ? -ENOSYS : 0;
}

int futex_op_apply(int op, int oparg, u32 oldval, u32 *newval)
{
	switch (op) {
	case FUTEX_OP_SET: *newval = (u32)oparg; return 0;
	case FUTEX_OP_ADD: *newval = oldval + (u32)oparg; return 0;
	case FUTEX_OP_OR: *newval = oldval | (u32)oparg; return 0;
	case FUTEX_OP_ANDN: *newval = oldval & ~(u32)oparg; return 0;
	case FUTEX_OP_XOR: *newval = oldval ^ (u32)oparg; return 0;
	default: return -ENOSYS;
	}
}

/* 1 or 0 for a true or false comparison of the old value, -ENOSYS for an unknown one. */
int futex_op_compare(int cmp, int cmparg, u32 oldval)
{
	int v = (int)oldval;

	switch (cmp) {
	case FUTEX_OP_CMP_EQ: return v == cmparg;
	case FUTEX_OP_CMP_NE: return v != cmparg;
	case FUTEX_OP_CMP_LT: return v < cmparg;
	case FUTEX_OP_CMP_LE: return v <= cmparg;
	case FUTEX_OP_CMP_GT: return v > cmparg;
	case FUTEX_OP_CMP_GE: return v >= cmparg;
	default: return -ENOSYS;
	}
}
