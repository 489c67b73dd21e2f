// SPDX-License-Identifier: GPL-2.0
/*
 * A kernel stack overrun into its guard page: the task runs on a stack
 * mapped page by page with an unmapped page below it, recurses until it
 * runs off the bottom, and the double fault reports the guard page and
 * stops the system. Ends the boot: it has a boot test of its own.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/sched.h>
#include <tarvo/completion.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/processor.h>

/* An otherwise unused stretch of the kernel half. */
#define GUARDED_STACK_VA 0xffffe90000000000UL
#define GUARDED_STACK_PAGES (THREAD_SIZE / PAGE_SIZE)

static u64 *next_table(u64 *e)
{
	if (!(*e & _PAGE_PRESENT)) {
		unsigned long p = get_zeroed_page(GFP_KERNEL);
		if (!p)
			return nullptr;
		*e = __pa(p) | _KERNPG_TABLE;
	}
	return (u64 *)__va(*e & PTE_PFN_MASK);
}

/* Map the stack pages one page above the base; the base page stays
 * unmapped as the guard. Returns the stack's lowest address. */
static unsigned long map_guarded_stack(void)
{
	u64 *pgd = (u64 *)__va(__read_cr3() & PTE_PFN_MASK);
	for (unsigned i = 1; i <= GUARDED_STACK_PAGES; i++) {
		unsigned long va = GUARDED_STACK_VA + i * PAGE_SIZE;
		u64 *pud = next_table(&pgd[(va >> PGDIR_SHIFT) & 511]);
		u64 *pmd = pud ? next_table(&pud[(va >> PUD_SHIFT) & 511]) : nullptr;
		u64 *pte = pmd ? next_table(&pmd[(va >> PMD_SHIFT) & 511]) : nullptr;
		unsigned long page = get_zeroed_page(GFP_KERNEL);
		if (!pte || !page)
			return 0;
		pte[(va >> PAGE_SHIFT) & 511] = __pa(page) | _KERNPG_TABLE | _PAGE_NX;
	}
	return GUARDED_STACK_VA + PAGE_SIZE;
}

static int __attribute__((__noinline__)) recurse(int depth)
{
	volatile char pad[256];
	pad[0] = (char)depth;
	if (depth > (1 << 30))	/* far beyond any stack: never */
		return 0;
	return recurse(depth + 1) + pad[0];
}

static void run_off_the_stack(void)
{
	recurse(0);
}

static void stack_overrun_hits_the_guard_page(struct ktest *t)
{
	unsigned long base = map_guarded_stack();
	KTEST_EXPECT(t, base);
	if (!base)
		return;
	/* This task's stack, as far as the fault handlers can tell. */
	current->stack = (void *)base;
	asm volatile("movq %0, %%rsp\n\t"
		     "call *%1"
		     : : "r"(base + THREAD_SIZE), "r"(run_off_the_stack) : "memory");
	__builtin_unreachable();
}

KTEST_SUITE(stack_guard_crash, KTEST_CASE(stack_overrun_hits_the_guard_page));
