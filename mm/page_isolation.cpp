// SPDX-License-Identifier: GPL-2.0
/*
 * Page-block isolation: a block whose migrate type is MIGRATE_ISOLATE keeps
 * its free pages on lists no allocation searches, so that a range can be
 * emptied by migration and then claimed whole.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/page_isolation.h>
#include <tarvo/compaction.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/vmstat.h>
#include <tarvo/errno.h>
#include "page_alloc_internal.h"

static inline bool page_on_lru_or_movable(struct page *page)
{
	return PageLRU(compound_head(page)) || __PageMovable(page);
}

extern "C" struct page *has_unmovable_pages(unsigned long start_pfn, unsigned long end_pfn, int flags)
{
	struct page *page = pfn_to_page(start_pfn);
	struct zone *zone = page_zone(page);

	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn++) {
		page = pfn_to_page(pfn);
		if (PageReserved(page))
			return page;
		if (zone_idx(zone) == ZONE_MOVABLE)
			continue;
		if (PageCompound(page)) {
			struct page *head = compound_head(page);
			/* No hugetlb pool yet: only LRU or driver-movable compound pages move. */
			if (!PageLRU(head) && !__PageMovable(head))
				return page;
			pfn += compound_nr(head) - 1 - (unsigned long)(page - head);
			continue;
		}
		if (!page_ref_count(page)) {
			if (PageBuddy(page))
				pfn += (1UL << buddy_order_of(page)) - 1;
			continue;
		}
		if ((flags & ISOLATE_MEMORY_OFFLINE) && (PageHWPoison(page) || PageOffline(page)))
			continue;
		if (page_on_lru_or_movable(page))
			continue;
		return page;
	}
	return nullptr;
}

static int set_migratetype_isolate(struct page *page, int isol_flags, unsigned long start_pfn, unsigned long end_pfn)
{
	struct zone *zone = page_zone(page);
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	if (is_migrate_isolate(get_pageblock_migratetype(page))) {
		spin_unlock_irqrestore(&zone->lock, flags);
		return -EBUSY;
	}
	unsigned long check_start = max(page_to_pfn(page), start_pfn);
	unsigned long check_end = min(pageblock_end_pfn(page_to_pfn(page)), end_pfn);
	struct page *unmovable = has_unmovable_pages(check_start, check_end, isol_flags);
	if (!unmovable) {
		int mt = get_pageblock_migratetype(page);
		set_pageblock_migratetype(page, MIGRATE_ISOLATE);
		zone->nr_isolate_pageblock++;
		int nr = move_freepages_block(zone, page, MIGRATE_ISOLATE, nullptr);
		__mod_zone_freepage_state(zone, -nr, mt);
		spin_unlock_irqrestore(&zone->lock, flags);
		return 0;
	}
	spin_unlock_irqrestore(&zone->lock, flags);
	if (isol_flags & ISOLATE_REPORT_FAILURE)
		dump_page(unmovable, "unmovable page");
	return -EBUSY;
}

static void unset_migratetype_isolate(struct page *page, int migratetype)
{
	struct zone *zone = page_zone(page);
	unsigned long flags;
	bool isolated_page = false;
	spin_lock_irqsave(&zone->lock, flags);
	if (!is_migrate_isolate(get_pageblock_migratetype(page)))
		goto out;

	/* An order-9 free block only merges with a neighbour that is not isolated. */
	if (PageBuddy(page) && buddy_order_of(page) == pageblock_order) {
		unsigned long pfn = page_to_pfn(page);
		unsigned long buddy_pfn = pfn ^ pageblock_nr_pages;
		if (pfn_valid(buddy_pfn)) {
			struct page *buddy = pfn_to_page(buddy_pfn);
			if (page_zone(buddy) == zone && PageBuddy(buddy) && buddy_order_of(buddy) == pageblock_order &&
			    !is_migrate_isolate(get_pageblock_migratetype(buddy)))
				isolated_page = !!__isolate_free_page(page, pageblock_order);
		}
	}
	if (!isolated_page) {
		int nr = move_freepages_block(zone, page, migratetype, nullptr);
		__mod_zone_freepage_state(zone, nr, migratetype);
	}
	set_pageblock_migratetype(page, migratetype);
	if (isolated_page)
		__putback_isolated_page(page, pageblock_order, migratetype);
	zone->nr_isolate_pageblock--;
out:
	spin_unlock_irqrestore(&zone->lock, flags);
}

static struct page *__first_valid_page(unsigned long pfn, unsigned long nr_pages)
{
	for (unsigned long i = 0; i < nr_pages; i++) {
		struct page *page = pfn_to_online_page(pfn + i);
		if (page)
			return page;
	}
	return nullptr;
}

static int isolate_single_pageblock(unsigned long boundary_pfn, int flags, gfp_t gfp_flags, bool isolate_before,
				    bool skip_isolation, int migratetype)
{
	unsigned long isolate_pageblock = boundary_pfn - (isolate_before ? pageblock_nr_pages : 0);
	struct zone *zone = page_zone(pfn_to_page(isolate_pageblock));
	unsigned long start_pfn, pfn;

	if (!skip_isolation) {
		int ret = set_migratetype_isolate(pfn_to_page(isolate_pageblock), flags, isolate_pageblock,
						  isolate_pageblock + pageblock_nr_pages);
		if (ret)
			return ret;
	}
	/* Nothing can straddle a boundary with a hole on its other side. */
	if (isolate_before ? !pfn_to_online_page(boundary_pfn) : !pfn_to_online_page(boundary_pfn - 1))
		return 0;

	start_pfn = max(ALIGN_DOWN(isolate_pageblock, MAX_ORDER_NR_PAGES), zone->zone_start_pfn);
	for (pfn = start_pfn; pfn < boundary_pfn;) {
		struct page *page = __first_valid_page(pfn, boundary_pfn - pfn);
		if (!page)
			break;
		pfn = page_to_pfn(page);
		if (PageBuddy(page)) {
			unsigned int order = buddy_order_of(page);
			if (pfn + (1UL << order) > boundary_pfn) {
				if (split_free_page(page, order, boundary_pfn - pfn))
					continue;
			}
			pfn += 1UL << order;
			continue;
		}
		if (PageCompound(page)) {
			struct page *head = compound_head(page);
			unsigned long head_pfn = page_to_pfn(head);
			unsigned long nr_pages = compound_nr(head);
			if (head_pfn + nr_pages <= boundary_pfn) {
				pfn = head_pfn + nr_pages;
				continue;
			}
			if (!PageLRU(head) && !__PageMovable(head))
				goto failed;
			int page_mt = get_pageblock_migratetype(page);
			bool isolate_page = !is_migrate_isolate(page_mt);
			struct compact_control cc = {};
			INIT_LIST_HEAD(&cc.freepages);
			INIT_LIST_HEAD(&cc.migratepages);
			cc.order = -1;
			cc.zone = zone;
			cc.mode = MIGRATE_SYNC;
			cc.ignore_skip_hint = true;
			cc.no_set_skip_hint = true;
			cc.gfp_mask = gfp_flags;
			cc.alloc_contig = true;
			if (isolate_page && set_migratetype_isolate(page, flags, head_pfn, head_pfn + nr_pages))
				goto failed;
			int ret = __alloc_contig_migrate_range(&cc, head_pfn, head_pfn + nr_pages);
			if (isolate_page)
				unset_migratetype_isolate(page, page_mt);
			if (ret)
				goto failed;
			/* The freed frames form a buddy block now: find its head. */
			unsigned int order = 0;
			unsigned long outer_pfn = pfn;
			while (!PageBuddy(pfn_to_page(outer_pfn))) {
				if (++order > MAX_ORDER - 1)
					goto failed;
				outer_pfn = pfn & ~((1UL << order) - 1);
			}
			pfn = outer_pfn;
			continue;
		}
		pfn++;
	}
	return 0;
failed:
	if (!skip_isolation)
		unset_migratetype_isolate(pfn_to_page(isolate_pageblock), migratetype);
	return -EBUSY;
}

extern "C" int start_isolate_page_range(unsigned long start_pfn, unsigned long end_pfn, int migratetype, int flags,
					gfp_t gfp_flags)
{
	unsigned long isolate_start = pageblock_start_pfn(start_pfn);
	unsigned long isolate_end = ALIGN(end_pfn, pageblock_nr_pages);
	bool skip_isolation = isolate_start == isolate_end - pageblock_nr_pages;

	int ret = isolate_single_pageblock(isolate_start, flags, gfp_flags, false, false, migratetype);
	if (ret)
		return ret;
	ret = isolate_single_pageblock(isolate_end, flags, gfp_flags, true, skip_isolation, migratetype);
	if (ret) {
		unset_migratetype_isolate(pfn_to_page(isolate_start), migratetype);
		return ret;
	}
	for (unsigned long pfn = isolate_start + pageblock_nr_pages; pfn < isolate_end - pageblock_nr_pages;
	     pfn += pageblock_nr_pages) {
		struct page *page = __first_valid_page(pfn, pageblock_nr_pages);
		if (page && set_migratetype_isolate(page, flags, start_pfn, end_pfn)) {
			undo_isolate_page_range(isolate_start, pfn, migratetype);
			unset_migratetype_isolate(pfn_to_page(isolate_end - pageblock_nr_pages), migratetype);
			return -EBUSY;
		}
	}
	return 0;
}

extern "C" void undo_isolate_page_range(unsigned long start_pfn, unsigned long end_pfn, int migratetype)
{
	unsigned long isolate_start = pageblock_start_pfn(start_pfn);
	unsigned long isolate_end = ALIGN(end_pfn, pageblock_nr_pages);
	for (unsigned long pfn = isolate_start; pfn < isolate_end; pfn += pageblock_nr_pages) {
		struct page *page = __first_valid_page(pfn, pageblock_nr_pages);
		if (!page || !is_migrate_isolate(get_pageblock_migratetype(page)))
			continue;
		unset_migratetype_isolate(page, migratetype);
	}
}

static unsigned long __test_page_isolated_in_pageblock(unsigned long pfn, unsigned long end_pfn, int flags)
{
	while (pfn < end_pfn) {
		struct page *page = pfn_to_page(pfn);
		if (PageBuddy(page))
			pfn += 1UL << buddy_order_of(page);
		else if ((flags & ISOLATE_MEMORY_OFFLINE) && PageHWPoison(page))
			pfn++;
		else if ((flags & ISOLATE_MEMORY_OFFLINE) && PageOffline(page) && !page_ref_count(page))
			pfn++;
		else
			break;
	}
	return pfn;
}

extern "C" int test_pages_isolated(unsigned long start_pfn, unsigned long end_pfn, int isol_flags)
{
	struct page *page;
	unsigned long pfn;

	for (pfn = start_pfn; pfn < end_pfn; pfn += pageblock_nr_pages) {
		page = __first_valid_page(pfn, pageblock_nr_pages);
		if (page && !is_migrate_isolate(get_pageblock_migratetype(page)))
			break;
	}
	page = __first_valid_page(start_pfn, end_pfn - start_pfn);
	if (pfn < end_pfn || !page)
		return -EBUSY;

	struct zone *zone = page_zone(page);
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	pfn = __test_page_isolated_in_pageblock(start_pfn, end_pfn, isol_flags);
	spin_unlock_irqrestore(&zone->lock, flags);
	return pfn < end_pfn ? -EBUSY : 0;
}
