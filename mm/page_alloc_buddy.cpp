// SPDX-License-Identifier: GPL-2.0
/*
 * The buddy free lists: naturally aligned blocks of 2^order frames kept per
 * zone by order and migrate type, merged on free and split on allocation;
 * fallback between migrate types with page-block stealing; page-block
 * flags; the watermark test; and the sizing rules of watermarks and per-CPU
 * lists. Everything here works on zones and descriptors only, so that it
 * also runs on the host against a memory map made up by a test.
 */
#include <tarvo/kernel.h>
#include <tarvo/mmzone.h>
#include <tarvo/vmstat.h>
#include <tarvo/list.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/compaction.h>
#include "mm/page_alloc_internal.h"

struct pglist_data *node_data[MAX_NUMNODES];
nodemask_t node_states[NR_NODE_STATES];
unsigned int nr_online_nodes = 1;
int page_group_by_mobility_disabled;
int watermark_boost_factor = 15000;
int watermark_scale_factor = 10;

const char *const zone_names[MAX_NR_ZONES] = { "DMA", "DMA32", "Normal", "Movable", "Device" };
const char *const migratetype_names[MIGRATE_TYPES] = { "Unmovable", "Movable", "Reclaimable", "HighAtomic",
						       "Isolate" };

/* Hooks of free page reporting and shuffling, set when those are in use. */
bool page_reporting_enabled;
unsigned int page_reporting_order = MAX_ORDER;
void (*page_reporting_notify)(unsigned int order);
bool page_alloc_shuffle_key;
bool (*page_alloc_shuffle_pick_tail)(void);

/* ---- page-block flags ---- */

static inline unsigned long pfn_to_bitidx(unsigned long pfn)
{
	return ((pfn >> pageblock_order) & 63) * NR_PAGEBLOCK_BITS;
}

extern "C" unsigned long get_pfnblock_flags_mask(const struct page *page, unsigned long pfn, unsigned long mask)
{
	unsigned long *bitmap = get_pageblock_bitmap(pfn);
	unsigned long bitidx = pfn_to_bitidx(pfn);
	unsigned long word = READ_ONCE(bitmap[bitidx / 64]);
	return (word >> (bitidx % 64)) & mask;
}

extern "C" void set_pfnblock_flags_mask(struct page *page, unsigned long flags, unsigned long pfn, unsigned long mask)
{
	unsigned long *bitmap = get_pageblock_bitmap(pfn);
	unsigned long bitidx = pfn_to_bitidx(pfn);
	unsigned long *word = &bitmap[bitidx / 64];
	unsigned long shift = bitidx % 64;
	mask <<= shift;
	flags <<= shift;
	unsigned long old = READ_ONCE(*word);
	while (!__atomic_compare_exchange_n(word, &old, (old & ~mask) | flags, false, __ATOMIC_RELAXED,
					    __ATOMIC_RELAXED))
		;
}

extern "C" void set_pageblock_migratetype(struct page *page, int migratetype)
{
	if (unlikely(page_group_by_mobility_disabled && migratetype < MIGRATE_PCPTYPES))
		migratetype = MIGRATE_UNMOVABLE;
	set_pfnblock_flags_mask(page, (unsigned long)migratetype, page_to_pfn(page), MIGRATETYPE_MASK);
}

/* ---- free-list primitives (zone lock held) ---- */

static inline void set_buddy_order(struct page *page, unsigned int order)
{
	page->private_ = order;
	__SetPageBuddy(page);
}

static inline unsigned int buddy_order(const struct page *page) { return (unsigned int)page->private_; }

void add_to_free_list(struct page *page, struct zone *zone, unsigned int order, int migratetype)
{
	struct free_area *area = &zone->free_area[order];
	list_add(&page->buddy_list, &area->free_list[migratetype]);
	area->nr_free++;
}

void add_to_free_list_tail(struct page *page, struct zone *zone, unsigned int order, int migratetype)
{
	struct free_area *area = &zone->free_area[order];
	list_add_tail(&page->buddy_list, &area->free_list[migratetype]);
	area->nr_free++;
}

void move_to_free_list(struct page *page, struct zone *zone, unsigned int order, int migratetype)
{
	list_move_tail(&page->buddy_list, &zone->free_area[order].free_list[migratetype]);
}

void del_page_from_free_list(struct page *page, struct zone *zone, unsigned int order)
{
	if (page_reporting_enabled && PageReported(page))
		__ClearPageReported(page);
	list_del(&page->buddy_list);
	__ClearPageBuddy(page);
	page->private_ = 0;
	zone->free_area[order].nr_free--;
}

static inline struct page *get_page_from_free_area(struct free_area *area, int migratetype)
{
	if (list_empty(&area->free_list[migratetype]))
		return nullptr;
	return list_first_entry(&area->free_list[migratetype], struct page, buddy_list);
}

static inline bool free_area_empty(struct free_area *area, int migratetype)
{
	return list_empty(&area->free_list[migratetype]);
}

static inline bool page_is_buddy(struct page *page, struct page *buddy, unsigned int order)
{
	if (!PageBuddy(buddy) || buddy_order(buddy) != order)
		return false;
	return page_zone_id(page) == page_zone_id(buddy);
}

static inline unsigned long find_buddy_pfn(unsigned long pfn, unsigned int order) { return pfn ^ (1UL << order); }

/* Whether the block one order up would find its own buddy free. */
static inline bool buddy_merge_likely(unsigned long pfn, unsigned long buddy_pfn, struct page *page, unsigned int order)
{
	if (order >= MAX_ORDER - 2)
		return false;
	unsigned long higher_pfn = buddy_pfn & pfn;
	unsigned long higher_buddy_pfn = find_buddy_pfn(higher_pfn, order + 1);
	struct page *higher = page + (higher_pfn - pfn);
	struct page *higher_buddy = page + (higher_buddy_pfn - pfn);
	return page_is_buddy(higher, higher_buddy, order + 1);
}

/* The capture request of a task compacting this zone for itself, if any. */
static inline struct capture_control *task_capc(struct zone *zone)
{
	struct capture_control *capc = current->capture_control;
	return unlikely(capc) && !(current->flags & PF_KTHREAD) && !capc->page && capc->cc->zone == zone ? capc
													  : nullptr;
}

/* Hand a block of the wanted order to the compacting task. Movable blocks
 * below a page block stay in the lists: taking them would let other types
 * fill a movable block. */
static inline bool compaction_capture(struct capture_control *capc, struct page *page, unsigned int order,
				      int migratetype)
{
	if (!capc || (int)order != capc->cc->order)
		return false;
	if (is_migrate_isolate(migratetype))
		return false;
	if (order < pageblock_order && migratetype == MIGRATE_MOVABLE)
		return false;
	capc->page = page;
	return true;
}

extern "C" void __free_one_page(struct page *page, unsigned long pfn, struct zone *zone, unsigned int order,
				int migratetype, unsigned int fpi_flags)
{
	struct capture_control *capc = task_capc(zone);
	unsigned long buddy_pfn = 0;
	bool to_tail;

	VM_BUG_ON(!zone_spans_pfn(zone, pfn));
	if (likely(!is_migrate_isolate(migratetype)))
		__mod_zone_freepage_state(zone, 1 << order, migratetype);

	while (order < MAX_ORDER - 1) {
		if (compaction_capture(capc, page, order, migratetype)) {
			if (likely(!is_migrate_isolate(migratetype)))
				__mod_zone_freepage_state(zone, -(1 << order), migratetype);
			return;
		}
		buddy_pfn = find_buddy_pfn(pfn, order);
		struct page *buddy = page + (buddy_pfn - pfn);
		if (!page_is_buddy(page, buddy, order))
			break;
		if (unlikely(order >= pageblock_order)) {
			int buddy_mt = get_pfnblock_migratetype(buddy, buddy_pfn);
			if (migratetype != buddy_mt &&
			    (!migratetype_is_mergeable(migratetype) || !migratetype_is_mergeable(buddy_mt)))
				break;
		}
		del_page_from_free_list(buddy, zone, order);
		unsigned long combined_pfn = buddy_pfn & pfn;
		page = page + (combined_pfn - pfn);
		pfn = combined_pfn;
		order++;
	}

	set_buddy_order(page, order);
	if (fpi_flags & FREEF_TO_TAIL)
		to_tail = true;
	else if (order >= MAX_ORDER - 1 && page_alloc_shuffle_key)
		to_tail = page_alloc_shuffle_pick_tail();
	else
		to_tail = order < MAX_ORDER - 1 ? buddy_merge_likely(pfn, find_buddy_pfn(pfn, order), page, order) : false;

	if (to_tail)
		add_to_free_list_tail(page, zone, order, migratetype);
	else
		add_to_free_list(page, zone, order, migratetype);

	if (!(fpi_flags & FREEF_SKIP_REPORT) && page_reporting_enabled && order >= page_reporting_order &&
	    page_reporting_notify)
		page_reporting_notify(order);
}

extern "C" void expand(struct zone *zone, struct page *page, unsigned int low, unsigned int high, int migratetype)
{
	unsigned long size = 1UL << high;
	while (high > low) {
		high--;
		size >>= 1;
		add_to_free_list(&page[size], zone, high, migratetype);
		set_buddy_order(&page[size], high);
	}
}

static inline void set_pcppage_migratetype(struct page *page, int migratetype) { page->index = (unsigned long)migratetype; }

extern "C" struct page *__rmqueue_smallest(struct zone *zone, unsigned int order, int migratetype)
{
	for (unsigned int current_order = order; current_order < MAX_ORDER; current_order++) {
		struct free_area *area = &zone->free_area[current_order];
		struct page *page = get_page_from_free_area(area, migratetype);
		if (!page)
			continue;
		del_page_from_free_list(page, zone, current_order);
		expand(zone, page, order, current_order, migratetype);
		set_pcppage_migratetype(page, migratetype);
		return page;
	}
	return nullptr;
}

extern "C" int move_freepages_block(struct zone *zone, struct page *page, int migratetype, int *num_movable)
{
	unsigned long start_pfn = pageblock_start_pfn(page_to_pfn(page));
	unsigned long end_pfn = start_pfn + pageblock_nr_pages - 1;
	if (num_movable)
		*num_movable = 0;
	if (!zone_spans_pfn(zone, start_pfn))
		start_pfn = page_to_pfn(page);
	if (!zone_spans_pfn(zone, end_pfn))
		return 0;

	int pages_moved = 0;
	for (unsigned long pfn = start_pfn; pfn <= end_pfn;) {
		struct page *p = pfn_to_page(pfn);
		if (!PageBuddy(p)) {
			if (num_movable && (PageLRU(compound_head(p)) || __PageMovable(p)))
				(*num_movable)++;
			pfn++;
			continue;
		}
		unsigned int order = buddy_order(p);
		move_to_free_list(p, zone, order, migratetype);
		pfn += 1UL << order;
		pages_moved += 1 << order;
	}
	return pages_moved;
}

/* ---- fallback ---- */

static const int fallbacks[MIGRATE_TYPES][3] = {
	[MIGRATE_UNMOVABLE] = { MIGRATE_RECLAIMABLE, MIGRATE_MOVABLE, MIGRATE_TYPES },
	[MIGRATE_MOVABLE] = { MIGRATE_RECLAIMABLE, MIGRATE_UNMOVABLE, MIGRATE_TYPES },
	[MIGRATE_RECLAIMABLE] = { MIGRATE_UNMOVABLE, MIGRATE_MOVABLE, MIGRATE_TYPES },
	[MIGRATE_HIGHATOMIC] = { 0, 0, 0 },
	[MIGRATE_ISOLATE] = { 0, 0, 0 },
};

static bool can_steal_fallback(unsigned int order, int start_mt)
{
	if (order >= pageblock_order)
		return true;
	return order >= pageblock_order / 2 || start_mt == MIGRATE_RECLAIMABLE || start_mt == MIGRATE_UNMOVABLE ||
	       page_group_by_mobility_disabled;
}

extern "C" bool boost_watermark(struct zone *zone)
{
	if (!watermark_boost_factor)
		return false;
	if (zone_managed_pages(zone) / 4 < pageblock_nr_pages)
		return false;
	unsigned long high = zone->_watermark[WMARK_HIGH];
	unsigned long factor = (unsigned long)watermark_boost_factor;
	unsigned long max_boost = factor * (high / 10000) + factor * (high % 10000) / 10000;
	if (!max_boost)
		return false;
	max_boost = max(pageblock_nr_pages, max_boost);
	zone->watermark_boost = min(zone->watermark_boost + pageblock_nr_pages, max_boost);
	return true;
}

extern "C" int find_suitable_fallback(struct free_area *area, unsigned int order, int migratetype, bool only_stealable,
				      bool *can_steal)
{
	if (area->nr_free == 0)
		return -1;
	*can_steal = false;
	for (int i = 0;; i++) {
		int fallback_mt = fallbacks[migratetype][i];
		if (fallback_mt == MIGRATE_TYPES)
			break;
		if (free_area_empty(area, fallback_mt))
			continue;
		if (can_steal_fallback(order, migratetype))
			*can_steal = true;
		if (!only_stealable)
			return fallback_mt;
		if (*can_steal)
			return fallback_mt;
	}
	return -1;
}

static void steal_suitable_fallback(struct zone *zone, struct page *page, unsigned int alloc_flags, int start_type,
				    bool whole_block)
{
	unsigned int current_order = buddy_order(page);
	int old_block_type = get_pageblock_migratetype(page);
	int free_pages, movable_pages, alike_pages;

	if (old_block_type == MIGRATE_HIGHATOMIC)
		goto single_page;
	if (current_order >= pageblock_order) {
		unsigned long nr = 1UL << (current_order - pageblock_order);
		for (unsigned long i = 0; i < nr; i++)
			set_pageblock_migratetype(page + i * pageblock_nr_pages, start_type);
		goto single_page;
	}
	if (boost_watermark(zone) && (alloc_flags & ALLOCF_KSWAPD))
		__atomic_fetch_or(&zone->flags, 1UL << ZONE_BOOSTED_WATERMARK, __ATOMIC_RELAXED);
	if (!whole_block)
		goto single_page;

	free_pages = move_freepages_block(zone, page, start_type, &movable_pages);
	if (start_type == MIGRATE_MOVABLE)
		alike_pages = movable_pages;
	else if (old_block_type == MIGRATE_MOVABLE)
		alike_pages = (int)pageblock_nr_pages - (free_pages + movable_pages);
	else
		alike_pages = 0;
	if (!free_pages)
		goto single_page;
	if (free_pages + alike_pages >= (int)(1 << (pageblock_order - 1)) || page_group_by_mobility_disabled)
		set_pageblock_migratetype(page, start_type);
	return;

single_page:
	move_to_free_list(page, zone, current_order, start_type);
}

extern "C" bool __rmqueue_fallback(struct zone *zone, int order, int start_migratetype, unsigned int alloc_flags)
{
	int min_order = order;
	int current_order, fallback_mt;
	bool can_steal;
	struct free_area *area;
	struct page *page;

	if (alloc_flags & ALLOCF_NOFRAGMENT && order < (int)pageblock_order)
		min_order = pageblock_order;

	for (current_order = MAX_ORDER - 1; current_order >= min_order; --current_order) {
		area = &zone->free_area[current_order];
		fallback_mt = find_suitable_fallback(area, current_order, start_migratetype, false, &can_steal);
		if (fallback_mt == -1)
			continue;
		if (!can_steal && start_migratetype == MIGRATE_MOVABLE && current_order > order)
			goto find_smallest;
		goto do_steal;
	}
	return false;

find_smallest:
	for (current_order = order; current_order < MAX_ORDER; current_order++) {
		area = &zone->free_area[current_order];
		fallback_mt = find_suitable_fallback(area, current_order, start_migratetype, false, &can_steal);
		if (fallback_mt != -1)
			break;
	}
	VM_BUG_ON(current_order == MAX_ORDER);

do_steal:
	page = get_page_from_free_area(area, fallback_mt);
	steal_suitable_fallback(zone, page, alloc_flags, start_migratetype, can_steal);
	return true;
}

extern "C" struct page *__rmqueue(struct zone *zone, unsigned int order, int migratetype, unsigned int alloc_flags)
{
	for (;;) {
		struct page *page = __rmqueue_smallest(zone, order, migratetype);
		if (page)
			return page;
		if (!__rmqueue_fallback(zone, (int)order, migratetype, alloc_flags))
			return nullptr;
	}
}

/* ---- free blocks taken out or split ---- */

extern "C" bool is_free_buddy_page(struct page *page)
{
	unsigned long pfn = page_to_pfn(page);
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		struct page *head = page - (pfn & ((1UL << order) - 1));
		if (PageBuddy(head) && buddy_order(head) >= order)
			return true;
	}
	return false;
}

extern "C" int split_free_page(struct page *free_page, unsigned int order, unsigned long split_pfn_offset)
{
	struct zone *zone = page_zone(free_page);
	unsigned long free_page_pfn = page_to_pfn(free_page);
	unsigned long flags;

	if (split_pfn_offset == 0)
		return 0;
	spin_lock_irqsave(&zone->lock, flags);
	if (!PageBuddy(free_page) || buddy_order(free_page) != order) {
		spin_unlock_irqrestore(&zone->lock, flags);
		return -ENOENT;
	}
	int mt = get_pageblock_migratetype(free_page);
	if (likely(!is_migrate_isolate(mt)))
		__mod_zone_freepage_state(zone, -(1 << order), mt);
	del_page_from_free_list(free_page, zone, order);
	for (unsigned long pfn = free_page_pfn; pfn < free_page_pfn + (1UL << order);) {
		int free_page_order = min_t(int, pfn ? __builtin_ctzl(pfn) : (int)order,
					    63 - __builtin_clzl(split_pfn_offset));
		mt = get_pfnblock_migratetype(pfn_to_page(pfn), pfn);
		__free_one_page(pfn_to_page(pfn), pfn, zone, free_page_order, mt, FREEF_NONE);
		pfn += 1UL << free_page_order;
		split_pfn_offset -= 1UL << free_page_order;
		if (split_pfn_offset == 0)
			split_pfn_offset = (1UL << order) - (pfn - free_page_pfn);
	}
	spin_unlock_irqrestore(&zone->lock, flags);
	return 0;
}

/* ---- watermarks ---- */

extern "C" bool __zone_watermark_ok(struct zone *z, unsigned int order, unsigned long mark, int highest_zoneidx,
				    unsigned int alloc_flags, long free_pages)
{
	long min = (long)mark;

	free_pages -= (1L << order) - 1;
	if (alloc_flags & ALLOCF_RESERVES) {
		if (alloc_flags & ALLOCF_MIN_RESERVE) {
			min -= min / 2;
			if (alloc_flags & ALLOCF_NON_BLOCK)
				min -= min / 4;
		}
		if (alloc_flags & ALLOCF_OOM)
			min -= min / 2;
	} else {
		free_pages -= (long)z->nr_reserved_highatomic;
	}
	if (free_pages <= min + z->lowmem_reserve[highest_zoneidx])
		return false;
	if (!order)
		return true;
	for (unsigned int o = order; o < MAX_ORDER; o++) {
		struct free_area *area = &z->free_area[o];
		if (!area->nr_free)
			continue;
		for (int mt = 0; mt < MIGRATE_PCPTYPES; mt++)
			if (!free_area_empty(area, mt))
				return true;
		if ((alloc_flags & (ALLOCF_HIGHATOMIC | ALLOCF_OOM)) && !free_area_empty(area, MIGRATE_HIGHATOMIC))
			return true;
	}
	return false;
}

extern "C" bool zone_watermark_ok(struct zone *z, unsigned int order, unsigned long mark, int highest_zoneidx,
				  unsigned int alloc_flags)
{
	return __zone_watermark_ok(z, order, mark, highest_zoneidx, alloc_flags,
				   (long)zone_page_state(z, NR_FREE_PAGES));
}

extern "C" bool zone_watermark_fast(struct zone *z, unsigned int order, unsigned long mark, int highest_zoneidx,
				    unsigned int alloc_flags, gfp_t gfp_mask)
{
	long free_pages = (long)zone_page_state(z, NR_FREE_PAGES);
	if (!order) {
		long fast_free = free_pages;
		if (!(alloc_flags & ALLOCF_RESERVES))
			fast_free -= min((long)z->nr_reserved_highatomic, free_pages);
		if (mark + (unsigned long)z->lowmem_reserve[highest_zoneidx] < (unsigned long)fast_free)
			return true;
	}
	if (__zone_watermark_ok(z, order, mark, highest_zoneidx, alloc_flags, free_pages))
		return true;
	if (unlikely(!order && (gfp_mask & __GFP_ATOMIC) && z->watermark_boost &&
		     ((alloc_flags & ALLOCF_WMARK_MASK) == WMARK_MIN))) {
		mark = z->_watermark[WMARK_MIN];
		return __zone_watermark_ok(z, order, mark, highest_zoneidx, alloc_flags, free_pages);
	}
	return false;
}

extern "C" bool zone_watermark_ok_safe(struct zone *z, unsigned int order, unsigned long mark, int highest_zoneidx)
{
	long free_pages = (long)zone_page_state(z, NR_FREE_PAGES);
	if (z->percpu_drift_mark && free_pages < (long)z->percpu_drift_mark)
		free_pages = (long)zone_page_state_snapshot(z, NR_FREE_PAGES);
	return __zone_watermark_ok(z, order, mark, highest_zoneidx, 0, free_pages);
}

/* Watermarks of one zone given its share of the minimum. */
void zone_compute_watermarks(struct zone *zone, unsigned long pages_min, unsigned long lowmem_pages)
{
	unsigned long managed = zone_managed_pages(zone);
	u64 tmp = lowmem_pages ? (u64)pages_min * managed / lowmem_pages : 0;
	zone->_watermark[WMARK_MIN] = tmp;
	unsigned long scaled = (managed / 10000) * (unsigned long)watermark_scale_factor +
			       ((managed % 10000) * (unsigned long)watermark_scale_factor) / 10000;
	tmp = max((unsigned long)(tmp >> 2), scaled);
	zone->watermark_boost = 0;
	zone->_watermark[WMARK_LOW] = zone->_watermark[WMARK_MIN] + tmp;
	zone->_watermark[WMARK_HIGH] = zone->_watermark[WMARK_LOW] + tmp;
	zone->_watermark[WMARK_PROMO] = zone->_watermark[WMARK_HIGH] + tmp;
}

/* ---- per-CPU list sizing ---- */

int zone_batchsize_for(unsigned long managed)
{
	if (managed <= 4095)
		return 1;
	unsigned long batch = min(managed >> 10, 256UL);
	batch /= 4;
	if (batch < 1)
		batch = 1;
	batch = (1UL << (63 - __builtin_clzl(batch + batch / 2))) - 1;
	return (int)max(batch, 1UL);
}

int zone_highsize_for(unsigned long total, int batch, unsigned int cpus)
{
	long high = cpus ? (long)(total / cpus) : (long)total;
	return (int)max(high, (long)batch * 4);
}
