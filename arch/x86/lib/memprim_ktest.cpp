// SPDX-License-Identifier: GPL-2.0
/*
 * Every variant of the memory routines against a plain byte loop, over a
 * table of lengths and misalignments, with guard bytes around the target.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <asm/io.h>
#include <asm/page_types.h>
#include <asm/processor.h>
#include <asm/string.h>

static const size_t lengths[] = { 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65,
				  100, 127, 128, 255, 256, 679, 680, 681, 1000, 2049, 4096 };
#define AREA 8192
#define GUARD 64

static u8 src_area[AREA + 2 * GUARD], dst_area[AREA + 2 * GUARD], ref_area[AREA + 2 * GUARD];

static void fill_pattern(u8 *p, size_t n, u32 seed)
{
	for (size_t i = 0; i < n; i++) {
		seed = seed * 1103515245 + 12345;
		p[i] = (u8)(seed >> 16);
	}
}

static void byte_copy(u8 *d, const u8 *s, size_t n)
{
	for (size_t i = 0; i < n; i++)
		d[i] = s[i];
}

typedef void *(*memcpy_fn)(void *, const void *, size_t);
typedef void *(*memset_fn)(void *, int, size_t);

static void memcpy_variants_match_a_byte_copy(struct ktest *t)
{
	static const struct {
		const char *name;
		memcpy_fn fn;
	} variants[] = {
		{ "orig", memcpy_orig }, { "rep_good", memcpy_rep_good }, { "erms", memcpy_erms },
		{ "memcpy", memcpy }, { "__memcpy", __memcpy },
	};
	fill_pattern(src_area, sizeof(src_area), 1);
	for (const auto &v : variants)
		for (size_t len : lengths)
			for (unsigned so = 0; so < 8; so += 3)
				for (unsigned d = 0; d < 8; d++) {
					fill_pattern(dst_area, sizeof(dst_area), 2);
					memcpy_orig(ref_area, dst_area, sizeof(dst_area));
					byte_copy(ref_area + GUARD + d, src_area + GUARD + so, len);
					void *ret = v.fn(dst_area + GUARD + d, src_area + GUARD + so, len);
					if (ret != dst_area + GUARD + d ||
					    memcmp(dst_area, ref_area, sizeof(dst_area)))
						ktest_fail(t, __FILE__, __LINE__, "%s len %zu src +%u dst +%u", v.name, len, so,
							   d);
				}
}

/* The reference goes through a separate buffer, so overlap cannot fool it. */
static void memmove_variants_match_a_copy_through_a_buffer(struct ktest *t)
{
	static const struct {
		const char *name;
		memcpy_fn fn;
	} variants[] = {
		{ "orig", memmove_orig }, { "erms", memmove_erms }, { "fsrm", memmove_fsrm }, { "memmove", memmove },
	};
	static const long shifts[] = { -512, -256, -33, -32, -9, -8, -1, 1, 7, 8, 31, 32, 33, 256, 512, 3000 };
	static u8 tmp[AREA];
	for (const auto &v : variants)
		for (size_t len : lengths)
			for (long shift : shifts)
				for (unsigned base = 0; base < 8; base += 5) {
					u8 *s = dst_area + GUARD + 3100 + base, *d = s + shift;
					if (d < dst_area + GUARD || d + len > dst_area + GUARD + AREA)
						continue;
					fill_pattern(dst_area, sizeof(dst_area), (u32)(len + shift));
					memcpy_orig(ref_area, dst_area, sizeof(dst_area));
					byte_copy(tmp, s, len);
					byte_copy(ref_area + (d - dst_area), tmp, len);
					void *ret = v.fn(d, s, len);
					if (ret != d || memcmp(dst_area, ref_area, sizeof(dst_area)))
						ktest_fail(t, __FILE__, __LINE__, "%s len %zu shift %ld", v.name, len, shift);
				}
}

static void memset_variants_match_a_byte_fill(struct ktest *t)
{
	static const struct {
		const char *name;
		memset_fn fn;
	} variants[] = {
		{ "orig", memset_orig }, { "rep_good", memset_rep_good }, { "erms", memset_erms },
		{ "memset", memset }, { "__memset", __memset },
	};
	for (const auto &v : variants)
		for (size_t len : lengths)
			for (unsigned d = 0; d < 8; d++) {
				int c = (int)(0x1a5 + len + d);	/* only the low byte counts */
				fill_pattern(dst_area, sizeof(dst_area), 3);
				memcpy_orig(ref_area, dst_area, sizeof(dst_area));
				for (size_t i = 0; i < len; i++)
					ref_area[GUARD + d + i] = (u8)c;
				void *ret = v.fn(dst_area + GUARD + d, c, len);
				if (ret != dst_area + GUARD + d || memcmp(dst_area, ref_area, sizeof(dst_area)))
					ktest_fail(t, __FILE__, __LINE__, "%s len %zu dst +%u", v.name, len, d);
			}
}

static void page_variants_clear_and_copy_whole_pages(struct ktest *t)
{
	static void (*const clears[])(void *) = { clear_page_orig, clear_page_rep, clear_page_erms, clear_page };
	static void (*const copies[])(void *, void *) = { copy_page_regs, copy_page_rep, copy_page };
	u8 *pages = (u8 *)__get_free_pages(GFP_KERNEL, 2);	/* guard, page, page, guard */
	KTEST_EXPECT(t, pages != nullptr);
	if (!pages)
		return;
	for (auto clear : clears) {
		memset(pages, 0x77, 4 * PAGE_SIZE);
		clear(pages + PAGE_SIZE);
		KTEST_EXPECT(t, !memchr_inv(pages + PAGE_SIZE, 0, PAGE_SIZE));
		KTEST_EXPECT(t, !memchr_inv(pages, 0x77, PAGE_SIZE));
		KTEST_EXPECT(t, !memchr_inv(pages + 2 * PAGE_SIZE, 0x77, 2 * PAGE_SIZE));
	}
	for (auto copy : copies) {
		memset(pages, 0x77, 4 * PAGE_SIZE);
		fill_pattern(pages + 2 * PAGE_SIZE, PAGE_SIZE, 9);
		copy(pages + PAGE_SIZE, pages + 2 * PAGE_SIZE);
		KTEST_EXPECT(t, !memcmp(pages + PAGE_SIZE, pages + 2 * PAGE_SIZE, PAGE_SIZE));
		KTEST_EXPECT(t, !memchr_inv(pages, 0x77, PAGE_SIZE));
		KTEST_EXPECT(t, !memchr_inv(pages + 3 * PAGE_SIZE, 0x77, PAGE_SIZE));
	}
	free_pages((unsigned long)pages, 2);
}

static void io_memory_copies_match_a_byte_copy(struct ktest *t)
{
	fill_pattern(src_area, sizeof(src_area), 4);
	for (size_t len : lengths)
		for (unsigned a = 0; a < 4; a++)
			for (unsigned b = 0; b < 4; b += 3) {
				fill_pattern(dst_area, sizeof(dst_area), 5);
				memcpy_orig(ref_area, dst_area, sizeof(dst_area));
				byte_copy(ref_area + GUARD + a, src_area + GUARD + b, len);
				memcpy_fromio(dst_area + GUARD + a, src_area + GUARD + b, len);
				if (memcmp(dst_area, ref_area, sizeof(dst_area)))
					ktest_fail(t, __FILE__, __LINE__, "fromio len %zu +%u +%u", len, a, b);
				fill_pattern(dst_area, sizeof(dst_area), 5);
				memcpy_toio(dst_area + GUARD + a, src_area + GUARD + b, len);
				if (memcmp(dst_area, ref_area, sizeof(dst_area)))
					ktest_fail(t, __FILE__, __LINE__, "toio len %zu +%u +%u", len, a, b);
				fill_pattern(dst_area, sizeof(dst_area), 5);
				memcpy_orig(ref_area, dst_area, sizeof(dst_area));
				for (size_t i = 0; i < len; i++)
					ref_area[GUARD + a + i] = 0xc3;
				memset_io(dst_area + GUARD + a, 0xc3, len);
				if (memcmp(dst_area, ref_area, sizeof(dst_area)))
					ktest_fail(t, __FILE__, __LINE__, "memset_io len %zu +%u", len, a);
			}

	for (size_t words = 0; words < 20; words += 3) {
		fill_pattern(dst_area, sizeof(dst_area), 6);
		memcpy_orig(ref_area, dst_area, sizeof(dst_area));
		byte_copy(ref_area + GUARD, src_area, words * 4);
		__iowrite32_copy(dst_area + GUARD, src_area, words);
		KTEST_EXPECT(t, !memcmp(dst_area, ref_area, sizeof(dst_area)));
		fill_pattern(dst_area, sizeof(dst_area), 6);
		__ioread32_copy(dst_area + GUARD, src_area, words);
		KTEST_EXPECT(t, !memcmp(dst_area, ref_area, sizeof(dst_area)));
		fill_pattern(dst_area, sizeof(dst_area), 6);
		memcpy_orig(ref_area, dst_area, sizeof(dst_area));
		byte_copy(ref_area + GUARD, src_area, words * 8);
		__iowrite64_copy(dst_area + GUARD, src_area, words);
		KTEST_EXPECT(t, !memcmp(dst_area, ref_area, sizeof(dst_area)));
	}
}

typedef unsigned long (*counted_copy_fn)(void *, const void *, unsigned long);

static unsigned long flushcache_copy(void *d, const void *s, unsigned long n)
{
	__memcpy_flushcache(d, s, n);
	return 0;
}
static unsigned long user_flushcache_copy(void *d, const void *s, unsigned long n)
{
	return __copy_user_flushcache(d, (const void __user *)s, (unsigned)n);
}
static unsigned long mc_fragile(void *d, const void *s, unsigned long n) { return copy_mc_fragile(d, s, (unsigned)n); }
static unsigned long mc_fast(void *d, const void *s, unsigned long n)
{
	return copy_mc_enhanced_fast_string(d, s, (unsigned)n);
}
static unsigned long mc_kernel(void *d, const void *s, unsigned long n) { return copy_mc_to_kernel(d, s, (unsigned)n); }

/* Copies for persistent memory and machine-check-safe copies: on good
 * memory they are plain copies that report nothing left. */
static void special_copies_match_a_byte_copy(struct ktest *t)
{
	static const struct {
		const char *name;
		counted_copy_fn fn;
	} variants[] = {
		{ "memcpy_flushcache", flushcache_copy }, { "copy_user_flushcache", user_flushcache_copy },
		{ "copy_mc_fragile", mc_fragile }, { "copy_mc_fast_string", mc_fast }, { "copy_mc_to_kernel", mc_kernel },
	};
	fill_pattern(src_area, sizeof(src_area), 7);
	for (const auto &v : variants)
		for (size_t len : lengths)
			for (unsigned so = 0; so < 8; so += 5)
				for (unsigned d = 0; d < 8; d++) {
					fill_pattern(dst_area, sizeof(dst_area), 8);
					memcpy_orig(ref_area, dst_area, sizeof(dst_area));
					byte_copy(ref_area + GUARD + d, src_area + GUARD + so, len);
					unsigned long left = v.fn(dst_area + GUARD + d, src_area + GUARD + so, len);
					if (left || memcmp(dst_area, ref_area, sizeof(dst_area)))
						ktest_fail(t, __FILE__, __LINE__, "%s len %zu src +%u dst +%u", v.name, len,
							   so, d);
				}
	asm volatile("sfence" ::: "memory");
}

static void software_population_counts(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, __sw_hweight64(~0ULL), 64);
	KTEST_EXPECT_EQ(t, __sw_hweight32(0), 0);
	KTEST_EXPECT_EQ(t, __sw_hweight32(~0U), 32);
	KTEST_EXPECT_EQ(t, __sw_hweight64(0x8000000000000001ULL), 2);
	u64 x = 0x243f6a8885a308d3ULL;
	for (int i = 0; i < 200; i++) {
		x ^= x << 13;
		x ^= x >> 7;
		x ^= x << 17;
		KTEST_EXPECT_EQ(t, __sw_hweight64(x), __builtin_popcountll(x));
		KTEST_EXPECT_EQ(t, __sw_hweight32((u32)x), __builtin_popcount((u32)x));
	}
	/* It stands in for one instruction: no register but the result
	 * may change. */
	unsigned long rdi = 0xf0f0, rsi = 1, rdx = 2, rcx = 3, r8 = 4, r9 = 5, r10 = 6, r11 = 7, res;
	asm volatile("call __sw_hweight64"
		     : "=a"(res), "+D"(rdi), "+S"(rsi), "+d"(rdx), "+c"(rcx), "+r"(r8), "+r"(r9), "+r"(r10), "+r"(r11)
		     : : "memory", "cc");
	KTEST_EXPECT_EQ(t, res, 8);
	KTEST_EXPECT(t, rdi == 0xf0f0 && rsi == 1 && rdx == 2 && rcx == 3 && r8 == 4 && r9 == 5 && r10 == 6 &&
			r11 == 7);
}

static bool cmpxchg16b_emu(unsigned long offset, u64 old_lo, u64 old_hi, u64 new_lo, u64 new_hi)
{
	unsigned long ax = old_lo;
	asm volatile("call this_cpu_cmpxchg16b_emu"
		     : "+a"(ax), "+d"(old_hi), "+S"(offset)
		     : "b"(new_lo), "c"(new_hi)
		     : "memory", "cc");
	return ax & 0xff;
}

static void cmpxchg16b_emulation_swaps_only_on_a_full_match(struct ktest *t)
{
	static u64 pair[2] __aligned(16);
	unsigned long gs_base = native_read_msr(MSR_GS_BASE);
	unsigned long off = (unsigned long)pair - gs_base;

	pair[0] = 1;
	pair[1] = 2;
	KTEST_EXPECT(t, !cmpxchg16b_emu(off, 1, 3, 10, 20));
	KTEST_EXPECT(t, !cmpxchg16b_emu(off, 0, 2, 10, 20));
	KTEST_EXPECT(t, pair[0] == 1 && pair[1] == 2);
	KTEST_EXPECT(t, cmpxchg16b_emu(off, 1, 2, 10, 20));
	KTEST_EXPECT(t, pair[0] == 10 && pair[1] == 20);
	KTEST_EXPECT(t, !irqs_disabled());
}

KTEST_SUITE(memprim,
	    KTEST_CASE(memcpy_variants_match_a_byte_copy),
	    KTEST_CASE(memmove_variants_match_a_copy_through_a_buffer),
	    KTEST_CASE(memset_variants_match_a_byte_fill),
	    KTEST_CASE(page_variants_clear_and_copy_whole_pages),
	    KTEST_CASE(io_memory_copies_match_a_byte_copy),
	    KTEST_CASE(special_copies_match_a_byte_copy),
	    KTEST_CASE(software_population_counts),
	    KTEST_CASE(cmpxchg16b_emulation_swaps_only_on_a_full_match));
