/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Which system call a task is in: number, arguments and where it was made. */
#include <tarvo/types.h>
#include <uapi/tarvo/seccomp.h>

struct task_struct;

struct syscall_info {
	u64 sp;			/* user stack pointer */
	struct seccomp_data data;	/* nr is -1 outside a system call */
};

/* 0, or -EAGAIN when @target ran meanwhile or is running. */
int task_current_syscall(struct task_struct *target, struct syscall_info *info);
