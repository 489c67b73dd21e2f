// SPDX-License-Identifier: GPL-2.0
/* The direct map as start-up built it, and ranges mapped into it later. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/string.h>
#include <asm/e820.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <tarvo/errno.h>
#include <tarvo/gfp.h>

extern unsigned long max_pfn, max_pfn_mapped;
extern "C" char _text[], _end[];
extern pteval_t __default_kernel_pte_mask;
extern int direct_gbpages;

static constexpr unsigned long MB = 1UL << 20, GB = 1UL << 30;
static constexpr unsigned long ISA_END_PFN = 0x100;
static constexpr unsigned int M2 = 1U << PG_LEVEL_2M, G1 = 1U << PG_LEVEL_1G;

/* After start-up no piece is widened: the sizes follow alignment alone. */
static void ranges_split_by_alignment_after_startup(struct ktest *t)
{
	struct map_range mr[NR_RANGE_MR];
	const bool gb = direct_gbpages;

	int n = split_mem_range(mr, GB + 4096, 3 * GB);
	if (gb) {
		KTEST_EXPECT_EQ(t, n, 3);
		KTEST_EXPECT(t, mr[0].start == GB + 4096 && mr[0].end == GB + 2 * MB && mr[0].page_size_mask == 0);
		KTEST_EXPECT(t, mr[1].start == GB + 2 * MB && mr[1].end == 2 * GB && mr[1].page_size_mask == M2);
		KTEST_EXPECT(t, mr[2].start == 2 * GB && mr[2].end == 3 * GB && (mr[2].page_size_mask & G1));
	} else {
		/* Without 1 GiB pages the 2 MiB pieces merge. */
		KTEST_EXPECT_EQ(t, n, 2);
		KTEST_EXPECT(t, mr[1].start == GB + 2 * MB && mr[1].end == 3 * GB && mr[1].page_size_mask == M2);
	}
	n = split_mem_range(mr, 0, MB);
	KTEST_EXPECT_EQ(t, n, 1);
	KTEST_EXPECT(t, mr[0].start == 0 && mr[0].end == MB && mr[0].page_size_mask == 0);
	/* Head, 2 MiB middle, tail. */
	n = split_mem_range(mr, 3 * MB - 4096, 9 * MB + 4096);
	KTEST_EXPECT_EQ(t, n, 3);
	KTEST_EXPECT(t, mr[0].end == 4 * MB && mr[1].start == 4 * MB && mr[1].end == 8 * MB &&
				mr[1].page_size_mask == M2 && mr[2].start == 8 * MB && mr[2].page_size_mask == 0);
}

/* Every page of RAM is in the direct map, writable and never executable. */
static void all_ram_is_mapped_writable_and_nx(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, max_pfn_mapped, max_pfn);
	KTEST_EXPECT(t, pfn_range_is_mapped(0, ISA_END_PFN));
	KTEST_EXPECT(t, !pfn_range_is_mapped(max_pfn, max_pfn + 1));
	unsigned long checked = 0, bad = 0;
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const struct e820_entry &e = e820_table->entries[i];
		if (e.type != E820_TYPE_RAM)
			continue;
		KTEST_EXPECT(t, pfn_range_is_mapped(PFN_UP(e.addr), PFN_DOWN(e.addr + e.size)));
		for (u64 pa = PAGE_ALIGN(e.addr); pa + PAGE_SIZE <= e.addr + e.size; pa += 64 * PAGE_SIZE) {
			/* The image's own pages carry the image's attributes. */
			if (pa >= __pa_symbol(_text) && pa < __pa_symbol(_end))
				continue;
			unsigned int level;
			u64 *pte = lookup_address((unsigned long)__va(pa), &level);
			checked++;
			if (!pte || !(*pte & _PAGE_PRESENT) || !(*pte & _PAGE_RW) || !(*pte & _PAGE_NX))
				bad++;
		}
	}
	KTEST_EXPECT(t, checked > 0);
	KTEST_EXPECT_EQ(t, bad, 0UL);
}

/* Mapping a mapped range again leaves its entries as they are. */
static void remapping_keeps_existing_entries(struct ktest *t)
{
	const unsigned long start = 16 * MB, end = 20 * MB;
	unsigned int level;
	u64 *pte = lookup_address((unsigned long)__va(start), &level);
	KTEST_EXPECT(t, pte != nullptr);
	if (!pte)
		return;
	const u64 before = *pte;
	const unsigned int before_level = level;
	KTEST_EXPECT_EQ(t, init_memory_mapping(start, end, __PAGE_KERNEL & __default_kernel_pte_mask), end >> PAGE_SHIFT);
	pte = lookup_address((unsigned long)__va(start), &level);
	KTEST_EXPECT(t, pte && *pte == before && level == before_level);
	KTEST_EXPECT(t, pfn_range_is_mapped(start >> PAGE_SHIFT, end >> PAGE_SHIFT));
}

extern long init_mapping_fail_after;

/* A mapping after start-up that cannot get its page tables fails whole:
 * -ENOMEM, nothing mapped, every page it took given back. The range lies
 * past the end of memory, in 1 GiB slots the map has not reached, and
 * needs tables at every level. */
static void mapping_without_tables_fails_and_changes_nothing(struct ktest *t)
{
	const unsigned long start = round_up(PFN_PHYS(max_pfn), PUD_SIZE) + 2 * PUD_SIZE + 3 * PAGE_SIZE;
	const unsigned long end = start + 5 * MB;
	unsigned int level;
	static const long fail_points[] = { 0, 1, 3 };
	for (long fail_after : fail_points) {
		/* Pages freed go to per-CPU lists first, which the count leaves out. */
		drain_all_pages(nullptr);
		unsigned long free_before = nr_free_pages();
		init_mapping_fail_after = fail_after;
		long ret = init_memory_mapping(start, end, __PAGE_KERNEL & __default_kernel_pte_mask);
		init_mapping_fail_after = -1;
		KTEST_EXPECT_EQ(t, ret, -ENOMEM);
		for (unsigned long a = start; a < end; a += PMD_SIZE) {
			u64 *pte = lookup_address((unsigned long)__va(a), &level);
			KTEST_EXPECT(t, !pte || !(*pte & _PAGE_PRESENT));
		}
		KTEST_EXPECT(t, !pfn_range_is_mapped(start >> PAGE_SHIFT, end >> PAGE_SHIFT));
		/* Other processors' lists may move a few pages meanwhile. */
		drain_all_pages(nullptr);
		KTEST_EXPECT(t, nr_free_pages() + 8 >= free_before);
	}
}

KTEST_SUITE(direct_map, KTEST_CASE(mapping_without_tables_fails_and_changes_nothing), KTEST_CASE(ranges_split_by_alignment_after_startup),
	    KTEST_CASE(all_ram_is_mapped_writable_and_nx), KTEST_CASE(remapping_keeps_existing_entries));
