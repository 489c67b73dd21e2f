/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Per-task entry state: the work flags looked at on every return to user
 * mode, the status word and the system-call work word.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/bitops.h>

#define TIF_NOTIFY_RESUME 1	/* resume work pending (task work, rseq, ...) */
#define TIF_SIGPENDING 2	/* a signal is pending */
#define TIF_NEED_RESCHED 3	/* rescheduling necessary */
#define TIF_USER_RETURN_NOTIFY 11	/* user-return notifiers are armed */
#define TIF_UPROBE 12
#define TIF_PATCH_PENDING 13
#define TIF_NEED_FPU_LOAD 14
#define TIF_NOTIFY_SIGNAL 17
#define TIF_POLLING_NRFLAG 21	/* idle loop polls need-resched: no interrupt needed */
#define TIF_IO_BITMAP 22

#define _TIF_NOTIFY_RESUME (1UL << TIF_NOTIFY_RESUME)
#define _TIF_SIGPENDING (1UL << TIF_SIGPENDING)
#define _TIF_NEED_RESCHED (1UL << TIF_NEED_RESCHED)
#define _TIF_USER_RETURN_NOTIFY (1UL << TIF_USER_RETURN_NOTIFY)
#define _TIF_UPROBE (1UL << TIF_UPROBE)
#define _TIF_PATCH_PENDING (1UL << TIF_PATCH_PENDING)
#define _TIF_NEED_FPU_LOAD (1UL << TIF_NEED_FPU_LOAD)
#define _TIF_NOTIFY_SIGNAL (1UL << TIF_NOTIFY_SIGNAL)
#define _TIF_IO_BITMAP (1UL << TIF_IO_BITMAP)
#define _TIF_POLLING_NRFLAG (1UL << TIF_POLLING_NRFLAG)

/* Work that keeps the return-to-user loop going. */
#define EXIT_TO_USER_MODE_WORK \
	(_TIF_SIGPENDING | _TIF_NOTIFY_RESUME | _TIF_UPROBE | _TIF_NEED_RESCHED | _TIF_PATCH_PENDING | \
	 _TIF_NOTIFY_SIGNAL)

#define TS_COMPAT 0x0002	/* a 32-bit system call is running */
#define TS_I386_REGS_POKED 0x0004	/* a debugger changed the 32-bit registers */

enum syscall_work_bit {
	SYSCALL_WORK_BIT_SECCOMP,
	SYSCALL_WORK_BIT_SYSCALL_TRACEPOINT,
	SYSCALL_WORK_BIT_SYSCALL_TRACE,
	SYSCALL_WORK_BIT_SYSCALL_EMU,
	SYSCALL_WORK_BIT_SYSCALL_AUDIT,
	SYSCALL_WORK_BIT_SYSCALL_USER_DISPATCH,
	SYSCALL_WORK_BIT_SYSCALL_EXIT_TRAP,
};
#define SYSCALL_WORK_SECCOMP (1UL << SYSCALL_WORK_BIT_SECCOMP)
#define SYSCALL_WORK_SYSCALL_TRACEPOINT (1UL << SYSCALL_WORK_BIT_SYSCALL_TRACEPOINT)
#define SYSCALL_WORK_SYSCALL_TRACE (1UL << SYSCALL_WORK_BIT_SYSCALL_TRACE)
#define SYSCALL_WORK_SYSCALL_EMU (1UL << SYSCALL_WORK_BIT_SYSCALL_EMU)
#define SYSCALL_WORK_SYSCALL_AUDIT (1UL << SYSCALL_WORK_BIT_SYSCALL_AUDIT)
#define SYSCALL_WORK_SYSCALL_USER_DISPATCH (1UL << SYSCALL_WORK_BIT_SYSCALL_USER_DISPATCH)
#define SYSCALL_WORK_SYSCALL_EXIT_TRAP (1UL << SYSCALL_WORK_BIT_SYSCALL_EXIT_TRAP)
#define SYSCALL_WORK_ENTER 0x3fUL
#define SYSCALL_WORK_EXIT 0x76UL

struct thread_info {
	unsigned long flags;	/* TIF_* */
	unsigned long syscall_work;	/* SYSCALL_WORK_* */
	u32 status;	/* TS_* */
};

/* The pending signal as a fault handler reports it, until signal
 * delivery exists: the last one forced on the task wins. */
struct entry_sig_record {
	int signo;
	int code;
	int trapno;
	unsigned long addr;
	unsigned long error_code;
	int syscall;		/* SIGSYS: the call and its architecture */
	unsigned int arch;
};
