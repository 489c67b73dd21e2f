/* SPDX-License-Identifier: GPL-2.0 */
/* For the memory suites: free-page counts that can be compared exactly. */
#pragma once
#include <tarvo/gfp.h>
#include <tarvo/mm.h>
#include <tarvo/vmstat.h>

/* The free count once per-CPU page lists are empty and the counter
 * differentials of every processor are folded. */
static inline unsigned long settled_free_pages(void)
{
	drain_all_pages(nullptr);
	vmstat_refresh();
	return nr_free_pages();
}

/* Free pages plus the pages slab caches hold. A case that drains memory on
 * several processors may make another processor's caches grow a slab, which
 * keeps its page once the case is over: such a page is not lost. */
static inline unsigned long settled_free_and_slab_pages(void)
{
	unsigned long slab = 0;
	struct zone *zone;
	for_each_populated_zone(zone) {
		for (unsigned long pfn = zone->zone_start_pfn; pfn < zone_end_pfn(zone); pfn++) {
			if (!pfn_valid(pfn))
				continue;
			struct page *page = pfn_to_page(pfn);
			if (PageSlab(page) && !PageTail(page))
				slab += 1UL << compound_order(page);
		}
	}
	return settled_free_pages() + slab;
}
