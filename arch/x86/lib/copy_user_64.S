/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Bulk copies between kernel and user memory: (dst, src, count) in, the
 * count of bytes NOT copied out. Each routine opens the user-access window
 * on entry and closes it on every exit.
 *
 * A fault at any access continues at a fix-up that works out the bytes
 * still to copy (a faulting block or word counts from its start) and goes
 * to copy_user_handle_tail with the trap number in %rax. That retries the
 * rest one byte at a time, so the result is exact to the byte; after a
 * machine check it does not touch the memory again.
 */
#include <asm/uaccess.h>


	.text
BOOT_SELECT_ENTRY copy_user_generic, copy_user_generic_unrolled
	/* Copies without a range check; the caller did it. */
	.globl raw_copy_from_user, raw_copy_to_user
	.type raw_copy_from_user, @function
	.type raw_copy_to_user, @function
	.set raw_copy_from_user, copy_user_generic
	.set raw_copy_to_user, copy_user_generic

/* Bytes until the destination is 8-byte aligned, one at a time. Needs
 * %rdx >= 8. */
.macro ALIGN_DESTINATION
	movl %edi, %ecx
	andl $7, %ecx
	jz 102f
	subl $8, %ecx
	negl %ecx
	subq %rcx, %rdx
100:	movb (%rsi), %al
101:	movb %al, (%rdi)
	incq %rsi
	incq %rdi
	decl %ecx
	jnz 100b
102:
	.pushsection .fixup, "ax"
103:	addq %rcx, %rdx
	jmp copy_user_handle_tail
	.popsection
	_ASM_EXTABLE_FAULT(100b, 103b)
	_ASM_EXTABLE_FAULT(101b, 103b)
.endm

	.globl copy_user_generic_unrolled
	.type copy_user_generic_unrolled, @function
	.p2align 4
copy_user_generic_unrolled:
	ASM_STAC
	cmpq $8, %rdx
	jb .Lunrolled_bytes
	ALIGN_DESTINATION
	movq %rdx, %rcx
	andl $63, %edx
	shrq $6, %rcx
	jz .Lunrolled_words
1:	movq (%rsi), %r8
2:	movq 1*8(%rsi), %r9
3:	movq 2*8(%rsi), %r10
4:	movq 3*8(%rsi), %r11
5:	movq %r8, (%rdi)
6:	movq %r9, 1*8(%rdi)
7:	movq %r10, 2*8(%rdi)
8:	movq %r11, 3*8(%rdi)
9:	movq 4*8(%rsi), %r8
10:	movq 5*8(%rsi), %r9
11:	movq 6*8(%rsi), %r10
12:	movq 7*8(%rsi), %r11
13:	movq %r8, 4*8(%rdi)
14:	movq %r9, 5*8(%rdi)
15:	movq %r10, 6*8(%rdi)
16:	movq %r11, 7*8(%rdi)
	leaq 64(%rsi), %rsi
	leaq 64(%rdi), %rdi
	decq %rcx
	jnz 1b
.Lunrolled_words:
	movl %edx, %ecx
	andl $7, %edx
	shrl $3, %ecx
	jz .Lunrolled_bytes
18:	movq (%rsi), %r8
19:	movq %r8, (%rdi)
	leaq 8(%rsi), %rsi
	leaq 8(%rdi), %rdi
	decl %ecx
	jnz 18b
.Lunrolled_bytes:
	andl %edx, %edx
	jz 23f
	movl %edx, %ecx
21:	movb (%rsi), %al
22:	movb %al, (%rdi)
	incq %rsi
	incq %rdi
	decl %ecx
	jnz 21b
23:	xorl %eax, %eax
	ASM_CLAC
	ret

	.pushsection .fixup, "ax"
30:	shlq $6, %rcx
	addq %rcx, %rdx
	jmp copy_user_handle_tail
40:	leaq (%rdx, %rcx, 8), %rdx
	jmp copy_user_handle_tail
50:	movl %ecx, %edx
	jmp copy_user_handle_tail
	.popsection

	_ASM_EXTABLE_FAULT(1b, 30b)
	_ASM_EXTABLE_FAULT(2b, 30b)
	_ASM_EXTABLE_FAULT(3b, 30b)
	_ASM_EXTABLE_FAULT(4b, 30b)
	_ASM_EXTABLE_FAULT(5b, 30b)
	_ASM_EXTABLE_FAULT(6b, 30b)
	_ASM_EXTABLE_FAULT(7b, 30b)
	_ASM_EXTABLE_FAULT(8b, 30b)
	_ASM_EXTABLE_FAULT(9b, 30b)
	_ASM_EXTABLE_FAULT(10b, 30b)
	_ASM_EXTABLE_FAULT(11b, 30b)
	_ASM_EXTABLE_FAULT(12b, 30b)
	_ASM_EXTABLE_FAULT(13b, 30b)
	_ASM_EXTABLE_FAULT(14b, 30b)
	_ASM_EXTABLE_FAULT(15b, 30b)
	_ASM_EXTABLE_FAULT(16b, 30b)
	_ASM_EXTABLE_FAULT(18b, 40b)
	_ASM_EXTABLE_FAULT(19b, 40b)
	_ASM_EXTABLE_FAULT(21b, 50b)
	_ASM_EXTABLE_FAULT(22b, 50b)
	.size copy_user_generic_unrolled, . - copy_user_generic_unrolled

	.globl copy_user_generic_string
	.type copy_user_generic_string, @function
	.p2align 4
copy_user_generic_string:
	ASM_STAC
	cmpq $8, %rdx
	jb 2f
	ALIGN_DESTINATION
	movq %rdx, %rcx
	shrq $3, %rcx
	andl $7, %edx
1:	rep movsq
2:	movl %edx, %ecx
3:	rep movsb
	xorl %eax, %eax
	ASM_CLAC
	ret

	.pushsection .fixup, "ax"
11:	leaq (%rdx, %rcx, 8), %rcx
12:	movq %rcx, %rdx
	jmp copy_user_handle_tail
	.popsection

	_ASM_EXTABLE_FAULT(1b, 11b)
	_ASM_EXTABLE_FAULT(3b, 12b)
	.size copy_user_generic_string, . - copy_user_generic_string

	.globl copy_user_enhanced_fast_string
	.type copy_user_enhanced_fast_string, @function
	.p2align 4
copy_user_enhanced_fast_string:
	ASM_STAC
	/* Short copies start the string move too slowly. */
	cmpq $64, %rdx
	jb .Lcopy_short_string
	movq %rdx, %rcx
1:	rep movsb
	xorl %eax, %eax
	ASM_CLAC
	ret

	.pushsection .fixup, "ax"
12:	movq %rcx, %rdx
	jmp copy_user_handle_tail
	.popsection

	_ASM_EXTABLE_FAULT(1b, 12b)

	/* Fewer than 64 bytes: words, then bytes. */
.Lcopy_short_string:
	movl %edx, %ecx
	andl $7, %edx
	shrl $3, %ecx
	jz 4f
1:	movq (%rsi), %r8
2:	movq %r8, (%rdi)
	leaq 8(%rsi), %rsi
	leaq 8(%rdi), %rdi
	decl %ecx
	jnz 1b
4:	andl %edx, %edx
	jz 7f
	movl %edx, %ecx
5:	movb (%rsi), %al
6:	movb %al, (%rdi)
	incq %rsi
	incq %rdi
	decl %ecx
	jnz 5b
7:	xorl %eax, %eax
	ASM_CLAC
	ret

	.pushsection .fixup, "ax"
40:	leaq (%rdx, %rcx, 8), %rdx
	jmp copy_user_handle_tail
50:	movl %ecx, %edx
	jmp copy_user_handle_tail
	.popsection

	_ASM_EXTABLE_FAULT(1b, 40b)
	_ASM_EXTABLE_FAULT(2b, 40b)
	_ASM_EXTABLE_FAULT(5b, 50b)
	_ASM_EXTABLE_FAULT(6b, 50b)
	.size copy_user_enhanced_fast_string, . - copy_user_enhanced_fast_string

/*
 * Entered from a fix-up with the window still open: %rdi, %rsi at the
 * first byte not known to be copied, %rdx the bytes left from there, %eax
 * the trap number. Returns the bytes that could not be copied.
 */
	.globl copy_user_handle_tail
	.type copy_user_handle_tail, @function
	.p2align 4
copy_user_handle_tail:
	cmpl $18, %eax		/* machine check */
	je 3f
	movq %rdx, %rcx
1:	rep movsb
2:	movq %rcx, %rax
	ASM_CLAC
	ret
3:	movq %rdx, %rax
	ASM_CLAC
	ret
	_ASM_EXTABLE_UA(1b, 2b)
	.size copy_user_handle_tail, . - copy_user_handle_tail

/*
 * __copy_user_nocache(dst, src, size): as the unrolled copy, but the words
 * are stored around the cache (non-temporal stores). The store fence at
 * the end, also after a fault, orders them before anything that follows.
 */
	.globl __copy_user_nocache
	.type __copy_user_nocache, @function
	.p2align 4
__copy_user_nocache:
	ASM_STAC
	movl %edx, %edx		/* the count is 32 bits wide */
	cmpq $8, %rdx
	jb .Lnocache_bytes
	ALIGN_DESTINATION
	movq %rdx, %rcx
	andl $63, %edx
	shrq $6, %rcx
	jz .Lnocache_words
1:	movq (%rsi), %r8
2:	movq 1*8(%rsi), %r9
3:	movq 2*8(%rsi), %r10
4:	movq 3*8(%rsi), %r11
5:	movnti %r8, (%rdi)
6:	movnti %r9, 1*8(%rdi)
7:	movnti %r10, 2*8(%rdi)
8:	movnti %r11, 3*8(%rdi)
9:	movq 4*8(%rsi), %r8
10:	movq 5*8(%rsi), %r9
11:	movq 6*8(%rsi), %r10
12:	movq 7*8(%rsi), %r11
13:	movnti %r8, 4*8(%rdi)
14:	movnti %r9, 5*8(%rdi)
15:	movnti %r10, 6*8(%rdi)
16:	movnti %r11, 7*8(%rdi)
	leaq 64(%rsi), %rsi
	leaq 64(%rdi), %rdi
	decq %rcx
	jnz 1b
.Lnocache_words:
	movl %edx, %ecx
	andl $7, %edx
	shrl $3, %ecx
	jz .Lnocache_4
18:	movq (%rsi), %r8
19:	movnti %r8, (%rdi)
	leaq 8(%rsi), %rsi
	leaq 8(%rdi), %rdi
	decl %ecx
	jnz 18b
.Lnocache_4:
	/* One 4-byte non-temporal store when it fits and is aligned. */
	cmpl $4, %edx
	jb .Lnocache_bytes
	testl $3, %edi
	jnz .Lnocache_bytes
20:	movl (%rsi), %r8d
21:	movnti %r8d, (%rdi)
	leaq 4(%rsi), %rsi
	leaq 4(%rdi), %rdi
	subl $4, %edx
.Lnocache_bytes:
	andl %edx, %edx
	jz 25f
	movl %edx, %ecx
22:	movb (%rsi), %al
23:	movb %al, (%rdi)
	incq %rsi
	incq %rdi
	decl %ecx
	jnz 22b
25:	xorl %eax, %eax
	ASM_CLAC
	sfence
	ret

	.pushsection .fixup, "ax"
30:	shlq $6, %rcx
	addq %rcx, %rdx
	jmp 60f
40:	leaq (%rdx, %rcx, 8), %rdx
	jmp 60f
45:	/* %edx still counts the 4 bytes */
	jmp 60f
50:	movl %ecx, %edx
60:	sfence
	jmp copy_user_handle_tail
	.popsection

	_ASM_EXTABLE_FAULT(1b, 30b)
	_ASM_EXTABLE_FAULT(2b, 30b)
	_ASM_EXTABLE_FAULT(3b, 30b)
	_ASM_EXTABLE_FAULT(4b, 30b)
	_ASM_EXTABLE_FAULT(5b, 30b)
	_ASM_EXTABLE_FAULT(6b, 30b)
	_ASM_EXTABLE_FAULT(7b, 30b)
	_ASM_EXTABLE_FAULT(8b, 30b)
	_ASM_EXTABLE_FAULT(9b, 30b)
	_ASM_EXTABLE_FAULT(10b, 30b)
	_ASM_EXTABLE_FAULT(11b, 30b)
	_ASM_EXTABLE_FAULT(12b, 30b)
	_ASM_EXTABLE_FAULT(13b, 30b)
	_ASM_EXTABLE_FAULT(14b, 30b)
	_ASM_EXTABLE_FAULT(15b, 30b)
	_ASM_EXTABLE_FAULT(16b, 30b)
	_ASM_EXTABLE_FAULT(18b, 40b)
	_ASM_EXTABLE_FAULT(19b, 40b)
	_ASM_EXTABLE_FAULT(20b, 45b)
	_ASM_EXTABLE_FAULT(21b, 45b)
	_ASM_EXTABLE_FAULT(22b, 50b)
	_ASM_EXTABLE_FAULT(23b, 50b)
	.size __copy_user_nocache, . - __copy_user_nocache

	.section .note.GNU-stack, "", @progbits
