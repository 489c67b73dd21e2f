/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Entry of a Xen paravirtualised start, and the hypercall stubs of Xen HVM
 * guests. The paravirtualised set-up behind the entry belongs to the guest
 * support; the entry itself only gives it a stack and its per-CPU area.
 */
#include <asm/page_types.h>

	.text
	.globl startup_xen
startup_xen:
	cld
	mov initial_stack(%rip), %rsp
	/* GS base: the boot processor's per-CPU area. */
	mov %rsi, %rdi
	mov $MSR_GS_BASE, %ecx
	mov initial_gs(%rip), %rax
	mov %rax, %rdx
	shr $32, %rdx
	wrmsr
	call xen_start_kernel
	ud2

/*
 * The first hypercall finds out which instruction this processor needs and
 * continues there; the two real stubs return right after the instruction.
 */
	.globl xen_hypercall_hvm, xen_hypercall_amd, xen_hypercall_intel
xen_hypercall_hvm:
	push %rcx
	push %rdi
	push %rsi
	push %rdx
	push %r10
	push %r8
	push %r9
	push %r11
	push %rax
	call __xen_hypercall_setfunc
	mov %rax, %rcx
	pop %rax
	pop %r11
	pop %r9
	pop %r8
	pop %r10
	pop %rdx
	pop %rsi
	pop %rdi
	xchg %rcx, (%rsp)
	ret

xen_hypercall_amd:
	vmmcall
	ret

xen_hypercall_intel:
	vmcall
	ret

	.section .note.GNU-stack, "", @progbits
