// SPDX-License-Identifier: GPL-2.0
/* Free page reporting to a test device that records the batches it is shown. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/page_reporting.h>
#include <tarvo/scatterlist.h>
#include <tarvo/timer.h>
#include <tarvo/errno.h>
#include "page_alloc_internal.h"
#include "settled_pages_ktest.h"

namespace {

struct recorder {
	struct page_reporting_dev_info info;
	unsigned long batches, blocks, pages;
	bool bad_block;	/* a block below the order, or not taken off the lists */
	int fail_with;
};
recorder rec;

int record_batch(struct page_reporting_dev_info *prdev, struct scatterlist *sg, unsigned int nents)
{
	rec.batches++;
	for (unsigned int i = 0; i < nents; i++) {
		struct page *page = sg_page(&sg[i]);
		rec.blocks++;
		rec.pages += sg[i].length >> PAGE_SHIFT;
		if (sg[i].length < (PAGE_SIZE << page_reporting_order) || PageBuddy(page) || sg[i].offset)
			rec.bad_block = true;
	}
	return rec.fail_with;
}

/* Blocks of the order and above that carry the reported mark right now. */
unsigned long reported_blocks(void)
{
	unsigned long n = 0;
	struct zone *zone;
	for_each_populated_zone(zone) {
		unsigned long flags;
		spin_lock_irqsave(&zone->lock, flags);
		for (unsigned int order = page_reporting_order; order < MAX_ORDER; order++)
			for (int mt = 0; mt < MIGRATE_TYPES; mt++) {
				struct page *page;
				list_for_each_entry(page, &zone->free_area[order].free_list[mt], buddy_list)
					n += PageReported(page);
			}
		spin_unlock_irqrestore(&zone->lock, flags);
	}
	return n;
}

bool wait_for_pass(unsigned long batches_before)
{
	for (int i = 0; i < 300; i++) {
		if (rec.batches > batches_before && atomic_read(&rec.info.state) != PAGE_REPORTING_ACTIVE)
			return true;
		msleep(20);
	}
	return false;
}

} // namespace

static void large_free_blocks_are_reported_once_and_marked(struct ktest *t)
{
	rec = {};
	rec.info.report = record_batch;
	rec.info.order = 0;	/* the default: page blocks */
	page_reporting_order = 3;	/* a value set before registration is replaced */
	KTEST_EXPECT_EQ(t, page_reporting_register(&rec.info), 0);
	/* Counted after the first registration has started the reporting thread. */
	unsigned long before = settled_free_pages();
	KTEST_EXPECT_EQ(t, page_reporting_order, (unsigned int)pageblock_order);
	struct page_reporting_dev_info other = {};
	other.report = record_batch;
	KTEST_EXPECT_EQ(t, page_reporting_register(&other), -EBUSY);

	/* Registration asks for a pass; it runs after the delay. */
	KTEST_EXPECT(t, wait_for_pass(0));
	KTEST_EXPECT(t, rec.blocks > 0);
	KTEST_EXPECT(t, !rec.bad_block);
	unsigned long marked = reported_blocks();
	KTEST_EXPECT(t, marked > 0 && marked <= rec.blocks);
	/* The blocks were only lent out: every page is free again. */
	KTEST_EXPECT_EQ(t, settled_free_pages(), before);

	/* An allocated and freed block loses its mark. */
	struct page *page = alloc_pages(GFP_KERNEL | __GFP_NOWARN, MAX_ORDER - 1);
	KTEST_EXPECT(t, page && !PageReported(page));
	if (page)
		__free_pages(page, MAX_ORDER - 1);

	page_reporting_unregister(&other);	/* not the registered one: no effect */
	page_reporting_unregister(&rec.info);
	KTEST_EXPECT_EQ(t, page_reporting_register(&other), 0);
	page_reporting_unregister(&other);
}

static void a_failed_report_puts_the_batch_back_unmarked(struct ktest *t)
{
	unsigned long before = settled_free_pages();
	rec = {};
	rec.info.report = record_batch;
	rec.info.order = MAX_ORDER - 1;
	rec.fail_with = -EIO;
	unsigned long marked = reported_blocks();
	KTEST_EXPECT_EQ(t, page_reporting_register(&rec.info), 0);
	KTEST_EXPECT_EQ(t, page_reporting_order, (unsigned int)(MAX_ORDER - 1));
	KTEST_EXPECT(t, wait_for_pass(0));
	/* The error ends the pass after its first batch. */
	KTEST_EXPECT_EQ(t, rec.batches, 1UL);
	/* No new marks (others' allocations may take marked blocks meanwhile). */
	KTEST_EXPECT(t, reported_blocks() <= marked);
	page_reporting_unregister(&rec.info);
	KTEST_EXPECT_EQ(t, settled_free_pages(), before);
}

KTEST_SUITE(page_reporting,
	KTEST_CASE(large_free_blocks_are_reported_once_and_marked),
	KTEST_CASE(a_failed_report_puts_the_batch_back_unmarked));
