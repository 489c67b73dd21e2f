/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Access to user memory. Every bulk copy returns the number of bytes it
 * could NOT move (0 when everything was copied); a fault never stops the
 * kernel, it only shortens the copy. A range is refused whole, before any
 * access, when it does not lie below the top of the user address space.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

/* Highest user address plus one page, with 4-level paging. */
#ifndef TASK_SIZE_MAX
#define TASK_SIZE_MAX 0x7ffffffff000UL
#endif

static inline bool __access_ok(const void __user *ptr, unsigned long size)
{
	unsigned long limit = TASK_SIZE_MAX;
	return size <= limit && (unsigned long)ptr <= limit - size;
}
#define access_ok(addr, size) __access_ok((const void __user *)(addr), (size))

extern "C" {
/* Range-checked copies. A short copy from user memory zero-fills the rest
 * of the destination, so the kernel never keeps stale bytes. */
unsigned long _copy_from_user(void *to, const void __user *from, unsigned long n);
unsigned long _copy_to_user(void __user *to, const void *from, unsigned long n);
/* The copy routines behind them: no range check, no zero-filling. */
unsigned long raw_copy_from_user(void *to, const void __user *from, unsigned long n);
unsigned long raw_copy_to_user(void __user *to, const void *from, unsigned long n);
/* Bulk stores that bypass the cache; the flushcache form also writes the
 * destination back to memory. No range check. */
unsigned long __copy_user_nocache(void *dst, const void __user *src, unsigned size);
long __copy_user_flushcache(void *dst, const void __user *src, unsigned size);
unsigned long __clear_user(void __user *to, unsigned long n);
/* Usable where page faults must not sleep (interrupts, NMIs). */
unsigned long copy_from_user_nmi(void *to, const void __user *from, unsigned long n);
/* 0 or -EFAULT; never takes a page fault. */
long copy_from_user_nofault(void *dst, const void __user *src, size_t size);
/* Copies whose source may hold poisoned memory: a machine check shortens
 * the copy instead of stopping the kernel. */
unsigned long copy_mc_to_user(void __user *to, const void *from, unsigned len);
unsigned long copy_mc_to_kernel(void *to, const void *from, unsigned len);
/* Kernel-to-kernel copy whose destination is written back to memory. */
void __memcpy_flushcache(void *dst, const void *src, size_t cnt);
}

static __always_inline __must_check unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	return _copy_from_user(to, from, n);
}

static __always_inline __must_check unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	return _copy_to_user(to, from, n);
}

static __always_inline __must_check unsigned long __copy_from_user(void *to, const void __user *from, unsigned long n)
{
	return raw_copy_from_user(to, from, n);
}

static __always_inline __must_check unsigned long __copy_to_user(void __user *to, const void *from, unsigned long n)
{
	return raw_copy_to_user(to, from, n);
}

static __always_inline __must_check unsigned long clear_user(void __user *to, unsigned long n)
{
	if (!access_ok(to, n))
		return n;
	return __clear_user(to, n);
}

/*
 * Page-fault disabling: while disabled, a user access to a page that is not
 * present ends the copy at once instead of sleeping in the fault handler.
 * One count serves while one processor runs without preemption; it moves
 * into the task once tasks exist.
 */
inline int pagefault_disable_count;
static inline void pagefault_disable(void)
{
	pagefault_disable_count++;
	barrier();
}
static inline void pagefault_enable(void)
{
	barrier();
	pagefault_disable_count--;
}
static inline bool pagefault_disabled(void) { return pagefault_disable_count != 0; }
