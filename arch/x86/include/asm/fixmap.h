/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Fixed-map slots at the top of the kernel address space. Index i maps
 * FIXADDR_TOP - i pages; the boot remapping windows use 512 indexes whose
 * page table, bm_pte, is installed before anything else runs.
 */
#include <tarvo/types.h>

#define FIXADDR_TOP 0xffffffffff7ff000UL
#define NR_FIX_BTMAPS 64
#define FIX_BTMAPS_SLOTS 8
#define TOTAL_FIX_BTMAPS (NR_FIX_BTMAPS * FIX_BTMAPS_SLOTS)
#define FIX_BTMAP_BEGIN 1535
#define FIX_BTMAP_END (FIX_BTMAP_BEGIN - TOTAL_FIX_BTMAPS + 1)

static inline unsigned long __fix_to_virt(unsigned int idx) { return FIXADDR_TOP - ((unsigned long)idx << 12); }

/* Protections for the boot windows. */
#define FIXMAP_PAGE_IO 0x8000000000000163UL
#define FIXMAP_PAGE_NORMAL 0x8000000000000163UL
#define FIXMAP_PAGE_RO 0x8000000000000161UL

extern "C" {
void early_ioremap_init(void);
void __early_set_fixmap(unsigned int idx, phys_addr_t phys, u64 prot);
u64 early_memremap_pgprot_adjust(resource_size_t phys_addr, unsigned long size, u64 prot);
}
