/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Memory counters: per-CPU signed-byte differentials folded into atomic zone,
 * node and global totals when they pass a per-CPU threshold; event counters
 * kept per CPU and summed on demand.
 */
#include <tarvo/mmzone.h>
#include <tarvo/percpu.h>
#include <tarvo/irqflags.h>

enum vm_event_item {
	PGPGIN, PGPGOUT, PSWPIN, PSWPOUT,
	PGALLOC_DMA, PGALLOC_DMA32, PGALLOC_NORMAL, PGALLOC_MOVABLE, PGALLOC_DEVICE,
	ALLOCSTALL_DMA, ALLOCSTALL_DMA32, ALLOCSTALL_NORMAL, ALLOCSTALL_MOVABLE, ALLOCSTALL_DEVICE,
	PGSCAN_SKIP_DMA, PGSCAN_SKIP_DMA32, PGSCAN_SKIP_NORMAL, PGSCAN_SKIP_MOVABLE, PGSCAN_SKIP_DEVICE,
	PGFREE, PGACTIVATE, PGDEACTIVATE, PGLAZYFREE, PGFAULT, PGMAJFAULT, PGLAZYFREED, PGREFILL, PGREUSE,
	PGSTEAL_KSWAPD, PGSTEAL_DIRECT, PGDEMOTE_KSWAPD, PGDEMOTE_DIRECT, PGSCAN_KSWAPD, PGSCAN_DIRECT,
	PGSCAN_DIRECT_THROTTLE, PGSCAN_ANON, PGSCAN_FILE, PGSTEAL_ANON, PGSTEAL_FILE, PGSCAN_ZONE_RECLAIM_FAILED,
	PGINODESTEAL, SLABS_SCANNED, KSWAPD_INODESTEAL, KSWAPD_LOW_WMARK_HIT_QUICKLY, KSWAPD_HIGH_WMARK_HIT_QUICKLY,
	PAGEOUTRUN, PGROTATED, DROP_PAGECACHE, DROP_SLAB, OOM_KILL,
	NUMA_PTE_UPDATES, NUMA_HUGE_PTE_UPDATES, NUMA_HINT_FAULTS, NUMA_HINT_FAULTS_LOCAL, NUMA_PAGE_MIGRATE,
	PGMIGRATE_SUCCESS, PGMIGRATE_FAIL, THP_MIGRATION_SUCCESS, THP_MIGRATION_FAIL, THP_MIGRATION_SPLIT,
	COMPACTMIGRATE_SCANNED, COMPACTFREE_SCANNED, COMPACTISOLATED, COMPACTSTALL, COMPACTFAIL, COMPACTSUCCESS,
	KCOMPACTD_WAKE, KCOMPACTD_MIGRATE_SCANNED, KCOMPACTD_FREE_SCANNED,
	HTLB_BUDDY_PGALLOC, HTLB_BUDDY_PGALLOC_FAIL,
	UNEVICTABLE_PGCULLED, UNEVICTABLE_PGSCANNED, UNEVICTABLE_PGRESCUED, UNEVICTABLE_PGMLOCKED,
	UNEVICTABLE_PGMUNLOCKED, UNEVICTABLE_PGCLEARED, UNEVICTABLE_PGSTRANDED,
	THP_FAULT_ALLOC, THP_FAULT_FALLBACK, THP_FAULT_FALLBACK_CHARGE, THP_COLLAPSE_ALLOC, THP_COLLAPSE_ALLOC_FAILED,
	THP_FILE_ALLOC, THP_FILE_FALLBACK, THP_FILE_FALLBACK_CHARGE, THP_FILE_MAPPED, THP_SPLIT_PAGE,
	THP_SPLIT_PAGE_FAILED, THP_DEFERRED_SPLIT_PAGE, THP_SPLIT_PMD, THP_SCAN_EXCEED_NONE_PTE,
	THP_SCAN_EXCEED_SWAP_PTE, THP_SCAN_EXCEED_SHARED_PTE, THP_SPLIT_PUD, THP_ZERO_PAGE_ALLOC,
	THP_ZERO_PAGE_ALLOC_FAILED, THP_SWPOUT, THP_SWPOUT_FALLBACK,
	BALLOON_INFLATE, BALLOON_DEFLATE, BALLOON_MIGRATE, SWAP_RA, SWAP_RA_HIT, KSM_SWPIN_COPY, COW_KSM,
	ZSWPIN, ZSWPOUT, DIRECT_MAP_LEVEL2_SPLIT, DIRECT_MAP_LEVEL3_SPLIT,
	NR_VM_EVENT_ITEMS
};
static_assert(NR_VM_EVENT_ITEMS == 110, "event items");

enum writeback_stat_item {
	NR_DIRTY_THRESHOLD,
	NR_DIRTY_BG_THRESHOLD,
	NR_VM_WRITEBACK_STAT_ITEMS,
};

#define NR_VMSTAT_ITEMS \
	((int)NR_VM_ZONE_STAT_ITEMS + (int)NR_VM_NUMA_EVENT_ITEMS + (int)NR_VM_NODE_STAT_ITEMS + \
	 (int)NR_VM_WRITEBACK_STAT_ITEMS + (int)NR_VM_EVENT_ITEMS)
extern const char *const vmstat_text[];

struct vm_event_state {
	unsigned long event[NR_VM_EVENT_ITEMS];
};
extern struct vm_event_state vm_event_states[NR_CPUS];

static inline void __count_vm_events(enum vm_event_item item, long delta)
{
	vm_event_states[smp_processor_id()].event[item] += delta;
}
static inline void count_vm_events(enum vm_event_item item, long delta)
{
	unsigned long flags;
	local_irq_save(flags);
	__count_vm_events(item, delta);
	local_irq_restore(flags);
}
static inline void count_vm_event(enum vm_event_item item) { count_vm_events(item, 1); }
static inline void __count_vm_event(enum vm_event_item item) { __count_vm_events(item, 1); }
static inline void __count_zid_vm_events_alloc(int zid, long delta)
{
	__count_vm_events((enum vm_event_item)(PGALLOC_DMA + zid), delta);
}

extern atomic64_t vm_zone_stat[NR_VM_ZONE_STAT_ITEMS];
extern atomic64_t vm_numa_event[NR_VM_NUMA_EVENT_ITEMS];
extern atomic64_t vm_node_stat[NR_VM_NODE_STAT_ITEMS];
extern int sysctl_stat_interval;
extern int sysctl_vm_numa_stat;
extern bool vm_numa_stat_key;

static inline unsigned long global_zone_page_state(enum zone_stat_item item)
{
	long x = atomic64_read(&vm_zone_stat[item]);
	return x < 0 ? 0 : (unsigned long)x;
}
static inline unsigned long global_node_page_state_pages(enum node_stat_item item)
{
	long x = atomic64_read(&vm_node_stat[item]);
	return x < 0 ? 0 : (unsigned long)x;
}
static inline unsigned long global_node_page_state(enum node_stat_item item) { return global_node_page_state_pages(item); }
static inline unsigned long zone_page_state(const struct zone *zone, enum zone_stat_item item)
{
	long x = atomic64_read(&zone->vm_stat[item]);
	return x < 0 ? 0 : (unsigned long)x;
}
/* The zone total plus every online CPU's differential. */
unsigned long zone_page_state_snapshot(struct zone *zone, enum zone_stat_item item);
static inline unsigned long global_numa_event_state(enum numa_stat_item item) { return (unsigned long)atomic64_read(&vm_numa_event[item]); }
static inline unsigned long zone_numa_event_state(const struct zone *zone, enum numa_stat_item item)
{
	return (unsigned long)atomic64_read(&zone->vm_numa_event[item]);
}
#define global_free_pages() global_zone_page_state(NR_FREE_PAGES)

static inline bool vmstat_item_print_in_thp(enum node_stat_item item)
{
	return item == NR_ANON_THPS || item == NR_FILE_THPS || item == NR_SHMEM_THPS || item == NR_SHMEM_PMDMAPPED ||
	       item == NR_FILE_PMDMAPPED;
}
static inline bool vmstat_item_in_bytes(int idx)
{
	return idx == NR_SLAB_RECLAIMABLE_B || idx == NR_SLAB_UNRECLAIMABLE_B;
}

extern "C" {
void __mod_zone_page_state(struct zone *zone, enum zone_stat_item item, long delta);
void __mod_node_page_state(struct pglist_data *pgdat, enum node_stat_item item, long delta);
void __inc_zone_state(struct zone *zone, enum zone_stat_item item);
void __dec_zone_state(struct zone *zone, enum zone_stat_item item);
void __inc_node_state(struct pglist_data *pgdat, enum node_stat_item item);
void __dec_node_state(struct pglist_data *pgdat, enum node_stat_item item);
void __inc_zone_page_state(struct page *page, enum zone_stat_item item);
void __dec_zone_page_state(struct page *page, enum zone_stat_item item);
void __inc_node_page_state(struct page *page, enum node_stat_item item);
void __dec_node_page_state(struct page *page, enum node_stat_item item);
void mod_zone_page_state(struct zone *zone, enum zone_stat_item item, long delta);
void inc_zone_page_state(struct page *page, enum zone_stat_item item);
void dec_zone_page_state(struct page *page, enum zone_stat_item item);
void mod_node_page_state(struct pglist_data *pgdat, enum node_stat_item item, int delta);
void inc_node_state(struct pglist_data *pgdat, enum node_stat_item item);
void inc_node_page_state(struct page *page, enum node_stat_item item);
void dec_node_page_state(struct page *page, enum node_stat_item item);
unsigned long node_page_state(struct pglist_data *pgdat, enum node_stat_item item);
unsigned long node_page_state_pages(struct pglist_data *pgdat, enum node_stat_item item);
unsigned long sum_zone_node_page_state(int node, enum zone_stat_item item);
unsigned long sum_zone_numa_event_state(int node, enum numa_stat_item item);
void all_vm_events(unsigned long *ret);
void refresh_zone_stat_thresholds(void);
int calculate_normal_threshold(struct zone *zone);
int calculate_pressure_threshold(struct zone *zone);
void set_pgdat_percpu_threshold(struct pglist_data *pgdat, int (*calculate)(struct zone *));
int refresh_cpu_vm_stats(bool do_pagesets);
void cpu_vm_stats_fold(int cpu);
void vm_events_fold_cpu(int cpu);
void drain_zonestat(struct zone *zone, struct per_cpu_zonestat *pzstats);
void fold_vm_numa_events(void);
void fold_vm_zone_numa_events(struct zone *zone);
void quiet_vmstat(void);
void init_mm_internals(void);
unsigned long global_dirty_limit_pages(int which);
int fragmentation_index(struct zone *zone, unsigned int order);
unsigned int extfrag_for_order(struct zone *zone, unsigned int order);
}
/* The threshold formulas, given the zone size and the number of online CPUs. */
int vmstat_normal_threshold(unsigned long managed_pages, unsigned int cpus);
int vmstat_pressure_threshold(unsigned long low, unsigned long min, unsigned int cpus);

static inline void __mod_zone_freepage_state(struct zone *zone, int nr_pages, int migratetype)
{
	__mod_zone_page_state(zone, NR_FREE_PAGES, nr_pages);
}

/* Show routines, over a sequence buffer; the /proc files call them. */
struct seq_buf;
extern "C" {
void vmstat_show_all(struct seq_buf *s);
void zoneinfo_show_all(struct seq_buf *s);
void buddyinfo_show_all(struct seq_buf *s);
void pagetypeinfo_show_all(struct seq_buf *s);
void unusable_index_show_all(struct seq_buf *s);
void extfrag_index_show_all(struct seq_buf *s);
int vmstat_stat_interval_set(int seconds);
/* Folds every online CPU's differentials now; warns about negative totals. */
int vmstat_refresh(void);
unsigned long vmstat_interval_jiffies(void);
}
