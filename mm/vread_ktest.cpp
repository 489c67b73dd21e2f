// SPDX-License-Identifier: GPL-2.0
/* Reading vmalloc memory from outside and describing a pointer into it. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/vmalloc.h>
#include <tarvo/string.h>
#include <asm/io.h>

static char vbuf[3 * PAGE_SIZE + 200];

static void vread_fills_gaps_and_guard_pages_with_zeros(struct ktest *t)
{
	char *area = (char *)vmalloc(2 * PAGE_SIZE);
	KTEST_EXPECT(t, area != nullptr);
	if (!area)
		return;
	memset(area, 0x5a, 2 * PAGE_SIZE);

	/* From inside the gap before the area into it. */
	memset(vbuf, 0xff, sizeof(vbuf));
	KTEST_EXPECT_EQ(t, vread(vbuf, area - 100, 200), 200L);
	KTEST_EXPECT(t, memchr_inv(vbuf, 0, 100) == nullptr && memchr_inv(vbuf + 100, 0x5a, 100) == nullptr);

	/* Across the end: the guard page reads as zeros. */
	KTEST_EXPECT_EQ(t, vread(vbuf, area, 3 * PAGE_SIZE), (long)(3 * PAGE_SIZE));
	KTEST_EXPECT(t, memchr_inv(vbuf, 0x5a, 2 * PAGE_SIZE) == nullptr);
	KTEST_EXPECT(t, memchr_inv(vbuf + 2 * PAGE_SIZE, 0, PAGE_SIZE) == nullptr);

	/* Below every area nothing is read; a wrapping count is clamped. */
	KTEST_EXPECT_EQ(t, vread(vbuf, (char *)0x1000, 16), 0L);
	KTEST_EXPECT_EQ(t, vread(vbuf, (char *)~0xfffUL, 1UL << 20), 0L);

	KTEST_EXPECT(t, vmalloc_dump_obj(area + PAGE_SIZE + 10));
	KTEST_EXPECT(t, !vmalloc_dump_obj(vbuf));
	vfree(area);
}

static void device_memory_reads_as_zeros(struct ktest *t)
{
	void __iomem *regs = ioremap(0xfed00000, PAGE_SIZE);	/* the HPET */
	KTEST_EXPECT(t, regs != nullptr);
	if (!regs)
		return;
	memset(vbuf, 0xff, PAGE_SIZE);
	KTEST_EXPECT_EQ(t, vread(vbuf, (char *)regs, PAGE_SIZE), (long)PAGE_SIZE);
	KTEST_EXPECT(t, memchr_inv(vbuf, 0, PAGE_SIZE) == nullptr);
	iounmap(regs);
}

KTEST_SUITE(vmalloc_introspect,
	KTEST_CASE(vread_fills_gaps_and_guard_pages_with_zeros),
	KTEST_CASE(device_memory_reads_as_zeros));
