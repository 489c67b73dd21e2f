/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Copies whose source may hold poisoned memory: (dst, src, len) in, the
 * bytes NOT copied out. A machine check (or a fault) while reading ends
 * the copy with the count at that point instead of stopping the kernel.
 */
#include <asm/uaccess.h>

	.text
/*
 * For processors whose string moves do not recover from machine checks:
 * bytes until the SOURCE is 8-byte aligned, then words, then bytes, so no
 * load crosses into a poisoned line it does not need. A fault on a store
 * (a user destination) finishes byte by byte in the C tail handler.
 */
	.globl copy_mc_fragile
	.type copy_mc_fragile, @function
	.p2align 4
copy_mc_fragile:
	cmpl $8, %edx
	jb .L_no_whole_words

	movl %esi, %ecx
	andl $7, %ecx
	jz .L_8byte_aligned
	subl $8, %ecx
	negl %ecx
	subl %ecx, %edx
.L_read_leading_bytes:
	movb (%rsi), %al
.L_write_leading_bytes:
	movb %al, (%rdi)
	incq %rsi
	incq %rdi
	decl %ecx
	jnz .L_read_leading_bytes

.L_8byte_aligned:
	movl %edx, %ecx
	andl $7, %edx
	shrl $3, %ecx
	jz .L_no_whole_words
.L_read_words:
	movq (%rsi), %r8
.L_write_words:
	movq %r8, (%rdi)
	addq $8, %rsi
	addq $8, %rdi
	decl %ecx
	jnz .L_read_words

.L_no_whole_words:
	andl %edx, %edx
	jz .L_done_memcpy_trap
	movl %edx, %ecx
.L_read_trailing_bytes:
	movb (%rsi), %al
.L_write_trailing_bytes:
	movb %al, (%rdi)
	incq %rsi
	incq %rdi
	decl %ecx
	jnz .L_read_trailing_bytes

.L_done_memcpy_trap:
	xorl %eax, %eax
.L_done:
	ret

	/* A read failed: what is left from here, a word counting whole. */
.E_read_words:
	shll $3, %ecx
.E_leading_bytes:
	addl %edx, %ecx
.E_trailing_bytes:
	movl %ecx, %eax
	jmp .L_done

	/* A store failed: the destination is user memory; try the rest one
	 * byte at a time. */
.E_write_words:
	shll $3, %ecx
	addl %edx, %ecx
	movl %ecx, %edx
	jmp copy_mc_fragile_handle_tail

	_ASM_EXTABLE_TYPE .L_read_leading_bytes, .E_leading_bytes, EX_TYPE_DEFAULT_MCE_SAFE
	_ASM_EXTABLE_TYPE .L_read_words, .E_read_words, EX_TYPE_DEFAULT_MCE_SAFE
	_ASM_EXTABLE_TYPE .L_read_trailing_bytes, .E_trailing_bytes, EX_TYPE_DEFAULT_MCE_SAFE
	_ASM_EXTABLE_TYPE .L_write_leading_bytes, .E_leading_bytes, EX_TYPE_DEFAULT
	_ASM_EXTABLE_TYPE .L_write_words, .E_write_words, EX_TYPE_DEFAULT
	_ASM_EXTABLE_TYPE .L_write_trailing_bytes, .E_trailing_bytes, EX_TYPE_DEFAULT
	.size copy_mc_fragile, . - copy_mc_fragile

/* One byte string move; on a machine check or a fault the count the move
 * had left is the result. */
	.globl copy_mc_enhanced_fast_string
	.type copy_mc_enhanced_fast_string, @function
	.p2align 4
copy_mc_enhanced_fast_string:
	movl %edx, %ecx
.L_copy:
	rep movsb
	xorl %eax, %eax
	ret
.E_copy:
	movq %rcx, %rax
	ret
	_ASM_EXTABLE_TYPE .L_copy, .E_copy, EX_TYPE_DEFAULT_MCE_SAFE
	.size copy_mc_enhanced_fast_string, . - copy_mc_enhanced_fast_string

	.section .note.GNU-stack, "", @progbits
