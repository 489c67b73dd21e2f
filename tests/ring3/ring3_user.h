/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * For code that runs in user mode under the ring-3 harness. Such a function
 * is copied into the test address space, so it must be self-contained: mark
 * it RING3_FN, call only always-inline helpers (these), and use no globals,
 * string constants or large structure copies (they would refer to the
 * kernel image). Shared data lives at RING3_DATA_BASE.
 */
#include <tarvo/types.h>
#include <tests/ring3/ring3.h>

#define RING3_FN __attribute__((__section__(".text.ring3"), __noinline__, __used__, __optimize__("no-jump-tables")))

static __always_inline long r3_syscall6(long nr, long a1, long a2, long a3, long a4, long a5, long a6)
{
	long ret;
	register long r10 asm("r10") = a4;
	register long r8 asm("r8") = a5;
	register long r9 asm("r9") = a6;
	asm volatile("syscall"
		     : "=a"(ret)
		     : "a"(nr), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
		     : "rcx", "r11", "memory");
	return ret;
}
static __always_inline long r3_syscall0(long nr) { return r3_syscall6(nr, 0, 0, 0, 0, 0, 0); }
static __always_inline long r3_syscall1(long nr, long a1) { return r3_syscall6(nr, a1, 0, 0, 0, 0, 0); }
static __always_inline long r3_syscall2(long nr, long a1, long a2) { return r3_syscall6(nr, a1, a2, 0, 0, 0, 0); }
static __always_inline long r3_syscall3(long nr, long a1, long a2, long a3) { return r3_syscall6(nr, a1, a2, a3, 0, 0, 0); }

static __always_inline void r3_report(long v) { r3_syscall1(RING3_SYS_BASE + RING3_SYS_REPORT, v); }
static __always_inline void r3_yield(void) { r3_syscall0(RING3_SYS_BASE + RING3_SYS_YIELD); }
[[noreturn]] static __always_inline void r3_exit(long v)
{
	r3_syscall1(RING3_SYS_BASE + RING3_SYS_EXIT, v);
	__builtin_unreachable();
}
static __always_inline volatile long *r3_data(void) { return (volatile long *)RING3_DATA_BASE; }
