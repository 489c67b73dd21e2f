// SPDX-License-Identifier: GPL-2.0
/*
 * Counter folding and thresholds, and the reports built on the counters:
 * the vmstat, zoneinfo, buddyinfo and pagetypeinfo listings and the
 * fragmentation indexes.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/vmstat.h>
#include <tarvo/seq_buf.h>
#include <tarvo/cpumask.h>
#include <tarvo/slab.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/init.h>
#include <tarvo/smp.h>

#define HZ_JIFFIES 250
static inline u64 div_u64(u64 a, u64 b) { return a / b; }
int sysctl_stat_interval = HZ_JIFFIES;

const char *const vmstat_text[] = {
	"nr_free_pages", "nr_zone_inactive_anon", "nr_zone_active_anon", "nr_zone_inactive_file",
	"nr_zone_active_file", "nr_zone_unevictable", "nr_zone_write_pending", "nr_mlock", "nr_bounce", "nr_zspages",
	"nr_free_cma",
	"numa_hit", "numa_miss", "numa_foreign", "numa_interleave", "numa_local", "numa_other",
	"nr_inactive_anon", "nr_active_anon", "nr_inactive_file", "nr_active_file", "nr_unevictable",
	"nr_slab_reclaimable", "nr_slab_unreclaimable", "nr_isolated_anon", "nr_isolated_file", "workingset_nodes",
	"workingset_refault_anon", "workingset_refault_file", "workingset_activate_anon", "workingset_activate_file",
	"workingset_restore_anon", "workingset_restore_file", "workingset_nodereclaim", "nr_anon_pages", "nr_mapped",
	"nr_file_pages", "nr_dirty", "nr_writeback", "nr_writeback_temp", "nr_shmem", "nr_shmem_hugepages",
	"nr_shmem_pmdmapped", "nr_file_hugepages", "nr_file_pmdmapped", "nr_anon_transparent_hugepages",
	"nr_vmscan_write", "nr_vmscan_immediate_reclaim", "nr_dirtied", "nr_written", "nr_throttled_written",
	"nr_kernel_misc_reclaimable", "nr_foll_pin_acquired", "nr_foll_pin_released", "nr_kernel_stack",
	"nr_page_table_pages", "nr_sec_page_table_pages", "nr_swapcached", "pgpromote_success", "pgpromote_candidate",
	"nr_dirty_threshold", "nr_dirty_background_threshold",
	"pgpgin", "pgpgout", "pswpin", "pswpout", "pgalloc_dma", "pgalloc_dma32", "pgalloc_normal", "pgalloc_movable",
	"pgalloc_device", "allocstall_dma", "allocstall_dma32", "allocstall_normal", "allocstall_movable",
	"allocstall_device", "pgskip_dma", "pgskip_dma32", "pgskip_normal", "pgskip_movable", "pgskip_device",
	"pgfree", "pgactivate", "pgdeactivate", "pglazyfree", "pgfault", "pgmajfault", "pglazyfreed", "pgrefill",
	"pgreuse", "pgsteal_kswapd", "pgsteal_direct", "pgdemote_kswapd", "pgdemote_direct", "pgscan_kswapd",
	"pgscan_direct", "pgscan_direct_throttle", "pgscan_anon", "pgscan_file", "pgsteal_anon", "pgsteal_file",
	"zone_reclaim_failed", "pginodesteal", "slabs_scanned", "kswapd_inodesteal", "kswapd_low_wmark_hit_quickly",
	"kswapd_high_wmark_hit_quickly", "pageoutrun", "pgrotated", "drop_pagecache", "drop_slab", "oom_kill",
	"numa_pte_updates", "numa_huge_pte_updates", "numa_hint_faults", "numa_hint_faults_local",
	"numa_pages_migrated", "pgmigrate_success", "pgmigrate_fail", "thp_migration_success", "thp_migration_fail",
	"thp_migration_split", "compact_migrate_scanned", "compact_free_scanned", "compact_isolated", "compact_stall",
	"compact_fail", "compact_success", "compact_daemon_wake", "compact_daemon_migrate_scanned",
	"compact_daemon_free_scanned", "htlb_buddy_alloc_success", "htlb_buddy_alloc_fail", "unevictable_pgs_culled",
	"unevictable_pgs_scanned", "unevictable_pgs_rescued", "unevictable_pgs_mlocked", "unevictable_pgs_munlocked",
	"unevictable_pgs_cleared", "unevictable_pgs_stranded", "thp_fault_alloc", "thp_fault_fallback",
	"thp_fault_fallback_charge", "thp_collapse_alloc", "thp_collapse_alloc_failed", "thp_file_alloc",
	"thp_file_fallback", "thp_file_fallback_charge", "thp_file_mapped", "thp_split_page", "thp_split_page_failed",
	"thp_deferred_split_page", "thp_split_pmd", "thp_scan_exceed_none_pte", "thp_scan_exceed_swap_pte",
	"thp_scan_exceed_share_pte", "thp_split_pud", "thp_zero_page_alloc", "thp_zero_page_alloc_failed",
	"thp_swpout", "thp_swpout_fallback", "balloon_inflate", "balloon_deflate", "balloon_migrate", "swap_ra",
	"swap_ra_hit", "ksm_swpin_copy", "cow_ksm", "zswpin", "zswpout", "direct_map_level2_splits",
	"direct_map_level3_splits",
};
static_assert(ARRAY_SIZE(vmstat_text) == NR_VMSTAT_ITEMS, "one name per item");

/* ---- thresholds ---- */

extern "C" void refresh_zone_stat_thresholds(void)
{
	struct pglist_data *pgdat;
	struct zone *zone;
	unsigned int cpu;
	for_each_online_pgdat(pgdat)
		for_each_online_cpu(cpu)
			pgdat->per_cpu_nodestats[cpu].stat_threshold = 0;
	for_each_populated_zone(zone) {
		pgdat = zone->zone_pgdat;
		int threshold = calculate_normal_threshold(zone);
		for_each_online_cpu(cpu) {
			zone_pzstats(zone, cpu)->stat_threshold = (s8)threshold;
			s8 *pgdat_threshold = &pgdat->per_cpu_nodestats[cpu].stat_threshold;
			*pgdat_threshold = (s8)max((int)*pgdat_threshold, threshold);
		}
		unsigned long tolerate_drift = low_wmark_pages(zone) - min_wmark_pages(zone);
		unsigned long max_drift = num_online_cpus() * (unsigned long)threshold;
		if (max_drift > tolerate_drift)
			zone->percpu_drift_mark = high_wmark_pages(zone) + max_drift;
	}
}

extern "C" void set_pgdat_percpu_threshold(struct pglist_data *pgdat, int (*calculate)(struct zone *))
{
	for (int i = 0; i < pgdat->nr_zones; i++) {
		struct zone *zone = &pgdat->node_zones[i];
		if (!zone->percpu_drift_mark)
			continue;
		int threshold = calculate(zone);
		unsigned int cpu;
		for_each_online_cpu(cpu)
			zone_pzstats(zone, cpu)->stat_threshold = (s8)threshold;
	}
}

/* ---- folding ---- */

static int fold_diff(long *zone_diff, long *node_diff)
{
	int changes = 0;
	for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++)
		if (zone_diff[i]) {
			atomic64_add(zone_diff[i], &vm_zone_stat[i]);
			changes++;
		}
	for (int i = 0; i < NR_VM_NODE_STAT_ITEMS; i++)
		if (node_diff[i]) {
			atomic64_add(node_diff[i], &vm_node_stat[i]);
			changes++;
		}
	return changes;
}

static int fold_cpu(int cpu, bool do_pagesets, bool dead)
{
	struct pglist_data *pgdat;
	struct zone *zone;
	long global_zone_diff[NR_VM_ZONE_STAT_ITEMS] = {};
	long global_node_diff[NR_VM_NODE_STAT_ITEMS] = {};
	int changes = 0;

	for_each_populated_zone(zone) {
		struct per_cpu_zonestat *pzstats = zone_pzstats(zone, cpu);
		for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++) {
			long v = __atomic_exchange_n(&pzstats->vm_stat_diff[i], (s8)0, __ATOMIC_RELAXED);
			if (v) {
				atomic64_add(v, &zone->vm_stat[i]);
				global_zone_diff[i] += v;
			}
		}
		if (dead) {
			for (int i = 0; i < NR_VM_NUMA_EVENT_ITEMS; i++) {
				unsigned long v = pzstats->vm_numa_event[i];
				if (v) {
					pzstats->vm_numa_event[i] = 0;
					atomic64_add((long)v, &zone->vm_numa_event[i]);
					atomic64_add((long)v, &vm_numa_event[i]);
				}
			}
		}
		if (do_pagesets) {
			struct per_cpu_pages *pcp = zone_pcp(zone, cpu);
			if (!pcp->count)
				continue;
			/* Lists of remote CPUs age and are drained after three idle passes. */
			if (cpu != smp_processor_id() && pcp->expire && --pcp->expire == 0) {
				drain_zone_pages(zone, pcp);
				changes++;
			}
		}
	}
	for_each_online_pgdat(pgdat) {
		struct per_cpu_nodestat *p = &pgdat->per_cpu_nodestats[cpu];
		for (int i = 0; i < NR_VM_NODE_STAT_ITEMS; i++) {
			long v = __atomic_exchange_n(&p->vm_node_stat_diff[i], (s8)0, __ATOMIC_RELAXED);
			if (v) {
				atomic64_add(v, &pgdat->vm_stat[i]);
				global_node_diff[i] += v;
			}
		}
	}
	changes += fold_diff(global_zone_diff, global_node_diff);
	return changes;
}

extern "C" int refresh_cpu_vm_stats(bool do_pagesets) { return fold_cpu(smp_processor_id(), do_pagesets, false); }
extern "C" void cpu_vm_stats_fold(int cpu) { fold_cpu(cpu, false, true); }

extern "C" void vm_events_fold_cpu(int cpu)
{
	struct vm_event_state *fold_state = &vm_event_states[cpu];
	for (int i = 0; i < NR_VM_EVENT_ITEMS; i++) {
		count_vm_events((enum vm_event_item)i, (long)fold_state->event[i]);
		fold_state->event[i] = 0;
	}
}

extern "C" void drain_zonestat(struct zone *zone, struct per_cpu_zonestat *pzstats)
{
	for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++) {
		if (pzstats->vm_stat_diff[i]) {
			int v = pzstats->vm_stat_diff[i];
			pzstats->vm_stat_diff[i] = 0;
			atomic64_add(v, &zone->vm_stat[i]);
			atomic64_add(v, &vm_zone_stat[i]);
		}
	}
	for (int i = 0; i < NR_VM_NUMA_EVENT_ITEMS; i++) {
		if (pzstats->vm_numa_event[i]) {
			unsigned long v = pzstats->vm_numa_event[i];
			pzstats->vm_numa_event[i] = 0;
			atomic64_add((long)v, &zone->vm_numa_event[i]);
			atomic64_add((long)v, &vm_numa_event[i]);
		}
	}
}

extern "C" void fold_vm_zone_numa_events(struct zone *zone)
{
	unsigned long zone_numa_events[NR_VM_NUMA_EVENT_ITEMS] = {};
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		struct per_cpu_zonestat *pzstats = zone_pzstats(zone, cpu);
		for (int item = 0; item < NR_VM_NUMA_EVENT_ITEMS; item++)
			zone_numa_events[item] += __atomic_exchange_n(&pzstats->vm_numa_event[item], 0UL, __ATOMIC_RELAXED);
	}
	for (int item = 0; item < NR_VM_NUMA_EVENT_ITEMS; item++) {
		atomic64_add((long)zone_numa_events[item], &zone->vm_numa_event[item]);
		atomic64_add((long)zone_numa_events[item], &vm_numa_event[item]);
	}
}

extern "C" void fold_vm_numa_events(void)
{
	struct zone *zone;
	for_each_populated_zone(zone)
		fold_vm_zone_numa_events(zone);
}

extern "C" void quiet_vmstat(void) { refresh_cpu_vm_stats(false); }

extern "C" void all_vm_events(unsigned long *ret)
{
	unsigned int cpu;
	memset(ret, 0, NR_VM_EVENT_ITEMS * sizeof(unsigned long));
	for_each_online_cpu(cpu)
		for (int i = 0; i < NR_VM_EVENT_ITEMS; i++)
			ret[i] += vm_event_states[cpu].event[i];
}

extern "C" unsigned long sum_zone_node_page_state(int node, enum zone_stat_item item)
{
	struct zone *zones = NODE_DATA(node)->node_zones;
	unsigned long count = 0;
	for (int i = 0; i < MAX_NR_ZONES; i++)
		count += zone_page_state(zones + i, item);
	return count;
}

extern "C" unsigned long sum_zone_numa_event_state(int node, enum numa_stat_item item)
{
	struct zone *zones = NODE_DATA(node)->node_zones;
	unsigned long count = 0;
	for (int i = 0; i < MAX_NR_ZONES; i++)
		count += zone_numa_event_state(zones + i, item);
	return count;
}

/*
 * The period of the fold work. A stat_interval of zero or below would make
 * the work re-queue itself at once, forever: the period is at least one tick.
 */
extern "C" unsigned long vmstat_interval_jiffies(void)
{
	int interval = READ_ONCE(sysctl_stat_interval);
	return interval < 1 ? 1UL : (unsigned long)interval;
}

extern "C" int vmstat_stat_interval_set(int seconds)
{
	long j = (long)seconds * HZ_JIFFIES;
	if (j > INT_MAX)
		j = INT_MAX;
	if (j < INT_MIN)
		j = INT_MIN;
	WRITE_ONCE(sysctl_stat_interval, (int)j);
	return 0;
}

/* One pass of the fold work: fold this CPU's differentials, then age remote lists. */
extern "C" unsigned long vmstat_update(void)
{
	refresh_cpu_vm_stats(true);
	return vmstat_interval_jiffies();
}

static void refresh_vm_stats(void *) { refresh_cpu_vm_stats(true); }

/*
 * Folds every online CPU's differentials into the totals, each CPU folding its
 * own, and warns about totals that went negative (those that may dip below
 * zero for a while are left out).
 */
extern "C" int vmstat_refresh(void)
{
	on_each_cpu(refresh_vm_stats, nullptr, 1);
	for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++) {
		if (i == NR_ZONE_WRITE_PENDING || i == NR_FREE_CMA_PAGES)
			continue;
		long val = atomic64_read(&vm_zone_stat[i]);
		if (val < 0)
			pr_warn("%s: %s %ld\n", __func__, vmstat_text[i], val);
	}
	for (int i = 0; i < NR_VM_NODE_STAT_ITEMS; i++) {
		if (i == NR_WRITEBACK)
			continue;
		long val = atomic64_read(&vm_node_stat[i]);
		if (val < 0)
			pr_warn("%s: %s %ld\n", __func__, vmstat_text[(int)NR_VM_ZONE_STAT_ITEMS + (int)NR_VM_NUMA_EVENT_ITEMS + i], val);
	}
	return 0;
}

extern "C" unsigned long global_dirty_limit_pages(int which) { return 0; }

/* ---- fragmentation ---- */

struct contig_page_info {
	unsigned long free_pages;
	unsigned long free_blocks_total;
	unsigned long free_blocks_suitable;
};

static void fill_contig_page_info(struct zone *zone, unsigned int suitable_order, struct contig_page_info *info)
{
	info->free_pages = 0;
	info->free_blocks_total = 0;
	info->free_blocks_suitable = 0;
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		unsigned long blocks = zone->free_area[order].nr_free;
		info->free_blocks_total += blocks;
		info->free_pages += blocks << order;
		if (order >= suitable_order)
			info->free_blocks_suitable += blocks << (order - suitable_order);
	}
}

static int __fragmentation_index(unsigned int order, struct contig_page_info *info)
{
	unsigned long requested = 1UL << order;
	if (!info->free_blocks_total)
		return 0;
	if (info->free_blocks_suitable)
		return -1000;
	return (int)(1000 - ((1000 + (info->free_pages * 1000ULL / requested)) / info->free_blocks_total));
}

extern "C" unsigned int extfrag_for_order(struct zone *zone, unsigned int order)
{
	struct contig_page_info info;
	fill_contig_page_info(zone, order, &info);
	if (info.free_pages == 0)
		return 0;
	return (unsigned int)div_u64((info.free_pages - (info.free_blocks_suitable << order)) * 100, info.free_pages);
}

extern "C" int fragmentation_index(struct zone *zone, unsigned int order)
{
	struct contig_page_info info;
	if (WARN_ON_ONCE(order >= MAX_ORDER))
		return 0;
	fill_contig_page_info(zone, order, &info);
	return __fragmentation_index(order, &info);
}

static int unusable_free_index(unsigned int order, struct contig_page_info *info)
{
	if (info->free_pages == 0)
		return 1000;
	return (int)div_u64((info->free_pages - (info->free_blocks_suitable << order)) * 1000ULL, info->free_pages);
}

/* ---- the listings ---- */

typedef void (*zone_show_fn)(struct seq_buf *s, pg_data_t *pgdat, struct zone *zone);

static void walk_zones_in_node(struct seq_buf *s, pg_data_t *pgdat, bool assert_populated, bool nolock,
			       zone_show_fn print)
{
	for (struct zone *zone = pgdat->node_zones; zone - pgdat->node_zones < MAX_NR_ZONES; ++zone) {
		if (assert_populated && !populated_zone(zone))
			continue;
		unsigned long flags = 0;
		if (!nolock)
			spin_lock_irqsave(&zone->lock, flags);
		print(s, pgdat, zone);
		if (!nolock)
			spin_unlock_irqrestore(&zone->lock, flags);
	}
}

static void frag_show_print(struct seq_buf *s, pg_data_t *pgdat, struct zone *zone)
{
	seq_buf_printf(s, "Node %d, zone %8s ", pgdat->node_id, zone->name);
	for (unsigned int order = 0; order < MAX_ORDER; ++order)
		seq_buf_printf(s, "%6lu ", zone->free_area[order].nr_free);
	seq_buf_putc(s, '\n');
}

extern "C" void buddyinfo_show_all(struct seq_buf *s)
{
	pg_data_t *pgdat;
	for_each_online_pgdat(pgdat)
		walk_zones_in_node(s, pgdat, true, false, frag_show_print);
}

static void pagetypeinfo_showfree_print(struct seq_buf *s, pg_data_t *pgdat, struct zone *zone)
{
	for (int mtype = 0; mtype < MIGRATE_TYPES; mtype++) {
		seq_buf_printf(s, "Node %4d, zone %8s, type %12s ", pgdat->node_id, zone->name, migratetype_names[mtype]);
		for (unsigned int order = 0; order < MAX_ORDER; ++order) {
			struct free_area *area = &zone->free_area[order];
			unsigned long freecount = 0;
			bool overflow = false;
			struct list_head *curr;
			list_for_each(curr, &area->free_list[mtype]) {
				if (++freecount >= 100000) {
					overflow = true;
					break;
				}
			}
			seq_buf_printf(s, "%s%6lu ", overflow ? ">" : "", freecount);
			spin_unlock_irq(&zone->lock);
			spin_lock_irq(&zone->lock);
		}
		seq_buf_putc(s, '\n');
	}
}

static void pagetypeinfo_showblockcount_print(struct seq_buf *s, pg_data_t *pgdat, struct zone *zone)
{
	unsigned long count[MIGRATE_TYPES] = {};
	unsigned long start_pfn = zone->zone_start_pfn;
	unsigned long end_pfn = zone_end_pfn(zone);
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn += pageblock_nr_pages) {
		struct page *page = pfn_to_online_page(pfn);
		if (!page)
			continue;
		if (page_zone(page) != zone)
			continue;
		int mtype = get_pageblock_migratetype(page);
		if (mtype < MIGRATE_TYPES)
			count[mtype]++;
	}
	seq_buf_printf(s, "Node %d, zone %8s ", pgdat->node_id, zone->name);
	for (int mtype = 0; mtype < MIGRATE_TYPES; mtype++)
		seq_buf_printf(s, "%12lu ", count[mtype]);
	seq_buf_putc(s, '\n');
}

extern "C" void pagetypeinfo_show_all(struct seq_buf *s)
{
	pg_data_t *pgdat;
	for_each_online_pgdat(pgdat) {
		if (!node_state(pgdat->node_id, N_MEMORY))
			continue;
		seq_buf_printf(s, "Page block order: %d\n", pageblock_order);
		seq_buf_printf(s, "Pages per block:  %lu\n", pageblock_nr_pages);
		seq_buf_putc(s, '\n');
		seq_buf_printf(s, "%-43s ", "Free pages count per migrate type at order");
		for (int order = 0; order < MAX_ORDER; ++order)
			seq_buf_printf(s, "%6d ", order);
		seq_buf_putc(s, '\n');
		walk_zones_in_node(s, pgdat, true, false, pagetypeinfo_showfree_print);
		seq_buf_printf(s, "\n%-23s", "Number of blocks type ");
		for (int mtype = 0; mtype < MIGRATE_TYPES; mtype++)
			seq_buf_printf(s, "%12s ", migratetype_names[mtype]);
		seq_buf_putc(s, '\n');
		walk_zones_in_node(s, pgdat, true, false, pagetypeinfo_showblockcount_print);
	}
}

static bool is_zone_first_populated(pg_data_t *pgdat, struct zone *zone)
{
	for (int i = 0; i < MAX_NR_ZONES; i++) {
		struct zone *compare = &pgdat->node_zones[i];
		if (populated_zone(compare))
			return zone == compare;
	}
	return false;
}

static void zoneinfo_show_print(struct seq_buf *s, pg_data_t *pgdat, struct zone *zone)
{
	seq_buf_printf(s, "Node %d, zone %8s", pgdat->node_id, zone->name);
	if (is_zone_first_populated(pgdat, zone)) {
		seq_buf_printf(s, "\n  per-node stats");
		for (int i = 0; i < NR_VM_NODE_STAT_ITEMS; i++) {
			unsigned long pages = node_page_state_pages(pgdat, (enum node_stat_item)i);
			if (vmstat_item_print_in_thp((enum node_stat_item)i))
				pages /= 512;
			seq_buf_printf(s, "\n      %-12s %lu", vmstat_text[i + NR_VM_ZONE_STAT_ITEMS + NR_VM_NUMA_EVENT_ITEMS],
				       pages);
		}
	}
	seq_buf_printf(s,
		       "\n  pages free     %lu"
		       "\n        boost    %lu"
		       "\n        min      %lu"
		       "\n        low      %lu"
		       "\n        high     %lu"
		       "\n        spanned  %lu"
		       "\n        present  %lu"
		       "\n        managed  %lu"
		       "\n        cma      %lu",
		       zone_page_state(zone, NR_FREE_PAGES), zone->watermark_boost, min_wmark_pages(zone),
		       low_wmark_pages(zone), high_wmark_pages(zone), zone->spanned_pages, zone->present_pages,
		       zone_managed_pages(zone), 0UL);
	seq_buf_printf(s, "\n        protection: (%ld", zone->lowmem_reserve[0]);
	for (int i = 1; i < MAX_NR_ZONES; i++)
		seq_buf_printf(s, ", %ld", zone->lowmem_reserve[i]);
	seq_buf_printf(s, ")");
	if (!populated_zone(zone)) {
		seq_buf_putc(s, '\n');
		return;
	}
	for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++)
		seq_buf_printf(s, "\n      %-12s %lu", vmstat_text[i], zone_page_state(zone, (enum zone_stat_item)i));
	fold_vm_zone_numa_events(zone);
	for (int i = 0; i < NR_VM_NUMA_EVENT_ITEMS; i++)
		seq_buf_printf(s, "\n      %-12s %lu", vmstat_text[i + NR_VM_ZONE_STAT_ITEMS],
			       zone_numa_event_state(zone, (enum numa_stat_item)i));
	seq_buf_printf(s, "\n  pagesets");
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		struct per_cpu_pages *pcp = zone_pcp(zone, cpu);
		seq_buf_printf(s,
			       "\n    cpu: %i"
			       "\n              count: %i"
			       "\n              high:  %i"
			       "\n              batch: %i",
			       cpu, pcp->count, pcp->high, pcp->batch);
		seq_buf_printf(s, "\n  vm stats threshold: %d", zone_pzstats(zone, cpu)->stat_threshold);
	}
	seq_buf_printf(s,
		       "\n  node_unreclaimable:  %u"
		       "\n  start_pfn:           %lu",
		       pgdat->kswapd_failures >= 16, zone->zone_start_pfn);
	seq_buf_putc(s, '\n');
}

extern "C" void zoneinfo_show_all(struct seq_buf *s)
{
	pg_data_t *pgdat;
	for_each_online_pgdat(pgdat)
		walk_zones_in_node(s, pgdat, false, false, zoneinfo_show_print);
}

extern "C" void vmstat_show_all(struct seq_buf *s)
{
	unsigned long *v = (unsigned long *)kmalloc_array(NR_VMSTAT_ITEMS, sizeof(unsigned long), GFP_KERNEL);
	if (!v)
		return;
	fold_vm_numa_events();
	unsigned long *p = v;
	for (int i = 0; i < NR_VM_ZONE_STAT_ITEMS; i++)
		*p++ = global_zone_page_state((enum zone_stat_item)i);
	for (int i = 0; i < NR_VM_NUMA_EVENT_ITEMS; i++)
		*p++ = global_numa_event_state((enum numa_stat_item)i);
	for (int i = 0; i < NR_VM_NODE_STAT_ITEMS; i++) {
		*p = global_node_page_state_pages((enum node_stat_item)i);
		if (vmstat_item_print_in_thp((enum node_stat_item)i))
			*p /= 512;
		p++;
	}
	*p++ = global_dirty_limit_pages(NR_DIRTY_THRESHOLD);
	*p++ = global_dirty_limit_pages(NR_DIRTY_BG_THRESHOLD);
	all_vm_events(p);
	p[PGPGIN] /= 2;
	p[PGPGOUT] /= 2;
	for (int i = 0; i < (int)NR_VMSTAT_ITEMS; i++)
		seq_buf_printf(s, "%s %lu\n", vmstat_text[i], v[i]);
	seq_buf_puts(s, "nr_unstable 0\n");
	kfree(v);
}

static void extfrag_print(struct seq_buf *s, pg_data_t *pgdat, struct zone *zone, bool unusable)
{
	struct contig_page_info info;
	seq_buf_printf(s, "Node %d, zone %8s ", pgdat->node_id, zone->name);
	for (unsigned int order = 0; order < MAX_ORDER; ++order) {
		fill_contig_page_info(zone, order, &info);
		if (unusable) {
			int index = unusable_free_index(order, &info);
			seq_buf_printf(s, "%d.%03d ", index / 1000, index % 1000);
		} else {
			int index = __fragmentation_index(order, &info);
			seq_buf_printf(s, "%2d.%03d ", index / 1000, (index < 0 ? -index : index) % 1000);
		}
	}
	seq_buf_putc(s, '\n');
}

static void unusable_print(struct seq_buf *s, pg_data_t *pgdat, struct zone *zone) { extfrag_print(s, pgdat, zone, true); }
static void extfrag_index_print(struct seq_buf *s, pg_data_t *pgdat, struct zone *zone) { extfrag_print(s, pgdat, zone, false); }

extern "C" void unusable_index_show_all(struct seq_buf *s)
{
	pg_data_t *pgdat;
	for_each_online_pgdat(pgdat)
		if (node_state(pgdat->node_id, N_MEMORY))
			walk_zones_in_node(s, pgdat, true, false, unusable_print);
}

extern "C" void extfrag_index_show_all(struct seq_buf *s)
{
	pg_data_t *pgdat;
	for_each_online_pgdat(pgdat)
		if (node_state(pgdat->node_id, N_MEMORY))
			walk_zones_in_node(s, pgdat, true, false, extfrag_index_print);
}
