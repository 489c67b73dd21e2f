/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/nodemask.h>

#define LOCAL_DISTANCE 10
#define REMOTE_DISTANCE 20
#define MAX_EMU_NODES 64
#define NR_NODE_MEMBLKS (MAX_NUMNODES * 2)

struct numa_memblk {
	u64 start;
	u64 end;
	int nid;
	bool hotpluggable;
};

struct numa_meminfo {
	int nr_blks;
	struct numa_memblk blk[64];
	bool cpu_nid_valid[64];
	int cpu_nid[64];
};
extern struct numa_meminfo numa_meminfo;
/* "numa=off" was given. */
extern bool numa_off;

void x86_numa_init(void);
bool x86_acpi_numa_init(void);
/* The node map from an AMD northbridge: 0, -EINVAL or -ENOENT. */
int amd_numa_init(void);
int __node_distance(int from, int to);
void numa_set_distance(int from, int to, int distance);
#define node_distance(a, b) __node_distance(a, b)
#include <tarvo/cpumask.h>
