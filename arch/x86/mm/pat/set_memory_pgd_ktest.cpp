// SPDX-License-Identifier: GPL-2.0
/*
 * Runs of frames mapped into a top-level table of their own (never loaded,
 * so any frames will do): the largest pages alignment allows, the request's
 * attributes on every leaf, and unmapping that keeps the tables.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/gfp.h>
#include <tarvo/page.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/processor.h>
#include <asm/set_memory.h>
#include <tarvo/vmalloc.h>

#define GIB (1UL << 30)

static bool has_gbpages(void)
{
	u32 eax, ebx, ecx, edx;
	cpuid(0x80000001, &eax, &ebx, &ecx, &edx);
	return edx & (1U << 26);
}

/* Addresses in the vmalloc range: never the direct map, never the image. */
static unsigned long test_base(void) { return ALIGN(VMALLOC_START, GIB); }

struct leaf {
	u64 e;
	unsigned int level;
};

static struct leaf leaf_of(u64 *pgd, unsigned long va)
{
	struct leaf l = {};
	u64 *p = lookup_address_in_pgd(pgd, va, &l.level);
	l.e = p ? *p : 0;
	return l;
}

static unsigned long pfn_of(u64 e) { return (e & PTE_PFN_MASK) >> PAGE_SHIFT; }

static void free_tables(u64 *pgd)
{
	for (int i = 0; i < 512; i++) {
		if (!(pgd[i] & _PAGE_PRESENT))
			continue;
		u64 *pud = entry_table(pgd[i]);
		for (int j = 0; j < 512; j++) {
			if (!(pud[j] & _PAGE_PRESENT) || (pud[j] & _PAGE_PSE))
				continue;
			u64 *pmd = entry_table(pud[j]);
			for (int k = 0; k < 512; k++)
				if ((pmd[k] & _PAGE_PRESENT) && !(pmd[k] & _PAGE_PSE))
					free_page((unsigned long)entry_table(pmd[k]));
			free_page((unsigned long)pmd);
		}
		free_page((unsigned long)pud);
	}
	free_page((unsigned long)pgd);
}

/* 1 GiB + 8 KiB from 4 KiB below a 1 GiB boundary: one small page, the
 * middle in one 1 GiB page (or 512 of 2 MiB without them), one small page
 * in a table of its own; then unmapped, tables kept. */
static void run_across_a_gib_boundary_uses_the_largest_pages(struct ktest *t)
{
	u64 *pgd = (u64 *)get_zeroed_page(GFP_KERNEL);
	KTEST_EXPECT(t, pgd != nullptr);
	if (!pgd)
		return;
	const unsigned long boundary = test_base() + 5 * GIB, va = boundary - PAGE_SIZE;
	const unsigned long pfn0 = (4 * GIB >> PAGE_SHIFT) - 1, n = (GIB >> PAGE_SHIFT) + 2;
	KTEST_EXPECT_EQ(t, kernel_map_pages_in_pgd(pgd, pfn0, va, n, _PAGE_RW | _PAGE_NX), 0);

	struct leaf head = leaf_of(pgd, va), tail = leaf_of(pgd, boundary + GIB);
	KTEST_EXPECT_EQ(t, head.level, PG_LEVEL_4K);
	KTEST_EXPECT_EQ(t, pfn_of(head.e), pfn0);
	KTEST_EXPECT_EQ(t, tail.level, PG_LEVEL_4K);
	KTEST_EXPECT_EQ(t, pfn_of(tail.e), pfn0 + n - 1);
	const u64 want = _PAGE_PRESENT | _PAGE_RW | _PAGE_ACCESSED | _PAGE_DIRTY | _PAGE_NX;
	KTEST_EXPECT_EQ(t, head.e & want, want);
	KTEST_EXPECT_EQ(t, tail.e & want, want);
	/* Past the run nothing is mapped. */
	struct leaf after = leaf_of(pgd, boundary + GIB + PAGE_SIZE);
	KTEST_EXPECT(t, !(after.e & _PAGE_PRESENT));

	if (has_gbpages()) {
		struct leaf mid = leaf_of(pgd, boundary + GIB / 2);
		KTEST_EXPECT_EQ(t, mid.level, PG_LEVEL_1G);
		KTEST_EXPECT_EQ(t, pfn_of(mid.e), pfn0 + 1);
		KTEST_EXPECT_EQ(t, mid.e & (want | _PAGE_PSE), want | _PAGE_PSE);
	} else {
		/* Every 2 MiB step through its own entry of the right table. */
		for (unsigned long off = 0; off < GIB; off += PMD_SIZE) {
			struct leaf mid = leaf_of(pgd, boundary + off);
			KTEST_EXPECT_EQ(t, mid.level, PG_LEVEL_2M);
			KTEST_EXPECT_EQ(t, pfn_of(mid.e), pfn0 + 1 + (off >> PAGE_SHIFT));
			if (mid.level != PG_LEVEL_2M)
				break;
		}
	}

	KTEST_EXPECT_EQ(t, kernel_unmap_pages_in_pgd(pgd, va, n), 0);
	head = leaf_of(pgd, va);
	tail = leaf_of(pgd, boundary + GIB);
	KTEST_EXPECT_EQ(t, head.level, PG_LEVEL_4K);
	KTEST_EXPECT(t, head.e && !(head.e & _PAGE_PRESENT));
	KTEST_EXPECT_EQ(t, tail.level, PG_LEVEL_4K);
	KTEST_EXPECT(t, tail.e && !(tail.e & _PAGE_PRESENT));
	KTEST_EXPECT(t, !(leaf_of(pgd, boundary).e & _PAGE_PRESENT));
	free_tables(pgd);
}

/* An aligned 2 MiB run is one 2 MiB entry, no 4 KiB table; without the
 * writable and no-execute flags it is read-only and executable. */
static void aligned_two_mib_run_is_one_entry_with_the_requested_flags(struct ktest *t)
{
	u64 *pgd = (u64 *)get_zeroed_page(GFP_KERNEL);
	KTEST_EXPECT(t, pgd != nullptr);
	if (!pgd)
		return;
	const unsigned long va = test_base() + 3 * PMD_SIZE, pfn = 8 * GIB >> PAGE_SHIFT;
	KTEST_EXPECT_EQ(t, kernel_map_pages_in_pgd(pgd, pfn, va, PMD_SIZE >> PAGE_SHIFT, 0), 0);
	struct leaf l = leaf_of(pgd, va + PMD_SIZE - PAGE_SIZE);
	KTEST_EXPECT_EQ(t, l.level, PG_LEVEL_2M);
	KTEST_EXPECT_EQ(t, pfn_of(l.e & ~(u64)_PAGE_PAT_LARGE), pfn);
	KTEST_EXPECT(t, (l.e & (_PAGE_PRESENT | _PAGE_PSE)) == (_PAGE_PRESENT | _PAGE_PSE));
	KTEST_EXPECT(t, !(l.e & (_PAGE_RW | _PAGE_NX)));
	KTEST_EXPECT(t, !(leaf_of(pgd, va + PMD_SIZE).e & _PAGE_PRESENT));
	KTEST_EXPECT(t, !(leaf_of(pgd, va - PAGE_SIZE).e & _PAGE_PRESENT));
	free_tables(pgd);
}

/* Changing one page of a 2 MiB entry splits it into 4 KiB entries with
 * only that page changed; the same flags over a whole entry keep it. */
static void one_page_change_splits_the_large_entry(struct ktest *t)
{
	u64 *pgd = (u64 *)get_zeroed_page(GFP_KERNEL);
	KTEST_EXPECT(t, pgd != nullptr);
	if (!pgd)
		return;
	const unsigned long va = test_base() + 7 * PMD_SIZE, pfn = 8 * GIB >> PAGE_SHIFT, n = PMD_SIZE >> PAGE_SHIFT;
	KTEST_EXPECT_EQ(t, kernel_map_pages_in_pgd(pgd, pfn, va, n, _PAGE_RW | _PAGE_NX), 0);
	KTEST_EXPECT_EQ(t, kernel_map_pages_in_pgd(pgd, pfn, va, n, _PAGE_RW | _PAGE_NX), 0);
	KTEST_EXPECT_EQ(t, leaf_of(pgd, va).level, PG_LEVEL_2M);

	KTEST_EXPECT_EQ(t, kernel_map_pages_in_pgd(pgd, pfn + 1, va + PAGE_SIZE, 1, _PAGE_NX), 0);
	for (unsigned long i = 0; i < n; i++) {
		struct leaf l = leaf_of(pgd, va + i * PAGE_SIZE);
		KTEST_EXPECT_EQ(t, l.level, PG_LEVEL_4K);
		KTEST_EXPECT_EQ(t, pfn_of(l.e), pfn + i);
		KTEST_EXPECT_EQ(t, !!(l.e & _PAGE_RW), i != 1);
		KTEST_EXPECT(t, (l.e & (_PAGE_PRESENT | _PAGE_NX)) == (_PAGE_PRESENT | _PAGE_NX));
		if (l.level != PG_LEVEL_4K)
			break;
	}
	free_tables(pgd);
}

KTEST_SUITE(cpa_pgd,
	KTEST_CASE(run_across_a_gib_boundary_uses_the_largest_pages),
	KTEST_CASE(aligned_two_mib_run_is_one_entry_with_the_requested_flags),
	KTEST_CASE(one_page_change_splits_the_large_entry));
