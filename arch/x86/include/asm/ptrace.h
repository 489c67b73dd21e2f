/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

/* The register frame saved on entry; 168 bytes. */
struct pt_regs {
	unsigned long r15, r14, r13, r12, bp, bx;
	unsigned long r11, r10, r9, r8, ax, cx, dx, si, di;
	unsigned long orig_ax;
	unsigned long ip, cs, flags, sp, ss;
};
static_assert(sizeof(struct pt_regs) == 168);

static inline bool user_mode(const struct pt_regs *regs) { return regs->cs & 3; }

static inline unsigned long regs_return_value(const struct pt_regs *regs) { return regs->ax; }
static inline unsigned long instruction_pointer(const struct pt_regs *regs) { return regs->ip; }
static inline unsigned long user_stack_pointer(const struct pt_regs *regs) { return regs->sp; }
static inline bool v8086_mode(const struct pt_regs *regs) { return false; }
static inline bool user_64bit_mode(const struct pt_regs *regs) { return regs->cs == 0x33; }

#ifndef X86_EFLAGS_CF
#define X86_EFLAGS_CF 0x00000001
#endif
#ifndef X86_EFLAGS_TF
#define X86_EFLAGS_TF 0x00000100
#endif
#ifndef X86_EFLAGS_DF
#define X86_EFLAGS_DF 0x00000400
#endif
#ifndef X86_EFLAGS_RF
#define X86_EFLAGS_RF 0x00010000
#endif
#ifndef X86_EFLAGS_NT
#define X86_EFLAGS_NT 0x00004000
#endif
#ifndef X86_EFLAGS_IOPL
#define X86_EFLAGS_IOPL 0x00003000
#endif
#ifndef X86_EFLAGS_FIXED
#define X86_EFLAGS_FIXED 0x00000002
#endif

/* The user frame sits at the very top of a task's kernel stack. */
struct task_struct;
struct pt_regs *task_pt_regs(struct task_struct *task);
