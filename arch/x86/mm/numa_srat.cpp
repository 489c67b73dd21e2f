// SPDX-License-Identifier: GPL-2.0
/*
 * Memory nodes from the firmware: the static resource affinity table gives
 * the node of each memory range and processor, the locality table the
 * distances between nodes.
 */
#include <tarvo/kernel.h>
#include <tarvo/acpi.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <asm/numa.h>

struct srat_cpu_affinity {
	u8 type;
	u8 length;
	u8 proximity_domain_lo;
	u8 apic_id;
	u32 flags;
	u8 local_sapic_eid;
	u8 proximity_domain_hi[3];
	u32 clock_domain;
} __attribute__((packed));

struct srat_mem_affinity {
	u8 type;
	u8 length;
	u32 proximity_domain;
	u16 reserved;
	u64 base_address;
	u64 length_bytes;
	u32 reserved1;
	u32 flags;
	u64 reserved2;
} __attribute__((packed));

#define SRAT_HEADER_SIZE 48
#define SRAT_ENABLED 1
#define SRAT_MEM_HOT_PLUGGABLE 2

static int pxm_to_node_map[256];
static int nr_pxm_nodes;

static int pxm_to_node(u32 pxm)
{
	if (pxm >= 256)
		return -1;
	if (pxm_to_node_map[pxm] < 0) {
		if (nr_pxm_nodes >= 64)
			return -1;
		pxm_to_node_map[pxm] = nr_pxm_nodes++;
	}
	return pxm_to_node_map[pxm];
}

/* Fills numa_meminfo from the firmware tables; false when there are none. */
bool __init x86_acpi_numa_init(void)
{
	auto *srat = acpi_get_table("SRAT");
	if (!srat || srat->length < SRAT_HEADER_SIZE)
		return false;
	for (int i = 0; i < 256; i++)
		pxm_to_node_map[i] = -1;
	const u8 *p = (const u8 *)srat + SRAT_HEADER_SIZE, *end = (const u8 *)srat + srat->length;
	while (p + 2 <= end) {
		u8 type = p[0], len = p[1];
		if (len < 2 || p + len > end)
			break;
		if (type == 0 && len >= sizeof(struct srat_cpu_affinity)) {
			auto *c = (const struct srat_cpu_affinity *)p;
			u32 pxm = c->proximity_domain_lo | (u32)c->proximity_domain_hi[0] << 8 |
				  (u32)c->proximity_domain_hi[1] << 16 | (u32)c->proximity_domain_hi[2] << 24;
			int node = pxm_to_node(pxm);
			if ((c->flags & SRAT_ENABLED) && node >= 0 && c->apic_id < 64) {
				numa_meminfo.cpu_nid_valid[c->apic_id] = true;
				numa_meminfo.cpu_nid[c->apic_id] = node;
				pr_info("SRAT: PXM %u -> APIC 0x%02x -> Node %d\n", pxm, c->apic_id, node);
			}
		} else if (type == 1 && len >= sizeof(struct srat_mem_affinity)) {
			auto *m = (const struct srat_mem_affinity *)p;
			int node = pxm_to_node(m->proximity_domain);
			if ((m->flags & SRAT_ENABLED) && m->length_bytes && node >= 0 && numa_meminfo.nr_blks < 64) {
				struct numa_memblk *mb = &numa_meminfo.blk[numa_meminfo.nr_blks++];
				mb->start = m->base_address;
				mb->end = m->base_address + m->length_bytes;
				mb->nid = node;
				mb->hotpluggable = m->flags & SRAT_MEM_HOT_PLUGGABLE;
				pr_info("SRAT: Node %d PXM %u [mem %#010llx-%#010llx]%s\n", node, m->proximity_domain,
					(unsigned long long)mb->start, (unsigned long long)mb->end - 1,
					mb->hotpluggable ? " hotplug" : "");
			}
		}
		p += len;
	}
	/* Distances: from the locality table, else local and remote. */
	auto *slit = acpi_get_table("SLIT");
	u64 count = 0;
	if (slit && slit->length >= sizeof(*slit) + 8)
		memcpy(&count, (const u8 *)slit + sizeof(*slit), 8);
	for (int i = 0; i < nr_pxm_nodes; i++) {
		for (int j = 0; j < nr_pxm_nodes; j++) {
			int d = i == j ? LOCAL_DISTANCE : REMOTE_DISTANCE;
			if (count > (u64)max(i, j) && slit->length >= sizeof(*slit) + 8 + count * count)
				d = ((const u8 *)slit + sizeof(*slit) + 8)[i * count + j];
			numa_set_distance(i, j, d);
		}
	}
	return numa_meminfo.nr_blks > 0;
}
