// SPDX-License-Identifier: GPL-2.0
/*
 * Compaction: a migration scanner walks up from the bottom of a zone taking
 * movable pages, a free scanner walks down from the top taking free blocks,
 * and migration moves the first into the second until a free block of the
 * wanted order exists or the scanners meet.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/compaction.h>
#include <tarvo/page_isolation.h>
#include <tarvo/vmstat.h>
#include <tarvo/sched.h>
#include <tarvo/errno.h>
#include <tarvo/kthread.h>
#include <tarvo/wait.h>
#include <tarvo/jiffies.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/printk.h>
#include <tarvo/init.h>
#include <tarvo/err.h>
#include "page_alloc_internal.h"

extern "C" struct page *__pageblock_pfn_to_page(unsigned long start_pfn, unsigned long end_pfn, struct zone *zone);

static inline bool is_via_compact_memory(int order) { return order == -1; }
static inline unsigned long compact_gap(unsigned int order) { return 2UL << order; }
static inline unsigned long block_end_pfn(unsigned long pfn, int order) { return ALIGN(pfn + 1, 1UL << order); }

static struct page *pageblock_pfn_to_page(unsigned long start_pfn, unsigned long end_pfn, struct zone *zone)
{
	if (zone->contiguous)
		return pfn_to_page(start_pfn);
	return __pageblock_pfn_to_page(start_pfn, end_pfn, zone);
}

/* ---- skip marks and cached positions ---- */

static constexpr unsigned long SKIP_MASK = 1UL << PB_migrate_skip;

static bool get_pageblock_skip(struct page *page)
{
	return get_pfnblock_flags_mask(page, page_to_pfn(page), SKIP_MASK);
}
static void set_pageblock_skip(struct page *page)
{
	set_pfnblock_flags_mask(page, SKIP_MASK, page_to_pfn(page), SKIP_MASK);
}
static void clear_pageblock_skip(struct page *page)
{
	set_pfnblock_flags_mask(page, 0, page_to_pfn(page), SKIP_MASK);
}

static bool isolation_suitable(struct compact_control *cc, struct page *page)
{
	return cc->ignore_skip_hint || !get_pageblock_skip(page);
}

/* A block held by one compound page of block size or more is never a source. */
static bool pageblock_skip_persistent(struct page *page)
{
	if (!PageCompound(page))
		return false;
	return compound_order(compound_head(page)) >= pageblock_order;
}

static void reset_cached_positions(struct zone *zone)
{
	zone->compact_cached_migrate_pfn[0] = zone->zone_start_pfn;
	zone->compact_cached_migrate_pfn[1] = zone->zone_start_pfn;
	zone->compact_cached_free_pfn = pageblock_start_pfn(zone_end_pfn(zone) - 1);
}

/* Clear stale skip marks: every block of the zone is worth a look again. */
static void __reset_isolation_suitable(struct zone *zone)
{
	if (!zone->compact_blockskip_flush && !compaction_restarting(zone, zone->compact_order_failed))
		return;
	zone->compact_blockskip_flush = false;
	for (unsigned long pfn = pageblock_start_pfn(zone->zone_start_pfn); pfn < zone_end_pfn(zone);
	     pfn += pageblock_nr_pages) {
		unsigned long start = max(pfn, zone->zone_start_pfn);
		struct page *page = pfn_to_online_page(start);
		if (!page || page_zone(page) != zone || pageblock_skip_persistent(page))
			continue;
		clear_pageblock_skip(page);
	}
	reset_cached_positions(zone);
	zone->compact_init_migrate_pfn = zone->zone_start_pfn;
	zone->compact_init_free_pfn = zone->compact_cached_free_pfn;
}

extern "C" void reset_isolation_suitable(struct pglist_data *pgdat)
{
	for (int zoneid = 0; zoneid < MAX_NR_ZONES; zoneid++) {
		struct zone *zone = &pgdat->node_zones[zoneid];
		if (populated_zone(zone) && zone->compact_blockskip_flush)
			__reset_isolation_suitable(zone);
	}
}

static void update_cached_migrate(struct compact_control *cc, unsigned long pfn)
{
	struct zone *zone = cc->zone;
	if (cc->no_set_skip_hint)
		return;
	pfn = pageblock_end_pfn(pfn);
	if (pfn > zone->compact_cached_migrate_pfn[0])
		zone->compact_cached_migrate_pfn[0] = pfn;
	if (cc->mode != MIGRATE_ASYNC && pfn > zone->compact_cached_migrate_pfn[1])
		zone->compact_cached_migrate_pfn[1] = pfn;
}

static void update_pageblock_skip(struct compact_control *cc, struct page *page, unsigned long pfn)
{
	if (cc->no_set_skip_hint)
		return;
	set_pageblock_skip(page);
	if (pfn < cc->zone->compact_cached_free_pfn)
		cc->zone->compact_cached_free_pfn = pfn;
}

/* ---- free scanner ---- */

static unsigned long isolate_freepages_block(struct compact_control *cc, unsigned long *start_pfn,
					     unsigned long end_pfn, struct list_head *freelist, unsigned int stride,
					     bool strict)
{
	unsigned long nr_scanned = 0, total_isolated = 0, flags = 0;
	unsigned long blockpfn = *start_pfn;
	bool locked = false;

	if (strict)
		stride = 1;
	for (; blockpfn < end_pfn; blockpfn += stride) {
		struct page *page = pfn_to_page(blockpfn);
		if (!(blockpfn % COMPACT_CLUSTER_MAX)) {
			if (locked) {
				spin_unlock_irqrestore(&cc->zone->lock, flags);
				locked = false;
			}
			cond_resched();
		}
		nr_scanned++;
		if (PageCompound(page)) {
			unsigned int order = compound_order(page);
			if (PageHead(page) && order < MAX_ORDER)
				blockpfn += (1UL << order) - 1;
			goto isolate_fail;
		}
		if (!PageBuddy(page))
			goto isolate_fail;
		if (!locked) {
			spin_lock_irqsave(&cc->zone->lock, flags);
			locked = true;
			if (!PageBuddy(page))
				goto isolate_fail;
		}
		{
			unsigned int order = buddy_order_of(page);
			int isolated = __isolate_free_page(page, order);
			if (!isolated)
				break;
			page->private_ = order;
			nr_scanned += (unsigned long)isolated - 1;
			total_isolated += (unsigned long)isolated;
			cc->nr_freepages += (unsigned int)isolated;
			list_add_tail(&page->lru, freelist);
			if (!strict && cc->nr_migratepages <= cc->nr_freepages) {
				blockpfn += (unsigned long)isolated;
				break;
			}
			blockpfn += (unsigned long)isolated - 1;
			continue;
		}
isolate_fail:
		if (strict)
			break;
	}
	if (locked)
		spin_unlock_irqrestore(&cc->zone->lock, flags);
	if (blockpfn > end_pfn)
		blockpfn = end_pfn;
	*start_pfn = blockpfn;
	if (strict && blockpfn < end_pfn)
		total_isolated = 0;
	cc->total_free_scanned += nr_scanned;
	if (total_isolated)
		count_vm_events(COMPACTISOLATED, total_isolated);
	return total_isolated;
}

/* Turn taken free blocks into allocated order-0 pages, in frame order. */
static void split_map_pages(struct list_head *list)
{
	LIST_HEAD(tmp_list);
	struct page *page, *next;
	list_for_each_entry_safe(page, next, list, lru) {
		list_del(&page->lru);
		unsigned int order = (unsigned int)page->private_;
		page->private_ = 0;
		unsigned long nr_pages = 1UL << order;
		post_alloc_hook(page, order, __GFP_MOVABLE);
		if (order)
			split_page(page, order);
		for (unsigned long i = 0; i < nr_pages; i++)
			list_add_tail(&page[i].lru, &tmp_list);
	}
	list_splice(&tmp_list, list);
}

static unsigned long release_freepages(struct list_head *freelist)
{
	struct page *page, *next;
	unsigned long high_pfn = 0;
	list_for_each_entry_safe(page, next, freelist, lru) {
		unsigned long pfn = page_to_pfn(page);
		list_del(&page->lru);
		__free_pages(page, 0);
		if (pfn > high_pfn)
			high_pfn = pfn;
	}
	return high_pfn;
}

extern "C" unsigned long isolate_freepages_range(struct compact_control *cc, unsigned long start_pfn,
						 unsigned long end_pfn)
{
	unsigned long isolated = 0, pfn = start_pfn;
	unsigned long block_start_pfn = max(pageblock_start_pfn(pfn), cc->zone->zone_start_pfn);
	unsigned long block_end_pfn = pageblock_end_pfn(pfn);
	LIST_HEAD(freelist);

	for (; pfn < end_pfn;
	     pfn += isolated, block_start_pfn = block_end_pfn, block_end_pfn += pageblock_nr_pages) {
		unsigned long isolate_start_pfn = pfn;
		/* A taken block of higher order may have carried us past the block. */
		if (pfn >= block_end_pfn) {
			block_start_pfn = pageblock_start_pfn(pfn);
			block_end_pfn = pageblock_end_pfn(pfn);
		}
		block_end_pfn = min(block_end_pfn, end_pfn);
		if (!pageblock_pfn_to_page(block_start_pfn, block_end_pfn, cc->zone))
			break;
		isolated = isolate_freepages_block(cc, &isolate_start_pfn, block_end_pfn, &freelist, 0, true);
		if (!isolated)
			break;
	}
	split_map_pages(&freelist);
	if (pfn < end_pfn) {
		release_freepages(&freelist);
		return 0;
	}
	return pfn;
}

static bool suitable_migration_target(struct compact_control *cc, struct page *page)
{
	if (PageBuddy(page) && buddy_order_of(page) >= pageblock_order)
		return false;
	if (cc->ignore_block_suitable)
		return true;
	return is_migrate_movable(get_pageblock_migratetype(page));
}

/* ---- fast searches of the free lists ---- */

/* Entries a fast search may look at: fewer after each failed search. */
static unsigned int freelist_scan_limit(struct compact_control *cc)
{
	return fast_search_limit(cc->fast_search_fail);
}

/* Rotate a free list, keeping its cyclic order, so that page comes first or
 * last: later searches start with entries not looked at this time. */
static void move_freelist_head(struct list_head *freelist, struct page *page)
{
	if (!list_is_first(&page->buddy_list, freelist))
		list_rotate_to_front(&page->buddy_list, freelist);
}

static void move_freelist_tail(struct list_head *freelist, struct page *page)
{
	if (!list_is_last(&page->buddy_list, freelist))
		list_move(freelist, &page->buddy_list);
}

/* Orders below the wanted one, downwards from search_order and wrapping;
 * -1 once the walk is back where it started. */
static int next_search_order(struct compact_control *cc, int order)
{
	order--;
	if (order < 0)
		order = cc->order - 1;
	if (order == cc->search_order) {
		cc->search_order--;
		if (cc->search_order < 0)
			cc->search_order = (short)(cc->order - 1);
		return -1;
	}
	return order;
}

/* Take what is free in the block of a block found by the fast search. */
static void fast_isolate_around(struct compact_control *cc, unsigned long pfn)
{
	if (cc->nr_freepages >= cc->nr_migratepages)
		return;
	if (cc->direct_compaction && cc->mode == MIGRATE_ASYNC)
		return;
	unsigned long start_pfn = max(pageblock_start_pfn(pfn), cc->zone->zone_start_pfn);
	unsigned long end_pfn = min(pageblock_end_pfn(pfn), zone_end_pfn(cc->zone));
	struct page *page = pageblock_pfn_to_page(start_pfn, end_pfn, cc->zone);
	if (!page)
		return;
	isolate_freepages_block(cc, &start_pfn, end_pfn, &cc->freepages, 1, false);
	if (cc->nr_freepages < cc->nr_migratepages && !cc->no_set_skip_hint)
		set_pageblock_skip(page);
}

/*
 * Take a free block high in the zone straight from the movable free lists
 * of the orders below the wanted one, instead of walking block by block.
 * Returns the frame the linear free scanner should start from.
 */
static unsigned long fast_isolate_freepages(struct compact_control *cc)
{
	struct zone *zone = cc->zone;
	unsigned int limit = max(1U, freelist_scan_limit(cc) >> 1);
	unsigned long nr_scanned = 0, highest = 0;
	struct page *page = nullptr;
	bool scan_start = false;

	if (cc->order <= 0 || cc->free_pfn <= cc->migrate_pfn)
		return cc->free_pfn;
	if (cc->free_pfn >= zone->compact_init_free_pfn) {
		limit = pageblock_nr_pages >> 1;
		scan_start = true;
	}
	unsigned long distance = cc->free_pfn - cc->migrate_pfn;
	unsigned long low_pfn = pageblock_start_pfn(cc->free_pfn - (distance >> 2));
	unsigned long min_pfn = pageblock_start_pfn(cc->free_pfn - (distance >> 1));
	if (min_pfn > low_pfn)
		low_pfn = min_pfn;
	cc->search_order = (short)min(cc->order - 1, (int)cc->search_order);

	for (int order = cc->search_order; !page && order >= 0; order = next_search_order(cc, order)) {
		struct free_area *area = &zone->free_area[order];
		unsigned int order_scanned = 0;
		unsigned long high_pfn = 0, flags;
		struct page *freepage, *last = nullptr;

		if (!area->nr_free)
			continue;
		spin_lock_irqsave(&zone->lock, flags);
		struct list_head *freelist = &area->free_list[MIGRATE_MOVABLE];
		list_for_each_entry_reverse(freepage, freelist, buddy_list) {
			unsigned long pfn = page_to_pfn(freepage);
			order_scanned++;
			nr_scanned++;
			last = freepage;
			if (pfn >= highest)
				highest = max(pageblock_start_pfn(pfn), zone->zone_start_pfn);
			if (pfn >= low_pfn) {
				cc->fast_search_fail = 0;
				cc->search_order = (short)order;
				page = freepage;
				break;
			}
			if (pfn >= min_pfn && pfn > high_pfn) {
				high_pfn = pfn;
				limit >>= 1;
			}
			if (order_scanned >= limit)
				break;
		}
		if (!page && high_pfn)
			page = pfn_to_page(high_pfn);
		if (page || last)
			move_freelist_head(freelist, page ? page : last);
		if (page) {
			int isolated = __isolate_free_page(page, (unsigned int)order);
			if (isolated) {
				page->private_ = (unsigned long)order;
				cc->nr_freepages += (unsigned int)isolated;
				nr_scanned += (unsigned long)isolated - 1;
				list_add_tail(&page->lru, &cc->freepages);
				count_vm_events(COMPACTISOLATED, (unsigned long)isolated);
			} else {
				/* The watermark refused: end the walk at the next step. */
				order = cc->search_order + 1;
				page = nullptr;
			}
		}
		spin_unlock_irqrestore(&zone->lock, flags);
		if (order_scanned >= limit)
			limit = max(1U, limit >> 1);
	}

	if (!page) {
		cc->fast_search_fail++;
		if (scan_start) {
			if (highest >= min_pfn) {
				page = pfn_to_page(highest);
				cc->free_pfn = highest;
			} else if (cc->direct_compaction && pfn_valid(min_pfn)) {
				page = pageblock_pfn_to_page(min_pfn, min(pageblock_end_pfn(min_pfn), zone_end_pfn(zone)),
							     zone);
				cc->free_pfn = min_pfn;
			}
		}
	}
	if (highest && highest >= zone->compact_cached_free_pfn &&
	    highest >= zone->zone_start_pfn + pageblock_nr_pages)
		zone->compact_cached_free_pfn = highest - pageblock_nr_pages;
	cc->total_free_scanned += nr_scanned;
	if (!page)
		return cc->free_pfn;
	unsigned long pfn = page_to_pfn(page);
	fast_isolate_around(cc, pfn);
	return pfn;
}

/* The linear free scanner: block by block down from free_pfn. */
static void isolate_freepages_linear(struct compact_control *cc)
{
	struct zone *zone = cc->zone;
	unsigned long isolate_start_pfn = cc->free_pfn;
	unsigned long block_start_pfn = pageblock_start_pfn(isolate_start_pfn);
	unsigned long block_end_pfn = min(block_start_pfn + pageblock_nr_pages, zone_end_pfn(zone));
	unsigned long low_pfn = pageblock_end_pfn(cc->migrate_pfn);
	unsigned int stride = cc->mode == MIGRATE_ASYNC ? COMPACT_CLUSTER_MAX : 1;

	for (; block_start_pfn >= low_pfn; block_end_pfn = block_start_pfn,
					   block_start_pfn -= pageblock_nr_pages,
					   isolate_start_pfn = block_start_pfn) {
		if (!(block_start_pfn % (COMPACT_CLUSTER_MAX * pageblock_nr_pages)))
			cond_resched();
		struct page *page = pageblock_pfn_to_page(block_start_pfn, block_end_pfn, zone);
		if (!page || !suitable_migration_target(cc, page) || !isolation_suitable(cc, page))
			continue;
		unsigned long nr_isolated = isolate_freepages_block(cc, &isolate_start_pfn, block_end_pfn,
								    &cc->freepages, stride, false);
		if (isolate_start_pfn == block_end_pfn)
			update_pageblock_skip(cc, page, block_start_pfn);
		if (cc->nr_freepages >= cc->nr_migratepages) {
			if (isolate_start_pfn >= block_end_pfn)
				isolate_start_pfn = block_start_pfn - pageblock_nr_pages;
			break;
		} else if (isolate_start_pfn < block_end_pfn) {
			break;
		}
		/* Only asynchronous passes sample: a synchronous pass that strides past an
		 * empty block would miss every free page off the sampling grid. */
		stride = nr_isolated || cc->mode != MIGRATE_ASYNC ? 1 : min(stride * 2, (unsigned int)COMPACT_CLUSTER_MAX);
	}
	cc->free_pfn = isolate_start_pfn;
}

static void isolate_freepages(struct compact_control *cc)
{
	fast_isolate_freepages(cc);
	if (!cc->nr_freepages)
		isolate_freepages_linear(cc);
	split_map_pages(&cc->freepages);
}

static struct page *compaction_alloc(struct page *migratepage, unsigned long data)
{
	auto *cc = (struct compact_control *)data;
	if (list_empty(&cc->freepages)) {
		isolate_freepages(cc);
		if (list_empty(&cc->freepages))
			return nullptr;
	}
	struct page *page = list_first_entry(&cc->freepages, struct page, lru);
	list_del(&page->lru);
	cc->nr_freepages--;
	return page;
}

static void compaction_free(struct page *page, unsigned long data)
{
	auto *cc = (struct compact_control *)data;
	list_add(&page->lru, &cc->freepages);
	cc->nr_freepages++;
}

/* ---- migration scanner ---- */

static int isolate_migratepages_block(struct compact_control *cc, unsigned long low_pfn, unsigned long end_pfn,
				      isolate_mode_t mode)
{
	unsigned long nr_scanned = 0, nr_isolated = 0, next_skip_pfn = 0;
	struct page *valid_page = nullptr;
	bool skip_on_failure = cc->direct_compaction && cc->mode == MIGRATE_ASYNC && cc->order > 0;

	cc->migrate_pfn = low_pfn;
	cond_resched();
	if (skip_on_failure)
		next_skip_pfn = block_end_pfn(low_pfn, cc->order);

	for (; low_pfn < end_pfn; low_pfn++) {
		if (skip_on_failure && low_pfn >= next_skip_pfn) {
			if (nr_isolated)
				break;
			next_skip_pfn = block_end_pfn(low_pfn, cc->order);
		}
		if (!(low_pfn % COMPACT_CLUSTER_MAX))
			cond_resched();
		nr_scanned++;
		struct page *page = pfn_to_page(low_pfn);
		/* A zone may start inside its first block: that block gets
		 * its skip mark too, or a fast search finds it forever. */
		if (!valid_page && (IS_ALIGNED(low_pfn, pageblock_nr_pages) || low_pfn == cc->zone->zone_start_pfn)) {
			if (!isolation_suitable(cc, page)) {
				low_pfn = end_pfn;
				goto isolate_abort;
			}
			valid_page = page;
		}
		if (PageBuddy(page)) {
			unsigned long freepage_order = buddy_order_of(page);
			if (freepage_order > 0 && freepage_order < MAX_ORDER)
				low_pfn += (1UL << freepage_order) - 1;
			continue;
		}
		if (PageCompound(page) && !cc->alloc_contig) {
			unsigned int order = compound_order(page);
			if (PageHead(page) && order < MAX_ORDER)
				low_pfn += (1UL << order) - 1;
			goto isolate_fail;
		}
		/* Nothing sits on LRU lists yet: only driver-movable pages can go. */
		if (!PageLRU(page) && __PageMovable(page) && !PageFlag(page, PG_isolated) &&
		    !isolate_movable_page(page, mode)) {
			unsigned long nr = compound_nr(page);
			list_add(&page->lru, &cc->migratepages);
			cc->nr_migratepages += (unsigned int)nr;
			nr_isolated += nr;
			nr_scanned += nr - 1;
			low_pfn += nr - 1;
			if (cc->nr_migratepages >= COMPACT_CLUSTER_MAX && !cc->rescan && !cc->contended) {
				++low_pfn;
				break;
			}
			continue;
		}
isolate_fail:
		if (!skip_on_failure)
			continue;
		if (nr_isolated) {
			putback_movable_pages(&cc->migratepages);
			cc->nr_migratepages = 0;
			nr_isolated = 0;
		}
		if (low_pfn < next_skip_pfn) {
			low_pfn = next_skip_pfn - 1;
			next_skip_pfn += 1UL << cc->order;
		}
	}
	if (low_pfn > end_pfn)
		low_pfn = end_pfn;
isolate_abort:
	if (low_pfn == end_pfn && (!nr_isolated || cc->rescan)) {
		if (valid_page && !cc->no_set_skip_hint)
			set_pageblock_skip(valid_page);
		update_cached_migrate(cc, low_pfn);
	}
	cc->total_migrate_scanned += nr_scanned;
	if (nr_isolated)
		count_vm_events(COMPACTISOLATED, nr_isolated);
	cc->migrate_pfn = low_pfn;
	return 0;
}

extern "C" int isolate_migratepages_range(struct compact_control *cc, unsigned long start_pfn, unsigned long end_pfn)
{
	unsigned long pfn = start_pfn;
	unsigned long block_start_pfn = max(pageblock_start_pfn(pfn), cc->zone->zone_start_pfn);
	unsigned long block_end_pfn = pageblock_end_pfn(pfn);
	int ret = 0;

	for (; pfn < end_pfn;
	     pfn = block_end_pfn, block_start_pfn = block_end_pfn, block_end_pfn += pageblock_nr_pages) {
		block_end_pfn = min(block_end_pfn, end_pfn);
		if (!pageblock_pfn_to_page(block_start_pfn, block_end_pfn, cc->zone)) {
			cc->migrate_pfn = block_end_pfn;
			continue;
		}
		ret = isolate_migratepages_block(cc, pfn, block_end_pfn, ISOLATE_ALLOW_UNEVICTABLE);
		if (ret)
			break;
		if (cc->nr_migratepages >= COMPACT_CLUSTER_MAX)
			break;
	}
	return ret;
}

static bool suitable_migration_source(struct compact_control *cc, struct page *page)
{
	if (pageblock_skip_persistent(page))
		return false;
	if (cc->mode != MIGRATE_ASYNC || !cc->direct_compaction)
		return true;
	int block_mt = get_pageblock_migratetype(page);
	if (cc->migratetype == MIGRATE_MOVABLE)
		return is_migrate_movable(block_mt);
	return block_mt == cc->migratetype;
}

/* The lowest frame a fast migration search found, tried again once the
 * search stops finding anything. */
static void update_fast_start_pfn(struct compact_control *cc, unsigned long pfn)
{
	if (cc->fast_start_pfn == ULONG_MAX)
		return;
	if (!cc->fast_start_pfn || pfn < cc->fast_start_pfn)
		cc->fast_start_pfn = pfn;
}

static unsigned long reinit_migrate_pfn(struct compact_control *cc)
{
	if (!cc->fast_start_pfn || cc->fast_start_pfn == ULONG_MAX)
		return cc->migrate_pfn;
	cc->migrate_pfn = cc->fast_start_pfn;
	cc->fast_start_pfn = ULONG_MAX;
	return cc->migrate_pfn;
}

/*
 * Jump the migration scanner to a low block that already holds a free block
 * of an order just below the wanted one: emptying it completes a wanted
 * block soonest. Returns where the scanner goes on.
 */
static unsigned long fast_find_migrateblock(struct compact_control *cc)
{
	struct zone *zone = cc->zone;
	unsigned int limit = freelist_scan_limit(cc), nr_scanned = 0;
	unsigned long pfn = cc->migrate_pfn;
	bool found_block = false;

	if (cc->ignore_skip_hint)
		return pfn;
	if (pfn != zone->zone_start_pfn && pfn != pageblock_start_pfn(pfn))
		return pfn;
	if (cc->order <= PAGE_ALLOC_COSTLY_ORDER)
		return pfn;
	if (cc->direct_compaction && cc->migratetype != MIGRATE_MOVABLE)
		return pfn;
	if (cc->free_pfn <= cc->migrate_pfn)
		return pfn;

	unsigned long distance = (cc->free_pfn - cc->migrate_pfn) >> 1;
	if (cc->migrate_pfn != zone->zone_start_pfn)
		distance >>= 2;
	unsigned long high_pfn = pageblock_start_pfn(cc->migrate_pfn + distance);

	for (int order = cc->order - 1; order >= PAGE_ALLOC_COSTLY_ORDER && !found_block && nr_scanned < limit;
	     order--) {
		struct free_area *area = &zone->free_area[order];
		struct page *freepage;
		unsigned long flags;

		if (!area->nr_free)
			continue;
		spin_lock_irqsave(&zone->lock, flags);
		struct list_head *freelist = &area->free_list[MIGRATE_MOVABLE];
		list_for_each_entry(freepage, freelist, buddy_list) {
			if (nr_scanned++ >= limit) {
				move_freelist_tail(freelist, freepage);
				break;
			}
			unsigned long free_pfn = page_to_pfn(freepage);
			if (free_pfn >= high_pfn || get_pageblock_skip(freepage))
				continue;
			move_freelist_tail(freelist, freepage);
			update_fast_start_pfn(cc, free_pfn);
			pfn = max(pageblock_start_pfn(free_pfn), zone->zone_start_pfn);
			cc->fast_search_fail = 0;
			found_block = true;
			break;
		}
		spin_unlock_irqrestore(&zone->lock, flags);
	}
	cc->total_migrate_scanned += nr_scanned;
	if (!found_block) {
		cc->fast_search_fail++;
		pfn = reinit_migrate_pfn(cc);
	}
	return pfn;
}

static enum isolate_migrate_t isolate_migratepages(struct compact_control *cc)
{
	isolate_mode_t mode = (sysctl_compact_unevictable_allowed ? ISOLATE_ALLOW_UNEVICTABLE : 0) |
			      (cc->mode != MIGRATE_SYNC ? ISOLATE_NONBLOCKING_ONLY : 0);
	unsigned long low_pfn = fast_find_migrateblock(cc);
	unsigned long block_start_pfn = max(pageblock_start_pfn(low_pfn), cc->zone->zone_start_pfn);
	unsigned long block_end_pfn = pageblock_end_pfn(low_pfn);
	bool fast_find_block = low_pfn != cc->migrate_pfn && !cc->fast_search_fail;

	for (; block_end_pfn <= cc->free_pfn; fast_find_block = false,
					      cc->migrate_pfn = low_pfn = block_end_pfn,
					      block_start_pfn = block_end_pfn,
					      block_end_pfn += pageblock_nr_pages) {
		if (!(low_pfn % (COMPACT_CLUSTER_MAX * pageblock_nr_pages)))
			cond_resched();
		struct page *page = pageblock_pfn_to_page(block_start_pfn, block_end_pfn, cc->zone);
		if (!page)
			continue;
		if (IS_ALIGNED(low_pfn, pageblock_nr_pages) && !fast_find_block && !isolation_suitable(cc, page))
			continue;
		if (!suitable_migration_source(cc, page)) {
			update_cached_migrate(cc, block_end_pfn);
			continue;
		}
		if (isolate_migratepages_block(cc, low_pfn, block_end_pfn, mode))
			return ISOLATE_ABORT;
		break;
	}
	return cc->nr_migratepages ? ISOLATE_SUCCESS : ISOLATE_NONE;
}

/* ---- one pass ---- */

static bool compact_scanners_met(struct compact_control *cc)
{
	return (cc->free_pfn >> pageblock_order) <= (cc->migrate_pfn >> pageblock_order);
}

static enum compact_result __compact_finished(struct compact_control *cc)
{
	struct zone *zone = cc->zone;
	enum compact_result ret;

	if (compact_scanners_met(cc)) {
		reset_cached_positions(zone);
		if (cc->direct_compaction)
			zone->compact_blockskip_flush = true;
		return cc->whole_zone ? COMPACT_COMPLETE : COMPACT_PARTIAL_SKIPPED;
	}
	if (cc->proactive_compaction) {
		unsigned int score = extfrag_for_order(zone, pageblock_order);
		ret = score > fragmentation_score_wmark(sysctl_compaction_proactiveness, true) ? COMPACT_CONTINUE
											  : COMPACT_SUCCESS;
		goto out;
	}
	if (is_via_compact_memory(cc->order))
		return COMPACT_CONTINUE;
	if (!IS_ALIGNED(cc->migrate_pfn, pageblock_nr_pages))
		return COMPACT_CONTINUE;

	ret = COMPACT_NO_SUITABLE_PAGE;
	for (unsigned int order = (unsigned int)cc->order; order < MAX_ORDER; order++) {
		struct free_area *area = &zone->free_area[order];
		if (!list_empty(&area->free_list[cc->migratetype]))
			return COMPACT_SUCCESS;
		bool can_steal;
		if (find_suitable_fallback(area, order, cc->migratetype, true, &can_steal) != -1)
			return COMPACT_SUCCESS;
	}
out:
	if (cc->contended)
		ret = COMPACT_CONTENDED;
	return ret;
}

static enum compact_result compact_finished(struct compact_control *cc)
{
	enum compact_result ret = __compact_finished(cc);
	return ret == COMPACT_NO_SUITABLE_PAGE ? COMPACT_CONTINUE : ret;
}

extern "C" enum compact_result __compaction_suitable(struct zone *zone, int order, unsigned int alloc_flags,
						     int highest_zoneidx, unsigned long wmark_target)
{
	if (is_via_compact_memory(order))
		return COMPACT_CONTINUE;
	unsigned long watermark = wmark_pages(zone, alloc_flags & ALLOCF_WMARK_MASK);
	if (zone_watermark_ok(zone, (unsigned int)order, watermark, highest_zoneidx, alloc_flags))
		return COMPACT_SUCCESS;
	watermark = order > PAGE_ALLOC_COSTLY_ORDER ? low_wmark_pages(zone) : min_wmark_pages(zone);
	watermark += compact_gap((unsigned int)order);
	if (!__zone_watermark_ok(zone, 0, watermark, highest_zoneidx, 0x80, (long)wmark_target))
		return COMPACT_SKIPPED;
	return COMPACT_CONTINUE;
}

extern "C" enum compact_result compaction_suitable(struct zone *zone, int order, unsigned int alloc_flags,
						   int highest_zoneidx)
{
	long free = (long)zone_page_state(zone, NR_FREE_PAGES);
	enum compact_result ret =
		__compaction_suitable(zone, order, alloc_flags, highest_zoneidx, free > 0 ? (unsigned long)free : 0);
	if (ret == COMPACT_CONTINUE && order > PAGE_ALLOC_COSTLY_ORDER) {
		int fragindex = fragmentation_index(zone, (unsigned int)order);
		if (fragindex >= 0 && fragindex <= sysctl_extfrag_threshold)
			ret = COMPACT_NOT_SUITABLE_ZONE;
	}
	return ret == COMPACT_NOT_SUITABLE_ZONE ? COMPACT_SKIPPED : ret;
}

extern "C" enum compact_result compact_zone(struct compact_control *cc, struct capture_control *capc)
{
	struct zone *zone = cc->zone;
	unsigned long start_pfn = zone->zone_start_pfn, end_pfn = zone_end_pfn(zone);
	unsigned long last_migrated_pfn = 0;
	bool sync = cc->mode != MIGRATE_ASYNC;
	bool update_cached;
	enum compact_result ret;
	unsigned int nr_succeeded = 0;

	INIT_LIST_HEAD(&cc->freepages);
	INIT_LIST_HEAD(&cc->migratepages);
	cc->nr_freepages = cc->nr_migratepages = 0;
	cc->total_migrate_scanned = cc->total_free_scanned = 0;
	cc->migratetype = page_group_by_mobility_disabled ? MIGRATE_UNMOVABLE : gfp_migratetype(cc->gfp_mask);

	ret = compaction_suitable(zone, cc->order, cc->alloc_flags, cc->highest_zoneidx);
	if (ret == COMPACT_SUCCESS || ret == COMPACT_SKIPPED)
		return ret;
	if (compaction_restarting(zone, cc->order))
		__reset_isolation_suitable(zone);

	cc->fast_start_pfn = 0;
	if (cc->whole_zone) {
		cc->migrate_pfn = start_pfn;
		cc->free_pfn = pageblock_start_pfn(end_pfn - 1);
	} else {
		cc->migrate_pfn = zone->compact_cached_migrate_pfn[sync];
		cc->free_pfn = zone->compact_cached_free_pfn;
		if (cc->free_pfn < start_pfn || cc->free_pfn >= end_pfn) {
			cc->free_pfn = pageblock_start_pfn(end_pfn - 1);
			zone->compact_cached_free_pfn = cc->free_pfn;
		}
		if (cc->migrate_pfn < start_pfn || cc->migrate_pfn >= end_pfn) {
			cc->migrate_pfn = start_pfn;
			zone->compact_cached_migrate_pfn[0] = cc->migrate_pfn;
			zone->compact_cached_migrate_pfn[1] = cc->migrate_pfn;
		}
		if (cc->migrate_pfn <= zone->compact_init_migrate_pfn)
			cc->whole_zone = true;
	}
	update_cached = !sync && zone->compact_cached_migrate_pfn[0] == zone->compact_cached_migrate_pfn[1];

	while ((ret = compact_finished(cc)) == COMPACT_CONTINUE) {
		unsigned long iteration_start_pfn = cc->migrate_pfn;
		cc->rescan = last_migrated_pfn &&
			     pageblock_start_pfn(last_migrated_pfn) == pageblock_start_pfn(iteration_start_pfn);

		switch (isolate_migratepages(cc)) {
		case ISOLATE_ABORT:
			ret = COMPACT_CONTENDED;
			putback_movable_pages(&cc->migratepages);
			cc->nr_migratepages = 0;
			goto out;
		case ISOLATE_NONE:
			if (update_cached)
				zone->compact_cached_migrate_pfn[1] = zone->compact_cached_migrate_pfn[0];
			goto check_drain;
		case ISOLATE_SUCCESS:
			update_cached = false;
			last_migrated_pfn = iteration_start_pfn;
		}

		{
			int err = migrate_pages(&cc->migratepages, compaction_alloc, compaction_free, (unsigned long)cc,
						cc->mode, MR_COMPACTION, &nr_succeeded);
			cc->nr_migratepages = 0;
			if (err) {
				putback_movable_pages(&cc->migratepages);
				if (err == -ENOMEM && !compact_scanners_met(cc)) {
					ret = COMPACT_CONTENDED;
					goto out;
				}
				if (cc->direct_compaction && cc->mode == MIGRATE_ASYNC && cc->order > 0) {
					cc->migrate_pfn = block_end_pfn(cc->migrate_pfn - 1, cc->order);
					last_migrated_pfn = 0;
				}
			}
		}
check_drain:
		if (cc->order > 0 && last_migrated_pfn) {
			unsigned long current_block_start = cc->migrate_pfn & ~((1UL << cc->order) - 1);
			if (last_migrated_pfn < current_block_start) {
				drain_local_pages(cc->zone);
				last_migrated_pfn = 0;
			}
		}
		if (capc && capc->page) {
			ret = COMPACT_SUCCESS;
			break;
		}
	}
out:
	if (cc->nr_freepages > 0) {
		unsigned long free_pfn = release_freepages(&cc->freepages);
		cc->nr_freepages = 0;
		free_pfn = pageblock_start_pfn(free_pfn);
		if (free_pfn > zone->compact_cached_free_pfn)
			zone->compact_cached_free_pfn = free_pfn;
	}
	count_vm_events(COMPACTMIGRATE_SCANNED, cc->total_migrate_scanned);
	count_vm_events(COMPACTFREE_SCANNED, cc->total_free_scanned);
	return ret;
}

/* ---- direct compaction ---- */

static enum compact_result compact_zone_order(struct zone *zone, int order, gfp_t gfp_mask,
					      enum compact_priority prio, unsigned int alloc_flags,
					      int highest_zoneidx, struct page **capture)
{
	struct compact_control cc = {};
	cc.order = order;
	cc.search_order = (short)order;
	cc.gfp_mask = gfp_mask;
	cc.zone = zone;
	cc.mode = prio == COMPACT_PRIO_ASYNC ? MIGRATE_ASYNC : MIGRATE_SYNC_LIGHT;
	cc.alloc_flags = alloc_flags;
	cc.highest_zoneidx = highest_zoneidx;
	cc.direct_compaction = true;
	cc.whole_zone = prio == MIN_COMPACT_PRIORITY;
	cc.ignore_skip_hint = prio == MIN_COMPACT_PRIORITY;
	cc.ignore_block_suitable = prio == MIN_COMPACT_PRIORITY;
	struct capture_control capc = { &cc, nullptr };

	WRITE_ONCE(current->capture_control, &capc);
	enum compact_result ret = compact_zone(&cc, &capc);
	WRITE_ONCE(current->capture_control, nullptr);
	/* Withdrawn first: a block freed from here on goes to the lists. */
	barrier();
	*capture = READ_ONCE(capc.page);
	if (*capture)
		ret = COMPACT_SUCCESS;
	return ret;
}

extern "C" enum compact_result try_to_compact_pages(gfp_t gfp_mask, unsigned int order, unsigned int alloc_flags,
						    const struct alloc_context *ac, enum compact_priority prio,
						    struct page **capture)
{
	enum compact_result rc = COMPACT_SKIPPED;
	struct zoneref *z;
	struct zone *zone;

	if (!(gfp_mask & __GFP_IO))
		return rc;
	for_each_zone_zonelist_nodemask(zone, z, ac->zonelist, ac->highest_zoneidx, ac->nodemask) {
		if (prio > MIN_COMPACT_PRIORITY && compaction_deferred(zone, (int)order)) {
			rc = max(rc, COMPACT_DEFERRED);
			continue;
		}
		enum compact_result status = compact_zone_order(zone, (int)order, gfp_mask, prio, alloc_flags,
								ac->highest_zoneidx, capture);
		rc = max(status, rc);
		if (status == COMPACT_SUCCESS) {
			compaction_defer_reset(zone, (int)order, false);
			break;
		}
		if (prio != COMPACT_PRIO_ASYNC && (status == COMPACT_COMPLETE || status == COMPACT_PARTIAL_SKIPPED))
			defer_compaction(zone, (int)order);
		if (prio == COMPACT_PRIO_ASYNC && need_resched())
			break;
	}
	return rc;
}

/* ---- whole nodes ---- */

extern "C" void compact_node(int nid)
{
	pg_data_t *pgdat = NODE_DATA(nid);
	for (int zoneid = 0; zoneid < MAX_NR_ZONES; zoneid++) {
		struct zone *zone = &pgdat->node_zones[zoneid];
		if (!populated_zone(zone))
			continue;
		struct compact_control cc = {};
		cc.order = -1;
		cc.mode = MIGRATE_SYNC;
		cc.ignore_skip_hint = true;
		cc.whole_zone = true;
		cc.gfp_mask = GFP_KERNEL;
		cc.zone = zone;
		compact_zone(&cc, nullptr);
	}
}

/* ---- the per-node thread and proactive compaction ---- */

#define COMPACTION_HPAGE_ORDER pageblock_order
static constexpr long HPAGE_FRAG_CHECK_INTERVAL_MSEC = 500;
static struct wait_queue_head kcompactd_wait[MAX_NUMNODES];

static long kcompactd_timeout(void) { return (long)msecs_to_jiffies(HPAGE_FRAG_CHECK_INTERVAL_MSEC); }

static unsigned int fragmentation_score_zone_weighted(struct zone *zone)
{
	unsigned long score = zone->present_pages * extfrag_for_order(zone, COMPACTION_HPAGE_ORDER);
	return (unsigned int)(score / (zone->zone_pgdat->node_present_pages + 1));
}

/* How far the node is from having its free memory in huge-page blocks, 0..100. */
unsigned int fragmentation_score_node(pg_data_t *pgdat)
{
	unsigned int score = 0;
	for (int zoneid = 0; zoneid < MAX_NR_ZONES; zoneid++) {
		struct zone *zone = &pgdat->node_zones[zoneid];
		if (populated_zone(zone))
			score += fragmentation_score_zone_weighted(zone);
	}
	return score;
}

/* No reclaim thread runs yet, so it never stands in the way. */
static bool kswapd_is_running(pg_data_t *pgdat) { return false; }

static bool should_proactive_compact_node(pg_data_t *pgdat)
{
	if (!sysctl_compaction_proactiveness || kswapd_is_running(pgdat))
		return false;
	return fragmentation_score_node(pgdat) > fragmentation_score_wmark(sysctl_compaction_proactiveness, false);
}

static void proactive_compact_node(pg_data_t *pgdat)
{
	for (int zoneid = 0; zoneid < MAX_NR_ZONES; zoneid++) {
		struct zone *zone = &pgdat->node_zones[zoneid];
		if (!populated_zone(zone))
			continue;
		struct compact_control cc = {};
		cc.order = -1;
		cc.mode = MIGRATE_SYNC_LIGHT;
		cc.ignore_skip_hint = true;
		cc.whole_zone = true;
		cc.gfp_mask = GFP_KERNEL;
		cc.proactive_compaction = true;
		cc.zone = zone;
		compact_zone(&cc, nullptr);
		count_vm_events(KCOMPACTD_MIGRATE_SCANNED, cc.total_migrate_scanned);
		count_vm_events(KCOMPACTD_FREE_SCANNED, cc.total_free_scanned);
	}
}

static bool kcompactd_work_requested(pg_data_t *pgdat)
{
	return pgdat->kcompactd_max_order > 0 || kthread_should_stop() || READ_ONCE(pgdat->proactive_compact_trigger);
}

static bool kcompactd_node_suitable(pg_data_t *pgdat)
{
	int highest_zoneidx = (int)pgdat->kcompactd_highest_zoneidx;
	for (int zoneid = 0; zoneid <= highest_zoneidx; zoneid++) {
		struct zone *zone = &pgdat->node_zones[zoneid];
		if (populated_zone(zone) &&
		    compaction_suitable(zone, pgdat->kcompactd_max_order, 0, highest_zoneidx) == COMPACT_CONTINUE)
			return true;
	}
	return false;
}

static void kcompactd_do_work(pg_data_t *pgdat)
{
	struct compact_control cc = {};
	cc.order = pgdat->kcompactd_max_order;
	cc.search_order = (short)pgdat->kcompactd_max_order;
	cc.highest_zoneidx = (int)pgdat->kcompactd_highest_zoneidx;
	cc.mode = MIGRATE_SYNC_LIGHT;
	cc.gfp_mask = GFP_KERNEL;
	count_vm_event(KCOMPACTD_WAKE);

	for (int zoneid = 0; zoneid <= cc.highest_zoneidx; zoneid++) {
		struct zone *zone = &pgdat->node_zones[zoneid];
		if (!populated_zone(zone) || compaction_deferred(zone, cc.order) ||
		    compaction_suitable(zone, cc.order, 0, zoneid) != COMPACT_CONTINUE)
			continue;
		if (kthread_should_stop())
			return;
		cc.zone = zone;
		enum compact_result status = compact_zone(&cc, nullptr);
		if (status == COMPACT_SUCCESS) {
			compaction_defer_reset(zone, cc.order, false);
		} else if (status == COMPACT_PARTIAL_SKIPPED || status == COMPACT_COMPLETE) {
			drain_all_pages(zone);
			defer_compaction(zone, cc.order);
		}
		count_vm_events(KCOMPACTD_MIGRATE_SCANNED, cc.total_migrate_scanned);
		count_vm_events(KCOMPACTD_FREE_SCANNED, cc.total_free_scanned);
	}
	/* Requests that came in meanwhile and ask for more are kept. */
	if (pgdat->kcompactd_max_order <= cc.order)
		pgdat->kcompactd_max_order = 0;
	if ((int)pgdat->kcompactd_highest_zoneidx >= cc.highest_zoneidx)
		pgdat->kcompactd_highest_zoneidx = (enum zone_type)(pgdat->nr_zones - 1);
}

extern "C" void wakeup_kcompactd(pg_data_t *pgdat, int order, int highest_zoneidx)
{
	if (!order)
		return;
	if (pgdat->kcompactd_max_order < order)
		pgdat->kcompactd_max_order = order;
	if ((int)pgdat->kcompactd_highest_zoneidx > highest_zoneidx)
		pgdat->kcompactd_highest_zoneidx = (enum zone_type)highest_zoneidx;
	smp_mb();
	if (!waitqueue_active(&kcompactd_wait[pgdat->node_id]))
		return;
	if (!kcompactd_node_suitable(pgdat))
		return;
	wake_up_interruptible(&kcompactd_wait[pgdat->node_id]);
}

static int kcompactd(void *p)
{
	auto *pgdat = (pg_data_t *)p;
	const struct cpumask *cpumask = cpumask_of_node(pgdat->node_id);
	long timeout = kcompactd_timeout();

	if (!cpumask_empty(cpumask))
		set_cpus_allowed_ptr(current, cpumask);
	pgdat->kcompactd_max_order = 0;
	pgdat->kcompactd_highest_zoneidx = (enum zone_type)(pgdat->nr_zones - 1);

	while (!kthread_should_stop()) {
		if (!sysctl_compaction_proactiveness)
			timeout = MAX_SCHEDULE_TIMEOUT;
		struct wait_queue_entry wait;
		init_wait_entry(&wait, 0);
		prepare_to_wait(&kcompactd_wait[pgdat->node_id], &wait, TASK_INTERRUPTIBLE);
		long left = kcompactd_work_requested(pgdat) ? timeout : schedule_timeout(timeout);
		finish_wait(&kcompactd_wait[pgdat->node_id], &wait);
		if (kthread_should_stop())
			break;

		if (left && !READ_ONCE(pgdat->proactive_compact_trigger) && pgdat->kcompactd_max_order > 0) {
			kcompactd_do_work(pgdat);
			timeout = kcompactd_timeout();
			continue;
		}
		timeout = kcompactd_timeout();
		if (should_proactive_compact_node(pgdat)) {
			unsigned int prev_score = fragmentation_score_node(pgdat);
			proactive_compact_node(pgdat);
			/* No progress: look again much later. */
			if (fragmentation_score_node(pgdat) >= prev_score)
				timeout = kcompactd_timeout() << COMPACT_MAX_DEFER_SHIFT;
		}
		WRITE_ONCE(pgdat->proactive_compact_trigger, false);
	}
	return 0;
}

extern "C" void kcompactd_run(int nid)
{
	pg_data_t *pgdat = NODE_DATA(nid);
	if (pgdat->kcompactd)
		return;
	struct task_struct *t = kthread_run(kcompactd, pgdat, "kcompactd%d", nid);
	if (IS_ERR(t)) {
		pr_err("Failed to start kcompactd on node %d\n", nid);
		return;
	}
	pgdat->kcompactd = t;
}

extern "C" void kcompactd_stop(int nid)
{
	struct task_struct *kcompactd = NODE_DATA(nid)->kcompactd;
	if (kcompactd) {
		kthread_stop(kcompactd);
		NODE_DATA(nid)->kcompactd = nullptr;
	}
}

static int kcompactd_cpu_online(unsigned int cpu)
{
	int nid;
	for_each_node_state(nid, N_MEMORY) {
		pg_data_t *pgdat = NODE_DATA(nid);
		const struct cpumask *mask = cpumask_of_node(pgdat->node_id);
		if (cpumask_any_and(cpu_online_mask, mask) < nr_cpu_ids && pgdat->kcompactd)
			set_cpus_allowed_ptr(pgdat->kcompactd, mask);
	}
	return 0;
}

/* Writes to the proactiveness setting: 0..100; a non-zero value checks every node now. */
extern "C" int compaction_proactiveness_store(int value)
{
	if (value < 0 || value > 100)
		return -EINVAL;
	sysctl_compaction_proactiveness = value;
	if (value) {
		int nid;
		for_each_online_node(nid) {
			pg_data_t *pgdat = NODE_DATA(nid);
			if (pgdat->proactive_compact_trigger)
				continue;
			WRITE_ONCE(pgdat->proactive_compact_trigger, true);
			wake_up_interruptible(&kcompactd_wait[nid]);
		}
	}
	return 0;
}

/* A write to the compact_memory control: compact every online node whole. */
extern "C" int compact_memory_store(void)
{
	int nid;
	for_each_online_node(nid)
		compact_node(nid);
	return 0;
}

static int __init kcompactd_init(void)
{
	for (int nid = 0; nid < MAX_NUMNODES; nid++)
		init_waitqueue_head(&kcompactd_wait[nid]);
	int ret = cpuhp_setup_state_nocalls(CPUHP_AP_ONLINE_DYN, "mm/compaction:online", kcompactd_cpu_online, nullptr);
	if (ret < 0) {
		pr_err("kcompactd: failed to register hotplug callbacks.\n");
		return ret;
	}
	int nid;
	for_each_node_state(nid, N_MEMORY)
		kcompactd_run(nid);
	return 0;
}
subsys_initcall(kcompactd_init);
