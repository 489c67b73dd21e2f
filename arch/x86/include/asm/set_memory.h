/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Changing the attributes of kernel mappings (arch/x86/mm/pat/set_memory.cpp). */
#include <tarvo/types.h>

struct page;

extern "C" {
int set_memory_ro(unsigned long addr, int numpages);
int set_memory_rw(unsigned long addr, int numpages);
int set_memory_x(unsigned long addr, int numpages);
int set_memory_nx(unsigned long addr, int numpages);
int set_memory_np(unsigned long addr, int numpages);
int set_memory_p(unsigned long addr, int numpages);
int set_memory_uc(unsigned long addr, int numpages);
int set_memory_wc(unsigned long addr, int numpages);
int set_memory_wb(unsigned long addr, int numpages);
int set_memory_4k(unsigned long addr, int numpages);
int set_memory_nonglobal(unsigned long addr, int numpages);
int set_memory_global(unsigned long addr, int numpages);
int set_pages_ro(struct page *page, int numpages);
int set_pages_rw(struct page *page, int numpages);
int set_direct_map_invalid_noflush(struct page *page);
int set_direct_map_default_noflush(struct page *page);
void update_page_count(int level, long pages);
/* Direct-map entries of each size: index by page level. */
unsigned long direct_pages_count_of(int level);
unsigned long slow_virt_to_phys(void *address);
void clflush_cache_range(void *addr, unsigned int size);
/* Map or unmap runs of frames in a separate top-level table, during the
 * single-processor part of start-up. */
int kernel_map_pages_in_pgd(u64 *pgd, u64 pfn, unsigned long address, unsigned int numpages,
			    unsigned long page_flags);
int kernel_unmap_pages_in_pgd(u64 *pgd, unsigned long address, unsigned long numpages);
}
