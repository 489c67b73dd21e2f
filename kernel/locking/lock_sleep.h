/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * What the sleeping locks need of the scheduler and of signals: sleep
 * states, whether a pending signal ends a sleep in a given state, and
 * whether a lock owner is running on a processor right now.
 */
#include <tarvo/sched.h>
#include <tarvo/percpu.h>

#ifndef TASK_WAKEKILL
#define TASK_WAKEKILL 0x00000100
#endif
#ifndef TASK_KILLABLE
#define TASK_KILLABLE (TASK_WAKEKILL | TASK_UNINTERRUPTIBLE)
#endif

extern "C" int signal_pending_state(unsigned int state, struct task_struct *p);

/*
 * Whether the owner runs on another processor, so that spinning on it may
 * pay. The scheduler does not yet say which task each processor runs; until
 * it does, nobody spins and contended lockers sleep at once.
 */
static inline bool lock_owner_on_cpu(struct task_struct *owner)
{
	return false;
}

static inline bool lock_need_resched(void) { return false; }

/* Ticks since boot, for waiters' time-outs; the tick does not run yet, so no time passes. */
static inline unsigned long lock_jiffies(void) { return 0; }

/* Real-time and deadline priorities are below 100. */
static inline bool lock_rt_task(struct task_struct *p) { return p->prio < 100; }

/* Sleep from a slow path that runs with preemption disabled. */
static inline void lock_schedule_preempt_disabled(void)
{
	preempt_enable();
	schedule();
	preempt_disable();
}
