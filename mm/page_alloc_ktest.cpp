// SPDX-License-Identifier: GPL-2.0
/*
 * The page allocator on the real machine: draining all memory at every
 * order, the bad-page report, per-CPU lists, bulk allocation, fragments,
 * zeroing and poisoning, and the memory reports.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/vmstat.h>
#include <tarvo/seq_buf.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/list.h>
#include <tarvo/suspend.h>
#include <tarvo/mutex.h>
#include <tarvo/smp.h>
#include <asm/page.h>

/* Free counts of every zone with nothing left on per-CPU lists or in differentials. */
static void settle_counters(void)
{
	drain_all_pages(nullptr);
	vmstat_refresh();
}

static void zone_free_counts(unsigned long *out)
{
	struct zone *zone;
	int i = 0;
	settle_counters();
	for_each_populated_zone(zone)
		out[i++] = zone_page_state(zone, NR_FREE_PAGES);
}

static void draining_every_order_restores_the_free_counts(struct ktest *t)
{
	unsigned long before[MAX_NUMNODES > 64 ? 64 : MAX_NUMNODES] = {}, after[64] = {};
	zone_free_counts(before);
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		/* Poisoning and clearing at free touch every byte: there the ends suffice. */
		if ((_page_poisoning_enabled || init_on_free) && order != 0 && order != MAX_ORDER - 1)
			continue;
		LIST_HEAD(held);
		unsigned long n = 0;
		/* No zeroing: only the lists are under test. */
		while (struct page *page = alloc_pages(GFP_KERNEL | __GFP_NOWARN | __GFP_ZEROTAGS, order)) {
			list_add(&page->lru, &held);
			n++;
		}
		KTEST_EXPECT(t, n > 0);
		struct page *page, *next;
		list_for_each_entry_safe(page, next, &held, lru) {
			list_del(&page->lru);
			__free_pages(page, order);
		}
		zone_free_counts(after);
		for (int i = 0; i < 64; i++)
			KTEST_EXPECT_EQ(t, after[i], before[i]);
	}
}

static void order_above_the_maximum_fails(struct ktest *t)
{
	KTEST_EXPECT(t, alloc_pages(GFP_KERNEL, MAX_ORDER) == nullptr);
	KTEST_EXPECT(t, alloc_pages(GFP_KERNEL, MAX_ORDER) == nullptr);
	KTEST_EXPECT(t, alloc_pages(GFP_KERNEL | __GFP_NOWARN, MAX_ORDER + 3) == nullptr);
}

static void bad_mapcount_on_free_is_reported_and_the_page_leaked(struct ktest *t)
{
	struct page *page = alloc_page(GFP_KERNEL);
	KTEST_EXPECT(t, page != nullptr);
	unsigned long before[64] = {}, after[64] = {};
	zone_free_counts(before);
	atomic_set(&page->_mapcount, 0);
	__free_pages(page, 0);
	zone_free_counts(after);
	for (int i = 0; i < 64; i++)
		KTEST_EXPECT_EQ(t, after[i], before[i]);
	KTEST_EXPECT(t, test_taint(TAINT_BAD_PAGE));
	/* The report reset the map count; the frame is never handed out again. */
	KTEST_EXPECT_EQ(t, atomic_read(&page->_mapcount), -1);
	KTEST_EXPECT(t, !is_free_buddy_page(page));
}

static void per_cpu_list_hands_back_the_last_freed_page(struct ktest *t)
{
	struct page *a = alloc_page(GFP_KERNEL);
	__free_pages(a, 0);
	struct page *b = alloc_page(GFP_KERNEL);
	KTEST_EXPECT(t, a == b);
	__free_pages(b, 0);
	struct zone *zone = page_zone(a);
	KTEST_EXPECT(t, zone_pcp(zone, smp_processor_id())->count > 0);
	drain_local_pages(zone);
	KTEST_EXPECT_EQ(t, zone_pcp(zone, smp_processor_id())->count, 0);
}

static void non_compound_block_with_extra_reference_keeps_its_first_frame(struct ktest *t)
{
	struct page *page = alloc_pages(GFP_KERNEL, 3);
	get_page(page);
	__free_pages(page, 3);
	/* Frames 1..7 went back; frame 0 belongs to the other holder. */
	settle_counters();
	KTEST_EXPECT(t, is_free_buddy_page(page + 4));
	KTEST_EXPECT(t, is_free_buddy_page(page + 1));
	KTEST_EXPECT(t, !is_free_buddy_page(page));
	__free_pages(page, 0);
	settle_counters();
	KTEST_EXPECT(t, is_free_buddy_page(page));
}

static void compound_pages_describe_their_order(struct ktest *t)
{
	struct page *page = alloc_pages(GFP_KERNEL | __GFP_COMP, 2);
	KTEST_EXPECT(t, PageHead(page));
	KTEST_EXPECT_EQ(t, compound_order(page), 2);
	KTEST_EXPECT_EQ(t, compound_nr(page), 4);
	KTEST_EXPECT(t, compound_head(page + 3) == page);
	KTEST_EXPECT_EQ(t, folio_nr_pages(page_folio(page + 2)), 4);
	put_page(page + 1);
	settle_counters();
	KTEST_EXPECT(t, is_free_buddy_page(page));
}

static void bulk_fills_the_gaps_of_an_array(struct ktest *t)
{
	struct page *pages[16] = {};
	pages[3] = alloc_page(GFP_KERNEL);
	KTEST_EXPECT_EQ(t, alloc_pages_bulk_array(GFP_KERNEL, 16, pages), 16);
	for (int i = 0; i < 16; i++) {
		KTEST_EXPECT(t, pages[i] != nullptr);
		for (int j = 0; j < i; j++)
			KTEST_EXPECT(t, pages[i] != pages[j]);
	}
	for (int i = 0; i < 16; i++)
		__free_pages(pages[i], 0);
	LIST_HEAD(list);
	KTEST_EXPECT_EQ(t, alloc_pages_bulk_list(GFP_KERNEL, 8, &list), 8);
	struct page *page, *next;
	list_for_each_entry_safe(page, next, &list, lru) {
		list_del(&page->lru);
		__free_pages(page, 0);
	}
}

static void fragments_are_carved_downward(struct ktest *t)
{
	struct page_frag_cache nc = {};
	char *a = (char *)page_frag_alloc(&nc, 1500, GFP_KERNEL);
	char *b = (char *)page_frag_alloc(&nc, 1500, GFP_KERNEL);
	KTEST_EXPECT(t, a != nullptr);
	KTEST_EXPECT_EQ(t, (unsigned long)a & 32767, 31268);
	KTEST_EXPECT_EQ(t, a - b, 1500);
	char *c = (char *)page_frag_alloc_align(&nc, 100, GFP_KERNEL, ~63u);
	KTEST_EXPECT_EQ(t, (unsigned long)c & 63, 0);
	KTEST_EXPECT(t, page_frag_alloc(&nc, 40000, GFP_KERNEL) == nullptr);
	page_frag_free(a);
	page_frag_free(b);
	page_frag_free(c);
	__page_frag_cache_drain(virt_to_page(nc.va), nc.pagecnt_bias);
}

static void exact_allocations_trim_the_tail(struct ktest *t)
{
	unsigned long before[64] = {}, after[64] = {};
	zone_free_counts(before);
	void *p = alloc_pages_exact(8193, GFP_KERNEL);
	KTEST_EXPECT(t, p != nullptr);
	zone_free_counts(after);
	long used = 0;
	for (int i = 0; i < 64; i++)
		used += (long)before[i] - (long)after[i];
	KTEST_EXPECT_EQ(t, used, 3);
	free_pages_exact(p, 8193);
	zone_free_counts(after);
	for (int i = 0; i < 64; i++)
		KTEST_EXPECT_EQ(t, after[i], before[i]);
}

static void zeroed_when_asked_even_without_init_on_alloc(struct ktest *t)
{
	unsigned long a = __get_free_page(GFP_KERNEL);
	memset((void *)a, 0x5a, PAGE_SIZE);
	free_page(a);
	unsigned long b = get_zeroed_page(GFP_KERNEL);
	KTEST_EXPECT(t, memchr_inv((void *)b, 0, PAGE_SIZE) == nullptr);
	free_page(b);
}

/* With init_on_free the frame is zero while it is free. */
static void free_clears_or_poisons_as_configured(struct ktest *t)
{
	struct page *page = alloc_page(GFP_KERNEL);
	void *addr = page_address(page);
	memset(addr, 0x5a, PAGE_SIZE);
	__free_pages(page, 0);
	const unsigned char *p = (const unsigned char *)addr;
	if (_page_poisoning_enabled)
		KTEST_EXPECT(t, memchr_inv(p, 0xaa, PAGE_SIZE) == nullptr);
	else if (init_on_free)
		KTEST_EXPECT(t, memchr_inv(p, 0, PAGE_SIZE) == nullptr);
	else
		KTEST_EXPECT_EQ(t, p[100], 0x5a);
}

static void corrupted_free_page_is_reported_on_allocation(struct ktest *t)
{
	if (!_page_poisoning_enabled)
		return;
	struct page *page = alloc_page(GFP_KERNEL);
	__free_pages(page, 0);
	((unsigned char *)page_address(page))[17] = 0xab;
	struct page *again = alloc_page(GFP_KERNEL);
	KTEST_EXPECT(t, again == page);
	__free_pages(again, 0);
}

static bool line_matches(const char *buf, const char *prefix)
{
	return strstr(buf, prefix) != nullptr;
}

static void reports_have_their_formats(struct ktest *t)
{
	size_t size = 64 * 1024;
	char *buf = (char *)kmalloc(size, GFP_KERNEL);
	struct seq_buf s;

	seq_buf_init(&s, buf, size);
	buddyinfo_show_all(&s);
	seq_buf_putc(&s, 0);
	KTEST_EXPECT(t, line_matches(buf, "Node 0, zone      DMA "));
	KTEST_EXPECT(t, line_matches(buf, "Node 0, zone    DMA32 "));
	/* Eleven right-aligned counts per line. */
	const char *line = strstr(buf, "zone    DMA32 ");
	int fields = 0;
	for (const char *q = line + strlen("zone    DMA32 "); *q && *q != '\n'; q += 7)
		fields++;
	KTEST_EXPECT_EQ(t, fields, 11);

	seq_buf_init(&s, buf, size);
	zoneinfo_show_all(&s);
	seq_buf_putc(&s, 0);
	KTEST_EXPECT(t, line_matches(buf, "Node 0, zone      DMA\n  per-node stats\n      nr_inactive_anon 0"));
	KTEST_EXPECT(t, line_matches(buf, "\n  pages free     "));
	KTEST_EXPECT(t, line_matches(buf, "\n        protection: (0, "));
	KTEST_EXPECT(t, line_matches(buf, "\n  pagesets\n    cpu: 0\n              count: "));
	KTEST_EXPECT(t, line_matches(buf, "\n  vm stats threshold: "));
	KTEST_EXPECT(t, line_matches(buf, "\n  node_unreclaimable:  0\n  start_pfn:           1\n"));
	/* An empty zone has no counters, pagesets or start line. */
	KTEST_EXPECT(t, line_matches(buf, "Node 0, zone  Movable\n  pages free     0"));
	KTEST_EXPECT(t, line_matches(buf, "\n        protection: (0, 0, 0, 0, 0)\nNode 0, zone   Device\n"));

	seq_buf_init(&s, buf, size);
	pagetypeinfo_show_all(&s);
	seq_buf_putc(&s, 0);
	KTEST_EXPECT(t, line_matches(buf, "Page block order: 9\nPages per block:  512\n\n"));
	KTEST_EXPECT(t, line_matches(buf, "Free pages count per migrate type at order       0      1 "));
	KTEST_EXPECT(t, line_matches(buf, "Node    0, zone    DMA32, type      Movable "));
	KTEST_EXPECT(t, line_matches(buf, "\nNumber of blocks type     Unmovable      Movable  Reclaimable   HighAtomic      Isolate \n"));

	seq_buf_init(&s, buf, size);
	vmstat_show_all(&s);
	seq_buf_putc(&s, 0);
	KTEST_EXPECT(t, strncmp(buf, "nr_free_pages ", 14) == 0);
	KTEST_EXPECT(t, line_matches(buf, "\ndirect_map_level3_splits 0\nnr_unstable 0\n"));
	KTEST_EXPECT(t, line_matches(buf, "\npgalloc_dma32 "));
	kfree(buf);
}

static void stat_interval_never_requeues_at_once(struct ktest *t)
{
	int saved = sysctl_stat_interval;
	vmstat_stat_interval_set(0);
	KTEST_EXPECT_EQ(t, vmstat_interval_jiffies(), 1);
	vmstat_stat_interval_set(-5);
	KTEST_EXPECT_EQ(t, vmstat_interval_jiffies(), 1);
	vmstat_stat_interval_set(2);
	KTEST_EXPECT_EQ(t, vmstat_interval_jiffies(), 500);
	sysctl_stat_interval = saved;
}

static void counters_agree_with_the_free_lists(struct ktest *t)
{
	struct zone *zone;
	settle_counters();
	for_each_populated_zone(zone) {
		unsigned long flags, listed = 0;
		spin_lock_irqsave(&zone->lock, flags);
		for (unsigned int order = 0; order < MAX_ORDER; order++)
			listed += zone->free_area[order].nr_free << order;
		unsigned long isolated = 0;
		for (unsigned int order = 0; order < MAX_ORDER; order++) {
			struct page *p;
			list_for_each_entry(p, &zone->free_area[order].free_list[MIGRATE_ISOLATE], buddy_list)
				isolated += 1UL << order;
		}
		spin_unlock_irqrestore(&zone->lock, flags);
		KTEST_EXPECT_EQ(t, zone_page_state(zone, NR_FREE_PAGES), listed - isolated);
	}
}

namespace {
unsigned long marks_set, marks_unset;
bool mark_forbidden(struct page *) { return false; }
void mark_set(struct page *) { marks_set++; }
void mark_unset(struct page *) { marks_unset++; }
const struct snapshot_page_marks test_marks = { mark_forbidden, mark_set, mark_unset };
} // namespace

static void sleep_and_hibernation_controls(struct ktest *t)
{
	/* restrict, restrict, restore: the second save keeps the narrowed mask. */
	const gfp_t mask = gfp_allowed_mask;
	mutex_lock(&system_transition_mutex);
	pm_restrict_gfp_mask();
	KTEST_EXPECT(t, pm_suspended_storage());
	pm_restrict_gfp_mask();
	pm_restore_gfp_mask();
	KTEST_EXPECT_EQ(t, gfp_allowed_mask, mask & ~(__GFP_IO | __GFP_FS));
	pm_restore_gfp_mask();
	KTEST_EXPECT_EQ(t, gfp_allowed_mask, mask & ~(__GFP_IO | __GFP_FS));
	mutex_unlock(&system_transition_mutex);
	gfp_allowed_mask = mask;
	KTEST_EXPECT(t, !pm_suspended_storage());
	KTEST_EXPECT(t, has_managed_dma());

	/* With the zone's per-CPU lists off, a freed page is on the free lists at once. */
	struct page *page = alloc_pages(GFP_KERNEL, 0);
	KTEST_EXPECT(t, page != nullptr);
	if (page) {
		struct zone *zone = page_zone(page);
		zone_pcp_disable(zone);
		KTEST_EXPECT_EQ(t, zone_pcp(zone, smp_processor_id())->high, 0);
		__free_pages(page, 0);
		KTEST_EXPECT(t, is_free_buddy_page(page));
		zone_pcp_enable(zone);
		KTEST_EXPECT_EQ(t, zone_pcp(zone, smp_processor_id())->high, zone->pageset_high);
	}
	/* A zone still on the boot sets is left alone. */
	struct zone *normal = &NODE_DATA(0)->node_zones[ZONE_NORMAL];
	if (!populated_zone(normal)) {
		struct per_cpu_pages *sets = normal->per_cpu_pageset;
		zone_pcp_reset(normal);
		zone_pcp_reset(normal);
		KTEST_EXPECT(t, normal->per_cpu_pageset == sets);
	}

	/* Every page of the zone unmarked, exactly its free-list pages marked. */
	struct zone *zone = &NODE_DATA(0)->node_zones[ZONE_DMA32];
	register_snapshot_page_marks(&test_marks);
	settle_counters();
	unsigned long flags, listed = 0, valid = 0;
	for (unsigned long pfn = zone->zone_start_pfn; pfn < zone_end_pfn(zone); pfn++)
		valid += pfn_valid(pfn) && page_zone(pfn_to_page(pfn)) == zone;
	zone_pcp_disable(zone);
	spin_lock_irqsave(&zone->lock, flags);
	for (unsigned int order = 0; order < MAX_ORDER; order++)
		listed += zone->free_area[order].nr_free << order;
	spin_unlock_irqrestore(&zone->lock, flags);
	marks_set = marks_unset = 0;
	mark_free_pages(zone);
	zone_pcp_enable(zone);
	register_snapshot_page_marks(nullptr);
	KTEST_EXPECT_EQ(t, marks_unset, valid);
	KTEST_EXPECT_EQ(t, marks_set, listed);
}

KTEST_SUITE(page_alloc,
	KTEST_CASE(draining_every_order_restores_the_free_counts),
	KTEST_CASE(order_above_the_maximum_fails),
	KTEST_CASE(bad_mapcount_on_free_is_reported_and_the_page_leaked),
	KTEST_CASE(per_cpu_list_hands_back_the_last_freed_page),
	KTEST_CASE(non_compound_block_with_extra_reference_keeps_its_first_frame),
	KTEST_CASE(compound_pages_describe_their_order),
	KTEST_CASE(bulk_fills_the_gaps_of_an_array),
	KTEST_CASE(fragments_are_carved_downward),
	KTEST_CASE(exact_allocations_trim_the_tail),
	KTEST_CASE(zeroed_when_asked_even_without_init_on_alloc),
	KTEST_CASE(free_clears_or_poisons_as_configured),
	KTEST_CASE(corrupted_free_page_is_reported_on_allocation),
	KTEST_CASE(reports_have_their_formats),
	KTEST_CASE(stat_interval_never_requeues_at_once),
	KTEST_CASE(counters_agree_with_the_free_lists),
	KTEST_CASE(sleep_and_hibernation_controls));
