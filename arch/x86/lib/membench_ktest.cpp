// SPDX-License-Identifier: GPL-2.0
/*
 * Timing of the memory routine variants against a plain byte loop, in TSC
 * cycles per byte. Not a pass/fail test and not run with the others: boot
 * with "ktest=membench", preferably under an instruction-counting
 * emulator, and read the console.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/string.h>
#include <asm/cpufeature.h>
#include <asm/page_types.h>
#include <asm/processor.h>
#include <asm/string.h>

/* Its own name, so that it stays out of the list of suites that must pass. */
#define KTEST_BENCH_SUITE KTEST_SUITE

#define BENCH_BYTES (1UL << 20)	/* moved per measurement */

static noinline void *byte_memcpy(void *d, const void *s, size_t n)
{
	u8 *dp = (u8 *)d;
	const u8 *sp = (const u8 *)s;
	while (n--)
		*dp++ = *sp++;
	return d;
}

static noinline void *byte_memset(void *d, int c, size_t n)
{
	u8 *dp = (u8 *)d;
	while (n--)
		*dp++ = (u8)c;
	return d;
}

static void byte_copy_page(void *to, void *from) { byte_memcpy(to, from, PAGE_SIZE); }
static void byte_clear_page(void *to) { byte_memset(to, 0, PAGE_SIZE); }

/* Hundredths of a cycle per byte. */
static unsigned long per_byte(u64 cycles, unsigned long bytes) { return (unsigned long)(cycles * 100 / bytes); }

static void report(const char *what, size_t len, unsigned long v, unsigned long base)
{
	pr_info("membench: %-22s %5zu bytes: %4lu.%02lu cycles/byte, %3lu.%02lu x the byte loop\n", what, len,
		v / 100, v % 100, v ? base / v : 0, v ? base * 100 / v % 100 : 0);
}

typedef void *(*copy_fn)(void *, const void *, size_t);
typedef void *(*set_fn)(void *, int, size_t);

static const size_t bench_sizes[] = { 16, 64, 256, 1024, 4096 };

static u64 time_copy(copy_fn fn, u8 *dst, const u8 *src, size_t len)
{
	unsigned long rounds = BENCH_BYTES / len;
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		fn(dst + (i & 7), src + (i & 3), len);
	return rdtsc_ordered() - t0;
}

static u64 time_set(set_fn fn, u8 *dst, size_t len)
{
	unsigned long rounds = BENCH_BYTES / len;
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		fn(dst + (i & 7), (int)i, len);
	return rdtsc_ordered() - t0;
}

static void bench_memcpy_and_memset(struct ktest *t)
{
	static const struct {
		const char *name;
		copy_fn fn;
	} copies[] = { { "memcpy_orig", memcpy_orig }, { "memcpy_rep_good", memcpy_rep_good }, { "memcpy_erms", memcpy_erms },
		       { "memmove_orig", memmove_orig }, { "memmove_erms", memmove_erms } };
	static const struct {
		const char *name;
		set_fn fn;
	} sets[] = { { "memset_orig", memset_orig }, { "memset_rep_good", memset_rep_good }, { "memset_erms", memset_erms } };
	u8 *a = (u8 *)__get_free_pages(GFP_KERNEL, 2), *b = (u8 *)__get_free_pages(GFP_KERNEL, 2);
	KTEST_EXPECT(t, a && b);
	if (!a || !b)
		return;
	pr_info("membench: erms %d fsrm %d rep_good %d smap %d\n", boot_cpu_has(X86_FEATURE_ERMS),
		boot_cpu_has(X86_FEATURE_FSRM), boot_cpu_has(X86_FEATURE_REP_GOOD), boot_cpu_has(X86_FEATURE_SMAP));
	for (size_t len : bench_sizes) {
		unsigned long base = per_byte(time_copy(byte_memcpy, a, b, len), BENCH_BYTES);
		report("byte loop copy", len, base, base);
		for (const auto &c : copies)
			report(c.name, len, per_byte(time_copy(c.fn, a, b, len), BENCH_BYTES), base);
	}
	for (size_t len : bench_sizes) {
		unsigned long base = per_byte(time_set(byte_memset, a, len), BENCH_BYTES);
		report("byte loop set", len, base, base);
		for (const auto &s : sets)
			report(s.name, len, per_byte(time_set(s.fn, a, len), BENCH_BYTES), base);
	}
	free_pages((unsigned long)a, 2);
	free_pages((unsigned long)b, 2);
}

static void bench_pages(struct ktest *t)
{
	static const struct {
		const char *name;
		void (*fn)(void *, void *);
	} copies[] = { { "byte loop copy_page", byte_copy_page }, { "copy_page_regs", copy_page_regs },
		       { "copy_page_rep", copy_page_rep } };
	static const struct {
		const char *name;
		void (*fn)(void *);
	} clears[] = { { "byte loop clear_page", byte_clear_page }, { "clear_page_orig", clear_page_orig },
		       { "clear_page_rep", clear_page_rep }, { "clear_page_erms", clear_page_erms } };
	const unsigned long rounds = BENCH_BYTES / PAGE_SIZE;
	u8 *a = (u8 *)__get_free_pages(GFP_KERNEL, 1);
	KTEST_EXPECT(t, a != nullptr);
	if (!a)
		return;
	unsigned long base = 0;
	for (const auto &c : copies) {
		u64 t0 = rdtsc_ordered();
		for (unsigned long i = 0; i < rounds; i++)
			c.fn(a, a + PAGE_SIZE);
		unsigned long v = per_byte(rdtsc_ordered() - t0, BENCH_BYTES);
		if (!base)
			base = v;
		report(c.name, PAGE_SIZE, v, base);
	}
	base = 0;
	for (const auto &c : clears) {
		u64 t0 = rdtsc_ordered();
		for (unsigned long i = 0; i < rounds; i++)
			c.fn(a);
		unsigned long v = per_byte(rdtsc_ordered() - t0, BENCH_BYTES);
		if (!base)
			base = v;
		report(c.name, PAGE_SIZE, v, base);
	}
	free_pages((unsigned long)a, 1);
}

KTEST_BENCH_SUITE(membench,
		  KTEST_CASE(bench_memcpy_and_memset),
		  KTEST_CASE(bench_pages));
