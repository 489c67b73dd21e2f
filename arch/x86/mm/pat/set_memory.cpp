// SPDX-License-Identifier: GPL-2.0
/*
 * Changing the attributes of kernel mappings in place. Each page of a
 * request is found at whatever level maps it; a large page is kept when
 * the whole of it can take the new attributes and split into 512 smaller
 * entries otherwise. The other kernel mappings of the same frame (the
 * direct map, the image's high mapping) are kept in step, the protections
 * the image needs are never removed, and translations are flushed page by
 * page up to the flush ceiling, fully above it.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/page.h>
#include <tarvo/mm_types.h>
#include <tarvo/spinlock.h>
#include <tarvo/seq_buf.h>
#include <tarvo/bug.h>
#include <tarvo/cpumask.h>
#include <tarvo/gfp.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/tlbflush.h>
#include <asm/set_memory.h>
#include <asm/processor.h>

#define CPA_FLUSHTLB 1
#define CPA_ARRAY 2
#define CPA_PAGES_ARRAY 4
#define CPA_NO_CHECK_ALIAS 8

enum cpa_warn { CPA_CONFLICT, CPA_PROTECT, CPA_DETECT };
static const char *const cpa_warn_names[] = { "conflict", "protect", "detect" };

struct cpa_data {
	unsigned long *vaddr;
	u64 *pgd;
	pteval_t mask_set;
	pteval_t mask_clr;
	unsigned long numpages;
	unsigned long curpage;
	unsigned long pfn;
	unsigned int flags;
	unsigned int force_split : 1, force_static_prot : 1, force_flush_all : 1;
	struct page **pages;
};

extern "C" char _text[], _etext[], __start_rodata[], __end_rodata[], _end[];
extern int kernel_set_to_readonly;
extern int direct_gbpages;
extern pteval_t __default_kernel_pte_mask;

static DEFINE_SPINLOCK(cpa_lock);
DEFINE_SPINLOCK(pgd_lock);
static unsigned long direct_pages_count[PG_LEVEL_NUM];
unsigned long direct_map_level2_splits, direct_map_level3_splits;

extern "C" void update_page_count(int level, long pages)
{
	unsigned long flags;
	spin_lock_irqsave(&pgd_lock, flags);
	direct_pages_count[level] += pages;
	spin_unlock_irqrestore(&pgd_lock, flags);
}

extern "C" unsigned long direct_pages_count_of(int level)
{
	return direct_pages_count[level];
}

static void split_page_count(int level)
{
	if (direct_pages_count[level] == 0)
		return;
	direct_pages_count[level]--;
	if (system_state == SYSTEM_RUNNING) {
		if (level == PG_LEVEL_2M)
			direct_map_level2_splits++;
		else if (level == PG_LEVEL_1G)
			direct_map_level3_splits++;
	}
	direct_pages_count[level - 1] += PTRS_PER_PTE;
}

extern "C" void arch_report_meminfo(struct seq_buf *m)
{
	seq_buf_printf(m, "DirectMap4k:    %8lu kB\n", direct_pages_count[PG_LEVEL_4K] << 2);
	seq_buf_printf(m, "DirectMap2M:    %8lu kB\n", direct_pages_count[PG_LEVEL_2M] << 11);
	if (direct_gbpages)
		seq_buf_printf(m, "DirectMap1G:    %8lu kB\n", direct_pages_count[PG_LEVEL_1G] << 20);
}

static inline bool within(unsigned long addr, unsigned long start, unsigned long end)
{
	return addr >= start && addr < end;
}

static inline bool within_inclusive(unsigned long addr, unsigned long start, unsigned long end)
{
	return addr >= start && addr <= end;
}

static inline bool overlaps(unsigned long r1_start, unsigned long r1_end, unsigned long r2_start,
			    unsigned long r2_end)
{
	return (r1_start <= r2_end && r1_end >= r2_start) || (r2_start <= r1_end && r2_end >= r1_start);
}

/* ---- lookup ---- */

static inline bool entry_none(u64 e) { return !(e & ~(_PAGE_ACCESSED | _PAGE_DIRTY)); }

static u64 *lookup_address_in_pgd_attr(u64 *pgd, unsigned long address, unsigned int *level, bool *nx, bool *rw)
{
	*level = PG_LEVEL_NONE;
	*nx = false;
	*rw = true;
	u64 *pgdp = &pgd[pgd_index(address)];
	if (entry_none(*pgdp))
		return nullptr;
	*level = PG_LEVEL_512G;
	if (!entry_present(*pgdp))
		return pgdp;
	*nx |= *pgdp & _PAGE_NX;
	*rw &= !!(*pgdp & _PAGE_RW);
	u64 *pud = &entry_table(*pgdp)[pud_index(address)];
	if (entry_none(*pud))
		return nullptr;
	*level = PG_LEVEL_1G;
	if (entry_large(*pud) || !entry_present(*pud))
		return pud;
	*nx |= *pud & _PAGE_NX;
	*rw &= !!(*pud & _PAGE_RW);
	u64 *pmd = &entry_table(*pud)[pmd_index(address)];
	if (entry_none(*pmd))
		return nullptr;
	*level = PG_LEVEL_2M;
	if (entry_large(*pmd) || !(*pmd & (_PAGE_PRESENT | _PAGE_PSE | _PAGE_GLOBAL)))
		return pmd;
	*nx |= *pmd & _PAGE_NX;
	*rw &= !!(*pmd & _PAGE_RW);
	*level = PG_LEVEL_4K;
	return &entry_table(*pmd)[pte_index(address)];
}

extern "C" u64 *lookup_address_in_pgd(u64 *pgd, unsigned long address, unsigned int *level)
{
	bool nx, rw;
	return lookup_address_in_pgd_attr(pgd, address, level, &nx, &rw);
}

extern "C" u64 *lookup_address(unsigned long address, unsigned int *level)
{
	return lookup_address_in_pgd(init_top_pgt, address, level);
}

extern "C" unsigned long slow_virt_to_phys(void *address)
{
	unsigned long virt = (unsigned long)address;
	unsigned int level;
	u64 *pte = lookup_address(virt, &level);
	BUG_ON(!pte);
	unsigned long shift = level == PG_LEVEL_1G ? PUD_SHIFT : level == PG_LEVEL_2M ? PMD_SHIFT : PAGE_SHIFT;
	return (*pte & PTE_PFN_MASK & ~((1UL << shift) - 1)) | (virt & ((1UL << shift) - 1));
}

/* ---- protections the image needs ---- */

static void check_conflict(int warnlvl, pteval_t prot, pteval_t val, unsigned long start, unsigned long end,
			   unsigned long pfn, const char *txt)
{
	if (warnlvl > CPA_PROTECT || !(prot & val))
		return;
	pr_warn("CPA %8s %10s: 0x%016lx - 0x%016lx PFN %lx req %016llx prevent %016llx\n", cpa_warn_names[warnlvl],
		txt, start, end, pfn, (unsigned long long)prot, (unsigned long long)val);
}

static pteval_t static_protections(pteval_t prot, unsigned long start, unsigned long pfn, unsigned long npg,
				   unsigned long lpsize, int warnlvl)
{
	if (!(prot & _PAGE_PRESENT))
		return prot;
	unsigned long end = start + npg * PAGE_SIZE - 1;
	pteval_t forbidden = 0;

	/* The kernel text stays executable. */
	if (overlaps(start, end, (unsigned long)_text, (unsigned long)_etext - 1)) {
		check_conflict(warnlvl, prot, _PAGE_NX, start, end, pfn, "Text NX");
		forbidden |= _PAGE_NX;
	}
	/* Large mappings of text and read-only data stay read-only. */
	if ((lpsize != npg * PAGE_SIZE || (start & (lpsize - 1))) && kernel_set_to_readonly &&
	    overlaps(start, end, (unsigned long)_text, (unsigned long)__end_rodata - 1)) {
		unsigned int level;
		if (lookup_address(start, &level) && level != PG_LEVEL_4K) {
			check_conflict(warnlvl, prot, _PAGE_RW, start, end, pfn, "Text RO");
			forbidden |= _PAGE_RW;
		}
	}
	/* Every mapping of the read-only data stays read-only. */
	unsigned long spfn = PFN_DOWN(__pa_symbol(__start_rodata)), epfn = PFN_DOWN(__pa_symbol(__end_rodata)) - 1;
	if (kernel_set_to_readonly && overlaps(pfn, pfn + npg - 1, spfn, epfn)) {
		check_conflict(warnlvl, prot, _PAGE_RW, start, end, pfn, "Rodata RO");
		forbidden |= _PAGE_RW;
	}
	return prot & ~forbidden;
}

static void verify_rwx(pteval_t old, pteval_t nw, unsigned long start, unsigned long pfn, unsigned long npg,
		       bool nx, bool rw)
{
	if (system_state == SYSTEM_BOOTING || !(__supported_pte_mask & _PAGE_NX))
		return;
	if (!((old ^ nw) & (_PAGE_NX | _PAGE_RW)))
		return;
	if ((nw & (_PAGE_NX | _PAGE_RW)) != _PAGE_RW || !rw || nx)
		return;
	WARN_ONCE(1, "CPA detected W^X violation: %016llx -> %016llx range: 0x%016lx - 0x%016lx PFN %lx\n",
		  (unsigned long long)old, (unsigned long long)nw, start, start + npg * PAGE_SIZE - 1, pfn);
}

/* ---- the walk ---- */

static unsigned long __cpa_addr(struct cpa_data *cpa, unsigned long idx)
{
	if (cpa->flags & CPA_PAGES_ARRAY)
		return (unsigned long)page_address(cpa->pages[idx]);
	if (cpa->flags & CPA_ARRAY)
		return cpa->vaddr[idx];
	return *cpa->vaddr + idx * PAGE_SIZE;
}

static u64 *cpa_pgd(struct cpa_data *cpa)
{
	return cpa->pgd ? cpa->pgd : init_top_pgt;
}

/* Flags of a large entry in the 4 KiB layout and back: the PAT bit moves. */
static pteval_t pgprot_large_2_4k(pteval_t v)
{
	pteval_t r = v & ~(_PAGE_PAT_LARGE | _PAGE_PSE);
	if (v & _PAGE_PAT_LARGE)
		r |= _PAGE_PAT;
	return r;
}

static pteval_t pgprot_4k_2_large(pteval_t v)
{
	pteval_t r = v & ~_PAGE_PAT;
	if (v & _PAGE_PAT)
		r |= _PAGE_PAT_LARGE;
	return r;
}

static int __should_split_large_page(u64 *kpte, unsigned long address, struct cpa_data *cpa)
{
	unsigned int level;
	bool nx, rw;
	u64 *tmp = lookup_address_in_pgd_attr(cpa_pgd(cpa), address, &level, &nx, &rw);
	if (tmp != kpte)
		return 1;
	if (level != PG_LEVEL_2M && level != PG_LEVEL_1G)
		return -EINVAL;
	unsigned long psize = page_level_size((enum pg_level)level), pmask = page_level_mask((enum pg_level)level);
	pteval_t old_prot = *kpte & PTE_FLAGS_MASK;
	unsigned long old_pfn = (*kpte & PTE_PFN_MASK) >> PAGE_SHIFT;
	unsigned long lpaddr = address & pmask;
	unsigned long numpages = (psize - (address & ~pmask)) >> PAGE_SHIFT;
	if (numpages < cpa->numpages)
		cpa->numpages = numpages;

	pteval_t req = pgprot_large_2_4k(old_prot);
	req = (req & ~cpa->mask_clr) | cpa->mask_set;
	req = pgprot_4k_2_large(req);
	if (req & _PAGE_PRESENT)
		req |= _PAGE_PSE;
	else
		req &= ~_PAGE_GLOBAL;

	cpa->pfn = old_pfn + ((address & ~pmask) >> PAGE_SHIFT);
	unsigned long npg = psize >> PAGE_SHIFT;
	if (static_protections(old_prot, lpaddr, old_pfn, npg, psize, CPA_CONFLICT) != old_prot) {
		cpa->force_static_prot = 1;
		return 1;
	}
	if (req == old_prot)
		return 0;
	if (address != lpaddr || cpa->numpages != npg)
		return 1;
	pteval_t new_prot = static_protections(req, lpaddr, old_pfn, npg, psize, CPA_DETECT);
	verify_rwx(old_prot, new_prot, lpaddr, old_pfn, npg, nx, rw);
	if (new_prot != req)
		return 1;
	*kpte = (old_pfn << PAGE_SHIFT) | (new_prot & __supported_pte_mask);
	cpa->flags |= CPA_FLUSHTLB;
	return 0;
}

static int should_split_large_page(u64 *kpte, unsigned long address, struct cpa_data *cpa)
{
	if (cpa->force_split)
		return 1;
	spin_lock(&pgd_lock);
	int do_split = __should_split_large_page(kpte, address, cpa);
	spin_unlock(&pgd_lock);
	return do_split;
}

static int __split_large_page(struct cpa_data *cpa, u64 *kpte, unsigned long address, u64 *pbase)
{
	spin_lock(&pgd_lock);
	unsigned int level;
	u64 *tmp = lookup_address_in_pgd(cpa_pgd(cpa), address, &level);
	if (tmp != kpte) {
		spin_unlock(&pgd_lock);
		return 1;
	}
	pteval_t ref_prot;
	unsigned long pfn = (*kpte & PTE_PFN_MASK) >> PAGE_SHIFT, pfninc = 1, lpinc;
	switch (level) {
	case PG_LEVEL_2M:
		ref_prot = pgprot_large_2_4k(*kpte & PTE_FLAGS_MASK);
		lpinc = PAGE_SIZE;
		break;
	case PG_LEVEL_1G:
		ref_prot = *kpte & PTE_FLAGS_MASK;
		lpinc = PMD_SIZE;
		pfninc = PTRS_PER_PTE;
		if (!(ref_prot & _PAGE_PRESENT))
			ref_prot &= ~_PAGE_PSE;
		break;
	default:
		spin_unlock(&pgd_lock);
		return 1;
	}
	if (!(ref_prot & _PAGE_PRESENT))
		ref_prot &= ~_PAGE_GLOBAL;
	unsigned long lpaddr = address & page_level_mask((enum pg_level)level);
	for (int i = 0; i < PTRS_PER_PTE; i++, pfn += pfninc, lpaddr += lpinc) {
		pteval_t prot = ref_prot;
		if (cpa->force_static_prot) {
			pteval_t p = static_protections(ref_prot, lpaddr, pfn, pfninc, 0, CPA_PROTECT);
			if (level == PG_LEVEL_2M)
				prot = p;
			else if (p != ref_prot)
				pr_warn_once("CPA: Cannot fixup static protections for PUD split\n");
		}
		pbase[i] = (pfn << PAGE_SHIFT) | (prot & __supported_pte_mask);
	}
	if (__virt_addr_valid(address) && address >= PAGE_OFFSET && address < __START_KERNEL_map &&
	    pfn_range_is_mapped(PFN_DOWN(__pa(address)), PFN_DOWN(__pa(address)) + 1))
		split_page_count(level);
	*kpte = __pa(pbase) | (_KERNPG_TABLE & __supported_pte_mask);
	/* No CPU may see the large and the small translation at once. */
	flush_tlb_all();
	spin_unlock(&pgd_lock);
	return 0;
}

static int split_large_page(struct cpa_data *cpa, u64 *kpte, unsigned long address)
{
	spin_unlock(&cpa_lock);
	u64 *base = (u64 *)__get_free_pages(GFP_KERNEL, 0);
	spin_lock(&cpa_lock);
	if (!base)
		return -ENOMEM;
	if (__split_large_page(cpa, kpte, address, base))
		free_pages((unsigned long)base, 0);
	return 0;
}

/* ---- mapping into a separate top-level table ---- */

extern "C" u64 sme_me_mask;


static pteval_t cpa_table_flags(void)
{
	return _KERNPG_TABLE | sme_me_mask;
}

static bool cpa_has_gbpages(void)
{
	u32 eax, ebx, ecx, edx;
	cpuid(0x80000000, &eax, &ebx, &ecx, &edx);
	if (eax < 0x80000001)
		return false;
	cpuid(0x80000001, &eax, &ebx, &ecx, &edx);
	return edx & (1U << 26);
}

/* A leaf entry: present ones keep only supported bits, absent ones keep
 * their frame inverted. */
static u64 cpa_mk_entry(unsigned long pfn, pteval_t prot)
{
	if (prot & _PAGE_PRESENT)
		return (pfn << PAGE_SHIFT) | (prot & __supported_pte_mask);
	u64 v = (pfn << PAGE_SHIFT) | prot;
	return v ? ((~(pfn << PAGE_SHIFT) & PTE_PFN_MASK) | prot) : 0;
}

/* Table pages come zeroed and without sleeping: cpa_lock is held. */
static int cpa_alloc_table(u64 *entry)
{
	unsigned long page = get_zeroed_page(GFP_ATOMIC);
	if (!page)
		return -1;
	*entry = __pa(page) | cpa_table_flags();
	return 0;
}

static int alloc_pte_page(u64 *pmd) { return cpa_alloc_table(pmd); }
static int alloc_pmd_page(u64 *pud) { return cpa_alloc_table(pud); }

static bool cpa_table_empty(u64 *table)
{
	for (int i = 0; i < PTRS_PER_PTE; i++)
		if (!entry_none(table[i]))
			return false;
	return true;
}

static bool try_to_free_pte_page(u64 *pte)
{
	if (!cpa_table_empty(pte))
		return false;
	free_page((unsigned long)pte);
	return true;
}

static bool try_to_free_pmd_page(u64 *pmd)
{
	if (!cpa_table_empty(pmd))
		return false;
	free_page((unsigned long)pmd);
	return true;
}

static bool unmap_pte_range(u64 *pmd, unsigned long start, unsigned long end)
{
	u64 *pte = &entry_table(*pmd)[pte_index(start)];
	for (; start < end; start += PAGE_SIZE, pte++)
		*pte = 0;
	if (try_to_free_pte_page(entry_table(*pmd))) {
		*pmd = 0;
		return true;
	}
	return false;
}

static void __unmap_pmd_range(u64 *pud, u64 *pmd, unsigned long start, unsigned long end)
{
	/* A range that failed part-way may reach entries never filled. */
	if (entry_none(*pmd))
		return;
	if (unmap_pte_range(pmd, start, end) && try_to_free_pmd_page(entry_table(*pud)))
		*pud = 0;
}

/* Clear [start, end) below one 1 GiB-level entry, freeing tables that end
 * up empty; stops once the 2 MiB-level table itself is gone. */
static void unmap_pmd_range(u64 *pud, unsigned long start, unsigned long end)
{
	if (entry_none(*pud))
		return;
	u64 *pmd = &entry_table(*pud)[pmd_index(start)];
	if (start & ~PMD_MASK) {
		unsigned long pre_end = min(end, (start + PMD_SIZE) & PMD_MASK);
		__unmap_pmd_range(pud, pmd, start, pre_end);
		start = pre_end;
		pmd++;
	}
	while (end - start >= PMD_SIZE) {
		if (entry_none(*pud))
			return;
		if (entry_large(*pmd))
			*pmd = 0;
		else
			__unmap_pmd_range(pud, pmd, start, start + PMD_SIZE);
		start += PMD_SIZE;
		pmd++;
	}
	if (entry_none(*pud))
		return;
	if (start < end) {
		__unmap_pmd_range(pud, pmd, start, end);
		return;
	}
	if (try_to_free_pmd_page(entry_table(*pud)))
		*pud = 0;
}

static void unmap_pud_range(u64 *pgd, unsigned long start, unsigned long end)
{
	u64 *pud = &entry_table(*pgd)[pud_index(start)];
	if (start & ~PUD_MASK) {
		unsigned long pre_end = min(end, (start + PUD_SIZE) & PUD_MASK);
		unmap_pmd_range(pud, start, pre_end);
		start = pre_end;
		pud++;
	}
	while (end - start >= PUD_SIZE) {
		if (entry_large(*pud))
			*pud = 0;
		else
			unmap_pmd_range(pud, start, start + PUD_SIZE);
		start += PUD_SIZE;
		pud++;
	}
	if (start < end)
		unmap_pmd_range(pud, start, end);
}

static void populate_pte(struct cpa_data *cpa, unsigned long start, unsigned long end, unsigned int num_pages,
			 u64 *pmd, pteval_t pgprot)
{
	u64 *pte = &entry_table(*pmd)[pte_index(start)];
	if (!(pgprot & _PAGE_PRESENT))
		pgprot &= ~_PAGE_GLOBAL;
	for (; num_pages && start < end; num_pages--, start += PAGE_SIZE, pte++, cpa->pfn++)
		*pte = cpa_mk_entry(cpa->pfn, pgprot);
}

/* Map [start, end) below one 1 GiB-level entry: 4 KiB pages up to a 2 MiB
 * boundary, 2 MiB pages, 4 KiB pages for the rest. */
static long populate_pmd(struct cpa_data *cpa, unsigned long start, unsigned long end, unsigned int num_pages,
			 u64 *pud, pteval_t pgprot)
{
	unsigned int cur_pages = 0;
	if (start & ~PMD_MASK) {
		unsigned long pre_end = min(start + ((unsigned long)num_pages << PAGE_SHIFT), (start + PMD_SIZE) & PMD_MASK);
		cur_pages = min((unsigned int)((pre_end - start) >> PAGE_SHIFT), num_pages);
		u64 *pmd = &entry_table(*pud)[pmd_index(start)];
		if (entry_none(*pmd) && alloc_pte_page(pmd))
			return -1;
		populate_pte(cpa, start, pre_end, cur_pages, pmd, pgprot);
		start = pre_end;
	}
	if (cur_pages == num_pages)
		return num_pages;
	pteval_t large = pgprot_4k_2_large(pgprot) | _PAGE_PSE;
	while (end - start >= PMD_SIZE) {
		if (entry_none(*pud) && alloc_pmd_page(pud))
			return -1;
		entry_table(*pud)[pmd_index(start)] = cpa_mk_entry(cpa->pfn, large);
		start += PMD_SIZE;
		cpa->pfn += PTRS_PER_PMD;
		cur_pages += PTRS_PER_PMD;
	}
	if (start < end) {
		u64 *pmd = &entry_table(*pud)[pmd_index(start)];
		if (entry_none(*pmd) && alloc_pte_page(pmd))
			return -1;
		populate_pte(cpa, start, end, num_pages - cur_pages, pmd, pgprot);
	}
	return num_pages;
}

/*
 * Map cpa->numpages pages from start below one top-level entry: a head up
 * to a 1 GiB boundary, whole 1 GiB steps, and a tail. Without 1 GiB pages
 * each whole step is filled with 2 MiB pages through its own 1 GiB-level
 * entry. Returns the pages mapped, or -1 when nothing could be.
 */
static long populate_pud(struct cpa_data *cpa, unsigned long start, u64 *pgd, pteval_t pgprot)
{
	unsigned long end = start + (cpa->numpages << PAGE_SHIFT);
	long cur_pages = 0;

	if (start & ~PUD_MASK) {
		unsigned long pre_end = min(end, (start + PUD_SIZE) & PUD_MASK);
		cur_pages = (pre_end - start) >> PAGE_SHIFT;
		cur_pages = min((int)cpa->numpages, (int)cur_pages);
		u64 *pud = &entry_table(*pgd)[pud_index(start)];
		if (entry_none(*pud) && alloc_pmd_page(pud))
			return -1;
		cur_pages = populate_pmd(cpa, start, pre_end, (unsigned int)cur_pages, pud, pgprot);
		if (cur_pages < 0)
			return cur_pages;
		start = pre_end;
	}
	if ((unsigned long)cur_pages == cpa->numpages)
		return cur_pages;

	bool gbpages = cpa_has_gbpages();
	pteval_t large = pgprot_4k_2_large(pgprot) | _PAGE_PSE;
	while (end - start >= PUD_SIZE) {
		u64 *pud = &entry_table(*pgd)[pud_index(start)];
		if (gbpages) {
			*pud = cpa_mk_entry(cpa->pfn, large);
			cpa->pfn += PTRS_PER_PUD * PTRS_PER_PMD;
		} else {
			if ((entry_none(*pud) && alloc_pmd_page(pud)) ||
			    populate_pmd(cpa, start, start + PUD_SIZE, PTRS_PER_PUD * PTRS_PER_PMD, pud, pgprot) < 0)
				return cur_pages > 0 ? cur_pages : -1;
		}
		start += PUD_SIZE;
		cur_pages += PTRS_PER_PUD * PTRS_PER_PMD;
	}
	if (start < end) {
		u64 *pud = &entry_table(*pgd)[pud_index(start)];
		if (entry_none(*pud) && alloc_pmd_page(pud))
			return -1;
		long tmp = populate_pmd(cpa, start, end, (unsigned int)(cpa->numpages - cur_pages), pud, pgprot);
		if (tmp < 0)
			return cur_pages > 0 ? cur_pages : -1;
		cur_pages += tmp;
	}
	return cur_pages;
}

/* Map the request's frames from addr in its own table; whatever this step
 * mapped is removed again when it fails. */
static int populate_pgd(struct cpa_data *cpa, unsigned long addr)
{
	pteval_t pgprot = (cpa_table_flags() & ~cpa->mask_clr) | cpa->mask_set;
	u64 *pgd = &cpa->pgd[pgd_index(addr)];

	if (entry_none(*pgd) && cpa_alloc_table(pgd))
		return -1;
	long ret = populate_pud(cpa, addr, pgd, pgprot);
	if (ret < 0) {
		unmap_pud_range(pgd, addr, addr + (cpa->numpages << PAGE_SHIFT));
		return (int)ret;
	}
	cpa->numpages = ret;
	return 0;
}

static int __cpa_process_fault(struct cpa_data *cpa, unsigned long vaddr, int primary)
{
	if (cpa->pgd)
		return populate_pgd(cpa, vaddr);
	if (!primary) {
		cpa->numpages = 1;
		return 0;
	}
	/* Direct-map addresses beyond the mapped memory are simply absent. */
	if (within(vaddr, PAGE_OFFSET, PAGE_OFFSET + (max_pfn_mapped << PAGE_SHIFT))) {
		cpa->numpages = 1;
		cpa->pfn = __pa(vaddr) >> PAGE_SHIFT;
		return 0;
	}
	WARN(1, "CPA: called for zero pte. vaddr = %lx cpa->vaddr = %lx\n", vaddr, *cpa->vaddr);
	return -EFAULT;
}

static int __change_page_attr(struct cpa_data *cpa, int primary)
{
	unsigned long address = __cpa_addr(cpa, cpa->curpage);
	for (;;) {
		unsigned int level;
		bool nx, rw;
		u64 *kpte = lookup_address_in_pgd_attr(cpa_pgd(cpa), address, &level, &nx, &rw);
		if (!kpte || entry_none(*kpte))
			return __cpa_process_fault(cpa, address, primary);
		if (level == PG_LEVEL_4K) {
			pteval_t old_prot = *kpte & PTE_FLAGS_MASK;
			unsigned long pfn = (*kpte & PTE_PFN_MASK) >> PAGE_SHIFT;
			if (!(old_prot & _PAGE_PRESENT))
				pfn = (~*kpte & PTE_PFN_MASK) >> PAGE_SHIFT;
			pteval_t new_prot = (old_prot & ~cpa->mask_clr) | cpa->mask_set;
			new_prot = static_protections(new_prot, address, pfn, 1, 0, CPA_PROTECT);
			verify_rwx(old_prot, new_prot, address, pfn, 1, nx, rw);
			if (!(new_prot & _PAGE_PRESENT))
				new_prot &= ~_PAGE_GLOBAL;
			u64 new_pte;
			if (new_prot & _PAGE_PRESENT)
				new_pte = (pfn << PAGE_SHIFT) | (new_prot & __supported_pte_mask);
			else
				new_pte = (~(pfn << PAGE_SHIFT) & PTE_PFN_MASK) | new_prot;
			cpa->pfn = pfn;
			if (new_pte != *kpte) {
				__atomic_store_n(kpte, new_pte, __ATOMIC_RELAXED);
				cpa->flags |= CPA_FLUSHTLB;
			}
			cpa->numpages = 1;
			return 0;
		}
		int do_split = should_split_large_page(kpte, address, cpa);
		if (do_split <= 0)
			return do_split;
		int err = split_large_page(cpa, kpte, address);
		if (err)
			return err;
	}
}

static int __change_page_attr_set_clr(struct cpa_data *cpa, int primary);

static bool cpa_pfn_in_highmap(unsigned long pfn)
{
	return within_inclusive(pfn, PFN_DOWN(__pa_symbol(_text)),
				PFN_DOWN(__pa_symbol(round_up((unsigned long)_end, PMD_SIZE))) - 1);
}

static int cpa_process_alias(struct cpa_data *cpa)
{
	if (!pfn_range_is_mapped(cpa->pfn, cpa->pfn + 1))
		return 0;
	unsigned long vaddr = __cpa_addr(cpa, cpa->curpage);
	if (!within(vaddr, PAGE_OFFSET, PAGE_OFFSET + (max_pfn_mapped << PAGE_SHIFT))) {
		struct cpa_data alias_cpa = *cpa;
		unsigned long laddr = (unsigned long)__va(cpa->pfn << PAGE_SHIFT);
		alias_cpa.vaddr = &laddr;
		alias_cpa.flags &= ~(CPA_PAGES_ARRAY | CPA_ARRAY);
		alias_cpa.curpage = 0;
		cpa->force_flush_all = 1;
		int ret = __change_page_attr_set_clr(&alias_cpa, 0);
		if (ret)
			return ret;
	}
	if (!within(vaddr, (unsigned long)_text, (unsigned long)_end) && cpa_pfn_in_highmap(cpa->pfn)) {
		struct cpa_data alias_cpa = *cpa;
		unsigned long temp_cpa_vaddr = (cpa->pfn << PAGE_SHIFT) + __START_KERNEL_map - phys_base;
		alias_cpa.vaddr = &temp_cpa_vaddr;
		alias_cpa.flags &= ~(CPA_PAGES_ARRAY | CPA_ARRAY);
		alias_cpa.curpage = 0;
		/* The high mapping also covers data: its executability is the
		 * image's own business. */
		alias_cpa.mask_clr &= ~_PAGE_NX;
		alias_cpa.mask_set &= ~_PAGE_NX;
		cpa->force_flush_all = 1;
		__change_page_attr_set_clr(&alias_cpa, 0);
	}
	return 0;
}

static int __change_page_attr_set_clr(struct cpa_data *cpa, int primary)
{
	unsigned long numpages = cpa->numpages, rempages = numpages;
	int ret = 0;
	if (!numpages)
		return 0;
	while (rempages) {
		cpa->numpages = (cpa->flags & (CPA_ARRAY | CPA_PAGES_ARRAY)) ? 1 : rempages;
		unsigned long flags;
		local_irq_save(flags);
		spin_lock(&cpa_lock);
		ret = __change_page_attr(cpa, primary);
		spin_unlock(&cpa_lock);
		local_irq_restore(flags);
		if (ret)
			goto out;
		if (primary && !(cpa->flags & CPA_NO_CHECK_ALIAS)) {
			ret = cpa_process_alias(cpa);
			if (ret)
				goto out;
		}
		BUG_ON(cpa->numpages > rempages || !cpa->numpages);
		rempages -= cpa->numpages;
		cpa->curpage += cpa->numpages;
	}
out:
	cpa->numpages = numpages;
	return ret;
}

static void cpa_flush(struct cpa_data *cpa, bool cache)
{
	if (cache)
		__builtin_ia32_wbinvd();
	if (cpa->force_flush_all || cpa->numpages > tlb_single_page_flush_ceiling) {
		flush_tlb_all();
		return;
	}
	for (unsigned long i = 0; i < cpa->numpages; i++)
		__flush_tlb_one_kernel(__cpa_addr(cpa, i));
}

static int change_page_attr_set_clr(unsigned long *addr, int numpages, pteval_t mask_set, pteval_t mask_clr,
				    int force_split, int in_flag, struct page **pages)
{
	struct cpa_data cpa = {};
	if (mask_set & _PAGE_PRESENT)
		mask_set &= __supported_pte_mask;
	if (!mask_set && !mask_clr && !force_split)
		return 0;
	if (!(in_flag & (CPA_ARRAY | CPA_PAGES_ARRAY)) && (*addr & ~PAGE_MASK)) {
		*addr &= PAGE_MASK;
		WARN_ON_ONCE(1);
	}
	cpa.vaddr = addr;
	cpa.pages = pages;
	cpa.numpages = numpages;
	cpa.mask_set = mask_set;
	cpa.mask_clr = mask_clr;
	cpa.force_split = force_split;
	cpa.flags = in_flag & (CPA_ARRAY | CPA_PAGES_ARRAY | CPA_NO_CHECK_ALIAS);
	int primary = ((mask_set | mask_clr) != _PAGE_NX) && !(in_flag & CPA_NO_CHECK_ALIAS);
	int ret = __change_page_attr_set_clr(&cpa, primary);
	if (!(cpa.flags & CPA_FLUSHTLB))
		return ret;
	bool cache = (mask_set & (_PAGE_PCD | _PAGE_PWT)) != 0;
	if (ret)
		flush_tlb_all();
	else
		cpa_flush(&cpa, cache);
	return ret;
}

static int change_page_attr_set(unsigned long *addr, int numpages, pteval_t mask, int array)
{
	return change_page_attr_set_clr(addr, numpages, mask, 0, 0, array ? CPA_ARRAY : 0, nullptr);
}

static int change_page_attr_clear(unsigned long *addr, int numpages, pteval_t mask, int array)
{
	return change_page_attr_set_clr(addr, numpages, 0, mask, 0, array ? CPA_ARRAY : 0, nullptr);
}

extern "C" int set_memory_ro(unsigned long addr, int numpages)
{
	return change_page_attr_clear(&addr, numpages, _PAGE_RW, 0);
}

extern "C" int set_memory_rw(unsigned long addr, int numpages)
{
	return change_page_attr_set(&addr, numpages, _PAGE_RW, 0);
}

extern "C" int set_memory_nx(unsigned long addr, int numpages)
{
	if (!(__supported_pte_mask & _PAGE_NX))
		return 0;
	return change_page_attr_set(&addr, numpages, _PAGE_NX, 0);
}

extern "C" int set_memory_x(unsigned long addr, int numpages)
{
	if (!(__supported_pte_mask & _PAGE_NX))
		return 0;
	return change_page_attr_clear(&addr, numpages, _PAGE_NX, 0);
}

extern "C" int set_memory_np(unsigned long addr, int numpages)
{
	return change_page_attr_clear(&addr, numpages, _PAGE_PRESENT, 0);
}

extern "C" int set_memory_p(unsigned long addr, int numpages)
{
	return change_page_attr_set(&addr, numpages, _PAGE_PRESENT, 0);
}

extern "C" int set_memory_4k(unsigned long addr, int numpages)
{
	return change_page_attr_set_clr(&addr, numpages, 0, 0, 1, 0, nullptr);
}

extern "C" int set_pages_ro(struct page *page, int numpages)
{
	return set_memory_ro((unsigned long)page_address(page), numpages);
}

extern "C" int set_pages_rw(struct page *page, int numpages)
{
	return set_memory_rw((unsigned long)page_address(page), numpages);
}

extern "C" void clflush_cache_range(void *vaddr, unsigned int size)
{
	const unsigned long clflush_size = 64;
	char *p = (char *)((unsigned long)vaddr & ~(clflush_size - 1));
	char *vend = (char *)vaddr + size;
	asm volatile("mfence" ::: "memory");
	for (; p < vend; p += clflush_size)
		asm volatile("clflush %0" : "+m"(*(volatile char *)p));
	asm volatile("mfence" ::: "memory");
}

/* ---- cache modes of direct-map ranges ---- */

#include <asm/memtype.h>

static int _set_memory_cache(unsigned long addr, int numpages, enum page_cache_mode pcm)
{
	pteval_t prot = cachemode2protval(pcm);
	return change_page_attr_set_clr(&addr, numpages, prot, _PAGE_CACHE_MASK & ~prot, 0, 0, nullptr);
}

static int set_memory_cache_reserved(unsigned long addr, int numpages, enum page_cache_mode pcm)
{
	u64 start = __pa(addr), end = start + (u64)numpages * PAGE_SIZE;
	int ret = memtype_reserve(start, end, pcm, nullptr);
	if (ret)
		return ret;
	ret = _set_memory_cache(addr, numpages, pcm);
	if (ret)
		memtype_free(start, end);
	return ret;
}

extern "C" int set_memory_uc(unsigned long addr, int numpages)
{
	return set_memory_cache_reserved(addr, numpages, _PAGE_CACHE_MODE_UC_MINUS);
}

extern "C" int set_memory_wc(unsigned long addr, int numpages)
{
	return set_memory_cache_reserved(addr, numpages, _PAGE_CACHE_MODE_WC);
}

extern "C" int set_memory_wb(unsigned long addr, int numpages)
{
	int ret = _set_memory_cache(addr, numpages, _PAGE_CACHE_MODE_WB);
	if (ret)
		return ret;
	memtype_free(__pa(addr), __pa(addr) + (u64)numpages * PAGE_SIZE);
	return 0;
}

extern "C" int set_memory_nonglobal(unsigned long addr, int numpages)
{
	return change_page_attr_clear(&addr, numpages, _PAGE_GLOBAL, 0);
}

extern "C" int set_memory_global(unsigned long addr, int numpages)
{
	return change_page_attr_set(&addr, numpages, _PAGE_GLOBAL & __default_kernel_pte_mask, 0);
}

/* ---- start-up mappings in separate tables ---- */

extern "C" int kernel_map_pages_in_pgd(u64 *pgd, u64 pfn, unsigned long address, unsigned int numpages,
				       unsigned long page_flags)
{
	WARN_ONCE(num_online_cpus() > 1, "Don't call after initializing SMP");
	if (!(__supported_pte_mask & _PAGE_NX))
		return -EINVAL;
	struct cpa_data cpa = {};
	cpa.vaddr = &address;
	cpa.pgd = pgd;
	cpa.numpages = numpages;
	cpa.pfn = pfn;
	cpa.mask_clr = ~page_flags & (_PAGE_NX | _PAGE_RW);
	if (!(page_flags & sme_me_mask))
		cpa.mask_clr |= sme_me_mask;
	cpa.mask_set = page_flags | _PAGE_PRESENT;
	int ret = __change_page_attr_set_clr(&cpa, 0);
	__flush_tlb_all();
	return ret;
}

extern "C" int kernel_unmap_pages_in_pgd(u64 *pgd, unsigned long address, unsigned long numpages)
{
	WARN_ONCE(num_online_cpus() > 1, "Don't call after initializing SMP");
	struct cpa_data cpa = {};
	cpa.vaddr = &address;
	cpa.pgd = pgd;
	cpa.numpages = numpages;
	cpa.mask_clr = _PAGE_PRESENT | _PAGE_RW;
	int ret = __change_page_attr_set_clr(&cpa, 0);
	__flush_tlb_all();
	return ret;
}
