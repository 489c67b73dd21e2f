/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Kernel page tables: entry bits, levels and the walkers of the kernel's
 * own mappings. The kernel runs 4-level paging (see arch/x86/mm/init_64.cpp).
 */
#include <tarvo/types.h>
#include <asm/page_types.h>

#define PAGE_ALIGN(x) (((x) + PAGE_SIZE - 1) & ~((u64)PAGE_SIZE - 1))

#define _PAGE_PRESENT 0x001UL
#define _PAGE_RW 0x002UL
#define _PAGE_USER 0x004UL
#define _PAGE_PWT 0x008UL
#define _PAGE_PCD 0x010UL
#define _PAGE_ACCESSED 0x020UL
#define _PAGE_DIRTY 0x040UL
#define _PAGE_PSE 0x080UL
#define _PAGE_PAT 0x080UL
#define _PAGE_GLOBAL 0x100UL
#define _PAGE_PAT_LARGE 0x1000UL
#define _PAGE_NX (1UL << 63)
#define _PAGE_CACHE_MASK (_PAGE_PWT | _PAGE_PCD | _PAGE_PAT)
#define _PAGE_LARGE_CACHE_MASK (_PAGE_PWT | _PAGE_PCD | _PAGE_PAT_LARGE)
#define _KERNPG_TABLE (_PAGE_PRESENT | _PAGE_RW | _PAGE_ACCESSED | _PAGE_DIRTY)
#define _PAGE_TABLE (_KERNPG_TABLE | _PAGE_USER)
#define PTE_PFN_MASK 0x000ffffffffff000UL
#define PTE_FLAGS_MASK (~PTE_PFN_MASK)
#define PMD_PAGE_MASK (~((u64)PMD_SIZE - 1))
#define PUD_PAGE_SIZE (1UL << PUD_SHIFT)
#define PUD_PAGE_MASK (~(PUD_PAGE_SIZE - 1))

#define __PAGE_KERNEL_RO (_PAGE_PRESENT | _PAGE_ACCESSED | _PAGE_DIRTY | _PAGE_GLOBAL | _PAGE_NX)
#define __PAGE_KERNEL (__PAGE_KERNEL_RO | _PAGE_RW)
#define __PAGE_KERNEL_EXEC (__PAGE_KERNEL & ~_PAGE_NX)
#define __PAGE_KERNEL_RX (__PAGE_KERNEL_RO & ~_PAGE_NX)
#define __PAGE_KERNEL_LARGE (__PAGE_KERNEL | _PAGE_PSE)
#define PAGE_KERNEL (__PAGE_KERNEL & __supported_pte_mask)
#define PAGE_KERNEL_RO (__PAGE_KERNEL_RO & __supported_pte_mask)
#define PAGE_KERNEL_EXEC (__PAGE_KERNEL_EXEC & __supported_pte_mask)

#define PTRS_PER_PMD 512
#define PTRS_PER_PUD 512
#define PTRS_PER_PGD 512

enum pg_level { PG_LEVEL_NONE, PG_LEVEL_4K, PG_LEVEL_2M, PG_LEVEL_1G, PG_LEVEL_512G, PG_LEVEL_NUM };

struct seq_buf;
typedef u64 pteval_t;
extern u64 init_top_pgt[];
extern unsigned long max_pfn_mapped;
/* Entry bits the processor supports (no-execute is dropped without NX). */
extern pteval_t __supported_pte_mask;
void init_mem_mapping(void);
/* The direct map: the early page-table buffer, the high mapping trimmed to
 * the image, ranges mapped (also after start-up) and the record of them. */
void early_alloc_pgt_buf(void);
void cleanup_highmap(void);
void memblock_find_dma_reserve(void);
/* The frame above the range, or -ENOMEM with nothing changed. */
long init_memory_mapping(unsigned long start, unsigned long end, pteval_t prot);
unsigned long kernel_physical_mapping_init(unsigned long paddr_start, unsigned long paddr_end,
					   unsigned long page_size_mask, pteval_t prot);
unsigned long kernel_physical_mapping_change(unsigned long paddr_start, unsigned long paddr_end,
					     unsigned long page_size_mask);
void *alloc_low_pages(unsigned int num);
/* One piece of a range to map, with the page sizes it may use. */
struct map_range {
	unsigned long start, end;
	unsigned int page_size_mask;
};
#define NR_RANGE_MR 5
int split_mem_range(struct map_range *mr, unsigned long start, unsigned long end);
bool pfn_range_is_mapped(unsigned long start_pfn, unsigned long end_pfn);
void sync_global_pgds(unsigned long start, unsigned long end);
extern int after_bootmem;
extern unsigned long max_low_pfn_mapped;

static inline unsigned long pgd_index(unsigned long va) { return (va >> PGDIR_SHIFT) & 511; }
static inline unsigned long pud_index(unsigned long va) { return (va >> PUD_SHIFT) & 511; }
static inline unsigned long pmd_index(unsigned long va) { return (va >> PMD_SHIFT) & 511; }
static inline unsigned long pte_index(unsigned long va) { return (va >> PAGE_SHIFT) & 511; }
static inline u64 *entry_table(u64 entry);	/* direct-map address of the next level */
static inline bool entry_present(u64 e) { return e & _PAGE_PRESENT; }
static inline bool entry_large(u64 e) { return e & _PAGE_PSE; }
static inline unsigned long page_level_size(enum pg_level level) { return 1UL << (12 + 9 * (level - 1)); }
static inline unsigned long page_level_mask(enum pg_level level) { return ~(page_level_size(level) - 1); }

extern "C" {
/* The leaf entry mapping address in the page tables under pgd, and its level. */
u64 *lookup_address_in_pgd(u64 *pgd, unsigned long address, unsigned int *level);
u64 *lookup_address(unsigned long address, unsigned int *level);
/* Counts of direct-map pages of each size, for the meminfo lines. */
void arch_report_meminfo(struct seq_buf *m);
bool __virt_addr_valid(unsigned long addr);
void mark_rodata_ro(void);
void free_initmem(void);
void ptdump_walk_check_wx(void);
}

#include <asm/page.h>
static inline u64 *entry_table(u64 entry) { return (u64 *)__va(entry & PTE_PFN_MASK); }
