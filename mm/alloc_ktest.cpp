// SPDX-License-Identifier: GPL-2.0
/* The first allocators on the real machine: pages and kmalloc. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/mm.h>
#include <tarvo/vmstat.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <asm/page.h>
#include "settled_pages_ktest.h"

static void pages_come_aligned_to_their_order(struct ktest *t)
{
	for (unsigned order = 0; order <= 4; order++) {
		unsigned long a = __get_free_pages(GFP_KERNEL, order);
		KTEST_EXPECT(t, a != 0);
		KTEST_EXPECT_EQ(t, __pa(a) & ((PAGE_SIZE << order) - 1), 0);
		memset((void *)a, 0xa5, PAGE_SIZE << order);
		free_pages(a, order);
	}
}

static void freed_pages_are_counted_again(struct ktest *t)
{
	unsigned long before = settled_free_pages();
	unsigned long a = __get_free_pages(GFP_KERNEL, 3);
	KTEST_EXPECT_EQ(t, settled_free_pages(), before - 8);
	free_pages(a, 3);
	KTEST_EXPECT_EQ(t, settled_free_pages(), before);
}

static void zeroed_page_is_zero(struct ktest *t)
{
	unsigned long a = __get_free_page(GFP_KERNEL);
	memset((void *)a, 0xff, PAGE_SIZE);
	free_page(a);
	unsigned long b = get_zeroed_page(GFP_KERNEL);
	KTEST_EXPECT(t, memchr_inv((void *)b, 0, PAGE_SIZE) == nullptr);
	free_page(b);
}

static void kmalloc_sizes_hold_their_bytes(struct ktest *t)
{
	static const size_t sizes[] = { 1, 8, 9, 63, 64, 65, 200, 1000, 4096, 4097, 20000, 70000 };
	void *p[ARRAY_SIZE(sizes)];
	for (size_t i = 0; i < ARRAY_SIZE(sizes); i++) {
		p[i] = kmalloc(sizes[i], GFP_KERNEL);
		KTEST_EXPECT(t, p[i] != nullptr);
		KTEST_EXPECT(t, ksize(p[i]) >= sizes[i]);
		memset(p[i], (int)i, sizes[i]);
	}
	/* No two allocations overlap: each still holds its own pattern. */
	for (size_t i = 0; i < ARRAY_SIZE(sizes); i++) {
		const u8 *b = (const u8 *)p[i];
		KTEST_EXPECT(t, b[0] == (u8)i && b[sizes[i] - 1] == (u8)i);
		kfree(p[i]);
	}
}

static void kzalloc_and_kfree_reuse(struct ktest *t)
{
	void *a = kmalloc(128, GFP_KERNEL);
	memset(a, 0x77, 128);
	kfree(a);
	u8 *b = (u8 *)kzalloc(128, GFP_KERNEL);
	KTEST_EXPECT(t, memchr_inv(b, 0, 128) == nullptr);
	kfree(b);
	kfree(nullptr);
}

static void kstrdup_copies(struct ktest *t)
{
	char *s = kstrdup("tarvo", GFP_KERNEL);
	KTEST_EXPECT(t, s && !strcmp(s, "tarvo"));
	kfree(s);
	KTEST_EXPECT(t, kmalloc_array(~0UL / 2, 4, GFP_KERNEL) == nullptr);
}

KTEST_SUITE(early_alloc,
	KTEST_CASE(pages_come_aligned_to_their_order),
	KTEST_CASE(freed_pages_are_counted_again),
	KTEST_CASE(zeroed_page_is_zero),
	KTEST_CASE(kmalloc_sizes_hold_their_bytes),
	KTEST_CASE(kzalloc_and_kfree_reuse),
	KTEST_CASE(kstrdup_copies));
