/* SPDX-License-Identifier: GPL-2.0 */
/*
 * memmove(dst, src, len): returns dst; the areas may overlap. Three entry
 * points share one body and differ only in the forward path, which is all
 * that the string-move features change; the entry jumps to the one chosen
 * at start-up.
 */
#include <asm/uaccess.h>

	.text
BOOT_SELECT_ENTRY __memmove, memmove_orig
	.globl memmove
	.type memmove, @function
	.set memmove, __memmove

/* Forwards when src >= dst, or when the source ends at or below dst. */
.macro MEMMOVE_DIRECTION forward:req
	movq %rdi, %rax
	cmpq %rdi, %rsi
	jge \forward
	leaq (%rsi, %rdx), %r8
	cmpq %rdi, %r8
	jle \forward
	jmp .Lbackward
.endm

	.globl memmove_fsrm
	.type memmove_fsrm, @function
	.p2align 4
memmove_fsrm:
	MEMMOVE_DIRECTION .Lforward_fsrm
.Lforward_fsrm:
	movq %rdx, %rcx
	rep movsb
	ret
	.size memmove_fsrm, . - memmove_fsrm

	.globl memmove_erms
	.type memmove_erms, @function
	.p2align 4
memmove_erms:
	MEMMOVE_DIRECTION .Lforward_erms
.Lforward_erms:
	cmpq $0x20, %rdx
	jb .Lmove_tail
	movq %rdx, %rcx
	rep movsb
	ret
	.size memmove_erms, . - memmove_erms

	.globl memmove_orig
	.type memmove_orig, @function
	.p2align 4
memmove_orig:
	MEMMOVE_DIRECTION .Lforward_orig
.Lforward_orig:
	cmpq $0x20, %rdx
	jb .Lmove_tail
	/* Long moves between equally aligned areas: word string moves. */
	cmpq $680, %rdx
	jb .Lforward_blocks
	cmpb %dil, %sil
	jne .Lforward_blocks
	movq -8(%rsi, %rdx), %r11
	leaq -8(%rdi, %rdx), %r10
	movq %rdx, %rcx
	shrq $3, %rcx
	rep movsq
	movq %r11, (%r10)
	ret
.Lforward_blocks:
	subq $0x20, %rdx
1:	subq $0x20, %rdx
	movq 0*8(%rsi), %r8
	movq 1*8(%rsi), %r9
	movq 2*8(%rsi), %r10
	movq 3*8(%rsi), %r11
	leaq 4*8(%rsi), %rsi
	movq %r8, 0*8(%rdi)
	movq %r9, 1*8(%rdi)
	movq %r10, 2*8(%rdi)
	movq %r11, 3*8(%rdi)
	leaq 4*8(%rdi), %rdi
	jae 1b
	addl $0x20, %edx
	jmp .Lmove_tail

.Lbackward:
	cmpq $0x20, %rdx
	jb .Lmove_tail
	cmpq $680, %rdx
	jb .Lbackward_blocks
	cmpb %dil, %sil
	jne .Lbackward_blocks
	movq (%rsi), %r11
	movq %rdi, %r10
	leaq -8(%rsi, %rdx), %rsi
	leaq -8(%rdi, %rdx), %rdi
	movq %rdx, %rcx
	shrq $3, %rcx
	std
	rep movsq
	cld
	movq %r11, (%r10)
	ret
.Lbackward_blocks:
	addq %rdx, %rsi
	addq %rdx, %rdi
	subq $0x20, %rdx
2:	subq $0x20, %rdx
	movq -1*8(%rsi), %r8
	movq -2*8(%rsi), %r9
	movq -3*8(%rsi), %r10
	movq -4*8(%rsi), %r11
	leaq -4*8(%rsi), %rsi
	movq %r8, -1*8(%rdi)
	movq %r9, -2*8(%rdi)
	movq %r10, -3*8(%rdi)
	movq %r11, -4*8(%rdi)
	leaq -4*8(%rdi), %rdi
	jae 2b
	addl $0x20, %edx
	subq %rdx, %rsi
	subq %rdx, %rdi

	/* 0..31 bytes: every load comes before every store, so overlap in
	 * either direction is harmless. */
.Lmove_tail:
	cmpl $16, %edx
	jb 3f
	movq 0*8(%rsi), %r8
	movq 1*8(%rsi), %r9
	movq -2*8(%rsi, %rdx), %r10
	movq -1*8(%rsi, %rdx), %r11
	movq %r8, 0*8(%rdi)
	movq %r9, 1*8(%rdi)
	movq %r10, -2*8(%rdi, %rdx)
	movq %r11, -1*8(%rdi, %rdx)
	ret
3:	cmpl $8, %edx
	jb 4f
	movq (%rsi), %r8
	movq -8(%rsi, %rdx), %r9
	movq %r8, (%rdi)
	movq %r9, -8(%rdi, %rdx)
	ret
4:	cmpl $4, %edx
	jb 5f
	movl (%rsi), %r8d
	movl -4(%rsi, %rdx), %r9d
	movl %r8d, (%rdi)
	movl %r9d, -4(%rdi, %rdx)
	ret
5:	cmpl $2, %edx
	jb 6f
	movw (%rsi), %r8w
	movw -2(%rsi, %rdx), %r9w
	movw %r8w, (%rdi)
	movw %r9w, -2(%rdi, %rdx)
	ret
6:	testl %edx, %edx
	jz 7f
	movb (%rsi), %r8b
	movb %r8b, (%rdi)
7:	ret
	.size memmove_orig, . - memmove_orig

	.section .note.GNU-stack, "", @progbits
