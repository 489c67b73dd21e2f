/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Taking page blocks out of the allocator's reach before a range is claimed. */
#include <tarvo/mmzone.h>

#define ISOLATE_MEMORY_OFFLINE 0x1
#define ISOLATE_REPORT_FAILURE 0x2

struct compact_control;

extern "C" {
int start_isolate_page_range(unsigned long start_pfn, unsigned long end_pfn, int migratetype, int flags,
			     gfp_t gfp_flags);
void undo_isolate_page_range(unsigned long start_pfn, unsigned long end_pfn, int migratetype);
int test_pages_isolated(unsigned long start_pfn, unsigned long end_pfn, int isol_flags);
struct page *has_unmovable_pages(unsigned long start_pfn, unsigned long end_pfn, int flags);
int __alloc_contig_migrate_range(struct compact_control *cc, unsigned long start, unsigned long end);
void __offline_isolated_pages(unsigned long start_pfn, unsigned long end_pfn);
int alloc_contig_range(unsigned long start, unsigned long end, unsigned int migratetype, gfp_t gfp_mask);
struct page *alloc_contig_pages(unsigned long nr_pages, gfp_t gfp_mask, int nid, nodemask_t *nodemask);
void free_contig_range(unsigned long pfn, unsigned long nr_pages);
}
