// SPDX-License-Identifier: GPL-2.0
/*
 * The buddy free lists on a made-up memory map, checked against a plain
 * bitmap of free frames under random allocation and free; the watermark
 * test, per-CPU list sizing and counter thresholds by table.
 */
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <cstring>

#include <tarvo/mmzone.h>
#include <tarvo/vmstat.h>
#include "mm/page_alloc_internal.h"

namespace {

constexpr unsigned long NR_FRAMES = 8192;	/* eight blocks of the highest order */

struct BuddyZone : ::testing::Test {
	static struct page map[NR_FRAMES];
	static struct pglist_data node;
	struct per_cpu_zonestat zonestats[NR_CPUS] = {};
	struct per_cpu_nodestat nodestats[NR_CPUS] = {};
	struct page *saved_vmemmap = nullptr;
	struct pglist_data *saved_node = nullptr;
	struct zone *zone = nullptr;
	std::vector<bool> free_model;

	void SetUp() override
	{
		saved_vmemmap = vmemmap;
		saved_node = node_data[0];
		vmemmap = map;
		node_data[0] = &node;
		memset(&node, 0, sizeof(node));
		memset(map, 0, sizeof(map));
		zone = &node.node_zones[ZONE_NORMAL];
		zone->zone_pgdat = &node;
		zone->node = 0;
		zone->zone_start_pfn = 0;
		zone->spanned_pages = NR_FRAMES;
		zone->present_pages = NR_FRAMES;
		atomic64_set(&zone->managed_pages, NR_FRAMES);
		zone->per_cpu_zonestats = zonestats;
		node.per_cpu_nodestats = nodestats;
		spin_lock_init(&zone->lock);
		for (auto &area : zone->free_area) {
			for (auto &l : area.free_list)
				INIT_LIST_HEAD(&l);
			area.nr_free = 0;
		}
		for (unsigned long pfn = 0; pfn < NR_FRAMES; pfn++) {
			set_page_links(&map[pfn], ZONE_NORMAL, 0);
			atomic_set(&map[pfn]._mapcount, -1);
			if (pfn % pageblock_nr_pages == 0)
				set_pageblock_migratetype(&map[pfn], MIGRATE_MOVABLE);
		}
		free_model.assign(NR_FRAMES, false);
	}

	void TearDown() override
	{
		vmemmap = saved_vmemmap;
		node_data[0] = saved_node;
	}

	long nr_free_counter() { return atomic64_read(&zone->vm_stat[NR_FREE_PAGES]) + zonestats[0].vm_stat_diff[NR_FREE_PAGES]; }

	void free_block(unsigned long pfn, unsigned int order)
	{
		for (unsigned long i = 0; i < (1UL << order); i++) {
			ASSERT_FALSE(free_model[pfn + i]) << "frame " << pfn + i << " freed twice";
			free_model[pfn + i] = true;
		}
		spin_lock(&zone->lock);
		__free_one_page(&map[pfn], pfn, zone, order, get_pfnblock_migratetype(&map[pfn], pfn), FREEF_NONE);
		spin_unlock(&zone->lock);
	}

	struct page *alloc_block(unsigned int order, int mt)
	{
		spin_lock(&zone->lock);
		struct page *page = __rmqueue(zone, order, mt, 0);
		if (page)
			__mod_zone_page_state(zone, NR_FREE_PAGES, -(1L << order));
		spin_unlock(&zone->lock);
		if (page) {
			unsigned long pfn = page_to_pfn(page);
			EXPECT_EQ(pfn & ((1UL << order) - 1), 0u) << "block not naturally aligned";
			for (unsigned long i = 0; i < (1UL << order); i++) {
				EXPECT_TRUE(free_model[pfn + i]) << "frame " << pfn + i << " handed out while in use";
				free_model[pfn + i] = false;
			}
		}
		return page;
	}

	/* Every free frame is in exactly one listed block; blocks are maximal. */
	void check_invariants()
	{
		std::vector<bool> listed(NR_FRAMES, false);
		unsigned long listed_pages = 0;
		for (unsigned int order = 0; order < MAX_ORDER; order++) {
			unsigned long count = 0;
			for (int mt = 0; mt < MIGRATE_TYPES; mt++) {
				struct page *p;
				list_for_each_entry(p, &zone->free_area[order].free_list[mt], buddy_list) {
					unsigned long pfn = page_to_pfn(p);
					count++;
					ASSERT_TRUE(PageBuddy(p));
					ASSERT_EQ(p->private_, order);
					ASSERT_EQ(pfn & ((1UL << order) - 1), 0u);
					for (unsigned long i = 0; i < (1UL << order); i++) {
						ASSERT_TRUE(free_model[pfn + i]) << "listed frame " << pfn + i << " is in use";
						ASSERT_FALSE(listed[pfn + i]) << "frame " << pfn + i << " listed twice";
						listed[pfn + i] = true;
						if (i) {
							ASSERT_FALSE(PageBuddy(p + i)) << "buddy mark inside a block";
						}
					}
					listed_pages += 1UL << order;
					if (order < MAX_ORDER - 1) {
						unsigned long buddy = pfn ^ (1UL << order);
						struct page *b = &map[buddy];
						ASSERT_FALSE(PageBuddy(b) && b->private_ == order) << "unmerged buddies at " << pfn;
					}
				}
			}
			ASSERT_EQ(count, zone->free_area[order].nr_free);
		}
		unsigned long model_free = 0;
		for (unsigned long pfn = 0; pfn < NR_FRAMES; pfn++) {
			model_free += free_model[pfn];
			ASSERT_EQ(listed[pfn], (bool)free_model[pfn]) << "free frame " << pfn << " not listed";
		}
		ASSERT_EQ(listed_pages, model_free);
		ASSERT_EQ(nr_free_counter(), (long)model_free);
	}
};

struct page BuddyZone::map[NR_FRAMES];
struct pglist_data BuddyZone::node;

TEST_F(BuddyZone, RandomAllocFreeKeepsMergeAndSplitInvariants)
{
	for (unsigned long pfn = 0; pfn < NR_FRAMES; pfn++)
		free_block(pfn, 0);
	check_invariants();
	ASSERT_EQ(zone->free_area[MAX_ORDER - 1].nr_free, NR_FRAMES >> (MAX_ORDER - 1));

	std::mt19937 rng(12345);
	std::vector<std::pair<unsigned long, unsigned int>> held;
	for (int step = 0; step < 4000; step++) {
		if (held.empty() || rng() % 3 != 0) {
			unsigned int order = rng() % 4 == 0 ? rng() % MAX_ORDER : rng() % 4;
			struct page *p = alloc_block(order, (int)(rng() % MIGRATE_PCPTYPES));
			if (p)
				held.push_back({ page_to_pfn(p), order });
		} else {
			size_t i = rng() % held.size();
			free_block(held[i].first, held[i].second);
			held[i] = held.back();
			held.pop_back();
		}
		if (step % 97 == 0)
			check_invariants();
	}
	check_invariants();
	for (auto &b : held)
		free_block(b.first, b.second);
	check_invariants();
	/* Everything merges back into blocks of the highest order. */
	EXPECT_EQ(zone->free_area[MAX_ORDER - 1].nr_free, NR_FRAMES >> (MAX_ORDER - 1));
}

TEST_F(BuddyZone, DrainingEachOrderEmptiesAndRefills)
{
	for (unsigned long pfn = 0; pfn < NR_FRAMES; pfn += 1UL << (MAX_ORDER - 1))
		free_block(pfn, MAX_ORDER - 1);
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		std::vector<unsigned long> got;
		while (struct page *p = alloc_block(order, MIGRATE_MOVABLE))
			got.push_back(page_to_pfn(p));
		EXPECT_EQ(got.size(), NR_FRAMES >> order);
		EXPECT_EQ(nr_free_counter(), 0);
		for (unsigned long pfn : got)
			free_block(pfn, order);
		check_invariants();
		EXPECT_EQ(nr_free_counter(), (long)NR_FRAMES);
	}
}

TEST_F(BuddyZone, FallbackStealsWholeBlocksAtHighOrder)
{
	/* Only an unmovable block of order 10 is free. */
	set_pageblock_migratetype(&map[0], MIGRATE_UNMOVABLE);
	set_pageblock_migratetype(&map[512], MIGRATE_UNMOVABLE);
	free_block(0, MAX_ORDER - 1);
	ASSERT_EQ(zone->free_area[MAX_ORDER - 1].nr_free, 1u);
	struct page *p = alloc_block(0, MIGRATE_MOVABLE);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(get_pageblock_migratetype(&map[0]), MIGRATE_MOVABLE);
	EXPECT_EQ(get_pageblock_migratetype(&map[512]), MIGRATE_MOVABLE);
	check_invariants();
}

TEST_F(BuddyZone, SmallFallbackTakesOnlyTheBlock)
{
	/* Unmovable free blocks at orders 3 and 1: the movable request takes the order-1 block. */
	set_pageblock_migratetype(&map[0], MIGRATE_UNMOVABLE);
	free_block(8, 3);
	free_block(2, 1);
	struct page *p = alloc_block(0, MIGRATE_MOVABLE);
	ASSERT_NE(p, nullptr);
	EXPECT_LT(page_to_pfn(p), 4u);
	EXPECT_EQ(get_pageblock_migratetype(&map[0]), MIGRATE_UNMOVABLE);
	EXPECT_EQ(zone->free_area[3].nr_free, 1u);
	check_invariants();
}

TEST_F(BuddyZone, BlocksOfUnmergeableTypesStayApart)
{
	set_pageblock_migratetype(&map[512], MIGRATE_HIGHATOMIC);
	free_block(0, 9);
	free_block(512, 9);
	EXPECT_EQ(zone->free_area[9].nr_free, 2u);
	EXPECT_EQ(zone->free_area[10].nr_free, 0u);
	/* Unmovable next to movable does merge. */
	set_pageblock_migratetype(&map[1024], MIGRATE_UNMOVABLE);
	free_block(1024, 9);
	free_block(1536, 9);
	EXPECT_EQ(zone->free_area[10].nr_free, 1u);
}

TEST_F(BuddyZone, IsFreeBuddyPageFindsTheHead)
{
	free_block(1024, MAX_ORDER - 1);
	EXPECT_TRUE(is_free_buddy_page(&map[1024 + 1023]));
	EXPECT_FALSE(is_free_buddy_page(&map[0]));
}

TEST_F(BuddyZone, WatermarkReserves)
{
	for (unsigned long pfn = 0; pfn < NR_FRAMES; pfn += 1024)
		free_block(pfn, MAX_ORDER - 1);
	struct {
		unsigned int alloc_flags;
		long free_pages;
		bool ok;
	} cases[] = {
		/* min 1000 stays 1000 without reserve flags. */
		{ 0, 1001, true }, { 0, 1000, false },
		/* min-reserve alone: 500; with non-block: 375; OOM alone: 500; all three: 188. */
		{ ALLOCF_MIN_RESERVE, 501, true }, { ALLOCF_MIN_RESERVE, 500, false },
		{ ALLOCF_MIN_RESERVE | ALLOCF_NON_BLOCK, 376, true }, { ALLOCF_MIN_RESERVE | ALLOCF_NON_BLOCK, 375, false },
		{ ALLOCF_OOM, 501, true }, { ALLOCF_OOM, 500, false },
		{ ALLOCF_MIN_RESERVE | ALLOCF_NON_BLOCK | ALLOCF_OOM, 189, true },
		{ ALLOCF_MIN_RESERVE | ALLOCF_NON_BLOCK | ALLOCF_OOM, 188, false },
	};
	for (auto &c : cases)
		EXPECT_EQ(__zone_watermark_ok(zone, 0, 1000, ZONE_NORMAL, c.alloc_flags, c.free_pages), c.ok)
			<< "flags " << c.alloc_flags << " free " << c.free_pages;
	/* Order 3 counts 7 frames fewer. */
	EXPECT_FALSE(__zone_watermark_ok(zone, 3, 3, ZONE_NORMAL, 0, 10));
	EXPECT_TRUE(__zone_watermark_ok(zone, 3, 2, ZONE_NORMAL, 0, 10));
	/* High-atomic reserves are not usable by ordinary requests. */
	zone->nr_reserved_highatomic = 512;
	EXPECT_FALSE(__zone_watermark_ok(zone, 0, 1000, ZONE_NORMAL, 0, 1500));
	EXPECT_TRUE(__zone_watermark_ok(zone, 0, 1000, ZONE_NORMAL, ALLOCF_HIGHATOMIC, 1500));
}

TEST_F(BuddyZone, HighAtomicBlockOnlyForHighAtomicRequests)
{
	set_pageblock_migratetype(&map[0], MIGRATE_HIGHATOMIC);
	free_block(0, 9);
	EXPECT_FALSE(__zone_watermark_ok(zone, 1, 0, ZONE_NORMAL, 0, 512));
	EXPECT_TRUE(__zone_watermark_ok(zone, 1, 0, ZONE_NORMAL, ALLOCF_HIGHATOMIC, 512));
}

TEST_F(BuddyZone, WatermarkBoostSteps)
{
	zone->_watermark[WMARK_HIGH] = 1000;
	atomic64_set(&zone->managed_pages, 2048);
	EXPECT_TRUE(boost_watermark(zone));
	EXPECT_EQ(zone->watermark_boost, 512u);
	EXPECT_TRUE(boost_watermark(zone));
	EXPECT_EQ(zone->watermark_boost, 1024u);
	EXPECT_TRUE(boost_watermark(zone));
	EXPECT_EQ(zone->watermark_boost, 1500u);
	atomic64_set(&zone->managed_pages, 2047);
	EXPECT_FALSE(boost_watermark(zone));
}

TEST(Watermarks, ZoneShareAndGaps)
{
	struct {
		unsigned long managed, lowmem, pages_min;
		unsigned long min, low, high;
	} cases[] = {
		/* 1 GiB of 1 GiB, 16 MiB min: gap is max(min/4, 0.1%) */
		{ 262144, 262144, 4096, 4096, 5120, 6144 },
		/* 4 GiB zone, 1024 min pages: the scale factor wins (4194 pages). */
		{ 1048576, 1048576, 1024, 1024, 1024 + 1048, 1024 + 2096 },
		/* A quarter of memory gets a quarter of the minimum. */
		{ 65536, 262144, 4096, 1024, 1024 + 256, 1024 + 512 },
		/* An empty zone gets zeros. */
		{ 0, 262144, 4096, 0, 0, 0 },
	};
	for (auto &c : cases) {
		struct zone z = {};
		atomic64_set(&z.managed_pages, (long)c.managed);
		zone_compute_watermarks(&z, c.pages_min, c.lowmem);
		EXPECT_EQ(z._watermark[WMARK_MIN], c.min) << c.managed;
		EXPECT_EQ(z._watermark[WMARK_LOW], c.low) << c.managed;
		EXPECT_EQ(z._watermark[WMARK_HIGH], c.high) << c.managed;
		EXPECT_EQ(z._watermark[WMARK_PROMO] - z._watermark[WMARK_HIGH], c.high - c.low);
	}
}

TEST(PerCpuLists, BatchAndHighForMemorySizes)
{
	struct {
		unsigned long managed;
		int batch;
	} batches[] = { { 4095, 1 }, { 16384, 3 }, { 32768, 7 }, { 65536, 15 }, { 131072, 31 }, { 262144, 63 },
			{ 1UL << 22, 63 } };
	for (auto &b : batches)
		EXPECT_EQ(zone_batchsize_for(b.managed), b.batch) << b.managed;
	/* High: low watermark split over the node's CPUs, at least four batches. */
	EXPECT_EQ(zone_highsize_for(10000, 63, 8), 1250);
	EXPECT_EQ(zone_highsize_for(10000, 63, 200), 252);
	EXPECT_EQ(zone_highsize_for(0, 1, 1), 4);
	EXPECT_EQ(zone_highsize_for(1048576 / 8, 63, 4), 32768);
}

TEST(VmStat, FoldThresholds)
{
	struct {
		unsigned long managed;
		unsigned int cpus;
		int threshold;
	} cases[] = { { 262144, 1, 10 }, { 1048576, 8, 56 }, { 16384, 4, 6 }, { 4194304, 64, 125 } };
	for (auto &c : cases)
		EXPECT_EQ(vmstat_normal_threshold(c.managed, c.cpus), c.threshold) << c.managed << " " << c.cpus;
	EXPECT_EQ(vmstat_pressure_threshold(1100, 1000, 4), 25);
	EXPECT_EQ(vmstat_pressure_threshold(1000, 1000, 4), 1);
	EXPECT_EQ(vmstat_pressure_threshold(100000, 0, 1), 125);
}

TEST_F(BuddyZone, CounterDifferentialsFoldPastThreshold)
{
	zonestats[0].stat_threshold = 10;
	/* Increments fold at 11 with an overstep of 5. */
	for (int i = 0; i < 10; i++)
		__inc_zone_state(zone, NR_ZONE_ACTIVE_ANON);
	EXPECT_EQ(atomic64_read(&zone->vm_stat[NR_ZONE_ACTIVE_ANON]), 0);
	__inc_zone_state(zone, NR_ZONE_ACTIVE_ANON);
	EXPECT_EQ(atomic64_read(&zone->vm_stat[NR_ZONE_ACTIVE_ANON]), 16);
	EXPECT_EQ(zonestats[0].vm_stat_diff[NR_ZONE_ACTIVE_ANON], -5);
	/* The true value is always total plus differential. */
	for (int i = 0; i < 100; i++)
		__dec_zone_state(zone, NR_ZONE_ACTIVE_ANON);
	EXPECT_EQ(atomic64_read(&zone->vm_stat[NR_ZONE_ACTIVE_ANON]) + zonestats[0].vm_stat_diff[NR_ZONE_ACTIVE_ANON],
		  11 - 100);
	int diff = zonestats[0].vm_stat_diff[NR_ZONE_ACTIVE_ANON];
	EXPECT_LE(diff < 0 ? -diff : diff, 10);
	/* Modify folds anything beyond the threshold at once, with no overstep. */
	long before = atomic64_read(&vm_zone_stat[NR_MLOCK]);
	__mod_zone_page_state(zone, NR_MLOCK, 11);
	EXPECT_EQ(atomic64_read(&zone->vm_stat[NR_MLOCK]), 11);
	EXPECT_EQ(atomic64_read(&vm_zone_stat[NR_MLOCK]) - before, 11);
	EXPECT_EQ(zonestats[0].vm_stat_diff[NR_MLOCK], 0);
	mod_zone_page_state(zone, NR_MLOCK, -3);
	EXPECT_EQ(zonestats[0].vm_stat_diff[NR_MLOCK], -3);
}

TEST(GfpMask, ZoneAndMigrateType)
{
	EXPECT_EQ(gfp_zone(__GFP_MOVABLE), ZONE_NORMAL);
	EXPECT_EQ(gfp_migratetype(__GFP_MOVABLE), MIGRATE_MOVABLE);
	EXPECT_EQ(gfp_zone(__GFP_MOVABLE | __GFP_HIGHMEM), ZONE_MOVABLE);
	EXPECT_EQ(gfp_zone(GFP_DMA), ZONE_DMA);
	EXPECT_EQ(gfp_zone(GFP_DMA32 | __GFP_MOVABLE), ZONE_DMA32);
	EXPECT_EQ(gfp_zone(GFP_KERNEL), ZONE_NORMAL);
	EXPECT_EQ(gfp_migratetype(__GFP_RECLAIMABLE), MIGRATE_RECLAIMABLE);
	EXPECT_EQ(GFP_KERNEL & GFP_BOOT_MASK, 0u);
	EXPECT_EQ(GFP_TRANSHUGE, 0x1c24cau);
	EXPECT_EQ(GFP_ATOMIC, 0xa20u);
}

TEST(PageDescriptor, TypeWordReadsAsMapcount)
{
	struct page p = {};
	p.page_type = 0xffffffffu;
	EXPECT_FALSE(PageBuddy(&p));
	EXPECT_EQ(atomic_read(&p._mapcount), -1);
	__SetPageBuddy(&p);
	EXPECT_EQ(p.page_type, 0xffffff7fu);
	EXPECT_TRUE(PageBuddy(&p));
	EXPECT_EQ(atomic_read(&p._mapcount), -129);
}

} // namespace
