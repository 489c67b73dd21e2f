// SPDX-License-Identifier: GPL-2.0
/* vmalloc, vmap and the virtual areas on the real machine. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/vmalloc.h>
#include <tarvo/page.h>
#include <tarvo/mm_types.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/seq_buf.h>
#include <tarvo/uaccess.h>
#include <asm/page.h>
#include <asm/pgtable.h>

extern "C" long copy_from_kernel_nofault(void *dst, const void *src, size_t size);

static void vmalloc_maps_zeroed_pages_with_a_guard(struct ktest *t)
{
	const unsigned long size = 64 << 10;
	u8 *p = (u8 *)vmalloc(size);
	KTEST_EXPECT(t, p && is_vmalloc_addr(p));
	KTEST_EXPECT(t, memchr_inv(p, 0, size) == nullptr);
	for (unsigned long i = 0; i < size; i += PAGE_SIZE) {
		p[i] = (u8)(i >> 12);
		struct page *pg = vmalloc_to_page(p + i);
		KTEST_EXPECT(t, pg != nullptr);
		KTEST_EXPECT(t, pg && ((u8 *)page_address(pg))[0] == (u8)(i >> 12));
	}
	struct vm_struct *vm = find_vm_area(p);
	KTEST_EXPECT(t, vm && vm->nr_pages == size / PAGE_SIZE && vm->size == size + PAGE_SIZE);
	/* The page after the area is a guard: reading it faults. */
	u8 b;
	KTEST_EXPECT_EQ(t, copy_from_kernel_nofault(&b, p + size, 1), -EFAULT);
	vfree(p);
	/* Parked, not yet reusable until purged; then the range is free again. */
	KTEST_EXPECT(t, find_vm_area(p) == nullptr);
	vm_unmap_aliases();
	u8 *q = (u8 *)vmalloc(size);
	KTEST_EXPECT(t, q == p);
	vfree(q);
}

static void vmap_maps_given_pages(struct ktest *t)
{
	struct page *pages[3];
	for (int i = 0; i < 3; i++) {
		pages[i] = alloc_page(GFP_KERNEL | __GFP_ZERO);
		((u8 *)page_address(pages[i]))[5] = (u8)(10 + i);
	}
	u8 *v = (u8 *)vmap(pages, 3, VM_MAP, PAGE_KERNEL);
	KTEST_EXPECT(t, v != nullptr);
	for (int i = 0; i < 3; i++)
		KTEST_EXPECT_EQ(t, v[i * PAGE_SIZE + 5], 10 + i);
	v[PAGE_SIZE + 6] = 0x42;
	KTEST_EXPECT_EQ(t, ((u8 *)page_address(pages[1]))[6], 0x42);
	vunmap(v);
	for (int i = 0; i < 3; i++)
		__free_page(pages[i]);
}

static void bad_arguments_fail_cleanly(struct ktest *t)
{
	KTEST_EXPECT(t, vmalloc(0) == nullptr);
	KTEST_EXPECT(t, __vmalloc(1UL << 50, GFP_KERNEL | __GFP_NOWARN) == nullptr);
	vfree(nullptr);
	KTEST_EXPECT(t, !is_vmalloc_addr((void *)(VMALLOC_END)));
	KTEST_EXPECT(t, is_vmalloc_addr((void *)(VMALLOC_END - 1)));
	KTEST_EXPECT(t, !is_vmalloc_addr(&t));
}

static void vmallocinfo_shows_areas_in_its_format(struct ktest *t)
{
	void *p = vmalloc(PAGE_SIZE);
	static char buf[8192];
	struct seq_buf m;
	seq_buf_init(&m, buf, sizeof(buf));
	vmallocinfo_show(&m);
	buf[min(seq_buf_used(&m), sizeof(buf) - 1)] = '\0';
	/* Addresses print hashed: find the line by its caller. */
	const char *caller = strstr(buf, " vmallocinfo_shows_areas_in_its_format+");
	KTEST_EXPECT(t, caller != nullptr);
	if (caller) {
		const char *line = caller;
		while (line > buf && line[-1] != '\n')
			line--;
		const char *eol = strchr(caller, '\n');
		KTEST_EXPECT(t, !strncmp(line, "0x", 2) && strnstr(line, "    8192 ", caller - line + 1));
		KTEST_EXPECT(t, eol && strnstr(caller, " pages=1 vmalloc N0=1", eol - caller));
	}
	vfree(p);
}


static void vm_map_ram_carves_small_mappings_from_blocks(struct ktest *t)
{
	struct page *pages[80];
	for (unsigned i = 0; i < 80; i++) {
		pages[i] = alloc_page(GFP_KERNEL);
		KTEST_EXPECT(t, pages[i] != nullptr);
		if (!pages[i])
			return;
		*(u32 *)page_address(pages[i]) = 0xb10c0000 + i;
	}
	/* Three pages take four of a block; the next request follows them in the same block. */
	u8 *a = (u8 *)vm_map_ram(pages, 3, -1);
	u8 *b = (u8 *)vm_map_ram(pages + 3, 1, -1);
	KTEST_EXPECT(t, a && b && is_vmalloc_addr(a));
	KTEST_EXPECT(t, b == a + 4 * PAGE_SIZE);
	KTEST_EXPECT(t, a && *(u32 *)(a + 2 * PAGE_SIZE) == 0xb10c0002);
	KTEST_EXPECT(t, b && *(u32 *)b == 0xb10c0003);
	/* Beyond 64 pages a range of its own. */
	u8 *big = (u8 *)vm_map_ram(pages, 80, -1);
	KTEST_EXPECT(t, big && *(u32 *)(big + 79 * PAGE_SIZE) == 0xb10c0000 + 79);
	vm_unmap_ram(big, 80);
	vm_unmap_ram(a, 3);
	vm_unmap_ram(b, 1);
	/* Once the lazy aliases are flushed nothing of them is reachable. */
	vm_unmap_aliases();
	u32 v;
	KTEST_EXPECT_EQ(t, copy_from_kernel_nofault(&v, a, 4), -EFAULT);
	KTEST_EXPECT_EQ(t, copy_from_kernel_nofault(&v, big, 4), -EFAULT);
	for (unsigned i = 0; i < 80; i++)
		__free_pages(pages[i], 0);
}

KTEST_SUITE(vmalloc,
	KTEST_CASE(vmalloc_maps_zeroed_pages_with_a_guard),
	KTEST_CASE(vmap_maps_given_pages),
	KTEST_CASE(bad_arguments_fail_cleanly),
	KTEST_CASE(vmallocinfo_shows_areas_in_its_format),
	KTEST_CASE(vm_map_ram_carves_small_mappings_from_blocks));
