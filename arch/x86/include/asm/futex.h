/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Atomic operations on a user futex word. A fault never stops the kernel:
 * the access is covered by the exception table and the result is -EFAULT.
 */
#include <tarvo/types.h>
#include <tarvo/errno.h>
#include <tarvo/uaccess.h>
#include <asm/extable.h>

/* Compare-and-exchange; the value found is stored through uval. */
static inline int futex_atomic_cmpxchg_inatomic(u32 *uval, u32 __user *uaddr, u32 oldval, u32 newval)
{
	if (!access_ok(uaddr, sizeof(u32)))
		return -EFAULT;
	__uaccess_begin_nospec();
	asm goto("1: lock cmpxchgl %[n], %[m]\n" _ASM_EXTABLE_UA(1b, %l[fault])
		 : "+a"(oldval), [m] "+m"(*(u32 *)uaddr) : [n] "r"(newval) : "memory", "cc" : fault);
	user_access_end();
	*uval = oldval;
	return 0;
fault:
	user_access_end();
	return -EFAULT;
}

static inline int futex_atomic_load(u32 *val, u32 __user *uaddr)
{
	if (!access_ok(uaddr, sizeof(u32)))
		return -EFAULT;
	u32 v;
	__uaccess_begin_nospec();
	asm goto("1: movl %[m], %[v]\n" _ASM_EXTABLE_UA(1b, %l[fault])
		 : [v] "=r"(v) : [m] "m"(*(u32 *)uaddr) : "memory" : fault);
	user_access_end();
	*val = v;
	return 0;
fault:
	user_access_end();
	return -EFAULT;
}
