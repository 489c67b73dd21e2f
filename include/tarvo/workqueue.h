/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Work items, at their least until the work queues and their worker threads
 * exist: schedule_work runs the item at once in the caller's context. The
 * names and the pending semantics are the ones the real queues keep, so a
 * caller written against this header needs no change later. Callers must
 * therefore not schedule work while holding a lock that the work takes.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/list.h>

struct work_struct;
typedef void (*work_func_t)(struct work_struct *work);

#define WORK_STRUCT_PENDING 1UL	/* queued and not yet started */

struct work_struct {
	unsigned long data;
	struct list_head entry;
	work_func_t func;
};

#define __WORK_INITIALIZER(n, f) { 0, LIST_HEAD_INIT((n).entry), (f) }
#define DECLARE_WORK(n, f) struct work_struct n = __WORK_INITIALIZER(n, f)

static inline void INIT_WORK(struct work_struct *work, work_func_t func)
{
	work->data = 0;
	INIT_LIST_HEAD(&work->entry);
	work->func = func;
}

static inline bool work_pending(const struct work_struct *work)
{
	return READ_ONCE(work->data) & WORK_STRUCT_PENDING;
}

extern "C" {
/* True if the item was queued, false if it was already pending. */
bool schedule_work(struct work_struct *work);
/* Drops a pending run and waits for a running one; true if one was pending. */
bool cancel_work_sync(struct work_struct *work);
void flush_work(struct work_struct *work);
}
