// SPDX-License-Identifier: GPL-2.0
/* kmalloc with the vmalloc fallback, vmalloc arrays and constant strings on the real machine. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/slab.h>
#include <tarvo/vmalloc.h>
#include <tarvo/string.h>
#include <asm/page.h>

static const char image_literal[] = "kept in read-only data";

static void large_requests_fall_back_to_vmalloc_only_when_they_may_sleep(struct ktest *t)
{
	struct {
		size_t size;
		gfp_t gfp;
		bool may_be_vmalloc;
	} cases[] = {
		{PAGE_SIZE, GFP_KERNEL, false},
		{PAGE_SIZE + 1, GFP_KERNEL, true},
		{65536, GFP_ATOMIC, false},
		{4u << 20, GFP_KERNEL, true},
	};
	for (auto &c : cases) {
		u8 *p = (u8 *)kvmalloc_node(c.size, c.gfp | __GFP_ZERO, -1);
		KTEST_EXPECT(t, p != nullptr);
		if (!p)
			continue;
		KTEST_EXPECT(t, c.may_be_vmalloc || !is_vmalloc_addr(p));
		KTEST_EXPECT(t, memchr_inv(p, 0, c.size) == nullptr);
		p[c.size - 1] = 1;
		kvfree(p);
	}
	/* Past the largest signed 32-bit size nothing is allocated. */
	KTEST_EXPECT(t, kvmalloc((size_t)INT_MAX + 1, GFP_KERNEL | __GFP_NOWARN) == nullptr);
	kvfree(nullptr);
}

static void a_request_too_big_for_kmalloc_lands_in_the_vmalloc_area(struct ktest *t)
{
	/* Larger than the biggest buddy block: kmalloc cannot serve it. */
	size_t size = 16u << 20;
	void *p = kvmalloc(size, GFP_KERNEL);
	KTEST_EXPECT(t, p && is_vmalloc_addr(p));
	kvfree(p);
	vm_unmap_aliases();
}

static void kvrealloc_keeps_contents_and_never_shrinks(struct ktest *t)
{
	char *p = (char *)kvmalloc(64, GFP_KERNEL);
	KTEST_EXPECT(t, p != nullptr);
	memcpy(p, "contents", 9);
	KTEST_EXPECT(t, kvrealloc(p, 64, 32, GFP_KERNEL) == p);
	char *q = (char *)kvrealloc(p, 64, 3 * PAGE_SIZE, GFP_KERNEL);
	KTEST_EXPECT(t, q && !strcmp(q, "contents"));
	kvfree_sensitive(q, 3 * PAGE_SIZE);
}

static void vmalloc_arrays_refuse_overflowing_sizes(struct ktest *t)
{
	KTEST_EXPECT(t, vcalloc(1ul << 33, 1ul << 33) == nullptr);
	KTEST_EXPECT(t, vmalloc_array(~0ul, 2) == nullptr);
	u32 *a = (u32 *)vcalloc(1024, sizeof(u32));
	KTEST_EXPECT(t, a && is_vmalloc_addr(a) && memchr_inv(a, 0, 4096) == nullptr);
	vfree(a);
}

static void constant_strings_stay_in_place(struct ktest *t)
{
	const char *same = kstrdup_const(image_literal, GFP_KERNEL);
	KTEST_EXPECT(t, same == image_literal);
	kfree_const(same);
	char buf[] = "on the stack";
	const char *copy = kstrdup_const(buf, GFP_KERNEL);
	KTEST_EXPECT(t, copy && copy != buf && !strcmp(copy, buf));
	kfree_const(copy);
}

KTEST_SUITE(kvmalloc,
	KTEST_CASE(large_requests_fall_back_to_vmalloc_only_when_they_may_sleep),
	KTEST_CASE(a_request_too_big_for_kmalloc_lands_in_the_vmalloc_area),
	KTEST_CASE(kvrealloc_keeps_contents_and_never_shrinks),
	KTEST_CASE(vmalloc_arrays_refuse_overflowing_sizes),
	KTEST_CASE(constant_strings_stay_in_place));
