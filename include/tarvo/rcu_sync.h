/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * RCU-sync gates: readers take a fast path while no writer is around and
 * a slow path while writers are active. Closing the gate waits one grace
 * period; re-opening it after the last writer takes another.
 */
#include <tarvo/types.h>
#include <tarvo/wait.h>
#include <tarvo/rcupdate.h>

struct rcu_sync {
	int gp_state;
	int gp_count;
	struct wait_queue_head gp_wait;
	struct rcu_head cb_head;
};

enum { GP_IDLE = 0, GP_ENTER, GP_PASSED, GP_EXIT, GP_REPLAY };

#define __RCU_SYNC_INITIALIZER(name) { .gp_state = 0, .gp_count = 0, \
	.gp_wait = __WAIT_QUEUE_HEAD_INITIALIZER(name.gp_wait), .cb_head = {} }

static inline bool rcu_sync_is_idle(struct rcu_sync *rsp)
{
	return !READ_ONCE(rsp->gp_state);
}

extern "C" {
void rcu_sync_init(struct rcu_sync *rsp);
void rcu_sync_enter_start(struct rcu_sync *rsp);
void rcu_sync_enter(struct rcu_sync *rsp);
void rcu_sync_exit(struct rcu_sync *rsp);
void rcu_sync_dtor(struct rcu_sync *rsp);
}
