// SPDX-License-Identifier: GPL-2.0
/* Where randomised layouts put the direct map, the vmalloc area and the memory map. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <asm/kaslr.h>

extern unsigned long page_offset_base, vmalloc_base, vmemmap_base;

static void unrandomised_boot_keeps_the_default_bases(struct ktest *t)
{
	/* This loader does not ask for a randomised layout. */
	KTEST_EXPECT_EQ(t, page_offset_base, 0xffff888000000000UL);
	KTEST_EXPECT_EQ(t, vmalloc_base, 0xffffc90000000000UL);
	KTEST_EXPECT_EQ(t, vmemmap_base, 0xffffea0000000000UL);
	KTEST_EXPECT_EQ(t, physmem_end, (1ULL << 46) - 1);
}

static void regions_stay_ordered_aligned_and_apart(struct ktest *t)
{
	constexpr unsigned long GB = 1UL << 30, TB = 1UL << 40;
	static const struct {
		bool la57;
		unsigned long start, sizes[3];
	} modes[] = {
		{ false, 0xffff888000000000UL, { 64 * TB, 32 * TB, 1 * TB } },
		{ true, 0xff11000000000000UL, { 4096 * TB, 12800 * TB, 64 * TB } },
	};
	for (const auto &m : modes) {
		unsigned long distinct = 0, last = 0;
		for (u64 i = 0; i < 20; i++) {
			const u64 seed = i * 0x9e3779b97f4a7c15ULL + 1;
			struct kaslr_layout l, again;
			kaslr_randomize_layout(seed, m.la57, &l);
			kaslr_randomize_layout(seed, m.la57, &again);
			KTEST_EXPECT(t, l.page_offset_base == again.page_offset_base &&
						l.vmalloc_base == again.vmalloc_base && l.vmemmap_base == again.vmemmap_base);
			const unsigned long bases[3] = { l.page_offset_base, l.vmalloc_base, l.vmemmap_base };
			for (int k = 0; k < 3; k++) {
				KTEST_EXPECT_EQ(t, bases[k] % GB, 0UL);
				KTEST_EXPECT(t, bases[k] >= m.start);
				KTEST_EXPECT(t, bases[k] + m.sizes[k] - 1 < 0xfffffe0000000000UL);
				if (k)
					KTEST_EXPECT(t, bases[k] >= bases[k - 1] + m.sizes[k - 1] + GB);
			}
			KTEST_EXPECT_EQ(t, l.physmem_end, m.sizes[0] - 1);
			distinct += l.page_offset_base != last;
			last = l.page_offset_base;
		}
		/* Different seeds move the regions. */
		KTEST_EXPECT(t, distinct > 10);
	}
}

KTEST_SUITE(kaslr, KTEST_CASE(unrandomised_boot_keeps_the_default_bases),
	    KTEST_CASE(regions_stay_ordered_aligned_and_apart));
