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
#include <asm/e820.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/processor.h>
#include <asm/cpufeature.h>
#include <asm/set_memory.h>
#include <asm/setup.h>
#include <asm/tlbflush.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/mm.h>
#include <tarvo/gfp.h>
#include <tarvo/errno.h>

unsigned long max_pfn_mapped;
pteval_t __supported_pte_mask __ro_after_init = ~0UL;
pteval_t __default_kernel_pte_mask __ro_after_init = ~0UL;
int direct_gbpages __ro_after_init = 1;
static unsigned int page_size_mask;
/* The direct map is built here, beside the live tables (whose direct-map
 * slot the early fault handler keeps filling while we allocate), and
 * installed whole. */
static u64 new_pgd[PTRS_PER_PGD] __initdata;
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

static u64 *__init alloc_low_page(void)
{
	void *p = memblock_alloc(PAGE_SIZE, PAGE_SIZE);
	if (!p)
		panic("alloc_low_pages: can not alloc memory");
	return (u64 *)p;
}

static void __init probe_page_size_mask(void)
{
	u32 edx1 = cpuid_edx(1), edx8 = cpuid_edx(0x80000001);
	if (edx1 & (1U << 3))
		page_size_mask |= 1U << PG_LEVEL_2M;
	else
		direct_gbpages = 0;
	__supported_pte_mask &= ~_PAGE_GLOBAL;
	if (edx1 & (1U << 13))
		__supported_pte_mask |= _PAGE_GLOBAL;
	if (!(edx8 & (1U << 20)))
		__supported_pte_mask &= ~_PAGE_NX;
	__default_kernel_pte_mask = __supported_pte_mask;
	if (direct_gbpages && (edx8 & (1U << 26))) {
		pr_info("Using GB pages for direct mapping\n");
		page_size_mask |= 1U << PG_LEVEL_1G;
	} else {
		direct_gbpages = 0;
	}
}

/* [start, end) of physical memory (page frames) with the given large sizes. */
static void __init map_range(unsigned long start_pfn, unsigned long end_pfn, unsigned int mask)
{
	pteval_t prot = __PAGE_KERNEL & __default_kernel_pte_mask & __supported_pte_mask;
	unsigned long pfn = start_pfn;
	while (pfn < end_pfn) {
		u64 paddr = PFN_PHYS(pfn);
		unsigned long va = (unsigned long)__va(paddr);
		u64 *pgd = &new_pgd[pgd_index(va)];
		if (!*pgd)
			*pgd = __pa(alloc_low_page()) | _KERNPG_TABLE;
		u64 *pud = &entry_table(*pgd)[pud_index(va)];
		if ((mask & (1U << PG_LEVEL_1G)) && !(pfn & 262143) && pfn + 262144 <= end_pfn) {
			*pud = paddr | prot | _PAGE_PSE;
			update_page_count(PG_LEVEL_1G, 1);
			pfn += 262144;
			continue;
		}
		if (!*pud)
			*pud = __pa(alloc_low_page()) | _KERNPG_TABLE;
		u64 *pmd = &entry_table(*pud)[pmd_index(va)];
		if ((mask & (1U << PG_LEVEL_2M)) && !(pfn & 511) && pfn + 512 <= end_pfn) {
			*pmd = paddr | prot | _PAGE_PSE;
			update_page_count(PG_LEVEL_2M, 1);
			pfn += 512;
			continue;
		}
		if (!*pmd)
			*pmd = __pa(alloc_low_page()) | _KERNPG_TABLE;
		u64 *pte = &entry_table(*pmd)[pte_index(va)];
		*pte = paddr | prot;
		update_page_count(PG_LEVEL_4K, 1);
		pfn++;
	}
}

/* Cut [start, end) into a 4 KiB head, 2 MiB pieces up to the first 1 GiB
 * boundary, 1 GiB pages, a 2 MiB tail and a 4 KiB tail. */
static void __init init_memory_mapping(u64 start, u64 end)
{
	unsigned long start_pfn = PFN_UP(start), end_pfn = PFN_DOWN(end);
	if (start_pfn >= end_pfn)
		return;
	pr_debug("init_memory_mapping: [mem %#010llx-%#010llx]\n", start, end - 1);
	unsigned long pfn = start_pfn;
	unsigned long lim = min(round_up(pfn, 512UL), end_pfn);
	map_range(pfn, lim, 0);
	pfn = lim;
	lim = max(pfn, min(round_up(pfn, 262144UL), round_down(end_pfn, 512UL)));
	map_range(pfn, lim, page_size_mask & (1U << PG_LEVEL_2M));
	pfn = lim;
	lim = max(pfn, round_down(end_pfn, 262144UL));
	map_range(pfn, lim, page_size_mask);
	pfn = lim;
	lim = max(pfn, round_down(end_pfn, 512UL));
	map_range(pfn, lim, page_size_mask & (1U << PG_LEVEL_2M));
	map_range(lim, end_pfn, 0);
	if (end_pfn > max_pfn_mapped)
		max_pfn_mapped = end_pfn;
}

/* The high mapping keeps only the image, in whole 2 MiB entries. */
static void __init cleanup_highmap(void)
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

void __init init_mem_mapping(void)
{
	probe_page_size_mask();

	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *e = &e820_table->entries[i];
		if (e->type != E820_TYPE_RAM && e->type != E820_TYPE_RESERVED_KERN && e->type != E820_TYPE_ACPI &&
		    e->type != E820_TYPE_NVS)
			continue;
		init_memory_mapping(e->addr, e->addr + e->size);
	}
	/* The first MiB always: firmware tables and the legacy areas. */
	init_memory_mapping(0, 0x100000);

	for (int i = PTRS_PER_PGD / 2; i < PTRS_PER_PGD; i++)
		if (new_pgd[i])
			init_top_pgt[i] = new_pgd[i];
	/* Nothing runs at its physical address any more. */
	init_top_pgt[0] = 0;
	cleanup_highmap();
	write_cr3(__pa_symbol(init_top_pgt));
	printk(KERN_DEBUG "init_memory_mapping: [mem %#010lx-%#010lx]\n", 0UL, (max_pfn_mapped << PAGE_SHIFT) - 1);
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
static DEFINE_SPINLOCK(hotplug_pgtable_lock);

static u64 *hotplug_table(u64 *entry)
{
	if (entry_present(*entry))
		return entry_table(*entry);
	auto *table = (u64 *)get_zeroed_page(GFP_KERNEL);
	if (!table)
		return nullptr;
	spin_lock(&hotplug_pgtable_lock);
	if (entry_present(*entry))
		free_page((unsigned long)table);
	else
		*entry = __pa(table) | _KERNPG_TABLE;
	spin_unlock(&hotplug_pgtable_lock);
	return entry_table(*entry);
}

/*
 * Maps [start_pfn, end_pfn) in the direct map of the running system, with
 * 2 MiB pages where the range allows. A range already covered by a 1 GiB
 * page stays as it is.
 */
static int hotplug_mapping_init(unsigned long start_pfn, unsigned long end_pfn, u64 prot)
{
	for (unsigned long pfn = start_pfn; pfn < end_pfn;) {
		unsigned long va = (unsigned long)__va(PFN_PHYS(pfn));
		u64 *pud_table = hotplug_table(&init_top_pgt[pgd_index(va)]);
		if (!pud_table)
			return -ENOMEM;
		u64 *pud = &pud_table[pud_index(va)];
		if (entry_present(*pud) && (*pud & _PAGE_PSE)) {
			pfn = ALIGN(pfn + 1, 262144UL);
			continue;
		}
		u64 *pmd_table = hotplug_table(pud);
		if (!pmd_table)
			return -ENOMEM;
		u64 *pmd = &pmd_table[pmd_index(va)];
		if (!(pfn & 511) && pfn + 512 <= end_pfn && (page_size_mask & (1U << PG_LEVEL_2M)) &&
		    !entry_present(*pmd)) {
			WRITE_ONCE(*pmd, PFN_PHYS(pfn) | prot | _PAGE_PSE);
			update_page_count(PG_LEVEL_2M, 1);
			pfn += 512;
			continue;
		}
		/* A 2 MiB page already there stays; a table gets the missing entries. */
		if (entry_present(*pmd) && (*pmd & _PAGE_PSE)) {
			pfn = ALIGN(pfn + 1, 512UL);
			continue;
		}
		u64 *pte_table = hotplug_table(pmd);
		if (!pte_table)
			return -ENOMEM;
		u64 *pte = &pte_table[pte_index(va)];
		if (!entry_present(*pte)) {
			WRITE_ONCE(*pte, PFN_PHYS(pfn) | prot);
			update_page_count(PG_LEVEL_4K, 1);
		}
		pfn++;
	}
	return 0;
}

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
	spin_lock(&hotplug_pgtable_lock);
	WRITE_ONCE(*entry, 0);
	spin_unlock(&hotplug_pgtable_lock);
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
				spin_lock(&hotplug_pgtable_lock);
				WRITE_ONCE(*pud, 0);
				spin_unlock(&hotplug_pgtable_lock);
				update_page_count(PG_LEVEL_1G, -1);
			}
			pfn = ALIGN(pfn + 1, 262144UL);
			continue;
		}
		u64 *pmd_table = entry_table(*pud);
		u64 *pmd = &pmd_table[pmd_index(va)];
		unsigned long next = ALIGN(pfn + 1, 512UL);
		if (entry_present(*pmd) && (*pmd & _PAGE_PSE)) {
			spin_lock(&hotplug_pgtable_lock);
			WRITE_ONCE(*pmd, 0);
			spin_unlock(&hotplug_pgtable_lock);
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
	int ret = hotplug_mapping_init(start_pfn, start_pfn + nr_pages,
				       params->pgprot & __default_kernel_pte_mask & __supported_pte_mask);
	if (ret) {
		hotplug_mapping_remove(start_pfn, start_pfn + nr_pages);
		return ret;
	}
	if (start_pfn + nr_pages > max_pfn_mapped)
		max_pfn_mapped = start_pfn + nr_pages;
	ret = add_pages(nid, start_pfn, nr_pages, params);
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
