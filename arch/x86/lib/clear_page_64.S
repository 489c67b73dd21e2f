/* SPDX-License-Identifier: GPL-2.0 */
/*
 * clear_page(page): zero 4096 bytes. The entry jumps to the variant chosen
 * at start-up.
 */
#include <asm/uaccess.h>

	.text
BOOT_SELECT_ENTRY clear_page, clear_page_orig

	.globl clear_page_rep
	.type clear_page_rep, @function
	.p2align 4
clear_page_rep:
	movl $4096/8, %ecx
	xorl %eax, %eax
	rep stosq
	ret
	.size clear_page_rep, . - clear_page_rep

	.globl clear_page_erms
	.type clear_page_erms, @function
	.p2align 4
clear_page_erms:
	movl $4096, %ecx
	xorl %eax, %eax
	rep stosb
	ret
	.size clear_page_erms, . - clear_page_erms

	.globl clear_page_orig
	.type clear_page_orig, @function
	.p2align 4
clear_page_orig:
	xorl %eax, %eax
	movl $4096/64, %ecx
	.p2align 4
1:	decl %ecx
	movq %rax, 0*8(%rdi)
	movq %rax, 1*8(%rdi)
	movq %rax, 2*8(%rdi)
	movq %rax, 3*8(%rdi)
	movq %rax, 4*8(%rdi)
	movq %rax, 5*8(%rdi)
	movq %rax, 6*8(%rdi)
	movq %rax, 7*8(%rdi)
	leaq 64(%rdi), %rdi
	jnz 1b
	ret
	.size clear_page_orig, . - clear_page_orig

	.section .note.GNU-stack, "", @progbits
