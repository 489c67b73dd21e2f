/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Sleepable RCU: each srcu_struct is a grace-period domain of its own whose
 * readers may sleep. A reader counts itself in per-CPU entry and exit
 * counters of the current index; a grace period waits until the counters
 * of the index readers are leaving balance, flips the index, and waits for
 * the old one.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/completion.h>
#include <tarvo/percpu.h>
#include <tarvo/rcu_segcblist.h>

struct srcu_data {
	unsigned long srcu_lock_count[2];
	unsigned long srcu_unlock_count[2];
	spinlock_t lock;
	struct rcu_segcblist srcu_cblist;
	unsigned long srcu_gp_seq_needed;
	bool srcu_cblist_invoking;
	struct rcu_head srcu_barrier_head;
	int cpu;
	struct srcu_struct *ssp;
};

struct srcu_struct {
	int srcu_size_state;
	struct mutex srcu_cb_mutex;
	spinlock_t lock;
	struct mutex srcu_gp_mutex;
	unsigned int srcu_idx;
	unsigned long srcu_gp_seq;
	unsigned long srcu_gp_seq_needed;
	struct srcu_data *sda;
	bool sda_is_static;
	unsigned long srcu_barrier_seq;
	struct mutex srcu_barrier_mutex;
	struct completion srcu_barrier_completion;
	atomic_t srcu_barrier_cpu_cnt;
	struct list_head gp_entry;	/* on the list of domains the grace-period thread serves */
	bool gp_queued;
};

#define SRCU_SIZE_SMALL 0

extern "C" {
int init_srcu_struct(struct srcu_struct *ssp);
void cleanup_srcu_struct(struct srcu_struct *ssp);
int __srcu_read_lock(struct srcu_struct *ssp);
void __srcu_read_unlock(struct srcu_struct *ssp, int idx);
void call_srcu(struct srcu_struct *ssp, struct rcu_head *rhp, void (*func)(struct rcu_head *head));
void synchronize_srcu(struct srcu_struct *ssp);
void synchronize_srcu_expedited(struct srcu_struct *ssp);
void srcu_barrier(struct srcu_struct *ssp);
unsigned long get_state_synchronize_srcu(struct srcu_struct *ssp);
unsigned long start_poll_synchronize_srcu(struct srcu_struct *ssp);
bool poll_state_synchronize_srcu(struct srcu_struct *ssp, unsigned long cookie);
unsigned long srcu_batches_completed(struct srcu_struct *ssp);
}

static inline int srcu_read_lock(struct srcu_struct *ssp) { return __srcu_read_lock(ssp); }
static inline void srcu_read_unlock(struct srcu_struct *ssp, int idx) { __srcu_read_unlock(ssp, idx); }
