/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Context tracking: per processor, whether it runs kernel, user, idle or
 * guest code, and whether RCU is watching it, in one atomic state word
 * (context in bits 0-1, an RCU counter that is odd in units of 4 while RCU
 * watches).
 */
#include <tarvo/types.h>
#include <tarvo/atomic.h>
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>

enum ctx_state {
	CONTEXT_DISABLED = -1,
	CONTEXT_KERNEL = 0,
	CONTEXT_IDLE = 1,
	CONTEXT_USER = 2,
	CONTEXT_GUEST = 3,
};

#define CT_STATE_MASK 3
#define RCU_DYNTICKS_IDX 4
#define DYNTICK_IRQ_NONIDLE ((LONG_MAX / 2) + 1)

struct context_tracking {
	bool active;
	int recursion;
	atomic_t state;
	long dynticks_nesting;
	long dynticks_nmi_nesting;
};

DECLARE_PER_CPU(struct context_tracking, context_tracking);
/* Non-zero while any processor tracks user/kernel transitions: the number
 * of processors that do. */
extern int context_tracking_key;

static inline bool context_tracking_enabled(void) { return READ_ONCE(context_tracking_key); }
static inline int ct_state(void)
{
	return context_tracking_enabled() ? (atomic_read(&this_cpu_ptr(&context_tracking)->state) & CT_STATE_MASK) : CONTEXT_DISABLED;
}
static inline bool rcu_is_watching_ct(void)
{
	return atomic_read(&this_cpu_ptr(&context_tracking)->state) & RCU_DYNTICKS_IDX;
}

extern "C" {
void ct_cpu_track_user(int cpu);
void __ct_user_enter(enum ctx_state state);
void __ct_user_exit(enum ctx_state state);
void ct_irq_enter(void);
void ct_irq_exit(void);
void ct_nmi_enter(void);
void ct_nmi_exit(void);
void ct_idle_enter(void);
void ct_idle_exit(void);
void ct_user_enter(enum ctx_state state);
void ct_user_exit(enum ctx_state state);
}
