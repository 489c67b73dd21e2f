// SPDX-License-Identifier: GPL-2.0
/*
 * Emulated memory nodes. "numa=fake=" splits the memory that node
 * discovery found into
 *   N       N nodes of about equal memory, interleaved over the physical nodes,
 *   SIZE    nodes of at least SIZE bytes of memory (a K, M or G suffix),
 *   NU      N nodes of equal span on each physical node,
 * optionally followed by ":" and the distances between the emulated nodes,
 * row by row, each followed by a comma. Node sizes are multiples of 32 MiB,
 * and no node leaves less than that of 32-bit addressable memory to the next.
 * Every emulated node remembers its physical node, so that a processor can
 * be attached to each node on its own.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/moduleparam.h>
#include <tarvo/nodemask.h>
#include <tarvo/kstrtox.h>
#include "../include/asm/numa.h"

/* Whole frames of 4 KiB. */
#define NUMA_FRAME_SHIFT 12
#define NUMA_PFN_UP(x) (((x) + (1ULL << NUMA_FRAME_SHIFT) - 1) >> NUMA_FRAME_SHIFT)
#define NUMA_PFN_DOWN(x) ((x) >> NUMA_FRAME_SHIFT)
#define NUMA_PFN_PHYS(x) ((u64)(x) << NUMA_FRAME_SHIFT)

#define FAKE_NODE_MIN_SIZE ((u64)32 << 20)
#define FAKE_NODE_MIN_HASH_MASK (~(FAKE_NODE_MIN_SIZE - 1UL))
#define DMA32_END (1ULL << 32)
/* Physical nodes whose distances are kept while the emulated ones are set. */
#define EMU_PHYS_DIST_MAX 64

extern "C" unsigned long absent_pages_in_range(unsigned long start_pfn, unsigned long end_pfn);
extern unsigned long max_pfn;

static char *emu_cmdline __initdata;
int emu_nid_to_phys[MAX_NUMNODES];

static struct numa_meminfo emu_ei __initdata, emu_pi __initdata;
static u8 emu_phys_dist[EMU_PHYS_DIST_MAX * EMU_PHYS_DIST_MAX] __initdata;

extern "C" int __init numa_emu_cmdline(char *str)
{
	emu_cmdline = str;
	return 0;
}

static int __init emu_find_memblk_by_nid(int nid, const struct numa_meminfo *mi)
{
	for (int i = 0; i < mi->nr_blks; i++)
		if (mi->blk[i].nid == nid)
			return i;
	return -ENOENT;
}

static u64 __init mem_hole_size(u64 start, u64 end)
{
	unsigned long start_pfn = NUMA_PFN_UP(start), end_pfn = NUMA_PFN_DOWN(end);
	if (start_pfn < end_pfn)
		return NUMA_PFN_PHYS(absent_pages_in_range(start_pfn, end_pfn));
	return 0;
}

/* Takes size bytes from the front of physical block phys_blk for emulated node nid. */
static int __init emu_setup_memblk(struct numa_meminfo *ei, struct numa_meminfo *pi, int nid, int phys_blk, u64 size)
{
	if (ei->nr_blks >= NR_NODE_MEMBLKS) {
		pr_err("NUMA: Too many emulated memblks, failing emulation\n");
		return -EINVAL;
	}
	struct numa_memblk *eb = &ei->blk[ei->nr_blks++];
	struct numa_memblk *pb = &pi->blk[phys_blk];
	eb->start = pb->start;
	eb->end = pb->start + size;
	eb->nid = nid;
	eb->hotpluggable = pb->hotpluggable;
	if (emu_nid_to_phys[nid] == NUMA_NO_NODE)
		emu_nid_to_phys[nid] = pb->nid;
	pb->start += size;
	if (pb->start >= pb->end) {
		WARN_ON_ONCE(pb->start > pb->end);
		numa_remove_memblk_from(phys_blk, pi);
	}
	pr_info("Faking node %d at [mem %#018llx-%#018llx] (%lluMB)\n", nid, eb->start, eb->end - 1,
		(eb->end - eb->start) >> 20);
	return 0;
}

static nodemask_t __init physnodes_of(const struct numa_meminfo *pi)
{
	nodemask_t mask;
	nodes_clear(&mask);
	for (int i = 0; i < pi->nr_blks; i++)
		node_set(pi->blk[i].nid, &mask);
	return mask;
}

/* Where a node from start ends that extends, past holes, to end or ends early to keep 32-bit memory for the next. */
static u64 __init emu_fit_end(u64 end, u64 limit, u64 size, bool to_limit)
{
	if (end < DMA32_END && DMA32_END - end - mem_hole_size(end, DMA32_END) < FAKE_NODE_MIN_SIZE)
		end = DMA32_END;
	if (to_limit && end < limit && limit - end - mem_hole_size(end, limit) < size)
		end = limit;
	return end;
}

/* Where a node from start reaches size bytes of memory, growing from end past holes in 32 MiB steps, at most to max_addr. */
static u64 __init find_end_of_node(u64 start, u64 end, u64 max_addr, u64 size)
{
	while (end - start - mem_hole_size(start, end) < size) {
		end += FAKE_NODE_MIN_SIZE;
		if (end > max_addr) {
			end = max_addr;
			break;
		}
	}
	return end;
}

/*
 * Rounds over the physical nodes: each gives the front of its first block
 * to the next emulated node, up to node_end(start, limit, nid), until every
 * physical node is used up.
 */
template <typename EndFn>
static int __init emu_split_rounds(struct numa_meminfo *ei, struct numa_meminfo *pi, nodemask_t physnode_mask, int *nid,
				   int nr_ids, EndFn node_end)
{
	int i;
	while (first_node(&physnode_mask) < MAX_NUMNODES) {
		for_each_node_mask(i, physnode_mask) {
			const int phys_blk = emu_find_memblk_by_nid(i, pi);
			if (phys_blk < 0) {
				node_clear(i, &physnode_mask);
				continue;
			}
			const u64 start = pi->blk[phys_blk].start, limit = pi->blk[phys_blk].end;
			const u64 end = node_end(start, limit, *nid);
			int ret = emu_setup_memblk(ei, pi, (*nid)++ % nr_ids, phys_blk, min(end, limit) - start);
			if (ret < 0)
				return ret;
		}
	}
	return 0;
}

/* nr_nodes nodes of about equal memory, interleaved over the physical nodes. */
static int __init split_nodes_interleave(struct numa_meminfo *ei, struct numa_meminfo *pi, u64 addr, u64 max_addr,
					 int nr_nodes)
{
	nodemask_t physnode_mask = physnodes_of(pi);
	int nid = 0;
	if (nr_nodes <= 0)
		return -1;
	if (nr_nodes > MAX_NUMNODES) {
		pr_info("numa=fake=%d too large, reducing to %d\n", nr_nodes, MAX_NUMNODES);
		nr_nodes = MAX_NUMNODES;
	}
	/* Whole frames per node; the remainders make some nodes 32 MiB bigger. */
	u64 size = NUMA_PFN_PHYS(((max_addr - addr - mem_hole_size(addr, max_addr)) >> NUMA_FRAME_SHIFT) / (u64)nr_nodes);
	const int big = (int)(((size & ~FAKE_NODE_MIN_HASH_MASK) * (u64)nr_nodes) / FAKE_NODE_MIN_SIZE);
	size &= FAKE_NODE_MIN_HASH_MASK;
	if (!size) {
		pr_err("Not enough memory for each node.  NUMA emulation disabled.\n");
		return -1;
	}
	return emu_split_rounds(ei, pi, physnode_mask, &nid, nr_nodes, [=](u64 start, u64 limit, int id) {
		/* Grow past holes until the node holds its share of memory. */
		u64 end = find_end_of_node(start, start + size + (id < big ? FAKE_NODE_MIN_SIZE : 0), limit, size);
		return emu_fit_end(end, limit, size, true);
	});
}

static u64 __init uniform_size(u64 max_addr, u64 base, u64 hole, int nr_nodes)
{
	return NUMA_PFN_PHYS((NUMA_PFN_DOWN(max_addr) - NUMA_PFN_DOWN(base) - NUMA_PFN_DOWN(hole)) / (unsigned long)nr_nodes);
}

/*
 * Nodes of size bytes of memory over all physical nodes, or, with nr_nodes
 * and a physical block, nr_nodes nodes of equal span on that block's node.
 * Returns the next free node id, or a negative error.
 */
static int __init split_nodes_size_interleave_uniform(struct numa_meminfo *ei, struct numa_meminfo *pi, u64 addr,
						      u64 max_addr, u64 size, int nr_nodes,
						      const struct numa_memblk *pblk, int nid)
{
	nodemask_t physnode_mask = physnodes_of(pi);
	const bool uniform = nr_nodes;
	u64 min_size;
	if ((!size && !nr_nodes) || (nr_nodes && !pblk))
		return -1;
	if (uniform) {
		nodes_clear(&physnode_mask);
		node_set(pblk->nid, &physnode_mask);
		min_size = uniform_size(max_addr, addr, 0, nr_nodes);
		size = min_size;
	} else {
		nr_nodes = MAX_NUMNODES;
		min_size = uniform_size(max_addr, addr, mem_hole_size(addr, max_addr), nr_nodes);
	}
	min_size = ALIGN(max(min_size, FAKE_NODE_MIN_SIZE), FAKE_NODE_MIN_SIZE);
	if (size < min_size) {
		pr_err("Fake node size %lluMB too small, increasing to %lluMB\n", size >> 20, min_size >> 20);
		size = min_size;
	}
	size = ALIGN_DOWN(size, FAKE_NODE_MIN_SIZE);

	int ret = emu_split_rounds(ei, pi, physnode_mask, &nid, MAX_NUMNODES, [=](u64 start, u64 limit, int) {
		u64 end = uniform ? start + size : find_end_of_node(start, start + size, limit, size);
		return emu_fit_end(end, limit, size, !uniform);
	});
	return ret < 0 ? ret : nid;
}

/* Each form consumes its part of emu_cmdline; negative when it fails. */
static int __init emu_split(struct numa_meminfo *ei, struct numa_meminfo *pi, u64 max_addr)
{
	int ret;
	if (strchr(emu_cmdline, 'U')) {
		const nodemask_t physnode_mask = physnodes_of(pi);
		const long n = (long)simple_strtoul(emu_cmdline, &emu_cmdline, 0);
		int nid = 0, i;
		ret = -1;
		if (n <= 0 || n > MAX_NUMNODES)
			return -1;
		for_each_node_mask(i, physnode_mask) {
			/* Splitting removes the front block: the next physical node's block is always first. */
			ret = split_nodes_size_interleave_uniform(ei, pi, pi->blk[0].start, pi->blk[0].end, 0, (int)n,
								  &pi->blk[0], nid);
			if (ret < 0)
				break;
			if (ret < n) {
				pr_info("%s: phys: %d only got %d of %ld nodes, failing\n", "numa_emulation", i, ret, n);
				ret = -1;
				break;
			}
			nid = ret;
		}
	} else if (strchr(emu_cmdline, 'M') || strchr(emu_cmdline, 'G')) {
		const u64 size = memparse(emu_cmdline, &emu_cmdline);
		ret = split_nodes_size_interleave_uniform(ei, pi, 0, max_addr, size, 0, nullptr, 0);
	} else {
		const unsigned long n = simple_strtoul(emu_cmdline, &emu_cmdline, 0);
		ret = split_nodes_interleave(ei, pi, 0, max_addr, (int)min(n, (unsigned long)INT_MAX));
	}
	if (*emu_cmdline == ':')
		emu_cmdline++;
	return ret;
}

static void __init emu_identity(void)
{
	for (int i = 0; i < MAX_NUMNODES; i++)
		emu_nid_to_phys[i] = i;
}

bool __init numa_emulation(struct numa_meminfo *numa_meminfo, int numa_dist_cnt)
{
	struct numa_meminfo *ei = &emu_ei, *pi = &emu_pi;
	const u64 max_addr = NUMA_PFN_PHYS(max_pfn);
	int max_emu_nid = 0, dfl_phys_nid = NUMA_NO_NODE;

	if (!emu_cmdline)
		goto no_emu;

	memset(ei, 0, sizeof(*ei));
	*pi = *numa_meminfo;
	for (int i = 0; i < MAX_NUMNODES; i++)
		emu_nid_to_phys[i] = NUMA_NO_NODE;
	if (emu_split(ei, pi, max_addr) < 0)
		goto no_emu;
	if (numa_cleanup_meminfo(ei) < 0) {
		pr_warn("NUMA: Warning: constructed meminfo invalid, disabling emulation\n");
		goto no_emu;
	}
	/* The physical distances, for emulated nodes without distances of their own. */
	if (numa_dist_cnt > EMU_PHYS_DIST_MAX) {
		pr_warn("NUMA: Warning: can't allocate copy of distance table, disabling emulation\n");
		goto no_emu;
	}
	for (int i = 0; i < numa_dist_cnt; i++)
		for (int j = 0; j < numa_dist_cnt; j++)
			emu_phys_dist[i * numa_dist_cnt + j] = (u8)__node_distance(i, j);

	for (int i = 0; i < MAX_NUMNODES; i++) {
		if (emu_nid_to_phys[i] == NUMA_NO_NODE)
			continue;
		if (dfl_phys_nid == NUMA_NO_NODE)
			dfl_phys_nid = emu_nid_to_phys[i];
		max_emu_nid = i;
	}

	/* Commit; the processors' nodes become the first emulated node of their physical node. */
	numa_meminfo->nr_blks = ei->nr_blks;
	memcpy(numa_meminfo->blk, ei->blk, sizeof(ei->blk));
	for (size_t c = 0; c < ARRAY_SIZE(numa_meminfo->cpu_nid); c++) {
		if (!numa_meminfo->cpu_nid_valid[c])
			continue;
		int nid = 0;
		for (int i = 0; i <= max_emu_nid; i++) {
			if (emu_nid_to_phys[i] == numa_meminfo->cpu_nid[c]) {
				nid = i;
				break;
			}
		}
		numa_meminfo->cpu_nid[c] = nid;
	}
	for (int i = 0; i < MAX_NUMNODES; i++)
		if (emu_nid_to_phys[i] == NUMA_NO_NODE)
			emu_nid_to_phys[i] = dfl_phys_nid;

	/* Distances from the text while it has them (each followed by a comma), else the physical ones. */
	numa_reset_distance();
	for (int i = 0; i <= max_emu_nid; i++) {
		for (int j = 0; j <= max_emu_nid; j++) {
			const int physi = emu_nid_to_phys[i], physj = emu_nid_to_phys[j];
			int dist;
			if (get_option(&emu_cmdline, &dist) == 2)
				;
			else if (physi >= numa_dist_cnt || physj >= numa_dist_cnt)
				dist = physi == physj ? LOCAL_DISTANCE : REMOTE_DISTANCE;
			else
				dist = emu_phys_dist[physi * numa_dist_cnt + physj];
			numa_set_distance(i, j, dist);
		}
	}
	return true;

no_emu:
	emu_identity();
	return false;
}
