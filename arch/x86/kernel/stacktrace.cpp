// SPDX-License-Identifier: GPL-2.0
/* Return addresses of kernel stacks (by the unwinder) and user stacks (by frame pointers). */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/stacktrace.h>
#include <tarvo/uaccess.h>
#include <asm/ptrace.h>
#include <asm/unwind.h>

void arch_stack_walk(stack_trace_consume_fn consume_entry, void *cookie, struct task_struct *task,
		     struct pt_regs *regs)
{
	struct unwind_state state;
	unsigned long addr;

	if (regs && !consume_entry(cookie, regs->ip))
		return;

	for (unwind_start(&state, task, regs, nullptr); !unwind_done(&state); unwind_next_frame(&state)) {
		addr = unwind_get_return_address(&state);
		if (!addr || !consume_entry(cookie, addr))
			break;
	}
}

int arch_stack_walk_reliable(stack_trace_consume_fn consume_entry, void *cookie, struct task_struct *task)
{
	struct unwind_state state;
	struct pt_regs *regs;
	unsigned long addr;

	for (unwind_start(&state, task, nullptr, nullptr); !unwind_done(&state) && !unwind_error(&state);
	     unwind_next_frame(&state)) {
		regs = unwind_get_entry_regs(&state, nullptr);
		if (regs) {
			/* The kernel part ends at the user frame. */
			if (user_mode(regs))
				return 0;
		}
		addr = unwind_get_return_address(&state);
		if (!addr)
			return -EINVAL;
		if (!consume_entry(cookie, addr))
			return -EINVAL;
	}
	if (unwind_error(&state))
		return -EINVAL;
	return 0;
}

struct stack_frame_user {
	const void __user *next_fp;
	unsigned long ret_addr;
};

#define USER_STACK_LIMIT 0x7ffffffff000UL

static int copy_stack_frame(const struct stack_frame_user __user *fp, struct stack_frame_user *frame)
{
	if ((unsigned long)fp + sizeof(*frame) > USER_STACK_LIMIT || (unsigned long)fp + sizeof(*frame) < (unsigned long)fp)
		return 0;
	return !copy_from_user(frame, fp, sizeof(*frame));
}

void arch_stack_walk_user(stack_trace_consume_fn consume_entry, void *cookie, const struct pt_regs *regs)
{
	const void __user *fp = (const void __user *)regs->bp;

	if (!consume_entry(cookie, regs->ip))
		return;
	for (;;) {
		struct stack_frame_user frame = {};

		if (!copy_stack_frame((const struct stack_frame_user __user *)fp, &frame))
			break;
		if ((unsigned long)fp < regs->sp)
			break;
		if (!frame.ret_addr)
			break;
		if (!consume_entry(cookie, frame.ret_addr))
			break;
		fp = frame.next_fp;
	}
}
