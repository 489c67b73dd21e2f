/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

#define PAGE_ALIGN(x) (((x) + PAGE_SIZE - 1) & ~((u64)PAGE_SIZE - 1))

#define _PAGE_PRESENT 0x001UL
#define _PAGE_RW 0x002UL
#define _PAGE_USER 0x004UL
#define _PAGE_ACCESSED 0x020UL
#define _PAGE_DIRTY 0x040UL
#define _PAGE_PSE 0x080UL
#define _PAGE_GLOBAL 0x100UL
#define _PAGE_NX (1UL << 63)
#define _KERNPG_TABLE (_PAGE_PRESENT | _PAGE_RW | _PAGE_ACCESSED | _PAGE_DIRTY)
#define PTE_PFN_MASK 0x000ffffffffff000UL

extern u64 init_top_pgt[];
extern unsigned long max_pfn_mapped;
void init_mem_mapping(void);
