/* SPDX-License-Identifier: GPL-2.0 */
/* Host pages: a static arena of page frames with a memory map in front of
 * it. Frames below HOST_FIRST_ALLOC_PFN are never handed out by the
 * allocator, so tests may use them by number. Include after the standard
 * headers. */
#pragma once
#include <stddef.h>

#define HOST_NR_PAGES 4096
#define HOST_FIRST_ALLOC_PFN 256

/* Pages currently allocated (a leak check for tests). */
long host_pages_in_use();
/* The next n page allocations succeed, later ones fail; -1 = never fail. */
void host_fail_page_alloc_after(long n);
/* Object caches and pools: objects currently allocated from any cache. */
long host_cache_objects_in_use();
