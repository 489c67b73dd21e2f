/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Randomised placement of the large kernel regions. */
#include <tarvo/types.h>

struct kaslr_layout {
	unsigned long page_offset_base, vmalloc_base, vmemmap_base;
	u64 physmem_end;
};

extern u64 physmem_end;

/* Sets physmem_end and, when the loader asked for it, the three bases. */
void kernel_randomize_memory(void);
/* The placement a seed gives, for either paging depth. */
void kaslr_randomize_layout(u64 seed, bool la57, struct kaslr_layout *out);
