// SPDX-License-Identifier: GPL-2.0
/*
 * Free page reporting: large free blocks are taken off the free lists in
 * batches, shown to the registered device, and put back marked as reported
 * so that later passes skip them until they are allocated again.
 *
 * Passes run in a thread of their own, PAGE_REPORTING_DELAY jiffies after a
 * request, the way a delayed work item would once work queues exist.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/mm.h>
#include <tarvo/page_reporting.h>
#include <tarvo/scatterlist.h>
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/wait.h>
#include <tarvo/kthread.h>
#include <tarvo/sched.h>
#include <tarvo/timer.h>
#include <tarvo/rcupdate.h>
#include <tarvo/moduleparam.h>
#include <tarvo/printk.h>
#include <tarvo/err.h>
#include <tarvo/errno.h>
#include "page_alloc_internal.h"

#define PAGE_REPORTING_HWM_ORDER pageblock_order
#define PAGE_REPORTING_BUDGET_DIV (PAGE_REPORTING_CAPACITY * 16)

module_param(page_reporting_order, uint, 0644);

static struct page_reporting_dev_info *pr_dev_info;
static DEFINE_MUTEX(page_reporting_mutex);
static DEFINE_MUTEX(pass_mutex);
static DECLARE_WAIT_QUEUE_HEAD(reporting_wait);
static struct task_struct *reporting_thread;
static bool reporting_queued;

/* The delayed work item's "queue": the thread waits out the delay, then runs the pass. */
static void queue_reporting_pass(void)
{
	WRITE_ONCE(reporting_queued, true);
	wake_up(&reporting_wait);
}

static void __page_reporting_request(struct page_reporting_dev_info *prdev)
{
	if (atomic_read(&prdev->state) == PAGE_REPORTING_REQUESTED)
		return;
	if (atomic_xchg(&prdev->state, PAGE_REPORTING_REQUESTED) == PAGE_REPORTING_IDLE)
		queue_reporting_pass();
}

/* Called by the free path, zone lock held, after a block of the reporting order or above was freed. */
static void __page_reporting_notify(unsigned int order)
{
	rcu_read_lock();
	struct page_reporting_dev_info *prdev = rcu_dereference(pr_dev_info);
	if (likely(prdev))
		__page_reporting_request(prdev);
	rcu_read_unlock();
}

static void page_reporting_drain(struct zone *zone, struct scatterlist *sgl, unsigned int nents, bool reported)
{
	for (unsigned int i = 0; i < nents; i++) {
		struct scatterlist *sg = &sgl[i];
		struct page *page = sg_page(sg);
		if (!page)
			continue;
		int mt = get_pageblock_migratetype(page);
		unsigned int order = (unsigned int)get_order(sg->length);
		__putback_isolated_page(page, order, mt);
		if (!reported)
			continue;
		/* Merged with a neighbour while out: the bigger block is not reported. */
		if (PageBuddy(page) && buddy_order_of(page) == order)
			__SetPageReported(page);
	}
	sg_init_table(sgl, nents);
}

static int page_reporting_cycle(struct page_reporting_dev_info *prdev, struct zone *zone, unsigned int order,
				unsigned int mt, struct scatterlist *sgl, unsigned int *offset)
{
	struct free_area *area = &zone->free_area[order];
	struct list_head *list = &area->free_list[mt];
	unsigned int page_len = PAGE_SIZE << order;
	struct page *page, *next;
	long budget;
	int err = 0;

	if (list_empty(list))
		return err;
	spin_lock_irq(&zone->lock);
	budget = (long)DIV_ROUND_UP(area->nr_free, PAGE_REPORTING_BUDGET_DIV);

	next = list_first_entry(list, struct page, buddy_list);
	list_for_each_entry_safe(page, next, list, buddy_list) {
		if (PageReported(page))
			continue;
		if (budget < 0) {
			atomic_set(&prdev->state, PAGE_REPORTING_REQUESTED);
			next = page;
			break;
		}
		if (*offset) {
			if (!__isolate_free_page(page, order)) {
				next = page;
				break;
			}
			--(*offset);
			sg_set_page(&sgl[*offset], page, page_len, 0);
			continue;
		}
		/* A full batch: this block leads the list while the device looks at the batch. */
		if (!list_is_first(&page->buddy_list, list))
			list_rotate_to_front(&page->buddy_list, list);
		spin_unlock_irq(&zone->lock);
		err = prdev->report(prdev, sgl, PAGE_REPORTING_CAPACITY);
		*offset = PAGE_REPORTING_CAPACITY;
		budget--;
		spin_lock_irq(&zone->lock);
		page_reporting_drain(zone, sgl, PAGE_REPORTING_CAPACITY, !err);
		/* Continue from whatever heads the list now. */
		next = list_first_entry(list, struct page, buddy_list);
		if (err)
			break;
	}
	if (!list_entry_is_head(next, list, buddy_list) && !list_is_first(&next->buddy_list, list))
		list_rotate_to_front(&next->buddy_list, list);
	spin_unlock_irq(&zone->lock);
	return err;
}

static int page_reporting_process_zone(struct page_reporting_dev_info *prdev, struct scatterlist *sgl,
				       struct zone *zone)
{
	unsigned int offset = PAGE_REPORTING_CAPACITY;
	int err = 0;
	unsigned long watermark = low_wmark_pages(zone) + (PAGE_REPORTING_CAPACITY << page_reporting_order);
	if (!zone_watermark_ok(zone, 0, watermark, 0, ALLOCF_CPUSET))
		return err;

	for (unsigned int order = page_reporting_order; order < MAX_ORDER; order++) {
		for (unsigned int mt = 0; mt < MIGRATE_TYPES; mt++) {
			if (is_migrate_isolate((int)mt))
				continue;
			err = page_reporting_cycle(prdev, zone, order, mt, sgl, &offset);
			if (err)
				return err;
		}
	}
	unsigned int leftover = PAGE_REPORTING_CAPACITY - offset;
	if (leftover) {
		sgl = &sgl[offset];
		err = prdev->report(prdev, sgl, leftover);
		spin_lock_irq(&zone->lock);
		page_reporting_drain(zone, sgl, leftover, !err);
		spin_unlock_irq(&zone->lock);
	}
	return err;
}

static void page_reporting_process(struct page_reporting_dev_info *prdev)
{
	int err = 0;
	atomic_set(&prdev->state, PAGE_REPORTING_ACTIVE);
	auto *sgl = (struct scatterlist *)kmalloc_array(PAGE_REPORTING_CAPACITY, sizeof(struct scatterlist),
							GFP_KERNEL);
	if (sgl) {
		sg_init_table(sgl, PAGE_REPORTING_CAPACITY);
		struct zone *zone;
		for_each_zone(zone) {
			err = page_reporting_process_zone(prdev, sgl, zone);
			if (err)
				break;
		}
		kfree(sgl);
	}
	/* Requests that came in while the pass ran get exactly one more pass. */
	if (atomic_cmpxchg(&prdev->state, PAGE_REPORTING_ACTIVE, PAGE_REPORTING_IDLE) != PAGE_REPORTING_ACTIVE)
		queue_reporting_pass();
}

static int page_reporting_thread(void *)
{
	while (!kthread_should_stop()) {
		wait_event(reporting_wait, READ_ONCE(reporting_queued) || kthread_should_stop());
		if (kthread_should_stop())
			break;
		schedule_timeout_interruptible(PAGE_REPORTING_DELAY);
		mutex_lock(&pass_mutex);
		WRITE_ONCE(reporting_queued, false);
		struct page_reporting_dev_info *prdev = READ_ONCE(pr_dev_info);
		if (prdev)
			page_reporting_process(prdev);
		mutex_unlock(&pass_mutex);
	}
	return 0;
}

extern "C" int page_reporting_register(struct page_reporting_dev_info *prdev)
{
	int err = 0;
	mutex_lock(&page_reporting_mutex);
	if (rcu_dereference(pr_dev_info)) {
		err = -EBUSY;
		goto done;
	}
	if (!reporting_thread) {
		struct task_struct *t = kthread_run(page_reporting_thread, nullptr, "page_reporting");
		if (IS_ERR(t)) {
			err = (int)PTR_ERR(t);
			goto done;
		}
		reporting_thread = t;
	}
	page_reporting_order = prdev->order ? prdev->order : PAGE_REPORTING_HWM_ORDER;
	atomic_set(&prdev->state, PAGE_REPORTING_IDLE);
	rcu_assign_pointer(pr_dev_info, prdev);
	__page_reporting_request(prdev);
	if (!page_reporting_enabled) {
		page_reporting_notify = __page_reporting_notify;
		WRITE_ONCE(page_reporting_enabled, true);
		pr_info("Free page reporting enabled\n");
	}
done:
	mutex_unlock(&page_reporting_mutex);
	return err;
}

extern "C" void page_reporting_unregister(struct page_reporting_dev_info *prdev)
{
	mutex_lock(&page_reporting_mutex);
	if (rcu_dereference(pr_dev_info) == prdev) {
		RCU_INIT_POINTER(pr_dev_info, nullptr);
		synchronize_rcu();
		/* Cancel a queued pass and wait for a running one. */
		WRITE_ONCE(reporting_queued, false);
		mutex_lock(&pass_mutex);
		mutex_unlock(&pass_mutex);
	}
	mutex_unlock(&page_reporting_mutex);
}
