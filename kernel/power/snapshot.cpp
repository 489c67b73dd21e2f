// SPDX-License-Identifier: GPL-2.0
/*
 * Hibernation snapshots: for now only the list of page ranges an image
 * must not save, registered during start-up.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/cache.h>
#include <tarvo/suspend.h>
#include <asm/page.h>

struct nosave_region {
	unsigned long start_pfn, end_pfn;
	struct nosave_region *next;
};

static struct nosave_region *nosave_regions;

void __init register_nosave_region(unsigned long start_pfn, unsigned long end_pfn)
{
	if (start_pfn >= end_pfn)
		return;
	/* Extends the last region when the new one follows it. */
	if (nosave_regions && nosave_regions->end_pfn == start_pfn) {
		nosave_regions->end_pfn = end_pfn;
		return;
	}
	struct nosave_region *region =
		(struct nosave_region *)memblock_alloc(sizeof(*region), SMP_CACHE_BYTES);
	if (!region)
		panic("%s: Failed to allocate %zu bytes\n", __func__, sizeof(*region));
	region->start_pfn = start_pfn;
	region->end_pfn = end_pfn;
	region->next = nosave_regions;
	nosave_regions = region;
	pr_info("PM: hibernation: Registered nosave memory: [mem %#010llx-%#010llx]\n",
		(unsigned long long)start_pfn << PAGE_SHIFT, ((unsigned long long)end_pfn << PAGE_SHIFT) - 1);
}

bool pfn_is_nosave_region(unsigned long pfn)
{
	for (struct nosave_region *r = nosave_regions; r; r = r->next)
		if (pfn >= r->start_pfn && pfn < r->end_pfn)
			return true;
	return false;
}
