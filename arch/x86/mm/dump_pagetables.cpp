// SPDX-License-Identifier: GPL-2.0
/*
 * The kernel page-table walk behind the W+X check: every leaf that is
 * both writable and executable (with the bits of the tables above it
 * folded in) is counted; a non-zero count is a failure.
 */
#include <tarvo/kernel.h>
#include <asm/pgtable.h>
#include <asm/page.h>

#undef pr_fmt
#define pr_fmt(fmt) "x86/mm: " fmt

struct wx_state {
	unsigned long wx_pages;
	unsigned long first_wx;
};

static void note_leaf(struct wx_state *st, unsigned long va, u64 entry, pteval_t eff_nx, pteval_t eff_rw,
		      unsigned long pages)
{
	if (!(entry & _PAGE_PRESENT) || !eff_rw || eff_nx)
		return;
	if (!st->wx_pages)
		st->first_wx = va;
	st->wx_pages += pages;
}

static unsigned long sign_extend(unsigned long va)
{
	return (unsigned long)((long)(va << 16) >> 16);
}

static void walk_wx(struct wx_state *st)
{
	for (int i = 0; i < PTRS_PER_PGD; i++) {
		u64 pgd = init_top_pgt[i];
		if (!entry_present(pgd))
			continue;
		unsigned long va0 = sign_extend((unsigned long)i << PGDIR_SHIFT);
		pteval_t nx0 = pgd & _PAGE_NX, rw0 = pgd & _PAGE_RW;
		u64 *pud = entry_table(pgd);
		for (int j = 0; j < PTRS_PER_PUD; j++) {
			u64 e1 = pud[j];
			unsigned long va1 = va0 + ((unsigned long)j << PUD_SHIFT);
			if (!entry_present(e1))
				continue;
			pteval_t nx1 = nx0 | (e1 & _PAGE_NX), rw1 = rw0 & e1 & _PAGE_RW;
			if (entry_large(e1)) {
				note_leaf(st, va1, e1, nx1, rw1, 1UL << 18);
				continue;
			}
			u64 *pmd = entry_table(e1);
			for (int k = 0; k < PTRS_PER_PMD; k++) {
				u64 e2 = pmd[k];
				unsigned long va2 = va1 + ((unsigned long)k << PMD_SHIFT);
				if (!entry_present(e2))
					continue;
				pteval_t nx2 = nx1 | (e2 & _PAGE_NX), rw2 = rw1 & e2 & _PAGE_RW;
				if (entry_large(e2)) {
					note_leaf(st, va2, e2, nx2, rw2, 512);
					continue;
				}
				u64 *pte = entry_table(e2);
				for (int l = 0; l < PTRS_PER_PTE; l++) {
					u64 e3 = pte[l];
					note_leaf(st, va2 + ((unsigned long)l << PAGE_SHIFT), e3, nx2 | (e3 & _PAGE_NX),
						  rw2 & e3 & _PAGE_RW, 1);
				}
			}
		}
	}
}

extern "C" void ptdump_walk_check_wx(void)
{
	if (!(__supported_pte_mask & _PAGE_NX))
		return;
	struct wx_state st = {};
	walk_wx(&st);
	if (st.wx_pages) {
		WARN_ONCE(1, "x86/mm: Found insecure W+X mapping at address %pS\n", (void *)st.first_wx);
		pr_info("Checked W+X mappings: FAILED, %lu W+X pages found.\n", st.wx_pages);
	} else {
		pr_info("Checked W+X mappings: passed, no W+X pages found.\n");
	}
}
