// SPDX-License-Identifier: GPL-2.0
/*
 * Stacks for the return to a 16-bit stack segment. IRET to such a segment
 * loads only the low 16 bits of the stack pointer and leaves bits 16-31 as
 * they were in the kernel, so the program would see part of the kernel
 * stack's address. The return road instead moves to a small per-CPU stack
 * whose address has bits 16-31 free and fills them with the user's own.
 * For that every combination of those bits has to reach the same page:
 * bits 16-20 through 32 page-table entries, bits 21-29 through all 512
 * middle-directory entries, bits 30-31 through 4 upper-directory entries.
 *
 * The area is one top-level slot, read-only; the return road writes the
 * frame through the direct map (espfix_waddr).
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/mm.h>
#include <tarvo/gfp.h>
#include <tarvo/mutex.h>
#include <tarvo/percpu.h>
#include <tarvo/string.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/processor.h>
#include <asm/espfix.h>

#define ESPFIX_STACK_SIZE 64UL
#define ESPFIX_STACKS_PER_PAGE (PAGE_SIZE / ESPFIX_STACK_SIZE)
#define ESPFIX_PAGE_SPACE 2048UL	/* pages the placement can pick from: bits 12-22 */
#define ESPFIX_MAX_PAGES ((NR_CPUS + ESPFIX_STACKS_PER_PAGE - 1) / ESPFIX_STACKS_PER_PAGE)
#define ESPFIX_PUD_CLONES 4	/* bits 30-31 */
#define ESPFIX_PTE_CLONES 32	/* bits 16-20 */
#define ESPFIX_PTE_STRIDE 16	/* 1 << (16 - PAGE_SHIFT) */

/* Directories: present, accessed, dirty, not writable, not executable. */
#define ESPFIX_DIR_FLAGS (_PAGE_PRESENT | _PAGE_ACCESSED | _PAGE_DIRTY | _PAGE_NX)
/* The top-level entry as the kernel's own tables carry them. */
#define ESPFIX_PGD_FLAGS (_PAGE_PRESENT | _PAGE_RW | _PAGE_USER | _PAGE_ACCESSED | _PAGE_DIRTY)

DEFINE_PER_CPU_READ_MOSTLY(unsigned long, espfix_stack);
DEFINE_PER_CPU_READ_MOSTLY(unsigned long, espfix_waddr);

static unsigned int slot_random, page_random;
static void *espfix_pages[ESPFIX_MAX_PAGES];
static __aligned(PAGE_SIZE) u64 espfix_pud_page[512];
static __aligned(PAGE_SIZE) u64 espfix_p4d_page[512];	/* with 5-level paging only */
static DEFINE_MUTEX(espfix_init_mutex);

unsigned long espfix_base_addr(unsigned int cpu)
{
	unsigned long page = (cpu / ESPFIX_STACKS_PER_PAGE) ^ page_random;
	unsigned long slot = (cpu + slot_random) % ESPFIX_STACKS_PER_PAGE;
	unsigned long addr = (page << PAGE_SHIFT) + slot * ESPFIX_STACK_SIZE;
	addr = (addr & 0xffffUL) | ((addr & ~0xffffUL) << 16);
	return addr + ESPFIX_BASE_ADDR;
}

static u64 espfix_mask(u64 flags)
{
	return flags & __supported_pte_mask;
}

static bool rdrand(unsigned long *v)
{
	bool ok;
	asm volatile("rdrand %0" : "=r"(*v), "=@ccc"(ok));
	return ok;
}

static void init_espfix_random(void)
{
	unsigned long rand = 0;
	bool got = false;
	if (cpuid_ecx(1) & (1U << 30))
		for (int i = 0; i < 10 && !got; i++)
			got = rdrand(&rand);
	if (!got)
		rand = rdtsc() * 0xc345c6b72fd16123UL;
	slot_random = rand % ESPFIX_STACKS_PER_PAGE;
	page_random = (rand / ESPFIX_STACKS_PER_PAGE) & (ESPFIX_PAGE_SPACE - 1);
}

void __init init_espfix_bsp(void)
{
	u64 *pgd = (u64 *)__va(__read_cr3() & PTE_PFN_MASK);
	u64 pud_entry = __pa_symbol(espfix_pud_page) | ESPFIX_PGD_FLAGS;

	if (__read_cr4() & X86_CR4_LA57) {
		espfix_p4d_page[(ESPFIX_BASE_ADDR >> PGDIR_SHIFT) & 511] = pud_entry;
		pgd[(ESPFIX_BASE_ADDR >> 48) & 511] = __pa_symbol(espfix_p4d_page) | ESPFIX_PGD_FLAGS;
	} else {
		pgd[(ESPFIX_BASE_ADDR >> PGDIR_SHIFT) & 511] = pud_entry;
	}
	init_espfix_random();
	if (init_espfix_ap(0))
		panic("espfix: no stack for the boot processor");
}

static void *espfix_alloc_page(int node)
{
	struct page *page = alloc_pages_node(node, GFP_KERNEL | __GFP_ZERO, 0);
	return page ? page_address(page) : nullptr;
}

/* Every level of this CPU's group of 64 stacks, built once. Returns the
 * stack page, or nullptr when memory ran out. */
static void *espfix_build(unsigned int cpu, unsigned long addr)
{
	int node = cpu_to_node(cpu);
	if (node == NUMA_NO_NODE)
		node = numa_node_id();

	unsigned int pud_i = (addr >> PUD_SHIFT) & 511;
	u64 pud = READ_ONCE(espfix_pud_page[pud_i]);
	if (!(pud & _PAGE_PRESENT)) {
		void *pmd_page = espfix_alloc_page(node);
		if (!pmd_page)
			return nullptr;
		pud = espfix_mask(__pa(pmd_page) | ESPFIX_DIR_FLAGS);
		for (int n = 0; n < ESPFIX_PUD_CLONES; n++)
			WRITE_ONCE(espfix_pud_page[pud_i + n], pud);
	}

	u64 *pmd_page = (u64 *)__va(pud & PTE_PFN_MASK);
	unsigned int pmd_i = (addr >> PMD_SHIFT) & 511;
	u64 pmd = READ_ONCE(pmd_page[pmd_i]);
	if (!(pmd & _PAGE_PRESENT)) {
		void *pte_page = espfix_alloc_page(node);
		if (!pte_page)
			return nullptr;
		pmd = espfix_mask(__pa(pte_page) | ESPFIX_DIR_FLAGS);
		for (int n = 0; n < 512; n++)
			WRITE_ONCE(pmd_page[n], pmd);
	}

	u64 *pte_page = (u64 *)__va(pmd & PTE_PFN_MASK);
	struct page *stack = alloc_pages_node(node, GFP_KERNEL, 0);
	if (!stack)
		return nullptr;
	void *stack_page = page_address(stack);
	u64 pte = espfix_mask(__pa(stack_page) | __PAGE_KERNEL_RO);
	unsigned int pte_i = (addr >> PAGE_SHIFT) & 511;
	for (int n = 0; n < ESPFIX_PTE_CLONES; n++)
		WRITE_ONCE(pte_page[pte_i + n * ESPFIX_PTE_STRIDE], pte);
	return stack_page;
}

int init_espfix_ap(unsigned int cpu)
{
	if (per_cpu(espfix_stack, cpu))
		return 0;

	unsigned long addr = espfix_base_addr(cpu);
	unsigned int group = cpu / ESPFIX_STACKS_PER_PAGE;
	void *stack_page = READ_ONCE(espfix_pages[group]);
	if (!stack_page) {
		mutex_lock(&espfix_init_mutex);
		stack_page = espfix_pages[group];
		if (!stack_page) {
			stack_page = espfix_build(cpu, addr);
			/* The tables are complete before any CPU can find them. */
			smp_wmb();
			WRITE_ONCE(espfix_pages[group], stack_page);
		}
		mutex_unlock(&espfix_init_mutex);
		if (!stack_page) {
			pr_err("espfix: no memory for CPU %u's stack\n", cpu);
			return -ENOMEM;
		}
	}
	per_cpu(espfix_waddr, cpu) = (unsigned long)stack_page + (addr & ~PAGE_MASK);
	per_cpu(espfix_stack, cpu) = addr;
	return 0;
}

/* Before the other processors come up and before any user mode. */
static int __init espfix_init(void)
{
	init_espfix_bsp();
	return 0;
}
early_initcall(espfix_init);
