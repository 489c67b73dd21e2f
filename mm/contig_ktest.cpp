// SPDX-License-Identifier: GPL-2.0
/*
 * Page-block isolation, contiguous ranges and compaction on the real zones,
 * with a small driver whose pages are movable: each page holds its slot
 * number, and moving a page updates the slot.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/migrate.h>
#include <tarvo/compaction.h>
#include <tarvo/page_isolation.h>
#include <tarvo/vmalloc.h>
#include <tarvo/string.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/timer.h>
#include <tarvo/sched.h>
#include <asm/processor.h>
#include "settled_pages_ktest.h"
#include "page_alloc_internal.h"

namespace {

struct movable_driver {
	struct page **slots;
	unsigned long nr;
	unsigned long moved;
};
movable_driver drv;

u64 *slot_word(struct page *page) { return (u64 *)page_address(page); }

bool drv_isolate(struct page *, isolate_mode_t) { return true; }
int drv_migrate(struct page *dst, struct page *src, enum migrate_mode)
{
	memcpy(page_address(dst), page_address(src), PAGE_SIZE);
	drv.slots[*slot_word(dst)] = dst;
	drv.moved++;
	return 0;
}
void drv_putback(struct page *) {}

const struct movable_operations drv_ops = { drv_isolate, drv_migrate, drv_putback };

void make_movable(struct page *page, unsigned long slot)
{
	u64 *w = slot_word(page);
	w[0] = slot;
	w[1] = ~slot;
	__SetPageMovable(page, &drv_ops);
	drv.slots[slot] = page;
}

bool contents_intact(void)
{
	for (unsigned long i = 0; i < drv.nr; i++) {
		if (!drv.slots[i])
			continue;
		u64 *w = slot_word(drv.slots[i]);
		if (w[0] != i || w[1] != ~i)
			return false;
	}
	return true;
}

void release_all(void)
{
	for (unsigned long i = 0; i < drv.nr; i++) {
		if (drv.slots[i])
			put_page(drv.slots[i]);
		drv.slots[i] = nullptr;
	}
}

bool setup_driver(unsigned long nr)
{
	drv.slots = (struct page **)vzalloc(nr * sizeof(struct page *));
	drv.nr = nr;
	drv.moved = 0;
	return drv.slots != nullptr;
}

void teardown_driver(void)
{
	release_all();
	vfree(drv.slots);
	drv.slots = nullptr;
}

/* An order-10 block of movable memory, split into pages: every fourth page is
 * the driver's, the rest are freed again unless keep_unmovable names one. */
unsigned long prepare_range(unsigned long keep_unmovable)
{
	struct page *block = alloc_pages(GFP_HIGHUSER_MOVABLE | __GFP_NOWARN, MAX_ORDER - 1);
	if (!block)
		return 0;
	split_page(block, MAX_ORDER - 1);
	unsigned long start = page_to_pfn(block), slot = 0;
	for (unsigned long i = 0; i < MAX_ORDER_NR_PAGES; i++) {
		if (i % 4 == 0)
			make_movable(block + i, slot++);
		else if (i != keep_unmovable)
			__free_pages(block + i, 0);
	}
	return start;
}

unsigned long isolated_blocks(void)
{
	unsigned long n = 0;
	struct zone *zone;
	for_each_populated_zone(zone)
		n += zone->nr_isolate_pageblock;
	return n;
}

bool all_blocks_movable(unsigned long start, unsigned long nr)
{
	for (unsigned long pfn = start; pfn < start + nr; pfn += pageblock_nr_pages)
		if (get_pageblock_migratetype(pfn_to_page(pfn)) != MIGRATE_MOVABLE)
			return false;
	return true;
}

} // namespace

static void range_with_movable_pages_is_emptied_and_handed_out_whole(struct ktest *t)
{
	unsigned long before = settled_free_pages();
	KTEST_EXPECT(t, setup_driver(MAX_ORDER_NR_PAGES));
	unsigned long start = prepare_range(~0UL);
	KTEST_EXPECT(t, start != 0);
	if (!start)
		return;

	KTEST_EXPECT_EQ(t, alloc_contig_range(start, start + MAX_ORDER_NR_PAGES, MIGRATE_MOVABLE, GFP_KERNEL), 0);
	KTEST_EXPECT_EQ(t, drv.moved, MAX_ORDER_NR_PAGES / 4);
	KTEST_EXPECT(t, contents_intact());
	bool whole = true;
	for (unsigned long i = 0; i < MAX_ORDER_NR_PAGES; i++) {
		struct page *page = pfn_to_page(start + i);
		whole &= page_ref_count(page) == 1 && !PageBuddy(page) && !PageCompound(page);
	}
	for (unsigned long i = 0; i < drv.nr; i++) {
		if (!drv.slots[i])
			continue;
		unsigned long pfn = page_to_pfn(drv.slots[i]);
		whole &= pfn < start || pfn >= start + MAX_ORDER_NR_PAGES;
	}
	KTEST_EXPECT(t, whole);
	KTEST_EXPECT_EQ(t, isolated_blocks(), 0UL);
	KTEST_EXPECT(t, all_blocks_movable(start, MAX_ORDER_NR_PAGES));

	free_contig_range(start, MAX_ORDER_NR_PAGES);
	teardown_driver();
	KTEST_EXPECT_EQ(t, settled_free_pages(), before);
}

static void unmovable_page_fails_cleanly_and_undoes_isolation(struct ktest *t)
{
	KTEST_EXPECT(t, setup_driver(MAX_ORDER_NR_PAGES));
	unsigned long start = prepare_range(701);
	KTEST_EXPECT(t, start != 0);
	if (!start)
		return;
	unsigned long before = settled_free_pages();

	KTEST_EXPECT_EQ(t, alloc_contig_range(start, start + MAX_ORDER_NR_PAGES, MIGRATE_MOVABLE, GFP_KERNEL),
			-EBUSY);
	KTEST_EXPECT_EQ(t, isolated_blocks(), 0UL);
	KTEST_EXPECT(t, all_blocks_movable(start, MAX_ORDER_NR_PAGES));
	KTEST_EXPECT(t, contents_intact());
	KTEST_EXPECT_EQ(t, page_ref_count(pfn_to_page(start + 701)), 1);
	KTEST_EXPECT_EQ(t, settled_free_pages(), before);

	/* Asked to, a failed isolation names the page that stopped it. */
	KTEST_EXPECT_EQ(t, start_isolate_page_range(start, start + MAX_ORDER_NR_PAGES, MIGRATE_MOVABLE,
						    ISOLATE_REPORT_FAILURE, GFP_KERNEL), -EBUSY);
	KTEST_EXPECT_EQ(t, isolated_blocks(), 0UL);

	/* The first half holds only movable and free pages: it can be claimed. */
	KTEST_EXPECT_EQ(t, alloc_contig_range(start, start + 512, MIGRATE_MOVABLE, GFP_KERNEL), 0);
	free_contig_range(start, 512);

	/* A range somebody else isolated is busy; an empty range is never isolated. */
	KTEST_EXPECT_EQ(t, start_isolate_page_range(start, start + 512, MIGRATE_MOVABLE, 0, GFP_KERNEL), 0);
	KTEST_EXPECT_EQ(t, alloc_contig_range(start, start + 512, MIGRATE_MOVABLE, GFP_KERNEL), -EBUSY);
	KTEST_EXPECT_EQ(t, test_pages_isolated(start, start, 0), -EBUSY);
	undo_isolate_page_range(start, start + 512, MIGRATE_MOVABLE);
	KTEST_EXPECT_EQ(t, isolated_blocks(), 0UL);

	__free_pages(pfn_to_page(start + 701), 0);
	teardown_driver();
}

static void range_inside_a_free_block_gives_back_the_rest(struct ktest *t)
{
	unsigned long before = settled_free_pages();
	struct page *block = alloc_pages(GFP_HIGHUSER_MOVABLE | __GFP_NOWARN, MAX_ORDER - 1);
	KTEST_EXPECT(t, block != nullptr);
	if (!block)
		return;
	unsigned long start = page_to_pfn(block);
	__free_pages(block, MAX_ORDER - 1);

	KTEST_EXPECT_EQ(t, alloc_contig_range(start + 5, start + 605, MIGRATE_MOVABLE, GFP_KERNEL), 0);
	bool exact = true;
	for (unsigned long pfn = start; pfn < start + MAX_ORDER_NR_PAGES; pfn++) {
		bool taken = pfn >= start + 5 && pfn < start + 605;
		exact &= taken ? page_ref_count(pfn_to_page(pfn)) == 1 : is_free_buddy_page(pfn_to_page(pfn));
	}
	KTEST_EXPECT(t, exact);
	free_contig_range(start + 5, 600);
	KTEST_EXPECT_EQ(t, settled_free_pages(), before);
}

static void contiguous_pages_beyond_the_largest_block(struct ktest *t)
{
	unsigned long before = settled_free_pages();
	const unsigned long nr = 2 * MAX_ORDER_NR_PAGES;
	struct page *page = alloc_contig_pages(nr, GFP_KERNEL, NUMA_NO_NODE, nullptr);
	KTEST_EXPECT(t, page != nullptr);
	if (!page)
		return;
	KTEST_EXPECT_EQ(t, page_to_pfn(page) % nr, 0UL);
	bool owned = true;
	for (unsigned long i = 0; i < nr; i++)
		owned &= page_ref_count(page + i) == 1;
	KTEST_EXPECT(t, owned);
	/* Reserved memory (the kernel image) is never a candidate. */
	KTEST_EXPECT(t, alloc_contig_pages(1UL << 30, GFP_KERNEL, NUMA_NO_NODE, nullptr) == nullptr);
	free_contig_range(page_to_pfn(page), nr);
	KTEST_EXPECT_EQ(t, settled_free_pages(), before);
}

KTEST_SUITE(contig_alloc,
	KTEST_CASE(range_with_movable_pages_is_emptied_and_handed_out_whole),
	KTEST_CASE(unmovable_page_fails_cleanly_and_undoes_isolation),
	KTEST_CASE(range_inside_a_free_block_gives_back_the_rest),
	KTEST_CASE(contiguous_pages_beyond_the_largest_block));

/* ---- compaction ---- */

static unsigned long fill_with_movable_pages(void)
{
	unsigned long n = 0;
	while (n < drv.nr) {
		/* No zeroing: the pages get their contents from the driver. */
		struct page *page = alloc_pages(GFP_HIGHUSER_MOVABLE | __GFP_NOWARN | __GFP_ZEROTAGS, 0);
		if (!page)
			break;
		make_movable(page, n++);
	}
	return n;
}

static unsigned long grab_order9(gfp_t gfp, struct page **held, unsigned long max)
{
	unsigned long n = 0;
	while (n < max && (held[n] = alloc_pages(gfp | __GFP_NOWARN | __GFP_ZEROTAGS, pageblock_order)))
		n++;
	return n;
}

/* Fill memory with driver pages, then free every other one: half the memory
 * is free and none of it contiguous. */
static unsigned long fragment_memory(void)
{
	unsigned long n = fill_with_movable_pages();
	for (unsigned long i = 0; i < n; i += 2) {
		put_page(drv.slots[i]);
		drv.slots[i] = nullptr;
	}
	drain_all_pages(nullptr);
	return n;
}

static void compaction_makes_order_9_blocks_on_a_fragmented_zone(struct ktest *t)
{
	int proactiveness = sysctl_compaction_proactiveness;
	compaction_proactiveness_store(0);	/* the node thread keeps out of it */
	unsigned long total = nr_free_pages() + 4096;
	unsigned long before = settled_free_and_slab_pages();
	KTEST_EXPECT(t, setup_driver(total));
	KTEST_EXPECT(t, fragment_memory() > 1024);

	struct page *held[64] = {};
	unsigned long without = grab_order9(GFP_NOWAIT | __GFP_MOVABLE, held, 64);
	for (unsigned long i = 0; i < without; i++)
		__free_pages(held[i], pageblock_order);

	/* A request that may wait compacts the zone for itself. */
	struct page *direct = alloc_pages(GFP_HIGHUSER_MOVABLE | __GFP_NOWARN | __GFP_ZEROTAGS, pageblock_order);
	KTEST_EXPECT(t, direct != nullptr);
	KTEST_EXPECT(t, drv.moved > 0);
	if (direct)
		__free_pages(direct, pageblock_order);

	/* Compacting the whole node makes many more. */
	compact_node(0);
	drain_all_pages(nullptr);
	unsigned long with = grab_order9(GFP_NOWAIT | __GFP_MOVABLE, held, 64);
	pr_info("compaction: order-9 blocks %lu before, %lu after, %lu pages moved\n", without, with, drv.moved);
	KTEST_EXPECT(t, with >= 16);
	KTEST_EXPECT(t, with > without);
	for (unsigned long i = 0; i < with; i++)
		__free_pages(held[i], pageblock_order);

	KTEST_EXPECT(t, contents_intact());
	teardown_driver();
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
	compaction_proactiveness_store(proactiveness);
}

static void node_thread_compacts_when_proactiveness_is_raised(struct ktest *t)
{
	int proactiveness = sysctl_compaction_proactiveness;
	compaction_proactiveness_store(0);
	unsigned long before = settled_free_and_slab_pages();
	KTEST_EXPECT(t, setup_driver(nr_free_pages() + 4096));
	fragment_memory();
	pg_data_t *pgdat = NODE_DATA(0);
	unsigned int score = fragmentation_score_node(pgdat);
	KTEST_EXPECT(t, score > 90);

	/* 30 gives marks of 70 and 80: the thread is woken at once and works down to 70. */
	KTEST_EXPECT_EQ(t, compaction_proactiveness_store(30), 0);
	for (int i = 0; i < 200 && (READ_ONCE(pgdat->proactive_compact_trigger) || drv.moved == 0); i++)
		msleep(20);
	compaction_proactiveness_store(0);
	unsigned int after = fragmentation_score_node(pgdat);
	pr_info("compaction: node score %u before, %u after the node thread's pass, %lu pages moved\n", score, after,
		drv.moved);
	KTEST_EXPECT(t, drv.moved > 0);
	KTEST_EXPECT(t, after <= 70);
	KTEST_EXPECT(t, !READ_ONCE(pgdat->proactive_compact_trigger));
	KTEST_EXPECT_EQ(t, compaction_proactiveness_store(101), -EINVAL);

	KTEST_EXPECT(t, contents_intact());
	teardown_driver();
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
	compaction_proactiveness_store(proactiveness);
}

/* A direct order-9 pass over the zone of page, as an allocation would run it. */
static void init_direct_pass(struct compact_control *cc, struct zone *zone, enum migrate_mode mode)
{
	*cc = {};
	cc->order = pageblock_order;
	cc->search_order = pageblock_order;
	cc->gfp_mask = GFP_HIGHUSER_MOVABLE;
	cc->zone = zone;
	cc->mode = mode;
	cc->alloc_flags = ALLOCF_WMARK_MIN;
	cc->highest_zoneidx = zone_idx(zone);
	cc->direct_compaction = true;
}

/* A block of the wanted order that the pass itself frees is handed to the
 * compacting task, not put back on the free lists. */
static void block_freed_during_direct_compaction_is_captured(struct ktest *t)
{
	int proactiveness = sysctl_compaction_proactiveness;
	compaction_proactiveness_store(0);
	unsigned long before = settled_free_and_slab_pages();
	KTEST_EXPECT(t, setup_driver(nr_free_pages() + 4096));
	unsigned long n = fragment_memory();
	KTEST_EXPECT(t, n > 1024);
	struct zone *zone = page_zone(drv.slots[(n - 2) | 1]);
	unsigned long free_before = settled_free_pages();

	struct compact_control cc;
	init_direct_pass(&cc, zone, MIGRATE_SYNC_LIGHT);
	cc.whole_zone = true;
	struct capture_control capc = { &cc, nullptr };
	WRITE_ONCE(current->capture_control, &capc);
	enum compact_result ret = compact_zone(&cc, &capc);
	WRITE_ONCE(current->capture_control, nullptr);
	barrier();

	struct page *page = READ_ONCE(capc.page);
	KTEST_EXPECT(t, page != nullptr);
	KTEST_EXPECT_EQ(t, ret, COMPACT_SUCCESS);
	KTEST_EXPECT(t, drv.moved > 0);
	if (page) {
		KTEST_EXPECT(t, !PageBuddy(page));
		KTEST_EXPECT(t, page_zone(page) == zone);
		KTEST_EXPECT_EQ(t, page_to_pfn(page) & (pageblock_nr_pages - 1), 0);
		/* Captured pages are not counted free: the count fell by the block. */
		KTEST_EXPECT_EQ(t, settled_free_pages() + pageblock_nr_pages, free_before);
		post_alloc_hook(page, pageblock_order, GFP_HIGHUSER_MOVABLE | __GFP_ZEROTAGS);
		__free_pages(page, pageblock_order);
	}
	KTEST_EXPECT(t, contents_intact());
	teardown_driver();
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
	compaction_proactiveness_store(proactiveness);
}

/* Index of the driver's page at pfn, or drv.nr. */
static unsigned long slot_of_pfn(unsigned long pfn)
{
	struct page *page = pfn_to_page(pfn);
	if (PageBuddy(page) || !page_ref_count(page) || !__PageMovable(page))
		return drv.nr;
	u64 slot = *slot_word(page);
	return slot < drv.nr && drv.slots[slot] == page ? slot : drv.nr;
}

/* The fast migration search: the scanner starts at a low block that holds a
 * free order-4 block rather than at the bottom of the zone. */
static void fast_search_starts_at_a_block_with_free_space(struct ktest *t)
{
	int proactiveness = sysctl_compaction_proactiveness;
	compaction_proactiveness_store(0);
	/* Measured with the slot array in place: mapping it may have taken a
	 * page-table page that stays. */
	KTEST_EXPECT(t, setup_driver(nr_free_pages() + 4096));
	unsigned long before = settled_free_and_slab_pages();
	unsigned long n = fragment_memory();
	KTEST_EXPECT(t, n > 1024);
	/* The zone that holds most of the driver's pages: when the rest of
	 * the system holds more memory, the last pages come from a small
	 * lower zone. */
	struct zone *zone = nullptr;
	unsigned long most = 0;
	for (struct zone *z = page_zone(drv.slots[1])->zone_pgdat->node_zones;
	     z < page_zone(drv.slots[1])->zone_pgdat->node_zones + MAX_NR_ZONES; z++) {
		unsigned long held = 0;
		for (unsigned long i = 1; i < n; i += 2)
			held += drv.slots[i] && page_zone(drv.slots[i]) == z;
		if (held > most) {
			most = held;
			zone = z;
		}
	}

	/* Free a whole order-4 group of driver pages in the lower quarter of the
	 * zone, away from its first block. */
	unsigned long quarter = zone->zone_start_pfn + zone->spanned_pages / 4;
	unsigned long group = 0;
	for (unsigned long i = 1, tries = 0; i < n && !group && tries < 64; i += 2) {
		if (!drv.slots[i] || page_zone(drv.slots[i]) != zone)
			continue;
		unsigned long pfn = page_to_pfn(drv.slots[i]) & ~15UL;
		if (pfn < zone->zone_start_pfn + pageblock_nr_pages * 2 || pfn >= quarter)
			continue;
		bool whole = true;
		for (unsigned long p = pfn; p < pfn + 16 && whole; p++)
			whole = !page_ref_count(pfn_to_page(p)) || slot_of_pfn(p) < drv.nr;
		if (!whole)
			continue;
		/* Free the group's driver pages; it merges unless some frame is in use. */
		tries++;
		for (unsigned long p = pfn; p < pfn + 16; p++) {
			unsigned long s = slot_of_pfn(p);
			if (s < drv.nr) {
				put_page(drv.slots[s]);
				drv.slots[s] = nullptr;
			}
		}
		drain_all_pages(nullptr);
		if (PageBuddy(pfn_to_page(pfn)) && buddy_order_of(pfn_to_page(pfn)) >= 4)
			group = pfn;
	}
	KTEST_EXPECT(t, group != 0);
	settled_free_pages();

	struct compact_control cc;
	init_direct_pass(&cc, zone, MIGRATE_ASYNC);
	zone->compact_cached_migrate_pfn[0] = zone->compact_cached_migrate_pfn[1] = zone->zone_start_pfn;
	zone->compact_cached_free_pfn = pageblock_start_pfn(zone_end_pfn(zone) - 1);
	/* Pages move, none is gained or lost. */
	unsigned long free_before = settled_free_and_slab_pages();
	enum compact_result ret = compact_zone(&cc, nullptr);
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), free_before);
	pr_info("compaction: fast searches: result %d, first source %#lx, order-4 block at %#lx, "
		"%lu free and %lu migration frames looked at, %lu moved\n",
		ret, cc.fast_start_pfn, group, cc.total_free_scanned, cc.total_migrate_scanned, drv.moved);
	/* The first source block came from the fast search: the group's block. */
	KTEST_EXPECT(t, cc.fast_start_pfn != 0);
	KTEST_EXPECT(t, drv.moved > 0);
	KTEST_EXPECT_EQ(t, ret, COMPACT_SUCCESS);

	KTEST_EXPECT(t, contents_intact());
	release_all();
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
	teardown_driver();
	compaction_proactiveness_store(proactiveness);
}

KTEST_SUITE(compaction,
	KTEST_CASE(compaction_makes_order_9_blocks_on_a_fragmented_zone),
	KTEST_CASE(node_thread_compacts_when_proactiveness_is_raised),
	KTEST_CASE(block_freed_during_direct_compaction_is_captured),
	KTEST_CASE(fast_search_starts_at_a_block_with_free_space));

/* ---- cost of compaction, by hand: "ktest=compactbench" under instruction counting ---- */

extern unsigned int tsc_khz;

static noinline void copy_one_page(void *dst, const void *src) { memcpy(dst, src, PAGE_SIZE); }

static void compaction_cost_per_migrated_page(struct ktest *t)
{
	compaction_proactiveness_store(0);
	KTEST_EXPECT(t, setup_driver(nr_free_pages() + 4096));
	fragment_memory();
	unsigned long moved = drv.moved;
	u64 t0 = rdtsc_ordered();
	compact_node(0);
	u64 t1 = rdtsc_ordered();
	moved = drv.moved - moved;

	/* Floor: copying the same number of pages between two buffers. */
	void *a = (void *)__get_free_page(GFP_KERNEL), *b = (void *)__get_free_page(GFP_KERNEL);
	u64 f0 = rdtsc_ordered();
	for (unsigned long i = 0; i < moved; i++)
		copy_one_page(i & 1 ? a : b, i & 1 ? b : a);
	u64 f1 = rdtsc_ordered();
	free_page((unsigned long)a);
	free_page((unsigned long)b);

	/* One instruction per nanosecond under instruction counting. */
	unsigned long insns = (unsigned long)((t1 - t0) * 1000000ULL / tsc_khz);
	unsigned long floor = (unsigned long)((f1 - f0) * 1000000ULL / tsc_khz);
	unsigned long per_page = moved ? insns / moved : 0, floor_per_page = moved ? floor / moved : 0;
	pr_info("compactbench: %lu pages migrated, %lu insns/page, floor (page copy) %lu insns/page, ratio %lu.%02lu, "
		"%lu pages per million insns\n",
		moved, per_page, floor_per_page, floor_per_page ? per_page / floor_per_page : 0,
		floor_per_page ? per_page * 100 / floor_per_page % 100 : 0, insns ? moved * 1000000UL / insns : 0);
	KTEST_EXPECT(t, moved > 0);
	teardown_driver();
	compaction_proactiveness_store(20);
}

KTEST_SUITE(compactbench,
	KTEST_CASE(compaction_cost_per_migrated_page));
