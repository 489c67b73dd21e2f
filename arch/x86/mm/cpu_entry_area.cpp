// SPDX-License-Identifier: GPL-2.0
/*
 * The CPU entry area: at a fixed address, for every possible CPU, aliases
 * of the pages the processor and the entry code reach whatever page table
 * is loaded: the GDT (read-only), the entry stack, the TSS (read-only), the
 * exception stacks between unmapped guard pages, and on Intel processors
 * the debug-store page and room for the branch-trace buffers. All of it is
 * mapped once at start-up, before the boot processor loads its TSS, and
 * never torn down. The interrupt stack table entries point at the stacks
 * here, so an overrun of one of them faults on its guard page.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/percpu.h>
#include <tarvo/gfp.h>
#include <tarvo/mm.h>
#include <tarvo/cpumask.h>
#include <tarvo/cc_platform.h>
#include <asm/cpu_entry_area.h>
#include <asm/cpufeature.h>
#include <asm/desc.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/tlbflush.h>

#define X86_FEATURE_PGE_BIT (0 * 32 + 13)

static_assert(sizeof(struct cpu_entry_area) == CPU_ENTRY_AREA_SIZE, "59 pages per CPU");
static_assert(offsetof(struct cpu_entry_area, estacks) == 0x7000, "exception stacks at page 7");
static_assert(offsetof(struct cpu_entry_area, cpu_debug_buffers) == 0x1b000, "debug buffers at page 27");

/* The backing store of the exception stacks, in the order of the area's. */
struct exception_stacks_backing {
	char DF[CEA_ESTACK_SIZE], NMI[CEA_ESTACK_SIZE], DB[CEA_ESTACK_SIZE], MCE[CEA_ESTACK_SIZE];
	char VC[CEA_ESTACK_SIZE], VC2[CEA_ESTACK_SIZE];
};
static DEFINE_PER_CPU_PAGE_ALIGNED(struct exception_stacks_backing, exception_stacks);
DEFINE_PER_CPU_PAGE_ALIGNED(struct entry_stack_page, entry_stack_storage);
static DEFINE_PER_CPU_PAGE_ALIGNED(struct debug_store_page, cpu_debug_store);
DEFINE_PER_CPU(struct cea_exception_stacks *, cea_exception_stacks);
static bool cea_vc_stacks_mapped __ro_after_init;

/* The hardware TSS of each CPU (the entry code's own definition); without
 * an I/O bitmap it fits in its first page. */
extern char cpu_tss_rw[];
extern int after_bootmem;

struct cpu_entry_area *get_cpu_entry_area(int cpu)
{
	return (struct cpu_entry_area *)(CPU_ENTRY_AREA_PER_CPU + (unsigned long)cpu * CPU_ENTRY_AREA_SIZE);
}

static u64 *cea_alloc_table(void)
{
	if (after_bootmem)
		return (u64 *)get_zeroed_page(GFP_ATOMIC);
	return (u64 *)memblock_alloc(PAGE_SIZE, PAGE_SIZE);
}

static u64 *cea_next_level(u64 *entry)
{
	if (!entry_present(*entry)) {
		u64 *table = cea_alloc_table();
		if (!table)
			return nullptr;
		WRITE_ONCE(*entry, __pa(table) | _KERNPG_TABLE);
	}
	return entry_table(*entry);
}

/* The PTE slot of an address in the area, with the tables above it made. */
static u64 *cea_pte_slot(unsigned long vaddr)
{
	u64 *pud = cea_next_level(&init_top_pgt[pgd_index(vaddr)]);
	u64 *pmd = pud ? cea_next_level(&pud[pud_index(vaddr)]) : nullptr;
	u64 *pte = pmd ? cea_next_level(&pmd[pmd_index(vaddr)]) : nullptr;
	return pte ? &pte[pte_index(vaddr)] : nullptr;
}

/* Present entries are global where the processor has global pages; an
 * entry that is not present holds its frame inverted, so that it never
 * names real memory. */
u64 cea_make_pte(phys_addr_t pa, pteval_t flags)
{
	u64 frame = pa & PTE_PFN_MASK;
	if (!(flags & _PAGE_PRESENT))
		return (~frame & PTE_PFN_MASK) | (flags & ~PTE_PFN_MASK);
	if (boot_cpu_has(X86_FEATURE_PGE_BIT))
		flags |= _PAGE_GLOBAL;
	return frame | (flags & __supported_pte_mask);
}

void cea_set_pte(void *cea_vaddr, phys_addr_t pa, pteval_t flags)
{
	unsigned long va = (unsigned long)cea_vaddr;
	u64 *pte = cea_pte_slot(va);
	if (WARN_ON_ONCE(!pte))
		return;
	WRITE_ONCE(*pte, cea_make_pte(pa, flags));
	__flush_tlb_one_kernel(va);
}

static void __init cea_map_percpu_pages(void *cea_vaddr, void *ptr, int pages, pteval_t prot)
{
	for (int i = 0; i < pages; i++, cea_vaddr = (char *)cea_vaddr + PAGE_SIZE, ptr = (char *)ptr + PAGE_SIZE)
		cea_set_pte(cea_vaddr, per_cpu_ptr_to_phys(ptr), prot);
}

static void __init percpu_setup_exception_stacks(unsigned int cpu)
{
	struct cea_exception_stacks *es = &get_cpu_entry_area((int)cpu)->estacks;
	struct exception_stacks_backing *b = per_cpu_ptr(&exception_stacks, cpu);
	const int pages = CEA_ESTACK_SIZE / PAGE_SIZE;

	per_cpu(cea_exception_stacks, cpu) = es;
	cea_map_percpu_pages(es->DF_stack, b->DF, pages, __PAGE_KERNEL);
	cea_map_percpu_pages(es->NMI_stack, b->NMI, pages, __PAGE_KERNEL);
	cea_map_percpu_pages(es->DB_stack, b->DB, pages, __PAGE_KERNEL);
	cea_map_percpu_pages(es->MCE_stack, b->MCE, pages, __PAGE_KERNEL);
	if (cea_vc_stacks_mapped) {
		cea_map_percpu_pages(es->VC_stack, b->VC, pages, __PAGE_KERNEL);
		cea_map_percpu_pages(es->VC2_stack, b->VC2, pages, __PAGE_KERNEL);
	}
}

static void __init setup_cpu_entry_area(unsigned int cpu)
{
	struct cpu_entry_area *cea = get_cpu_entry_area((int)cpu);

	cea_map_percpu_pages(cea->gdt, per_cpu_ptr(&gdt_page, cpu), 1, __PAGE_KERNEL_RO);
	cea_map_percpu_pages(cea->entry_stack_page, per_cpu_ptr(&entry_stack_storage, cpu), 1, __PAGE_KERNEL);
	cea_map_percpu_pages(cea->tss, per_cpu_ptr((char *)cpu_tss_rw, cpu), 1, __PAGE_KERNEL_RO);
	percpu_setup_exception_stacks(cpu);
	if (boot_cpu_data.x86_vendor == X86_VENDOR_INTEL) {
		cea_map_percpu_pages(cea->cpu_debug_store, per_cpu_ptr(&cpu_debug_store, cpu), 1, __PAGE_KERNEL);
		/* The tables down to the last level exist now: the buffers
		 * can be mapped later without allocating. */
		for (int i = 0; i < CEA_DEBUG_BUFFER_PAGES; i++)
			cea_set_pte(cea->cpu_debug_buffers[i], 0, _PAGE_ACCESSED);
	}
}

void __init setup_cpu_entry_areas(void)
{
	unsigned int cpu;
	cea_vc_stacks_mapped = cc_platform_has(CC_ATTR_GUEST_STATE_ENCRYPT);
	for_each_possible_cpu(cpu)
		setup_cpu_entry_area(cpu);
}

/* The stack of slot i of this CPU's interrupt stack table in the area;
 * false until the area is set up, and for stacks it does not map. */
bool cea_has_estacks(int cpu)
{
	return per_cpu(cea_exception_stacks, cpu) != nullptr;
}

bool cea_estack_bounds(int i, unsigned long *begin, unsigned long *end)
{
	struct cea_exception_stacks *es = this_cpu_read(cea_exception_stacks);
	if (!es)
		return false;
	char *base;
	switch (i) {
	case IST_INDEX_DF:
		base = es->DF_stack;
		break;
	case IST_INDEX_NMI:
		base = es->NMI_stack;
		break;
	case IST_INDEX_DB:
		base = es->DB_stack;
		break;
	case IST_INDEX_MCE:
		base = es->MCE_stack;
		break;
	case IST_INDEX_VC:
		if (!cea_vc_stacks_mapped)
			return false;
		base = es->VC_stack;
		break;
	default:
		return false;
	}
	*begin = (unsigned long)base;
	*end = *begin + CEA_ESTACK_SIZE;
	return true;
}
