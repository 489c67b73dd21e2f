/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Single stores to user memory, private calling convention:
 *   in:  %rax  the value (its low n bytes are stored)
 *        %rcx  the user address
 *   out: %ecx  0 or -EFAULT
 *   clobbered: %rbx
 * The checked form of each size falls into its nocheck form once the
 * address passed the range check.
 */
#include <asm/uaccess.h>

#define EFAULT 14

.macro PUT_USER_FN n:req, store:req
	.globl __put_user_\n
	.type __put_user_\n, @function
	.p2align 4
__put_user_\n:
	movq task_size_max(%rip), %rbx
	.if \n > 1
	subq $(\n - 1), %rbx
	.endif
	cmpq %rbx, %rcx
	jae bad_put_user
	.globl __put_user_nocheck_\n
	.type __put_user_nocheck_\n, @function
__put_user_nocheck_\n:
	ASM_STAC
.Lstore_\@:
	\store
	xorl %ecx, %ecx
	ASM_CLAC
	ret
	_ASM_EXTABLE_UA(.Lstore_\@, bad_put_user_clac)
	.size __put_user_nocheck_\n, . - __put_user_nocheck_\n
	.size __put_user_\n, . - __put_user_\n
.endm

	.text
PUT_USER_FN 1, "movb %al, (%rcx)"
PUT_USER_FN 2, "movw %ax, (%rcx)"
PUT_USER_FN 4, "movl %eax, (%rcx)"
PUT_USER_FN 8, "movq %rax, (%rcx)"

	.type bad_put_user_clac, @function
bad_put_user_clac:
	ASM_CLAC
bad_put_user:
	movl $(-EFAULT), %ecx
	ret
	.size bad_put_user_clac, . - bad_put_user_clac

	.section .note.GNU-stack, "", @progbits
