/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The 32-bit entry page: the routines a 32-bit program calls to enter the
 * kernel (eax = number, ebx, ecx, edx, esi, edi, ebp = arguments), one per
 * entry instruction, and the landing pad that every call returns through.
 * The fast entries have no return address of their own: the kernel resumes
 * them at the pad, which undoes the routine's pushes. The page is copied
 * whole into the address spaces that map it.
 */
	.section .rodata, "a"
	.balign 4096
	.globl vdso32_page
vdso32_page:
	.code32
	.globl vdso32_sysenter_entry
vdso32_sysenter_entry:
	pushl %ecx
	pushl %edx
	pushl %ebp
	movl %esp, %ebp			/* the sixth argument is at (%ebp) */
	sysenter

	.balign 16
	.globl vdso32_syscall_entry
vdso32_syscall_entry:
	pushl %ecx
	pushl %edx
	pushl %ebp
	movl %ecx, %ebp			/* SYSCALL takes ecx; the sixth is at (%esp) */
	syscall

	.balign 16
	.globl vdso32_int80_entry
vdso32_int80_entry:
	pushl %ecx
	pushl %edx
	pushl %ebp
	int $0x80
	.globl vdso32_int80_landing_pad
vdso32_int80_landing_pad:
	popl %ebp
	popl %edx
	popl %ecx
	ret
	.code64
	.balign 4096
	.globl vdso32_page_end
vdso32_page_end:

/* Its description (struct vdso_image). */
	.section .rodata, "a"
	.balign 8
	.globl vdso_image_32
vdso_image_32:
	.quad vdso32_page
	.quad vdso32_page_end - vdso32_page
	.quad vdso32_sysenter_entry - vdso32_page
	.quad vdso32_syscall_entry - vdso32_page
	.quad vdso32_int80_entry - vdso32_page
	.quad vdso32_int80_landing_pad - vdso32_page
	.quad 0, 0, 0			/* no exception table */
	.size vdso_image_32, . - vdso_image_32
