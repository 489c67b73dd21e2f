// SPDX-License-Identifier: GPL-2.0
/* Ranges of an IOMMU aperture bitmap that don't cross a segment boundary. */
#include <tarvo/iommu-helper.h>
#include <tarvo/bitmap.h>
#include <tarvo/kernel.h>

extern "C" unsigned long iommu_area_alloc(unsigned long *map, unsigned long size, unsigned long start,
					  unsigned int nr, unsigned long shift, unsigned long boundary_size,
					  unsigned long align_mask)
{
	unsigned long index;

	/* The last bit of the map is never handed out. */
	size -= 1;
again:
	index = bitmap_find_next_zero_area(map, size, start, nr, align_mask);
	if (index < size) {
		if (iommu_is_span_boundary(index, nr, shift, boundary_size)) {
			start = ALIGN(shift + index, boundary_size) - shift;
			goto again;
		}
		bitmap_set(map, index, nr);
		return index;
	}
	return -1UL;
}
