// SPDX-License-Identifier: GPL-2.0
/*
 * Compaction: moves movable pages from the bottom of a zone to free frames
 * at its top so that free memory forms large blocks.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>

struct alloc_context;

extern "C" struct page *__alloc_pages_direct_compact(gfp_t gfp_mask, unsigned int order, unsigned int alloc_flags,
						     const struct alloc_context *ac, int prio, int *compact_result)
{
	return nullptr;
}
