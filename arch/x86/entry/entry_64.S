/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Exception and interrupt entry: one short stub per vector pushes the vector
 * (and a zero error code where the processor pushes none) and joins the
 * common path that saves a pt_regs frame and calls do_trap_common.
 */
#include <asm/page_types.h>
#include <asm/calling.h>
#include <asm/unwind_hints.h>

	.text
	.balign 16
	.globl irq_entries_start
irq_entries_start:
	.set vector, 0
	.rept 256
0:	.if vector < 32 && ((0x20027d00 >> vector) & 1)
	.else
	pushq $0
	.endif
	.if vector < 128
	pushq $vector
	.else
	pushq $(vector - 256)
	.endif
	jmp common_entry
	.fill 16 - (. - 0b), 1, 0xcc
	.set vector, vector + 1
	.endr

common_entry:
	/* Stack: vector, error code, hardware frame. */
	SAVE_REGS
	UNWIND_HINT_REGS
	cld
	testb $3, 17*8(%rsp)		/* CS of the interrupted context */
	jz 1f
	swapgs
1:	movzbq %sil, %rsi
	mov %rsp, %rdi
	call do_trap_common
	testb $3, 17*8(%rsp)
	jz 1f
	swapgs
1:	RESTORE_REGS
	UNWIND_HINT_IRET_REGS offset=8
	addq $8, %rsp
	UNWIND_HINT_IRET_REGS
	iretq
	UNWIND_HINT_UNDEFINED

/*
 * __switch_to_asm(prev, next): save the callee-saved registers of prev on
 * its stack, switch stacks, and return on next's.
 */
	.globl __switch_to_asm
__switch_to_asm:
	pushq %rbp
	pushq %rbx
	pushq %r12
	pushq %r13
	pushq %r14
	pushq %r15
	movq %rsp, TASK_threadsp(%rdi)
	movq TASK_threadsp(%rsi), %rsp
	popq %r15
	popq %r14
	popq %r13
	popq %r12
	popq %rbx
	popq %rbp
	jmp __switch_to

/*
 * A new task starts here: finish the switch, then call fn(arg) from the
 * callee-saved registers the creator left (rbx = fn, r12 = arg).
 */
	.globl ret_from_fork
ret_from_fork:
	UNWIND_HINT_END_OF_STACK
	movq %rax, %rdi
	call schedule_tail
	movq %r12, %rdi
	call *%rbx
	movl %eax, %edi
	call kthread_exit_from_fn
	ud2
