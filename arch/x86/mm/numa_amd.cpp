// SPDX-License-Identifier: GPL-2.0
/*
 * NUMA layout from the AMD northbridge: without a static affinity table,
 * the address map of the northbridge's function 1 names the node of each
 * memory range, and processors belong to the node their APIC id encodes.
 */
#include <tarvo/kernel.h>
#include <tarvo/nodemask.h>
#include <tarvo/errno.h>
#include <asm/numa.h>
#include <asm/pci-direct.h>
#include <asm/processor.h>
#include <asm/setup.h>
#include <asm/apic.h>
#include <asm/page.h>

static const u32 nb_func0_ids[] = { 0x11001022, 0x12001022, 0x13001022 };
static const u32 nb_func1_ids[] = { 0x11011022, 0x12011022, 0x13011022 };

static bool id_in(u32 id, const u32 *ids, unsigned int n)
{
	for (unsigned int i = 0; i < n; i++)
		if (ids[i] == id)
			return true;
	return false;
}

static int find_northbridge(void)
{
	for (int num = 0; num < 32; num++) {
		u32 header = read_pci_config(0, (u8)num, 0, 0x00);
		if (!id_in(header, nb_func0_ids, ARRAY_SIZE(nb_func0_ids)))
			continue;
		header = read_pci_config(0, (u8)num, 1, 0x00);
		if (!id_in(header, nb_func1_ids, ARRAY_SIZE(nb_func1_ids)))
			continue;
		return num;
	}
	return -ENOENT;
}

/* Bits of the APIC id that number the cores of one node. */
static unsigned int coreid_bits(void)
{
	u32 ecx = cpuid_ecx(0x80000008);
	unsigned int bits = (ecx >> 12) & 0xf;
	if (!bits) {
		unsigned int cores = (ecx & 0xff) + 1;
		while ((1U << bits) < cores)
			bits++;
	}
	return bits;
}

static int numa_add_memblk(int nid, u64 start, u64 end)
{
	if (numa_meminfo.nr_blks >= (int)ARRAY_SIZE(numa_meminfo.blk))
		return -EINVAL;
	struct numa_memblk *mb = &numa_meminfo.blk[numa_meminfo.nr_blks++];
	mb->start = start;
	mb->end = end;
	mb->nid = nid;
	mb->hotpluggable = false;
	return 0;
}

/* Fills numa_meminfo from the northbridge: 0, or -EINVAL / -ENOENT when it cannot. */
int amd_numa_init(void)
{
	u64 end = (u64)max_pfn << PAGE_SHIFT, prevbase = 0;
	nodemask_t parsed;
	int nb, numnodes;

	if (!early_pci_allowed())
		return -EINVAL;
	nb = find_northbridge();
	if (nb < 0)
		return nb;
	pr_info("Scanning NUMA topology in Northbridge %d\n", nb);

	numnodes = (int)((read_pci_config(0, (u8)nb, 0, 0x60) >> 4) & 0xf) + 1;
	if (numnodes <= 1)
		return -ENOENT;
	pr_info("Number of physical nodes %d\n", numnodes);

	nodes_clear(&parsed);
	for (int i = 0; i < 8; i++) {
		u64 base = read_pci_config(0, (u8)nb, 1, (u8)(0x40 + i * 8));
		u64 limit = read_pci_config(0, (u8)nb, 1, (u8)(0x44 + i * 8));
		int nodeid = (int)(limit & 7);
		if ((base & 3) == 0) {
			if (i < numnodes)
				pr_info("Skipping disabled node %d\n", i);
			continue;
		}
		if (nodeid >= numnodes) {
			pr_info("Ignoring excess node %d (%llx:%llx)\n", nodeid, base, limit);
			continue;
		}
		if (!limit) {
			pr_info("Skipping node entry %d (base %llx)\n", i, base);
			continue;
		}
		if ((base >> 8) & 3 || (limit >> 8) & 3) {
			pr_err("Node %d using interleaving mode %llx/%llx\n", nodeid, (base >> 8) & 3, (limit >> 8) & 3);
			return -EINVAL;
		}
		if (node_isset(nodeid, &parsed)) {
			pr_info("Node %d already present, skipping\n", nodeid);
			continue;
		}
		limit >>= 16;
		limit++;
		limit <<= 24;
		if (limit > end)
			limit = end;
		if (limit <= base)
			continue;
		base >>= 16;
		base <<= 24;
		if (limit == base) {
			pr_err("Empty node %d\n", nodeid);
			continue;
		}
		if (limit < base) {
			pr_err("Node %d bogus settings %llx-%llx.\n", nodeid, base, limit);
			continue;
		}
		/* Could sort here, but the northbridge keeps its map ordered. */
		if (prevbase > base) {
			pr_err("Node map not sorted %llx,%llx\n", prevbase, base);
			return -EINVAL;
		}
		pr_info("Node %d MemBase %016llx Limit %016llx\n", nodeid, base, limit);
		prevbase = base;
		numa_add_memblk(nodeid, base, limit);
		node_set(nodeid, &parsed);
	}
	if (!nodes_weight(&parsed))
		return -ENOENT;

	/* Each node's cores: the APIC ids from the boot processor's on, node by node. */
	unsigned int bits = coreid_bits(), cores = 1U << bits;
	unsigned int apicid_base = 0;
	if (boot_cpu_physical_apicid > 0) {
		pr_info("BSP APIC ID: %02x\n", boot_cpu_physical_apicid);
		apicid_base = boot_cpu_physical_apicid;
	}
	int n;
	for_each_node_mask(n, parsed) {
		for (unsigned int j = apicid_base; j < cores + apicid_base; j++) {
			unsigned int apicid = ((unsigned int)n << bits) + j;
			if (apicid < ARRAY_SIZE(numa_meminfo.cpu_nid)) {
				numa_meminfo.cpu_nid[apicid] = n;
				numa_meminfo.cpu_nid_valid[apicid] = true;
			}
		}
	}
	return 0;
}
