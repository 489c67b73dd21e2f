/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Tasks Trace RCU read side: a per-task nesting count. A grace period that
 * finds a task inside a section marks it; the task's outermost unlock then
 * reports that it has left.
 */
#include <tarvo/rcupdate.h>
#include <tarvo/sched.h>

static inline void rcu_read_lock_trace(void)
{
	struct task_struct *t = current;

	WRITE_ONCE(t->trc_reader_nesting, t->trc_reader_nesting + 1);
	barrier();
}

static inline void rcu_read_unlock_trace(void)
{
	struct task_struct *t = current;
	int nesting = t->trc_reader_nesting - 1;

	barrier();
	WRITE_ONCE(t->trc_reader_nesting, nesting);
	if (likely(!READ_ONCE(t->trc_reader_special)) || nesting)
		return;
	rcu_read_unlock_trace_special(t);
}

static inline bool rcu_read_lock_trace_held(void) { return current->trc_reader_nesting > 0; }
