/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* What task creation and exit need of the futex code. */
#include <tarvo/types.h>

struct task_struct;

extern "C" {
/* Fresh futex state for a new task. */
void futex_init_task(struct task_struct *tsk);
/* Exit: mark robust futexes the task still owns as owner-died and release its PI states. */
void futex_exit_release(struct task_struct *tsk);
void futex_exec_release(struct task_struct *tsk);
void futex_exit_recursive(struct task_struct *tsk);
long do_futex(u32 __user *uaddr, int op, u32 val, void *timeout, u32 __user *uaddr2, u32 val2, u32 val3);
}
