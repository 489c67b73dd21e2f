/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Grace-period sequence numbers: the two low bits are the phase (0 idle,
 * non-zero a grace period in progress), the count above them. Start adds
 * one; end rounds up to the next count; a snapshot is the first count at
 * which a grace period that starts after now will have ended. Compared by
 * signed difference, so they may wrap.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

#define RCU_SEQ_CTR_SHIFT 2
#define RCU_SEQ_STATE_MASK ((1UL << RCU_SEQ_CTR_SHIFT) - 1)

#define ULONG_CMP_GE(a, b) (__LONG_MAX__ >= (unsigned long)((a) - (b)))
#define ULONG_CMP_LT(a, b) (__LONG_MAX__ < (unsigned long)((a) - (b)))

static inline unsigned long rcu_seq_ctr(unsigned long s) { return s >> RCU_SEQ_CTR_SHIFT; }
static inline int rcu_seq_state(unsigned long s) { return (int)(s & RCU_SEQ_STATE_MASK); }

static inline void rcu_seq_start(unsigned long *sp)
{
	WRITE_ONCE(*sp, *sp + 1);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
}

static inline unsigned long rcu_seq_endval(unsigned long *sp) { return (*sp | RCU_SEQ_STATE_MASK) + 1; }

static inline void rcu_seq_end(unsigned long *sp)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	WRITE_ONCE(*sp, rcu_seq_endval(sp));
}

static inline unsigned long rcu_seq_snap(unsigned long *sp)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return (READ_ONCE(*sp) + 2 * RCU_SEQ_STATE_MASK + 1) & ~RCU_SEQ_STATE_MASK;
}

static inline unsigned long rcu_seq_current(unsigned long *sp) { return READ_ONCE(*sp); }
static inline bool rcu_seq_started(unsigned long *sp, unsigned long s) { return ULONG_CMP_LT((s - 1) & ~RCU_SEQ_STATE_MASK, READ_ONCE(*sp)); }
static inline bool rcu_seq_done(unsigned long *sp, unsigned long s) { return ULONG_CMP_GE(READ_ONCE(*sp), s); }
static inline bool rcu_seq_new_gp(unsigned long old, unsigned long n)
{
	return ULONG_CMP_LT((old + RCU_SEQ_STATE_MASK) & ~RCU_SEQ_STATE_MASK, n);
}
