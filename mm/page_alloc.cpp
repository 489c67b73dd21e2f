// SPDX-License-Identifier: GPL-2.0
/*
 * The page allocator: allocation and free entry points, per-CPU page lists,
 * frame checks, the slow path, bulk allocation and page fragments. The free
 * lists themselves are in page_alloc_buddy.cpp, boot-time sizing in
 * mm_init.cpp.
 */
#include <tarvo/kernel.h>
#include <tarvo/page.h>
#include <tarvo/mmzone.h>
#include <tarvo/vmstat.h>
#include <tarvo/memblock.h>
#include <tarvo/string.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/init.h>
#include <tarvo/sched.h>
#include <tarvo/bug.h>
#include <tarvo/ktime.h>
#include <tarvo/ratelimit.h>
#include <tarvo/cpumask.h>
#include <tarvo/mm.h>
#include <tarvo/sprintf.h>
#include <tarvo/compaction.h>
#include <tarvo/suspend.h>
#include <tarvo/nmi.h>
#include <asm/string.h>
#include <asm/page.h>
#include <asm/setup.h>
#include <asm/pgtable.h>
#include "mm/page_alloc_internal.h"

gfp_t gfp_allowed_mask = GFP_BOOT_MASK;
bool init_on_alloc = true;
bool init_on_free;
bool _page_poisoning_enabled;
atomic64_t _totalram_pages;
unsigned long totalcma_pages;

const struct trace_print_flags gfpflag_names[] = {
	{ GFP_TRANSHUGE, "GFP_TRANSHUGE" },
	{ GFP_TRANSHUGE_LIGHT, "GFP_TRANSHUGE_LIGHT" },
	{ GFP_HIGHUSER_MOVABLE, "GFP_HIGHUSER_MOVABLE" },
	{ GFP_HIGHUSER, "GFP_HIGHUSER" },
	{ GFP_USER, "GFP_USER" },
	{ GFP_KERNEL_ACCOUNT, "GFP_KERNEL_ACCOUNT" },
	{ GFP_KERNEL, "GFP_KERNEL" },
	{ GFP_NOFS, "GFP_NOFS" },
	{ GFP_ATOMIC, "GFP_ATOMIC" },
	{ GFP_NOIO, "GFP_NOIO" },
	{ GFP_NOWAIT, "GFP_NOWAIT" },
	{ GFP_DMA, "GFP_DMA" },
	{ __GFP_HIGHMEM, "__GFP_HIGHMEM" },
	{ GFP_DMA32, "GFP_DMA32" },
	{ __GFP_HIGH, "__GFP_HIGH" },
	{ __GFP_ATOMIC, "__GFP_ATOMIC" },
	{ __GFP_IO, "__GFP_IO" },
	{ __GFP_FS, "__GFP_FS" },
	{ __GFP_NOWARN, "__GFP_NOWARN" },
	{ __GFP_RETRY_MAYFAIL, "__GFP_RETRY_MAYFAIL" },
	{ __GFP_NOFAIL, "__GFP_NOFAIL" },
	{ __GFP_NORETRY, "__GFP_NORETRY" },
	{ __GFP_COMP, "__GFP_COMP" },
	{ __GFP_ZERO, "__GFP_ZERO" },
	{ __GFP_NOMEMALLOC, "__GFP_NOMEMALLOC" },
	{ __GFP_MEMALLOC, "__GFP_MEMALLOC" },
	{ __GFP_HARDWALL, "__GFP_HARDWALL" },
	{ __GFP_THISNODE, "__GFP_THISNODE" },
	{ __GFP_RECLAIMABLE, "__GFP_RECLAIMABLE" },
	{ __GFP_MOVABLE, "__GFP_MOVABLE" },
	{ __GFP_ACCOUNT, "__GFP_ACCOUNT" },
	{ __GFP_WRITE, "__GFP_WRITE" },
	{ __GFP_RECLAIM, "__GFP_RECLAIM" },
	{ __GFP_DIRECT_RECLAIM, "__GFP_DIRECT_RECLAIM" },
	{ __GFP_KSWAPD_RECLAIM, "__GFP_KSWAPD_RECLAIM" },
	{ __GFP_ZEROTAGS, "__GFP_ZEROTAGS" },
	{ 0, nullptr },
};

/* The mask as names joined by "|", what is left over as a number. */
char *format_gfp_flags(char *buf, size_t size, gfp_t gfp)
{
	unsigned long mask = gfp;
	size_t len = 0;
	buf[0] = 0;
	for (const struct trace_print_flags *f = gfpflag_names; f->name && mask; f++) {
		if ((mask & f->mask) != f->mask)
			continue;
		mask &= ~f->mask;
		len += snprintf(buf + len, len < size ? size - len : 0, "%s%s", len ? "|" : "", f->name);
	}
	if (mask)
		snprintf(buf + len, len < size ? size - len : 0, "%s%#lx", len ? "|" : "", mask);
	return buf;
}

/* ---- compound pages ---- */

extern "C" void prep_compound_page(struct page *page, unsigned int order)
{
	unsigned long nr_pages = 1UL << order;
	__SetPageHead(page);
	for (unsigned long i = 1; i < nr_pages; i++) {
		struct page *p = page + i;
		p->mapping = (struct address_space *)TAIL_MAPPING;
		WRITE_ONCE(p->compound_head, (unsigned long)page + 1);
		p->private_ = 0;
	}
	page[1].compound_dtor = COMPOUND_PAGE_DTOR;
	page[1].compound_order = (unsigned char)order;
	atomic_set(&page[1].compound_mapcount, -1);
	page[1].compound_nr = (unsigned int)nr_pages;
	atomic_set(&page[1].compound_pincount, 0);
}

static void free_the_page(struct page *page, unsigned int order);

extern "C" void free_compound_page(struct page *page)
{
	free_the_page(page, compound_order(page));
}

typedef void (*compound_page_dtor)(struct page *);
static compound_page_dtor const compound_page_dtors[NR_COMPOUND_DTORS] = {
	nullptr,
	free_compound_page,
	nullptr,
	nullptr,
};

extern "C" void destroy_large_folio(struct folio *folio)
{
	unsigned int dtor = folio->_folio_dtor;
	if (dtor < NR_COMPOUND_DTORS && compound_page_dtors[dtor])
		compound_page_dtors[dtor](&folio->page);
	else
		free_compound_page(&folio->page);
}

extern "C" void split_page(struct page *page, unsigned int order)
{
	for (unsigned long i = 1; i < (1UL << order); i++)
		set_page_count(page + i, 1);
}

/* ---- the bad-page report ---- */

static struct {
	unsigned long resume;	/* ns */
	unsigned long nr_shown;
	unsigned long nr_unshown;
} bad_page_state;

static void bad_page(struct page *page, const char *reason)
{
	unsigned long now = ktime_get() + 1;
	if (bad_page_state.nr_shown == 60) {
		if (now < bad_page_state.resume) {
			bad_page_state.nr_unshown++;
			goto out;
		}
		if (bad_page_state.nr_unshown) {
			pr_alert("BUG: Bad page state: %lu messages suppressed\n", bad_page_state.nr_unshown);
			bad_page_state.nr_unshown = 0;
		}
		bad_page_state.nr_shown = 0;
	}
	if (bad_page_state.nr_shown++ == 0)
		bad_page_state.resume = now + 60UL * 1000000000UL;

	pr_alert("BUG: Bad page state in process %s  pfn:%05lx\n", current->comm, page_to_pfn(page));
	dump_page(page, reason);
	dump_stack();
out:
	page_mapcount_reset(page);
	add_taint(TAINT_BAD_PAGE, LOCKDEP_NOW_UNRELIABLE);
}

static const char *page_bad_reason(struct page *page, unsigned long flags)
{
	const char *bad_reason = nullptr;
	if (unlikely(atomic_read(&page->_mapcount) != -1))
		bad_reason = "nonzero mapcount";
	if (unlikely(page->mapping != nullptr))
		bad_reason = "non-NULL mapping";
	if (unlikely(page_ref_count(page) != 0))
		bad_reason = "nonzero _refcount";
	if (unlikely(page->flags & flags)) {
		if (flags == PAGE_FLAGS_CHECK_AT_PREP)
			bad_reason = "PAGE_FLAGS_CHECK_AT_PREP flag(s) set";
		else
			bad_reason = "PAGE_FLAGS_CHECK_AT_FREE flag(s) set";
	}
	if (unlikely(page->memcg_data))
		bad_reason = "page still charged to cgroup";
	return bad_reason;
}

static inline bool page_expected_state(struct page *page, unsigned long check_flags)
{
	if (unlikely(atomic_read(&page->_mapcount) != -1))
		return false;
	if (unlikely((unsigned long)page->mapping | (unsigned long)page_ref_count(page) | page->memcg_data |
		     (page->flags & check_flags)))
		return false;
	return true;
}

static bool free_page_is_bad(struct page *page)
{
	if (likely(page_expected_state(page, PAGE_FLAGS_CHECK_AT_FREE)))
		return false;
	bad_page(page, page_bad_reason(page, PAGE_FLAGS_CHECK_AT_FREE));
	return true;
}

static bool check_new_page(struct page *page)
{
	if (likely(page_expected_state(page, PAGE_FLAGS_CHECK_AT_PREP | (1UL << PG_hwpoison))))
		return false;
	if (PageHWPoison(page)) {
		page_mapcount_reset(page);
		return true;
	}
	bad_page(page, page_bad_reason(page, PAGE_FLAGS_CHECK_AT_PREP));
	return true;
}

static bool check_new_pages(struct page *page, unsigned int order)
{
	for (unsigned long i = 0; i < (1UL << order); i++)
		if (unlikely(check_new_page(page + i)))
			return true;
	return false;
}

/* ---- preparing blocks ---- */

static inline bool want_init_on_free(void) { return init_on_free; }
static inline bool want_init_on_alloc(gfp_t flags) { return init_on_alloc || (flags & __GFP_ZERO); }

static void kernel_init_pages(struct page *page, unsigned long nr)
{
	for (unsigned long i = 0; i < nr; i++)
		clear_page(page_address(page + i));
}

static bool free_pages_prepare(struct page *page, unsigned int order, bool check_free)
{
	int bad = 0;
	bool init = want_init_on_free();

	struct page *head = compound_head(page);
	if (unlikely(PageMlocked(head))) {
		long nr = PageHead(head) ? (long)compound_nr(head) : 1;
		head->flags &= ~(1UL << PG_mlocked);
		mod_zone_page_state(page_zone(head), NR_MLOCK, -nr);
		count_vm_events(UNEVICTABLE_PGCLEARED, nr);
	}
	if (unlikely(PageHWPoison(page)) && !order)
		return false;

	if (unlikely(order)) {
		bool compound = PageCompound(page);
		if (compound) {
			ClearPageFlag(&page[1], PG_double_map);
			ClearPageFlag(&page[1], PG_has_hwpoisoned);
		}
		for (unsigned long i = 1; i < (1UL << order); i++) {
			if (compound) {
				page[i].mapping = nullptr;
				page[i].compound_head = 0;
			}
			if (unlikely(free_page_is_bad(page + i))) {
				bad++;
				continue;
			}
			page[i].flags &= ~PAGE_FLAGS_CHECK_AT_PREP;
		}
	}
	if ((unsigned long)page->mapping & PAGE_MAPPING_FLAGS)
		page->mapping = nullptr;
	if (check_free && free_page_is_bad(page))
		bad++;
	if (bad)
		return false;
	page->flags &= ~PAGE_FLAGS_CHECK_AT_PREP;
	page_cpupid_reset_last(page);
	if (_page_poisoning_enabled)
		kernel_poison_pages(page, 1 << order);
	else if (init)
		kernel_init_pages(page, 1UL << order);
	return true;
}

static inline void set_pcppage_migratetype(struct page *page, int migratetype) { page->index = (unsigned long)migratetype; }
static inline int get_pcppage_migratetype(struct page *page) { return (int)page->index; }

extern "C" void post_alloc_hook(struct page *page, unsigned int order, gfp_t gfp_flags)
{
	bool init = !want_init_on_free() && want_init_on_alloc(gfp_flags) && !(gfp_flags & __GFP_ZEROTAGS);
	page->private_ = 0;
	set_page_count(page, 1);
	if (_page_poisoning_enabled) {
		kernel_unpoison_pages(page, 1 << order);
		init = !!(gfp_flags & __GFP_ZERO) || init_on_alloc;
		init = init && !(gfp_flags & __GFP_ZEROTAGS);
	}
	if (init)
		kernel_init_pages(page, 1UL << order);
}

static void prep_new_page(struct page *page, unsigned int order, gfp_t gfp_flags, unsigned int alloc_flags)
{
	post_alloc_hook(page, order, gfp_flags);
	if (order && (gfp_flags & __GFP_COMP))
		prep_compound_page(page, order);
	page->lru.next = (struct list_head *)((alloc_flags & ALLOCF_NO_WATERMARKS) ? 2UL : 0UL);
}

/* ---- per-CPU lists ---- */

static inline bool pcp_allowed_order(unsigned int order)
{
	return order <= PAGE_ALLOC_COSTLY_ORDER || order == pageblock_order;
}

static inline unsigned int order_to_pindex(int migratetype, unsigned int order)
{
	if (order > PAGE_ALLOC_COSTLY_ORDER)
		return NR_PCP_LISTS - (migratetype == MIGRATE_MOVABLE ? 1 : 2);
	return (MIGRATE_PCPTYPES * order) + (unsigned int)migratetype;
}

static inline unsigned int pindex_to_order(unsigned int pindex)
{
	return pindex <= 11 ? pindex / MIGRATE_PCPTYPES : pageblock_order;
}

static struct per_cpu_pages *pcp_trylock(struct zone *zone)
{
	preempt_disable();
	struct per_cpu_pages *pcp = zone_pcp(zone, smp_processor_id());
	if (!spin_trylock(&pcp->lock)) {
		preempt_enable();
		return nullptr;
	}
	return pcp;
}

static void pcp_unlock(struct per_cpu_pages *pcp)
{
	spin_unlock(&pcp->lock);
	preempt_enable();
}

static void free_pcppages_bulk(struct zone *zone, int count, struct per_cpu_pages *pcp, int pindex)
{
	unsigned long flags;
	unsigned int order;
	int min_pindex = 0, max_pindex = NR_PCP_LISTS - 1;

	count = min(pcp->count, count);
	spin_lock_irqsave(&zone->lock, flags);
	bool isolated_pageblocks = zone->nr_isolate_pageblock != 0;

	while (count > 0) {
		struct list_head *list;
		int nr_pages;
		do {
			if (++pindex > max_pindex)
				pindex = min_pindex;
			list = &pcp->lists[pindex];
			if (!list_empty(list))
				break;
			if (pindex == max_pindex)
				max_pindex--;
			if (pindex == min_pindex)
				min_pindex++;
		} while (1);

		order = pindex_to_order((unsigned int)pindex);
		nr_pages = 1 << order;
		do {
			struct page *page = list_last_entry(list, struct page, pcp_list);
			int mt = get_pcppage_migratetype(page);
			list_del(&page->pcp_list);
			count -= nr_pages;
			pcp->count -= nr_pages;
			if (free_page_is_bad(page))
				continue;
			if (unlikely(isolated_pageblocks))
				mt = get_pageblock_migratetype(page);
			__free_one_page(page, page_to_pfn(page), zone, order, mt, FREEF_NONE);
		} while (count > 0 && !list_empty(list));
	}
	spin_unlock_irqrestore(&zone->lock, flags);
}

static void free_one_page(struct zone *zone, struct page *page, unsigned long pfn, unsigned int order,
			  int migratetype, fpi_t fpi_flags)
{
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	if (unlikely(zone->nr_isolate_pageblock || is_migrate_isolate(migratetype)))
		migratetype = get_pfnblock_migratetype(page, pfn);
	__free_one_page(page, pfn, zone, order, migratetype, fpi_flags);
	spin_unlock_irqrestore(&zone->lock, flags);
}

static int nr_pcp_free(struct per_cpu_pages *pcp, int high, int batch, bool free_high)
{
	if (unlikely(free_high))
		return pcp->count;
	if (unlikely(high < batch))
		return 1;
	int min_nr_free = batch;
	int max_nr_free = high - batch;
	batch <<= pcp->free_factor;
	if (batch < max_nr_free && pcp->free_factor < 5)
		pcp->free_factor++;
	return clamp(batch, min_nr_free, max_nr_free);
}

static int nr_pcp_high(struct per_cpu_pages *pcp, struct zone *zone, bool free_high)
{
	int high = READ_ONCE(pcp->high);
	if (unlikely(!high || free_high))
		return 0;
	if (!test_bit(ZONE_RECLAIM_ACTIVE, &zone->flags))
		return high;
	return min(READ_ONCE(pcp->batch) << 2, high);
}

static void free_unref_page_commit(struct zone *zone, struct per_cpu_pages *pcp, struct page *page, int migratetype,
				   unsigned int order)
{
	__count_vm_events(PGFREE, 1 << order);
	unsigned int pindex = order_to_pindex(migratetype, order);
	list_add(&page->pcp_list, &pcp->lists[pindex]);
	pcp->count += 1 << order;
	bool free_high = pcp->free_factor && order && order <= PAGE_ALLOC_COSTLY_ORDER;
	int high = nr_pcp_high(pcp, zone, free_high);
	if (pcp->count >= high) {
		int batch = READ_ONCE(pcp->batch);
		free_pcppages_bulk(zone, nr_pcp_free(pcp, high, batch, free_high), pcp, (int)pindex);
	}
}

static bool free_unref_page_prepare(struct page *page, unsigned long pfn, unsigned int order)
{
	if (!free_pages_prepare(page, order, false))
		return false;
	set_pcppage_migratetype(page, get_pfnblock_migratetype(page, pfn));
	return true;
}

extern "C" void free_unref_page(struct page *page, unsigned int order)
{
	unsigned long pfn = page_to_pfn(page);
	if (!free_unref_page_prepare(page, pfn, order))
		return;
	int migratetype = get_pcppage_migratetype(page), pcpmigratetype = migratetype;
	if (unlikely(migratetype >= MIGRATE_PCPTYPES)) {
		if (unlikely(is_migrate_isolate(migratetype))) {
			free_one_page(page_zone(page), page, pfn, order, migratetype, FREEF_NONE);
			return;
		}
		pcpmigratetype = MIGRATE_MOVABLE;
	}
	struct zone *zone = page_zone(page);
	unsigned long flags;
	local_irq_save(flags);
	struct per_cpu_pages *pcp = pcp_trylock(zone);
	if (pcp) {
		free_unref_page_commit(zone, pcp, page, pcpmigratetype, order);
		pcp_unlock(pcp);
	} else {
		free_one_page(zone, page, pfn, order, migratetype, FREEF_NONE);
	}
	local_irq_restore(flags);
}

extern "C" void free_unref_page_list(struct list_head *list)
{
	struct page *page, *next;
	struct per_cpu_pages *pcp = nullptr;
	struct zone *locked_zone = nullptr;
	int batch_count = 0;
	unsigned long flags;

	list_for_each_entry_safe(page, next, list, lru) {
		unsigned long pfn = page_to_pfn(page);
		if (!free_unref_page_prepare(page, pfn, 0)) {
			list_del(&page->lru);
			continue;
		}
		int migratetype = get_pcppage_migratetype(page);
		if (unlikely(is_migrate_isolate(migratetype))) {
			list_del(&page->lru);
			free_one_page(page_zone(page), page, pfn, 0, migratetype, FREEF_NONE);
		}
	}

	local_irq_save(flags);
	list_for_each_entry_safe(page, next, list, lru) {
		struct zone *zone = page_zone(page);
		list_del(&page->lru);
		int migratetype = get_pcppage_migratetype(page);
		if (zone != locked_zone || batch_count == 32) {
			if (pcp)
				pcp_unlock(pcp);
			batch_count = 0;
			pcp = pcp_trylock(zone);
			if (unlikely(!pcp)) {
				free_one_page(zone, page, page_to_pfn(page), 0, migratetype, FREEF_NONE);
				locked_zone = nullptr;
				continue;
			}
			locked_zone = zone;
		}
		if (unlikely(migratetype >= MIGRATE_PCPTYPES))
			migratetype = MIGRATE_MOVABLE;
		free_unref_page_commit(zone, pcp, page, migratetype, 0);
		batch_count++;
	}
	if (pcp)
		pcp_unlock(pcp);
	local_irq_restore(flags);
}

extern "C" void __free_pages_ok(struct page *page, unsigned int order, fpi_t fpi_flags)
{
	unsigned long pfn = page_to_pfn(page);
	struct zone *zone = page_zone(page);
	if (!free_pages_prepare(page, order, true))
		return;
	int migratetype = get_pfnblock_migratetype(page, pfn);
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	if (unlikely(zone->nr_isolate_pageblock || is_migrate_isolate(migratetype)))
		migratetype = get_pfnblock_migratetype(page, pfn);
	__free_one_page(page, pfn, zone, order, migratetype, fpi_flags);
	spin_unlock_irqrestore(&zone->lock, flags);
	count_vm_events(PGFREE, 1 << order);
}

static void free_the_page(struct page *page, unsigned int order)
{
	if (pcp_allowed_order(order))
		free_unref_page(page, order);
	else
		__free_pages_ok(page, order, FREEF_NONE);
}

extern "C" void __free_pages_core(struct page *page, unsigned int order)
{
	unsigned int nr_pages = 1 << order;
	for (unsigned int i = 0; i < nr_pages; i++) {
		__ClearPageReserved(page + i);
		set_page_count(page + i, 0);
	}
	atomic64_add(nr_pages, &page_zone(page)->managed_pages);
	__free_pages_ok(page, order, FREEF_TO_TAIL | 0x4);
}

extern "C" void __free_pages(struct page *page, unsigned int order)
{
	bool head = PageHead(page);
	if (put_page_testzero(page)) {
		free_the_page(page, order);
	} else if (!head) {
		while (order-- > 0)
			free_the_page(page + (1 << order), order);
	}
}

extern "C" void free_pages(unsigned long addr, unsigned int order)
{
	if (addr != 0)
		__free_pages(virt_to_page((void *)addr), order);
}

extern "C" void put_page(struct page *page)
{
	folio_put(page_folio(page));
}

extern "C" void folio_put(struct folio *folio)
{
	if (!put_page_testzero(&folio->page))
		return;
	if (folio->flags & (1UL << PG_head))
		destroy_large_folio(folio);
	else
		free_the_page(&folio->page, 0);
}

void drain_pages_zone(unsigned int cpu, struct zone *zone)
{
	struct per_cpu_pages *pcp = zone_pcp(zone, (int)cpu);
	int count;
	do {
		unsigned long flags;
		local_irq_save(flags);
		spin_lock(&pcp->lock);
		count = pcp->count;
		if (count) {
			int to_drain = min(count, pcp->batch << 5);
			free_pcppages_bulk(zone, to_drain, pcp, 0);
			count -= to_drain;
		}
		spin_unlock(&pcp->lock);
		local_irq_restore(flags);
	} while (count);
}

extern "C" void drain_zone_pages(struct zone *zone, struct per_cpu_pages *pcp)
{
	int to_drain = min(READ_ONCE(pcp->count), READ_ONCE(pcp->batch));
	if (to_drain > 0) {
		unsigned long flags;
		local_irq_save(flags);
		spin_lock(&pcp->lock);
		free_pcppages_bulk(zone, to_drain, pcp, 0);
		spin_unlock(&pcp->lock);
		local_irq_restore(flags);
	}
}

static void drain_pages(unsigned int cpu)
{
	struct zone *zone;
	for_each_populated_zone(zone)
		drain_pages_zone(cpu, zone);
}

extern "C" void drain_local_pages(struct zone *zone)
{
	int cpu = smp_processor_id();
	if (zone)
		drain_pages_zone((unsigned int)cpu, zone);
	else
		drain_pages((unsigned int)cpu);
}

static DEFINE_MUTEX(pcpu_drain_mutex);
static struct cpumask cpus_with_pcps;

extern "C" void __drain_all_pages(struct zone *zone, bool force_all_cpus)
{
	unsigned int cpu;
	if (unlikely(!mutex_trylock(&pcpu_drain_mutex))) {
		if (!zone)
			return;
		mutex_lock(&pcpu_drain_mutex);
	}
	for_each_online_cpu(cpu) {
		bool has_pcps = false;
		if (force_all_cpus) {
			has_pcps = true;
		} else if (zone) {
			has_pcps = zone_pcp(zone, cpu)->count != 0;
		} else {
			struct zone *z;
			for_each_populated_zone(z) {
				if (zone_pcp(z, cpu)->count) {
					has_pcps = true;
					break;
				}
			}
		}
		if (has_pcps)
			cpumask_set_cpu((unsigned int)cpu, &cpus_with_pcps);
		else
			cpumask_clear_cpu((unsigned int)cpu, &cpus_with_pcps);
	}
	for_each_cpu(cpu, &cpus_with_pcps) {
		if (zone)
			drain_pages_zone((unsigned int)cpu, zone);
		else
			drain_pages((unsigned int)cpu);
	}
	mutex_unlock(&pcpu_drain_mutex);
}

extern "C" void drain_all_pages(struct zone *zone) { __drain_all_pages(zone, false); }

/* ---- taking blocks ---- */

static inline void zone_statistics(struct zone *preferred_zone, struct zone *z, long nr_account)
{
	if (!vm_numa_stat_key)
		return;
	struct per_cpu_zonestat *pz = zone_pzstats(z, smp_processor_id());
	if (zone_to_nid(z) == zone_to_nid(preferred_zone)) {
		pz->vm_numa_event[NUMA_HIT] += nr_account;
	} else {
		pz->vm_numa_event[NUMA_MISS] += nr_account;
		zone_pzstats(preferred_zone, smp_processor_id())->vm_numa_event[NUMA_FOREIGN] += nr_account;
	}
	if (zone_to_nid(z) == numa_node_id())
		pz->vm_numa_event[NUMA_LOCAL] += nr_account;
	else
		pz->vm_numa_event[NUMA_OTHER] += nr_account;
}

static int rmqueue_bulk(struct zone *zone, unsigned int order, unsigned long count, struct list_head *list,
			int migratetype, unsigned int alloc_flags)
{
	unsigned long flags;
	int i, allocated = 0;
	spin_lock_irqsave(&zone->lock, flags);
	for (i = 0; i < (int)count; ++i) {
		struct page *page = __rmqueue(zone, order, migratetype, alloc_flags);
		if (unlikely(page == nullptr))
			break;
		if (unlikely(check_new_pages(page, order)))
			continue;
		list_add_tail(&page->pcp_list, list);
		allocated++;
	}
	__mod_zone_page_state(zone, NR_FREE_PAGES, -(long)(i << order));
	spin_unlock_irqrestore(&zone->lock, flags);
	return allocated;
}

static struct page *__rmqueue_pcplist(struct zone *zone, unsigned int order, int migratetype,
				      unsigned int alloc_flags, struct per_cpu_pages *pcp, struct list_head *list)
{
	if (list_empty(list)) {
		int batch = READ_ONCE(pcp->batch);
		if (batch > 1)
			batch = max(batch >> order, 2);
		int alloced = rmqueue_bulk(zone, order, (unsigned long)batch, list, migratetype, alloc_flags);
		pcp->count += alloced << order;
		if (unlikely(list_empty(list)))
			return nullptr;
	}
	struct page *page = list_first_entry(list, struct page, pcp_list);
	list_del(&page->pcp_list);
	pcp->count -= 1 << order;
	return page;
}

static struct page *rmqueue_pcplist(struct zone *preferred_zone, struct zone *zone, unsigned int order,
				    int migratetype, unsigned int alloc_flags)
{
	unsigned long flags;
	local_irq_save(flags);
	struct per_cpu_pages *pcp = pcp_trylock(zone);
	if (!pcp) {
		local_irq_restore(flags);
		return nullptr;
	}
	pcp->free_factor >>= 1;
	struct list_head *list = &pcp->lists[order_to_pindex(migratetype, order)];
	struct page *page = __rmqueue_pcplist(zone, order, migratetype, alloc_flags, pcp, list);
	pcp_unlock(pcp);
	if (page) {
		__count_zid_vm_events_alloc(page_zonenum_raw(page) == 0 ? 0 : (int)page_zonenum_raw(page), 1 << order);
		zone_statistics(preferred_zone, zone, 1);
	}
	local_irq_restore(flags);
	return page;
}

static struct page *rmqueue_buddy(struct zone *preferred_zone, struct zone *zone, unsigned int order,
				  unsigned int alloc_flags, int migratetype)
{
	struct page *page;
	unsigned long flags;
	do {
		page = nullptr;
		spin_lock_irqsave(&zone->lock, flags);
		if (alloc_flags & ALLOCF_HIGHATOMIC)
			page = __rmqueue_smallest(zone, order, MIGRATE_HIGHATOMIC);
		if (!page) {
			page = __rmqueue(zone, order, migratetype, alloc_flags);
			if (!page && (alloc_flags & (ALLOCF_OOM | ALLOCF_NON_BLOCK)))
				page = __rmqueue_smallest(zone, order, MIGRATE_HIGHATOMIC);
			if (!page) {
				spin_unlock_irqrestore(&zone->lock, flags);
				return nullptr;
			}
		}
		if (!is_migrate_isolate(get_pcppage_migratetype(page)))
			__mod_zone_page_state(zone, NR_FREE_PAGES, -(1L << order));
		spin_unlock_irqrestore(&zone->lock, flags);
	} while (check_new_pages(page, order));
	__count_zid_vm_events_alloc(zone_idx(zone), 1 << order);
	zone_statistics(preferred_zone, zone, 1);
	return page;
}

extern "C" void wakeup_kswapd(struct zone *zone, gfp_t gfp_flags, int order, enum zone_type highest_zoneidx);

static struct page *rmqueue(struct zone *preferred_zone, struct zone *zone, unsigned int order, gfp_t gfp_flags,
			    unsigned int alloc_flags, int migratetype)
{
	struct page *page = nullptr;
	WARN_ON_ONCE((gfp_flags & __GFP_NOFAIL) && (order > 1));
	if (likely(pcp_allowed_order(order)))
		page = rmqueue_pcplist(preferred_zone, zone, order, migratetype, alloc_flags);
	if (!page)
		page = rmqueue_buddy(preferred_zone, zone, order, alloc_flags, migratetype);
	if (unlikely(test_bit(ZONE_BOOSTED_WATERMARK, &zone->flags))) {
		clear_bit(ZONE_BOOSTED_WATERMARK, &zone->flags);
		wakeup_kswapd(zone, 0, 0, (enum zone_type)zone_idx(zone));
	}
	return page;
}

/* Reserve the page block of a high-priority atomic allocation. */
static void reserve_highatomic_pageblock(struct page *page, struct zone *zone)
{
	unsigned long max_managed = (zone_managed_pages(zone) / 100) + pageblock_nr_pages;
	if (zone->nr_reserved_highatomic >= max_managed)
		return;
	unsigned long flags;
	spin_lock_irqsave(&zone->lock, flags);
	if (zone->nr_reserved_highatomic < max_managed) {
		int mt = get_pageblock_migratetype(page);
		if (migratetype_is_mergeable(mt)) {
			zone->nr_reserved_highatomic += pageblock_nr_pages;
			set_pageblock_migratetype(page, MIGRATE_HIGHATOMIC);
			move_freepages_block(zone, page, MIGRATE_HIGHATOMIC, nullptr);
		}
	}
	spin_unlock_irqrestore(&zone->lock, flags);
}

static struct page *get_page_from_freelist(gfp_t gfp_mask, unsigned int order, int alloc_flags,
					   const struct alloc_context *ac)
{
	struct zoneref *z;
	struct zone *zone;
	bool no_fallback;
retry:
	no_fallback = alloc_flags & ALLOCF_NOFRAGMENT;
	z = ac->preferred_zoneref;
	for_next_zone_zonelist_nodemask(zone, z, ac->highest_zoneidx, ac->nodemask)
	{
		if (no_fallback && nr_online_nodes > 1 && zone != ac->preferred_zoneref->zone &&
		    zone_to_nid(zone) != zone_to_nid(ac->preferred_zoneref->zone)) {
			alloc_flags &= ~ALLOCF_NOFRAGMENT;
			goto retry;
		}
		unsigned long mark = wmark_pages(zone, alloc_flags & ALLOCF_WMARK_MASK);
		if (!zone_watermark_fast(zone, order, mark, ac->highest_zoneidx, (unsigned int)alloc_flags, gfp_mask)) {
			/* Short while boot memory is still being initialised: grow the zone first. */
			if (unlikely(READ_ONCE(deferred_pages)) && _deferred_grow_zone(zone, order))
				goto try_this_zone;
			if (!(alloc_flags & ALLOCF_NO_WATERMARKS))
				continue;
		}
try_this_zone:
		struct page *page = rmqueue(ac->preferred_zoneref->zone, zone, order, gfp_mask,
					    (unsigned int)alloc_flags, ac->migratetype);
		if (page) {
			prep_new_page(page, order, gfp_mask, (unsigned int)alloc_flags);
			if (unlikely(alloc_flags & ALLOCF_HIGHATOMIC))
				reserve_highatomic_pageblock(page, zone);
			return page;
		}
		if (unlikely(READ_ONCE(deferred_pages)) && _deferred_grow_zone(zone, order))
			goto try_this_zone;
	}
	if (no_fallback) {
		alloc_flags &= ~ALLOCF_NOFRAGMENT;
		goto retry;
	}
	return nullptr;
}

struct zoneref *__next_zones_zonelist(struct zoneref *z, enum zone_type highest_zoneidx, nodemask_t *nodes)
{
	if (unlikely(nodes == nullptr))
		while (zonelist_zone_idx(z) > (int)highest_zoneidx)
			z++;
	else
		while (zonelist_zone_idx(z) > (int)highest_zoneidx || (z->zone && !node_isset(zonelist_node_idx(z), nodes)))
			z++;
	return z;
}

static DEFINE_RATELIMIT_STATE(nopage_rs, 10 * 250, 1);

extern "C" void warn_alloc(gfp_t gfp_mask, nodemask_t *nodemask, const char *fmt, ...)
{
	if ((gfp_mask & __GFP_NOWARN) || !__ratelimit(&nopage_rs))
		return;
	char msg[96], names[256];
	va_list args;
	va_start(args, fmt);
	vsnprintf(msg, sizeof(msg), fmt, args);
	va_end(args);
	format_gfp_flags(names, sizeof(names), gfp_mask);
	pr_warn("%s: %s, mode:%#x(%s), nodemask=%s\n", current->comm, msg, gfp_mask, names, nodemask ? "set" : "(null)");
	dump_stack();
	__show_mem(0, nodemask, gfp_zone(gfp_mask));
}

static inline unsigned int gfp_to_alloc_flags(gfp_t gfp_mask, unsigned int order)
{
	unsigned int alloc_flags = ALLOCF_WMARK_MIN | ALLOCF_CPUSET;
	alloc_flags |= gfp_mask & (__GFP_HIGH | __GFP_KSWAPD_RECLAIM);
	if (!(gfp_mask & __GFP_DIRECT_RECLAIM)) {
		if (!(gfp_mask & __GFP_NOMEMALLOC)) {
			alloc_flags |= ALLOCF_NON_BLOCK;
			if (order > 0 && (gfp_mask & __GFP_HIGH))
				alloc_flags |= ALLOCF_HIGHATOMIC;
		}
		if (gfp_mask & __GFP_HIGH)
			alloc_flags &= ~ALLOCF_CPUSET;
	}
	/* __GFP_HIGH (0x20) shares its bit with ALLOCF_MIN_RESERVE. */
	return alloc_flags;
}

extern "C" int __gfp_pfmemalloc_flags(gfp_t gfp_mask)
{
	if (unlikely(gfp_mask & __GFP_NOMEMALLOC))
		return 0;
	if (gfp_mask & __GFP_MEMALLOC)
		return ALLOCF_NO_WATERMARKS;
	return 0;
}

extern "C" bool gfp_pfmemalloc_allowed(gfp_t gfp_mask) { return !!__gfp_pfmemalloc_flags(gfp_mask); }

/* Compact the zones of the allocation, then try again; a block freed into
 * the pass may be caught for us on the way. */
static struct page *__alloc_pages_direct_compact(gfp_t gfp_mask, unsigned int order, unsigned int alloc_flags,
						 const struct alloc_context *ac, enum compact_priority prio,
						 enum compact_result *compact_result)
{
	struct page *page = nullptr;
	if (!order)
		return nullptr;
	*compact_result = try_to_compact_pages(gfp_mask, order, alloc_flags, ac, prio, &page);
	if (*compact_result == COMPACT_SKIPPED)
		return nullptr;
	count_vm_event(COMPACTSTALL);
	if (page)
		prep_new_page(page, order, gfp_mask, alloc_flags);
	else
		page = get_page_from_freelist(gfp_mask, order, (int)alloc_flags, ac);
	if (page) {
		struct zone *zone = page_zone(page);
		zone->compact_blockskip_flush = false;
		compaction_defer_reset(zone, (int)order, true);
		count_vm_event(COMPACTSUCCESS);
		return page;
	}
	count_vm_event(COMPACTFAIL);
	cond_resched();
	return nullptr;
}

static struct page *__alloc_pages_slowpath(gfp_t gfp_mask, unsigned int order, struct alloc_context *ac)
{
	bool can_direct_reclaim = gfp_mask & __GFP_DIRECT_RECLAIM;
	struct page *page;
	bool drained = false;
	enum compact_result compact_result = COMPACT_SKIPPED;

	if (WARN_ON_ONCE((gfp_mask & (__GFP_ATOMIC | __GFP_DIRECT_RECLAIM)) == (__GFP_ATOMIC | __GFP_DIRECT_RECLAIM)))
		gfp_mask &= ~__GFP_ATOMIC;

	unsigned int alloc_flags = gfp_to_alloc_flags(gfp_mask, order);
	ac->preferred_zoneref = first_zones_zonelist(ac->zonelist, ac->highest_zoneidx, ac->nodemask);
	if (!ac->preferred_zoneref->zone)
		goto nopage;
	page = get_page_from_freelist(gfp_mask, order, (int)alloc_flags, ac);
	if (page)
		return page;

retry:
	{
		int reserve_flags = __gfp_pfmemalloc_flags(gfp_mask);
		if (reserve_flags)
			alloc_flags = (unsigned int)reserve_flags | (alloc_flags & ALLOCF_KSWAPD);
	}
	page = get_page_from_freelist(gfp_mask, order, (int)alloc_flags, ac);
	if (page)
		return page;
	if (!can_direct_reclaim)
		goto nopage;
	if (order) {
		page = __alloc_pages_direct_compact(gfp_mask, order, alloc_flags, ac, DEF_COMPACT_PRIORITY, &compact_result);
		if (page)
			return page;
	}
	/* No reclaim yet: what per-CPU lists hold is all that can come back. */
	if (!drained) {
		drained = true;
		__drain_all_pages(nullptr, false);
		goto retry;
	}
nopage:
	if (gfp_mask & __GFP_NOFAIL) {
		page = get_page_from_freelist(gfp_mask, order, (int)(ALLOCF_MIN_RESERVE | ALLOCF_CPUSET), ac);
		if (!page)
			page = get_page_from_freelist(gfp_mask, order, ALLOCF_MIN_RESERVE, ac);
		if (page)
			return page;
	}
	warn_alloc(gfp_mask, ac->nodemask, "page allocation failure: order:%u", order);
	return nullptr;
}

static inline unsigned int alloc_flags_nofragment(struct zone *zone, gfp_t gfp_mask)
{
	unsigned int alloc_flags = gfp_mask & __GFP_KSWAPD_RECLAIM;
	if (!zone)
		return alloc_flags;
	if (zone_idx(zone) != ZONE_NORMAL)
		return alloc_flags;
	if (nr_online_nodes > 1 && !populated_zone(--zone))
		return alloc_flags;
	return alloc_flags | ALLOCF_NOFRAGMENT;
}

extern "C" struct page *__alloc_pages(gfp_t gfp, unsigned int order, int preferred_nid, nodemask_t *nodemask)
{
	if (WARN_ON_ONCE_GFP(order >= MAX_ORDER, gfp))
		return nullptr;
	gfp &= gfp_allowed_mask;
	if (preferred_nid < 0 || !NODE_DATA(preferred_nid))
		preferred_nid = numa_mem_id();

	struct alloc_context ac = {};
	ac.highest_zoneidx = (enum zone_type)gfp_zone(gfp);
	ac.zonelist = &NODE_DATA(preferred_nid)->node_zonelists[(gfp & __GFP_THISNODE) ? ZONELIST_NOFALLBACK
											: ZONELIST_FALLBACK];
	ac.nodemask = nodemask;
	ac.migratetype = gfp_migratetype(gfp);
	ac.spread_dirty_pages = gfp & __GFP_WRITE;
	ac.preferred_zoneref = first_zones_zonelist(ac.zonelist, ac.highest_zoneidx, ac.nodemask);

	unsigned int alloc_flags = ALLOCF_WMARK_LOW | alloc_flags_nofragment(ac.preferred_zoneref->zone, gfp);
	struct page *page = nullptr;
	if (ac.preferred_zoneref->zone)
		page = get_page_from_freelist(gfp, order, (int)alloc_flags, &ac);
	if (unlikely(!page)) {
		ac.spread_dirty_pages = false;
		ac.nodemask = nodemask;
		page = __alloc_pages_slowpath(gfp, order, &ac);
	}
	return page;
}

extern "C" struct folio *__folio_alloc(gfp_t gfp, unsigned int order, int preferred_nid, nodemask_t *nodemask)
{
	struct page *page = __alloc_pages(gfp | __GFP_COMP, order, preferred_nid, nodemask);
	if (page && order > 1)
		page[1].compound_dtor = TRANSHUGE_PAGE_DTOR;
	return (struct folio *)page;
}

extern "C" struct page *alloc_pages(gfp_t gfp, unsigned int order)
{
	return __alloc_pages(gfp, order, numa_node_id(), nullptr);
}

extern "C" struct folio *folio_alloc(gfp_t gfp, unsigned int order)
{
	return __folio_alloc(gfp, order, numa_node_id(), nullptr);
}

extern "C" struct page *__alloc_pages_node(int nid, gfp_t gfp, unsigned int order)
{
	if ((gfp & __GFP_THISNODE) && (gfp & __GFP_NOWARN) && !node_online(nid)) {
		char names[256];
		pr_warn("%s allocation from offline node %d\n", format_gfp_flags(names, sizeof(names), gfp), nid);
		dump_stack();
	}
	return __alloc_pages(gfp, order, nid, nullptr);
}

extern "C" struct page *alloc_pages_node(int nid, gfp_t gfp, unsigned int order)
{
	if (nid == NUMA_NO_NODE)
		nid = numa_mem_id();
	return __alloc_pages_node(nid, gfp, order);
}

extern "C" unsigned long __get_free_pages(gfp_t gfp_mask, unsigned int order)
{
	struct page *page = alloc_pages(gfp_mask & ~__GFP_HIGHMEM, order);
	if (!page)
		return 0;
	return (unsigned long)page_address(page);
}

extern "C" unsigned long get_zeroed_page(gfp_t gfp_mask)
{
	return __get_free_pages(gfp_mask | __GFP_ZERO, 0);
}

static void *make_alloc_exact(unsigned long addr, unsigned int order, size_t size)
{
	if (addr) {
		unsigned long nr = DIV_ROUND_UP(size, PAGE_SIZE);
		struct page *page = virt_to_page((void *)addr);
		struct page *last = page + nr;
		for (struct page *p = page + 1; p < last; p++)
			set_page_count(p, 1);
		for (struct page *p = last; p < page + (1UL << order); p++)
			__free_pages_ok(p, 0, FREEF_TO_TAIL);
	}
	return (void *)addr;
}

static unsigned int exact_order(size_t size)
{
	unsigned int order = 0;
	while (((size_t)PAGE_SIZE << order) < size)
		order++;
	return order;
}

extern "C" void *alloc_pages_exact(size_t size, gfp_t gfp_mask)
{
	unsigned int order = exact_order(size);
	if (WARN_ON_ONCE(gfp_mask & (__GFP_COMP | __GFP_HIGHMEM)))
		gfp_mask &= ~(__GFP_COMP | __GFP_HIGHMEM);
	unsigned long addr = __get_free_pages(gfp_mask, order);
	return make_alloc_exact(addr, order, size);
}

extern "C" void *alloc_pages_exact_nid(int nid, size_t size, gfp_t gfp_mask)
{
	unsigned int order = exact_order(size);
	if (WARN_ON_ONCE(gfp_mask & (__GFP_COMP | __GFP_HIGHMEM)))
		gfp_mask &= ~(__GFP_COMP | __GFP_HIGHMEM);
	struct page *p = alloc_pages_node(nid, gfp_mask, order);
	if (!p)
		return nullptr;
	return make_alloc_exact((unsigned long)page_address(p), order, size);
}

extern "C" void free_pages_exact(void *virt, size_t size)
{
	unsigned long addr = (unsigned long)virt;
	unsigned long end = addr + PAGE_ALIGN(size);
	while (addr < end) {
		free_page(addr);
		addr += PAGE_SIZE;
	}
}

/* ---- bulk allocation ---- */

extern "C" unsigned long __alloc_pages_bulk(gfp_t gfp, int preferred_nid, nodemask_t *nodemask, int nr_pages,
					    struct list_head *page_list, struct page **page_array)
{
	int nr_populated = 0, nr_account = 0;
	struct page *page;

	while (page_array && nr_populated < nr_pages && page_array[nr_populated])
		nr_populated++;
	if (unlikely(nr_pages <= 0))
		goto out;
	if (unlikely(page_array && nr_pages - nr_populated == 0))
		goto out;
	if (nr_pages - nr_populated == 1)
		goto failed;

	{
		gfp &= gfp_allowed_mask;
		if (preferred_nid < 0 || !NODE_DATA(preferred_nid))
			preferred_nid = numa_mem_id();
		struct alloc_context ac = {};
		ac.highest_zoneidx = (enum zone_type)gfp_zone(gfp);
		ac.zonelist = &NODE_DATA(preferred_nid)->node_zonelists[(gfp & __GFP_THISNODE) ? ZONELIST_NOFALLBACK
												: ZONELIST_FALLBACK];
		ac.nodemask = nodemask;
		ac.migratetype = gfp_migratetype(gfp);
		ac.preferred_zoneref = first_zones_zonelist(ac.zonelist, ac.highest_zoneidx, ac.nodemask);
		unsigned int alloc_flags = ALLOCF_WMARK_LOW;

		struct zoneref *z = ac.preferred_zoneref;
		struct zone *zone;
		struct zone *found = nullptr;
		for_next_zone_zonelist_nodemask(zone, z, ac.highest_zoneidx, ac.nodemask)
		{
			if (nr_online_nodes > 1 && zone != ac.preferred_zoneref->zone &&
			    zone_to_nid(zone) != zone_to_nid(ac.preferred_zoneref->zone))
				goto failed;
			unsigned long mark = wmark_pages(zone, alloc_flags & ALLOCF_WMARK_MASK) + (unsigned long)nr_pages;
			if (zone_watermark_fast(zone, 0, mark, zonelist_zone_idx(ac.preferred_zoneref), alloc_flags, gfp)) {
				found = zone;
				break;
			}
		}
		if (!found)
			goto failed;
		zone = found;

		unsigned long flags;
		local_irq_save(flags);
		struct per_cpu_pages *pcp = pcp_trylock(zone);
		if (!pcp) {
			local_irq_restore(flags);
			goto failed;
		}
		struct list_head *pcp_list = &pcp->lists[order_to_pindex(ac.migratetype, 0)];
		while (nr_populated < nr_pages) {
			if (page_array && page_array[nr_populated]) {
				nr_populated++;
				continue;
			}
			page = __rmqueue_pcplist(zone, 0, ac.migratetype, alloc_flags, pcp, pcp_list);
			if (unlikely(!page)) {
				if (!nr_account) {
					pcp_unlock(pcp);
					local_irq_restore(flags);
					goto failed;
				}
				break;
			}
			nr_account++;
			prep_new_page(page, 0, gfp, 0);
			if (page_list)
				list_add(&page->lru, page_list);
			else
				page_array[nr_populated] = page;
			nr_populated++;
		}
		pcp_unlock(pcp);
		__count_zid_vm_events_alloc(zone_idx(zone), nr_account);
		zone_statistics(ac.preferred_zoneref->zone, zone, nr_account);
		local_irq_restore(flags);
	}
out:
	return (unsigned long)nr_populated;

failed:
	page = __alloc_pages(gfp, 0, preferred_nid, nodemask);
	if (page) {
		if (page_list)
			list_add(&page->lru, page_list);
		else
			page_array[nr_populated] = page;
		nr_populated++;
	}
	goto out;
}

/* ---- page fragments ---- */

#define PAGE_FRAG_CACHE_MAX_SIZE 32768u
#define PAGE_FRAG_CACHE_MAX_ORDER 3

static struct page *__page_frag_cache_refill(struct page_frag_cache *nc, gfp_t gfp_mask)
{
	gfp_t gfp = gfp_mask | __GFP_COMP | __GFP_NOWARN | __GFP_NORETRY | __GFP_NOMEMALLOC;
	struct page *page = alloc_pages_node(NUMA_NO_NODE, gfp, PAGE_FRAG_CACHE_MAX_ORDER);
	nc->size = page ? PAGE_FRAG_CACHE_MAX_SIZE : PAGE_SIZE;
	if (unlikely(!page))
		page = alloc_pages_node(NUMA_NO_NODE, gfp_mask, 0);
	nc->va = page ? page_address(page) : nullptr;
	return page;
}

extern "C" void __page_frag_cache_drain(struct page *page, unsigned int count)
{
	if (page_ref_sub_and_test(page, (int)count))
		free_the_page(page, compound_order(page));
}

extern "C" void *page_frag_alloc_align(struct page_frag_cache *nc, unsigned int fragsz, gfp_t gfp_mask,
				       unsigned int align_mask)
{
	unsigned int size = PAGE_SIZE;
	struct page *page;
	int offset;

	if (unlikely(!nc->va)) {
refill:
		page = __page_frag_cache_refill(nc, gfp_mask);
		if (!page)
			return nullptr;
		size = nc->size;
		page_ref_add(page, PAGE_FRAG_CACHE_MAX_SIZE);
		nc->pfmemalloc = ((unsigned long)page->lru.next & 2) != 0;
		nc->pagecnt_bias = PAGE_FRAG_CACHE_MAX_SIZE + 1;
		nc->offset = (u16)size;
	}
	offset = (int)nc->offset - (int)fragsz;
	if (unlikely(offset < 0)) {
		page = virt_to_page(nc->va);
		if (!page_ref_sub_and_test(page, (int)nc->pagecnt_bias))
			goto refill;
		if (unlikely(nc->pfmemalloc)) {
			free_the_page(page, compound_order(page));
			goto refill;
		}
		size = nc->size;
		set_page_count(page, PAGE_FRAG_CACHE_MAX_SIZE + 1);
		nc->pagecnt_bias = PAGE_FRAG_CACHE_MAX_SIZE + 1;
		offset = (int)size - (int)fragsz;
		if (unlikely(offset < 0))
			return nullptr;
	}
	nc->pagecnt_bias--;
	offset &= (int)align_mask;
	nc->offset = (u16)offset;
	return (char *)nc->va + offset;
}

extern "C" void page_frag_free(void *addr)
{
	struct page *page = compound_head(virt_to_page(addr));
	if (unlikely(put_page_testzero(page)))
		free_the_page(page, compound_order(page));
}

/* ---- direct-map conversions ---- */

extern "C" void *page_address(const struct page *page)
{
	return __va(PFN_PHYS(page_to_pfn(page)));
}

extern "C" struct page *virt_to_page(const void *addr)
{
	unsigned long a = (unsigned long)addr;
	if (a >= __START_KERNEL_map)
		return pfn_to_page(PFN_DOWN(__pa_symbol(a)));
	return pfn_to_page(PFN_DOWN(__pa(addr)));
}

extern "C" unsigned long nr_free_pages(void)
{
	return global_zone_page_state(NR_FREE_PAGES);
}

/* ---- taking single frames off the free lists ---- */

static void break_down_buddy_pages(struct zone *zone, struct page *page, struct page *target, int low, int high,
				   int migratetype)
{
	unsigned long size = 1UL << high;
	struct page *current_buddy, *next_page;
	while (high > low) {
		high--;
		size >>= 1;
		if (target >= &page[size]) {
			next_page = page + size;
			current_buddy = page;
		} else {
			next_page = page;
			current_buddy = page + size;
		}
		add_to_free_list(current_buddy, zone, (unsigned int)high, migratetype);
		current_buddy->private_ = (unsigned long)high;
		__SetPageBuddy(current_buddy);
		page = next_page;
	}
}

extern "C" bool take_page_off_buddy(struct page *page)
{
	struct zone *zone = page_zone(page);
	unsigned long pfn = page_to_pfn(page);
	unsigned long flags;
	bool ret = false;

	spin_lock_irqsave(&zone->lock, flags);
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		struct page *page_head = page - (pfn & ((1UL << order) - 1));
		unsigned int page_order = buddy_order_of(page_head);
		if (PageBuddy(page_head) && page_order >= order) {
			int migratetype = get_pfnblock_migratetype(page_head, pfn);
			del_page_from_free_list(page_head, zone, page_order);
			break_down_buddy_pages(zone, page_head, page, 0, (int)page_order, migratetype);
			page->private_ = MAGIC_HWPOISON;
			if (!is_migrate_isolate(migratetype))
				__mod_zone_freepage_state(zone, -1, migratetype);
			ret = true;
			break;
		}
		if (page_ref_count(compound_head(page_head)) > 0)
			break;
	}
	spin_unlock_irqrestore(&zone->lock, flags);
	return ret;
}

extern "C" bool put_page_back_buddy(struct page *page)
{
	struct zone *zone = page_zone(page);
	unsigned long pfn = page_to_pfn(page);
	unsigned long flags;
	int migratetype = get_pfnblock_migratetype(page, pfn);
	bool ret = false;

	spin_lock_irqsave(&zone->lock, flags);
	if (put_page_testzero(page)) {
		if (PageHWPoison(page))
			page->private_ = 0;
		__free_one_page(page, pfn, zone, 0, migratetype, FREEF_NONE);
		if (PageHWPoison(page)) {
			ClearPageHWPoison(page);
			ret = true;
		}
	}
	spin_unlock_irqrestore(&zone->lock, flags);
	return ret;
}

/* Take a known free block out of the lists for compaction or reporting. */
extern "C" int __isolate_free_page(struct page *page, unsigned int order)
{
	struct zone *zone = page_zone(page);
	int mt = get_pageblock_migratetype(page);
	if (!is_migrate_isolate(mt)) {
		unsigned long watermark = zone->_watermark[WMARK_MIN] + (1UL << order);
		if (!zone_watermark_ok(zone, 0, watermark, 0, ALLOCF_CPUSET))
			return 0;
		__mod_zone_freepage_state(zone, -(1 << order), mt);
	}
	del_page_from_free_list(page, zone, order);
	if (order >= pageblock_order - 1) {
		struct page *endpage = page + (1 << order) - 1;
		for (; page < endpage; page += pageblock_nr_pages) {
			int pmt = get_pageblock_migratetype(page);
			if (migratetype_is_mergeable(pmt))
				set_pageblock_migratetype(page, MIGRATE_MOVABLE);
		}
	}
	return 1 << order;
}

extern "C" void __putback_isolated_page(struct page *page, unsigned int order, int mt)
{
	__free_one_page(page, page_to_pfn(page), page_zone(page), order, mt, FREEF_SKIP_REPORT | FREEF_TO_TAIL);
}

/* ---- allocation-mask control and hibernation marks ---- */

/* Held by system sleep and hibernation across a transition. */
DEFINE_MUTEX(system_transition_mutex);
static gfp_t saved_gfp_mask;
static const struct snapshot_page_marks *snapshot_marks;

/* Storage is about to be suspended: no allocation may start I/O or enter a file system. */
extern "C" void pm_restrict_gfp_mask(void)
{
	WARN_ON(!mutex_is_locked(&system_transition_mutex));
	WARN_ON(saved_gfp_mask);
	saved_gfp_mask = gfp_allowed_mask;
	gfp_allowed_mask &= ~(__GFP_IO | __GFP_FS);
}

extern "C" void pm_restore_gfp_mask(void)
{
	WARN_ON(!mutex_is_locked(&system_transition_mutex));
	if (saved_gfp_mask) {
		gfp_allowed_mask = saved_gfp_mask;
		saved_gfp_mask = 0;
	}
}

extern "C" bool pm_suspended_storage(void)
{
	return (gfp_allowed_mask & (__GFP_IO | __GFP_FS)) != (__GFP_IO | __GFP_FS);
}

extern "C" void register_snapshot_page_marks(const struct snapshot_page_marks *marks)
{
	WRITE_ONCE(snapshot_marks, marks);
}

#define WD_PAGE_COUNT (128 * 1024)

/* Counts down the watchdog interval of a long walk under the zone lock. */
static void mark_free_pages_tick(unsigned long *page_count)
{
	if (!--*page_count) {
		touch_nmi_watchdog();
		touch_softlockup_watchdog();
		*page_count = WD_PAGE_COUNT;
	}
}

/* In the snapshot's bitmaps: no page of the zone free, then every page on its free lists free. */
extern "C" void mark_free_pages(struct zone *zone)
{
	const struct snapshot_page_marks *marks = READ_ONCE(snapshot_marks);
	unsigned long page_count = WD_PAGE_COUNT, flags;
	if (!marks || zone_is_empty(zone))
		return;
	spin_lock_irqsave(&zone->lock, flags);
	unsigned long max_zone_pfn = zone_end_pfn(zone);
	for (unsigned long pfn = zone->zone_start_pfn; pfn < max_zone_pfn; pfn++) {
		if (!pfn_valid(pfn))
			continue;
		mark_free_pages_tick(&page_count);
		struct page *page = pfn_to_page(pfn);
		if (page_zone(page) != zone)
			continue;
		if (!marks->page_is_forbidden(page))
			marks->unset_page_free(page);
	}
	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		for (int t = 0; t < MIGRATE_TYPES; t++) {
			struct page *page;
			list_for_each_entry(page, &zone->free_area[order].free_list[t], buddy_list) {
				unsigned long pfn = page_to_pfn(page);
				for (unsigned long i = 0; i < (1UL << order); i++) {
					mark_free_pages_tick(&page_count);
					marks->set_page_free(pfn_to_page(pfn + i));
				}
			}
		}
	}
	spin_unlock_irqrestore(&zone->lock, flags);
}

extern "C" bool has_managed_dma(void)
{
	struct pglist_data *pgdat;
	for_each_online_pgdat(pgdat) {
		if (managed_zone(&pgdat->node_zones[ZONE_DMA]))
			return true;
	}
	return false;
}
