// SPDX-License-Identifier: GPL-2.0
/* Per-CPU page lists across processor hot plug: a dead processor's pages and counters come back. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/cpu.h>
#include <tarvo/smp.h>
#include <tarvo/vmstat.h>
#include "settled_pages_ktest.h"

static struct zone *remote_zone;

/* Runs on the other processor: leaves freed pages on its own lists. */
static void churn_pages(void *)
{
	struct page *pages[16];
	for (auto &p : pages)
		p = alloc_pages(GFP_ATOMIC | __GFP_NOWARN, 0);
	for (auto *p : pages) {
		if (!p)
			continue;
		remote_zone = page_zone(p);
		__free_pages(p, 0);
	}
}

/* Pages on the free lists of every zone, counted block by block. */
static unsigned long buddy_free_pages(void)
{
	unsigned long total = 0, flags;
	struct zone *zone;
	for_each_populated_zone(zone) {
		spin_lock_irqsave(&zone->lock, flags);
		for (unsigned int order = 0; order < MAX_ORDER; order++)
			total += zone->free_area[order].nr_free << order;
		spin_unlock_irqrestore(&zone->lock, flags);
	}
	return total;
}

static void dead_processor_gives_back_its_pages_and_counters(struct ktest *t)
{
	if (num_online_cpus() < 2)
		return;	/* needs a second processor: run by the two-processor variant */
	const unsigned int cpu = 1;
	smp_call_function_single((int)cpu, churn_pages, nullptr, 1);
	struct zone *zone = remote_zone;
	KTEST_EXPECT(t, zone && zone_pcp(zone, (int)cpu)->count > 0);
	int high_two = zone->pageset_high;

	KTEST_EXPECT_EQ(t, remove_cpu(cpu), 0);
	KTEST_EXPECT_EQ(t, zone_pcp(zone, (int)cpu)->count, 0);
	KTEST_EXPECT_EQ(t, (int)zone_pzstats(zone, (int)cpu)->vm_stat_diff[NR_FREE_PAGES], 0);
	/* The remaining processor's share of the low watermark grows. */
	KTEST_EXPECT(t, zone->pageset_high > high_two);
	KTEST_EXPECT_EQ(t, zone_pcp(zone, 0)->high, zone->pageset_high);
	/* The counter agrees with the free lists: the dead processor's pages
	 * went back and its differentials were folded. (Other subsystems'
	 * per-processor caches may keep pages across the change, so the total
	 * itself is not compared.) */
	KTEST_EXPECT_EQ(t, settled_free_pages(), buddy_free_pages());

	KTEST_EXPECT_EQ(t, add_cpu(cpu), 0);
	KTEST_EXPECT_EQ(t, zone->pageset_high, high_two);
	KTEST_EXPECT_EQ(t, zone_pcp(zone, (int)cpu)->high, high_two);
}

KTEST_SUITE(pcp_hotplug,
	KTEST_CASE(dead_processor_gives_back_its_pages_and_counters));
