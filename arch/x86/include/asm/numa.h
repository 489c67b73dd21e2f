/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/nodemask.h>

#define LOCAL_DISTANCE 10
#define REMOTE_DISTANCE 20
#define NR_NODE_MEMBLKS (MAX_NUMNODES * 2)

struct numa_memblk {
	u64 start;
	u64 end;
	int nid;
	bool hotpluggable;
};

struct numa_meminfo {
	int nr_blks;
	struct numa_memblk blk[NR_NODE_MEMBLKS];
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
/* Removes block idx, moving the rest down. */
void numa_remove_memblk_from(int idx, struct numa_meminfo *mi);
/* Drops blocks without memory, merges blocks of one node; -EINVAL when two nodes overlap. */
int numa_cleanup_meminfo(struct numa_meminfo *mi);
/* Emulated nodes ("numa=fake="): the text after "fake=", kept for numa_emulation. */
extern "C" int numa_emu_cmdline(char *str);
/* Replaces the node map with the emulated one when asked for and possible: true then. */
bool numa_emulation(struct numa_meminfo *numa_meminfo, int numa_dist_cnt);
/* Physical node of each node (the identity without emulation). */
extern int emu_nid_to_phys[MAX_NUMNODES];
extern int numa_distance_cnt;
void numa_reset_distance(void);
void numa_add_cpu(int cpu);
void numa_remove_cpu(int cpu);
int __node_distance(int from, int to);
void numa_set_distance(int from, int to, int distance);
#define node_distance(a, b) __node_distance(a, b)
#include <tarvo/cpumask.h>
