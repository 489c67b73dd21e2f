/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Services of the page allocator shared between its files and its tests. */
#include <tarvo/mmzone.h>

#ifndef VM_BUG_ON
#define VM_BUG_ON(cond) do { if (0 && (cond)) { } } while (0)
#endif

/* Free-operation flags. */
typedef unsigned int fpi_t;
#define FREEF_NONE 0x0u
#define FREEF_SKIP_REPORT 0x1u
#define FREEF_TO_TAIL 0x2u

/* What an allocation asks of the zones, worked out once per request. */
struct alloc_context {
	struct zonelist *zonelist;
	nodemask_t *nodemask;
	struct zoneref *preferred_zoneref;
	int migratetype;
	enum zone_type highest_zoneidx;
	bool spread_dirty_pages;
};

extern bool page_reporting_enabled;
extern unsigned int page_reporting_order;
extern void (*page_reporting_notify)(unsigned int order);
extern bool page_alloc_shuffle_key;
/* Head or tail for a freed block of the largest order, while shuffling is on. */
extern bool (*page_alloc_shuffle_pick_tail)(void);
bool shuffle_pick_tail(void);
struct page *shuffle_valid_page(struct zone *zone, unsigned long pfn, int order);

void add_to_free_list(struct page *page, struct zone *zone, unsigned int order, int migratetype);
void add_to_free_list_tail(struct page *page, struct zone *zone, unsigned int order, int migratetype);
void move_to_free_list(struct page *page, struct zone *zone, unsigned int order, int migratetype);
void del_page_from_free_list(struct page *page, struct zone *zone, unsigned int order);
void drain_pages_zone(unsigned int cpu, struct zone *zone);
void zone_compute_watermarks(struct zone *zone, unsigned long pages_min, unsigned long lowmem_pages);
int zone_batchsize_for(unsigned long managed);
int zone_highsize_for(unsigned long total, int batch, unsigned int cpus);

extern "C" {
/* The boot memory map and its deferred part. */
extern unsigned long highest_memmap_pfn;
void reserve_bootmem_region(phys_addr_t start, phys_addr_t end);
void memblock_free_pages(struct page *page, unsigned long pfn, unsigned int order);
bool early_page_uninitialised(unsigned long pfn);
bool _deferred_grow_zone(struct zone *zone, unsigned int order);
extern bool deferred_pages;
void __free_one_page(struct page *page, unsigned long pfn, struct zone *zone, unsigned int order, int migratetype,
		     unsigned int fpi_flags);
void expand(struct zone *zone, struct page *page, unsigned int low, unsigned int high, int migratetype);
struct page *__rmqueue_smallest(struct zone *zone, unsigned int order, int migratetype);
struct page *__rmqueue(struct zone *zone, unsigned int order, int migratetype, unsigned int alloc_flags);
bool __rmqueue_fallback(struct zone *zone, int order, int start_migratetype, unsigned int alloc_flags);
int find_suitable_fallback(struct free_area *area, unsigned int order, int migratetype, bool only_stealable,
			   bool *can_steal);
int move_freepages_block(struct zone *zone, struct page *page, int migratetype, int *num_movable);
bool boost_watermark(struct zone *zone);
int split_free_page(struct page *free_page, unsigned int order, unsigned long split_pfn_offset);
bool zone_watermark_fast(struct zone *z, unsigned int order, unsigned long mark, int highest_zoneidx,
			 unsigned int alloc_flags, gfp_t gfp_mask);
}
static inline unsigned int buddy_order_of(const struct page *page) { return (unsigned int)page->private_; }
