/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Read-copy update, at its least until the real implementation lands: with
 * one processor and no preemption a reader can't be interrupted by a
 * writer, so read-side sections only order memory, and callbacks run once
 * the caller's section is over (the next call to rcu_barrier or
 * synchronize_rcu, or at once from call_rcu when nothing reads).
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/atomic.h>

static inline void rcu_read_lock(void) { barrier(); }
static inline void rcu_read_unlock(void) { barrier(); }
static inline void rcu_read_lock_bh(void) { barrier(); }
static inline void rcu_read_unlock_bh(void) { barrier(); }
static inline void rcu_read_lock_sched(void) { barrier(); }
static inline void rcu_read_unlock_sched(void) { barrier(); }
static inline bool rcu_read_lock_held(void) { return true; }

#define rcu_dereference(p) READ_ONCE(p)
#define rcu_dereference_raw(p) READ_ONCE(p)
#define rcu_dereference_check(p, c) READ_ONCE(p)
#define rcu_dereference_protected(p, c) (p)
#define rcu_access_pointer(p) READ_ONCE(p)
#define rcu_assign_pointer(p, v) smp_store_release(&(p), (v))
#define RCU_INIT_POINTER(p, v) WRITE_ONCE(p, v)

typedef void (*rcu_callback_t)(struct rcu_head *head);
extern "C" void call_rcu(struct rcu_head *head, rcu_callback_t func);
extern "C" void synchronize_rcu(void);
extern "C" void rcu_barrier(void);
#define kfree_rcu(ptr, rhf) call_rcu(&(ptr)->rhf, [](struct rcu_head *h) { \
	kfree((char *)h - __builtin_offsetof(__typeof__(*(ptr)), rhf)); })
