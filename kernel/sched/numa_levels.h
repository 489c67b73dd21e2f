/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Pure parts of the NUMA level deduction, over any distance function:
 * the distinct distances between nodes and the shape of the topology.
 */
#include <tarvo/sched/topology.h>

#define NUMA_MIN_DISTANCE 10
#define NUMA_MAX_DISTANCE 255

typedef int (*numa_distance_f)(int from, int to);

/*
 * The distinct distances between the nr nodes listed in nodes[], ascending,
 * into out[] (room for NUMA_MAX_DISTANCE + 1 entries). Returns how many, or
 * -EINVAL when a distance lies outside 10..255.
 */
int numa_distinct_distances(const int *nodes, int nr, numa_distance_f dist, int *out);

/* Direct, glueless mesh or backplane, from the first farthest pair of nodes. */
enum numa_topology_type numa_classify_topology(const int *nodes, int nr, int levels, int max_distance,
					       numa_distance_f dist);
