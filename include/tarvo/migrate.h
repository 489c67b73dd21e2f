/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Page migration: moving the contents of an in-use page to another frame so
 * that the first one can be freed. Pages that may be moved are either on an
 * LRU list or "movable" pages of a driver, whose mapping word holds a table
 * of movable operations with the low bits set to PAGE_MAPPING_MOVABLE.
 */
#include <tarvo/mm_types.h>
#include <tarvo/list.h>
#include <tarvo/gfp.h>
#include <tarvo/nodemask.h>

enum migrate_mode {
	MIGRATE_ASYNC,
	MIGRATE_SYNC_LIGHT,
	MIGRATE_SYNC,
	MIGRATE_SYNC_NO_COPY,
};

enum migrate_reason {
	MR_COMPACTION,
	MR_MEMORY_FAILURE,
	MR_MEMORY_HOTPLUG,
	MR_SYSCALL,
	MR_MEMPOLICY_MBIND,
	MR_NUMA_MISPLACED,
	MR_CONTIG_RANGE,
	MR_LONGTERM_PIN,
	MR_DEMOTION,
	MR_TYPES
};

/* Bits of the isolation mode handed to the block isolators. */
typedef unsigned int isolate_mode_t;
#define ISOLATE_NONBLOCKING_ONLY ((isolate_mode_t)0x4)
#define ISOLATE_ALLOW_UNEVICTABLE ((isolate_mode_t)0x8)

/*
 * A driver's movable pages. isolate_page takes the page away from the
 * driver's own use; migrate_page copies src into dst and makes the driver
 * use dst from then on (0, or -EAGAIN to be tried again); putback_page
 * hands an isolated page back unmigrated.
 */
struct movable_operations {
	bool (*isolate_page)(struct page *page, isolate_mode_t mode);
	int (*migrate_page)(struct page *dst, struct page *src, enum migrate_mode mode);
	void (*putback_page)(struct page *page);
};

static inline void __SetPageMovable(struct page *page, const struct movable_operations *mops)
{
	page->mapping = (struct address_space *)((unsigned long)mops | PAGE_MAPPING_MOVABLE);
}
static inline void __ClearPageMovable(struct page *page)
{
	page->mapping = (struct address_space *)PAGE_MAPPING_MOVABLE;
}
static inline bool PageMovable(const struct page *page)
{
	unsigned long m = (unsigned long)READ_ONCE(page->mapping);
	return (m & PAGE_MAPPING_FLAGS) == PAGE_MAPPING_MOVABLE && (m & ~PAGE_MAPPING_FLAGS);
}
static inline const struct movable_operations *page_movable_ops(const struct page *page)
{
	return (const struct movable_operations *)((unsigned long)READ_ONCE(page->mapping) & ~PAGE_MAPPING_FLAGS);
}

/* A reference on a page that is not free (count 0); false when it is. */
static inline bool get_page_unless_zero(struct page *page)
{
	int old = atomic_read(&page->_refcount);
	do {
		if (old == 0)
			return false;
	} while (!atomic_try_cmpxchg(&page->_refcount, &old, old + 1));
	return true;
}

/* Where migration puts pages when the caller names no allocator. */
struct migration_target_control {
	int nid;
	nodemask_t *nmask;
	gfp_t gfp_mask;
};

typedef struct page *new_page_t(struct page *page, unsigned long private_);
typedef void free_page_t(struct page *page, unsigned long private_);

extern "C" {
int isolate_movable_page(struct page *page, isolate_mode_t mode);
void putback_movable_pages(struct list_head *l);
int migrate_pages(struct list_head *from, new_page_t get_new_page, free_page_t put_new_page, unsigned long private_,
		  enum migrate_mode mode, int reason, unsigned int *ret_succeeded);
struct page *alloc_migration_target(struct page *page, unsigned long private_);
}
