// SPDX-License-Identifier: GPL-2.0
/*
 * Page migration for the page kinds that exist so far: movable pages of a
 * driver, moved through their movable operations. Compaction, contiguous
 * range allocation and memory offlining use it to empty frames.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/migrate.h>
#include <tarvo/bitops.h>
#include <tarvo/vmstat.h>
#include <tarvo/errno.h>

extern "C" int isolate_movable_page(struct page *page, isolate_mode_t mode)
{
	if (!get_page_unless_zero(page))
		return -EBUSY;
	/* Checked again now that the page cannot be freed under us. */
	if (!__PageMovable(page) || !PageMovable(page))
		goto out_put;
	if (test_and_set_bit(PG_isolated, &page->flags))
		goto out_put;
	if (!page_movable_ops(page)->isolate_page(page, mode)) {
		clear_bit(PG_isolated, &page->flags);
		goto out_put;
	}
	return 0;
out_put:
	put_page(page);
	return -EBUSY;
}

static void putback_movable_page(struct page *page)
{
	if (PageMovable(page))
		page_movable_ops(page)->putback_page(page);
	clear_bit(PG_isolated, &page->flags);
	put_page(page);
}

extern "C" void putback_movable_pages(struct list_head *l)
{
	struct page *page, *next;
	list_for_each_entry_safe(page, next, l, lru) {
		list_del(&page->lru);
		if (unlikely(__PageMovable(page) && PageFlag(page, PG_isolated)))
			putback_movable_page(page);
		else
			put_page(page);
	}
}

extern "C" struct page *alloc_migration_target(struct page *page, unsigned long private_)
{
	auto *mtc = (struct migration_target_control *)private_;
	unsigned int order = compound_order(page);
	gfp_t gfp = mtc->gfp_mask;
	if (order)
		gfp |= __GFP_COMP;
	int nid = mtc->nid == NUMA_NO_NODE ? page_to_nid(page) : mtc->nid;
	return __alloc_pages(gfp | __GFP_NOWARN, order, nid, mtc->nmask);
}

/* The page was freed by its owner while isolated: nothing left to move. */
static bool released_while_isolated(struct page *page)
{
	if (page_ref_count(page) != 1)
		return false;
	clear_bit(PG_isolated, &page->flags);
	page->mapping = nullptr;
	list_del(&page->lru);
	put_page(page);
	return true;
}

static int unmap_and_move(new_page_t get_new_page, free_page_t put_new_page, unsigned long private_,
			  struct page *page, enum migrate_mode mode)
{
	if (released_while_isolated(page))
		return 0;
	/* Only driver pages can be moved until there are address spaces. */
	if (!__PageMovable(page) || !PageMovable(page))
		return -ENOSYS;

	struct page *newpage = get_new_page(page, private_);
	if (!newpage)
		return -ENOMEM;
	const struct movable_operations *mops = page_movable_ops(page);
	int rc = mops->migrate_page(newpage, page, mode);
	if (rc) {
		if (put_new_page)
			put_new_page(newpage, private_);
		else
			__free_pages(newpage, compound_order(newpage));
		return rc;
	}
	/* The owner's reference now belongs to newpage; drop both of the old one's. */
	__SetPageMovable(newpage, mops);
	clear_bit(PG_isolated, &page->flags);
	page->mapping = nullptr;
	list_del(&page->lru);
	put_page(page);
	put_page(page);
	return 0;
}

extern "C" int migrate_pages(struct list_head *from, new_page_t get_new_page, free_page_t put_new_page,
			     unsigned long private_, enum migrate_mode mode, int reason, unsigned int *ret_succeeded)
{
	int retry = 1, nr_failed = 0;
	unsigned int nr_succeeded = 0;
	struct page *page, *next;

	for (int pass = 0; pass < 10 && retry; pass++) {
		retry = 0;
		nr_failed = 0;
		list_for_each_entry_safe(page, next, from, lru) {
			int rc = unmap_and_move(get_new_page, put_new_page, private_, page, mode);
			if (rc == 0) {
				nr_succeeded++;
			} else if (rc == -ENOMEM) {
				count_vm_events(PGMIGRATE_SUCCESS, nr_succeeded);
				if (ret_succeeded)
					*ret_succeeded = nr_succeeded;
				return -ENOMEM;
			} else if (rc == -EAGAIN) {
				retry++;
			} else {
				nr_failed++;
			}
		}
	}
	nr_failed += retry;
	count_vm_events(PGMIGRATE_SUCCESS, nr_succeeded);
	count_vm_events(PGMIGRATE_FAIL, (unsigned long)nr_failed);
	if (ret_succeeded)
		*ret_succeeded = nr_succeeded;
	return nr_failed;
}
