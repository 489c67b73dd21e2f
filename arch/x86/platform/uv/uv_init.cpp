// SPDX-License-Identifier: GPL-2.0
/*
 * Hub initialisation on a hubbed UV system: the socket, node and physical
 * node translation tables, one hub record per blade, and the hubs' high
 * GRU, MMR and MMIO windows. Runs once on the boot processor, after memory
 * and nodes are known and before the other processors start.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/cpumask.h>
#include <tarvo/nodemask.h>
#include <tarvo/mm.h>
#include <tarvo/mmzone.h>
#include <tarvo/reboot.h>
#include <asm/apic.h>
#include <asm/uv/uv.h>

static u16 *_socket_to_node, *_socket_to_pnode, *_pnode_to_socket, *_node_to_pnode;
static struct uv_hub_info_s **__uv_hub_info_list;
static u16 uv_possible_blades;
unsigned long sn_rtc_cycles_per_second;

u16 *uv_socket_to_node_table(void) { return _socket_to_node; }
u16 *uv_socket_to_pnode_table(void) { return _socket_to_pnode; }
u16 *uv_pnode_to_socket_table(void) { return _pnode_to_socket; }
u16 *uv_node_to_pnode_table(void) { return _node_to_pnode; }

void uv_free_tables(void)
{
	kfree(_socket_to_node);
	kfree(_socket_to_pnode);
	kfree(_pnode_to_socket);
	kfree(_node_to_pnode);
	_socket_to_node = _socket_to_pnode = _pnode_to_socket = _node_to_pnode = nullptr;
}

static u16 *alloc_conv_table(int num_elem)
{
	u16 *p = (u16 *)kmalloc_array(num_elem, sizeof(u16), GFP_KERNEL);
	if (!p)
		panic("UV: Failed to allocate a conversion table\n");
	memset(p, 0xff, num_elem * sizeof(u16));
	return p;
}

/* Socket <-> pnode from the range table, socket -> node from the present
 * processors, node -> pnode through the socket of each node. Tables that
 * turn out to be identities are dropped: a missing table means "same". */
int uv_build_socket_tables(void)
{
	struct uv_gam_range_entry *gre = uv_gre_table;
	int nums, numn, nump, cpu, i, lnid = -1;

	if (!gre) {
		if (is_uv_hubbed(UV2_HUB_IS | UV3_HUB_IS)) {
			pr_info("UV: No UVsystab socket table, ignoring\n");
			return 0;
		}
		pr_err("UV: Error: UVsystab address translations not available!\n");
		WARN_ON_ONCE(!gre);
		return -EINVAL;
	}
	uv_free_tables();
	numn = num_node_state(N_POSSIBLE);
	nump = _max_pnode - _min_pnode + 1;
	nums = _max_socket - _min_socket + 1;
	_pnode_to_socket = alloc_conv_table(nump);
	_socket_to_pnode = alloc_conv_table(nums);
	_socket_to_node = alloc_conv_table(nums);

	pr_info("UV: GAM Building socket/pnode conversion tables\n");
	for (; gre->type; gre++) {
		int sockid = gre->sockid, pnode = gre->pnode;

		if (gre->type == UV_GAM_RANGE_TYPE_HOLE)
			continue;
		if (_socket_to_pnode[sockid - _min_socket] != 0xffff)
			continue;
		_socket_to_pnode[sockid - _min_socket] = pnode;
		_pnode_to_socket[pnode - _min_pnode] = sockid;
		pr_info("UV: sid:%02x type:%d nasid:%04x pn:%02x pn2s:%2x\n", sockid, gre->type, gre->nasid,
			_socket_to_pnode[sockid - _min_socket], _pnode_to_socket[pnode - _min_pnode]);
	}

	for_each_present_cpu(cpu) {
		int nid = cpu_to_node(cpu);
		int apicid, sockid;

		if (lnid == nid)
			continue;
		lnid = nid;
		apicid = x86_cpu_to_apicid[cpu];
		sockid = apicid >> uv_cpuid.socketid_shift;
		if (sockid < _min_socket || sockid > _max_socket)
			continue;
		_socket_to_node[sockid - _min_socket] = nid;
		pr_info("UV: sid:%02x: apicid:%04x node:%2d\n", sockid, apicid, nid);
	}

	_node_to_pnode = alloc_conv_table(numn);
	for (int nid = 0; nid < numn; nid++) {
		for (i = 0; i < nums; i++)
			if (_socket_to_node[i] == nid)
				break;
		if (i >= nums) {
			pr_err("UV: socket for node %d not found!\n", nid);
			BUG();
		}
		_node_to_pnode[nid] = _socket_to_pnode[i];
	}

	pr_info("UV: Checking socket->node/pnode for identity maps\n");
	if (_min_socket == 0) {
		for (i = 0; i < nums; i++)
			if (_socket_to_node[i] == 0xffff || _socket_to_node[i] != i)
				break;
		if (i >= nums) {
			kfree(_socket_to_node);
			_socket_to_node = nullptr;
			pr_info("UV: 1:1 socket_to_node table removed\n");
		}
	}
	if (_min_socket == _min_pnode) {
		for (i = 0; i < nums; i++)
			if (_socket_to_pnode[i] != 0xffff && _socket_to_pnode[i] != i + _min_pnode)
				break;
		if (i >= nums) {
			kfree(_socket_to_pnode);
			_socket_to_pnode = nullptr;
			pr_info("UV: 1:1 socket_to_pnode table removed\n");
		}
	}
	return 0;
}

/* The real-time clock rate: the firmware's unless it is missing or below
 * 100,000 ticks a second. */
unsigned long uv_rtc_cycles_per_second(long firmware_rate)
{
	if (firmware_rate < 100000) {
		pr_warn("UV: unable to determine platform RTC clock frequency, guessing.\n");
		return 33333333;
	}
	return firmware_rate;
}

/* The pnode of a node that has memory and no processor, from the node's
 * first physical address turned into a global one. */
int uv_memonly_pnode(const struct uv_hub_info_s *hub, unsigned long paddr)
{
	unsigned long gpa = paddr;
	struct uv_gam_range_s *gr = nullptr;
	int pnode;

	if (gpa < hub->lowmem_remap_top)
		gpa += hub->lowmem_remap_base;
	if (hub->m_val) {
		gpa += hub->gnode_upper;
		gpa = (gpa & (~0UL >> hub->m_shift)) | ((gpa >> hub->m_val) << hub->n_lshift);
	} else {
		gr = uv_gam_range(gpa);
		if (gr)
			gpa += (unsigned long)gr->base << hub->gpa_shift;
	}
	if (hub->n_lshift)
		pnode = (int)((gpa >> hub->n_lshift) & 0xffff);
	else
		pnode = gr ? (gr->nasid >> 1) & 0x7fff : 0;
	return pnode & hub->pnode_mask;
}

int map_high(const char *id, unsigned long base, int shift, int bshift, int max_pnode, int map_type)
{
	unsigned long bytes = (1UL << bshift) * (max_pnode + 1);
	unsigned long paddr = base << shift;

	if (!paddr) {
		pr_info("UV: Map %s_HI base address NULL\n", id);
		return -EINVAL;
	}
	if (uv_mmr->map)
		uv_mmr->map(paddr, bytes, map_type == 0);
	pr_info("UV: Map %s_HI 0x%lx - 0x%lx %s (%d segments)\n", id, paddr, paddr + bytes, map_type ? "UC" : "WB",
		max_pnode + 1);
	return 0;
}

static void map_gru_high(int max_pnode)
{
	u32 type = uv_hub_info->hub_type;
	unsigned long mask, base;
	int shift;

	if (!(type & (UV2 | UV3 | UV4 | UV5))) {
		pr_err("UV: GRU unavailable (no MMR)\n");
		return;
	}
	u64 gru = uv_mmr->read_local(type & UV5 ? 0x4700b0 : type & UV4 ? 0x480010 : 0x1600010);
	if (!(gru >> 63)) {
		pr_info("UV: GRU disabled (by BIOS)\n");
		return;
	}
	if (type & UV5) {
		shift = 25;
		mask = GENMASK_ULL(51, 25);
	} else if (type & UV4A) {
		shift = 26;
		mask = GENMASK_ULL(51, 26);
	} else if (type & UV4) {
		shift = 26;
		mask = GENMASK_ULL(45, 26);
	} else {
		shift = 28;
		mask = GENMASK_ULL(45, 28);
	}
	base = (gru & mask) >> shift;
	map_high("GRU", base, shift, shift, max_pnode, 0);
	gru_start_paddr = base << shift;
	gru_end_paddr = gru_start_paddr + ((unsigned long)(max_pnode + 1) << shift);
}

static void map_mmr_high(int max_pnode)
{
	u32 type = uv_hub_info->hub_type;
	unsigned long base;
	int shift;
	u64 mmr;

	if (type & UV5) {
		mmr = uv_mmr->read_local(0x470090);
		base = (mmr & GENMASK_ULL(51, 25)) >> 25;
		shift = 25;
	} else if (type & (UV4 | UV3 | UV2)) {
		mmr = uv_mmr->read_local(type & UV4 ? 0x480028 : 0x1600028);
		base = (mmr & GENMASK_ULL(45, 26)) >> 26;
		shift = 26;
	} else {
		pr_err("UV:%s:RH_GAM_MMR_OVERLAY_CONFIG MMR undefined?\n", "map_mmr_high");
		return;
	}
	if (mmr >> 63)
		map_high("MMR", base, shift, shift, max_pnode, 1);
	else
		pr_info("UV: MMR disabled\n");
}

static void map_mmioh_high(int min_pnode, int max_pnode)
{
	u32 type = uv_hub_info->hub_type;
	static const char *const off[] = { "UV: MMIOH0 disabled\n", "UV: MMIOH1 disabled\n" };

	if (type & UV2) {
		u64 mmr = uv_mmr->read_local(0x1600030);
		if (!(mmr >> 63)) {
			pr_info("UV: MMIOH disabled\n");
			return;
		}
		calc_mmioh_map(-1, min_pnode, max_pnode, 27, (mmr & GENMASK_ULL(45, 27)) >> 27, (mmr >> 46) & 0x3f);
		return;
	}
	for (int w = 0; w < 2; w++) {
		unsigned long reg = type & UV5 ? (w ? 0x474000 : 0x473000)
				    : type & UV4 ? (w ? 0x484000 : 0x483000)
				    : (w ? 0x1604000 : 0x1603000);
		u64 mmr = uv_mmr->read_local(reg);
		bool wide = type & (UV5 | UV4A);

		if (!(mmr >> 63)) {
			pr_info("%s", off[w]);
			continue;
		}
		unsigned long base = (mmr & (wide ? GENMASK_ULL(51, 26) : GENMASK_ULL(45, 26))) >> 26;
		int m_io = wide ? (mmr >> 52) & 0x3f : (mmr >> 46) & 0x3f;
		calc_mmioh_map((type & UV5 ? 0 : 2) + w, min_pnode, max_pnode, 26, base, m_io);
	}
}

void __init uv_system_init_hub(void)
{
	struct uv_hub_info_s hub_info = {};
	u32 type = uv_hub_info->hub_type;
	const char *hub = type & UV5 ? "UV500" : type & UV4 ? "UV400" : type & UV3 ? "UV300" : type & UV2 ? "UV2000/3000"
													: nullptr;
	int min_pnode = 999999, max_pnode = -1, nodeid, cpu;
	unsigned long lowmem_base, lowmem_size;

	if (!hub) {
		pr_err("UV: Unknown/unsupported UV hub\n");
		return;
	}
	pr_info("UV: Found %s hub\n", hub);

	if (type & (UV2 | UV3))
		uv_mmr->map(UV_GLOBAL_MMR32_BASE, UV_LOCAL_MMR_SIZE, false);
	uv_mmr->map(UV_LOCAL_MMR_BASE, UV_LOCAL_MMR_SIZE, false);

	uv_bios_init();
	if (decode_uv_systab() < 0) {
		pr_err("UV: Mangled UVsystab format\n");
		return;
	}
	uv_build_socket_tables();
	build_uv_gr_table();
	set_block_size();

	/* The record every hub starts from. */
	hub_info.n_val = uv_cpuid.n_skt;
	if (type & (UV4 | UV5)) {
		hub_info.m_val = 0;
		hub_info.n_lshift = 0;
	} else if (type & UV3) {
		hub_info.m_val = uv_cpuid.m_skt;
		hub_info.n_lshift = uv_mmr->read_local(0xc00028) & 0x3f;
	} else {
		hub_info.m_val = uv_cpuid.m_skt;
		hub_info.n_lshift = hub_info.m_val == 40 ? 40 : 39;
	}
	hub_info.m_shift = hub_info.m_val ? 64 - hub_info.m_val : 0;
	hub_info.gpa_shift = uv_cpuid.gpa_shift;
	hub_info.gpa_mask = hub_info.m_val ? (1UL << (hub_info.m_val + hub_info.n_val)) - 1
					   : (1UL << uv_cpuid.gpa_shift) - 1;
	hub_info.hub_revision = uv_hub_info->hub_revision;
	hub_info.hub_type = type;
	hub_info.pnode_mask = uv_cpuid.pnode_mask;
	hub_info.nasid_shift = uv_cpuid.nasid_shift;
	hub_info.min_pnode = _min_pnode;
	hub_info.min_socket = _min_socket;
	hub_info.pnode_to_socket = _pnode_to_socket;
	hub_info.socket_to_node = _socket_to_node;
	hub_info.socket_to_pnode = _socket_to_pnode;
	hub_info.gr_table_len = _gr_table_len;
	hub_info.gr_table = _gr_table;
	uv_cpuid.gnode_shift = max(uv_cpuid.gnode_shift, (u32)hub_info.n_val);
	hub_info.gnode_extra = (uv_node_id & ~((1UL << uv_cpuid.gnode_shift) - 1)) >> 1;
	if (hub_info.m_val)
		hub_info.gnode_upper = (u64)hub_info.gnode_extra << hub_info.m_val;
	if (uv_gp_table) {
		hub_info.global_mmr_base = uv_gp_table->mmr_base;
		hub_info.global_mmr_shift = uv_gp_table->mmr_shift;
		hub_info.global_gru_base = uv_gp_table->gru_base;
		hub_info.global_gru_shift = uv_gp_table->gru_shift;
		hub_info.gpa_shift = uv_gp_table->gpa_shift;
		hub_info.gpa_mask = (1UL << hub_info.gpa_shift) - 1;
	} else {
		u64 mmr = uv_mmr->read_local(type & UV5 ? 0x470090 : type & UV4 ? 0x480028 : 0x1600028);
		hub_info.global_mmr_base = mmr & ~(1ULL << 63);
		hub_info.global_mmr_shift = 26;
	}
	get_lowmem_redirect(&lowmem_base, &lowmem_size);
	hub_info.lowmem_remap_base = lowmem_base;
	hub_info.lowmem_remap_top = lowmem_size + lowmem_base;
	hub_info.apic_pnode_shift = uv_cpuid.socketid_shift;
	pr_info("UV: N:%d M:%d m_shift:%d n_lshift:%d\n", hub_info.n_val, hub_info.m_val, hub_info.m_shift,
		hub_info.n_lshift);
	pr_info("UV: gpa_mask/shift:0x%lx/%d pnode_mask:0x%x apic_pns:%d\n", (unsigned long)hub_info.gpa_mask,
		hub_info.gpa_shift, hub_info.pnode_mask, hub_info.apic_pnode_shift);
	pr_info("UV: mmr_base/shift:0x%lx/%ld\n", (unsigned long)hub_info.global_mmr_base,
		(long)hub_info.global_mmr_shift);
	if (hub_info.global_gru_base)
		pr_info("UV: gru_base/shift:0x%lx/%ld\n", (unsigned long)hub_info.global_gru_base,
			(long)hub_info.global_gru_shift);
	pr_info("UV: gnode_upper:0x%lx gnode_extra:0x%x\n", (unsigned long)hub_info.gnode_upper, hub_info.gnode_extra);

	uv_possible_blades = num_node_state(N_POSSIBLE);
	pr_info("UV: Found %d hubs, %d nodes, %d CPUs\n", uv_possible_blades, num_node_state(N_POSSIBLE),
		num_possible_cpus());
	{
		int uvtype;
		long partid, coherence, region;
		unsigned long ssn;
		u64 ticks = 0;

		if (!uv_bios_get_sn_info(0, &uvtype, &partid, &coherence, &region, &ssn))
			hub_info.coherency_domain_number = (u16)coherence;
		if (uv_bios_freq_base(BIOS_FREQ_BASE_REALTIME_CLOCK, &ticks))
			ticks = 0;
		sn_rtc_cycles_per_second = uv_rtc_cycles_per_second((long)ticks);
	}

	/* One record per blade. */
	__uv_hub_info_list = (struct uv_hub_info_s **)kcalloc(nr_node_ids, sizeof(void *), GFP_KERNEL);
	BUG_ON(!__uv_hub_info_list);
	for_each_node(nodeid) {
		struct uv_hub_info_s *new_hub;

		if (__uv_hub_info_list[nodeid]) {
			pr_err("UV: Node %d UV HUB already initialized!?\n", nodeid);
			BUG();
		}
		new_hub = nodeid ? (struct uv_hub_info_s *)kzalloc(sizeof(*new_hub), GFP_KERNEL) : &uv_hub_info_node0;
		BUG_ON(!new_hub);
		*new_hub = hub_info;
		new_hub->pnode = _node_to_pnode ? _node_to_pnode[nodeid] : 0xffff;
		new_hub->numa_blade_id = nodeid;
		new_hub->memory_nid = -1;
		new_hub->nr_possible_cpus = new_hub->nr_online_cpus = 0;
		__uv_hub_info_list[nodeid] = new_hub;
	}
	for_each_possible_cpu(cpu) {
		int apicid = x86_cpu_to_apicid[cpu];
		int pnode = apicid >> hub_info.apic_pnode_shift;
		struct uv_hub_info_s *h = __uv_hub_info_list[cpu_to_node(cpu)];

		if (_socket_to_pnode)
			pnode = _socket_to_pnode[pnode - _min_socket];
		h->nr_possible_cpus++;
		if (h->memory_nid < 0)
			h->memory_nid = cpu_to_node(cpu);
		if (h->pnode == 0xffff)
			h->pnode = pnode;
	}
	for_each_node(nodeid) {
		struct uv_hub_info_s *h = __uv_hub_info_list[nodeid];
		if (h->pnode == 0xffff)
			h->pnode = (u16)uv_memonly_pnode(h, NODE_DATA(nodeid) ? NODE_DATA(nodeid)->node_start_pfn << PAGE_SHIFT : 0);
		min_pnode = min(min_pnode, (int)h->pnode);
		max_pnode = max(max_pnode, (int)h->pnode);
		pr_info("UV: UVHUB node:%2d pn:%02x nrcpus:%d\n", nodeid, h->pnode, h->nr_possible_cpus);
	}
	pr_info("UV: min_pnode:%02x max_pnode:%02x\n", min_pnode, max_pnode);

	map_gru_high(max_pnode);
	map_mmr_high(max_pnode);
	map_mmioh_high(min_pnode, max_pnode);
	uv_cpu_init();
	uv_setup_proc_files(0);
	reboot_type = BOOT_ACPI;
}
