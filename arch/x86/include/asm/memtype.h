/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Cache modes, their page-table bits, and reservations of physical ranges. */
#include <tarvo/types.h>

enum page_cache_mode {
	_PAGE_CACHE_MODE_WB = 0,
	_PAGE_CACHE_MODE_WC = 1,
	_PAGE_CACHE_MODE_UC_MINUS = 2,
	_PAGE_CACHE_MODE_UC = 3,
	_PAGE_CACHE_MODE_WT = 4,
	_PAGE_CACHE_MODE_WP = 5,
	_PAGE_CACHE_MODE_NUM = 8
};

extern "C" {
unsigned long cachemode2protval(enum page_cache_mode pcm);
enum page_cache_mode pgprot2cachemode(u64 prot);
bool x86_has_pat_wp(void);
void update_cache_mode_entry(unsigned int entry, enum page_cache_mode cache);
void pat_init(void);
void init_cache_modes(void);
bool pat_enabled(void);
const char *cattr_name(enum page_cache_mode pcm);
int memtype_reserve(u64 start, u64 end, enum page_cache_mode req_type, enum page_cache_mode *new_type);
int memtype_free(u64 start, u64 end);
/* The pat_memtype_list text. */
struct seq_buf;
void memtype_list_show(struct seq_buf *m);
}
