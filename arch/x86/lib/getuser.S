/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Single loads from user memory, private calling convention:
 *   in:  %rax  the user address
 *   out: %rax  0 or -EFAULT
 *        %rdx  the value, zero-extended (0 after a failure)
 * Nothing else changes, so inline callers keep their registers.
 *
 * The checked forms compare the address against the user limit and mask
 * it with the comparison's result, so that a processor running ahead of a
 * failed check loads from address 0 rather than from kernel memory. The
 * nocheck forms, whose caller checked the range, stop speculation with a
 * barrier instead.
 */
#include <asm/uaccess.h>

#define EFAULT 14

/* %rdx = user limit - (n - 1); fails above it, masks %rax below it. */
.macro CHECK_RANGE n:req
	movq task_size_max(%rip), %rdx
	.if \n > 1
	subq $(\n - 1), %rdx
	.endif
	cmpq %rdx, %rax
	jae bad_get_user
	sbbq %rdx, %rdx
	andq %rdx, %rax
.endm

.macro GET_USER_FN name:req, n:req, check:req, load:req
	.globl \name
	.type \name, @function
	.p2align 4
\name:
	.if \check
	CHECK_RANGE \n
	.else
	ASM_BARRIER_NOSPEC
	.endif
	ASM_STAC
.Lload_\@:
	\load
	xorl %eax, %eax
	ASM_CLAC
	ret
	_ASM_EXTABLE_UA(.Lload_\@, bad_get_user_clac)
	.size \name, . - \name
.endm

	.text
GET_USER_FN __get_user_1, 1, 1, "movzbl (%rax), %edx"
GET_USER_FN __get_user_2, 2, 1, "movzwl (%rax), %edx"
GET_USER_FN __get_user_4, 4, 1, "movl (%rax), %edx"
GET_USER_FN __get_user_8, 8, 1, "movq (%rax), %rdx"
GET_USER_FN __get_user_nocheck_1, 1, 0, "movzbl (%rax), %edx"
GET_USER_FN __get_user_nocheck_2, 2, 0, "movzwl (%rax), %edx"
GET_USER_FN __get_user_nocheck_4, 4, 0, "movl (%rax), %edx"
GET_USER_FN __get_user_nocheck_8, 8, 0, "movq (%rax), %rdx"

	.type bad_get_user_clac, @function
bad_get_user_clac:
	ASM_CLAC
bad_get_user:
	xorl %edx, %edx
	movq $(-EFAULT), %rax
	ret
	.size bad_get_user_clac, . - bad_get_user_clac

	.section .note.GNU-stack, "", @progbits
