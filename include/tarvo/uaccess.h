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
#include <tarvo/errno.h>

/* Highest user address plus one page, with 4-level and 5-level paging. */
#define TASK_SIZE_MAX_L4 0x7ffffffff000UL
#define TASK_SIZE_MAX_L5 0xfffffffffff000UL

#ifndef TARVO_HOSTED
#include <asm/uaccess.h>
/* Set once at start-up from the paging mode the processor runs in. */
#define TASK_SIZE_MAX task_size_max
#elif !defined(TASK_SIZE_MAX)
#define TASK_SIZE_MAX TASK_SIZE_MAX_L4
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

/* 1 when all size bytes at from are zero, 0 when not, -EFAULT. */
int check_zeroed_user(const void __user *from, size_t size);
/* Length copied without the NUL (count when the buffer filled up without
 * one, and then no NUL is written), or -EFAULT. */
long strncpy_from_user(char *dst, const char __user *src, long count);
/* Length including the NUL; more than count when there is none within
 * count; 0 on a fault. */
long strnlen_user(const char __user *str, long count);

/* The same without sleeping on a page fault: a page that is not present
 * ends the access. 0 or -EFAULT for the copies. */
long copy_to_user_nofault(void __user *dst, const void *src, size_t size);
long strncpy_from_user_nofault(char *dst, const void __user *unsafe_addr, long count);
long strnlen_user_nofault(const void __user *unsafe_addr, long count);
}

#ifdef TARVO_HOSTED
/* Host builds: single accesses go through the block copies. */
#define get_user(x, ptr) ({ \
	__typeof__(*(ptr)) __gu_v; \
	int __gu_e = _copy_from_user(&__gu_v, (ptr), sizeof(__gu_v)) ? -EFAULT : 0; \
	(x) = __gu_e ? (__typeof__(*(ptr)))0 : __gu_v; \
	__gu_e; })
#define put_user(x, ptr) ({ \
	__typeof__(*(ptr)) __pu_v = (x); \
	_copy_to_user((ptr), &__pu_v, sizeof(__pu_v)) ? -EFAULT : 0; })
#define __get_user(x, ptr) get_user(x, ptr)
#define __put_user(x, ptr) put_user(x, ptr)
#endif

#if defined(__KERNEL__) && !defined(TARVO_HOSTED)
/* The hardened check of the kernel side of a copy whose length is only
 * known at run time (mm/usercopy.cpp). */
extern "C" void __check_object_size(const void *ptr, unsigned long n, bool to_user);
static __always_inline void check_object_size(const void *ptr, unsigned long n, bool to_user)
{
	if (!__builtin_constant_p(n))
		__check_object_size(ptr, n, to_user);
}
#else
static __always_inline void check_object_size(const void *ptr, unsigned long n, bool to_user) {}
#endif

static __always_inline __must_check unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	check_object_size(to, n, false);
	return _copy_from_user(to, from, n);
}

static __always_inline __must_check unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	check_object_size(from, n, true);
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
