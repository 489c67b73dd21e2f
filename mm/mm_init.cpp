// SPDX-License-Identifier: GPL-2.0
/*
 * Boot-time set-up of the page allocator: zone bounds and node sizing, the
 * memory map, zone lists, watermarks and reserves, per-CPU list sizing, the
 * release of boot memory and the memory summary.
 */
#include <tarvo/kernel.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/mm.h>
#include <tarvo/memremap.h>
#include <tarvo/vmstat.h>
#include <tarvo/memblock.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/math.h>
#include <tarvo/kstrtox.h>
#include <tarvo/cmdline.h>
#include <tarvo/moduleparam.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/page_ext.h>
#include <tarvo/padata.h>
#include <tarvo/kthread.h>
#include <tarvo/completion.h>
#include <tarvo/jiffies.h>
#include <tarvo/nmi.h>
#include <tarvo/sched.h>
#include <asm/pgtable.h>
#include <tarvo/cpumask.h>
#include <tarvo/mutex.h>
#include <asm/page.h>
#include <asm/setup.h>
#include "mm/page_alloc_internal.h"

#define SMP_CACHE_BYTES 64

static unsigned long arch_zone_lowest_possible_pfn[MAX_NR_ZONES] __initdata;
static unsigned long arch_zone_highest_possible_pfn[MAX_NR_ZONES] __initdata;
static unsigned long zone_movable_pfn[MAX_NUMNODES];
static unsigned long required_kernelcore, required_kernelcore_percent;
static unsigned long required_movablecore, required_movablecore_percent;
int movable_zone;
bool mirrored_kernelcore;
bool movable_node_enabled;
unsigned long nr_kernel_pages, nr_all_pages;
static unsigned long dma_reserve;
enum zone_type policy_zone;
int min_free_kbytes = 1024;
int user_min_free_kbytes = -1;
unsigned long totalreserve_pages;
int sysctl_lowmem_reserve_ratio[MAX_NR_ZONES] = { 256, 256, 32, 0, 0 };
int sysctl_min_unmapped_ratio = 1;
int sysctl_min_slab_ratio = 5;
int percpu_pagelist_high_fraction;
int hashdist = 1;
extern "C" {
unsigned int nr_node_ids = MAX_NUMNODES;
}
bool mem_init_done;
static DEFINE_MUTEX(pcp_batch_high_lock);

static struct per_cpu_pages boot_pageset[NR_CPUS];
static struct per_cpu_zonestat boot_zonestats[NR_CPUS];
static struct per_cpu_nodestat boot_nodestats[NR_CPUS];

static int __init cmdline_parse_core(char *p, unsigned long *core, unsigned long *percent)
{
	if (!p)
		return -EINVAL;
	char *endptr;
	unsigned long long coremem = simple_strtoull(p, &endptr, 0);
	if (*endptr == '%') {
		WARN_ON(coremem > 100);
		*percent = (unsigned long)coremem;
	} else {
		coremem = memparse(p, &p);
		*core = (unsigned long)(coremem >> PAGE_SHIFT);
		*percent = 0UL;
	}
	return 0;
}

static int __init cmdline_parse_kernelcore(char *p)
{
	if (p && parse_option_str(p, "mirror")) {
		mirrored_kernelcore = true;
		return 0;
	}
	return cmdline_parse_core(p, &required_kernelcore, &required_kernelcore_percent);
}
early_param("kernelcore", cmdline_parse_kernelcore);

static int __init cmdline_parse_movablecore(char *p)
{
	return cmdline_parse_core(p, &required_movablecore, &required_movablecore_percent);
}
early_param("movablecore", cmdline_parse_movablecore);

static bool _init_on_alloc_enabled_early = true;
static bool _init_on_free_enabled_early;
static int __init early_init_on_alloc(char *buf) { return kstrtobool(buf, &_init_on_alloc_enabled_early); }
early_param("init_on_alloc", early_init_on_alloc);
static int __init early_init_on_free(char *buf) { return kstrtobool(buf, &_init_on_free_enabled_early); }
early_param("init_on_free", early_init_on_free);

static int __init set_hashdist(char *str)
{
	if (!str)
		return 0;
	hashdist = (int)simple_strtoul(str, &str, 0);
	return 1;
}
__setup("hashdist=", set_hashdist);

extern bool want_page_poisoning;

extern "C" void __init init_mem_debugging_and_hardening(void)
{
	if (want_page_poisoning) {
		_page_poisoning_enabled = true;
		if (_init_on_alloc_enabled_early || _init_on_free_enabled_early) {
			pr_info("mem auto-init: CONFIG_PAGE_POISONING is on, will take precedence over init_on_alloc and init_on_free\n");
			_init_on_alloc_enabled_early = false;
			_init_on_free_enabled_early = false;
		}
	}
	init_on_alloc = _init_on_alloc_enabled_early;
	init_on_free = _init_on_free_enabled_early;
}

/* ---- node ranges ---- */

extern "C" void get_pfn_range_for_nid(unsigned int nid, unsigned long *start_pfn, unsigned long *end_pfn)
{
	struct memblock_region *r;
	*start_pfn = -1UL;
	*end_pfn = 0;
	for_each_mem_region(r) {
		if (nid != MAX_NUMNODES && r->nid != (int)nid)
			continue;
		unsigned long s = PFN_UP(r->base), e = PFN_DOWN(r->base + r->size);
		if (s >= e)
			continue;
		*start_pfn = min(*start_pfn, s);
		*end_pfn = max(*end_pfn, e);
	}
	if (*start_pfn == -1UL)
		*start_pfn = 0;
}

extern "C" unsigned long __absent_pages_in_range(int nid, unsigned long range_start_pfn, unsigned long range_end_pfn)
{
	unsigned long nr_absent = range_end_pfn - range_start_pfn;
	struct memblock_region *r;
	for_each_mem_region(r) {
		if (nid != MAX_NUMNODES && r->nid != nid)
			continue;
		unsigned long s = clamp_val(PFN_UP(r->base), range_start_pfn, range_end_pfn);
		unsigned long e = clamp_val(PFN_DOWN(r->base + r->size), range_start_pfn, range_end_pfn);
		if (e > s)
			nr_absent -= e - s;
	}
	return nr_absent;
}

extern "C" unsigned long absent_pages_in_range(unsigned long start_pfn, unsigned long end_pfn)
{
	return __absent_pages_in_range(MAX_NUMNODES, start_pfn, end_pfn);
}

static DEFINE_SPINLOCK(early_pfn_lock);
static struct {
	unsigned long last_start, last_end;
	int last_nid;
} early_pfnnid_cache;

extern "C" int early_pfn_to_nid(unsigned long pfn)
{
	spin_lock(&early_pfn_lock);
	int nid;
	if (early_pfnnid_cache.last_start <= pfn && pfn < early_pfnnid_cache.last_end) {
		nid = early_pfnnid_cache.last_nid;
	} else {
		unsigned long start, end;
		nid = memblock_search_pfn_nid(pfn, &start, &end);
		if (nid >= 0) {
			early_pfnnid_cache.last_start = start;
			early_pfnnid_cache.last_end = end;
			early_pfnnid_cache.last_nid = nid;
		}
	}
	spin_unlock(&early_pfn_lock);
	if (nid < 0)
		nid = first_online_node;
	return nid;
}

static void __init setup_nr_node_ids(void)
{
	unsigned int highest = (unsigned int)find_last_bit(node_states[N_POSSIBLE].bits, MAX_NUMNODES);
	nr_node_ids = highest + 1;
}

/* ---- the movable zone ---- */

static void __init find_usable_zone_for_movable(void)
{
	int zone_index;
	for (zone_index = MAX_NR_ZONES - 1; zone_index >= 0; zone_index--) {
		if (zone_index == ZONE_MOVABLE)
			continue;
		if (arch_zone_highest_possible_pfn[zone_index] > arch_zone_lowest_possible_pfn[zone_index])
			break;
	}
	movable_zone = zone_index;
}

static void __init find_zone_movable_pfns_for_nodes(void)
{
	unsigned long usable_startpfn, totalpages = 0;
	unsigned long kernelcore_node, kernelcore_remaining;
	nodemask_t saved_node_state = node_states[N_MEMORY];
	struct memblock_region *r;
	int nid;

	for_each_mem_region(r) {
		unsigned long s = PFN_UP(r->base), e = PFN_DOWN(r->base + r->size);
		if (e > s) {
			totalpages += e - s;
			node_set_state(r->nid, N_MEMORY);
		}
	}
	int usable_nodes = num_node_state(N_MEMORY);

	find_usable_zone_for_movable();

	if (movable_node_enabled) {
		for_each_mem_region(r) {
			if (!(r->flags & MEMBLOCK_HOTPLUG))
				continue;
			nid = r->nid;
			usable_startpfn = PFN_DOWN(r->base);
			zone_movable_pfn[nid] = zone_movable_pfn[nid] ? min(usable_startpfn, zone_movable_pfn[nid])
								      : usable_startpfn;
		}
		goto out2;
	}

	if (mirrored_kernelcore) {
		bool mem_below_4gb_not_mirrored = false;
		for_each_mem_region(r) {
			if (r->flags & MEMBLOCK_MIRROR)
				continue;
			nid = r->nid;
			usable_startpfn = PFN_UP(r->base);
			if (usable_startpfn < 0x100000) {
				mem_below_4gb_not_mirrored = true;
				continue;
			}
			zone_movable_pfn[nid] = zone_movable_pfn[nid] ? min(usable_startpfn, zone_movable_pfn[nid])
								      : usable_startpfn;
		}
		if (mem_below_4gb_not_mirrored)
			pr_warn("This configuration results in unmirrored kernel memory.\n");
		goto out2;
	}

	if (required_kernelcore_percent)
		required_kernelcore = (unsigned long)((u64)totalpages * 100 * required_kernelcore_percent / 10000);
	if (required_movablecore_percent)
		required_movablecore = (unsigned long)((u64)totalpages * 100 * required_movablecore_percent / 10000);

	if (required_movablecore) {
		required_movablecore = roundup(required_movablecore, MAX_ORDER_NR_PAGES);
		required_movablecore = min(totalpages, required_movablecore);
		unsigned long corepages = totalpages - required_movablecore;
		required_kernelcore = max(required_kernelcore, corepages);
	}
	if (!required_kernelcore || required_kernelcore >= totalpages)
		goto out;

	usable_startpfn = arch_zone_lowest_possible_pfn[movable_zone];

restart:
	kernelcore_node = required_kernelcore / (unsigned long)usable_nodes;
	for_each_node_state(nid, N_MEMORY) {
		if (required_kernelcore < kernelcore_node)
			kernelcore_node = required_kernelcore / (unsigned long)usable_nodes;
		kernelcore_remaining = kernelcore_node;
		for_each_mem_region(r) {
			if (r->nid != nid)
				continue;
			unsigned long start_pfn = PFN_UP(r->base), end_pfn = PFN_DOWN(r->base + r->size);
			start_pfn = max(start_pfn, zone_movable_pfn[nid]);
			if (start_pfn >= end_pfn)
				continue;
			if (start_pfn < usable_startpfn) {
				unsigned long kernel_pages = min(end_pfn, usable_startpfn) - start_pfn;
				kernelcore_remaining -= min(kernel_pages, kernelcore_remaining);
				required_kernelcore -= min(kernel_pages, required_kernelcore);
				if (end_pfn <= usable_startpfn) {
					zone_movable_pfn[nid] = end_pfn;
					continue;
				}
				start_pfn = usable_startpfn;
			}
			unsigned long size_pages = end_pfn - start_pfn;
			if (size_pages > kernelcore_remaining)
				size_pages = kernelcore_remaining;
			zone_movable_pfn[nid] = start_pfn + size_pages;
			required_kernelcore -= min(required_kernelcore, size_pages);
			kernelcore_remaining -= size_pages;
			if (!kernelcore_remaining)
				break;
		}
	}
	usable_nodes--;
	if (usable_nodes && required_kernelcore > (unsigned long)usable_nodes)
		goto restart;

out2:
	for (nid = 0; nid < MAX_NUMNODES; nid++) {
		unsigned long start_pfn, end_pfn;
		zone_movable_pfn[nid] = roundup(zone_movable_pfn[nid], MAX_ORDER_NR_PAGES);
		get_pfn_range_for_nid((unsigned int)nid, &start_pfn, &end_pfn);
		if (zone_movable_pfn[nid] >= end_pfn)
			zone_movable_pfn[nid] = 0;
	}
out:
	node_states[N_MEMORY] = saved_node_state;
}

/* ---- zone sizing ---- */

static void adjust_zone_range_for_zone_movable(int nid, unsigned long zone_type, unsigned long node_end_pfn,
					       unsigned long *zone_start_pfn, unsigned long *zone_end_pfn)
{
	if (!zone_movable_pfn[nid])
		return;
	if (zone_type == ZONE_MOVABLE) {
		*zone_start_pfn = zone_movable_pfn[nid];
		*zone_end_pfn = min(node_end_pfn, arch_zone_highest_possible_pfn[movable_zone]);
	} else if (!mirrored_kernelcore && *zone_start_pfn < zone_movable_pfn[nid] &&
		   *zone_end_pfn > zone_movable_pfn[nid]) {
		*zone_end_pfn = zone_movable_pfn[nid];
	} else if (*zone_start_pfn >= zone_movable_pfn[nid]) {
		*zone_start_pfn = *zone_end_pfn;
	}
}

static unsigned long zone_spanned_pages_in_node(int nid, unsigned long zone_type, unsigned long node_start_pfn,
						unsigned long node_end_pfn, unsigned long *zone_start_pfn,
						unsigned long *zone_end_pfn)
{
	unsigned long zone_low = arch_zone_lowest_possible_pfn[zone_type];
	unsigned long zone_high = arch_zone_highest_possible_pfn[zone_type];
	if (!node_start_pfn && !node_end_pfn)
		return 0;
	*zone_start_pfn = clamp_val(node_start_pfn, zone_low, zone_high);
	*zone_end_pfn = clamp_val(node_end_pfn, zone_low, zone_high);
	adjust_zone_range_for_zone_movable(nid, zone_type, node_end_pfn, zone_start_pfn, zone_end_pfn);
	if (*zone_end_pfn < node_start_pfn || *zone_start_pfn > node_end_pfn)
		return 0;
	*zone_end_pfn = min(*zone_end_pfn, node_end_pfn);
	*zone_start_pfn = max(*zone_start_pfn, node_start_pfn);
	return *zone_end_pfn - *zone_start_pfn;
}

static unsigned long zone_absent_pages_in_node(int nid, unsigned long zone_type, unsigned long node_start_pfn,
					       unsigned long node_end_pfn)
{
	unsigned long zone_low = arch_zone_lowest_possible_pfn[zone_type];
	unsigned long zone_high = arch_zone_highest_possible_pfn[zone_type];
	if (!node_start_pfn && !node_end_pfn)
		return 0;
	unsigned long zone_start_pfn = clamp_val(node_start_pfn, zone_low, zone_high);
	unsigned long zone_end_pfn = clamp_val(node_end_pfn, zone_low, zone_high);
	adjust_zone_range_for_zone_movable(nid, zone_type, node_end_pfn, &zone_start_pfn, &zone_end_pfn);
	if (zone_end_pfn <= zone_start_pfn)
		return 0;
	unsigned long nr_absent = __absent_pages_in_range(nid, zone_start_pfn, zone_end_pfn);
	if (mirrored_kernelcore && zone_movable_pfn[nid]) {
		struct memblock_region *r;
		for_each_mem_region(r) {
			unsigned long s = clamp_val(PFN_UP(r->base), zone_start_pfn, zone_end_pfn);
			unsigned long e = clamp_val(PFN_DOWN(r->base + r->size), zone_start_pfn, zone_end_pfn);
			if (zone_type == ZONE_MOVABLE && (r->flags & MEMBLOCK_MIRROR))
				nr_absent += e - s;
			if (zone_type == ZONE_NORMAL && !(r->flags & MEMBLOCK_MIRROR))
				nr_absent += e - s;
		}
	}
	return nr_absent;
}

static void __init calculate_node_totalpages(struct pglist_data *pgdat, unsigned long node_start_pfn,
					     unsigned long node_end_pfn)
{
	unsigned long realtotalpages = 0, totalpages = 0;
	for (int i = 0; i < MAX_NR_ZONES; i++) {
		struct zone *zone = pgdat->node_zones + i;
		unsigned long zone_start_pfn = 0, zone_end_pfn = 0;
		unsigned long spanned = zone_spanned_pages_in_node(pgdat->node_id, (unsigned long)i, node_start_pfn,
								   node_end_pfn, &zone_start_pfn, &zone_end_pfn);
		unsigned long absent = zone_absent_pages_in_node(pgdat->node_id, (unsigned long)i, node_start_pfn,
								 node_end_pfn);
		unsigned long real_size = spanned - absent;
		zone->zone_start_pfn = spanned ? zone_start_pfn : 0;
		zone->spanned_pages = spanned;
		zone->present_pages = real_size;
		zone->present_early_pages = real_size;
		totalpages += spanned;
		realtotalpages += real_size;
	}
	pgdat->node_spanned_pages = totalpages;
	pgdat->node_present_pages = realtotalpages;
	pr_debug("On node %d totalpages: %lu\n", pgdat->node_id, realtotalpages);
}

static unsigned long __init calc_memmap_size(unsigned long spanned_pages, unsigned long present_pages)
{
	unsigned long pages = spanned_pages;
	if (spanned_pages > present_pages + (present_pages >> 4))
		pages = present_pages;
	return PAGE_ALIGN(pages * sizeof(struct page)) >> PAGE_SHIFT;
}

extern "C" void per_cpu_pages_init(struct per_cpu_pages *pcp, struct per_cpu_zonestat *pzstats)
{
	memset(pcp, 0, sizeof(*pcp));
	memset(pzstats, 0, sizeof(*pzstats));
	spin_lock_init(&pcp->lock);
	for (int pindex = 0; pindex < NR_PCP_LISTS; pindex++)
		INIT_LIST_HEAD(&pcp->lists[pindex]);
	pcp->high = 0;
	pcp->batch = 1;
}

static int zone_batchsize(struct zone *zone) { return zone_batchsize_for(zone_managed_pages(zone)); }

static int zone_highsize(struct zone *zone, int batch, int cpu_online)
{
	unsigned long total_pages;
	if (!percpu_pagelist_high_fraction)
		total_pages = low_wmark_pages(zone);
	else
		total_pages = zone_managed_pages(zone) / (unsigned long)percpu_pagelist_high_fraction;
	/* Node masks here list processors that are down as well: count the live ones, plus
	 * the one coming up when called on its way online. */
	unsigned int nr_split_cpus =
		cpumask_weight_and(cpumask_of_node(zone_to_nid(zone)), cpu_online_mask) + (unsigned int)cpu_online;
	if (!nr_split_cpus)
		nr_split_cpus = num_online_cpus();
	return zone_highsize_for(total_pages, batch, nr_split_cpus);
}

static void __zone_set_pageset_high_and_batch(struct zone *zone, unsigned long high, unsigned long batch)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct per_cpu_pages *pcp = zone_pcp(zone, cpu);
		WRITE_ONCE(pcp->batch, (int)batch);
		WRITE_ONCE(pcp->high, (int)high);
	}
}

extern "C" void zone_set_pageset_high_and_batch(struct zone *zone, int cpu_online)
{
	int new_batch = zone_batchsize(zone);
	int new_high = zone_highsize(zone, new_batch, cpu_online);
	if (zone->pageset_high == new_high && zone->pageset_batch == new_batch)
		return;
	zone->pageset_high = new_high;
	zone->pageset_batch = new_batch;
	__zone_set_pageset_high_and_batch(zone, (unsigned long)new_high, (unsigned long)new_batch);
}

static void zone_init_internals(struct zone *zone, enum zone_type idx, int nid, unsigned long remaining_pages)
{
	atomic64_set(&zone->managed_pages, (long)remaining_pages);
	zone->node = nid;
	zone->name = zone_names[idx];
	zone->zone_pgdat = NODE_DATA(nid);
	spin_lock_init(&zone->lock);
	seqcount_init(&zone->span_seqlock);
	zone->per_cpu_pageset = boot_pageset;
	zone->per_cpu_zonestats = boot_zonestats;
	zone->pageset_high = 0;
	zone->pageset_batch = 1;
	if (populated_zone(zone))
		pr_debug("  %s zone: %lu pages, LIFO batch:%u\n", zone->name, zone->present_pages, zone_batchsize(zone));
}

extern "C" void init_currently_empty_zone(struct zone *zone, unsigned long zone_start_pfn, unsigned long size)
{
	struct pglist_data *pgdat = zone->zone_pgdat;
	int zone_idx = zone_idx(zone) + 1;
	if (zone_idx > pgdat->nr_zones)
		pgdat->nr_zones = zone_idx;
	zone->zone_start_pfn = zone_start_pfn;
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		for (int t = 0; t < MIGRATE_TYPES; t++)
			INIT_LIST_HEAD(&zone->free_area[order].free_list[t]);
		zone->free_area[order].nr_free = 0;
	}
	zone->initialized = 1;
}

static void pgdat_init_internals(struct pglist_data *pgdat)
{
	spin_lock_init(&pgdat->node_size_lock);
	pgdat->per_cpu_nodestats = boot_nodestats;
}

static void __init free_area_init_core(struct pglist_data *pgdat)
{
	int nid = pgdat->node_id;
	pgdat_init_internals(pgdat);
	for (int j = 0; j < MAX_NR_ZONES; j++) {
		struct zone *zone = pgdat->node_zones + j;
		unsigned long size = zone->spanned_pages;
		unsigned long freesize = zone->present_pages;
		unsigned long memmap_pages = calc_memmap_size(size, freesize);
		if (freesize >= memmap_pages) {
			freesize -= memmap_pages;
			if (memmap_pages)
				pr_debug("  %s zone: %lu pages used for memmap\n", zone_names[j], memmap_pages);
		} else {
			pr_warn("  %s zone: %lu memmap pages exceeds freesize %lu\n", zone_names[j], memmap_pages, freesize);
		}
		if (j == 0 && freesize > dma_reserve) {
			freesize -= dma_reserve;
			pr_debug("  %s zone: %lu pages reserved\n", zone_names[0], dma_reserve);
		}
		nr_kernel_pages += freesize;
		nr_all_pages += freesize;
		zone_init_internals(zone, (enum zone_type)j, nid, freesize);
		if (!size)
			continue;
		init_currently_empty_zone(zone, zone->zone_start_pfn, size);
	}
}

static void __init free_area_init_node(int nid)
{
	pg_data_t *pgdat = NODE_DATA(nid);
	unsigned long start_pfn = 0, end_pfn = 0;
	WARN_ON(pgdat->nr_zones || pgdat->kswapd_highest_zoneidx);
	get_pfn_range_for_nid((unsigned int)nid, &start_pfn, &end_pfn);
	pgdat->node_id = nid;
	pgdat->node_start_pfn = start_pfn;
	pgdat->per_cpu_nodestats = nullptr;
	if (start_pfn != end_pfn)
		pr_info("Initmem setup node %d [mem %#018llx-%#018llx]\n", nid, (u64)start_pfn << PAGE_SHIFT,
			end_pfn ? ((u64)end_pfn << PAGE_SHIFT) - 1 : 0);
	else
		pr_info("Initmem setup node %d as memoryless\n", nid);
	calculate_node_totalpages(pgdat, start_pfn, end_pfn);
	pgdat->first_deferred_pfn = ULONG_MAX;
	free_area_init_core(pgdat);
}

/* The memory map: one initialised descriptor per frame of boot memory. */
static void __init_single_page(struct page *page, unsigned long pfn, unsigned long zone, int nid)
{
	memset(page, 0, sizeof(*page));
	set_page_links(page, zone, nid);
	init_page_count(page);
	page_mapcount_reset(page);
	page_cpupid_reset_last(page);
	INIT_LIST_HEAD(&page->lru);
}

/*
 * Deferral at boot: each node initialises its lower zones whole and at least
 * one section of its highest zone, up to the next section boundary; the rest
 * waits for the node's thread or for an allocation that finds the zone short.
 */
unsigned long highest_memmap_pfn;
static unsigned long defer_prev_end_pfn __initdata, defer_nr_initialised __initdata;
static struct memblock_region *mirror_cache __initdata;

static bool __init defer_init(int nid, unsigned long pfn, unsigned long end_pfn)
{
	if (early_page_ext)
		return false;
	if (defer_prev_end_pfn != end_pfn) {
		defer_prev_end_pfn = end_pfn;
		defer_nr_initialised = 0;
	}
	pg_data_t *pgdat = NODE_DATA(nid);
	if (end_pfn < pgdat_end_pfn(pgdat))
		return false;
	if (pgdat->first_deferred_pfn != ULONG_MAX)
		return true;
	defer_nr_initialised++;
	if (defer_nr_initialised > PAGES_PER_SECTION && !(pfn & (PAGES_PER_SECTION - 1))) {
		pgdat->first_deferred_pfn = pfn;
		return true;
	}
	return false;
}

/* Mirrored memory inside the movable zone's span keeps its kernel-zone pages: the end pfn to skip to, or 0. */
static unsigned long __init mirror_skip_to(unsigned long pfn)
{
	struct memblock_region *r = mirror_cache;
	if (!r || pfn >= PFN_DOWN(r->base + r->size)) {
		r = nullptr;
		struct memblock_region *it;
		for_each_mem_region(it) {
			if (pfn < PFN_DOWN(it->base + it->size)) {
				r = it;
				break;
			}
		}
		mirror_cache = r;
	}
	if (r && pfn >= PFN_DOWN(r->base) && (r->flags & MEMBLOCK_MIRROR))
		return PFN_DOWN(r->base + r->size);
	return 0;
}

extern "C" void memmap_init_range(unsigned long size, int nid, unsigned long zone, unsigned long start_pfn,
				  unsigned long zone_end_pfn, int context, void *altmap, int migratetype)
{
	unsigned long end_pfn = start_pfn + size;
	if (highest_memmap_pfn < end_pfn - 1)
		highest_memmap_pfn = end_pfn - 1;
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn++) {
		if (context == MEMINIT_EARLY) {
			if (!pfn_valid(pfn))
				continue;
			if (mirrored_kernelcore && zone == ZONE_MOVABLE) {
				unsigned long skip = mirror_skip_to(pfn);
				if (skip) {
					pfn = skip - 1;
					continue;
				}
			}
			if (defer_init(nid, pfn, zone_end_pfn))
				break;
		}
		struct page *page = pfn_to_page(pfn);
		__init_single_page(page, pfn, zone, nid);
		/* Boot pages stay reserved until released; hot-added ones until onlined. */
		__SetPageReserved(page);
		if ((pfn & (pageblock_nr_pages - 1)) == 0) {
			set_pageblock_migratetype(page, migratetype);
			if (context == MEMINIT_HOTPLUG)
				cond_resched();
		}
	}
}

/* Frames of the map that are not memory: reserved pages of the zone that follows them. */
static unsigned long __init init_unavailable_range(unsigned long spfn, unsigned long epfn, int zone, int node)
{
	unsigned long pgcnt = 0;
	for (unsigned long pfn = spfn; pfn < epfn; pfn++) {
		if (!pfn_valid(ALIGN_DOWN(pfn, pageblock_nr_pages))) {
			pfn = ALIGN_DOWN(pfn, pageblock_nr_pages) + pageblock_nr_pages - 1;
			continue;
		}
		struct page *page = pfn_to_page(pfn);
		__init_single_page(page, pfn, (unsigned long)zone, node);
		__SetPageReserved(page);
		pgcnt++;
	}
	if (pgcnt)
		pr_info("On node %d, zone %s: %lld pages in unavailable ranges\n", node, zone_names[zone], (long long)pgcnt);
	return pgcnt;
}

extern "C" bool early_page_uninitialised(unsigned long pfn)
{
	int nid = early_pfn_to_nid(pfn);
	return node_online(nid) && pfn >= NODE_DATA(nid)->first_deferred_pfn;
}

/* A deferred frame that boot memory keeps: it gets its descriptor now. */
static void __init init_reserved_page(unsigned long pfn)
{
	int nid = early_pfn_to_nid(pfn);
	pg_data_t *pgdat = NODE_DATA(nid);
	for (int zid = 0; zid < MAX_NR_ZONES; zid++) {
		if (zone_spans_pfn(&pgdat->node_zones[zid], pfn)) {
			__init_single_page(pfn_to_page(pfn), pfn, (unsigned long)zid, nid);
			return;
		}
	}
}

extern "C" void __init reserve_bootmem_region(phys_addr_t start, phys_addr_t end)
{
	for (unsigned long pfn = PFN_DOWN(start), end_pfn = PFN_UP(end); pfn < end_pfn; pfn++) {
		if (!pfn_valid(pfn))
			continue;
		if (early_page_uninitialised(pfn))
			init_reserved_page(pfn);
		struct page *page = pfn_to_page(pfn);
		/* Never mistaken for a tail page. */
		INIT_LIST_HEAD(&page->lru);
		__SetPageReserved(page);
	}
}

extern "C" void __init memblock_free_pages(struct page *page, unsigned long pfn, unsigned int order)
{
	if (early_page_uninitialised(pfn))
		return;
	__free_pages_core(page, order);
}

/*
 * Descriptors of device memory: in the device zone, pointing at their map,
 * reserved so that frame walkers leave them alone. Pages of private and
 * coherent device memory start unreferenced: their driver hands them out.
 */
static void __init_zone_device_page(struct page *page, unsigned long pfn, unsigned long zone_idx, int nid,
				    struct dev_pagemap *pgmap)
{
	__init_single_page(page, pfn, zone_idx, nid);
	__SetPageReserved(page);
	page->pgmap = pgmap;
	page->zone_device_data = nullptr;
	if (!(pfn & (pageblock_nr_pages - 1))) {
		set_pageblock_migratetype(page, MIGRATE_MOVABLE);
		cond_resched();
	}
	if (pgmap->type == MEMORY_DEVICE_PRIVATE || pgmap->type == MEMORY_DEVICE_COHERENT)
		set_page_count(page, 0);
}

/*
 * The tails of a compound device page. Every descriptor of the memory map
 * has its own memory here, so every tail is initialised; the head's fields
 * in the first tail are written once the second tail is done, which would
 * overwrite them.
 */
static void memmap_init_compound(struct page *head, unsigned long head_pfn, unsigned long zone_idx, int nid,
				 struct dev_pagemap *pgmap, unsigned long nr_pages)
{
	const unsigned int order = (unsigned int)pgmap->vmemmap_shift;
	__SetPageHead(head);
	for (unsigned long pfn = head_pfn + 1; pfn < head_pfn + nr_pages; pfn++) {
		struct page *page = pfn_to_page(pfn);
		__init_zone_device_page(page, pfn, zone_idx, nid, pgmap);
		page->mapping = (struct address_space *)TAIL_MAPPING;
		WRITE_ONCE(page->compound_head, (unsigned long)head + 1);
		page->private_ = 0;
		set_page_count(page, 0);
		if (pfn == head_pfn + 2 || (nr_pages == 2 && pfn == head_pfn + 1)) {
			head[1].compound_dtor = COMPOUND_PAGE_DTOR;
			head[1].compound_order = (unsigned char)order;
			atomic_set(&head[1].compound_mapcount, -1);
			atomic_set(&head[1].compound_pincount, 0);
			head[1].compound_nr = 1U << order;
		}
	}
}

extern "C" void memmap_init_zone_device(struct zone *zone, unsigned long start_pfn, unsigned long nr_pages,
					struct dev_pagemap *pgmap)
{
	if (WARN_ON_ONCE(!pgmap || zone_idx(zone) != ZONE_DEVICE))
		return;
	const unsigned long end_pfn = start_pfn + nr_pages;
	const unsigned long zone_idx = (unsigned long)zone_idx(zone);
	const int nid = zone_to_nid(zone);
	const unsigned long start = jiffies;
	/* The pages holding the map itself were initialised with it. */
	if (pgmap->flags & PGMAP_ALTMAP_VALID) {
		start_pfn = pgmap->altmap.base_pfn + vmem_altmap_offset(&pgmap->altmap);
		nr_pages = end_pfn - start_pfn;
	}
	const unsigned long pfns_per_compound = 1UL << pgmap->vmemmap_shift;
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn += pfns_per_compound) {
		struct page *page = pfn_to_page(pfn);
		__init_zone_device_page(page, pfn, zone_idx, nid, pgmap);
		if (pfns_per_compound > 1)
			memmap_init_compound(page, pfn, zone_idx, nid, pgmap, min(pfns_per_compound, end_pfn - pfn));
	}
	pr_info("%s initialised %lu pages in %ums\n", __func__, nr_pages, jiffies_to_msecs(jiffies - start));
}

/*
 * The boot memory map, range by range: holes before a range go to the zone
 * that follows them, the tail of the last section to the highest populated
 * zone of the last node.
 */
static void __init memmap_init(void)
{
	unsigned long hole_pfn = 0, end_pfn = 0;
	int zone_id = 0, nid = 0;
	struct memblock_region *r;
	for_each_mem_region(r) {
		unsigned long start_pfn = PFN_UP(r->base);
		end_pfn = PFN_DOWN(r->base + r->size);
		struct pglist_data *node = NODE_DATA(r->nid);
		for (int j = 0; j < MAX_NR_ZONES; j++) {
			struct zone *zone = node->node_zones + j;
			if (!populated_zone(zone))
				continue;
			unsigned long zs = clamp(start_pfn, zone->zone_start_pfn, zone_end_pfn(zone));
			unsigned long ze = clamp(end_pfn, zone->zone_start_pfn, zone_end_pfn(zone));
			if (zs < ze) {
				memmap_init_range(ze - zs, r->nid, (unsigned long)j, zs, zone_end_pfn(zone), MEMINIT_EARLY,
						  nullptr, MIGRATE_MOVABLE);
				if (hole_pfn < zs)
					init_unavailable_range(hole_pfn, zs, j, r->nid);
				hole_pfn = ze;
			}
			zone_id = j;
		}
		nid = r->nid;
	}
	end_pfn = ALIGN(end_pfn, PAGES_PER_SECTION);
	if (hole_pfn < end_pfn)
		init_unavailable_range(hole_pfn, end_pfn, zone_id, nid);
	/* Block types for the first block of every zone, even if it starts mid-block. */
	struct zone *zone;
	for_each_populated_zone(zone)
		set_pageblock_migratetype(pfn_to_page(zone->zone_start_pfn), MIGRATE_MOVABLE);
}

extern "C" void __init free_area_init(unsigned long *max_zone_pfn)
{
	unsigned long start_pfn, end_pfn;
	int i, nid;

	memset(arch_zone_lowest_possible_pfn, 0, sizeof(arch_zone_lowest_possible_pfn));
	memset(arch_zone_highest_possible_pfn, 0, sizeof(arch_zone_highest_possible_pfn));
	start_pfn = PFN_UP(memblock_start_of_DRAM());
	for (i = 0; i < MAX_NR_ZONES; i++) {
		if (i == ZONE_MOVABLE)
			continue;
		end_pfn = max(max_zone_pfn[i], start_pfn);
		arch_zone_lowest_possible_pfn[i] = start_pfn;
		arch_zone_highest_possible_pfn[i] = end_pfn;
		start_pfn = end_pfn;
	}

	memset(zone_movable_pfn, 0, sizeof(zone_movable_pfn));
	find_zone_movable_pfns_for_nodes();

	pr_info("Zone ranges:\n");
	for (i = 0; i < MAX_NR_ZONES; i++) {
		if (i == ZONE_MOVABLE)
			continue;
		pr_info("  %-8s ", zone_names[i]);
		if (arch_zone_lowest_possible_pfn[i] == arch_zone_highest_possible_pfn[i])
			pr_cont("empty\n");
		else
			pr_cont("[mem %#018llx-%#018llx]\n", (u64)arch_zone_lowest_possible_pfn[i] << PAGE_SHIFT,
				((u64)arch_zone_highest_possible_pfn[i] << PAGE_SHIFT) - 1);
	}

	pr_info("Movable zone start for each node\n");
	for (i = 0; i < MAX_NUMNODES; i++)
		if (zone_movable_pfn[i])
			pr_info("  Node %d: %#018llx\n", i, (u64)zone_movable_pfn[i] << PAGE_SHIFT);

	pr_info("Early memory node ranges\n");
	struct memblock_region *r;
	for_each_mem_region(r) {
		unsigned long s = PFN_UP(r->base), e = PFN_DOWN(r->base + r->size);
		if (s >= e)
			continue;
		pr_info("  node %3d: [mem %#018llx-%#018llx]\n", r->nid, (u64)s << PAGE_SHIFT, ((u64)e << PAGE_SHIFT) - 1);
		subsection_map_init(s, e - s);
	}

	setup_nr_node_ids();
	for_each_node(nid) {
		if (!node_online(nid)) {
			pr_info("Initializing node %d as memoryless\n", nid);
			void *pgdat = memblock_alloc(sizeof(pg_data_t), SMP_CACHE_BYTES);
			if (!pgdat) {
				pr_err("Cannot allocate %zuB for node %d.\n", sizeof(pg_data_t), nid);
				continue;
			}
			node_data[nid] = (pg_data_t *)pgdat;
			free_area_init_node(nid);
			continue;
		}
		pg_data_t *pgdat = NODE_DATA(nid);
		free_area_init_node(nid);
		if (pgdat->node_present_pages)
			node_set_state(nid, N_MEMORY);
		if (pgdat->node_zones[ZONE_DMA].present_pages || pgdat->node_zones[ZONE_DMA32].present_pages ||
		    pgdat->node_zones[ZONE_NORMAL].present_pages)
			node_set_state(nid, N_NORMAL_MEMORY);
	}
	memmap_init();
}

extern "C" void set_dma_reserve(unsigned long new_dma_reserve) { dma_reserve = new_dma_reserve; }

/* ---- zone lists ---- */

seqcount_t zonelist_update_seq;
static DEFINE_SPINLOCK(zonelist_update_lock);
static int node_load[MAX_NUMNODES];

static int build_zonerefs_node(pg_data_t *pgdat, struct zoneref *zonerefs)
{
	int nr_zones = 0;
	for (int zone_type = MAX_NR_ZONES - 1; zone_type >= 0; zone_type--) {
		struct zone *zone = pgdat->node_zones + zone_type;
		if (populated_zone(zone)) {
			zonerefs->zone = zone;
			zonerefs->zone_idx = zone_type;
			zonerefs++;
			nr_zones++;
			if (zone_type > (int)policy_zone && zone_type != ZONE_MOVABLE)
				policy_zone = (enum zone_type)zone_type;
		}
	}
	return nr_zones;
}

extern "C" int find_next_best_node(int node, nodemask_t *used_node_mask)
{
	int best_node = NUMA_NO_NODE;
	int min_val = INT_MAX;
	if (!node_isset(node, used_node_mask)) {
		node_set(node, used_node_mask);
		return node;
	}
	int n;
	for_each_node_state(n, N_MEMORY) {
		if (node_isset(n, used_node_mask))
			continue;
		int val = node_distance(node, n);
		val += (n < node);
		if (cpumask_weight(cpumask_of_node(n)))
			val += 1;
		val *= MAX_NUMNODES;
		val += node_load[n];
		if (val < min_val) {
			min_val = val;
			best_node = n;
		}
	}
	if (best_node >= 0)
		node_set(best_node, used_node_mask);
	return best_node;
}

static int node_order[MAX_NUMNODES];

static void build_zonelists(pg_data_t *pgdat)
{
	nodemask_t used_mask;
	int local_node = pgdat->node_id, prev_node = local_node, node, nr_nodes = 0;
	nodes_clear(&used_mask);
	memset(node_order, 0, sizeof(node_order));
	while ((node = find_next_best_node(local_node, &used_mask)) >= 0) {
		if (node_distance(local_node, node) != node_distance(local_node, prev_node))
			node_load[node] += 1;
		node_order[nr_nodes++] = node;
		prev_node = node;
	}
	struct zoneref *zonerefs = pgdat->node_zonelists[ZONELIST_FALLBACK]._zonerefs;
	for (int i = 0; i < nr_nodes; i++) {
		pg_data_t *node_pg = NODE_DATA(node_order[i]);
		if (!node_pg)
			continue;
		zonerefs += build_zonerefs_node(node_pg, zonerefs);
	}
	zonerefs->zone = nullptr;
	zonerefs->zone_idx = 0;

	zonerefs = pgdat->node_zonelists[ZONELIST_NOFALLBACK]._zonerefs;
	zonerefs += build_zonerefs_node(pgdat, zonerefs);
	zonerefs->zone = nullptr;
	zonerefs->zone_idx = 0;

	pr_info("Fallback order for Node %d: ", local_node);
	for (int i = 0; i < nr_nodes; i++)
		pr_cont("%d ", node_order[i]);
	pr_cont("\n");
}

static void __build_all_zonelists(pg_data_t *self)
{
	unsigned long flags;
	local_irq_save(flags);
	spin_lock(&zonelist_update_lock);
	write_seqcount_begin(&zonelist_update_seq);
	memset(node_load, 0, sizeof(node_load));
	if (self && !node_online(self->node_id)) {
		build_zonelists(self);
	} else {
		int nid;
		for_each_node(nid) {
			if (NODE_DATA(nid))
				build_zonelists(NODE_DATA(nid));
		}
	}
	write_seqcount_end(&zonelist_update_seq);
	spin_unlock(&zonelist_update_lock);
	local_irq_restore(flags);
}

extern "C" unsigned long nr_free_zone_pages(int offset)
{
	struct zoneref *z;
	struct zone *zone;
	unsigned long sum = 0;
	struct zonelist *zonelist = &NODE_DATA(numa_node_id())->node_zonelists[ZONELIST_FALLBACK];
	for_each_zone_zonelist_nodemask(zone, z, zonelist, (enum zone_type)offset, nullptr) {
		unsigned long size = zone_managed_pages(zone);
		unsigned long high = high_wmark_pages(zone);
		if (size > high)
			sum += size - high;
	}
	return sum;
}

extern "C" unsigned long nr_free_buffer_pages(void) { return nr_free_zone_pages(gfp_zone(GFP_USER)); }

extern "C" void build_all_zonelists(pg_data_t *pgdat)
{
	if (system_state == SYSTEM_BOOTING) {
		__build_all_zonelists(nullptr);
		for (int cpu = 0; cpu < NR_CPUS; cpu++)
			per_cpu_pages_init(&boot_pageset[cpu], &boot_zonestats[cpu]);
	} else {
		__build_all_zonelists(pgdat);
	}
	unsigned long vm_total_pages = nr_free_zone_pages(gfp_zone(GFP_HIGHUSER_MOVABLE));
	page_group_by_mobility_disabled = vm_total_pages < (pageblock_nr_pages * MIGRATE_TYPES);
	pr_info("Built %u zonelists, mobility grouping %s.  Total pages: %ld\n", nr_online_nodes,
		page_group_by_mobility_disabled ? "off" : "on", (long)vm_total_pages);
	pr_info("Policy zone: %s\n", zone_names[policy_zone]);
}

/* ---- per-CPU sets ---- */

static void setup_zone_pageset(struct zone *zone)
{
	/* Allocating may itself use the zone: publish the sets only once they are ready. */
	auto *pcp = (struct per_cpu_pages *)kcalloc(NR_CPUS, sizeof(struct per_cpu_pages), GFP_KERNEL);
	auto *pzstats = (struct per_cpu_zonestat *)kcalloc(NR_CPUS, sizeof(struct per_cpu_zonestat), GFP_KERNEL);
	if (!pcp || !pzstats)
		panic("%s: failed to allocate per-CPU page sets\n", __func__);
	for (int cpu = 0; cpu < NR_CPUS; cpu++)
		per_cpu_pages_init(&pcp[cpu], &pzstats[cpu]);
	unsigned long flags;
	local_irq_save(flags);
	zone->per_cpu_zonestats = pzstats;
	zone->per_cpu_pageset = pcp;
	local_irq_restore(flags);
	zone->pageset_high = zone->pageset_batch = 0;
	zone_set_pageset_high_and_batch(zone, 0);
}

extern "C" void setup_zone_pageset_hotplug(struct zone *zone) { setup_zone_pageset(zone); }

/*
 * Per-CPU lists off for a zone: every free of the zone's pages goes straight
 * to the free lists until zone_pcp_enable(), which the same task must call.
 * The limits lock stays held in between.
 */
extern "C" void zone_pcp_disable(struct zone *zone)
{
	mutex_lock(&pcp_batch_high_lock);
	__zone_set_pageset_high_and_batch(zone, 0, 1);
	__drain_all_pages(zone, true);
}

extern "C" void zone_pcp_enable(struct zone *zone)
{
	__zone_set_pageset_high_and_batch(zone, (unsigned long)zone->pageset_high, (unsigned long)zone->pageset_batch);
	mutex_unlock(&pcp_batch_high_lock);
}

/* A zone left without memory goes back to the boot sets; its counters are folded first. */
extern "C" void zone_pcp_reset(struct zone *zone)
{
	if (zone->per_cpu_pageset != boot_pageset) {
		unsigned int cpu;
		for_each_online_cpu(cpu)
			drain_zonestat(zone, zone_pzstats(zone, (int)cpu));
		struct per_cpu_pages *pcp = zone->per_cpu_pageset;
		zone->per_cpu_pageset = boot_pageset;
		kfree(pcp);
	}
	if (zone->per_cpu_zonestats != boot_zonestats) {
		struct per_cpu_zonestat *pzstats = zone->per_cpu_zonestats;
		zone->per_cpu_zonestats = boot_zonestats;
		kfree(pzstats);
	}
}

extern "C" void __init setup_per_cpu_pageset(void)
{
	struct zone *zone;
	struct pglist_data *pgdat;
	/* Pages freed through the boot sets went straight to the free lists. */
	/* The boot sets have threshold 0: every counter change was folded at once. */
	for_each_populated_zone(zone)
		setup_zone_pageset(zone);
	for (int cpu = 0; cpu < NR_CPUS; cpu++)
		memset(boot_zonestats[cpu].vm_numa_event, 0, sizeof(boot_zonestats[cpu].vm_numa_event));
	for_each_online_pgdat(pgdat) {
		struct per_cpu_nodestat *ns =
			(struct per_cpu_nodestat *)kcalloc(NR_CPUS, sizeof(struct per_cpu_nodestat), GFP_KERNEL);
		if (!ns)
			panic("%s: failed to allocate per-CPU node counters\n", __func__);
		pgdat->per_cpu_nodestats = ns;
	}
	refresh_zone_stat_thresholds();
	mem_init_done = true;
}

/* ---- watermarks ---- */

static DEFINE_SPINLOCK(wmark_lock);

static void calculate_totalreserve_pages(void)
{
	struct pglist_data *pgdat;
	unsigned long reserve_pages = 0;
	for_each_online_pgdat(pgdat) {
		pgdat->totalreserve_pages = 0;
		for (int i = 0; i < MAX_NR_ZONES; i++) {
			struct zone *zone = pgdat->node_zones + i;
			long max = 0;
			unsigned long managed_pages = zone_managed_pages(zone);
			for (int j = i; j < MAX_NR_ZONES; j++)
				if (zone->lowmem_reserve[j] > max)
					max = zone->lowmem_reserve[j];
			max += (long)high_wmark_pages(zone);
			if ((unsigned long)max > managed_pages)
				max = (long)managed_pages;
			pgdat->totalreserve_pages += (unsigned long)max;
			reserve_pages += (unsigned long)max;
		}
	}
	totalreserve_pages = reserve_pages;
}

extern "C" void setup_per_zone_lowmem_reserve(void)
{
	struct pglist_data *pgdat;
	for_each_online_pgdat(pgdat) {
		for (int i = 0; i < MAX_NR_ZONES - 1; i++) {
			struct zone *zone = &pgdat->node_zones[i];
			int ratio = sysctl_lowmem_reserve_ratio[i];
			bool clear = !ratio || !zone_managed_pages(zone);
			unsigned long managed_pages = 0;
			for (int j = i + 1; j < MAX_NR_ZONES; j++) {
				struct zone *upper_zone = &pgdat->node_zones[j];
				managed_pages += zone_managed_pages(upper_zone);
				zone->lowmem_reserve[j] = clear ? 0 : (long)(managed_pages / (unsigned long)ratio);
			}
		}
	}
	calculate_totalreserve_pages();
}

static void __setup_per_zone_wmarks(void)
{
	unsigned long pages_min = (unsigned long)(min_free_kbytes >> (PAGE_SHIFT - 10));
	unsigned long lowmem_pages = 0;
	struct zone *zone;
	unsigned long flags;
	for_each_zone(zone)
		lowmem_pages += zone_managed_pages(zone);
	for_each_zone(zone) {
		spin_lock_irqsave(&zone->lock, flags);
		zone_compute_watermarks(zone, pages_min, lowmem_pages);
		spin_unlock_irqrestore(&zone->lock, flags);
	}
	calculate_totalreserve_pages();
}

extern "C" void setup_per_zone_wmarks(void)
{
	struct zone *zone;
	spin_lock(&wmark_lock);
	__setup_per_zone_wmarks();
	spin_unlock(&wmark_lock);
	for_each_zone(zone) {
		mutex_lock(&pcp_batch_high_lock);
		if (zone->per_cpu_pageset != boot_pageset)
			zone_set_pageset_high_and_batch(zone, 0);
		mutex_unlock(&pcp_batch_high_lock);
	}
}

extern "C" void calculate_min_free_kbytes(void)
{
	unsigned long lowmem_kbytes = nr_free_buffer_pages() * (PAGE_SIZE >> 10);
	int new_min_free_kbytes = (int)int_sqrt(lowmem_kbytes * 16);
	if (new_min_free_kbytes > user_min_free_kbytes)
		min_free_kbytes = clamp_val(new_min_free_kbytes, 128, 262144);
	else
		pr_warn("min_free_kbytes is not updated to %d because user defined value %d is preferred\n",
			new_min_free_kbytes, user_min_free_kbytes);
}

static void setup_min_unmapped_ratio(void)
{
	pg_data_t *pgdat;
	struct zone *zone;
	for_each_online_pgdat(pgdat)
		pgdat->min_unmapped_pages = 0;
	for_each_zone(zone)
		zone->zone_pgdat->min_unmapped_pages += zone_managed_pages(zone) * (unsigned long)sysctl_min_unmapped_ratio / 100;
}

static void setup_min_slab_ratio(void)
{
	pg_data_t *pgdat;
	struct zone *zone;
	for_each_online_pgdat(pgdat)
		pgdat->min_slab_pages = 0;
	for_each_zone(zone)
		zone->zone_pgdat->min_slab_pages += zone_managed_pages(zone) * (unsigned long)sysctl_min_slab_ratio / 100;
}

extern "C" int init_per_zone_wmark_min(void)
{
	calculate_min_free_kbytes();
	setup_per_zone_wmarks();
	refresh_zone_stat_thresholds();
	setup_per_zone_lowmem_reserve();
	setup_min_unmapped_ratio();
	setup_min_slab_ratio();
	return 0;
}
postcore_initcall(init_per_zone_wmark_min);

/* ---- accounting and the summary ---- */

extern "C" void adjust_managed_page_count(struct page *page, long count)
{
	atomic64_add(count, &page_zone(page)->managed_pages);
	atomic64_add(count, &_totalram_pages);
}

extern "C" unsigned long free_reserved_area(void *start, void *end, int poison, const char *s)
{
	unsigned long pages = 0;
	unsigned long pos = PAGE_ALIGN((unsigned long)start), stop = (unsigned long)end & PAGE_MASK;
	for (; pos < stop; pos += PAGE_SIZE, pages++) {
		struct page *page = virt_to_page((void *)pos);
		if ((unsigned int)poison <= 0xFF)
			memset(page_address(page), poison, PAGE_SIZE);
		ClearPageReserved(page);
		init_page_count(page);
		__free_pages(page, 0);
		adjust_managed_page_count(page, 1);
	}
	if (pages && s)
		pr_info("Freeing %s memory: %ldK\n", s, pages << (PAGE_SHIFT - 10));
	return pages;
}

extern "C" char _text[], _etext[], _sdata[], _edata[], __start_rodata[], __end_rodata[], __bss_start[], __bss_stop[];
extern "C" char __init_begin[], __init_end[], _sinittext[], _einittext[];

extern "C" void __init mem_init_print_info(void)
{
	unsigned long physpages = 0, codesize, datasize, rosize, bss_size;
	unsigned long init_code_size, init_data_size;
	pg_data_t *pgdat;
	for_each_online_pgdat(pgdat)
		physpages += pgdat->node_present_pages;
	codesize = (unsigned long)(_etext - _text);
	datasize = (unsigned long)(_edata - _sdata);
	rosize = (unsigned long)(__end_rodata - __start_rodata);
	bss_size = (unsigned long)(__bss_stop - __bss_start);
	init_data_size = (unsigned long)(__init_end - __init_begin);
	init_code_size = (unsigned long)(_einittext - _sinittext);
#define adj_init_size(start, end, size, pos, adj) \
	do { \
		if (&start[0] <= &pos[0] && &pos[0] < &end[0] && size > adj) \
			size -= adj; \
	} while (0)
	adj_init_size(__init_begin, __init_end, init_data_size, _sinittext, init_code_size);
	adj_init_size(_text, _etext, codesize, _sinittext, init_code_size);
	adj_init_size(_sdata, _edata, datasize, __init_begin, init_data_size);
	adj_init_size(_text, _etext, codesize, __start_rodata, rosize);
	adj_init_size(_sdata, _edata, datasize, __start_rodata, rosize);
#undef adj_init_size
	pr_info("Memory: %luK/%luK available (%luK kernel code, %luK rwdata, %luK rodata, %luK init, %luK bss, %luK reserved, %luK cma-reserved)\n",
		nr_free_pages() << (PAGE_SHIFT - 10), physpages << (PAGE_SHIFT - 10), codesize >> 10, datasize >> 10,
		rosize >> 10, (init_data_size + init_code_size) >> 10, bss_size >> 10,
		(physpages - totalram_pages() - totalcma_pages) << (PAGE_SHIFT - 10), totalcma_pages << (PAGE_SHIFT - 10));
}

extern int after_bootmem;

extern "C" void __init mem_init(void)
{
	memblock_free_all();
	/* From now on page tables come from the page allocator. */
	after_bootmem = 1;
}

/* ---- zone contiguity ---- */

extern "C" struct page *__pageblock_pfn_to_page(unsigned long start_pfn, unsigned long end_pfn, struct zone *zone)
{
	end_pfn--;
	if (!pfn_valid(start_pfn) || !pfn_valid(end_pfn))
		return nullptr;
	struct page *start_page = pfn_to_online_page(start_pfn);
	if (!start_page)
		return nullptr;
	if (page_zone(start_page) != zone)
		return nullptr;
	struct page *end_page = pfn_to_page(end_pfn);
	if (page_zone_id(start_page) != page_zone_id(end_page))
		return nullptr;
	return start_page;
}

extern "C" void set_zone_contiguous(struct zone *zone)
{
	unsigned long block_start_pfn = zone->zone_start_pfn;
	unsigned long block_end_pfn = pageblock_end_pfn(block_start_pfn);
	for (; block_start_pfn < zone_end_pfn(zone); block_start_pfn = block_end_pfn, block_end_pfn += pageblock_nr_pages) {
		block_end_pfn = min(block_end_pfn, zone_end_pfn(zone));
		if (!__pageblock_pfn_to_page(block_start_pfn, block_end_pfn, zone))
			return;
	}
	zone->contiguous = true;
}

extern "C" void clear_zone_contiguous(struct zone *zone) { zone->contiguous = false; }

/* ---- deferred memory-map initialisation ---- */

/* While set, an allocation that finds a zone short may grow it from its node's deferred pages. */
bool deferred_pages = true;
static atomic_t pgdat_init_n_undone __initdata;
static DECLARE_COMPLETION(pgdat_init_all_done_comp);

extern "C" int deferred_page_init_max_threads(const struct cpumask *node_cpumask);

static void __init pgdat_init_report_one_done(void)
{
	if (atomic_dec_and_test(&pgdat_init_n_undone))
		complete(&pgdat_init_all_done_comp);
}

/* The next run of free boot memory of the zone that ends above pfn, start raised to pfn; ULONG_MAX twice when none. */
static bool deferred_next_range(struct zone *zone, unsigned long pfn, unsigned long *spfn, unsigned long *epfn)
{
	unsigned long s, e;
	if (memblock_next_free_pfn_range(zone_to_nid(zone), max(pfn, zone->zone_start_pfn), &s, &e) &&
	    s < zone_end_pfn(zone)) {
		*spfn = s;
		*epfn = min(e, zone_end_pfn(zone));
		return true;
	}
	*spfn = *epfn = ULONG_MAX;
	return false;
}

static unsigned long deferred_init_pages(struct zone *zone, unsigned long pfn, unsigned long end_pfn)
{
	const int nid = zone_to_nid(zone);
	const unsigned long zid = (unsigned long)zone_idx(zone);
	unsigned long nr_pages = 0;
	for (; pfn < end_pfn; pfn++) {
		if (!(pfn & (pageblock_nr_pages - 1)) && !pfn_valid(pfn)) {
			pfn += pageblock_nr_pages - 1;
			continue;
		}
		__init_single_page(pfn_to_page(pfn), pfn, zid, nid);
		nr_pages++;
	}
	return nr_pages;
}

/* An aligned page block goes to the free lists whole, anything else page by page. */
static void deferred_free_range(unsigned long pfn, unsigned long nr_pages)
{
	if (!nr_pages)
		return;
	struct page *page = pfn_to_page(pfn);
	if (nr_pages == pageblock_nr_pages && !(pfn & (pageblock_nr_pages - 1))) {
		set_pageblock_migratetype(page, MIGRATE_MOVABLE);
		__free_pages_core(page, pageblock_order);
		return;
	}
	for (unsigned long i = 0; i < nr_pages; i++, page++, pfn++) {
		if (!(pfn & (pageblock_nr_pages - 1)))
			set_pageblock_migratetype(page, MIGRATE_MOVABLE);
		__free_pages_core(page, 0);
	}
}

static void deferred_free_pages(unsigned long pfn, unsigned long end_pfn)
{
	unsigned long nr_free = 0;
	for (; pfn < end_pfn; pfn++) {
		const bool block_start = !(pfn & (pageblock_nr_pages - 1));
		if (block_start && !pfn_valid(pfn)) {
			deferred_free_range(pfn - nr_free, nr_free);
			nr_free = 0;
		} else if (block_start) {
			deferred_free_range(pfn - nr_free, nr_free);
			nr_free = 1;
		} else {
			nr_free++;
		}
	}
	deferred_free_range(pfn - nr_free, nr_free);
}

/*
 * One step of at most one largest block: every descriptor up to the next
 * order-10 boundary is initialised before any of those pages is freed, so
 * that merging never looks at an uninitialised descriptor. The cursor
 * [*start_pfn, *end_pfn) moves to where the next step begins.
 */
static unsigned long deferred_init_maxorder(struct zone *zone, unsigned long *start_pfn, unsigned long *end_pfn)
{
	const unsigned long mo_pfn = ALIGN(*start_pfn + 1, MAX_ORDER_NR_PAGES);
	unsigned long spfn = *start_pfn, epfn = *end_pfn, nr_pages = 0;

	while (*start_pfn < *end_pfn && *start_pfn < mo_pfn) {
		nr_pages += deferred_init_pages(zone, *start_pfn, min(mo_pfn, *end_pfn));
		if (mo_pfn < *end_pfn) {
			*start_pfn = mo_pfn;
			break;
		}
		deferred_next_range(zone, *end_pfn, start_pfn, end_pfn);
	}
	while (spfn < epfn && spfn < mo_pfn) {
		deferred_free_pages(spfn, min(mo_pfn, epfn));
		if (mo_pfn <= epfn)
			break;
		deferred_next_range(zone, epfn, &spfn, &epfn);
	}
	return nr_pages;
}

static void __init deferred_init_memmap_chunk(unsigned long start_pfn, unsigned long end_pfn, void *arg)
{
	auto *zone = (struct zone *)arg;
	unsigned long spfn, epfn;
	deferred_next_range(zone, start_pfn, &spfn, &epfn);
	while (spfn < end_pfn) {
		deferred_init_maxorder(zone, &spfn, &epfn);
		cond_resched();
	}
}

static int __init deferred_init_memmap(void *data)
{
	auto *pgdat = (pg_data_t *)data;
	const struct cpumask *cpumask = cpumask_of_node(pgdat->node_id);
	const unsigned long start = jiffies;
	unsigned long spfn, epfn, flags;

	/* Local memory is initialised by the node's own processors. */
	if (cpumask_intersects(cpumask, cpu_online_mask))
		set_cpus_allowed_ptr(current, cpumask);

	spin_lock_irqsave(&pgdat->node_size_lock, flags);
	const unsigned long first_init_pfn = pgdat->first_deferred_pfn;
	if (first_init_pfn == ULONG_MAX) {
		spin_unlock_irqrestore(&pgdat->node_size_lock, flags);
		pgdat_init_report_one_done();
		return 0;
	}
	BUG_ON(first_init_pfn < pgdat->node_start_pfn);
	BUG_ON(first_init_pfn > pgdat_end_pfn(pgdat));
	/* From here the zone no longer grows on demand: the rest is ours. */
	pgdat->first_deferred_pfn = ULONG_MAX;
	spin_unlock_irqrestore(&pgdat->node_size_lock, flags);

	int zid;
	for (zid = 0; zid < MAX_NR_ZONES; zid++)
		if (first_init_pfn < zone_end_pfn(&pgdat->node_zones[zid]))
			break;
	struct zone *zone = &pgdat->node_zones[min(zid, MAX_NR_ZONES - 1)];
	if (deferred_next_range(zone, first_init_pfn, &spfn, &epfn)) {
		const int max_threads = deferred_page_init_max_threads(cpumask);
		while (spfn < epfn) {
			const unsigned long epfn_align = ALIGN(epfn, PAGES_PER_SECTION);
			struct padata_mt_job job = {
				.thread_fn = deferred_init_memmap_chunk,
				.fn_arg = zone,
				.start = spfn,
				.size = epfn_align - spfn,
				.align = PAGES_PER_SECTION,
				.min_chunk = PAGES_PER_SECTION,
				.max_threads = max_threads,
			};
			padata_do_multithreaded(&job);
			deferred_next_range(zone, epfn_align, &spfn, &epfn);
		}
	}
	/* Only the highest populated zone of a node is deferred. */
	WARN_ON(zid + 1 < MAX_NR_ZONES && populated_zone(&pgdat->node_zones[zid + 1]));
	pr_info("node %d deferred pages initialised in %ums\n", pgdat->node_id, jiffies_to_msecs(jiffies - start));
	pgdat_init_report_one_done();
	return 0;
}

/*
 * An allocation found the zone short: initialise and free whole sections
 * of its node's deferred pages, at least enough for the request, before the
 * node's thread takes over. True when the zone may now have pages.
 */
static bool deferred_grow_zone(struct zone *zone, unsigned int order)
{
	const unsigned long nr_pages_needed = ALIGN(1UL << order, PAGES_PER_SECTION);
	pg_data_t *pgdat = zone->zone_pgdat;
	const unsigned long first_deferred_pfn = READ_ONCE(pgdat->first_deferred_pfn);
	unsigned long spfn, epfn, flags, nr_pages = 0;

	/* Only the zone that ends with its node has deferred pages. */
	if (zone_end_pfn(zone) != pgdat_end_pfn(pgdat))
		return false;

	spin_lock_irqsave(&pgdat->node_size_lock, flags);
	/* Another caller grew the zone meanwhile. */
	if (first_deferred_pfn != pgdat->first_deferred_pfn) {
		spin_unlock_irqrestore(&pgdat->node_size_lock, flags);
		return true;
	}
	if (!deferred_next_range(zone, first_deferred_pfn, &spfn, &epfn)) {
		pgdat->first_deferred_pfn = ULONG_MAX;
		spin_unlock_irqrestore(&pgdat->node_size_lock, flags);
		/* Retry once, if nothing was deferred any more before. */
		return first_deferred_pfn != ULONG_MAX;
	}
	while (spfn < epfn) {
		const unsigned long section_start = spfn;
		nr_pages += deferred_init_maxorder(zone, &spfn, &epfn);
		touch_nmi_watchdog();
		/* Whole sections: keep on while still inside the one begun. */
		if ((section_start ^ spfn) < PAGES_PER_SECTION)
			continue;
		if (nr_pages >= nr_pages_needed)
			break;
	}
	pgdat->first_deferred_pfn = spfn;
	spin_unlock_irqrestore(&pgdat->node_size_lock, flags);
	return nr_pages > 0;
}

extern "C" bool _deferred_grow_zone(struct zone *zone, unsigned int order)
{
	return deferred_grow_zone(zone, order);
}

/*
 * All memory goes to the buddy allocator: one thread per node initialises
 * and frees what was deferred at boot, and the caller waits for all of
 * them; a node whose thread cannot be started is done here.
 */
extern "C" void __init page_alloc_init_late(void)
{
	int nid;
	atomic_set(&pgdat_init_n_undone, num_node_state(N_MEMORY));
	for_each_node_state(nid, N_MEMORY) {
		struct task_struct *t = kthread_run(deferred_init_memmap, NODE_DATA(nid), "pgdatinit%d", nid);
		if (IS_ERR(t)) {
			pr_warn("pgdatinit%d: thread not started (%ld), initialising here\n", nid, PTR_ERR(t));
			deferred_init_memmap(NODE_DATA(nid));
		}
	}
	wait_for_completion(&pgdat_init_all_done_comp);
	WRITE_ONCE(deferred_pages, false);

	for_each_node_state(nid, N_MEMORY)
		shuffle_free_memory(NODE_DATA(nid));
	struct zone *zone;
	for_each_populated_zone(zone)
		set_zone_contiguous(zone);
}

static int page_alloc_cpu_online(unsigned int cpu)
{
	struct zone *zone;
	for_each_populated_zone(zone) {
		mutex_lock(&pcp_batch_high_lock);
		zone_set_pageset_high_and_batch(zone, 1);
		mutex_unlock(&pcp_batch_high_lock);
	}
	return 0;
}

static int page_alloc_cpu_dead(unsigned int cpu)
{
	struct zone *zone;
	/* The processor has stopped: its lists and counters can be taken over. */
	for_each_populated_zone(zone)
		drain_pages_zone(cpu, zone);
	vm_events_fold_cpu((int)cpu);
	cpu_vm_stats_fold((int)cpu);
	/* It has left its node's mask already, so the others' share grows. */
	for_each_populated_zone(zone) {
		mutex_lock(&pcp_batch_high_lock);
		zone_set_pageset_high_and_batch(zone, 0);
		mutex_unlock(&pcp_batch_high_lock);
	}
	return 0;
}

extern "C" void __init page_alloc_init(void)
{
	if (num_node_state(N_MEMORY) == 1)
		hashdist = 0;
	int ret = cpuhp_setup_state_nocalls(CPUHP_PAGE_ALLOC, "mm/page_alloc:pcp", page_alloc_cpu_online,
					    page_alloc_cpu_dead);
	WARN_ON(ret < 0);
}

/* ---- node and zone iteration ---- */

struct pglist_data *first_online_pgdat(void) { return NODE_DATA(first_online_node); }

struct pglist_data *next_online_pgdat(struct pglist_data *pgdat)
{
	int nid = next_node(pgdat->node_id, &node_states[N_ONLINE]);
	if (nid >= MAX_NUMNODES)
		return nullptr;
	return NODE_DATA(nid);
}

struct zone *next_zone(struct zone *zone)
{
	pg_data_t *pgdat = zone->zone_pgdat;
	if (zone < pgdat->node_zones + MAX_NR_ZONES - 1)
		return zone + 1;
	pgdat = next_online_pgdat(pgdat);
	return pgdat ? pgdat->node_zones : nullptr;
}
