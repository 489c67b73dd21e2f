/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Building and unwinding a pt_regs frame on entry. The entry stubs push an
 * error code (or zero) and then the vector; SAVE_REGS turns that into a
 * full frame with the vector in RSI, RESTORE_REGS undoes it up to the error
 * code, which the caller drops before IRET.
 */
.macro SAVE_REGS
	pushq %rsi
	movq 8(%rsp), %rsi		/* the vector, */
	movq %rdi, 8(%rsp)		/* its slot becomes RDI's */
	pushq %rdx
	pushq %rcx
	pushq %rax
	pushq %r8
	pushq %r9
	pushq %r10
	pushq %r11
	pushq %rbx
	pushq %rbp
	pushq %r12
	pushq %r13
	pushq %r14
	pushq %r15
.endm

.macro RESTORE_REGS
	popq %r15
	popq %r14
	popq %r13
	popq %r12
	popq %rbp
	popq %rbx
	popq %r11
	popq %r10
	popq %r9
	popq %r8
	popq %rax
	popq %rcx
	popq %rdx
	popq %rsi
	popq %rdi
.endm

/* Offsets into struct pt_regs. */
#define R15 0*8
#define R14 1*8
#define R13 2*8
#define R12 3*8
#define RBP 4*8
#define RBX 5*8
#define R11 6*8
#define R10 7*8
#define R9 8*8
#define R8 9*8
#define RAX 10*8
#define RCX 11*8
#define RDX 12*8
#define RSI 13*8
#define RDI 14*8
#define ORIG_RAX 15*8
#define RIP 16*8
#define CS 17*8
#define EFLAGS 18*8
#define RSP 19*8
#define SS 20*8
#define SIZEOF_PTREGS 21*8

/*
 * Complete a frame below the hardware words and orig_ax: rdi at the top,
 * r15 at the bottom, rax as given (the system-call entries store -ENOSYS).
 */
.macro PUSH_REGS rdx=%rdx rcx=%rcx rax=%rax save_di_si=1
	.if \save_di_si
	pushq %rdi
	pushq %rsi
	.endif
	pushq \rdx
	pushq \rcx
	pushq \rax
	pushq %r8
	pushq %r9
	pushq %r10
	pushq %r11
	pushq %rbx
	pushq %rbp
	pushq %r12
	pushq %r13
	pushq %r14
	pushq %r15
.endm

/* No user value survives in a register the C code might speculate on. */
.macro CLEAR_REGS
	xorl %esi, %esi
	xorl %edx, %edx
	xorl %ecx, %ecx
	xorl %r8d, %r8d
	xorl %r9d, %r9d
	xorl %r10d, %r10d
	xorl %r11d, %r11d
	xorl %ebx, %ebx
	xorl %ebp, %ebp
	xorl %r12d, %r12d
	xorl %r13d, %r13d
	xorl %r14d, %r14d
	xorl %r15d, %r15d
.endm

.macro PUSH_AND_CLEAR_REGS rdx=%rdx rcx=%rcx rax=%rax
	PUSH_REGS rdx=\rdx, rcx=\rcx, rax=\rax
	CLEAR_REGS
.endm

.macro POP_REGS
	popq %r15
	popq %r14
	popq %r13
	popq %r12
	popq %rbp
	popq %rbx
	popq %r11
	popq %r10
	popq %r9
	popq %r8
	popq %rax
	popq %rcx
	popq %rdx
	popq %rsi
	popq %rdi
.endm
