// SPDX-License-Identifier: GPL-2.0
/*
 * The boot memory test: patterns written over free boot memory and read
 * back before the page allocator starts; failing runs are reserved.
 */
#include <tarvo/kernel.h>
#include <tarvo/memblock.h>
#include <tarvo/init.h>
#include <tarvo/kstrtox.h>
#include <tarvo/bug.h>
#include <asm/page.h>

static u64 patterns[] __initdata = {
	0,
	0xffffffffffffffffULL,
	0x5555555555555555ULL,
	0xaaaaaaaaaaaaaaaaULL,
	0x1111111111111111ULL,
	0x2222222222222222ULL,
	0x4444444444444444ULL,
	0x8888888888888888ULL,
	0x3333333333333333ULL,
	0x6666666666666666ULL,
	0x9999999999999999ULL,
	0xccccccccccccccccULL,
	0x7777777777777777ULL,
	0xbbbbbbbbbbbbbbbbULL,
	0xddddddddddddddddULL,
	0xeeeeeeeeeeeeeeeeULL,
	0x7a6c724f56524154ULL, /* "TARVOrlz" in memory order */
};

static unsigned int memtest_pattern __initdata;

static void __init reserve_bad_mem(u64 pattern, phys_addr_t start_bad, phys_addr_t end_bad)
{
	static bool warned;
	if (!warned) {
		warned = true;
		WARN(1, "Bad RAM detected. Use memtest86+ to perform a thorough test\nand the memmap= parameter to reserve the bad areas.");
	}
	pr_info("  %016llx bad mem addr %#018llx - %#018llx reserved\n", (unsigned long long)__builtin_bswap64(pattern),
		(unsigned long long)start_bad, (unsigned long long)end_bad);
	memblock_reserve(start_bad, end_bad - start_bad);
}

static void __init memtest(u64 pattern, phys_addr_t start_phys, phys_addr_t size)
{
	phys_addr_t start_phys_aligned = ALIGN(start_phys, sizeof(u64));
	u64 *start = (u64 *)__va(start_phys_aligned);
	u64 *end = start + (size - (start_phys_aligned - start_phys)) / sizeof(u64);
	phys_addr_t start_bad = 0, last_bad = 0;

	for (u64 *p = start; p < end; p++)
		WRITE_ONCE(*p, pattern);
	for (u64 *p = start; p < end; p++, start_phys_aligned += sizeof(u64)) {
		if (READ_ONCE(*p) == pattern)
			continue;
		if (start_phys_aligned == last_bad + sizeof(u64)) {
			last_bad = start_phys_aligned;
			continue;
		}
		if (start_bad)
			reserve_bad_mem(pattern, start_bad, last_bad + sizeof(u64));
		start_bad = last_bad = start_phys_aligned;
	}
	if (start_bad)
		reserve_bad_mem(pattern, start_bad, last_bad + sizeof(u64));
}

/* Calls fn for each free stretch of boot memory inside [start, end). */
static void __init do_one_pass(u64 pattern, phys_addr_t start, phys_addr_t end)
{
	for (unsigned long mi = 0; mi < memblock.memory.cnt; mi++) {
		struct memblock_region *m = &memblock.memory.regions[mi];
		phys_addr_t pos = m->base, mend = m->base + m->size;
		for (unsigned long ri = 0; ri <= memblock.reserved.cnt && pos < mend; ri++) {
			phys_addr_t rbase = ri < memblock.reserved.cnt ? memblock.reserved.regions[ri].base : mend;
			phys_addr_t rend = ri < memblock.reserved.cnt ? rbase + memblock.reserved.regions[ri].size : mend;
			if (rend <= pos)
				continue;
			phys_addr_t this_start = clamp(pos, start, end);
			phys_addr_t this_end = clamp(min(rbase, mend), start, end);
			if (this_start < this_end) {
				pr_info("  %#018llx - %#018llx pattern %016llx\n", (unsigned long long)this_start,
					(unsigned long long)this_end, (unsigned long long)__builtin_bswap64(pattern));
				memtest(pattern, this_start, this_end - this_start);
			}
			pos = max(pos, rend);
		}
	}
}

static int __init parse_memtest(char *arg)
{
	int ret = 0;
	if (arg)
		ret = kstrtouint(arg, 0, &memtest_pattern);
	else
		memtest_pattern = ARRAY_SIZE(patterns);
	return ret;
}
early_param("memtest", parse_memtest);

void __init early_memtest(phys_addr_t start, phys_addr_t end)
{
	if (!memtest_pattern)
		return;
	pr_info("early_memtest: # of tests: %u\n", memtest_pattern);
	for (unsigned int i = memtest_pattern - 1; i < UINT_MAX; --i) {
		unsigned int idx = i % ARRAY_SIZE(patterns);
		do_one_pass(patterns[idx], start, end);
	}
}
