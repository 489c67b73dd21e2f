/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Waiting for grace periods of one or more flavours: each wait queues an
 * rcu_synchronize record as a callback and sleeps on its completion.
 */
#include <tarvo/rcupdate.h>
#include <tarvo/completion.h>

struct rcu_synchronize {
	struct rcu_head head;
	struct completion completion;
};

#define wait_rcu_gp(...) ({ \
	call_rcu_func_t __crcu_array[] = { __VA_ARGS__ }; \
	struct rcu_synchronize __rs_array[sizeof(__crcu_array) / sizeof(__crcu_array[0])]; \
	__wait_rcu_gp(false, sizeof(__crcu_array) / sizeof(__crcu_array[0]), __crcu_array, __rs_array); })
