// SPDX-License-Identifier: GPL-2.0
/*
 * System calls turned into SIGSYS: a thread that asked for it has every
 * call made outside its allowed code range (and, with a selector byte,
 * only while the byte says "block") rolled back and reported as a signal
 * for its own handler to carry out.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/uaccess.h>
#include <tarvo/entry-common.h>
#include <asm/ptrace.h>

#define SYSCALL_DISPATCH_FILTER_ALLOW 0
#define SYSCALL_DISPATCH_FILTER_BLOCK 1
#define AUDIT_ARCH_X86_64 0xc000003eU
#define AUDIT_ARCH_I386 0x40000003U
#define USER_SPACE_TOP 0x7ffffffff000UL

/* Signal returns from the vDSO's trampoline always run: there is no
 * 64-bit vDSO yet, so none is one. */
static bool arch_syscall_is_vdso_sigreturn(struct pt_regs *regs)
{
	return false;
}

static void trigger_sigsys(struct pt_regs *regs)
{
	struct task_struct *t = current;
	force_sig_fault(SIGSYS, SYS_USER_DISPATCH, (void __user *)regs->ip);
	t->sig_record.syscall = (int)regs->orig_ax;
	t->sig_record.arch = (t->thread_info.status & TS_COMPAT) ? AUDIT_ARCH_I386 : AUDIT_ARCH_X86_64;
}

extern "C" bool syscall_user_dispatch(struct pt_regs *regs)
{
	struct syscall_user_dispatch *sd = &current->syscall_dispatch;

	if (regs->ip - sd->offset < sd->len)
		return false;
	if (arch_syscall_is_vdso_sigreturn(regs))
		return false;
	if (sd->selector) {
		char state;
		if (_copy_from_user(&state, sd->selector, 1)) {
			force_sig(SIGSEGV);
			return true;
		}
		if (state == SYSCALL_DISPATCH_FILTER_ALLOW)
			return false;
		if (state != SYSCALL_DISPATCH_FILTER_BLOCK) {
			force_sig(SIGSYS);
			return true;
		}
	}
	sd->on_dispatch = true;
	/* The registers as they were before the call. */
	regs->ax = regs->orig_ax;
	trigger_sigsys(regs);
	return true;
}

extern "C" int set_syscall_user_dispatch(unsigned long mode, unsigned long offset, unsigned long len,
					 char __user *selector)
{
	struct task_struct *t = current;

	switch (mode) {
	case PR_SYS_DISPATCH_OFF:
		if (offset || len || selector)
			return -EINVAL;
		break;
	case PR_SYS_DISPATCH_ON:
		if (offset && offset + len <= offset)
			return -EINVAL;
		if (selector && (unsigned long)selector >= USER_SPACE_TOP)
			return -EFAULT;
		break;
	default:
		return -EINVAL;
	}

	t->syscall_dispatch.selector = selector;
	t->syscall_dispatch.offset = offset;
	t->syscall_dispatch.len = len;
	t->syscall_dispatch.on_dispatch = false;
	if (mode == PR_SYS_DISPATCH_ON)
		t->thread_info.syscall_work |= SYSCALL_WORK_SYSCALL_USER_DISPATCH;
	else
		t->thread_info.syscall_work &= ~SYSCALL_WORK_SYSCALL_USER_DISPATCH;
	return 0;
}
