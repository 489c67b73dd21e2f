/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The 64-bit entry of the image and the common tail that every processor runs
 * before its first C function, plus the exception stubs of early start-up.
 */
#include <asm/page_types.h>
#include <asm/calling.h>

#define rva(x) ((x) - __START_KERNEL_map)
#define PTREGS_SIZE 168

	.section .head.text, "ax"
	.code64
	.globl startup_64
startup_64:
	/* Entered at the physical load address with an identity map and the
	 * boot-parameter page in RSI. */
	cld
	movabs $(init_thread_union + THREAD_SIZE - PTREGS_SIZE), %rsp

	/* Stack-protector area at its physical address for now. */
	mov $MSR_GS_BASE, %ecx
	movabs $initial_gs, %rax
	mov (%rax), %rax
	movabs $__START_KERNEL_map, %rdx
	sub %rdx, %rax
	mov %eax, %eax
	xor %edx, %edx
	wrmsr

	/* startup_64_setup_env: our own descriptor table and data segments. */
	lgdt rva(startup_gdt_descr)
	mov $__KERNEL_DS, %eax
	mov %eax, %ds
	mov %eax, %ss
	mov %eax, %es

	/* Reload CS through a far return. */
	pushq $__KERNEL_CS
	leaq 1f(%rip), %rax
	pushq %rax
	lretq
1:
	pushq %rsi
	call verify_cpu
	popq %rsi

	.globl secondary_startup_64_no_verify
secondary_startup_64_no_verify:
	mov $rva(init_top_pgt), %rax

	/* CR4: keep MCE, set PAE and PGE. */
	mov %cr4, %rcx
	and $X86_CR4_MCE, %ecx
	or $(X86_CR4_PAE | X86_CR4_PGE), %ecx
	mov %rcx, %cr4

	movabs $phys_base, %rdx
	sub $__START_KERNEL_map, %rdx
	add (%rdx), %rax
	mov %rax, %cr3

	/* Flush global entries by toggling PGE. */
	mov %cr4, %rcx
	mov %rcx, %rax
	xor $X86_CR4_PGE, %ecx
	mov %rcx, %cr4
	mov %rax, %cr4

	/* From here on at the linked address. */
	movabs $1f, %rax
	jmp *%rax
1:
	lgdt early_gdt_descr(%rip)
	xor %eax, %eax
	mov %eax, %ds
	mov %eax, %ss
	mov %eax, %es
	mov %eax, %fs
	mov %eax, %gs

	mov $MSR_GS_BASE, %ecx
	mov initial_gs(%rip), %rax
	mov %rax, %rdx
	shr $32, %rdx
	wrmsr

	mov initial_stack(%rip), %rsp

	pushq %rsi
	call early_setup_idt
	popq %rsi

	/* EFER: system calls, and no-execute when the processor has it. */
	mov $0x80000001, %eax
	cpuid
	mov %edx, %edi
	mov $MSR_EFER, %ecx
	rdmsr
	mov %eax, %r8d
	btsl $EFER_SCE, %eax
	btl $20, %edi
	jnc 1f
	btsl $EFER_NX, %eax
	btsq $63, early_pmd_flags(%rip)
1:	cmp %eax, %r8d
	je 1f
	wrmsr
1:
	mov $0x80050033, %eax
	mov %rax, %cr0
	pushq $0
	popfq

	mov %rsi, %rdi
	xor %ebp, %ebp
	pushq $0		/* a return address that leads nowhere */
	movabs $__KERNEL_CS, %rax
	mov initial_code(%rip), %rcx
	pushq %rax
	pushq %rcx
	lretq

	.globl secondary_startup_64
secondary_startup_64:
	call verify_cpu
	jmp secondary_startup_64_no_verify

/*
 * verify_cpu: 0 in EAX when the processor can run this image, 1 otherwise.
 */
	.globl verify_cpu
verify_cpu:
	pushfq
	pushq $0
	popfq
	pushq %rbx
	xor %eax, %eax
	cpuid
	cmp $1, %eax
	jb .Lverify_fail
	/* Intel: clear the execute-disable-disable bit of MISC_ENABLE. */
	cmp $0x756e6547, %ebx	/* "Genu" */
	jne .Lverify_features
	cmp $0x49656e69, %edx	/* "ineI" */
	jne .Lverify_features
	cmp $0x6c65746e, %ecx	/* "ntel" */
	jne .Lverify_features
	mov $1, %eax
	cpuid
	mov %eax, %ecx
	and $0x0ff00f00, %eax
	shr $8, %eax
	cmp $6, %eax
	ja .Lverify_xd
	jb .Lverify_features
	and $0xf00f0, %ecx
	shr $4, %ecx
	cmp $0xd, %ecx
	jb .Lverify_features
.Lverify_xd:
	mov $0x1a0, %ecx
	rdmsr
	btr $2, %edx
	jnc .Lverify_features
	wrmsr
.Lverify_features:
	mov $1, %eax
	cpuid
	and $0x07008161, %edx
	cmp $0x07008161, %edx
	jne .Lverify_fail
	mov $0x80000000, %eax
	cpuid
	cmp $0x80000001, %eax
	jb .Lverify_fail
	mov $0x80000001, %eax
	cpuid
	bt $29, %edx
	jnc .Lverify_fail
	popq %rbx
	popfq
	xor %eax, %eax
	ret
.Lverify_fail:
	popq %rbx
	popfq
	mov $1, %eax
	ret

/*
 * Early exception stubs: 9 bytes each, vector in the second push.
 */
	.balign 16
	.globl early_idt_handler_array
early_idt_handler_array:
	.set i, 0
	.rept 32
0:	.if ((0x20027d00 >> i) & 1) == 0
	pushq $0
	.endif
	pushq $i
	jmp early_idt_handler_common
	.fill 9 - (. - 0b), 1, 0xcc
	.set i, i + 1
	.endr

early_idt_handler_common:
	incl early_recursion_flag(%rip)
	SAVE_REGS
	mov %rsp, %rdi
	call do_early_exception
	RESTORE_REGS
	decl early_recursion_flag(%rip)
	addq $8, %rsp
	iretq

	.section .data
	.balign 16
	.globl startup_gdt
startup_gdt:
	.quad 0
	.quad 0x00cf9b000000ffff
	.quad 0x00af9b000000ffff
	.quad 0x00cf93000000ffff
	.fill 12, 8, 0
startup_gdt_end:
	.balign 8
startup_gdt_descr:
	.word startup_gdt_end - startup_gdt - 1
	.quad rva(startup_gdt)

	.balign 8
	.globl early_gdt_descr
early_gdt_descr:
	.word 127
	.quad gdt_page

	.balign 8
	.globl initial_code, initial_gs, initial_stack, phys_base, early_recursion_flag, early_pmd_flags
initial_code:
	.quad x86_64_start_kernel
initial_gs:
	/* The boot processor's per-CPU offset: 0 (the template) until its unit exists. */
	.quad 0
initial_stack:
	.quad init_thread_union + THREAD_SIZE - PTREGS_SIZE
phys_base:
	.quad 0
early_pmd_flags:
	.quad 0xe3
early_recursion_flag:
	.long 0

/* Static page tables: the first GiB at 0 and in the direct map, and the image. */
	.section .data..page_aligned, "aw"
	.balign PAGE_SIZE
	.globl init_top_pgt
init_top_pgt:
	.quad rva(level3_ident_pgt) + 0x63
	.fill 272, 8, 0
	.quad rva(level3_ident_pgt) + 0x63
	.fill 237, 8, 0
	.quad rva(level3_kernel_pgt) + 0x67
	.fill 512, 8, 0		/* second page, for a user-space copy later */

	.globl level3_ident_pgt
level3_ident_pgt:
	.quad rva(level2_ident_pgt) + 0x63
	.fill 511, 8, 0

	.globl level2_ident_pgt
level2_ident_pgt:
	.set i, 0
	.rept 512
	.quad (i << PMD_SHIFT) + 0x1e3
	.set i, i + 1
	.endr

	.globl level3_kernel_pgt
level3_kernel_pgt:
	.fill 510, 8, 0
	.quad rva(level2_kernel_pgt) + 0x67
	.quad rva(level2_fixmap_pgt) + 0x67

	.globl level2_kernel_pgt
level2_kernel_pgt:
	.set i, 0
	.rept 512
	.quad (i << PMD_SHIFT) + 0x1e3
	.set i, i + 1
	.endr

	.globl level2_fixmap_pgt
level2_fixmap_pgt:
	.fill 506, 8, 0
	.quad rva(level1_fixmap_pgt) + 0x67
	.quad rva(level1_fixmap_pgt) + PAGE_SIZE + 0x67
	.fill 4, 8, 0

	.globl level1_fixmap_pgt
level1_fixmap_pgt:
	.fill 1024, 8, 0

	.balign PAGE_SIZE
	.globl init_thread_union
init_thread_union:
	.fill THREAD_SIZE, 1, 0

	.section .bss..page_aligned, "aw", @nobits
	.balign PAGE_SIZE
	.globl early_top_pgt
early_top_pgt:
	.fill 512, 8, 0
	.globl early_dynamic_pgts
early_dynamic_pgts:
	.fill 64 * 512, 8, 0
