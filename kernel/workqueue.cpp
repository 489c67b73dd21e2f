// SPDX-License-Identifier: GPL-2.0
/*
 * Work items run at once, in the caller's context, until the work queues
 * with their worker threads exist. The pending bit keeps its meaning: it
 * is cleared when the function starts, and an item that schedules itself
 * while it runs (a worker that retries) runs again when the current run
 * returns, as on a real queue, but only a bounded number of times in a row
 * so that a worker that keeps failing cannot hold its caller forever; the
 * next schedule_work tries again. An item is not touched after its
 * function returns unless it queued itself again, so it may free itself.
 */
#include <tarvo/workqueue.h>
#include <tarvo/atomic.h>

#define WORK_MAX_RERUNS 32

#ifdef TARVO_HOSTED
#define WORK_PER_THREAD thread_local	/* host tests run several threads */
#else
#define WORK_PER_THREAD			/* one processor */
#endif

static WORK_PER_THREAD struct work_struct *running_work;
static WORK_PER_THREAD bool rerun_requested;

extern "C" bool schedule_work(struct work_struct *work)
{
	unsigned long old = __atomic_fetch_or(&work->data, WORK_STRUCT_PENDING, __ATOMIC_SEQ_CST);

	if (old & WORK_STRUCT_PENDING)
		return false;
	if (work == running_work) {
		rerun_requested = true;
		return true;
	}

	struct work_struct *outer = running_work;
	bool outer_rerun = rerun_requested;

	for (int runs = 0;; runs++) {
		running_work = work;
		rerun_requested = false;
		__atomic_store_n(&work->data, 0UL, __ATOMIC_SEQ_CST);
		work->func(work);
		if (!rerun_requested)
			break;
		if (runs == WORK_MAX_RERUNS) {
			__atomic_store_n(&work->data, 0UL, __ATOMIC_SEQ_CST);
			break;
		}
	}
	running_work = outer;
	rerun_requested = outer_rerun;
	return true;
}

extern "C" bool cancel_work_sync(struct work_struct *work)
{
	unsigned long old = __atomic_fetch_and(&work->data, ~WORK_STRUCT_PENDING, __ATOMIC_SEQ_CST);
	return old & WORK_STRUCT_PENDING;
}

extern "C" void flush_work(struct work_struct *work)
{
}
