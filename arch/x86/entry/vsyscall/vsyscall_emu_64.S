/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The contents of the legacy vsyscall page, mapped readable (never
 * executable) with "vsyscall=emulate": at each entry point the system
 * call it stands for, the rest of the page breakpoints.
 */
	.section .rodata, "a"
	.balign 4096
	.globl __vsyscall_page
__vsyscall_page:
	movq $96, %rax			/* gettimeofday */
	syscall
	ret
	.balign 1024, 0xcc
	movq $201, %rax			/* time */
	syscall
	ret
	.balign 1024, 0xcc
	movq $309, %rax			/* getcpu */
	syscall
	ret
	.balign 4096, 0xcc
	.size __vsyscall_page, 4096
