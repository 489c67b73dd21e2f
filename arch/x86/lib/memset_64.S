/* SPDX-License-Identifier: GPL-2.0 */
/*
 * memset(dst, c, len): returns dst. The entry jumps to the variant chosen
 * at start-up: one byte string store, word then byte string stores, or
 * 64-byte blocks of word stores.
 */
#include <asm/uaccess.h>

	.text
BOOT_SELECT_ENTRY __memset, memset_orig
	.globl memset
	.type memset, @function
	.set memset, __memset

	.globl memset_erms
	.type memset_erms, @function
	.p2align 4
memset_erms:
	movq %rdi, %r9
	movl %esi, %eax
	movq %rdx, %rcx
	rep stosb
	movq %r9, %rax
	ret
	.size memset_erms, . - memset_erms

	.globl memset_rep_good
	.type memset_rep_good, @function
	.p2align 4
memset_rep_good:
	movq %rdi, %r9
	movzbl %sil, %eax
	movabs $0x0101010101010101, %r8
	imulq %r8, %rax
	movq %rdx, %rcx
	shrq $3, %rcx
	rep stosq
	movl %edx, %ecx
	andl $7, %ecx
	rep stosb
	movq %r9, %rax
	ret
	.size memset_rep_good, . - memset_rep_good

	.globl memset_orig
	.type memset_orig, @function
	.p2align 4
memset_orig:
	movq %rdi, %r10
	movzbl %sil, %ecx
	movabs $0x0101010101010101, %rax
	imulq %rcx, %rax

	movl %edi, %r9d
	andl $7, %r9d
	jnz .Lbad_alignment
.Lafter_bad_alignment:
	movq %rdx, %rcx
	shrq $6, %rcx
	jz .Lhandle_tail
	.p2align 4
.Lloop_64:
	decq %rcx
	movq %rax, 0*8(%rdi)
	movq %rax, 1*8(%rdi)
	movq %rax, 2*8(%rdi)
	movq %rax, 3*8(%rdi)
	movq %rax, 4*8(%rdi)
	movq %rax, 5*8(%rdi)
	movq %rax, 6*8(%rdi)
	movq %rax, 7*8(%rdi)
	leaq 64(%rdi), %rdi
	jnz .Lloop_64

.Lhandle_tail:
	movl %edx, %ecx
	andl $0x38, %ecx
	jz .Lhandle_7
	shrl $3, %ecx
.Lloop_8:
	decl %ecx
	movq %rax, (%rdi)
	leaq 8(%rdi), %rdi
	jnz .Lloop_8
.Lhandle_7:
	andl $7, %edx
	jz .Lende
.Lloop_1:
	decl %edx
	movb %al, (%rdi)
	leaq 1(%rdi), %rdi
	jnz .Lloop_1
.Lende:
	movq %r10, %rax
	ret

	/* Up to 7 bytes go one at a time; longer ones start with one
	 * unaligned word and continue from the next 8-byte boundary. */
.Lbad_alignment:
	cmpq $7, %rdx
	jbe .Lhandle_7
	movq %rax, (%rdi)
	movq $8, %r8
	subq %r9, %r8
	addq %r8, %rdi
	subq %r8, %rdx
	jmp .Lafter_bad_alignment
	.size memset_orig, . - memset_orig

	.section .note.GNU-stack, "", @progbits
