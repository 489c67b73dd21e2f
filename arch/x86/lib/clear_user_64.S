/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Clearing user memory: (address, count) in, the count of bytes NOT
 * cleared out. The caller has checked the range and opened the window;
 * clear_user_select jumps to the variant chosen at start-up.
 */
#include <asm/uaccess.h>

	.text
BOOT_SELECT_ENTRY clear_user_select, clear_user_original

/* Words, then bytes. A fault in the word loop reports the words left
 * times 8 plus the odd bytes, in the byte loop the bytes left. */
	.globl clear_user_original
	.type clear_user_original, @function
	.p2align 4
clear_user_original:
	movq %rsi, %rcx
	andl $7, %esi
	shrq $3, %rcx
	jz .Lrest
	xorl %eax, %eax
	.p2align 4
.Lqwords:
0:	movq %rax, (%rdi)
	leaq 8(%rdi), %rdi
	decq %rcx
	jnz .Lqwords
.Lrest:
	testl %esi, %esi
	jz .Lclear_done
	movl %esi, %ecx
1:	movb $0, (%rdi)
	incq %rdi
	decl %ecx
	jnz 1b
.Lclear_done:
	movq %rcx, %rax
	ret

	.pushsection .fixup, "ax"
2:	leaq (%rsi, %rcx, 8), %rax
	ret
3:	movq %rcx, %rax
	ret
	.popsection
	_ASM_EXTABLE_UA(0b, 2b)
	_ASM_EXTABLE_UA(1b, 3b)
	.size clear_user_original, . - clear_user_original

/* Word string stores then byte string stores; short counts take the word
 * loop above, where the string start-up costs more than it saves. */
	.globl clear_user_rep_good
	.type clear_user_rep_good, @function
	.p2align 4
clear_user_rep_good:
	cmpq $64, %rsi
	jb clear_user_original
	xorl %eax, %eax
	movq %rsi, %rcx
	andl $7, %esi
	shrq $3, %rcx
0:	rep stosq
	movl %esi, %ecx
1:	rep stosb
	movq %rcx, %rax
	ret

	.pushsection .fixup, "ax"
2:	leaq (%rsi, %rcx, 8), %rax
	ret
3:	movq %rcx, %rax
	ret
	.popsection
	_ASM_EXTABLE_UA(0b, 2b)
	_ASM_EXTABLE_UA(1b, 3b)
	.size clear_user_rep_good, . - clear_user_rep_good

	.globl clear_user_erms
	.type clear_user_erms, @function
	.p2align 4
clear_user_erms:
	cmpq $64, %rsi
	jb clear_user_original
	/* fall through */
	.size clear_user_erms, . - clear_user_erms

/* One byte string store of the whole count: with short fast string moves
 * even a few bytes cost nothing to start. */
	.globl clear_user_fsrm
	.type clear_user_fsrm, @function
clear_user_fsrm:
	xorl %eax, %eax
	movq %rsi, %rcx
0:	rep stosb
1:	movq %rcx, %rax
	ret
	_ASM_EXTABLE_UA(0b, 1b)
	.size clear_user_fsrm, . - clear_user_fsrm

	.section .note.GNU-stack, "", @progbits
