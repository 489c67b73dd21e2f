// SPDX-License-Identifier: GPL-2.0
/*
 * Free-area shuffling: with "page_alloc.shuffle=1" a zone's largest free
 * blocks change places in their list and none is lost; without it nothing
 * moves. Run once plain and once with the parameter.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/string.h>
#include "page_alloc_internal.h"

namespace {

constexpr unsigned long max_blocks = 512;
unsigned long before[max_blocks], after[max_blocks];

/* The largest movable free blocks of zone, in list order. */
unsigned long snapshot(struct zone *zone, unsigned long *pfns)
{
	unsigned long n = 0, flags;
	struct page *page;
	spin_lock_irqsave(&zone->lock, flags);
	list_for_each_entry(page, &zone->free_area[MAX_ORDER - 1].free_list[MIGRATE_MOVABLE], buddy_list) {
		if (n < max_blocks)
			pfns[n] = page_to_pfn(page);
		n++;
	}
	spin_unlock_irqrestore(&zone->lock, flags);
	return n;
}

bool same_set(const unsigned long *a, const unsigned long *b, unsigned long n)
{
	for (unsigned long i = 0; i < n; i++) {
		bool found = false;
		for (unsigned long k = 0; k < n && !found; k++)
			found = a[i] == b[k];
		if (!found)
			return false;
	}
	return true;
}

} // namespace

static void largest_free_blocks_change_places_only_when_enabled(struct ktest *t)
{
	struct zone *zone = &NODE_DATA(0)->node_zones[ZONE_DMA32];
	unsigned long n = snapshot(zone, before);
	KTEST_EXPECT(t, n >= 8 && n <= max_blocks);
	if (n < 8 || n > max_blocks)
		return;
	shuffle_zone(zone);
	KTEST_EXPECT_EQ(t, snapshot(zone, after), n);
	KTEST_EXPECT(t, same_set(before, after, n));
	bool moved = memcmp(before, after, n * sizeof(before[0])) != 0;
	KTEST_EXPECT_EQ(t, moved, page_alloc_shuffle_key);

	/* The free path's bit comes from the same switch. */
	if (page_alloc_shuffle_key) {
		unsigned int tails = 0;
		for (int i = 0; i < 256; i++)
			tails += shuffle_pick_tail();
		KTEST_EXPECT(t, tails > 64 && tails < 192);
		KTEST_EXPECT(t, page_alloc_shuffle_pick_tail == shuffle_pick_tail);
	}
}

KTEST_SUITE(shuffle,
	KTEST_CASE(largest_free_blocks_change_places_only_when_enabled));
