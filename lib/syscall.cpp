// SPDX-License-Identifier: GPL-2.0
/* Which system call a task is in, with its arguments, read from its saved user registers. */
#include <tarvo/kernel.h>
#ifndef TARVO_HOSTED
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/string.h>
#include <tarvo/syscall_info.h>
#include <asm/ptrace.h>
#include <tarvo/thread_info.h>

static int collect_syscall(struct task_struct *target, struct syscall_info *info)
{
	memset(info, 0, sizeof(*info));
	/* An exiting task has no stack to read. */
	if (!target->stack) {
		info->data.nr = -1;
		return 0;
	}
	struct pt_regs *regs = task_pt_regs(target);
	info->sp = regs->sp;
	info->data.instruction_pointer = regs->ip;
	info->data.nr = (int)regs->orig_ax;
	if (info->data.nr == -1)
		return 0;
	if (task_thread_info(target)->status & TS_COMPAT) {
		const u64 args[6] = { (u32)regs->bx, (u32)regs->cx, (u32)regs->dx,
				      (u32)regs->si, (u32)regs->di, (u32)regs->bp };
		memcpy(info->data.args, args, sizeof(args));
	} else {
		const u64 args[6] = { regs->di, regs->si, regs->dx, regs->r10, regs->r8, regs->r9 };
		memcpy(info->data.args, args, sizeof(args));
	}
	return 0;
}

int task_current_syscall(struct task_struct *target, struct syscall_info *info)
{
	if (target == current)
		return collect_syscall(target, info);

	unsigned int state = READ_ONCE(target->__state);
	if (unlikely(!state))
		return -EAGAIN;
	unsigned long ncsw = wait_task_inactive(target, state);
	if (unlikely(!ncsw) || unlikely(collect_syscall(target, info)) ||
	    unlikely(wait_task_inactive(target, state) != ncsw))
		return -EAGAIN;
	return 0;
}
#endif
