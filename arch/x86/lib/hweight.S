/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Population counts for processors without POPCNT. They stand in for a
 * single instruction at their call sites, so every register but %rax
 * keeps its value.
 */
	.text
	.globl __sw_hweight32
	.type __sw_hweight32, @function
	.p2align 4
__sw_hweight32:
	pushq %rdx
	movl %edi, %eax			/* w */
	shrl %eax
	andl $0x55555555, %eax		/* (w >> 1) & 0x55555555 */
	movl %edi, %edx
	subl %eax, %edx			/* x = w - that */
	movl %edx, %eax
	shrl $2, %edx
	andl $0x33333333, %eax
	andl $0x33333333, %edx
	addl %edx, %eax			/* pairs summed into nibbles */
	movl %eax, %edx
	shrl $4, %eax
	addl %edx, %eax
	andl $0x0f0f0f0f, %eax		/* nibbles summed into bytes */
	imull $0x01010101, %eax, %eax	/* the top byte is the total */
	shrl $24, %eax
	popq %rdx
	ret
	.size __sw_hweight32, . - __sw_hweight32

	.globl __sw_hweight64
	.type __sw_hweight64, @function
	.p2align 4
__sw_hweight64:
	pushq %rdi
	pushq %rdx
	movq %rdi, %rdx
	shrq %rdx
	movabsq $0x5555555555555555, %rax
	andq %rdx, %rax
	subq %rax, %rdi
	movabsq $0x3333333333333333, %rdx
	movq %rdi, %rax
	shrq $2, %rdi
	andq %rdx, %rax
	andq %rdx, %rdi
	addq %rdi, %rax
	movq %rax, %rdi
	shrq $4, %rdi
	addq %rdi, %rax
	movabsq $0x0f0f0f0f0f0f0f0f, %rdx
	andq %rdx, %rax
	movabsq $0x0101010101010101, %rdx
	imulq %rdx, %rax
	shrq $56, %rax
	popq %rdx
	popq %rdi
	ret
	.size __sw_hweight64, . - __sw_hweight64

	.section .note.GNU-stack, "", @progbits
