/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The real-mode blob: code that a processor woken by a STARTUP IPI runs in
 * 16-bit real mode, through 32-bit protected mode into long mode on the
 * trampoline's page table, until it jumps to the kernel's 64-bit entry.
 *
 * The blob is copied below 1 MiB and relocated there (arch/x86/realmode/
 * init.cpp): every word listed in the relocation table at its end is either
 * a 16-bit real-mode segment (set to the copy's base >> 4) or a 32-bit
 * blob-relative offset to which the copy's physical base is added. Layout,
 * relative to the start of the blob:
 *   0x0000  header: eleven 32-bit fields (struct real_mode_header)
 *   0x1000  text (read-only and executable): the start-up code, its GDT
 *   0x2000  trampoline header (start, efer, cr4, flags) and a small stack
 *   0x3000  top-level page table used while the trampoline runs
 */
#define RM(x) ((x) - real_mode_blob)

#define CR0_PE 0x00000001
#define CR0_ET 0x00000010
#define CR0_PG 0x80000000
#define CR4_PAE 0x00000020
#define MSR_EFER 0xc0000080
#define EFER_LME 8

#define TR_CS32 0x08
#define TR_CS64 0x10
#define TR_DS 0x18

	.section .rodata.realmode, "a"
	.balign 4096
	.globl real_mode_blob
real_mode_blob:
	/* The header; all but the last field are relocated to physical addresses. */
.Llin_h0:	.long RM(rm_text_start)
.Llin_h1:	.long RM(rm_ro_end)
.Llin_h2:	.long RM(trampoline_start)
.Llin_h3:	.long RM(trampoline_header)
.Llin_h4:	.long RM(sev_es_trampoline_start)
.Llin_h5:	.long RM(trampoline_start64)
.Llin_h6:	.long RM(trampoline_pgd)
.Llin_h7:	.long RM(wakeup_start)
.Llin_h8:	.long RM(wakeup_header)
.Llin_h9:	.long RM(machine_real_restart_asm)
.Lseg_h10:	.long 0		/* machine_real_restart_seg: the copy's segment */

	.balign 4096
rm_text_start:
	.code16
	/* STARTUP lands here with CS = our page, IP = 0: make CS the blob's
	 * segment so that offsets below are blob-relative. */
trampoline_start:
	cli
	.byte 0xea			/* ljmpw seg:off */
	.word RM(1f)
.Lseg_t0:	.word 0
1:	mov %cs, %ax
	mov %ax, %ds
	mov %ax, %es
	mov %ax, %ss
	mov $RM(tr_stack_end), %sp

	lgdtl RM(tr_gdt_desc)
	mov $(CR0_PE | CR0_ET), %eax
	mov %eax, %cr0

	.byte 0x66, 0xea		/* ljmpl $TR_CS32, startup_32 */
.Llin_t1:	.long RM(startup_32)
	.word TR_CS32

	.code32
startup_32:
	mov $TR_DS, %eax
	mov %eax, %ds
	mov %eax, %es
	mov %eax, %ss
	mov %eax, %fs
	mov %eax, %gs
	.byte 0xbc			/* movl $tr_stack_end, %esp */
.Llin_t2:	.long RM(tr_stack_end)

	mov $CR4_PAE, %eax
	mov %eax, %cr4
	.byte 0xb8			/* movl $trampoline_pgd, %eax */
.Llin_t3:	.long RM(trampoline_pgd)
	mov %eax, %cr3

	/* EFER from the trampoline header, with long mode enabled. */
	.byte 0xa1			/* movl tr_efer, %eax */
.Llin_t4:	.long RM(tr_efer)
	.byte 0x8b, 0x15		/* movl tr_efer + 4, %edx */
.Llin_t5:	.long RM(tr_efer) + 4
	bts $EFER_LME, %eax
	mov $MSR_EFER, %ecx
	wrmsr

	mov $(CR0_PG | CR0_ET | CR0_PE), %eax
	mov %eax, %cr0

	.byte 0xea			/* ljmp $TR_CS64, trampoline_start64 */
.Llin_t6:	.long RM(trampoline_start64)
	.word TR_CS64

	.code64
trampoline_start64:
	/* Still on the identity map of low memory: jump to the kernel. */
	.byte 0xb8			/* movl $tr_start, %eax */
.Llin_t7:	.long RM(tr_start)
	jmpq *(%rax)

	/* Entries not used on this platform: a processor sent there halts. */
	.code16
sev_es_trampoline_start:
wakeup_start:
machine_real_restart_asm:
	cli
2:	hlt
	jmp 2b

	.balign 16
tr_gdt:
	.quad 0
	.quad 0x00cf9b000000ffff	/* 32-bit code */
	.quad 0x00af9b000000ffff	/* 64-bit code */
	.quad 0x00cf93000000ffff	/* data */
tr_gdt_end:
	.balign 8
tr_gdt_desc:
	.word tr_gdt_end - tr_gdt - 1
.Llin_t8:	.long RM(tr_gdt)

	.balign 4096
rm_ro_end:
	.globl trampoline_header
trampoline_header:
tr_start:	.quad 0
tr_efer:	.quad 0
tr_cr4:		.long 0
tr_flags:	.long 0
wakeup_header:
	.long 0
	.balign 4096
tr_stack_end:

trampoline_pgd:
	.fill 512, 8, 0

	.globl real_mode_blob_end, real_mode_relocs
real_mode_blob_end:
real_mode_relocs:
	.long 2
.Lsegs:
	.long RM(.Lseg_h10), RM(.Lseg_t0)
.Lsegs_end:
	.long 18
.Llins:
	.long RM(.Llin_h0), RM(.Llin_h1), RM(.Llin_h2), RM(.Llin_h3), RM(.Llin_h4)
	.long RM(.Llin_h5), RM(.Llin_h6), RM(.Llin_h7), RM(.Llin_h8), RM(.Llin_h9)
	.long RM(.Llin_t1), RM(.Llin_t2), RM(.Llin_t3), RM(.Llin_t4), RM(.Llin_t5)
	.long RM(.Llin_t6), RM(.Llin_t7), RM(.Llin_t8)
.Llins_end:
	.globl real_mode_relocs_end
real_mode_relocs_end:
	.if (.Lsegs_end - .Lsegs) != 2 * 4 || (.Llins_end - .Llins) != 18 * 4
	.error "relocation counts do not match the lists"
	.endif
