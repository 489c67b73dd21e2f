// SPDX-License-Identifier: GPL-2.0
/* Reports on free memory and on single page descriptors. */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/sprintf.h>
#include <tarvo/vmstat.h>
#include <tarvo/page-flags.h>
#include <tarvo/hex.h>
#include <tarvo/printk.h>
#include <tarvo/tracepoint-defs.h>

#define PF(bit, name) { 1UL << (bit), name }
/* Names for the %pGp rendering of a flags word. */
extern "C" const struct trace_print_flags pageflag_names[] = {
	PF(PG_locked, "locked"), PF(PG_waiters, "waiters"), PF(PG_error, "error"), PF(PG_referenced, "referenced"),
	PF(PG_uptodate, "uptodate"), PF(PG_dirty, "dirty"), PF(PG_lru, "lru"), PF(PG_active, "active"),
	PF(PG_workingset, "workingset"), PF(PG_slab, "slab"), PF(PG_owner_priv_1, "owner_priv_1"),
	PF(PG_arch_1, "arch_1"), PF(PG_reserved, "reserved"), PF(PG_private, "private"),
	PF(PG_private_2, "private_2"), PF(PG_writeback, "writeback"), PF(PG_head, "head"),
	PF(PG_mappedtodisk, "mappedtodisk"), PF(PG_reclaim, "reclaim"), PF(PG_swapbacked, "swapbacked"),
	PF(PG_unevictable, "unevictable"), PF(PG_mlocked, "mlocked"), PF(PG_uncached, "uncached"),
	PF(PG_hwpoison, "hwpoison"), PF(PG_arch_2, "arch_2"), { 0, nullptr },
};
#undef PF

static void __dump_page(struct page *page)
{
	struct page *head = compound_head(page);
	bool compound = PageHead(page) || PageTail(page);
	struct address_space *mapping;
	/* A tail pointing far away is a corrupt descriptor: show it on its own. */
	if (page < head || page >= head + MAX_ORDER_NR_PAGES) {
		head = page;
		compound = false;
		unsigned long m = (unsigned long)page->mapping;
		mapping = (m & PAGE_MAPPING_ANON) ? nullptr : (struct address_space *)(m & ~PAGE_MAPPING_FLAGS);
	} else {
		unsigned long m = (unsigned long)head->mapping;
		mapping = (m & PAGE_MAPPING_FLAGS) ? nullptr : (struct address_space *)m;
	}
	int mapcount = PageSlab(head) ? 0 : atomic_read(&page->_mapcount) + 1;
	unsigned long index = PageTail(page) && compound ? head->index + (unsigned long)(page - head) : page->index;

	pr_warn("page:%p refcount:%d mapcount:%d mapping:%p index:%#lx pfn:%#lx\n", page, page_ref_count(head),
		mapcount, mapping, index, page_to_pfn(page));
	if (compound)
		pr_warn("head:%p order:%u compound_mapcount:%d compound_pincount:%d\n", head, compound_order(head),
			atomic_read(&head[1].compound_mapcount) + 1, atomic_read(&head[1].compound_pincount));
	unsigned long m = (unsigned long)head->mapping;
	const char *type = (m & PAGE_MAPPING_FLAGS) == PAGE_MAPPING_FLAGS ? "ksm " : (m & PAGE_MAPPING_ANON) ? "anon " : "";
	pr_warn("%sflags: %pGp%s\n", type, &head->flags, "");
	print_hex_dump(KERN_WARNING, "raw: ", DUMP_PREFIX_NONE, 32, 8, page, sizeof(struct page), false);
	if (head != page)
		print_hex_dump(KERN_WARNING, "head: ", DUMP_PREFIX_NONE, 32, 8, head, sizeof(struct page), false);
}

extern "C" void dump_page(struct page *page, const char *reason)
{
	if (page->flags == ~0UL)
		pr_warn("page:%p is uninitialized and poisoned", page);
	else
		__dump_page(page);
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
