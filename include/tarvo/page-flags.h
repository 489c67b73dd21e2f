/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Page flags: the low 25 bits of a descriptor's flags word, and the page
 * type kept in the map-count word of frames never mapped to user space.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/bitops.h>

enum pageflags {
	PG_locked,
	PG_referenced,
	PG_uptodate,
	PG_dirty,
	PG_lru,
	PG_active,
	PG_workingset,
	PG_waiters,
	PG_error,
	PG_slab,
	PG_owner_priv_1,
	PG_arch_1,
	PG_reserved,
	PG_private,
	PG_private_2,
	PG_writeback,
	PG_head,
	PG_mappedtodisk,
	PG_reclaim,
	PG_swapbacked,
	PG_unevictable,
	PG_mlocked,
	PG_uncached,
	PG_hwpoison,
	PG_arch_2,
	__NR_PAGEFLAGS,

	PG_checked = PG_owner_priv_1,
	PG_swapcache = PG_owner_priv_1,
	PG_pinned = PG_owner_priv_1,
	PG_foreign = PG_owner_priv_1,
	PG_xen_remapped = PG_owner_priv_1,
	PG_vmemmap_self_hosted = PG_owner_priv_1,
	PG_savepinned = PG_dirty,
	PG_fscache = PG_private_2,
	PG_slob_free = PG_private,
	PG_anon_exclusive = PG_mappedtodisk,
	PG_readahead = PG_reclaim,
	PG_isolated = PG_reclaim,
	PG_reported = PG_uptodate,
	/* On the first tail page of a compound page. */
	PG_double_map = PG_workingset,
	PG_has_hwpoisoned = PG_error,
};

/* Bits above the page flags. */
#define LRU_REFS_PGOFF 25
#define LRU_REFS_MASK 0x6000000UL
#define LRU_GEN_PGOFF 27
#define LRU_GEN_MASK 0x38000000UL
#define LAST_CPUPID_PGOFF 30
#define LAST_CPUPID_WIDTH 21
#define LAST_CPUPID_MASK ((1UL << LAST_CPUPID_WIDTH) - 1)
#define ZONES_PGOFF 51
#define ZONES_WIDTH 3
#define ZONES_MASK ((1UL << ZONES_WIDTH) - 1)
#define NODES_PGOFF 54
#define NODES_WIDTH 10
#define NODES_MASK ((1UL << NODES_WIDTH) - 1)
#define ZONEID_PGOFF ZONES_PGOFF
#define ZONEID_SHIFT (ZONES_WIDTH + NODES_WIDTH)
#define ZONEID_MASK ((1UL << ZONEID_SHIFT) - 1)

/* Must be clear when a frame is freed. */
#define PAGE_FLAGS_CHECK_AT_FREE 0x3830f231UL
/* Cleared at free; must be clear when a frame is handed out. */
#define PAGE_FLAGS_CHECK_AT_PREP 0x3f7fffffUL

/* Marks of frames that are never mapped to user space (inverted bits). */
#define PAGE_TYPE_BASE 0xf0000000u
#define PG_buddy 0x00000080u
#define PG_offline 0x00000100u
#define PG_table 0x00000200u

/* Tail pages carry this in their mapping word. */
#define TAIL_MAPPING ((void *)0xdead000000000400UL)
/* Set in the private word of a frame taken off the free lists for a memory error. */
#define MAGIC_HWPOISON 0x48575053U
