// SPDX-License-Identifier: GPL-2.0
/*
 * Page allocator costs against a floor measured in the same run: a push and
 * pop on a plain LIFO of pages. Run by hand under instruction counting:
 *   tests/qemu/run.py --icount --ktest page_alloc_bench ...
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/list.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <asm/processor.h>

#define KTEST_BENCH_SUITE KTEST_SUITE
#define ROUNDS 4096

static struct page *lifo[64];
static int lifo_top;

static noinline void lifo_push(struct page *p) { lifo[lifo_top++] = p; }
static noinline struct page *lifo_pop(void) { return lifo[--lifo_top]; }

/* The least a page cache can do: take the top page and put it back. */
static u64 floor_cost(void)
{
	struct page *p = alloc_page(GFP_KERNEL);
	lifo_push(p);
	u64 t0 = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++)
		lifo_push(lifo_pop());
	u64 cost = rdtsc_ordered() - t0;
	__free_pages(lifo_pop(), 0);
	return cost;
}

static void report(const char *what, u64 cost, u64 floor, unsigned long ops)
{
	unsigned long per = (unsigned long)(cost * 100 / ops), fl = (unsigned long)(floor * 100 / ROUNDS);
	pr_info("pagebench: %-34s %6lu.%02lu per op, %4lu.%02lu x the LIFO floor\n", what, per / 100, per % 100,
		fl ? per / fl : 0, fl ? per * 100 / fl % 100 : 0);
}

static void order_costs(struct ktest *t)
{
	u64 floor = floor_cost();
	static const unsigned int orders[] = { 0, 3, 4 };
	for (unsigned int order : orders) {
		struct page *warm = alloc_pages(GFP_KERNEL | __GFP_ZEROTAGS, order);
		__free_pages(warm, order);
		u64 t0 = rdtsc_ordered();
		for (int i = 0; i < ROUNDS; i++)
			__free_pages(alloc_pages(GFP_KERNEL | __GFP_ZEROTAGS, order), order);
		u64 cost = rdtsc_ordered() - t0;
		char what[48];
		snprintf(what, sizeof(what), "order-%u alloc+free%s", order, order <= 3 ? " (per-CPU)" : " (zone lock)");
		report(what, cost, floor, ROUNDS);
	}
	struct page *pages[64];
	u64 t0 = rdtsc_ordered();
	for (int r = 0; r < ROUNDS / 64; r++) {
		memset(pages, 0, sizeof(pages));
		alloc_pages_bulk_array(GFP_KERNEL | __GFP_ZEROTAGS, 64, pages);
		for (int i = 0; i < 64; i++)
			__free_pages(pages[i], 0);
	}
	report("bulk(64) alloc+free, per page", rdtsc_ordered() - t0, floor, ROUNDS);
	KTEST_EXPECT(t, floor > 0);
}

KTEST_BENCH_SUITE(page_alloc_bench, KTEST_CASE(order_costs));
