// SPDX-License-Identifier: GPL-2.0
/*
 * The boot memory map and its deferred part. Every frame a zone spans has a
 * descriptor naming its zone once start-up is over, and the zone's managed
 * count is exactly the number of its frames that are not reserved. With
 * "mm_init_probe=grow" an early initcall, before the nodes' threads run,
 * grows the highest zone of node 0 by hand and through the allocator; the
 * suite checks what it recorded.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/ktest.h>
#include <tarvo/gfp.h>
#include <tarvo/mm.h>
#include <tarvo/mmzone.h>
#include <tarvo/string.h>
#include <tarvo/memory_hotplug.h>
#include "mm/page_alloc_internal.h"

static bool grow_probe_requested;

static int __init mm_init_probe_setup(char *str)
{
	grow_probe_requested = !strcmp(str, "grow");
	return 1;
}
__setup("mm_init_probe=", mm_init_probe_setup);

#define PROBE_BLOCKS 256

static struct {
	bool ran;
	unsigned long first_deferred;	/* at the start of the probe */
	bool grew;
	unsigned long grown_to;
	unsigned long managed_delta;
	unsigned long counted;		/* frames of the zone, not reserved, in the grown range */
	bool grew_again_by_allocating;
	unsigned long allocated;
} grow_probe;

static struct zone *highest_zone(pg_data_t *pgdat)
{
	for (int zid = MAX_NR_ZONES - 1; zid >= 0; zid--)
		if (populated_zone(&pgdat->node_zones[zid]))
			return &pgdat->node_zones[zid];
	return nullptr;
}

static unsigned long usable_frames(struct zone *zone, unsigned long start_pfn, unsigned long end_pfn)
{
	unsigned long n = 0;
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn++) {
		if (!pfn_valid(pfn))
			continue;
		struct page *page = pfn_to_page(pfn);
		if (page_zone(page) == zone && !PageReserved(page))
			n++;
	}
	return n;
}

static int __init deferred_grow_probe(void)
{
	if (!grow_probe_requested)
		return 0;
	pg_data_t *pgdat = NODE_DATA(0);
	struct zone *zone = highest_zone(pgdat);
	grow_probe.ran = true;
	grow_probe.first_deferred = pgdat->first_deferred_pfn;
	if (!zone || grow_probe.first_deferred == ULONG_MAX || !READ_ONCE(deferred_pages))
		return 0;

	/* By hand: an order-10 request initialises one whole section. */
	const unsigned long managed = zone_managed_pages(zone);
	grow_probe.grew = _deferred_grow_zone(zone, MAX_ORDER - 1);
	grow_probe.grown_to = pgdat->first_deferred_pfn;
	grow_probe.managed_delta = zone_managed_pages(zone) - managed;
	grow_probe.counted = usable_frames(zone, grow_probe.first_deferred, min(grow_probe.grown_to, zone_end_pfn(zone)));

	/* Through the allocator: taking the zone's largest blocks grows it again. */
	static struct page *blocks[PROBE_BLOCKS];
	const unsigned long before = pgdat->first_deferred_pfn;
	unsigned long n = 0;
	while (n < PROBE_BLOCKS && READ_ONCE(pgdat->first_deferred_pfn) == before) {
		struct page *page = alloc_pages_node(0, GFP_KERNEL | __GFP_THISNODE | __GFP_NOWARN, MAX_ORDER - 1);
		if (!page)
			break;
		blocks[n++] = page;
	}
	grow_probe.allocated = n;
	grow_probe.grew_again_by_allocating = pgdat->first_deferred_pfn != before;
	while (n)
		__free_pages(blocks[--n], MAX_ORDER - 1);
	return 0;
}
early_initcall(deferred_grow_probe);

/* After start-up every zone's managed count is its frames that are not reserved, and they add up to the total. */
static void every_zone_counts_its_usable_frames_exactly(struct ktest *t)
{
	unsigned long total = 0;
	struct zone *zone;
	for_each_populated_zone(zone) {
		const unsigned long usable = usable_frames(zone, zone->zone_start_pfn, zone_end_pfn(zone));
		if (usable != zone_managed_pages(zone))
			ktest_fail(t, __FILE__, __LINE__, "node %d zone %s: %lu usable frames, %lu managed", zone_to_nid(zone),
				   zone->name, usable, zone_managed_pages(zone));
		total += zone_managed_pages(zone);
		KTEST_EXPECT_EQ(t, zone->zone_pgdat->first_deferred_pfn, ULONG_MAX);
	}
	KTEST_EXPECT_EQ(t, total, totalram_pages());
	KTEST_EXPECT(t, !READ_ONCE(deferred_pages));
}

/* Descriptors of usable frames name the node and zone whose span holds them. */
static void usable_frames_name_their_zone(struct ktest *t)
{
	unsigned long wrong = 0, first_wrong = 0;
	struct zone *zone;
	for_each_populated_zone(zone) {
		for (unsigned long pfn = zone->zone_start_pfn; pfn < zone_end_pfn(zone); pfn++) {
			if (!pfn_valid(pfn))
				continue;
			struct page *page = pfn_to_page(pfn);
			if (PageReserved(page))
				continue;
			if (page_zone(page) != zone || page_to_nid(page) != zone_to_nid(zone)) {
				if (!wrong++)
					first_wrong = pfn;
			}
		}
	}
	if (wrong)
		ktest_fail(t, __FILE__, __LINE__, "%lu frames name another zone, the first pfn %#lx", wrong, first_wrong);
}

static void zones_grow_on_demand_before_the_threads_run(struct ktest *t)
{
	if (!grow_probe_requested)
		return;
	KTEST_EXPECT(t, grow_probe.ran);
	if (grow_probe.first_deferred == ULONG_MAX) {
		ktest_fail(t, __FILE__, __LINE__, "nothing of node 0 was deferred");
		return;
	}
	KTEST_EXPECT(t, !(grow_probe.first_deferred & (PAGES_PER_SECTION - 1)));
	KTEST_EXPECT(t, grow_probe.grew);
	/* One section, ending on a section boundary, every usable frame of it freed into the zone. */
	KTEST_EXPECT_EQ(t, grow_probe.grown_to, grow_probe.first_deferred + PAGES_PER_SECTION);
	KTEST_EXPECT_EQ(t, grow_probe.managed_delta, grow_probe.counted);
	KTEST_EXPECT(t, grow_probe.counted > PAGES_PER_SECTION / 2);
	KTEST_EXPECT(t, grow_probe.grew_again_by_allocating);
	KTEST_EXPECT(t, grow_probe.allocated > 0);
}

KTEST_SUITE(mm_init,
	KTEST_CASE(every_zone_counts_its_usable_frames_exactly),
	KTEST_CASE(usable_frames_name_their_zone),
	KTEST_CASE(zones_grow_on_demand_before_the_threads_run));
