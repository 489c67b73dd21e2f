/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Bulk copies between kernel and user memory. A fault stops the copy at the
 * faulting byte; the count of bytes not copied is returned.
 */
	.text
	.globl raw_copy_from_user, raw_copy_to_user, rep_movs_alternative
raw_copy_from_user:
raw_copy_to_user:
rep_movs_alternative:
	mov %rdx, %rcx
1:	rep movsb
2:	mov %rcx, %rax
	ret

	.pushsection "__ex_table", "a"
	.balign 4
	.long 1b - .
	.long 2b - .
	.long 1
	.popsection

	.section .note.GNU-stack, "", @progbits
