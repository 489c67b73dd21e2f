// SPDX-License-Identifier: GPL-2.0
/*
 * Memory hot plug: physical ranges that appear and disappear while the
 * system runs. Adding claims the range, has the architecture map it and
 * create its sections and memory map, and creates its memory blocks;
 * onlining hands a block's pages to a zone and to the buddy allocator;
 * offlining isolates a block, migrates what is movable out of it and takes
 * its free pages back; removing undoes the adding.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/mm.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/page_isolation.h>
#include <tarvo/migrate.h>
#include <tarvo/compaction.h>
#include <tarvo/vmstat.h>
#include <tarvo/ioport.h>
#include <tarvo/notifier.h>
#include <tarvo/rwsem.h>
#include <tarvo/mutex.h>
#include <tarvo/cpu.h>
#include <tarvo/sched.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/moduleparam.h>
#include <tarvo/ratelimit.h>
#include <tarvo/errno.h>
#include <tarvo/sprintf.h>
#include <tarvo/jiffies.h>
#include <asm/page.h>
#include <asm/pgtable.h>

extern u64 __default_kernel_pte_mask;

#define IORESOURCE_SYSTEM_RAM (IORESOURCE_MEM | IORESOURCE_SYSRAM)
#define IORESOURCE_SYSRAM_DRIVER_MANAGED 0x02000000

int mhp_default_online_type = MMOP_OFFLINE;
bool memmap_on_memory;
int online_policy = ONLINE_POLICY_CONTIG_ZONES;
unsigned int auto_movable_ratio = 301;
bool auto_movable_numa_aware = true;
extern bool movable_node_enabled;

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "memory_hotplug."
module_param(memmap_on_memory, bool, 0444);
module_param(auto_movable_ratio, uint, 0644);
module_param(auto_movable_numa_aware, bool, 0644);

static const char *const online_policy_to_str[] = { "contig-zones", "auto-movable" };

static int set_online_policy(const char *val, const struct kernel_param *kp)
{
	for (int i = 0; i < (int)ARRAY_SIZE(online_policy_to_str); i++) {
		size_t n = strlen(online_policy_to_str[i]);
		if (!strncmp(val, online_policy_to_str[i], n) && (!val[n] || (val[n] == '\n' && !val[n + 1]))) {
			*(int *)kp->arg = i;
			return 0;
		}
	}
	return -EINVAL;
}

static int get_online_policy(char *buffer, const struct kernel_param *kp)
{
	return sprintf(buffer, "%s\n", online_policy_to_str[*(int *)kp->arg]);
}

static const struct kernel_param_ops online_policy_ops = {
	.set = set_online_policy,
	.get = get_online_policy,
};
module_param_cb(online_policy, &online_policy_ops, &online_policy, 0644);

static const char *const online_type_to_str[] = { "offline", "online", "online_kernel", "online_movable" };

extern "C" int mhp_online_type_from_str(const char *str)
{
	for (int i = 0; i < (int)ARRAY_SIZE(online_type_to_str); i++)
		if (!strcmp(str, online_type_to_str[i]))
			return i;
	return -EINVAL;
}

static int __init setup_memhp_default_state(char *str)
{
	int online_type = mhp_online_type_from_str(str);
	if (online_type >= 0)
		mhp_default_online_type = online_type;
	return 1;
}
__setup("memhp_default_state=", setup_memhp_default_state);

/* ---- the hot-plug lock ---- */

static DECLARE_RWSEM(mem_hotplug_lock);

extern "C" void get_online_mems(void) { down_read(&mem_hotplug_lock); }
extern "C" void put_online_mems(void) { up_read(&mem_hotplug_lock); }

extern "C" void mem_hotplug_begin(void)
{
	cpus_read_lock();
	down_write(&mem_hotplug_lock);
}

extern "C" void mem_hotplug_done(void)
{
	up_write(&mem_hotplug_lock);
	cpus_read_unlock();
}

/* ---- the online-page callback ---- */

static online_page_callback_t online_page_callback = generic_online_page;
static DEFINE_MUTEX(online_page_callback_lock);

extern "C" void generic_online_page(struct page *page, unsigned int order)
{
	__free_pages_core(page, order);
	atomic64_add(1L << order, &_totalram_pages);
}

extern "C" int set_online_page_callback(online_page_callback_t callback)
{
	int rc = -EINVAL;
	get_online_mems();
	mutex_lock(&online_page_callback_lock);
	if (online_page_callback == generic_online_page) {
		online_page_callback = callback;
		rc = 0;
	}
	mutex_unlock(&online_page_callback_lock);
	put_online_mems();
	return rc;
}

extern "C" int restore_online_page_callback(online_page_callback_t callback)
{
	int rc = -EINVAL;
	get_online_mems();
	mutex_lock(&online_page_callback_lock);
	if (online_page_callback == callback) {
		online_page_callback = generic_online_page;
		rc = 0;
	}
	mutex_unlock(&online_page_callback_lock);
	put_online_mems();
	return rc;
}

/* ---- the pluggable range ---- */

extern "C" struct range mhp_get_pluggable_range(bool need_mapping)
{
	const u64 max_phys = (1ULL << MAX_PHYSMEM_BITS) - 1;
	struct range mhp_range;
	if (need_mapping) {
		/* The direct map reaches every physical address the memory model knows. */
		mhp_range.start = 0;
		mhp_range.end = max_phys;
	} else {
		mhp_range.start = 0;
		mhp_range.end = max_phys;
	}
	return mhp_range;
}

extern "C" bool mhp_range_allowed(u64 start, u64 size, bool need_mapping)
{
	struct range mhp_range = mhp_get_pluggable_range(need_mapping);
	u64 end = start + size;
	if (start < end && start >= mhp_range.start && (end - 1) <= mhp_range.end)
		return true;
	pr_warn("Hotplug memory [%#llx-%#llx] exceeds maximum addressable range [%#llx-%#llx]\n", start, end,
		mhp_range.start, mhp_range.end);
	return false;
}

extern "C" bool mhp_supports_memmap_on_memory(unsigned long size)
{
	unsigned long nr_vmemmap_pages = size / PAGE_SIZE;
	unsigned long vmemmap_size = nr_vmemmap_pages * sizeof(struct page);
	unsigned long remaining_size = size - vmemmap_size;
	return memmap_on_memory && size == memory_block_size_bytes() && IS_ALIGNED(vmemmap_size, PMD_SIZE) &&
	       IS_ALIGNED(remaining_size, PMD_SIZE);
}

/* ---- sections ---- */

static int check_pfn_span(unsigned long pfn, unsigned long nr_pages, const char *reason)
{
	if (!IS_ALIGNED(pfn, PAGES_PER_SUBSECTION) || !IS_ALIGNED(nr_pages, PAGES_PER_SUBSECTION)) {
		WARN(1, "Misaligned %s start: %#lx end: #%lx\n", reason, pfn, pfn + nr_pages - 1);
		return -EINVAL;
	}
	return 0;
}

extern "C" int __add_pages(int nid, unsigned long pfn, unsigned long nr_pages, struct mhp_params *params)
{
	const unsigned long end_pfn = pfn + nr_pages;
	struct vmem_altmap *altmap = params->altmap;
	if (WARN_ON_ONCE(!params->pgprot))
		return -EINVAL;
	if (altmap) {
		if (altmap->base_pfn != pfn || vmem_altmap_offset(altmap) > nr_pages) {
			pr_warn_once("memory add fail, invalid altmap\n");
			return -EINVAL;
		}
		altmap->alloc = 0;
	}
	int err = check_pfn_span(pfn, nr_pages, "add");
	if (err)
		return err;
	for (; pfn < end_pfn; pfn += PAGES_PER_SECTION - (pfn & ~PAGE_SECTION_MASK)) {
		unsigned long cur_nr_pages = min(end_pfn - pfn, PAGES_PER_SECTION - (pfn & ~PAGE_SECTION_MASK));
		err = sparse_add_section(nid, pfn, cur_nr_pages, altmap);
		if (err)
			break;
		cond_resched();
	}
	return err;
}

extern "C" void __remove_pages(unsigned long pfn, unsigned long nr_pages, struct vmem_altmap *altmap)
{
	const unsigned long end_pfn = pfn + nr_pages;
	if (check_pfn_span(pfn, nr_pages, "__remove_pages"))
		return;
	for (; pfn < end_pfn; pfn += PAGES_PER_SECTION - (pfn & ~PAGE_SECTION_MASK)) {
		unsigned long cur_nr_pages = min(end_pfn - pfn, PAGES_PER_SECTION - (pfn & ~PAGE_SECTION_MASK));
		cond_resched();
		if (WARN_ON_ONCE(!valid_section(__pfn_to_section(pfn))))
			continue;
		sparse_remove_section(pfn, cur_nr_pages, altmap);
		altmap = nullptr;	/* only the first piece holds the memory map on memory */
	}
}

/* ---- zones ---- */

static void resize_zone_range(struct zone *zone, unsigned long start_pfn, unsigned long nr_pages)
{
	unsigned long old_end_pfn = zone_end_pfn(zone);
	if (zone_is_empty(zone) || start_pfn < zone->zone_start_pfn)
		zone->zone_start_pfn = start_pfn;
	zone->spanned_pages = max(start_pfn + nr_pages, old_end_pfn) - zone->zone_start_pfn;
}

static void resize_pgdat_range(struct pglist_data *pgdat, unsigned long start_pfn, unsigned long nr_pages)
{
	unsigned long old_end_pfn = pgdat_end_pfn(pgdat);
	if (!pgdat->node_spanned_pages || start_pfn < pgdat->node_start_pfn)
		pgdat->node_start_pfn = start_pfn;
	pgdat->node_spanned_pages = max(start_pfn + nr_pages, old_end_pfn) - pgdat->node_start_pfn;
}

extern "C" void move_pfn_range_to_zone(struct zone *zone, unsigned long start_pfn, unsigned long nr_pages,
				       struct vmem_altmap *altmap, int migratetype)
{
	struct pglist_data *pgdat = zone->zone_pgdat;
	int nid = pgdat->node_id;
	clear_zone_contiguous(zone);
	if (zone_is_empty(zone))
		init_currently_empty_zone(zone, start_pfn, nr_pages);
	resize_zone_range(zone, start_pfn, nr_pages);
	resize_pgdat_range(pgdat, start_pfn, nr_pages);
	memmap_init_range(nr_pages, nid, (unsigned long)zone_idx(zone), start_pfn, 0, MEMINIT_HOTPLUG, altmap,
			  migratetype);
	set_zone_contiguous(zone);
}

/* The first frame in [start, end), a page block at a time, that is online and in zone. */
static unsigned long find_smallest_section_pfn(int nid, struct zone *zone, unsigned long start_pfn,
					       unsigned long end_pfn)
{
	for (; start_pfn < end_pfn; start_pfn += pageblock_nr_pages) {
		struct page *page = pfn_to_online_page(start_pfn);
		if (!page || page_to_nid(page) != nid || page_zone(page) != zone)
			continue;
		return start_pfn;
	}
	return 0;
}

static unsigned long find_biggest_section_pfn(int nid, struct zone *zone, unsigned long start_pfn,
					      unsigned long end_pfn)
{
	unsigned long pfn = end_pfn - 1;
	for (; pfn >= start_pfn; pfn -= pageblock_nr_pages) {
		struct page *page = pfn_to_online_page(pfn);
		if (page && page_to_nid(page) == nid && page_zone(page) == zone)
			return pfn;
		if (pfn < pageblock_nr_pages)
			break;
	}
	return 0;
}

static void shrink_zone_span(struct zone *zone, unsigned long start_pfn, unsigned long end_pfn)
{
	int nid = zone_to_nid(zone);
	if (zone->zone_start_pfn == start_pfn) {
		unsigned long pfn = find_smallest_section_pfn(nid, zone, end_pfn, zone_end_pfn(zone));
		if (pfn) {
			zone->spanned_pages = zone_end_pfn(zone) - pfn;
			zone->zone_start_pfn = pfn;
		} else {
			zone->zone_start_pfn = 0;
			zone->spanned_pages = 0;
		}
	} else if (zone_end_pfn(zone) == end_pfn) {
		unsigned long pfn = find_biggest_section_pfn(nid, zone, zone->zone_start_pfn, start_pfn);
		if (pfn) {
			zone->spanned_pages = pfn - zone->zone_start_pfn + 1;
		} else {
			zone->zone_start_pfn = 0;
			zone->spanned_pages = 0;
		}
	}
}

static void update_pgdat_span(struct pglist_data *pgdat)
{
	unsigned long node_start_pfn = 0, node_end_pfn = 0;
	for (struct zone *zone = pgdat->node_zones; zone < pgdat->node_zones + MAX_NR_ZONES; zone++) {
		unsigned long end_pfn = zone_end_pfn(zone);
		if (!zone->spanned_pages)
			continue;
		if (!node_end_pfn) {
			node_start_pfn = zone->zone_start_pfn;
			node_end_pfn = end_pfn;
			continue;
		}
		node_end_pfn = max(node_end_pfn, end_pfn);
		node_start_pfn = min(node_start_pfn, zone->zone_start_pfn);
	}
	pgdat->node_start_pfn = node_start_pfn;
	pgdat->node_spanned_pages = node_end_pfn - node_start_pfn;
}

extern "C" void remove_pfn_range_from_zone(struct zone *zone, unsigned long start_pfn, unsigned long nr_pages)
{
	const unsigned long end_pfn = start_pfn + nr_pages;
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn += PAGES_PER_SECTION)
		cond_resched();
	if (zone_idx(zone) == ZONE_DEVICE)
		return;
	clear_zone_contiguous(zone);
	shrink_zone_span(zone, start_pfn, start_pfn + nr_pages);
	update_pgdat_span(zone->zone_pgdat);
	set_zone_contiguous(zone);
}

extern "C" void adjust_present_page_count(struct page *page, struct memory_group *group, long nr_pages)
{
	struct zone *zone = page_zone(page);
	const bool movable = zone_idx(zone) == ZONE_MOVABLE;
	if (early_section(__pfn_to_section(page_to_pfn(page))))
		zone->present_early_pages += (unsigned long)nr_pages;
	zone->present_pages += (unsigned long)nr_pages;
	zone->zone_pgdat->node_present_pages += (unsigned long)nr_pages;
	if (group && movable)
		group->present_movable_pages += (unsigned long)nr_pages;
	else if (group && !movable)
		group->present_kernel_pages += (unsigned long)nr_pages;
}

extern "C" int mhp_init_memmap_on_memory(unsigned long pfn, unsigned long nr_pages, struct zone *zone)
{
	unsigned long end_pfn = pfn + nr_pages;
	move_pfn_range_to_zone(zone, pfn, nr_pages, nullptr, MIGRATE_UNMOVABLE);
	for (unsigned long i = 0; i < nr_pages; i++)
		set_bit(PG_vmemmap_self_hosted, &pfn_to_page(pfn + i)->flags);
	if (nr_pages >= PAGES_PER_SECTION)
		online_mem_sections(pfn, ALIGN_DOWN(end_pfn, PAGES_PER_SECTION));
	return 0;
}

extern "C" void mhp_deinit_memmap_on_memory(unsigned long pfn, unsigned long nr_pages)
{
	unsigned long end_pfn = pfn + nr_pages;
	if (nr_pages >= PAGES_PER_SECTION)
		offline_mem_sections(pfn, ALIGN_DOWN(end_pfn, PAGES_PER_SECTION));
	remove_pfn_range_from_zone(page_zone(pfn_to_page(pfn)), pfn, nr_pages);
}

/* ---- zone choice ---- */

static bool zone_intersects(struct zone *zone, unsigned long start_pfn, unsigned long nr_pages)
{
	if (zone_is_empty(zone))
		return false;
	return start_pfn < zone_end_pfn(zone) && start_pfn + nr_pages > zone->zone_start_pfn;
}

static struct zone *default_kernel_zone_for_pfn(int nid, unsigned long start_pfn, unsigned long nr_pages)
{
	struct pglist_data *pgdat = NODE_DATA(nid);
	for (int zid = 0; zid < ZONE_NORMAL; zid++) {
		struct zone *zone = &pgdat->node_zones[zid];
		if (zone_intersects(zone, start_pfn, nr_pages))
			return zone;
	}
	return &pgdat->node_zones[ZONE_NORMAL];
}

struct auto_movable_group_stats {
	unsigned long movable_pages;
	unsigned long req_kernel_early_pages;
};

/* Movable memory of a dynamic group needs kernel memory elsewhere, as far as the group's own kernel pages fall short. */
static int auto_movable_stats_account_group(struct memory_group *group, void *arg)
{
	auto *stats = (struct auto_movable_group_stats *)arg;
	const long ratio = READ_ONCE(auto_movable_ratio);
	if (!ratio)
		return 0;
	const long pages = (long)(group->present_movable_pages * 100 / (unsigned long)ratio) -
			   (long)group->present_kernel_pages;
	if (pages > 0)
		stats->req_kernel_early_pages += (unsigned long)pages;
	stats->movable_pages += group->present_movable_pages;
	return 0;
}

/* Whether nr_pages more movable pages keep the movable-to-kernel ratio, on nid or (-1) everywhere. */
static bool auto_movable_can_online_movable(int nid, struct memory_group *group, unsigned long nr_pages)
{
	unsigned long kernel_early_pages = 0, movable_pages = 0;
	struct auto_movable_group_stats group_stats = {};
	struct zone *zone;
	for_each_populated_zone(zone) {
		if (nid != NUMA_NO_NODE && zone_to_nid(zone) != nid)
			continue;
		if (zone_idx(zone) == ZONE_MOVABLE)
			movable_pages += zone->present_pages;
		else
			kernel_early_pages += zone->present_early_pages;
	}
	/* Other dynamic groups keep the kernel memory their movable memory needs. */
	walk_dynamic_memory_groups(nid, auto_movable_stats_account_group, group, &group_stats);
	if (kernel_early_pages <= group_stats.req_kernel_early_pages)
		return false;
	unsigned long kernel_pages = kernel_early_pages - group_stats.req_kernel_early_pages;
	movable_pages -= min(movable_pages, group_stats.movable_pages);
	if (group && group->is_dynamic)
		kernel_pages += group->present_kernel_pages;
	return movable_pages + nr_pages <= (unsigned long)auto_movable_ratio * kernel_pages / 100;
}

static struct zone *auto_movable_zone_for_pfn(int nid, struct memory_group *group, unsigned long pfn,
					      unsigned long nr_pages)
{
	unsigned long online_pages = 0, max_pages, end_pfn;
	if (!auto_movable_ratio)
		goto kernel_zone;
	if (group && !group->is_dynamic) {
		max_pages = group->s.max_pages;
		online_pages = group->present_movable_pages;
		if (group->present_kernel_pages)
			goto kernel_zone;
	} else if (!group || group->d.unit_pages == nr_pages) {
		max_pages = nr_pages;
	} else {
		max_pages = group->d.unit_pages;
		pfn = ALIGN_DOWN(pfn, group->d.unit_pages);
		end_pfn = pfn + group->d.unit_pages;
		for (; pfn < end_pfn; pfn += PAGES_PER_SECTION) {
			struct page *page = pfn_to_online_page(pfn);
			if (!page)
				continue;
			if (zone_idx(page_zone(page)) != ZONE_MOVABLE)
				goto kernel_zone;
			online_pages += PAGES_PER_SECTION;
		}
	}
	nr_pages = max_pages - online_pages;
	if (!auto_movable_can_online_movable(NUMA_NO_NODE, group, nr_pages))
		goto kernel_zone;
	if (auto_movable_numa_aware && !auto_movable_can_online_movable(nid, group, nr_pages))
		goto kernel_zone;
	return &NODE_DATA(nid)->node_zones[ZONE_MOVABLE];
kernel_zone:
	return default_kernel_zone_for_pfn(nid, pfn, nr_pages);
}

static struct zone *default_zone_for_pfn(int nid, unsigned long start_pfn, unsigned long nr_pages)
{
	struct zone *kernel_zone = default_kernel_zone_for_pfn(nid, start_pfn, nr_pages);
	struct zone *movable_zone = &NODE_DATA(nid)->node_zones[ZONE_MOVABLE];
	bool in_kernel = zone_intersects(kernel_zone, start_pfn, nr_pages);
	bool in_movable = zone_intersects(movable_zone, start_pfn, nr_pages);
	if (in_kernel ^ in_movable)
		return in_kernel ? kernel_zone : movable_zone;
	return movable_node_enabled ? movable_zone : kernel_zone;
}

extern "C" struct zone *zone_for_pfn_range(int online_type, int nid, struct memory_group *group,
					   unsigned long start_pfn, unsigned long nr_pages)
{
	if (nid == NUMA_NO_NODE || !NODE_DATA(nid))
		nid = first_online_node_id();
	if (online_type == MMOP_ONLINE_KERNEL)
		return default_kernel_zone_for_pfn(nid, start_pfn, nr_pages);
	if (online_type == MMOP_ONLINE_MOVABLE)
		return &NODE_DATA(nid)->node_zones[ZONE_MOVABLE];
	if (online_policy == ONLINE_POLICY_AUTO_MOVABLE)
		return auto_movable_zone_for_pfn(nid, group, start_pfn, nr_pages);
	return default_zone_for_pfn(nid, start_pfn, nr_pages);
}

/* ---- onlining ---- */

static void online_pages_range(unsigned long start_pfn, unsigned long nr_pages)
{
	const unsigned long end_pfn = start_pfn + nr_pages;
	for (unsigned long pfn = start_pfn; pfn < end_pfn;) {
		int order = min(MAX_ORDER - 1, (int)__ffs(pfn));
		online_page_callback(pfn_to_page(pfn), (unsigned int)order);
		pfn += 1UL << order;
	}
	online_mem_sections(start_pfn, end_pfn);
}

static void node_states_check_changes_online(unsigned long nr_pages, struct zone *zone, struct memory_notify *arg)
{
	int nid = zone_to_nid(zone);
	arg->status_change_nid = NUMA_NO_NODE;
	arg->status_change_nid_normal = NUMA_NO_NODE;
	if (!node_state(nid, N_MEMORY))
		arg->status_change_nid = nid;
	if (zone_idx(zone) <= ZONE_NORMAL && !node_state(nid, N_NORMAL_MEMORY))
		arg->status_change_nid_normal = nid;
}

static void node_states_set_node(int node, struct memory_notify *arg)
{
	if (arg->status_change_nid_normal >= 0)
		node_set_state(node, N_NORMAL_MEMORY);
	if (arg->status_change_nid >= 0)
		node_set_state(node, N_MEMORY);
}

extern "C" int online_pages(unsigned long pfn, unsigned long nr_pages, struct zone *zone, struct memory_group *group)
{
	const int nid = zone_to_nid(zone);
	struct memory_notify arg;
	bool need_zonelists_rebuild = false;
	unsigned long flags;
	int ret;

	if (WARN_ON_ONCE(!nr_pages || !IS_ALIGNED(pfn, pageblock_nr_pages) ||
			 !IS_ALIGNED(pfn + nr_pages, PAGES_PER_SECTION)))
		return -EINVAL;

	/* Every block starts isolated: nothing is handed out before it is all in. */
	move_pfn_range_to_zone(zone, pfn, nr_pages, nullptr, MIGRATE_ISOLATE);

	arg.start_pfn = pfn;
	arg.nr_pages = nr_pages;
	node_states_check_changes_online(nr_pages, zone, &arg);

	ret = memory_notify(MEM_GOING_ONLINE, &arg);
	ret = notifier_to_errno(ret);
	if (ret)
		goto failed_addition;

	spin_lock_irqsave(&zone->lock, flags);
	zone->nr_isolate_pageblock += nr_pages / pageblock_nr_pages;
	spin_unlock_irqrestore(&zone->lock, flags);

	if (!populated_zone(zone)) {
		need_zonelists_rebuild = true;
		setup_zone_pageset_hotplug(zone);
	}

	online_pages_range(pfn, nr_pages);
	adjust_present_page_count(pfn_to_page(pfn), group, (long)nr_pages);

	node_states_set_node(nid, &arg);
	if (need_zonelists_rebuild)
		build_all_zonelists(nullptr);

	undo_isolate_page_range(pfn, pfn + nr_pages, MIGRATE_MOVABLE);
	shuffle_zone(zone);
	init_per_zone_wmark_min();
	kcompactd_run(nid);

	memory_notify(MEM_ONLINE, &arg);
	return 0;

failed_addition:
	pr_debug("online_pages [mem %#010llx-%#010llx] failed\n", (unsigned long long)pfn << PAGE_SHIFT,
		 (((unsigned long long)pfn + nr_pages) << PAGE_SHIFT) - 1);
	memory_notify(MEM_CANCEL_ONLINE, &arg);
	remove_pfn_range_from_zone(zone, pfn, nr_pages);
	return ret;
}

/* ---- offlining ---- */

static int count_system_ram_pages_cb(unsigned long start_pfn, unsigned long nr_pages, void *data)
{
	*(unsigned long *)data += nr_pages;
	return 0;
}

/* Calls func for each part of [start_pfn, start_pfn + nr_pages) that "System RAM" covers. */
static int walk_system_ram_range(unsigned long start_pfn, unsigned long nr_pages, void *arg,
				 int (*func)(unsigned long, unsigned long, void *))
{
	const u64 start = PFN_PHYS(start_pfn), end = PFN_PHYS(start_pfn + nr_pages) - 1;
	const unsigned long want = IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY;
	for (struct resource *res = iomem_resource.child; res; res = res->sibling) {
		if ((res->flags & want) != want || res->end < start || res->start > end)
			continue;
		unsigned long pfn = PFN_UP(max(res->start, start));
		unsigned long end_pfn = PFN_DOWN(min(res->end, end) + 1);
		if (end_pfn > pfn) {
			int ret = func(pfn, end_pfn - pfn, arg);
			if (ret)
				return ret;
		}
	}
	return 0;
}

static int scan_movable_pages(unsigned long start, unsigned long end, unsigned long *movable_pfn)
{
	for (unsigned long pfn = start; pfn < end; pfn++) {
		if (!pfn_valid(pfn))
			continue;
		struct page *page = pfn_to_page(pfn);
		if (PageLRU(page) || __PageMovable(page)) {
			*movable_pfn = pfn;
			return 0;
		}
		/* A page handed out as offline by its owner but still referenced stays. */
		if (PageOffline(page) && page_ref_count(page))
			return -EBUSY;
		struct page *head = compound_head(page);
		if (PageLRU(head) || __PageMovable(head)) {
			*movable_pfn = pfn;
			return 0;
		}
		if (PageCompound(page))
			pfn = page_to_pfn(head) + (1UL << compound_order(head)) - 1;
	}
	return -ENOENT;
}

extern "C" void do_migrate_range(unsigned long start_pfn, unsigned long end_pfn)
{
	static DEFINE_RATELIMIT_STATE(migrate_rs, 5 * HZ, 10);
	LIST_HEAD(source);
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn++) {
		if (!pfn_valid(pfn))
			continue;
		struct page *page = pfn_to_page(pfn);
		struct page *head = compound_head(page);
		if (PageCompound(page))
			pfn = page_to_pfn(head) + (1UL << compound_order(head)) - 1;
		if (PageHWPoison(page))
			continue;
		if (!get_page_unless_zero(page))
			continue;
		bool isolated = false;
		if (__PageMovable(page)) {
			/* isolate_movable_page() takes its own reference. */
			isolated = !isolate_movable_page(page, ISOLATE_ALLOW_UNEVICTABLE);
		}
		if (isolated) {
			list_add_tail(&page->lru, &source);
		} else if (__ratelimit(&migrate_rs)) {
			pr_warn("failed to isolate pfn %lx\n", pfn);
			dump_page(page, "isolation failed");
		}
		put_page(page);
	}
	if (list_empty(&source))
		return;

	struct page *first = list_first_entry(&source, struct page, lru);
	nodemask_t nmask = node_states[N_MEMORY];
	struct migration_target_control mtc = {};
	mtc.nmask = &nmask;
	mtc.gfp_mask = GFP_USER | __GFP_MOVABLE | __GFP_RETRY_MAYFAIL;
	mtc.nid = page_to_nid(first);
	/* Any node but the one being emptied, unless it is the only one. */
	node_clear(mtc.nid, &nmask);
	if (!nodes_weight(&nmask))
		node_set(mtc.nid, &nmask);
	int ret = migrate_pages(&source, alloc_migration_target, nullptr, (unsigned long)&mtc, MIGRATE_SYNC,
				MR_MEMORY_HOTPLUG, nullptr);
	if (ret) {
		struct page *page;
		list_for_each_entry(page, &source, lru) {
			if (__ratelimit(&migrate_rs)) {
				pr_warn("migrating pfn %lx failed ret:%d\n", page_to_pfn(page), ret);
				dump_page(page, "migration failure");
			}
		}
		putback_movable_pages(&source);
	}
}

static void node_states_check_changes_offline(unsigned long nr_pages, struct zone *zone, struct memory_notify *arg)
{
	struct pglist_data *pgdat = zone->zone_pgdat;
	unsigned long present_pages = 0;
	arg->status_change_nid = NUMA_NO_NODE;
	arg->status_change_nid_normal = NUMA_NO_NODE;
	for (int zt = 0; zt <= ZONE_NORMAL; zt++)
		present_pages += pgdat->node_zones[zt].present_pages;
	if (zone_idx(zone) <= ZONE_NORMAL && nr_pages >= present_pages)
		arg->status_change_nid_normal = zone_to_nid(zone);
	present_pages += pgdat->node_zones[ZONE_MOVABLE].present_pages;
	if (nr_pages >= present_pages)
		arg->status_change_nid = zone_to_nid(zone);
}

static void node_states_clear_node(int node, struct memory_notify *arg)
{
	if (arg->status_change_nid_normal >= 0)
		node_clear_state(node, N_NORMAL_MEMORY);
	if (arg->status_change_nid >= 0)
		node_clear_state(node, N_MEMORY);
}

extern "C" int offline_pages(unsigned long start_pfn, unsigned long nr_pages, struct zone *zone,
			     struct memory_group *group)
{
	const unsigned long end_pfn = start_pfn + nr_pages;
	unsigned long pfn, system_ram_pages = 0, flags;
	const int node = zone_to_nid(zone);
	struct memory_notify arg;
	const char *reason;
	int ret;

	if (WARN_ON_ONCE(!nr_pages || !IS_ALIGNED(start_pfn, pageblock_nr_pages) ||
			 !IS_ALIGNED(start_pfn + nr_pages, PAGES_PER_SECTION)))
		return -EINVAL;

	walk_system_ram_range(start_pfn, nr_pages, &system_ram_pages, count_system_ram_pages_cb);
	if (system_ram_pages != nr_pages) {
		ret = -EINVAL;
		reason = "memory holes";
		goto failed_removal;
	}

	if (WARN_ON_ONCE(page_zone(pfn_to_page(start_pfn)) != zone || page_zone(pfn_to_page(end_pfn - 1)) != zone)) {
		ret = -EINVAL;
		reason = "multizone range";
		goto failed_removal;
	}

	zone_pcp_disable(zone);

	ret = start_isolate_page_range(start_pfn, end_pfn, MIGRATE_MOVABLE,
				       ISOLATE_MEMORY_OFFLINE | ISOLATE_REPORT_FAILURE,
				       GFP_USER | __GFP_MOVABLE | __GFP_RETRY_MAYFAIL);
	if (ret) {
		reason = "failure to isolate range";
		goto failed_removal_pcplists_disabled;
	}

	arg.start_pfn = start_pfn;
	arg.nr_pages = nr_pages;
	node_states_check_changes_offline(nr_pages, zone, &arg);

	ret = memory_notify(MEM_GOING_OFFLINE, &arg);
	ret = notifier_to_errno(ret);
	if (ret) {
		reason = "notifier failure";
		goto failed_removal_isolated;
	}

	do {
		pfn = start_pfn;
		do {
			if (test_thread_flag(TIF_SIGPENDING)) {
				ret = -EINTR;
				reason = "signal backoff";
				goto failed_removal_isolated;
			}
			cond_resched();
			ret = scan_movable_pages(pfn, end_pfn, &pfn);
			if (!ret)
				do_migrate_range(pfn, end_pfn);
		} while (!ret);
		if (ret != -ENOENT) {
			reason = "unmovable page";
			goto failed_removal_isolated;
		}
		/* Pages freed to other processors' lists come back before the check. */
		ret = test_pages_isolated(start_pfn, end_pfn, ISOLATE_MEMORY_OFFLINE);
	} while (ret);

	__offline_isolated_pages(start_pfn, end_pfn);
	pr_debug("Offlined Pages %ld\n", (long)nr_pages);

	spin_lock_irqsave(&zone->lock, flags);
	zone->nr_isolate_pageblock -= nr_pages / pageblock_nr_pages;
	spin_unlock_irqrestore(&zone->lock, flags);

	zone_pcp_enable(zone);

	adjust_managed_page_count(pfn_to_page(start_pfn), -(long)nr_pages);
	adjust_present_page_count(pfn_to_page(start_pfn), group, -(long)nr_pages);
	init_per_zone_wmark_min();

	if (!populated_zone(zone)) {
		zone_pcp_reset(zone);
		build_all_zonelists(nullptr);
	}

	node_states_clear_node(node, &arg);
	if (arg.status_change_nid >= 0)
		kcompactd_stop(node);

	memory_notify(MEM_OFFLINE, &arg);
	remove_pfn_range_from_zone(zone, start_pfn, nr_pages);
	return 0;

failed_removal_isolated:
	undo_isolate_page_range(start_pfn, end_pfn, MIGRATE_MOVABLE);
	memory_notify(MEM_CANCEL_OFFLINE, &arg);
failed_removal_pcplists_disabled:
	zone_pcp_enable(zone);
failed_removal:
	pr_debug("memory offlining [mem %#010llx-%#010llx] failed due to %s\n",
		 (unsigned long long)start_pfn << PAGE_SHIFT, ((unsigned long long)end_pfn << PAGE_SHIFT) - 1, reason);
	return ret;
}

/* ---- nodes ---- */

static int __try_online_node(int nid, bool set_node_online)
{
	if (node_online(nid))
		return 0;
	struct pglist_data *pgdat = NODE_DATA(nid);
	if (!pgdat) {
		pr_err("Cannot online node %d due to NULL pgdat\n", nid);
		return -ENOMEM;
	}
	/* A node without memory: empty zones, no present pages, fresh zone lists. */
	for (int z = 0; z < MAX_NR_ZONES; z++) {
		atomic64_set(&pgdat->node_zones[z].managed_pages, 0);
		pgdat->node_zones[z].present_pages = 0;
		pgdat->node_zones[z].present_early_pages = 0;
	}
	pgdat->node_present_pages = 0;
	if (set_node_online) {
		node_set_online(nid);
		build_all_zonelists(nullptr);
	}
	return 1;
}

extern "C" int try_online_node(int nid)
{
	mem_hotplug_begin();
	int ret = __try_online_node(nid, true);
	mem_hotplug_done();
	return ret;
}

static int check_no_memblock_for_node_cb(struct memory_block *mem, void *arg)
{
	return mem->nid == *(int *)arg ? -EEXIST : 0;
}

extern "C" void try_offline_node(int nid)
{
	struct pglist_data *pgdat = NODE_DATA(nid);
	if (!pgdat || pgdat->node_spanned_pages)
		return;
	/* Blocks of the node, even offline ones, keep it. */
	if (walk_memory_blocks(0, (u64)NR_MEM_SECTIONS << SECTION_SIZE_BITS, &nid, check_no_memblock_for_node_cb))
		return;
	unsigned int cpu;
	for_each_present_cpu(cpu) {
		if (cpu_to_node((int)cpu) == nid)
			return;
	}
	node_set_offline(nid);
}

/* ---- adding and removing ---- */

static struct resource *register_memory_resource(u64 start, u64 size, const char *resource_name)
{
	unsigned long flags = IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY;
	if (strcmp(resource_name, "System RAM"))
		flags |= IORESOURCE_SYSRAM_DRIVER_MANAGED;
	if (!mhp_range_allowed(start, size, true))
		return (struct resource *)ERR_PTR(-E2BIG);
	/* Before start-up ends, memory above a "mem=" limit stays hidden. */
	if (system_state < SYSTEM_RUNNING && start + size > max_mem_size)
		return (struct resource *)ERR_PTR(-E2BIG);
	struct resource *res = (struct resource *)kzalloc(sizeof(struct resource), GFP_KERNEL);
	if (!res)
		return (struct resource *)ERR_PTR(-ENOMEM);
	res->name = resource_name;
	res->start = start;
	res->end = start + size - 1;
	res->flags = flags;
	if (request_resource(&iomem_resource, res) < 0) {
		pr_debug("Unable to reserve System RAM region: %016llx->%016llx\n", start, start + size);
		kfree(res);
		return (struct resource *)ERR_PTR(-EEXIST);
	}
	return res;
}

static void release_memory_resource(struct resource *res)
{
	if (res)
		__release_region(&iomem_resource, res->start, resource_size(res));
}

static int check_hotplug_memory_range(u64 start, u64 size)
{
	if (!size || !IS_ALIGNED(start, memory_block_size_bytes()) || !IS_ALIGNED(size, memory_block_size_bytes())) {
		pr_err("Block size [%#lx] unaligned hotplug range: start %#llx, size %#llx", memory_block_size_bytes(),
		       start, size);
		return -EINVAL;
	}
	return 0;
}

static int set_memory_block_nid_cb(struct memory_block *mem, void *arg)
{
	mem->nid = *(int *)arg;
	return 0;
}

static int online_memory_block_cb(struct memory_block *mem, void *arg)
{
	return online_memory_block(mem, arg);
}

extern "C" int add_memory_resource(int nid, struct resource *res, int mhp_flags)
{
	struct mhp_params params = {};
	params.pgprot = __PAGE_KERNEL & __default_kernel_pte_mask;
	struct vmem_altmap mhp_altmap = {};
	struct memory_group *group = nullptr;
	u64 start = res->start, size = resource_size(res);
	bool new_node = false;
	int ret;

	ret = check_hotplug_memory_range(start, size);
	if (ret)
		return ret;
	/* Memory of a group goes to the group's node. */
	if (mhp_flags & MHP_NID_IS_MGID) {
		group = memory_group_find_by_id(nid);
		if (!group)
			return -EINVAL;
		nid = group->nid;
	}
	if (nid < 0 || nid >= MAX_NUMNODES || !node_state(nid, N_POSSIBLE)) {
		WARN(1, "node %d was absent from the node_possible_map\n", nid);
		return -EINVAL;
	}

	mem_hotplug_begin();
	ret = __try_online_node(nid, false);
	if (ret < 0)
		goto error;
	new_node = ret;

	if (mhp_flags & MHP_MEMMAP_ON_MEMORY) {
		if (!mhp_supports_memmap_on_memory(size)) {
			ret = -EINVAL;
			goto error;
		}
		mhp_altmap.free = PFN_DOWN(size);
		mhp_altmap.base_pfn = PFN_DOWN(start);
		params.altmap = &mhp_altmap;
	}

	ret = arch_add_memory(nid, start, size, &params);
	if (ret < 0)
		goto error;

	ret = create_memory_block_devices((unsigned long)start, (unsigned long)size, mhp_altmap.alloc, group);
	if (ret) {
		arch_remove_memory(start, size, nullptr);
		goto error;
	}

	if (new_node) {
		node_set_online(nid);
		build_all_zonelists(nullptr);
	}
	walk_memory_blocks((unsigned long)start, (unsigned long)size, &nid, set_memory_block_nid_cb);
	mem_hotplug_done();

	if (mhp_default_online_type != MMOP_OFFLINE)
		walk_memory_blocks((unsigned long)start, (unsigned long)size, nullptr, online_memory_block_cb);
	return 0;
error:
	mem_hotplug_done();
	return ret;
}

extern "C" int __add_memory(int nid, u64 start, u64 size, int mhp_flags)
{
	struct resource *res = register_memory_resource(start, size, "System RAM");
	if (IS_ERR(res))
		return (int)PTR_ERR(res);
	int ret = add_memory_resource(nid, res, mhp_flags);
	if (ret < 0)
		release_memory_resource(res);
	return ret;
}

extern "C" int add_memory(int nid, u64 start, u64 size, int mhp_flags)
{
	lock_device_hotplug();
	int rc = __add_memory(nid, start, size, mhp_flags);
	unlock_device_hotplug();
	return rc;
}

extern "C" int add_memory_driver_managed(int nid, u64 start, u64 size, const char *resource_name, int mhp_flags)
{
	if (!resource_name || strstr(resource_name, "System RAM (") != resource_name ||
	    resource_name[strlen(resource_name) - 1] != ')')
		return -EINVAL;
	lock_device_hotplug();
	struct resource *res = register_memory_resource(start, size, resource_name);
	int rc;
	if (IS_ERR(res)) {
		rc = (int)PTR_ERR(res);
		goto out_unlock;
	}
	rc = add_memory_resource(nid, res, mhp_flags);
	if (rc < 0)
		release_memory_resource(res);
out_unlock:
	unlock_device_hotplug();
	return rc;
}

static int check_memblock_offlined_cb(struct memory_block *mem, void *arg)
{
	*(int *)arg = mem->nid;
	if (mem->state != MEM_BLOCK_OFFLINE) {
		u64 beginpa = PFN_PHYS(section_nr_to_pfn(mem->start_section_nr));
		u64 endpa = beginpa + memory_block_size_bytes() - 1;
		pr_warn("removing memory fails, because memory [%#llx-%#llx] is onlined\n", beginpa, endpa);
		return -EBUSY;
	}
	return 0;
}

static int get_nr_vmemmap_pages_cb(struct memory_block *mem, void *arg)
{
	*(unsigned long *)arg += mem->nr_vmemmap_pages;
	return 0;
}

static int try_remove_memory(u64 start, u64 size)
{
	struct vmem_altmap mhp_altmap = {};
	struct vmem_altmap *altmap = nullptr;
	unsigned long nr_vmemmap_pages = 0;
	int rc, nid = NUMA_NO_NODE;

	BUG_ON(check_hotplug_memory_range(start, size));
	rc = walk_memory_blocks((unsigned long)start, (unsigned long)size, &nid, check_memblock_offlined_cb);
	if (rc)
		return rc;
	if (memmap_on_memory) {
		walk_memory_blocks((unsigned long)start, (unsigned long)size, &nr_vmemmap_pages, get_nr_vmemmap_pages_cb);
		if (nr_vmemmap_pages) {
			if (size != memory_block_size_bytes()) {
				pr_warn("Refuse to remove %#llx - %#llx,wrong granularity\n", start, start + size);
				return -EINVAL;
			}
			mhp_altmap.alloc = nr_vmemmap_pages;
			altmap = &mhp_altmap;
		}
	}
	remove_memory_block_devices((unsigned long)start, (unsigned long)size);

	mem_hotplug_begin();
	arch_remove_memory(start, size, altmap);
	__release_region(&iomem_resource, start, size);
	if (nid != NUMA_NO_NODE)
		try_offline_node(nid);
	mem_hotplug_done();
	return 0;
}

extern "C" void __remove_memory(u64 start, u64 size)
{
	if (try_remove_memory(start, size))
		BUG();
}

extern "C" int remove_memory(u64 start, u64 size)
{
	lock_device_hotplug();
	int rc = try_remove_memory(start, size);
	unlock_device_hotplug();
	return rc;
}

static int try_offline_memory_block(struct memory_block *mem, void *arg)
{
	uint8_t **online_types = (uint8_t **)arg;
	uint8_t online_type = MMOP_ONLINE_KERNEL;
	struct page *page = pfn_to_online_page(section_nr_to_pfn(mem->start_section_nr));
	if (page && zone_idx(page_zone(page)) == ZONE_MOVABLE)
		online_type = MMOP_ONLINE_MOVABLE;
	int rc = memory_block_offline_dev(mem);
	if (!rc)
		**online_types = online_type;
	(*online_types)++;
	return rc < 0 ? rc : 0;
}

static int try_reonline_memory_block(struct memory_block *mem, void *arg)
{
	uint8_t **online_types = (uint8_t **)arg;
	if (**online_types != MMOP_OFFLINE) {
		int rc = memory_block_online_type(mem, **online_types);
		if (rc < 0)
			pr_warn("%s: Failed to re-online memory: %d", __func__, rc);
	}
	(*online_types)++;
	return 0;
}

extern "C" int offline_and_remove_memory(u64 start, u64 size)
{
	const unsigned long mb_count = (unsigned long)(size / memory_block_size_bytes());
	if (!IS_ALIGNED(start, memory_block_size_bytes()) || !IS_ALIGNED(size, memory_block_size_bytes()) || !mb_count)
		return -EINVAL;
	uint8_t *online_types = (uint8_t *)kmalloc_array(mb_count, sizeof(uint8_t), GFP_KERNEL);
	if (!online_types)
		return -ENOMEM;
	memset(online_types, MMOP_OFFLINE, mb_count);

	lock_device_hotplug();
	uint8_t *tmp = online_types;
	int rc = walk_memory_blocks((unsigned long)start, (unsigned long)size, &tmp, try_offline_memory_block);
	if (!rc) {
		rc = try_remove_memory(start, size);
		if (rc)
			pr_err("%s: Failed to remove memory: %d", "offline_and_remove_memory", rc);
	}
	if (rc) {
		tmp = online_types;
		walk_memory_blocks((unsigned long)start, (unsigned long)size, &tmp, try_reonline_memory_block);
	}
	unlock_device_hotplug();
	kfree(online_types);
	return rc;
}
