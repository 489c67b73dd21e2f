/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * System-call dispatch. Every call has an entry function that takes the
 * saved frame: __x64_sys_<name> for the 64-bit and x32 numberings,
 * __ia32_sys_<name> (or __ia32_compat_sys_<name>) for the 32-bit one.
 * Numbers whose call does not exist yet reach the "no such call" entry
 * and return -ENOSYS.
 */
#include <tarvo/types.h>
#include <tarvo/errno.h>
#include <asm/ptrace.h>

#define NR_syscalls 451
#define X32_NR_syscalls 548
#define IA32_NR_syscalls 451
#define __X32_SYSCALL_BIT 0x40000000

typedef long (*sys_call_ptr_t)(const struct pt_regs *);

extern "C" {
long __x64_sys_ni_syscall(const struct pt_regs *regs);
long __ia32_sys_ni_syscall(const struct pt_regs *regs);
long x64_sys_call(const struct pt_regs *regs, unsigned int nr);
long x32_sys_call(const struct pt_regs *regs, unsigned int nr);
long ia32_sys_call(const struct pt_regs *regs, unsigned int nr);
extern const sys_call_ptr_t sys_call_table[NR_syscalls];
extern const char *const sys_call_names[NR_syscalls];
}
extern bool x32_enabled;

/* Clamp an index that passed its bound check, also under speculation. */
static inline unsigned long array_index_nospec(unsigned long index, unsigned long size)
{
	unsigned long mask;
	asm volatile("cmp %1, %2; sbb %0, %0" : "=r"(mask) : "g"(size), "r"(index) : "cc");
	return index & mask;
}

static inline long syscall_get_nr(const struct pt_regs *regs) { return (int)regs->orig_ax; }
static inline long syscall_get_return_value(const struct pt_regs *regs) { return (long)regs->ax; }

/* Entry functions take their arguments from the frame, typed. */
#define __SC_ARG1(r) (r)->di
#define __SC_ARG2(r) (r)->si
#define __SC_ARG3(r) (r)->dx
#define __SC_ARG4(r) (r)->r10
#define __SC_ARG5(r) (r)->r8
#define __SC_ARG6(r) (r)->r9

#define SYSCALL_DEFINE0(name) \
	static long __do_sys_##name(void); \
	extern "C" long __x64_sys_##name(const struct pt_regs *regs) { return __do_sys_##name(); } \
	static long __do_sys_##name(void)
#define SYSCALL_DEFINE1(name, t1, a1) \
	static long __do_sys_##name(t1 a1); \
	extern "C" long __x64_sys_##name(const struct pt_regs *regs) { return __do_sys_##name((t1)__SC_ARG1(regs)); } \
	static long __do_sys_##name(t1 a1)
#define SYSCALL_DEFINE2(name, t1, a1, t2, a2) \
	static long __do_sys_##name(t1 a1, t2 a2); \
	extern "C" long __x64_sys_##name(const struct pt_regs *regs) \
	{ return __do_sys_##name((t1)__SC_ARG1(regs), (t2)__SC_ARG2(regs)); } \
	static long __do_sys_##name(t1 a1, t2 a2)
#define SYSCALL_DEFINE3(name, t1, a1, t2, a2, t3, a3) \
	static long __do_sys_##name(t1 a1, t2 a2, t3 a3); \
	extern "C" long __x64_sys_##name(const struct pt_regs *regs) \
	{ return __do_sys_##name((t1)__SC_ARG1(regs), (t2)__SC_ARG2(regs), (t3)__SC_ARG3(regs)); } \
	static long __do_sys_##name(t1 a1, t2 a2, t3 a3)
#define SYSCALL_DEFINE4(name, t1, a1, t2, a2, t3, a3, t4, a4) \
	static long __do_sys_##name(t1 a1, t2 a2, t3 a3, t4 a4); \
	extern "C" long __x64_sys_##name(const struct pt_regs *regs) \
	{ return __do_sys_##name((t1)__SC_ARG1(regs), (t2)__SC_ARG2(regs), (t3)__SC_ARG3(regs), (t4)__SC_ARG4(regs)); } \
	static long __do_sys_##name(t1 a1, t2 a2, t3 a3, t4 a4)
#define SYSCALL_DEFINE5(name, t1, a1, t2, a2, t3, a3, t4, a4, t5, a5) \
	static long __do_sys_##name(t1 a1, t2 a2, t3 a3, t4 a4, t5 a5); \
	extern "C" long __x64_sys_##name(const struct pt_regs *regs) \
	{ return __do_sys_##name((t1)__SC_ARG1(regs), (t2)__SC_ARG2(regs), (t3)__SC_ARG3(regs), (t4)__SC_ARG4(regs), \
				 (t5)__SC_ARG5(regs)); } \
	static long __do_sys_##name(t1 a1, t2 a2, t3 a3, t4 a4, t5 a5)
#define SYSCALL_DEFINE6(name, t1, a1, t2, a2, t3, a3, t4, a4, t5, a5, t6, a6) \
	static long __do_sys_##name(t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6); \
	extern "C" long __x64_sys_##name(const struct pt_regs *regs) \
	{ return __do_sys_##name((t1)__SC_ARG1(regs), (t2)__SC_ARG2(regs), (t3)__SC_ARG3(regs), (t4)__SC_ARG4(regs), \
				 (t5)__SC_ARG5(regs), (t6)__SC_ARG6(regs)); } \
	static long __do_sys_##name(t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6)

/* The 32-bit entry of a call whose arguments need no conversion: the
 * registers bx, cx, dx, si, di, bp carry them. */
#define COMPAT_SYSCALL_ARGS_IA32(r) (r)->bx, (r)->cx, (r)->dx, (r)->si, (r)->di, (r)->bp
