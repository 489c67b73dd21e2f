// SPDX-License-Identifier: GPL-2.0
/*
 * Identity calls, at their least: the process id. Thread groups, name
 * spaces and the rest of the identity calls come with processes.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <asm/syscall.h>
#include <tarvo/entry-common.h>

SYSCALL_DEFINE0(getpid)
{
	return current->tgid;
}

extern "C" long __ia32_sys_getpid(const struct pt_regs *regs)
{
	return __do_sys_getpid();
}

SYSCALL_DEFINE0(gettid)
{
	return current->pid;
}

/* Process control, at its least: the options whose subsystems exist. */
SYSCALL_DEFINE5(prctl, int, option, unsigned long, arg2, unsigned long, arg3, unsigned long, arg4,
		unsigned long, arg5)
{
	switch (option) {
	case PR_SET_SYSCALL_USER_DISPATCH:
		return set_syscall_user_dispatch(arg2, arg3, arg4, (char __user *)arg5);
	default:
		return -EINVAL;
	}
}
