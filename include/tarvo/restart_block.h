/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * What an interrupted system call leaves for its own continuation. A call
 * that was cut short by a signal no handler takes returns
 * -ERESTART_RESTARTBLOCK; the way back to user mode turns it into the
 * restart_syscall call, which runs the task's restart function. A handler
 * that runs instead makes the call return -EINTR (the function is replaced
 * by do_no_restart_syscall before each sleep begins).
 */
#include <tarvo/types.h>
#include <tarvo/errno.h>
#include <tarvo/time64.h>

struct __kernel_timespec;
struct old_timespec32;

enum timespec_type {
	TT_NONE = 0,
	TT_NATIVE = 1,
	TT_COMPAT = 2,
};

struct restart_block {
	unsigned long arch_data;	/* the call was a 32-bit one */
	long (*fn)(struct restart_block *);
	union {
		struct {
			u32 __user *uaddr;
			u32 val;
			u32 flags;
			u32 bitset;
			u64 time;	/* absolute expiry, in ns */
		} futex;
		struct {
			clockid_t clockid;
			enum timespec_type type;
			union {
				struct __kernel_timespec __user *rmtp;
				struct old_timespec32 __user *compat_rmtp;
			};
			u64 expires;
		} nanosleep;
	};
};

extern "C" long do_no_restart_syscall(struct restart_block *parm);

/* Records the kind of the running call with the function; the result is
 * what the interrupted call returns. */
long set_restart_fn(struct restart_block *restart, long (*fn)(struct restart_block *));
