// SPDX-License-Identifier: GPL-2.0
/*
 * NUMA level deduction over a distance function (used by the domain
 * builder with the firmware's table, and by the host tests with their own).
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/bitmap.h>
#include "numa_levels.h"

int numa_distinct_distances(const int *nodes, int nr, numa_distance_f dist, int *out)
{
	DECLARE_BITMAP(seen, NUMA_MAX_DISTANCE + 1);
	bitmap_zero(seen, NUMA_MAX_DISTANCE + 1);

	for (int i = 0; i < nr; i++) {
		for (int j = 0; j < nr; j++) {
			int d = dist(nodes[i], nodes[j]);
			if (d < NUMA_MIN_DISTANCE || d > NUMA_MAX_DISTANCE)
				return -EINVAL;
			__set_bit(d, seen);
		}
	}
	int n = 0;
	for (int d = 0; d <= NUMA_MAX_DISTANCE; d++)
		if (test_bit(d, seen))
			out[n++] = d;
	return n;
}

enum numa_topology_type numa_classify_topology(const int *nodes, int nr, int levels, int max_distance,
					       numa_distance_f dist)
{
	if (levels <= 2)
		return NUMA_DIRECT;
	for (int i = 0; i < nr; i++) {
		for (int j = 0; j < nr; j++) {
			int a = nodes[i], b = nodes[j];
			if (dist(a, b) != max_distance)
				continue;
			/* Only the first farthest pair decides. */
			for (int k = 0; k < nr; k++) {
				int c = nodes[k];
				if (dist(a, c) < max_distance && dist(b, c) < max_distance)
					return NUMA_GLUELESS_MESH;
			}
			return NUMA_BACKPLANE;
		}
	}
	return NUMA_DIRECT;
}
