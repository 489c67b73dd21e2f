/* SPDX-License-Identifier: GPL-2.0 */
/* System sleep and hibernation: what the rest of the kernel tells them. */
#pragma once
#include <tarvo/types.h>

/* Page frames [start_pfn, end_pfn) that a hibernation image must not save. */
void register_nosave_region(unsigned long start_pfn, unsigned long end_pfn);
/* Whether a page frame lies in a registered region. */
bool pfn_is_nosave_region(unsigned long pfn);

struct page;
struct zone;
struct mutex;

/* Held by system sleep and hibernation across a whole transition. */
extern struct mutex system_transition_mutex;

/* The snapshot's page-state bitmaps, provided by the hibernation image code. */
struct snapshot_page_marks {
	bool (*page_is_forbidden)(struct page *page);
	void (*set_page_free)(struct page *page);
	void (*unset_page_free)(struct page *page);
};

extern "C" {
/* Narrows every allocation to no I/O and no file systems while storage sleeps. */
void pm_restrict_gfp_mask(void);
void pm_restore_gfp_mask(void);
bool pm_suspended_storage(void);
void register_snapshot_page_marks(const struct snapshot_page_marks *marks);
/* Marks the zone's free pages free in the snapshot's bitmaps, and no other. */
void mark_free_pages(struct zone *zone);
bool has_managed_dma(void);
}
