// SPDX-License-Identifier: GPL-2.0
/*
 * Device memory maps over a persistent-memory range the command line carves
 * out of RAM (the boot test runs with memmap=32M!192M on 256M): its pages get
 * descriptors in the device zone, never reach the free lists, and go again.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/memremap.h>
#include <tarvo/err.h>
#include <tarvo/string.h>
#include <tarvo/errno.h>
#include <tarvo/memblock.h>
#include "settled_pages_ktest.h"
#include <asm/page.h>

namespace {

constexpr u64 pmem_start = 192ULL << 20, pmem_end = (224ULL << 20) - 1;
unsigned long pages_freed;

void count_page_free(struct page *) { pages_freed++; }
const struct dev_pagemap_ops count_ops = { count_page_free, nullptr, nullptr };

void init_pgmap(struct dev_pagemap *pgmap, enum memory_type type, u64 start, u64 end)
{
	memset(pgmap, 0, sizeof(*pgmap));
	pgmap->type = type;
	pgmap->ops = &count_ops;
	pgmap->nr_range = 1;
	pgmap->range.start = start;
	pgmap->range.end = end;
}

} // namespace

static void device_range_gets_descriptors_but_never_reaches_the_allocator(struct ktest *t)
{
	static struct dev_pagemap pgmap, other;
	/* Needs the boot test's persistent range; the plain suite run passes at once. */
	if (memblock_is_memory(pmem_start)) {
		pr_info("memremap: needs memmap=32M!192M, nothing to do\n");
		return;
	}
	const unsigned long first = PFN_DOWN(pmem_start), last = PFN_DOWN(pmem_end);
	const unsigned long before = settled_free_and_slab_pages();

	/* Refused: no range, a range over RAM. */
	init_pgmap(&pgmap, MEMORY_DEVICE_GENERIC, pmem_start, pmem_end);
	pgmap.nr_range = 0;
	KTEST_EXPECT_EQ(t, PTR_ERR(memremap_pages(&pgmap, 0)), (long)-EINVAL);
	init_pgmap(&pgmap, MEMORY_DEVICE_GENERIC, 128ULL << 20, pmem_start - 1);
	KTEST_EXPECT_EQ(t, PTR_ERR(memremap_pages(&pgmap, 0)), (long)-ENXIO);
	KTEST_EXPECT(t, !get_dev_pagemap(PFN_DOWN(128ULL << 20), nullptr));

	init_pgmap(&pgmap, MEMORY_DEVICE_GENERIC, pmem_start, pmem_end);
	void *addr = memremap_pages(&pgmap, 0);
	KTEST_EXPECT_EQ(t, PTR_ERR_OR_ZERO(addr), 0L);
	KTEST_EXPECT(t, addr == __va(pmem_start));
	if (IS_ERR(addr))
		return;
	/* The memory is mapped and its pages sit in the device zone, idle at count 1. */
	*(volatile u64 *)((char *)addr + (pmem_end - pmem_start - 7)) = 0x5a5a5a5a5a5a5a5aULL;
	KTEST_EXPECT_EQ(t, *(volatile u64 *)((char *)addr + (pmem_end - pmem_start - 7)), 0x5a5a5a5a5a5a5a5aULL);
	bool all_device = true;
	for (unsigned long pfn = first; pfn <= last; pfn++) {
		struct page *page = pfn_to_page(pfn);
		all_device &= pfn_valid(pfn) && zone_idx(page_zone(page)) == ZONE_DEVICE && page->pgmap == &pgmap &&
			      page_ref_count(page) == 1 && !PageBuddy(page);
	}
	KTEST_EXPECT(t, all_device);
	KTEST_EXPECT(t, pgmap_pfn_valid(&pgmap, first) && pgmap_pfn_valid(&pgmap, last) &&
			!pgmap_pfn_valid(&pgmap, last + 1));
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages() <= before, true);

	struct dev_pagemap *found = get_dev_pagemap(first + 5, nullptr);
	KTEST_EXPECT(t, found == &pgmap);
	KTEST_EXPECT(t, get_dev_pagemap(first + 6, found) == &pgmap);
	put_dev_pagemap(found);

	/* A second map in the same section conflicts. */
	init_pgmap(&other, MEMORY_DEVICE_GENERIC, pmem_start, pmem_start + (16ULL << 20) - 1);
	KTEST_EXPECT_EQ(t, PTR_ERR(memremap_pages(&other, 0)), (long)-ENOMEM);

	/* A generic page goes back to its driver and stays at count 1. */
	struct page *page = pfn_to_page(first);
	pages_freed = 0;
	set_page_count(page, 0);
	free_zone_device_page(page);
	KTEST_EXPECT_EQ(t, pages_freed, 1UL);
	KTEST_EXPECT_EQ(t, page_ref_count(page), 1);
	KTEST_EXPECT(t, !__put_devmap_managed_page_refs(page, 1));

	memunmap_pages(&pgmap);
	KTEST_EXPECT(t, !get_dev_pagemap(first, nullptr));
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);

	/* Direct-access pages: dropping the last user's reference leaves them idle at 1. */
	init_pgmap(&pgmap, MEMORY_DEVICE_FS_DAX, pmem_start, pmem_end);
	addr = memremap_pages(&pgmap, 0);
	KTEST_EXPECT(t, !IS_ERR(addr));
	if (IS_ERR(addr))
		return;
	KTEST_EXPECT_EQ(t, devmap_managed_count, 1);
	page = pfn_to_page(first + 1);
	page_ref_add(page, 2);
	KTEST_EXPECT(t, __put_devmap_managed_page_refs(page, 2));
	KTEST_EXPECT_EQ(t, page_ref_count(page), 1);
	memunmap_pages(&pgmap);
	KTEST_EXPECT_EQ(t, devmap_managed_count, 0);
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
}

/* With vmemmap_shift 9 every 512 pages form one compound page, each of whose tails names its head (in place of the map). */
static void compound_device_pages_have_every_tail(struct ktest *t)
{
	static struct dev_pagemap pgmap;
	if (memblock_is_memory(pmem_start))
		return;
	const unsigned long first = PFN_DOWN(pmem_start), last = PFN_DOWN(pmem_end);
	const unsigned long before = settled_free_and_slab_pages();
	init_pgmap(&pgmap, MEMORY_DEVICE_GENERIC, pmem_start, pmem_end);
	pgmap.vmemmap_shift = 9;
	void *addr = memremap_pages(&pgmap, 0);
	KTEST_EXPECT_EQ(t, PTR_ERR_OR_ZERO(addr), 0L);
	if (IS_ERR(addr))
		return;
	unsigned long bad = 0, first_bad = 0;
	for (unsigned long head_pfn = first; head_pfn <= last; head_pfn += 512) {
		struct page *head = pfn_to_page(head_pfn);
		bool ok = PageHead(head) && page_ref_count(head) == 1 && compound_order(head) == 9 &&
			  compound_nr(head) == 512 && head->pgmap == &pgmap;
		for (unsigned long i = 1; i < 512 && head_pfn + i <= last; i++) {
			struct page *tail = head + i;
			ok &= PageTail(tail) && compound_head(tail) == head && page_ref_count(tail) == 0 &&
			      zone_idx(page_zone(tail)) == ZONE_DEVICE;
		}
		if (!ok && !bad++)
			first_bad = head_pfn;
	}
	if (bad)
		ktest_fail(t, __FILE__, __LINE__, "%lu compound pages wrong, the first at pfn %#lx", bad, first_bad);
	memunmap_pages(&pgmap);
	KTEST_EXPECT(t, !get_dev_pagemap(first, nullptr));
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
}

KTEST_SUITE(memremap,
	KTEST_CASE(device_range_gets_descriptors_but_never_reaches_the_allocator),
	KTEST_CASE(compound_device_pages_have_every_tail));
