// SPDX-License-Identifier: GPL-2.0
/* The kernel-thread daemon. Requests to create threads come later; for now
 * it only exists, as process 2, and sleeps. */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>

struct task_struct *kthreadd_task;

extern "C" int kthreadd(void *unused)
{
	struct task_struct *tsk = current;
	tsk->flags |= PF_NO_SETAFFINITY;
	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		schedule();
	}
	return 0;
}
