/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Entry of a PVH start: 32-bit protected mode, paging off, flat segments,
 * EBX holding the physical address of the start information. We copy it,
 * go to long mode on the static tables and reach the ordinary 64-bit entry
 * with a boot-parameter page built from it.
 */
#include <asm/page_types.h>

#define rva(x) ((x) - __START_KERNEL_map)

#define PVH_CS64 0x08
#define PVH_DS 0x10
#define PVH_CS32 0x18

	.section .head.text, "ax"
	.code32
	.globl pvh_start_xen
pvh_start_xen:
	cld
	lgdt rva(gdt_descr)
	mov $PVH_DS, %eax
	mov %eax, %ds
	mov %eax, %es
	mov %eax, %ss

	/* Keep our own copy of the start information. */
	mov %ebx, %esi
	movl rva(pvh_start_info_sz), %ecx
	shr $2, %ecx
	mov $rva(pvh_start_info), %edi
	rep movsl

	mov $rva(early_stack_end), %esp

	/* Long mode on the static tables. */
	mov %cr4, %eax
	or $X86_CR4_PAE, %eax
	mov %eax, %cr4

	mov $MSR_EFER, %ecx
	rdmsr
	btsl $EFER_LME, %eax
	wrmsr

	mov $rva(init_top_pgt), %eax
	mov %eax, %cr3
	mov $(X86_CR0_PG | X86_CR0_PE), %eax
	mov %eax, %cr0

	ljmp $PVH_CS64, $rva(1f)

	.code64
1:
	mov $PVH_DS, %eax
	mov %eax, %ds
	mov %eax, %es
	mov %eax, %ss

	/* The stack-protector area; GS base is what its readers use. */
	mov $MSR_GS_BASE, %ecx
	movabs $canary, %rax
	mov %eax, %edx
	shr $32, %rdx
	mov %eax, %eax
	wrmsr

	movabs $early_stack_end, %rsp
	movabs $xen_prepare_pvh, %rax
	call *%rax

	/* startup_64 expects the boot-parameter page in RSI. */
	mov $rva(pvh_bootparams), %rsi
	mov $rva(startup_64), %rax
	jmp *%rax

	.section .data
	.balign 8
gdt:
	.word gdt_end - gdt - 1
	.long rva(gdt)
	.word 0
	.quad 0x00af9a000000ffff	/* PVH_CS64 */
	.quad 0x00cf92000000ffff	/* PVH_DS */
	.quad 0x00cf9a000000ffff	/* PVH_CS32 */
gdt_end:
gdt_descr = gdt

	.balign 16
canary:
	.fill 48, 1, 0

	.section .bss
	.balign 16
early_stack:
	.fill 4096, 1, 0
early_stack_end:

	/* The loader enters us at the physical address of pvh_start_xen. */
	.pushsection .note.Xen, "a", @note
	.balign 4
	.long 2f - 1f
	.long 4f - 3f
	.long 18
1:	.asciz "Xen"
2:	.balign 4
3:	.quad rva(pvh_start_xen)
4:	.balign 4
	.popsection
