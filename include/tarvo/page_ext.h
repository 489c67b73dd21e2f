/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Page extensions: a per-frame side table for debugging clients, kept with
 * each memory section. No client registers here yet, so no table exists and
 * every lookup finds none.
 */
#include <tarvo/types.h>

struct page;
struct pglist_data;

struct page_ext {
	unsigned long flags;
};

extern bool early_page_ext;
extern unsigned long page_ext_size;

extern "C" {
struct page_ext *page_ext_get(struct page *page);
void page_ext_put(struct page_ext *page_ext);
void page_ext_init(void);
void pgdat_page_ext_init(struct pglist_data *pgdat);
}
