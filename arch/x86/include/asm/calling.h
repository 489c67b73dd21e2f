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
