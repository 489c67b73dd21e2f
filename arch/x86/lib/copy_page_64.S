/* SPDX-License-Identifier: GPL-2.0 */
/*
 * copy_page(to, from): copy 4096 bytes. The entry jumps to the variant
 * chosen at start-up: 512 word string moves where string moves are fast,
 * else 64-byte register blocks that prefetch the source ahead.
 */
#include <asm/uaccess.h>

	.text
BOOT_SELECT_ENTRY copy_page, copy_page_regs

	.globl copy_page_rep
	.type copy_page_rep, @function
	.p2align 4
copy_page_rep:
	movl $4096/8, %ecx
	rep movsq
	ret
	.size copy_page_rep, . - copy_page_rep

	.globl copy_page_regs
	.type copy_page_regs, @function
	.p2align 4
copy_page_regs:
	pushq %rbx
	pushq %r12
	/* The last five blocks need no prefetch: it would reach past the
	 * end of the source page. */
	movl $(4096/64) - 5, %ecx
	.p2align 4
.Lloop64:
	prefetcht0 5*64(%rsi)
	decl %ecx
	movq 0x8*0(%rsi), %rax
	movq 0x8*1(%rsi), %rbx
	movq 0x8*2(%rsi), %rdx
	movq 0x8*3(%rsi), %r8
	movq 0x8*4(%rsi), %r9
	movq 0x8*5(%rsi), %r10
	movq 0x8*6(%rsi), %r11
	movq 0x8*7(%rsi), %r12
	movq %rax, 0x8*0(%rdi)
	movq %rbx, 0x8*1(%rdi)
	movq %rdx, 0x8*2(%rdi)
	movq %r8, 0x8*3(%rdi)
	movq %r9, 0x8*4(%rdi)
	movq %r10, 0x8*5(%rdi)
	movq %r11, 0x8*6(%rdi)
	movq %r12, 0x8*7(%rdi)
	leaq 64(%rsi), %rsi
	leaq 64(%rdi), %rdi
	jnz .Lloop64

	movl $5, %ecx
	.p2align 4
.Lloop2:
	decl %ecx
	movq 0x8*0(%rsi), %rax
	movq 0x8*1(%rsi), %rbx
	movq 0x8*2(%rsi), %rdx
	movq 0x8*3(%rsi), %r8
	movq 0x8*4(%rsi), %r9
	movq 0x8*5(%rsi), %r10
	movq 0x8*6(%rsi), %r11
	movq 0x8*7(%rsi), %r12
	movq %rax, 0x8*0(%rdi)
	movq %rbx, 0x8*1(%rdi)
	movq %rdx, 0x8*2(%rdi)
	movq %r8, 0x8*3(%rdi)
	movq %r9, 0x8*4(%rdi)
	movq %r10, 0x8*5(%rdi)
	movq %r11, 0x8*6(%rdi)
	movq %r12, 0x8*7(%rdi)
	leaq 64(%rdi), %rdi
	leaq 64(%rsi), %rsi
	jnz .Lloop2

	popq %r12
	popq %rbx
	ret
	.size copy_page_regs, . - copy_page_regs

	.section .note.GNU-stack, "", @progbits
