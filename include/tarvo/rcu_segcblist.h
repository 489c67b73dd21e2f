/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Callback lists of the RCU flavours: a plain list, and the per-CPU list cut
 * into four segments (done, wait, next-ready, next) by the grace period
 * each segment waits for.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

struct rcu_cblist {
	struct rcu_head *head;
	struct rcu_head **tail;
	long len;
};

#define RCU_CBLIST_INITIALIZER(n) { nullptr, &n.head, 0 }

#define RCU_DONE_TAIL 0
#define RCU_WAIT_TAIL 1
#define RCU_NEXT_READY_TAIL 2
#define RCU_NEXT_TAIL 3
#define RCU_CBLIST_NSEGS 4

#define SCBL_ENABLED 0x01
#define SCBL_SOFTIRQ 0x02
#define SCBL_LOCKING 0x04
#define SCBL_KTHREAD_CB 0x08
#define SCBL_KTHREAD_GP 0x10
#define SCBL_OFFLOADED 0x20

struct rcu_segcblist {
	struct rcu_head *head;
	struct rcu_head **tails[RCU_CBLIST_NSEGS];
	unsigned long gp_seq[RCU_CBLIST_NSEGS];
	long len;
	long seglen[RCU_CBLIST_NSEGS];
	u8 flags;
};

static inline long rcu_segcblist_n_cbs(struct rcu_segcblist *l) { return __atomic_load_n(&l->len, __ATOMIC_RELAXED); }
static inline bool rcu_segcblist_empty(struct rcu_segcblist *l) { return !READ_ONCE(l->head); }
static inline bool rcu_segcblist_is_enabled(struct rcu_segcblist *l) { return l->flags & SCBL_ENABLED; }
static inline bool rcu_segcblist_is_offloaded(struct rcu_segcblist *l) { return l->flags & SCBL_OFFLOADED; }
static inline bool rcu_segcblist_test_flags(struct rcu_segcblist *l, int f) { return READ_ONCE(l->flags) & f; }
static inline void rcu_segcblist_set_flags(struct rcu_segcblist *l, int f) { WRITE_ONCE(l->flags, l->flags | f); }
static inline void rcu_segcblist_clear_flags(struct rcu_segcblist *l, int f) { WRITE_ONCE(l->flags, l->flags & ~f); }
static inline bool rcu_segcblist_restempty(struct rcu_segcblist *l, int seg)
{
	return !READ_ONCE(*READ_ONCE(l->tails[seg]));
}
static inline bool rcu_segcblist_segempty(struct rcu_segcblist *l, int seg)
{
	if (seg == RCU_DONE_TAIL)
		return &l->head == l->tails[RCU_DONE_TAIL];
	return l->tails[seg - 1] == l->tails[seg];
}

extern "C" {
void rcu_cblist_init(struct rcu_cblist *rclp);
void rcu_cblist_enqueue(struct rcu_cblist *rclp, struct rcu_head *rhp);
void rcu_cblist_flush_enqueue(struct rcu_cblist *drclp, struct rcu_cblist *srclp, struct rcu_head *rhp);
struct rcu_head *rcu_cblist_dequeue(struct rcu_cblist *rclp);

void rcu_segcblist_init(struct rcu_segcblist *rsclp);
void rcu_segcblist_disable(struct rcu_segcblist *rsclp);
void rcu_segcblist_offload(struct rcu_segcblist *rsclp, bool offload);
void rcu_segcblist_add_len(struct rcu_segcblist *rsclp, long v);
void rcu_segcblist_inc_len(struct rcu_segcblist *rsclp);
long rcu_segcblist_n_segment_cbs(struct rcu_segcblist *rsclp);
bool rcu_segcblist_ready_cbs(struct rcu_segcblist *rsclp);
bool rcu_segcblist_pend_cbs(struct rcu_segcblist *rsclp);
struct rcu_head *rcu_segcblist_first_cb(struct rcu_segcblist *rsclp);
struct rcu_head *rcu_segcblist_first_pend_cb(struct rcu_segcblist *rsclp);
bool rcu_segcblist_nextgp(struct rcu_segcblist *rsclp, unsigned long *lp);
void rcu_segcblist_enqueue(struct rcu_segcblist *rsclp, struct rcu_head *rhp);
bool rcu_segcblist_entrain(struct rcu_segcblist *rsclp, struct rcu_head *rhp);
void rcu_segcblist_extract_done_cbs(struct rcu_segcblist *rsclp, struct rcu_cblist *rclp);
void rcu_segcblist_extract_pend_cbs(struct rcu_segcblist *rsclp, struct rcu_cblist *rclp);
void rcu_segcblist_insert_count(struct rcu_segcblist *rsclp, struct rcu_cblist *rclp);
void rcu_segcblist_insert_done_cbs(struct rcu_segcblist *rsclp, struct rcu_cblist *rclp);
void rcu_segcblist_insert_pend_cbs(struct rcu_segcblist *rsclp, struct rcu_cblist *rclp);
void rcu_segcblist_advance(struct rcu_segcblist *rsclp, unsigned long seq);
bool rcu_segcblist_accelerate(struct rcu_segcblist *rsclp, unsigned long seq);
void rcu_segcblist_merge(struct rcu_segcblist *dst_rsclp, struct rcu_segcblist *src_rsclp);
}
