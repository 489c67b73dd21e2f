// SPDX-License-Identifier: GPL-2.0
/*
 * Node memory maps: blocks of physical memory with their node, cleaned up
 * before they are registered.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include "../include/asm/numa.h"

/* Whole frames of 4 KiB. */
#define NUMA_FRAME_SHIFT 12
#define NUMA_PFN_UP(x) (((x) + (1ULL << NUMA_FRAME_SHIFT) - 1) >> NUMA_FRAME_SHIFT)
#define NUMA_PFN_DOWN(x) ((x) >> NUMA_FRAME_SHIFT)
#define NUMA_PFN_PHYS(x) ((u64)(x) << NUMA_FRAME_SHIFT)

extern "C" unsigned long absent_pages_in_range(unsigned long start_pfn, unsigned long end_pfn);

void numa_remove_memblk_from(int idx, struct numa_meminfo *mi)
{
	mi->nr_blks--;
	memmove(&mi->blk[idx], &mi->blk[idx + 1], (size_t)(mi->nr_blks - idx) * sizeof(mi->blk[0]));
}

/* Whether [start, end) holds any boot memory. */
static bool numa_blk_has_memory(u64 start, u64 end)
{
	unsigned long spfn = NUMA_PFN_UP(start), epfn = NUMA_PFN_DOWN(end);
	return spfn < epfn && absent_pages_in_range(spfn, epfn) < epfn - spfn;
}

int numa_cleanup_meminfo(struct numa_meminfo *mi)
{
	for (int i = 0; i < mi->nr_blks; i++) {
		struct numa_memblk *bi = &mi->blk[i];
		if (bi->start >= bi->end || !numa_blk_has_memory(bi->start, bi->end))
			numa_remove_memblk_from(i--, mi);
	}
	for (int i = 0; i < mi->nr_blks; i++) {
		struct numa_memblk *bi = &mi->blk[i];
		for (int j = i + 1; j < mi->nr_blks; j++) {
			struct numa_memblk *bj = &mi->blk[j];
			if (bi->end > bj->start && bi->start < bj->end) {
				if (bi->nid != bj->nid) {
					pr_err("node %d [mem %#010llx-%#010llx] overlaps with node %d [mem %#010llx-%#010llx]\n",
					       bi->nid, bi->start, bi->end - 1, bj->nid, bj->start, bj->end - 1);
					return -EINVAL;
				}
				pr_warn("Warning: node %d [mem %#010llx-%#010llx] overlaps with itself [mem %#010llx-%#010llx]\n",
					bi->nid, bi->start, bi->end - 1, bj->start, bj->end - 1);
			}
			if (bi->nid != bj->nid)
				continue;
			/* Join them unless a block of another node lies in between. */
			u64 start = min(bi->start, bj->start), end = max(bi->end, bj->end);
			int k;
			for (k = 0; k < mi->nr_blks; k++) {
				struct numa_memblk *bk = &mi->blk[k];
				if (bi->nid != bk->nid && start < bk->end && bk->start < end)
					break;
			}
			if (k < mi->nr_blks)
				continue;
			pr_info("NUMA: Node %d [mem %#010llx-%#010llx] + [mem %#010llx-%#010llx] -> [mem %#010llx-%#010llx]\n",
				bi->nid, bi->start, bi->end - 1, bj->start, bj->end - 1, start, end - 1);
			bi->start = start;
			bi->end = end;
			numa_remove_memblk_from(j--, mi);
		}
	}
	for (int i = mi->nr_blks; i < (int)ARRAY_SIZE(mi->blk); i++) {
		mi->blk[i].start = mi->blk[i].end = 0;
		mi->blk[i].nid = NUMA_NO_NODE;
	}
	return 0;
}
