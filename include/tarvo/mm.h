/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Page-level memory services: accounting, NUMA node of the running CPU, dumps. */
#include <tarvo/mmzone.h>
#include <tarvo/page.h>
#include <tarvo/percpu.h>
#include <tarvo/bug.h>

extern int numa_node_of_cpu[];
static inline int numa_node_id(void);
extern "C" int cpu_to_node(int cpu);
static inline int numa_node_id(void) { return cpu_to_node(smp_processor_id()); }
static inline int numa_mem_id(void) { return numa_node_id(); }

extern bool init_on_alloc;
extern bool init_on_free;
extern bool _page_poisoning_enabled;
extern unsigned long totalcma_pages;
extern unsigned long nr_kernel_pages, nr_all_pages;
extern int hashdist;
/* Set once the page and object allocators serve requests. */
extern bool mem_init_done;
#ifndef clamp_val
#define clamp_val(val, lo, hi) min_t(__typeof__(val), max_t(__typeof__(val), (val), (lo)), (hi))
#endif
#ifndef roundup
#define roundup(x, y) ((((x) + ((y) - 1)) / (y)) * (y))
#endif
static inline unsigned int get_order(unsigned long size)
{
	unsigned int order = 0;
	size = (size - 1) >> PAGE_SHIFT;
	while (size) {
		order++;
		size >>= 1;
	}
	return order;
}
#include <asm/numa.h>

extern "C" {
void dump_page(struct page *page, const char *reason);
void kernel_poison_pages(struct page *page, int numpages);
void kernel_unpoison_pages(struct page *page, int numpages);
void show_free_areas(unsigned int filter, nodemask_t *nodemask, int max_zone_idx);
void __show_mem(unsigned int filter, nodemask_t *nodemask, int max_zone_idx);
static inline void show_mem(void) { __show_mem(0, nullptr, MAX_NR_ZONES - 1); }
void adjust_managed_page_count(struct page *page, long count);
void mem_init_print_info(void);
void memblock_free_all(void);
void __free_pages_core(struct page *page, unsigned int order);
void __free_pages_ok(struct page *page, unsigned int order, unsigned int fpi_flags);
void free_unref_page(struct page *page, unsigned int order);
void free_unref_page_list(struct list_head *list);
void __drain_all_pages(struct zone *zone, bool force_all_cpus);
void drain_zone_pages(struct zone *zone, struct per_cpu_pages *pcp);
void post_alloc_hook(struct page *page, unsigned int order, gfp_t gfp_flags);
bool take_page_off_buddy(struct page *page);
bool put_page_back_buddy(struct page *page);
int __isolate_free_page(struct page *page, unsigned int order);
void __putback_isolated_page(struct page *page, unsigned int order, int mt);
void warn_alloc(gfp_t gfp_mask, nodemask_t *nodemask, const char *fmt, ...);
bool gfp_pfmemalloc_allowed(gfp_t gfp_mask);
void free_area_init(unsigned long *max_zone_pfn);
void build_all_zonelists(struct pglist_data *pgdat);
void setup_per_cpu_pageset(void);
void init_mem_debugging_and_hardening(void);
int init_per_zone_wmark_min(void);
void setup_per_zone_wmarks(void);
void zone_set_pageset_high_and_batch(struct zone *zone, int cpu_online);
unsigned long nr_free_buffer_pages(void);
unsigned long nr_free_zone_pages(int offset);
void set_zone_contiguous(struct zone *zone);
void clear_zone_contiguous(struct zone *zone);
void init_currently_empty_zone(struct zone *zone, unsigned long zone_start_pfn, unsigned long size);
void setup_zone_pageset_hotplug(struct zone *zone);
void zone_pcp_disable(struct zone *zone);
void zone_pcp_enable(struct zone *zone);
void zone_pcp_reset(struct zone *zone);
/* Free-area shuffling, while "page_alloc.shuffle" is on. */
void shuffle_zone(struct zone *z);
void __shuffle_zone(struct zone *z);
void shuffle_free_memory(struct pglist_data *pgdat);
int early_pfn_to_nid(unsigned long pfn);
void sparse_init(void);
bool pfn_valid(unsigned long pfn);
struct page *pfn_to_online_page(unsigned long pfn);
void memmap_init_range(unsigned long size, int nid, unsigned long zone, unsigned long start_pfn,
		       unsigned long zone_end_pfn, int context, void *altmap, int migratetype);
}
char *format_gfp_flags(char *buf, size_t size, gfp_t gfp);

#define WARN_ON_ONCE_GFP(cond, gfp) ({ \
	bool __c = !!(cond); \
	if (unlikely(__c) && !((gfp) & __GFP_NOWARN)) \
		WARN_ON_ONCE(1); \
	unlikely(__c); })

#define MEMINIT_EARLY 0
#define MEMINIT_HOTPLUG 1
