/* SPDX-License-Identifier: GPL-2.0 */
/*
 * this_cpu_cmpxchg16b_emu: the per-CPU 16-byte compare-exchange for
 * processors without CMPXCHG16B, in that instruction's registers:
 *   %rsi       per-CPU offset of the 16 bytes (through %gs)
 *   %rdx:%rax  expected old value
 *   %rcx:%rbx  new value
 *   %al        1 when stored, 0 when memory differed (left unchanged)
 * Atomic against this processor only, with interrupts off: per-CPU data.
 */
	.text
	.globl this_cpu_cmpxchg16b_emu
	.type this_cpu_cmpxchg16b_emu, @function
	.p2align 4
this_cpu_cmpxchg16b_emu:
	pushfq
	cli
	cmpq %gs:(%rsi), %rax
	jne .Lnot_same
	cmpq %gs:8(%rsi), %rdx
	jne .Lnot_same
	movq %rbx, %gs:(%rsi)
	movq %rcx, %gs:8(%rsi)
	popfq
	movb $1, %al
	ret
.Lnot_same:
	popfq
	xorb %al, %al
	ret
	.size this_cpu_cmpxchg16b_emu, . - this_cpu_cmpxchg16b_emu

	.section .note.GNU-stack, "", @progbits
