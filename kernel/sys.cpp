// SPDX-License-Identifier: GPL-2.0
/*
 * Identity calls, at their least: the process id. Thread groups, name
 * spaces and the rest of the identity calls come with processes.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <asm/syscall.h>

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
