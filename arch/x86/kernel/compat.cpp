// SPDX-License-Identifier: GPL-2.0
#include <tarvo/kernel.h>
#include <tarvo/uio.h>
#include <tarvo/sched.h>
#include <tarvo/time.h>
#include <asm/ptrace.h>
#include <asm/syscall.h>

/* The 32-bit entries mark the running call on the thread. */
bool in_ia32_syscall(void)
{
	return current_thread_info()->status & TS_COMPAT;
}

/* An x32 call carries its marker bit in the saved number; a frame with no
 * call in it (-1) is not one. */
bool in_x32_syscall(void)
{
	long nr = (long)task_pt_regs(current)->orig_ax;

	return !in_ia32_syscall() && nr >= 0 && (nr & __X32_SYSCALL_BIT);
}

bool in_compat_syscall(void)
{
	return in_ia32_syscall() || in_x32_syscall();
}
