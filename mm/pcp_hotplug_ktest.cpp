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

static void dead_processor_gives_back_its_pages_and_counters(struct ktest *t)
{
	if (num_online_cpus() < 2)
		return;	/* needs a second processor: run by the two-processor variant */
	const unsigned int cpu = 1;
	unsigned long before = settled_free_pages();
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
	KTEST_EXPECT_EQ(t, settled_free_pages(), before);

	KTEST_EXPECT_EQ(t, add_cpu(cpu), 0);
	KTEST_EXPECT_EQ(t, zone->pageset_high, high_two);
	KTEST_EXPECT_EQ(t, zone_pcp(zone, (int)cpu)->high, high_two);
}

KTEST_SUITE(pcp_hotplug,
	KTEST_CASE(dead_processor_gives_back_its_pages_and_counters));
