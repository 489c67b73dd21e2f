// SPDX-License-Identifier: GPL-2.0
/* Reports on free memory and on single page descriptors. */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/sprintf.h>
#include <tarvo/vmstat.h>
#include <tarvo/page-flags.h>

static const char *const pageflag_names[__NR_PAGEFLAGS] = {
	"locked", "referenced", "uptodate", "dirty", "lru", "active", "workingset", "waiters", "error",
	"slab", "owner_priv_1", "arch_1", "reserved", "private", "private_2", "writeback", "head",
	"mappedtodisk", "reclaim", "swapbacked", "unevictable", "mlocked", "uncached", "hwpoison", "arch_2",
};

extern "C" void dump_page(struct page *page, const char *reason)
{
	struct page *head = compound_head(page);
	pr_warn("page:%p refcount:%d mapcount:%d mapping:%p index:%#lx pfn:%#lx\n", page, page_ref_count(head),
		atomic_read(&page->_mapcount) + 1, page->mapping, page->index, page_to_pfn(page));
	if (head != page)
		pr_warn("head:%p order:%u\n", head, compound_order(head));
	char buf[256];
	size_t len = 0;
	unsigned long flags = page->flags & ((1UL << __NR_PAGEFLAGS) - 1);
	buf[0] = 0;
	for (int i = 0; i < __NR_PAGEFLAGS; i++)
		if (flags & (1UL << i))
			len += snprintf(buf + len, len < sizeof(buf) ? sizeof(buf) - len : 0, "%s%s", len ? "|" : "",
					pageflag_names[i]);
	pr_warn("flags: %#lx(%s|zone=%lu|node=%d)\n", page->flags, buf, page_zonenum_raw(page), page_to_nid(page));
	if (reason)
		pr_warn("page dumped because: %s\n", reason);
}

static void show_migration_types(unsigned char type, char *out)
{
	static const char types[MIGRATE_TYPES] = { 'U', 'M', 'E', 'H', 'I' };
	char *p = out;
	for (int i = 0; i < MIGRATE_TYPES; i++)
		if (type & (1 << i))
			*p++ = types[i];
	*p = 0;
}

/* The free-area report: counters, then free blocks per order of every populated zone. */
extern "C" void show_free_areas(unsigned int filter, nodemask_t *nodemask, int max_zone_idx)
{
	struct zone *zone;
	pr_info("free:%lu free_pcp:? free_cma:0\n", global_zone_page_state(NR_FREE_PAGES));
	for_each_populated_zone(zone) {
		if (zone_idx(zone) > max_zone_idx)
			continue;
		if (nodemask && !node_isset(zone_to_nid(zone), nodemask))
			continue;
		pr_info("Node %d %s free:%lukB boost:%lukB min:%lukB low:%lukB high:%lukB present:%lukB managed:%lukB\n",
			zone_to_nid(zone), zone->name, zone_page_state(zone, NR_FREE_PAGES) << 2, zone->watermark_boost << 2,
			min_wmark_pages(zone) << 2, low_wmark_pages(zone) << 2, high_wmark_pages(zone) << 2,
			zone->present_pages << 2, zone_managed_pages(zone) << 2);
	}
	for_each_populated_zone(zone) {
		if (zone_idx(zone) > max_zone_idx)
			continue;
		if (nodemask && !node_isset(zone_to_nid(zone), nodemask))
			continue;
		unsigned long nr[MAX_ORDER], total = 0, flags;
		unsigned char types[MAX_ORDER];
		spin_lock_irqsave(&zone->lock, flags);
		for (unsigned int order = 0; order < MAX_ORDER; order++) {
			struct free_area *area = &zone->free_area[order];
			nr[order] = area->nr_free;
			total += nr[order] << order;
			types[order] = 0;
			for (int type = 0; type < MIGRATE_TYPES; type++)
				if (!list_empty(&area->free_list[type]))
					types[order] |= 1 << type;
		}
		spin_unlock_irqrestore(&zone->lock, flags);
		pr_info("Node %d %s: ", zone_to_nid(zone), zone->name);
		for (unsigned int order = 0; order < MAX_ORDER; order++) {
			char t[8];
			show_migration_types(types[order], t);
			pr_cont("%lu*%lukB (%s) ", nr[order], 4UL << order, t);
		}
		pr_cont("= %lukB\n", total << 2);
	}
}

/* The memory summary: the free-area report, then page totals over every node. */
extern "C" void __show_mem(unsigned int filter, nodemask_t *nodemask, int max_zone_idx)
{
	unsigned long total = 0, reserved = 0;
	int nid;

	printk("Mem-Info:\n");
	show_free_areas(filter, nodemask, max_zone_idx);
	for_each_online_node(nid) {
		struct pglist_data *pgdat = NODE_DATA(nid);
		for (int zoneid = 0; zoneid < MAX_NR_ZONES; zoneid++) {
			struct zone *zone = &pgdat->node_zones[zoneid];
			if (!populated_zone(zone))
				continue;
			total += zone->present_pages;
			reserved += zone->present_pages - zone_managed_pages(zone);
		}
	}
	printk("%lu pages RAM\n", total);
	printk("%lu pages HighMem/MovableOnly\n", 0UL);
	printk("%lu pages reserved\n", reserved);
	/* No page is ever taken out of service after a memory error here. */
	printk("%lu pages hwpoisoned\n", 0UL);
}
