/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/bitops.h>
#include <tarvo/bug.h>

/*
 * Whether nr pages from bus page index (shift + index) stay within one
 * segment of boundary_size pages (a power of two).
 */
static inline bool iommu_is_span_boundary(unsigned int index, unsigned int nr, unsigned long shift,
					  unsigned long boundary_size)
{
	BUG_ON(boundary_size == 0 || (boundary_size & (boundary_size - 1)));

	shift = (shift + index) & (boundary_size - 1);
	return shift + nr > boundary_size;
}

extern "C" unsigned long iommu_area_alloc(unsigned long *map, unsigned long size, unsigned long start,
					  unsigned int nr, unsigned long shift, unsigned long boundary_size,
					  unsigned long align_mask);
