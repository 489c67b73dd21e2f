// SPDX-License-Identifier: GPL-2.0
/*
 * The kernel's own page tables: the direct map of all memory, built with
 * the largest pages each range allows, the high mapping of the image
 * trimmed to the image, and, at the end of start-up, the image's text and
 * read-only data write-protected and everything else made non-executable.
 *
 * Paging depth: the kernel always runs 4-level paging, also on processors
 * with 5-level paging; the user address space therefore ends at
 * 0x7ffffffff000 on every machine.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/page.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <asm/e820.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/processor.h>
#include <asm/cpufeature.h>
#include <asm/set_memory.h>
#include <asm/setup.h>
#include <asm/tlbflush.h>
#include <asm/x86_init.h>
#include <asm/realmode.h>
#include <tarvo/range.h>
#include <tarvo/gfp.h>
#include <tarvo/mm.h>
#include <asm/string.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/errno.h>


unsigned long max_pfn_mapped;
pteval_t __supported_pte_mask __ro_after_init = ~0UL;
pteval_t __default_kernel_pte_mask __ro_after_init = ~0UL;
int direct_gbpages __ro_after_init = 1;
static unsigned int page_size_mask;
int kernel_set_to_readonly;

extern "C" char _text[], _etext[], __start_rodata[], __end_rodata[], _sdata[], _end[], __init_begin[],
	__init_end[];
extern u64 level2_kernel_pgt[];
extern u64 level2_ident_pgt[];

static int __init parse_direct_gbpages_on(char *arg)
{
	direct_gbpages = 1;
	return 0;
}
early_param("gbpages", parse_direct_gbpages_on);

static int __init parse_direct_gbpages_off(char *arg)
{
	direct_gbpages = 0;
	return 0;
}
early_param("nogbpages", parse_direct_gbpages_off);

/*
 * Page-table pages. During start-up they come from the early buffer in the
 * image's brk area, then from memory the direct map already covers; once
 * the page allocator runs, from it.
 */
unsigned long pgt_buf_end, pgt_buf_top;
static bool can_use_brk_pgt = true;
static unsigned long min_pfn_mapped;
int after_bootmem;
unsigned long max_low_pfn_mapped;
#define INIT_PGT_BUF_PAGES 16

/*
 * Start-up builds the direct map beside the live tables (whose direct-map
 * slot the early fault handler keeps filling) and installs it whole; after
 * that, changes go to init_top_pgt itself.
 */
static u64 boot_pgd[PTRS_PER_PGD] __initdata;
static u64 *kernel_pgd = boot_pgd;
/* Guards links and large entries of the kernel's page tables. */
static DEFINE_SPINLOCK(kernel_pgtable_lock);

/* Whether memblock lists all of [base, base + size) as memory. */
static bool region_is_memory(phys_addr_t base, phys_addr_t size)
{
	struct memblock_region *r;
	for_each_mem_region(r) {
		if (base >= r->base && base + size <= r->base + r->size)
			return true;
	}
	return false;
}

void __init early_alloc_pgt_buf(void)
{
	unsigned long base = __pa(extend_brk(INIT_PGT_BUF_PAGES * PAGE_SIZE, PAGE_SIZE));
	pgt_buf_end = base >> PAGE_SHIFT;
	pgt_buf_top = pgt_buf_end + INIT_PGT_BUF_PAGES;
}

/*
 * After start-up a mapping takes its table pages from a pool filled before
 * anything is changed: when the pool cannot be filled, the mapping fails
 * with nothing to undo. Pages are linked through their first word.
 */
static void *map_pool;
static bool map_pool_active;
static DEFINE_MUTEX(runtime_mapping_mutex);
/* Test hook: the pool fails once this many pages are in it (-1: never). */
long init_mapping_fail_after = -1;

static void drain_map_pool(void)
{
	while (map_pool) {
		void *next = *(void **)map_pool;
		free_page((unsigned long)map_pool);
		map_pool = next;
	}
}

static int fill_map_pool(unsigned long nr)
{
	for (unsigned long i = 0; i < nr; i++) {
		void *p = (long)i == init_mapping_fail_after ? nullptr : (void *)__get_free_page(GFP_KERNEL);
		if (!p) {
			drain_map_pool();
			return -ENOMEM;
		}
		*(void **)p = map_pool;
		map_pool = p;
	}
	return 0;
}

void *alloc_low_pages(unsigned int num)
{
	if (after_bootmem) {
		if (map_pool_active && num == 1 && map_pool) {
			void *p = map_pool;
			map_pool = *(void **)p;
			clear_page(p);
			return p;
		}
		unsigned int order = get_order((unsigned long)num << PAGE_SHIFT);
		return (void *)__get_free_pages(GFP_ATOMIC | __GFP_ZERO, order);
	}

	unsigned long pfn;
	if (pgt_buf_end + num > pgt_buf_top || !can_use_brk_pgt) {
		unsigned long ret = 0;
		if (min_pfn_mapped < max_pfn_mapped)
			ret = memblock_phys_alloc_range(PAGE_SIZE * num, PAGE_SIZE, PFN_PHYS(min_pfn_mapped),
							PFN_PHYS(max_pfn_mapped));
		if (!ret && can_use_brk_pgt)
			ret = __pa(extend_brk(PAGE_SIZE * num, PAGE_SIZE));
		if (!ret)
			panic("alloc_low_pages: can not alloc memory");
		pfn = ret >> PAGE_SHIFT;
	} else {
		pfn = pgt_buf_end;
		pgt_buf_end += num;
	}
	for (unsigned int i = 0; i < num; i++)
		clear_page(__va(PFN_PHYS(pfn + i)));
	return __va(PFN_PHYS(pfn));
}

static u64 *alloc_low_page(void)
{
	return (u64 *)alloc_low_pages(1);
}

/* The ranges of page frames the direct map covers, merged and sorted. */
#define NR_PFN_MAPPED 3200
static struct range pfn_mapped[NR_PFN_MAPPED];
static int nr_pfn_mapped;

static void add_pfn_range_mapped(unsigned long start_pfn, unsigned long end_pfn)
{
	nr_pfn_mapped = add_range_with_merge(pfn_mapped, NR_PFN_MAPPED, nr_pfn_mapped, start_pfn, end_pfn);
	nr_pfn_mapped = clean_sort_range(pfn_mapped, NR_PFN_MAPPED);
	max_pfn_mapped = max(max_pfn_mapped, end_pfn);
	if (start_pfn < (1UL << (32 - PAGE_SHIFT)))
		max_low_pfn_mapped = max(max_low_pfn_mapped, min(end_pfn, 1UL << (32 - PAGE_SHIFT)));
}

bool pfn_range_is_mapped(unsigned long start_pfn, unsigned long end_pfn)
{
	for (int i = 0; i < nr_pfn_mapped; i++)
		if (start_pfn >= (unsigned long)pfn_mapped[i].start && end_pfn <= (unsigned long)pfn_mapped[i].end)
			return true;
	return false;
}

extern unsigned long mmu_cr4_features;
extern "C" void set_dma_reserve(unsigned long new_dma_reserve);
#define MAX_DMA_PFN ((16UL << 20) >> PAGE_SHIFT)
extern u64 sme_me_mask;
extern bool pti_enabled;

/* Sets CR4 bits here and in what secondary processors start with. */
static void cr4_set_bits_and_update_boot(unsigned long mask)
{
	mmu_cr4_features |= mask;
	if (trampoline_cr4_features)
		*trampoline_cr4_features = (u32)mmu_cr4_features;
	unsigned long flags;
	local_irq_save(flags);
	__write_cr4(__read_cr4() | mask);
	local_irq_restore(flags);
}

static void probe_page_size_mask(void)
{
	u32 edx1 = cpuid_edx(1), edx8 = cpuid_edx(0x80000001);
	if (edx1 & (1U << 3)) {		/* page-size extensions */
		page_size_mask |= 1U << PG_LEVEL_2M;
		cr4_set_bits_and_update_boot(X86_CR4_PSE);
	} else {
		direct_gbpages = 0;
	}
	__supported_pte_mask &= ~_PAGE_GLOBAL;
	if (edx1 & (1U << 13)) {	/* global pages */
		cr4_set_bits_and_update_boot(X86_CR4_PGE);
		__supported_pte_mask |= _PAGE_GLOBAL;
	}
	if (!(edx8 & (1U << 20)))
		__supported_pte_mask &= ~_PAGE_NX;
	__default_kernel_pte_mask = __supported_pte_mask;
	if (pti_enabled)
		__default_kernel_pte_mask &= ~_PAGE_GLOBAL;
	if (direct_gbpages && (edx8 & (1U << 26))) {
		pr_info("Using GB pages for direct mapping\n");
		page_size_mask |= 1U << PG_LEVEL_1G;
	} else {
		direct_gbpages = 0;
	}
}

/* The protection of the direct map: present, writable, global, never executed. */
static pteval_t kernel_data_prot(void)
{
	return (0x8000000000000163UL | sme_me_mask) & __default_kernel_pte_mask;
}

static u64 table_link(void *table)
{
	return __pa(table) | _KERNPG_TABLE | sme_me_mask;
}

/* Stores a start-up entry, warning once if it replaces a different live one. */
static void set_entry_init(u64 *entry, u64 val, bool init)
{
	if (init && entry_present(*entry) && *entry != val) {
		static bool warned;
		if (!warned) {
			warned = true;
			pr_warn("x86/mm: direct map entry %p changes from %#llx to %#llx\n", entry,
				(unsigned long long)*entry, (unsigned long long)val);
		}
	}
	WRITE_ONCE(*entry, val);
}

/* Empty also when only the accessed and dirty bits are set. */
static bool entry_none(u64 e)
{
	return !(e & ~(u64)(_PAGE_ACCESSED | _PAGE_DIRTY));
}

static pteval_t prot_sethuge(pteval_t prot)
{
	WARN_ONCE(prot & _PAGE_PSE, "large-page protection already has the size bit\n");
	return prot | _PAGE_PSE;
}

static u64 make_entry(u64 paddr, pteval_t prot)
{
	return paddr | (prot & __supported_pte_mask);
}

/* Slots past the range are cleared at start-up where the firmware map has no RAM. */
static bool no_ram_in(u64 start, u64 end)
{
	return !e820__mapped_any(start, end, E820_TYPE_RAM) && !e820__mapped_any(start, end, E820_TYPE_RESERVED_KERN);
}

static unsigned long phys_pte_init(u64 *pte_page, unsigned long paddr, unsigned long paddr_end, pteval_t prot,
				   bool init)
{
	unsigned long paddr_last = paddr_end;
	long pages = 0;

	for (int i = pte_index(paddr); i < PTRS_PER_PTE; i++, paddr = (paddr & PAGE_MASK) + PAGE_SIZE) {
		u64 *pte = &pte_page[i];
		if (paddr >= paddr_end) {
			if (!after_bootmem && no_ram_in(paddr & PAGE_MASK, (paddr & PAGE_MASK) + PAGE_SIZE))
				set_entry_init(pte, 0, init);
			continue;
		}
		/* Something is there already: leave it, it may be a fixed-up range. */
		if (!entry_none(*pte)) {
			if (!after_bootmem)
				pages++;
			continue;
		}
		set_entry_init(pte, make_entry(paddr & PAGE_MASK, prot), init);
		pages++;
		paddr_last = (paddr & PAGE_MASK) + PAGE_SIZE;
	}
	update_page_count(PG_LEVEL_4K, pages);
	return paddr_last;
}

static unsigned long phys_pmd_init(u64 *pmd_page, unsigned long paddr, unsigned long paddr_end,
				   unsigned long page_size_mask, pteval_t prot, bool init)
{
	unsigned long paddr_next, paddr_last = paddr_end;
	long pages = 0;

	for (int i = pmd_index(paddr); i < PTRS_PER_PMD; i++, paddr = paddr_next) {
		u64 *pmd = &pmd_page[i];
		pteval_t new_prot = prot;
		paddr_next = (paddr & PMD_MASK) + PMD_SIZE;
		if (paddr >= paddr_end) {
			if (!after_bootmem && no_ram_in(paddr & PMD_MASK, paddr_next))
				set_entry_init(pmd, 0, init);
			continue;
		}
		if (!entry_none(*pmd)) {
			if (!(*pmd & _PAGE_PSE)) {
				spin_lock(&kernel_pgtable_lock);
				paddr_last = phys_pte_init(entry_table(*pmd), paddr, paddr_end, prot, init);
				spin_unlock(&kernel_pgtable_lock);
				continue;
			}
			/* A large page that may stay: keep it. */
			if (page_size_mask & (1U << PG_LEVEL_2M)) {
				if (!after_bootmem)
					pages++;
				paddr_last = paddr_next;
				continue;
			}
			/* Split: the new table keeps the old attributes. */
			new_prot = (*pmd & ~PTE_PFN_MASK) & ~(u64)_PAGE_PSE;
		}
		if (page_size_mask & (1U << PG_LEVEL_2M)) {
			pages++;
			spin_lock(&kernel_pgtable_lock);
			set_entry_init(pmd, make_entry(paddr & PMD_MASK, prot_sethuge(prot)), init);
			spin_unlock(&kernel_pgtable_lock);
			paddr_last = paddr_next;
			continue;
		}
		u64 *pte = alloc_low_page();
		paddr_last = phys_pte_init(pte, paddr, paddr_end, new_prot, init);
		spin_lock(&kernel_pgtable_lock);
		set_entry_init(pmd, table_link(pte), init);
		spin_unlock(&kernel_pgtable_lock);
	}
	update_page_count(PG_LEVEL_2M, pages);
	return paddr_last;
}

static unsigned long phys_pud_init(u64 *pud_page, unsigned long paddr, unsigned long paddr_end,
				   unsigned long page_size_mask, pteval_t prot, bool init)
{
	unsigned long vaddr = (unsigned long)__va(paddr), vaddr_end = (unsigned long)__va(paddr_end);
	unsigned long paddr_last = paddr_end;
	long pages = 0;

	for (unsigned long vaddr_next; vaddr < vaddr_end; vaddr = vaddr_next) {
		u64 *pud = &pud_page[pud_index(vaddr)];
		pteval_t new_prot = prot;
		vaddr_next = (vaddr & PUD_MASK) + PUD_SIZE;
		paddr = __pa(vaddr);
		if (paddr >= paddr_end) {
			unsigned long paddr_next = __pa(vaddr_next);
			if (!after_bootmem && no_ram_in(paddr & PUD_MASK, paddr_next))
				set_entry_init(pud, 0, init);
			continue;
		}
		if (!entry_none(*pud)) {
			if (!(*pud & _PAGE_PSE)) {
				paddr_last = phys_pmd_init(entry_table(*pud), paddr, paddr_end, page_size_mask, prot, init);
				continue;
			}
			if (page_size_mask & (1U << PG_LEVEL_1G)) {
				if (!after_bootmem)
					pages++;
				paddr_last = __pa(vaddr_next);
				continue;
			}
			new_prot = (*pud & ~PTE_PFN_MASK) & ~(u64)_PAGE_PSE;
		}
		if (page_size_mask & (1U << PG_LEVEL_1G)) {
			pages++;
			spin_lock(&kernel_pgtable_lock);
			set_entry_init(pud, make_entry(paddr & PUD_MASK, prot_sethuge(prot)), init);
			spin_unlock(&kernel_pgtable_lock);
			paddr_last = __pa(vaddr_next);
			continue;
		}
		u64 *pmd = alloc_low_page();
		paddr_last = phys_pmd_init(pmd, paddr, paddr_end, page_size_mask, new_prot, init);
		spin_lock(&kernel_pgtable_lock);
		set_entry_init(pud, table_link(pmd), init);
		spin_unlock(&kernel_pgtable_lock);
	}
	update_page_count(PG_LEVEL_1G, pages);
	return paddr_last;
}

/* Copies kernel top-level entries of [start, end] into every process page table. */
void sync_global_pgds(unsigned long start, unsigned long end)
{
	/* Process page tables share the kernel half through init_top_pgt's
	 * entries; none exists before the first address space is made. */
	(void)start;
	(void)end;
}

static unsigned long __kernel_physical_mapping_init(unsigned long paddr_start, unsigned long paddr_end,
						    unsigned long page_size_mask, pteval_t prot, bool init)
{
	unsigned long vaddr = (unsigned long)__va(paddr_start), vaddr_end = (unsigned long)__va(paddr_end);
	unsigned long vaddr_start = vaddr, paddr_last = paddr_end;
	bool pgd_changed = false;

	for (unsigned long vaddr_next; vaddr < vaddr_end; vaddr = vaddr_next) {
		u64 *pgd = &kernel_pgd[pgd_index(vaddr)];
		vaddr_next = (vaddr & PGDIR_MASK) + PGDIR_SIZE;
		if (*pgd) {
			paddr_last = phys_pud_init(entry_table(*pgd), __pa(vaddr), __pa(min(vaddr_end, vaddr_next)),
						   page_size_mask, prot, init);
			continue;
		}
		u64 *pud = alloc_low_page();
		paddr_last = phys_pud_init(pud, __pa(vaddr), __pa(min(vaddr_end, vaddr_next)), page_size_mask, prot,
					   init);
		spin_lock(&kernel_pgtable_lock);
		set_entry_init(pgd, table_link(pud), init);
		spin_unlock(&kernel_pgtable_lock);
		pgd_changed = true;
	}
	if (pgd_changed)
		sync_global_pgds(vaddr_start, vaddr_end - 1);
	return paddr_last;
}

unsigned long kernel_physical_mapping_init(unsigned long paddr_start, unsigned long paddr_end,
					   unsigned long page_size_mask, pteval_t prot)
{
	return __kernel_physical_mapping_init(paddr_start, paddr_end, page_size_mask, prot, true);
}

unsigned long kernel_physical_mapping_change(unsigned long paddr_start, unsigned long paddr_end,
					     unsigned long page_size_mask)
{
	return __kernel_physical_mapping_init(paddr_start, paddr_end, page_size_mask, kernel_data_prot(), false);
}


static int save_mr(struct map_range *mr, int nr_range, unsigned long start_pfn, unsigned long end_pfn,
		   unsigned long page_size_mask)
{
	if (start_pfn < end_pfn) {
		if (nr_range >= NR_RANGE_MR)
			panic("run out of range for init_memory_mapping\n");
		mr[nr_range].start = start_pfn << PAGE_SHIFT;
		mr[nr_range].end = end_pfn << PAGE_SHIFT;
		mr[nr_range].page_size_mask = page_size_mask;
		nr_range++;
	}
	return nr_range;
}

/* At start-up a piece may use a larger page when memory fills the whole block around it. */
static void adjust_range_page_size_mask(struct map_range *mr, int nr_range)
{
	for (int i = 0; i < nr_range; i++) {
		if ((page_size_mask & (1U << PG_LEVEL_2M)) && !(mr[i].page_size_mask & (1U << PG_LEVEL_2M))) {
			unsigned long start = round_down(mr[i].start, PMD_SIZE), end = round_up(mr[i].end, PMD_SIZE);
			if (region_is_memory(start, end - start))
				mr[i].page_size_mask |= 1U << PG_LEVEL_2M;
		}
		if ((page_size_mask & (1U << PG_LEVEL_1G)) && !(mr[i].page_size_mask & (1U << PG_LEVEL_1G))) {
			unsigned long start = round_down(mr[i].start, PUD_SIZE), end = round_up(mr[i].end, PUD_SIZE);
			if (region_is_memory(start, end - start))
				mr[i].page_size_mask |= 1U << PG_LEVEL_1G;
		}
	}
}

static const char *page_size_string(const struct map_range *mr)
{
	if (mr->page_size_mask & (1U << PG_LEVEL_1G))
		return "1G";
	if (mr->page_size_mask & (1U << PG_LEVEL_2M))
		return "2M";
	return "4k";
}

/* Cuts [start, end) into a 4 KiB head, 2 MiB pieces up to the first 1 GiB
 * boundary, 1 GiB pages, a 2 MiB tail and a 4 KiB tail. */
int split_mem_range(struct map_range *mr, unsigned long start, unsigned long end)
{
	unsigned long start_pfn = start >> PAGE_SHIFT, end_pfn = end >> PAGE_SHIFT, pfn = start_pfn;
	int nr_range = 0;

	/* Head up to a 2 MiB boundary. */
	unsigned long limit = min(round_up(pfn, PMD_SIZE >> PAGE_SHIFT), end_pfn);
	nr_range = save_mr(mr, nr_range, pfn, limit, 0);
	if (nr_range)
		pfn = limit;
	/* 2 MiB pages up to a 1 GiB boundary. */
	unsigned long s = round_up(pfn, PMD_SIZE >> PAGE_SHIFT);
	limit = min(round_up(pfn, PUD_SIZE >> PAGE_SHIFT), round_down(end_pfn, PMD_SIZE >> PAGE_SHIFT));
	if (s < limit) {
		nr_range = save_mr(mr, nr_range, s, limit, page_size_mask & (1U << PG_LEVEL_2M));
		pfn = limit;
	}
	/* 1 GiB pages. */
	s = round_up(pfn, PUD_SIZE >> PAGE_SHIFT);
	limit = round_down(end_pfn, PUD_SIZE >> PAGE_SHIFT);
	if (s < limit) {
		nr_range = save_mr(mr, nr_range, s, limit,
				   page_size_mask & ((1U << PG_LEVEL_2M) | (1U << PG_LEVEL_1G)));
		pfn = limit;
	}
	/* 2 MiB tail. */
	s = round_up(pfn, PMD_SIZE >> PAGE_SHIFT);
	limit = round_down(end_pfn, PMD_SIZE >> PAGE_SHIFT);
	if (s < limit) {
		nr_range = save_mr(mr, nr_range, s, limit, page_size_mask & (1U << PG_LEVEL_2M));
		pfn = limit;
	}
	/* 4 KiB tail. */
	nr_range = save_mr(mr, nr_range, pfn, end_pfn, 0);

	if (!after_bootmem)
		adjust_range_page_size_mask(mr, nr_range);

	/* Neighbours with the same page sizes become one. */
	for (int i = 0; nr_range > 1 && i < nr_range - 1; i++) {
		if (mr[i].end != mr[i + 1].start || mr[i].page_size_mask != mr[i + 1].page_size_mask)
			continue;
		mr[i].end = mr[i + 1].end;
		memmove(&mr[i + 1], &mr[i + 2], (nr_range - 2 - i) * sizeof(struct map_range));
		i--;
		nr_range--;
	}
	for (int i = 0; i < nr_range; i++)
		pr_debug(" [mem %#010lx-%#010lx] page %s\n", mr[i].start, mr[i].end - 1, page_size_string(&mr[i]));
	return nr_range;
}

/* How many table pages mapping the pieces can take at most: one for every
 * top-level slot, 1 GiB slot and 2 MiB slot a piece spans at a level it
 * maps below. */
static unsigned long tables_needed(const struct map_range *mr, int nr_range)
{
	unsigned long nr = 0;
	for (int i = 0; i < nr_range; i++) {
		unsigned long s = (unsigned long)__va(mr[i].start), e = (unsigned long)__va(mr[i].end) - 1;
		nr += (e >> PGDIR_SHIFT) - (s >> PGDIR_SHIFT) + 1;
		if (!(mr[i].page_size_mask & (1U << PG_LEVEL_1G)))
			nr += (e >> PUD_SHIFT) - (s >> PUD_SHIFT) + 1;
		if (!(mr[i].page_size_mask & ((1U << PG_LEVEL_1G) | (1U << PG_LEVEL_2M))))
			nr += (e >> PMD_SHIFT) - (s >> PMD_SHIFT) + 1;
	}
	return nr;
}

/*
 * Maps [start, end) into the direct map; returns the frame just above what
 * was mapped. After start-up the page tables it may need are set aside
 * first, so that it either maps the whole range or returns -ENOMEM having
 * changed nothing.
 */
long init_memory_mapping(unsigned long start, unsigned long end, pteval_t prot)
{
	struct map_range mr[NR_RANGE_MR] = {};
	unsigned long ret = 0;

	pr_debug("init_memory_mapping: [mem %#010lx-%#010lx]\n", start, end - 1);
	int nr_range = split_mem_range(mr, start, end);
	bool runtime = after_bootmem;
	if (runtime) {
		mutex_lock(&runtime_mapping_mutex);
		if (fill_map_pool(tables_needed(mr, nr_range))) {
			mutex_unlock(&runtime_mapping_mutex);
			return -ENOMEM;
		}
		map_pool_active = true;
	}
	for (int i = 0; i < nr_range; i++)
		ret = kernel_physical_mapping_init(mr[i].start, mr[i].end, mr[i].page_size_mask, prot);
	add_pfn_range_mapped(start >> PAGE_SHIFT, ret >> PAGE_SHIFT);
	if (runtime) {
		map_pool_active = false;
		drain_map_pool();
		mutex_unlock(&runtime_mapping_mutex);
	}
	return (long)(ret >> PAGE_SHIFT);
}

/* Maps the memory ranges inside [r_start, r_end); the early buffer feeds
 * page tables only for ranges that do not overlap its free part. */
static unsigned long __init init_range_memory_mapping(unsigned long r_start, unsigned long r_end)
{
	unsigned long mapped_ram_size = 0;
	struct memblock_region *region;

	for_each_mem_region(region) {
		u64 start = clamp_val(region->base, r_start, r_end);
		u64 end = clamp_val(region->base + region->size, r_start, r_end);
		if (start >= end)
			continue;
		can_use_brk_pgt = max(start, (u64)pgt_buf_end << PAGE_SHIFT) >= min(end, (u64)pgt_buf_top << PAGE_SHIFT);
		init_memory_mapping(start, end, kernel_data_prot());
		mapped_ram_size += end - start;
		can_use_brk_pgt = true;
	}
	return mapped_ram_size;
}

/* Top down: each chunk's page tables come from the part mapped before it. */
static void __init memory_map_top_down(unsigned long map_start, unsigned long map_end)
{
	unsigned long real_end, last_start, step_size = PMD_SIZE, mapped_ram_size = 0;
	phys_addr_t addr = memblock_phys_alloc_range(PMD_SIZE, PMD_SIZE, map_start, map_end);
	if (addr) {
		memblock_phys_free(addr, PMD_SIZE);
		real_end = addr + PMD_SIZE;
	} else {
		pr_warn("Failed to release memory for alloc_low_pages()");
		real_end = max(map_start, round_down(map_end, PMD_SIZE));
	}

	max_pfn_mapped = 0;
	min_pfn_mapped = real_end >> PAGE_SHIFT;
	last_start = real_end;
	while (last_start > map_start) {
		unsigned long start;
		if (last_start > step_size) {
			start = round_down(last_start - 1, step_size);
			if (start < map_start)
				start = map_start;
		} else {
			start = map_start;
		}
		mapped_ram_size += init_range_memory_mapping(start, last_start);
		last_start = start;
		min_pfn_mapped = last_start >> PAGE_SHIFT;
		if (mapped_ram_size >= step_size)
			step_size <<= 8;
	}
	if (real_end < map_end)
		init_range_memory_mapping(real_end, map_end);
}

/* Bottom up: each chunk's page tables come from the part mapped before it. */
static void __init memory_map_bottom_up(unsigned long map_start, unsigned long map_end)
{
	unsigned long next, start = map_start, step_size = PMD_SIZE, mapped_ram_size = 0;

	min_pfn_mapped = map_start >> PAGE_SHIFT;
	while (start < map_end) {
		if (step_size && map_end - start > step_size) {
			next = round_up(start + 1, step_size);
			if (next > map_end)
				next = map_end;
		} else {
			next = map_end;
		}
		mapped_ram_size += init_range_memory_mapping(start, next);
		start = next;
		if (mapped_ram_size >= step_size)
			step_size <<= 8;
	}
}

/* The high mapping keeps only the image, in whole 2 MiB entries. */
void __init cleanup_highmap(void)
{
	unsigned long vaddr = __START_KERNEL_map;
	unsigned long end = round_up((unsigned long)_end, PMD_SIZE) - 1;
	for (int i = 0; i < PTRS_PER_PMD; i++, vaddr += PMD_SIZE) {
		if (!entry_present(level2_kernel_pgt[i]))
			continue;
		if (vaddr < (unsigned long)_text - ((unsigned long)_text & (PMD_SIZE - 1)) || vaddr > end)
			level2_kernel_pgt[i] = 0;
		else
			level2_kernel_pgt[i] &= __supported_pte_mask | ~_PAGE_GLOBAL;
	}
}

/* Frames of [start, end) below 16 MiB, whole frames only. */
static unsigned long __init dma_frames(phys_addr_t start, phys_addr_t end)
{
	unsigned long s = min(PFN_UP(start), MAX_DMA_PFN), e = min(PFN_DOWN(end), MAX_DMA_PFN);
	return s < e ? e - s : 0;
}

/* The DMA zone's frames that start-up already took are held back from its free estimate. */
void __init memblock_find_dma_reserve(void)
{
	unsigned long nr_pages = 0, nr_free_pages = 0;
	struct memblock_region *m;

	for_each_mem_region(m) {
		phys_addr_t start = m->base, end = m->base + m->size;
		nr_pages += dma_frames(start, end);
		/* The free parts: the gaps between reservations inside this range. */
		phys_addr_t cursor = start;
		for (unsigned long i = 0; i < memblock.reserved.cnt && cursor < end; i++) {
			const struct memblock_region *r = &memblock.reserved.regions[i];
			if (r->base + r->size <= cursor)
				continue;
			if (r->base >= end)
				break;
			if (r->base > cursor)
				nr_free_pages += dma_frames(cursor, r->base);
			cursor = max(cursor, r->base + r->size);
		}
		if (cursor < end)
			nr_free_pages += dma_frames(cursor, end);
	}
	set_dma_reserve(nr_pages - nr_free_pages);
}

void __init init_mem_mapping(void)
{
	probe_page_size_mask();

	/* The legacy area first: firmware tables and the real-mode code live there. */
	init_memory_mapping(0, ISA_END_ADDRESS, kernel_data_prot());

	unsigned long end = PFN_PHYS(max_pfn);
	if (memblock.bottom_up) {
		unsigned long kernel_end = __pa_symbol(_end);
		memory_map_bottom_up(kernel_end, end);
		memory_map_bottom_up(ISA_END_ADDRESS, kernel_end);
	} else {
		memory_map_top_down(ISA_END_ADDRESS, end);
	}
	if (max_low_pfn < max_pfn)
		max_low_pfn = max_pfn;

	for (int i = PTRS_PER_PGD / 2; i < PTRS_PER_PGD; i++)
		if (boot_pgd[i])
			init_top_pgt[i] = boot_pgd[i];
	kernel_pgd = init_top_pgt;
	/* Nothing runs at its physical address any more. */
	init_top_pgt[0] = 0;
	write_cr3(__pa_symbol(init_top_pgt) | sme_me_mask);
	__flush_tlb_all();
	x86_init.hyper.init_mem_mapping();
}

extern "C" bool __virt_addr_valid(unsigned long x)
{
	if (x >= __START_KERNEL_map) {
		if (x < (unsigned long)_text || x >= (unsigned long)_end)
			return false;
		return true;
	}
	if (x < PAGE_OFFSET)
		return false;
	return PFN_DOWN(x - PAGE_OFFSET) < max_pfn_mapped;
}

static void free_kernel_image_pages(const char *what, void *begin, void *end)
{
	unsigned long b = PAGE_ALIGN((unsigned long)begin), e = (unsigned long)end & PAGE_MASK;
	WARN_ON(b != (unsigned long)begin || e != (unsigned long)end);
	if (b >= e)
		return;
	set_memory_nx(b, (int)((e - b) >> PAGE_SHIFT));
	set_memory_rw(b, (int)((e - b) >> PAGE_SHIFT));
	free_reserved_area((void *)b, (void *)e, 0xcc, what);
}

extern "C" void free_initmem(void)
{
	/* The memory map's tables live in start-up memory until now. */
	e820__reallocate_tables();
	free_kernel_image_pages("unused kernel image (initmem)", __init_begin, __init_end);
}

extern "C" void mark_rodata_ro(void)
{
	unsigned long start = PAGE_ALIGN((unsigned long)_text);
	unsigned long rodata_start = PAGE_ALIGN((unsigned long)__start_rodata);
	unsigned long end = PAGE_ALIGN((unsigned long)__end_rodata);
	unsigned long text_end = PAGE_ALIGN((unsigned long)_etext);
	unsigned long rodata_end = end;
	unsigned long all_end = round_up((unsigned long)_end, PMD_SIZE);

	pr_info("Write protecting the kernel read-only data: %luk\n", (end - start) >> 10);
	set_memory_ro(start, (int)((end - start) >> PAGE_SHIFT));
	kernel_set_to_readonly = 1;
	set_memory_nx(text_end, (int)((all_end - text_end) >> PAGE_SHIFT));
	free_kernel_image_pages("unused kernel image (text/rodata gap)", (void *)text_end, (void *)rodata_start);
	free_kernel_image_pages("unused kernel image (rodata/data gap)", (void *)rodata_end, _sdata);
	ptdump_walk_check_wx();
}

/* ---- memory hot plug ---- */

extern void *high_memory;

static bool table_empty(const u64 *table)
{
	for (int i = 0; i < 512; i++)
		if (table[i])
			return false;
	return true;
}

/* A table that maps nothing any more goes, unless start-up memory holds it. */
static void free_empty_table(u64 *entry, u64 *table)
{
	if (!table_empty(table) || PageReserved(virt_to_page(table)))
		return;
	spin_lock(&kernel_pgtable_lock);
	WRITE_ONCE(*entry, 0);
	spin_unlock(&kernel_pgtable_lock);
	free_page((unsigned long)table);
}

/*
 * Unmaps [start_pfn, end_pfn) from the direct map and frees the page tables
 * that become empty. Callers remove whole memory blocks, so a 2 MiB page is
 * always wholly inside the range; a 1 GiB page only partly inside it stays.
 */
static void hotplug_mapping_remove(unsigned long start_pfn, unsigned long end_pfn)
{
	for (unsigned long pfn = start_pfn; pfn < end_pfn;) {
		unsigned long va = (unsigned long)__va(PFN_PHYS(pfn));
		u64 *pgd = &init_top_pgt[pgd_index(va)];
		if (!entry_present(*pgd)) {
			pfn = ALIGN(pfn + 1, 1UL << (PGDIR_SHIFT - PAGE_SHIFT));
			continue;
		}
		u64 *pud = &entry_table(*pgd)[pud_index(va)];
		if (!entry_present(*pud)) {
			pfn = ALIGN(pfn + 1, 262144UL);
			continue;
		}
		if (*pud & _PAGE_PSE) {
			if (!(pfn & 262143) && pfn + 262144 <= end_pfn) {
				spin_lock(&kernel_pgtable_lock);
				WRITE_ONCE(*pud, 0);
				spin_unlock(&kernel_pgtable_lock);
				update_page_count(PG_LEVEL_1G, -1);
			}
			pfn = ALIGN(pfn + 1, 262144UL);
			continue;
		}
		u64 *pmd_table = entry_table(*pud);
		u64 *pmd = &pmd_table[pmd_index(va)];
		unsigned long next = ALIGN(pfn + 1, 512UL);
		if (entry_present(*pmd) && (*pmd & _PAGE_PSE)) {
			spin_lock(&kernel_pgtable_lock);
			WRITE_ONCE(*pmd, 0);
			spin_unlock(&kernel_pgtable_lock);
			update_page_count(PG_LEVEL_2M, -1);
		} else if (entry_present(*pmd)) {
			u64 *pte_table = entry_table(*pmd);
			long n = 0;
			for (unsigned long p = pfn; p < min(next, end_pfn); p++) {
				u64 *pte = &pte_table[pte_index((unsigned long)__va(PFN_PHYS(p)))];
				if (entry_present(*pte)) {
					WRITE_ONCE(*pte, 0);
					n++;
				}
			}
			update_page_count(PG_LEVEL_4K, -n);
			free_empty_table(pmd, pte_table);
		}
		pfn = next;
		if (!(pfn & 262143) || pfn >= end_pfn)
			free_empty_table(pud, pmd_table);
	}
	flush_tlb_all();
}

static void update_end_of_memory_vars(u64 start, u64 size)
{
	unsigned long end_pfn = PFN_UP(start + size);
	if (end_pfn > max_pfn) {
		max_pfn = end_pfn;
		max_low_pfn = end_pfn;
		high_memory = __va(PFN_PHYS(end_pfn));
	}
}

extern "C" int add_pages(int nid, unsigned long start_pfn, unsigned long nr_pages, struct mhp_params *params)
{
	u64 end = PFN_PHYS(start_pfn + nr_pages) - 1;
	if (WARN_ON_ONCE(end > (1ULL << MAX_PHYSMEM_BITS) - 1))
		return -ERANGE;
	int ret = __add_pages(nid, start_pfn, nr_pages, params);
	WARN_ON_ONCE(ret);
	if (!params->pgmap)
		update_end_of_memory_vars(PFN_PHYS(start_pfn), PFN_PHYS(nr_pages));
	return ret;
}

extern "C" int arch_add_memory(int nid, u64 start, u64 size, struct mhp_params *params)
{
	unsigned long start_pfn = PFN_DOWN(start), nr_pages = size >> PAGE_SHIFT;
	long mapped = init_memory_mapping(start, start + size, params->pgprot & __default_kernel_pte_mask);
	if (mapped < 0)
		return (int)mapped;
	if (start_pfn + nr_pages > max_pfn_mapped)
		max_pfn_mapped = start_pfn + nr_pages;
	int ret = add_pages(nid, start_pfn, nr_pages, params);
	if (ret)
		hotplug_mapping_remove(start_pfn, start_pfn + nr_pages);
	return ret;
}

extern "C" void arch_remove_memory(u64 start, u64 size, struct vmem_altmap *altmap)
{
	unsigned long start_pfn = PFN_DOWN(start), nr_pages = size >> PAGE_SHIFT;
	__remove_pages(start_pfn, nr_pages, altmap);
	hotplug_mapping_remove(start_pfn, start_pfn + nr_pages);
}

#define MIN_MEMORY_BLOCK_SIZE (1UL << SECTION_SIZE_BITS)
#define MAX_BLOCK_SIZE (2UL << 30)
#define MEM_SIZE_FOR_LARGE_BLOCK (64UL << 30)

static unsigned long memory_block_size_probed;
static unsigned long set_memory_block_size;

extern "C" int set_memory_block_size_order(unsigned int order)
{
	unsigned long size = 1UL << order;
	if (order > 63 || size > MEM_SIZE_FOR_LARGE_BLOCK || size < MIN_MEMORY_BLOCK_SIZE)
		return -EINVAL;
	set_memory_block_size = size;
	return 0;
}

static unsigned long probe_memory_block_size(void)
{
	unsigned long boot_mem_end = max_pfn << PAGE_SHIFT;
	if (set_memory_block_size)
		return set_memory_block_size;
	if (boot_mem_end < MEM_SIZE_FOR_LARGE_BLOCK)
		return MIN_MEMORY_BLOCK_SIZE;
	/* On bare metal the largest block; in a guest one that divides the end of memory. */
	if (!(cpuid_ecx(1) & (1U << 31)))
		return MAX_BLOCK_SIZE;
	unsigned long bz;
	for (bz = MAX_BLOCK_SIZE; bz > MIN_MEMORY_BLOCK_SIZE; bz >>= 1)
		if (IS_ALIGNED(boot_mem_end, bz))
			break;
	return bz;
}

extern "C" unsigned long memory_block_size_bytes(void)
{
	if (!memory_block_size_probed) {
		memory_block_size_probed = probe_memory_block_size();
		pr_info("x86/mm: Memory block size: %ldMB\n", memory_block_size_probed >> 20);
	}
	return memory_block_size_probed;
}
