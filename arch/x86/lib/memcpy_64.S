/* SPDX-License-Identifier: GPL-2.0 */
/*
 * memcpy(dst, src, len): returns dst. The entry jumps to the variant
 * chosen at start-up: one byte string move on processors with enhanced
 * string moves, word then byte string moves where string moves are fast,
 * and 32-byte register blocks everywhere else.
 */
#include <asm/uaccess.h>

	.text
BOOT_SELECT_ENTRY __memcpy, memcpy_orig
	.globl memcpy
	.type memcpy, @function
	.set memcpy, __memcpy

	.globl memcpy_erms
	.type memcpy_erms, @function
	.p2align 4
memcpy_erms:
	movq %rdi, %rax
	movq %rdx, %rcx
	rep movsb
	ret
	.size memcpy_erms, . - memcpy_erms

	.globl memcpy_rep_good
	.type memcpy_rep_good, @function
	.p2align 4
memcpy_rep_good:
	movq %rdi, %rax
	movq %rdx, %rcx
	shrq $3, %rcx
	andl $7, %edx
	rep movsq
	movl %edx, %ecx
	rep movsb
	ret
	.size memcpy_rep_good, . - memcpy_rep_good

	.globl memcpy_orig
	.type memcpy_orig, @function
	.p2align 4
memcpy_orig:
	movq %rdi, %rax
	cmpq $0x20, %rdx
	jb .Lhandle_tail

	/* A load whose low address bits match a store just made to another
	 * address waits for it. When the source's low byte is below the
	 * destination's, copying from the end keeps loads clear of them. */
	cmp %dil, %sil
	jl .Lcopy_backward
	subq $0x20, %rdx
.Lcopy_forward_loop:
	subq $0x20, %rdx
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
	jae .Lcopy_forward_loop
	addl $0x20, %edx
	jmp .Lhandle_tail

.Lcopy_backward:
	addq %rdx, %rsi
	addq %rdx, %rdi
	subq $0x20, %rdx
.Lcopy_backward_loop:
	subq $0x20, %rdx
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
	jae .Lcopy_backward_loop
	addl $0x20, %edx
	subq %rdx, %rsi
	subq %rdx, %rdi

	/* 0..31 bytes: first and last pieces, which may overlap. */
.Lhandle_tail:
	cmpl $16, %edx
	jb .Lless_16bytes
	movq 0*8(%rsi), %r8
	movq 1*8(%rsi), %r9
	movq -2*8(%rsi, %rdx), %r10
	movq -1*8(%rsi, %rdx), %r11
	movq %r8, 0*8(%rdi)
	movq %r9, 1*8(%rdi)
	movq %r10, -2*8(%rdi, %rdx)
	movq %r11, -1*8(%rdi, %rdx)
	ret
.Lless_16bytes:
	cmpl $8, %edx
	jb .Lless_8bytes
	movq 0*8(%rsi), %r8
	movq -1*8(%rsi, %rdx), %r9
	movq %r8, 0*8(%rdi)
	movq %r9, -1*8(%rdi, %rdx)
	ret
.Lless_8bytes:
	cmpl $4, %edx
	jb .Lless_3bytes
	movl (%rsi), %ecx
	movl -4(%rsi, %rdx), %r8d
	movl %ecx, (%rdi)
	movl %r8d, -4(%rdi, %rdx)
	ret
.Lless_3bytes:
	subl $1, %edx
	jb .Lend
	movzbl (%rsi), %ecx
	jz .Lstore_1byte
	movzbq 1(%rsi), %r8
	movzbq (%rsi, %rdx), %r9
	movb %r8b, 1(%rdi)
	movb %r9b, (%rdi, %rdx)
.Lstore_1byte:
	movb %cl, (%rdi)
.Lend:
	ret
	.size memcpy_orig, . - memcpy_orig

	.section .note.GNU-stack, "", @progbits
