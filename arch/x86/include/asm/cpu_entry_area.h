/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The CPU entry area (arch/x86/mm/cpu_entry_area.cpp): a fixed-address
 * region with, for every possible CPU, the pages the processor and the
 * entry code reach with any page table loaded.
 */
#include <tarvo/types.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/idtentry.h>

#define CPU_ENTRY_AREA_BASE 0xfffffe0000000000UL
/* The first page belongs to the read-only IDT alias. */
#define CPU_ENTRY_AREA_PER_CPU (CPU_ENTRY_AREA_BASE + PAGE_SIZE)
#define CPU_ENTRY_AREA_SIZE 0x3b000UL
#define CEA_ESTACK_SIZE (2 * PAGE_SIZE)
#define CEA_TSS_PAGES 5
#define CEA_DEBUG_BUFFER_PAGES 32

/* Each stack behind an unmapped guard page; a last guard ends the block. */
struct cea_exception_stacks {
	char DF_stack_guard[PAGE_SIZE], DF_stack[CEA_ESTACK_SIZE];
	char NMI_stack_guard[PAGE_SIZE], NMI_stack[CEA_ESTACK_SIZE];
	char DB_stack_guard[PAGE_SIZE], DB_stack[CEA_ESTACK_SIZE];
	char MCE_stack_guard[PAGE_SIZE], MCE_stack[CEA_ESTACK_SIZE];
	char VC_stack_guard[PAGE_SIZE], VC_stack[CEA_ESTACK_SIZE];
	char VC2_stack_guard[PAGE_SIZE], VC2_stack[CEA_ESTACK_SIZE];
	char IST_top_guard[PAGE_SIZE];
};

struct entry_stack_page {
	char stack[PAGE_SIZE];
} __aligned(PAGE_SIZE);

struct debug_store_page {
	char data[PAGE_SIZE];
} __aligned(PAGE_SIZE);

struct cpu_entry_area {
	char gdt[PAGE_SIZE];
	char entry_stack_page[PAGE_SIZE];
	char tss[CEA_TSS_PAGES][PAGE_SIZE];
	struct cea_exception_stacks estacks;
	char cpu_debug_store[PAGE_SIZE];
	char cpu_debug_buffers[CEA_DEBUG_BUFFER_PAGES][PAGE_SIZE];
};

struct cpu_entry_area *get_cpu_entry_area(int cpu);
void setup_cpu_entry_areas(void);
u64 cea_make_pte(phys_addr_t pa, pteval_t flags);
void cea_set_pte(void *cea_vaddr, phys_addr_t pa, pteval_t flags);
bool cea_estack_bounds(int i, unsigned long *begin, unsigned long *end);
/* Whether the entry area already holds exception stacks for this CPU. */
bool cea_has_estacks(int cpu);
