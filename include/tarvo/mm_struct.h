/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * An address space and its memory areas, at their least: what the entry
 * code reads of them (the architecture's context, and the fixed area that
 * stands for the vsyscall page). Mappings, page tables and their locks
 * join these records as address spaces arrive.
 */
#include <tarvo/types.h>
#include <asm/mmu.h>

struct vm_area_struct;

struct mm_struct {
	mm_context_t context;
};

struct vm_operations_struct {
	const char *(*name)(struct vm_area_struct *vma);
};

/* Area flags. */
#define VM_NONE 0x0UL
#define VM_READ 0x1UL
#define VM_WRITE 0x2UL
#define VM_EXEC 0x4UL

struct vm_area_struct {
	unsigned long vm_start;
	unsigned long vm_end;		/* first byte after the area */
	struct mm_struct *vm_mm;
	u64 vm_page_prot;		/* page-table entry bits of its pages */
	unsigned long vm_flags;
	const struct vm_operations_struct *vm_ops;
};
