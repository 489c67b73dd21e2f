// SPDX-License-Identifier: GPL-2.0
/*
 * Contiguous ranges larger than the biggest buddy block: isolate the page
 * blocks around the range, migrate what is in use out of it, check that it
 * is all free and take every frame as an order-0 page.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/page_isolation.h>
#include <tarvo/compaction.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/vmstat.h>
#include <tarvo/printk.h>
#include <tarvo/errno.h>
#include "page_alloc_internal.h"

extern "C" int __alloc_contig_migrate_range(struct compact_control *cc, unsigned long start, unsigned long end)
{
	struct migration_target_control mtc = {
		.nid = zone_to_nid(cc->zone),
		.nmask = nullptr,
		.gfp_mask = GFP_USER | __GFP_MOVABLE | __GFP_RETRY_MAYFAIL,
	};
	unsigned long pfn = start;
	unsigned int tries = 0;
	int ret = 0;

	while (pfn < end || !list_empty(&cc->migratepages)) {
		if (list_empty(&cc->migratepages)) {
			cc->nr_migratepages = 0;
			ret = isolate_migratepages_range(cc, pfn, end);
			if (ret && ret != -EAGAIN)
				break;
			pfn = cc->migrate_pfn;
			tries = 0;
		} else if (++tries == 5) {
			ret = -EBUSY;
			break;
		}
		ret = migrate_pages(&cc->migratepages, alloc_migration_target, nullptr, (unsigned long)&mtc, cc->mode,
				    MR_CONTIG_RANGE, nullptr);
		if (ret == -ENOMEM)
			break;
	}
	if (ret < 0) {
		putback_movable_pages(&cc->migratepages);
		return ret;
	}
	return 0;
}

extern "C" int alloc_contig_range(unsigned long start, unsigned long end, unsigned int migratetype, gfp_t gfp_mask)
{
	unsigned long outer_start, outer_end;
	unsigned int order;
	int ret;
	struct compact_control cc = {};
	INIT_LIST_HEAD(&cc.freepages);
	INIT_LIST_HEAD(&cc.migratepages);
	cc.order = -1;
	cc.zone = page_zone(pfn_to_page(start));
	cc.mode = MIGRATE_SYNC;
	cc.ignore_skip_hint = true;
	cc.no_set_skip_hint = true;
	cc.gfp_mask = gfp_mask;
	cc.alloc_contig = true;

	if (start >= end)
		return -EINVAL;
	ret = start_isolate_page_range(start, end, (int)migratetype, 0, gfp_mask);
	if (ret)
		goto done;
	__drain_all_pages(cc.zone, false);

	ret = __alloc_contig_migrate_range(&cc, start, end);
	if (ret && ret != -EBUSY)
		goto done;
	ret = 0;

	/* The free block holding start may begin below it. */
	order = 0;
	outer_start = start;
	while (!PageBuddy(pfn_to_page(outer_start))) {
		if (++order >= MAX_ORDER) {
			outer_start = start;
			break;
		}
		outer_start &= ~0UL << order;
	}
	if (outer_start != start) {
		order = buddy_order_of(pfn_to_page(outer_start));
		if (outer_start + (1UL << order) <= start)
			outer_start = start;
	}

	if (test_pages_isolated(outer_start, end, 0)) {
		ret = -EBUSY;
		goto done;
	}
	outer_end = isolate_freepages_range(&cc, outer_start, end);
	if (!outer_end) {
		ret = -EBUSY;
		goto done;
	}
	if (start != outer_start)
		free_contig_range(outer_start, start - outer_start);
	if (end != outer_end)
		free_contig_range(end, outer_end - end);
done:
	undo_isolate_page_range(start, end, (int)migratetype);
	return ret;
}

static bool pfn_range_valid_contig(struct zone *z, unsigned long start_pfn, unsigned long nr_pages)
{
	for (unsigned long i = start_pfn; i < start_pfn + nr_pages; i++) {
		struct page *page = pfn_to_online_page(i);
		if (!page || page_zone(page) != z || PageReserved(page))
			return false;
	}
	return true;
}

static bool zone_spans_last_pfn(const struct zone *zone, unsigned long start_pfn, unsigned long nr_pages)
{
	unsigned long last_pfn = start_pfn + nr_pages - 1;
	return zone_spans_pfn(zone, last_pfn);
}

extern "C" struct page *alloc_contig_pages(unsigned long nr_pages, gfp_t gfp_mask, int nid, nodemask_t *nodemask)
{
	if (!nr_pages)
		return nullptr;
	if (nid == NUMA_NO_NODE)
		nid = numa_mem_id();
	struct zonelist *zonelist = &NODE_DATA(nid)->node_zonelists[(gfp_mask & __GFP_THISNODE) ? ZONELIST_NOFALLBACK
												   : ZONELIST_FALLBACK];
	struct zoneref *z;
	struct zone *zone;
	for_each_zone_zonelist_nodemask(zone, z, zonelist, (enum zone_type)gfp_zone(gfp_mask), nodemask) {
		unsigned long flags;
		spin_lock_irqsave(&zone->lock, flags);
		/* Power-of-two sizes start on a multiple of their size. */
		unsigned long align = (nr_pages & (nr_pages - 1)) ? 1 : nr_pages;
		unsigned long pfn = ALIGN(zone->zone_start_pfn, align);
		while (zone_spans_pfn(zone, pfn) && zone_spans_last_pfn(zone, pfn, nr_pages)) {
			if (pfn_range_valid_contig(zone, pfn, nr_pages)) {
				spin_unlock_irqrestore(&zone->lock, flags);
				if (!alloc_contig_range(pfn, pfn + nr_pages, MIGRATE_MOVABLE, gfp_mask))
					return pfn_to_page(pfn);
				spin_lock_irqsave(&zone->lock, flags);
			}
			pfn += nr_pages;
		}
		spin_unlock_irqrestore(&zone->lock, flags);
	}
	return nullptr;
}

extern "C" void free_contig_range(unsigned long pfn, unsigned long nr_pages)
{
	unsigned long count = 0;
	for (; nr_pages--; pfn++) {
		struct page *page = pfn_to_page(pfn);
		count += page_ref_count(compound_head(page)) != 1;
		__free_pages(page, 0);
	}
	WARN(count != 0, "%lu pages are still in use!\n", count);
}

extern "C" void __offline_isolated_pages(unsigned long start_pfn, unsigned long end_pfn)
{
	offline_mem_sections(start_pfn, end_pfn);
	struct zone *zone = page_zone(pfn_to_page(start_pfn));
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	for (unsigned long pfn = start_pfn; pfn < end_pfn;) {
		struct page *page = pfn_to_page(pfn);
		if (unlikely(!PageBuddy(page) && PageHWPoison(page))) {
			pfn++;
			continue;
		}
		if (PageOffline(page)) {
			BUG_ON(page_ref_count(page));
			BUG_ON(PageBuddy(page));
			pfn++;
			continue;
		}
		BUG_ON(page_ref_count(page));
		BUG_ON(!PageBuddy(page));
		unsigned int order = buddy_order_of(page);
		del_page_from_free_list(page, zone, order);
		pfn += 1UL << order;
	}
	spin_unlock_irqrestore(&zone->lock, flags);
}
