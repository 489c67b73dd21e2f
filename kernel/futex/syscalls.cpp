// SPDX-License-Identifier: GPL-2.0
/* The futex system call: command decoding. */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <asm/syscall.h>
#include <tarvo/time.h>
#include <tarvo/ktime.h>
#include <tarvo/timekeeping.h>
#include "futex.h"

/* Commands that take a time-out in their fourth argument. */
static bool futex_cmd_has_timeout(int cmd)
{
	switch (cmd) {
	case FUTEX_WAIT:
	case FUTEX_LOCK_PI:
	case FUTEX_LOCK_PI2:
	case FUTEX_WAIT_BITSET:
	case FUTEX_WAIT_REQUEUE_PI:
		return true;
	}
	return false;
}

long do_futex(u32 __user *uaddr, int op, u32 val, void *timeout, u32 __user *uaddr2, u32 val2, u32 val3)
{
	unsigned int flags = 0;
	int cmd = op & FUTEX_CMD_MASK;

	if (!(op & FUTEX_PRIVATE_FLAG))
		flags |= FLAGS_SHARED;
	if (op & FUTEX_CLOCK_REALTIME) {
		flags |= FLAGS_CLOCKRT;
		if (cmd != FUTEX_WAIT_BITSET && cmd != FUTEX_WAIT_REQUEUE_PI && cmd != FUTEX_LOCK_PI2)
			return -ENOSYS;
	}

	switch (cmd) {
	case FUTEX_WAIT:
		val3 = FUTEX_BITSET_MATCH_ANY;
		[[fallthrough]];
	case FUTEX_WAIT_BITSET:
		return futex_wait(uaddr, flags, val, timeout, val3);
	case FUTEX_WAKE:
		val3 = FUTEX_BITSET_MATCH_ANY;
		[[fallthrough]];
	case FUTEX_WAKE_BITSET:
		return futex_wake(uaddr, flags, (int)val, val3);
	case FUTEX_REQUEUE:
		return futex_requeue(uaddr, flags, uaddr2, (int)val, (int)val2, nullptr, 0);
	case FUTEX_CMP_REQUEUE:
		return futex_requeue(uaddr, flags, uaddr2, (int)val, (int)val2, &val3, 0);
	case FUTEX_WAKE_OP:
		return futex_wake_op(uaddr, flags, uaddr2, (int)val, (int)val2, (int)val3);
	case FUTEX_LOCK_PI:
		flags |= FLAGS_CLOCKRT;
		return futex_lock_pi(uaddr, flags, timeout, 0);
	case FUTEX_LOCK_PI2:
		return futex_lock_pi(uaddr, flags, timeout, 0);
	case FUTEX_UNLOCK_PI:
		return futex_unlock_pi(uaddr, flags);
	case FUTEX_TRYLOCK_PI:
		return futex_lock_pi(uaddr, flags, nullptr, 1);
	case FUTEX_WAIT_REQUEUE_PI:
		val3 = FUTEX_BITSET_MATCH_ANY;
		return futex_wait_requeue_pi(uaddr, flags, val, timeout, val3, uaddr2);
	case FUTEX_CMP_REQUEUE_PI:
		return futex_requeue(uaddr, flags, uaddr2, (int)val, (int)val2, &val3, 1);
	}
	return -ENOSYS;
}

/*
 * A user time-out becomes an absolute time: FUTEX_WAIT's is relative to now
 * on the monotonic clock, the others are absolute on the clock the command
 * names.
 */
static int futex_init_timeout(int cmd, const struct timespec64 *ts, ktime_t *t)
{
	if (!timespec64_valid(ts))
		return -EINVAL;
	*t = timespec64_to_ktime(*ts);
	if (cmd == FUTEX_WAIT)
		*t = ktime_add_safe(ktime_get(), *t);
	return 0;
}

/*
 * The fourth argument is a time-out for waits and the second count (val2)
 * for the others. The time-out is a 64-bit timespec, or the 32-bit one of
 * the time32 entries.
 */
static long futex_call(u32 __user *uaddr, int op, u32 val, void __user *utime, u32 __user *uaddr2, u32 val3,
		       bool time32)
{
	int cmd = op & FUTEX_CMD_MASK;
	ktime_t t, *tp = nullptr;
	struct timespec64 ts;

	if (utime && futex_cmd_has_timeout(cmd)) {
		if (time32 ? get_old_timespec32(&ts, utime)
			   : get_timespec64(&ts, (const struct __kernel_timespec __user *)utime))
			return -EFAULT;
		int ret = futex_init_timeout(cmd, &ts, &t);
		if (ret)
			return ret;
		tp = &t;
	}
	u32 val2 = futex_cmd_has_timeout(cmd) ? 0 : (u32)(unsigned long)utime;

	return do_futex(uaddr, op, val, tp, uaddr2, val2, val3);
}

SYSCALL_DEFINE6(futex, u32 __user *, uaddr, int, op, u32, val, void __user *, utime, u32 __user *, uaddr2, u32, val3)
{
	return futex_call(uaddr, op, val, utime, uaddr2, val3, false);
}

/* The 32-bit entries: bx, cx, dx, si, di, bp, each 32 bits wide. */
#define IA32_UPTR(x) ((void __user *)(unsigned long)(u32)(x))

static long futex_call_ia32(const struct pt_regs *r, bool time32)
{
	return futex_call((u32 __user *)IA32_UPTR(r->bx), (int)r->cx, (u32)r->dx, IA32_UPTR(r->si),
			  (u32 __user *)IA32_UPTR(r->di), (u32)r->bp, time32);
}

extern "C" {
long __ia32_sys_futex(const struct pt_regs *r) { return futex_call_ia32(r, false); }
long __ia32_sys_futex_time32(const struct pt_regs *r) { return futex_call_ia32(r, true); }
long __x64_sys_futex_time32(const struct pt_regs *r)
{
	return futex_call((u32 __user *)r->di, (int)r->si, (u32)r->dx, (void __user *)r->r10,
			  (u32 __user *)r->r8, (u32)r->r9, true);
}
}
