/* SPDX-License-Identifier: GPL-2.0 */
#pragma once

#define PAGE_SHIFT 12
#define PAGE_SIZE (1 << PAGE_SHIFT)
#define PMD_SHIFT 21
#define PMD_SIZE (1 << PMD_SHIFT)
#define PUD_SHIFT 30
#define PGDIR_SHIFT 39
#define PMD_MASK (~((unsigned long)PMD_SIZE - 1))
#define PUD_SIZE (1UL << PUD_SHIFT)
#define PUD_MASK (~(PUD_SIZE - 1))
#define PGDIR_SIZE (1UL << PGDIR_SHIFT)
#define PGDIR_MASK (~(PGDIR_SIZE - 1))
/* End of the legacy ISA range: the first MiB. */
#define ISA_END_ADDRESS 0x100000UL
#define PTRS_PER_PTE 512

#define __START_KERNEL_map 0xffffffff80000000
#define LOAD_OFFSET __START_KERNEL_map
#define LOAD_PHYSICAL_ADDR 0x1000000
#define __START_KERNEL (__START_KERNEL_map + LOAD_PHYSICAL_ADDR)
#define __PAGE_OFFSET_BASE_L4 0xffff888000000000
#define KERNEL_IMAGE_SIZE (512 * 1024 * 1024)

#define THREAD_SIZE_ORDER 2
#define THREAD_SIZE (PAGE_SIZE << THREAD_SIZE_ORDER)

#define __KERNEL32_CS 0x08
#define __KERNEL_CS 0x10
#define __KERNEL_DS 0x18
#define __USER32_CS 0x23
#define __USER_DS 0x2b
#define __USER_CS 0x33

#define X86_CR0_PE 0x00000001
#define X86_CR0_PG 0x80000000
#define X86_CR4_PAE 0x00000020
#define X86_CR4_PSE 0x00000010
#define X86_CR4_PGE 0x00000080
#define X86_CR4_MCE 0x00000040
#define X86_CR4_LA57 0x00001000
#define MSR_EFER 0xc0000080
#define MSR_GS_BASE 0xc0000101
#define EFER_SCE 0
#define EFER_LME 8
#define EFER_NX 11

/* Offset of thread.sp in struct task_struct, for the switch code. */
#define TASK_threadsp 16
/* Offsets of stack and thread.cr3, for the switch code. */
#define TASK_stack 8
#define TASK_cr3 40
