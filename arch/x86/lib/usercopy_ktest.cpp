// SPDX-License-Identifier: GPL-2.0
/*
 * User copies against real page tables: a few user pages mapped by the
 * test itself next to addresses that are not mapped at all. Every access
 * beyond the mapping must end in a short count or -EFAULT, never in an
 * oops.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <asm/cpufeature.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/processor.h>
#include <asm/string.h>

#define UPAGE_FLAGS (_PAGE_PRESENT | _PAGE_RW | _PAGE_USER | _PAGE_ACCESSED | _PAGE_DIRTY)
/* Far from the identity map in top-level slot 0. */
#define UBASE 0x0000010000000000UL

/* Pages mapped into the lower half for one test, and what to undo. */
struct umap {
	unsigned long pages[24];
	unsigned int nr_pages;
	unsigned int slots[4];
	unsigned int nr_slots;
};

static inline void invlpg(unsigned long va) { asm volatile("invlpg (%0)" : : "r"(va) : "memory"); }

static u64 *umap_table(struct umap *m, u64 *entry)
{
	if (!(*entry & _PAGE_PRESENT)) {
		unsigned long p = get_zeroed_page(GFP_KERNEL);
		m->pages[m->nr_pages++] = p;
		*entry = __pa(p) | UPAGE_FLAGS;
	}
	return (u64 *)__va(*entry & PTE_PFN_MASK);
}

/* Maps one zeroed user page at va; returns its kernel alias. */
static char *umap_page(struct umap *m, unsigned long va)
{
	unsigned int slot = (va >> PGDIR_SHIFT) & 511;
	bool ours = false;
	for (unsigned int i = 0; i < m->nr_slots; i++)
		ours |= m->slots[i] == slot;
	if (!ours) {
		if (init_top_pgt[slot] & _PAGE_PRESENT)
			return nullptr;
		m->slots[m->nr_slots++] = slot;
	}
	u64 *pud = umap_table(m, &init_top_pgt[slot]);
	u64 *pmd = umap_table(m, &pud[(va >> PUD_SHIFT) & 511]);
	u64 *pt = umap_table(m, &pmd[(va >> PMD_SHIFT) & 511]);
	unsigned long page = get_zeroed_page(GFP_KERNEL);
	m->pages[m->nr_pages++] = page;
	pt[(va >> PAGE_SHIFT) & 511] = __pa(page) | UPAGE_FLAGS;
	invlpg(va);
	return (char *)page;
}

static void umap_release(struct umap *m)
{
	for (unsigned int i = 0; i < m->nr_slots; i++)
		init_top_pgt[m->slots[i]] = 0;
	write_cr3(__read_cr3());
	for (unsigned int i = 0; i < m->nr_pages; i++)
		free_page(m->pages[i]);
	m->nr_pages = m->nr_slots = 0;
}

static void __user *uptr(unsigned long a) { return (void __user *)a; }

/* One mapped page at UBASE; UBASE + PAGE_SIZE is not mapped. */
#define UEND (UBASE + PAGE_SIZE)

typedef unsigned long (*copy_fn)(void *to, const void *from, unsigned long len);

static unsigned long nocache_copy(void *to, const void *from, unsigned long len)
{
	return __copy_user_nocache(to, (const void __user *)from, (unsigned)len);
}

static const struct {
	const char *name;
	copy_fn fn;
} copy_variants[] = {
	{ "unrolled", copy_user_generic_unrolled },
	{ "string", copy_user_generic_string },
	{ "erms", copy_user_enhanced_fast_string },
	{ "chosen", copy_user_generic },
	{ "nocache", nocache_copy },
};

/* (length, bytes before the unmapped page): the copy must move exactly
 * the mapped bytes, whatever block or word the fault lands in. */
static const struct {
	unsigned long len, mapped;
} fault_cases[] = {
	{ 100, 40 }, { 1, 0 }, { 7, 3 }, { 8, 5 }, { 64, 63 }, { 64, 64 }, { 65, 1 },
	{ 200, 129 }, { 300, 256 }, { 1000, 999 }, { 4096, 17 }, { 10, 10 },
};

static void user_copies_stop_at_the_unmapped_page(struct ktest *t)
{
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);
	static char kbuf[8192];
	KTEST_EXPECT(t, kpage != nullptr);
	if (!kpage)
		return;

	for (const auto &v : copy_variants) {
		for (const auto &c : fault_cases) {
			unsigned long ustart = UEND - c.mapped;
			unsigned long expect = c.len - c.mapped;
			/* From user memory. */
			for (unsigned long i = 0; i < PAGE_SIZE; i++)
				kpage[i] = (char)(i * 7 + 1);
			memset(kbuf, 0x5a, sizeof(kbuf));
			unsigned long left = v.fn(kbuf, (const void *)ustart, c.len);
			if (left != expect)
				ktest_fail(t, __FILE__, __LINE__, "%s from user len %lu mapped %lu: %lu left", v.name, c.len,
					   c.mapped, left);
			KTEST_EXPECT(t, !memcmp(kbuf, kpage + PAGE_SIZE - c.mapped, c.mapped));
			/* To user memory. */
			memset(kpage, 0, PAGE_SIZE);
			for (unsigned long i = 0; i < c.len; i++)
				kbuf[i] = (char)(i + 3);
			left = v.fn((void *)ustart, kbuf, c.len);
			if (left != expect)
				ktest_fail(t, __FILE__, __LINE__, "%s to user len %lu mapped %lu: %lu left", v.name, c.len,
					   c.mapped, left);
			KTEST_EXPECT(t, !memcmp(kpage + PAGE_SIZE - c.mapped, kbuf, c.mapped));
		}
	}
	umap_release(&m);
}

static void short_copy_from_user_zero_fills_the_rest(struct ktest *t)
{
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);
	char buf[100];
	memset(kpage, 'u', PAGE_SIZE);
	memset(buf, 'k', sizeof(buf));
	KTEST_EXPECT_EQ(t, copy_from_user(buf, uptr(UEND - 40), 100), 60);
	KTEST_EXPECT(t, !memchr_inv(buf, 'u', 40));
	KTEST_EXPECT(t, !memchr_inv(buf + 40, 0, 60));
	/* A refused range copies nothing and still leaves no stale bytes. */
	memset(buf, 'k', sizeof(buf));
	KTEST_EXPECT_EQ(t, copy_from_user(buf, uptr(TASK_SIZE_MAX - 50), 100), 100);
	KTEST_EXPECT(t, !memchr_inv(buf, 0, 100));
	KTEST_EXPECT_EQ(t, copy_to_user(uptr((unsigned long)buf), "x", 1), 1);
	KTEST_EXPECT_EQ(t, copy_to_user(uptr(UEND - 1), "xy", 2), 1);
	KTEST_EXPECT_EQ(t, kpage[PAGE_SIZE - 1], 'x');
	/* Kernel addresses are never user ranges, even when readable. */
	KTEST_EXPECT_EQ(t, copy_from_user(buf, uptr((unsigned long)kpage), 10), 10);
	umap_release(&m);
}

static void access_ok_checks_the_top_of_user_space(struct ktest *t)
{
	const unsigned long L = TASK_SIZE_MAX;
	static const struct {
		unsigned long off_from_top;	/* address = L - off_from_top */
		unsigned long size;
		bool ok;
	} cases[] = {
		{ 8, 8, true }, { 7, 8, false }, { 1, 1, true }, { 0, 0, true }, { 0, 1, false },
		{ 4096, 4096, true }, { 4096, 4097, false },
	};
	for (const auto &c : cases)
		KTEST_EXPECT_EQ(t, access_ok(L - c.off_from_top, c.size), c.ok);
	KTEST_EXPECT(t, access_ok(0, L));
	KTEST_EXPECT(t, !access_ok(0, L + 1));
	KTEST_EXPECT(t, !access_ok(1, ~0UL));			/* wraps */
	KTEST_EXPECT(t, !access_ok(~0UL - 10, 5));		/* kernel half */
	KTEST_EXPECT(t, !access_ok(0x800000000000UL, 0));	/* non-canonical */
}

static void get_user_and_put_user_fault_cleanly(struct ktest *t)
{
	struct umap m = {};
	const unsigned long L = TASK_SIZE_MAX;
	char *top = umap_page(&m, L - PAGE_SIZE);
	char *low = umap_page(&m, UBASE);
	KTEST_EXPECT(t, top && low);
	if (!top || !low)
		return;

	u64 v8 = 0x1122334455667788ULL;
	memcpy(top + PAGE_SIZE - 8, &v8, 8);
	u64 got8 = 1;
	KTEST_EXPECT_EQ(t, get_user(got8, (u64 __user *)(L - 8)), 0);
	KTEST_EXPECT_EQ(t, got8, v8);
	got8 = 1;
	KTEST_EXPECT_EQ(t, get_user(got8, (u64 __user *)(L - 7)), -EFAULT);
	KTEST_EXPECT_EQ(t, got8, 0);
	u32 got4 = 1;
	KTEST_EXPECT_EQ(t, get_user(got4, (u32 __user *)(L - 4)), 0);
	KTEST_EXPECT_EQ(t, got4, 0x11223344);
	KTEST_EXPECT_EQ(t, get_user(got4, (u32 __user *)(L - 3)), -EFAULT);
	u8 got1 = 1;
	KTEST_EXPECT_EQ(t, get_user(got1, (u8 __user *)(L - 1)), 0);
	KTEST_EXPECT_EQ(t, got1, 0x11);
	KTEST_EXPECT_EQ(t, get_user(got1, (u8 __user *)L), -EFAULT);

	/* Each size, mapped and just past the mapping. */
	KTEST_EXPECT_EQ(t, put_user((u8)0xab, (u8 __user *)(UEND - 1)), 0);
	KTEST_EXPECT_EQ(t, put_user((u16)0xbeef, (u16 __user *)(UEND - 4)), 0);
	KTEST_EXPECT_EQ(t, put_user(0xcafef00du, (u32 __user *)(UEND - 8)), 0);
	KTEST_EXPECT_EQ(t, put_user(0x0102030405060708ULL, (u64 __user *)(UEND - 16)), 0);
	u16 got2;
	KTEST_EXPECT_EQ(t, get_user(got1, (u8 __user *)(UEND - 1)), 0);
	KTEST_EXPECT_EQ(t, got1, 0xab);
	KTEST_EXPECT_EQ(t, get_user(got2, (u16 __user *)(UEND - 4)), 0);
	KTEST_EXPECT_EQ(t, got2, 0xbeef);
	KTEST_EXPECT_EQ(t, __get_user(got4, (u32 __user *)(UEND - 8)), 0);
	KTEST_EXPECT_EQ(t, got4, 0xcafef00du);
	KTEST_EXPECT_EQ(t, __get_user(got8, (u64 __user *)(UEND - 16)), 0);
	KTEST_EXPECT_EQ(t, got8, 0x0102030405060708ULL);

	got2 = 1;
	KTEST_EXPECT_EQ(t, get_user(got2, (u16 __user *)(UEND - 1)), -EFAULT);	/* straddles */
	KTEST_EXPECT_EQ(t, got2, 0);
	KTEST_EXPECT_EQ(t, get_user(got8, (u64 __user *)UEND), -EFAULT);
	KTEST_EXPECT_EQ(t, __get_user(got8, (u64 __user *)UEND), -EFAULT);
	KTEST_EXPECT_EQ(t, put_user(1u, (u32 __user *)(UEND - 2)), -EFAULT);
	KTEST_EXPECT_EQ(t, __put_user((u8)1, (u8 __user *)UEND), -EFAULT);
	KTEST_EXPECT_EQ(t, put_user((u64)1, (u64 __user *)(L - 7)), -EFAULT);
	/* Kernel addresses fail the check before any access. */
	static u64 kernel_word = 42;
	KTEST_EXPECT_EQ(t, get_user(got8, (u64 __user *)&kernel_word), -EFAULT);
	KTEST_EXPECT_EQ(t, put_user((u64)7, (u64 __user *)&kernel_word), -EFAULT);
	KTEST_EXPECT_EQ(t, kernel_word, 42);
	/* Without the check, a non-canonical address takes a general
	 * protection fault, which the table turns into -EFAULT as well. */
	KTEST_EXPECT_EQ(t, __get_user(got8, (u64 __user *)0x0000900000000000UL), -EFAULT);
	KTEST_EXPECT_EQ(t, __put_user((u64)1, (u64 __user *)0x0000900000000000UL), -EFAULT);
	umap_release(&m);
}

typedef unsigned long (*clear_fn)(void __user *to, unsigned long n);

/* Bytes a clearing routine gets done before the hole: exact for byte
 * string stores; word stores stop at the word that reaches the hole. */
static unsigned long cleared_before_hole(bool bytewise, unsigned long len, unsigned long mapped)
{
	if (bytewise || mapped >= len / 8 * 8)
		return mapped;
	return mapped / 8 * 8;
}

static void user_clearing_stops_at_the_unmapped_page(struct ktest *t)
{
	static const struct {
		const char *name;
		clear_fn fn;
		unsigned long bytewise_from;	/* length from which stores are bytes */
	} variants[] = {
		{ "original", clear_user_original, ~0UL }, { "rep_good", clear_user_rep_good, ~0UL },
		{ "erms", clear_user_erms, 64 }, { "fsrm", clear_user_fsrm, 0 },
	};
	static const unsigned long lens[] = { 1, 7, 8, 9, 63, 64, 65, 100, 1000 };
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);

	for (const auto &v : variants) {
		for (unsigned long len : lens) {
			const unsigned long mapped_cases[] = { len, len / 2, len - 1, 0 };
			for (unsigned long mapped : mapped_cases) {
				unsigned long done = cleared_before_hole(len >= v.bytewise_from, len, mapped);
				memset(kpage, 0xee, PAGE_SIZE);
				stac();
				unsigned long left = v.fn(uptr(UEND - mapped), len);
				clac();
				if (left != len - done)
					ktest_fail(t, __FILE__, __LINE__, "%s len %lu mapped %lu: %lu left", v.name, len,
						   mapped, left);
				KTEST_EXPECT(t, !memchr_inv(kpage + PAGE_SIZE - mapped, 0, done));
				KTEST_EXPECT(t, !memchr_inv(kpage + PAGE_SIZE - mapped + done, 0xee, mapped - done));
				KTEST_EXPECT(t, kpage[PAGE_SIZE - mapped - 1] == (char)0xee);
			}
		}
	}
	memset(kpage, 0xee, PAGE_SIZE);
	KTEST_EXPECT_EQ(t, clear_user(uptr(UEND - 96), 300), 204);
	KTEST_EXPECT(t, !memchr_inv(kpage + PAGE_SIZE - 96, 0, 96));
	KTEST_EXPECT_EQ(t, clear_user(uptr(TASK_SIZE_MAX - 8), 9), 9);
	KTEST_EXPECT_EQ(t, clear_user(uptr(UBASE), PAGE_SIZE), 0);
	umap_release(&m);
}

/* Puts s (with its NUL) so that its last byte is the last mapped byte. */
static unsigned long place_at_end(char *kpage, const char *s, size_t with_nul)
{
	memcpy(kpage + PAGE_SIZE - with_nul, s, with_nul);
	return UEND - with_nul;
}

static void strncpy_from_user_limits(struct ktest *t)
{
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);
	char dst[32];

	strcpy(kpage, "hello");
	memset(dst, '#', sizeof(dst));
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)UBASE, 5), 5);
	KTEST_EXPECT(t, !memcmp(dst, "hello#", 6));			/* no NUL */
	strcpy(kpage, "hi");
	memset(dst, '#', sizeof(dst));
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)UBASE, 5), 2);
	KTEST_EXPECT(t, !memcmp(dst, "hi\0", 3));
	/* Long enough for the word loop, NUL in the middle of a word. */
	strcpy(kpage + 3, "0123456789abcdefghij");
	memset(dst, '#', sizeof(dst));
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)(UBASE + 3), sizeof(dst)), 20);
	KTEST_EXPECT(t, !strcmp(dst, "0123456789abcdefghij"));
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)(UBASE + 3), 12), 12);
	KTEST_EXPECT(t, !memcmp(dst, "0123456789ab", 12));
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)UBASE, 0), 0);

	/* A string ending on the last mapped byte: the word that would run
	 * into the next page faults, the bytes finish the job. */
	unsigned long s = place_at_end(kpage, "abcdefghijk", 12);
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)s, sizeof(dst)), 11);
	KTEST_EXPECT(t, !strcmp(dst, "abcdefghijk"));
	/* Without its NUL it runs into the hole. */
	kpage[PAGE_SIZE - 1] = 'z';
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)s, sizeof(dst)), -EFAULT);
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)UEND, 4), -EFAULT);
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)dst, 4), -EFAULT);

	/* The nofault form always terminates and counts the NUL. */
	strcpy(kpage, "hello");
	KTEST_EXPECT_EQ(t, strncpy_from_user_nofault(dst, (const void __user *)UBASE, 4), 4);
	KTEST_EXPECT(t, !strcmp(dst, "hel"));
	KTEST_EXPECT_EQ(t, strncpy_from_user_nofault(dst, (const void __user *)UBASE, 10), 6);
	KTEST_EXPECT(t, !strcmp(dst, "hello"));
	KTEST_EXPECT_EQ(t, strncpy_from_user_nofault(dst, (const void __user *)UEND, 10), -EFAULT);
	umap_release(&m);
}

static void strncpy_from_user_stops_at_the_end_of_user_space(struct ktest *t)
{
	struct umap m = {};
	const unsigned long L = TASK_SIZE_MAX;
	char *top = umap_page(&m, L - PAGE_SIZE);
	char dst[16];
	if (!top)
		return;
	memset(top, 'x', PAGE_SIZE);
	/* Three readable bytes, no NUL before the limit. */
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)(L - 3), sizeof(dst)), -EFAULT);
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)(L - 3), 16), 0);
	top[PAGE_SIZE - 1] = 0;
	KTEST_EXPECT_EQ(t, strncpy_from_user(dst, (const char __user *)(L - 3), sizeof(dst)), 2);
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)(L - 3), 16), 3);
	umap_release(&m);
}

static void strnlen_user_limits(struct ktest *t)
{
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);

	memset(kpage, 'q', PAGE_SIZE);
	strcpy(kpage, "abc");
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)UBASE, 10), 4);
	/* The whole word holding the NUL is looked at. */
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)UBASE, 2), 4);
	strcpy(kpage + 5, "0123456789abcdefghij");
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)(UBASE + 5), 100), 21);
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)(UBASE + 5), 21), 21);
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)(UBASE + 5), 9), 10);	/* too long */
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)UBASE, 0), 0);
	unsigned long s = place_at_end(kpage, "xyz", 4);
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)s, 100), 4);
	kpage[PAGE_SIZE - 1] = 'w';
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)s, 100), 0);	/* runs into the hole */
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)UEND, 100), 0);
	KTEST_EXPECT_EQ(t, strnlen_user((const char __user *)kpage, 100), 0);
	KTEST_EXPECT_EQ(t, strnlen_user_nofault((const void __user *)UBASE, 100), 4);
	umap_release(&m);
}

static void check_zeroed_user_looks_only_at_the_range(struct ktest *t)
{
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);

	memset(kpage, 0, PAGE_SIZE);
	kpage[6] = 1;
	kpage[10] = 1;
	KTEST_EXPECT_EQ(t, check_zeroed_user(uptr(UBASE + 7), 3), 1);
	kpage[8] = 1;
	KTEST_EXPECT_EQ(t, check_zeroed_user(uptr(UBASE + 7), 3), 0);
	KTEST_EXPECT_EQ(t, check_zeroed_user(uptr(UBASE + 7), 0), 1);
	KTEST_EXPECT_EQ(t, check_zeroed_user(uptr(UBASE + 64), 1000), 1);
	kpage[64 + 999] = 1;
	KTEST_EXPECT_EQ(t, check_zeroed_user(uptr(UBASE + 64), 1000), 0);
	KTEST_EXPECT_EQ(t, check_zeroed_user(uptr(UBASE + 64), 999), 1);
	KTEST_EXPECT_EQ(t, check_zeroed_user(uptr(UEND - 4), 8), -EFAULT);
	KTEST_EXPECT_EQ(t, check_zeroed_user(uptr(TASK_SIZE_MAX - 4), 8), -EFAULT);
	umap_release(&m);
}

static void nofault_copies_report_efault(struct ktest *t)
{
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);
	char buf[16];

	memset(kpage, 'n', PAGE_SIZE);
	KTEST_EXPECT_EQ(t, copy_from_user_nofault(buf, uptr(UEND - 16), 16), 0);
	KTEST_EXPECT(t, !memchr_inv(buf, 'n', 16));
	KTEST_EXPECT_EQ(t, copy_from_user_nofault(buf, uptr(UEND - 8), 16), -EFAULT);
	KTEST_EXPECT_EQ(t, copy_from_user_nofault(buf, uptr((unsigned long)kpage), 16), -EFAULT);
	KTEST_EXPECT_EQ(t, copy_to_user_nofault(uptr(UEND - 16), "0123456789abcdef", 16), 0);
	KTEST_EXPECT(t, !memcmp(kpage + PAGE_SIZE - 16, "0123456789abcdef", 16));
	KTEST_EXPECT_EQ(t, copy_to_user_nofault(uptr(UEND - 8), "0123456789abcdef", 16), -EFAULT);
	KTEST_EXPECT_EQ(t, copy_from_user_nmi(buf, uptr(UEND - 4), 16), 12);
	KTEST_EXPECT_EQ(t, pagefault_disabled(), false);
	umap_release(&m);
}

/* Reads of a source that ends in a hole stand in for poisoned memory: the
 * fix-up path is the same. */
static void machine_check_safe_copies_stop_at_a_bad_source(struct ktest *t)
{
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);
	char buf[64];

	memset(kpage, 'm', PAGE_SIZE);
	stac();
	/* 8-aligned source, the word at offset 8 is bad: 20 - 8 left. */
	unsigned long frag = copy_mc_fragile(buf, (const void *)(UEND - 13 + 5), 20);
	unsigned long fast = copy_mc_enhanced_fast_string(buf, (const void *)(UEND - 13), 20);
	unsigned long frag_unaligned = copy_mc_fragile(buf, (const void *)(UEND - 13), 20);
	clac();
	KTEST_EXPECT_EQ(t, frag, 12);
	KTEST_EXPECT_EQ(t, fast, 7);
	KTEST_EXPECT_EQ(t, frag_unaligned, 7);
	KTEST_EXPECT_EQ(t, copy_mc_to_user(uptr(UEND - 10), buf, 20), 10);
	KTEST_EXPECT(t, !memchr_inv(kpage + PAGE_SIZE - 10, 'm', 10));
	KTEST_EXPECT_EQ(t, copy_mc_to_kernel(buf, "0123456789", 10), 0);
	KTEST_EXPECT(t, !memcmp(buf, "0123456789", 10));
	umap_release(&m);
}

/* With access prevention on, a user page is reachable only inside the
 * window; a read outside it is an oops even where a fix-up exists (the boot
 * test supervisor_read_of_user_memory_is_an_oops), so here the prevention
 * is only seen to be on. */
static void user_pages_are_closed_outside_the_window(struct ktest *t)
{
	if (!boot_cpu_has(X86_FEATURE_SMAP))
		return;
	struct umap m = {};
	char *kpage = umap_page(&m, UBASE);
	char buf[8];
	memset(kpage, 1, PAGE_SIZE);
	KTEST_EXPECT(t, __read_cr4() & (1UL << 21));
	KTEST_EXPECT_EQ(t, copy_from_user(buf, uptr(UBASE), 8), 0);
	KTEST_EXPECT_EQ(t, native_save_fl() & (1UL << 18), 0);	/* AC is clear again */
	umap_release(&m);
}

KTEST_SUITE(usercopy,
	    KTEST_CASE(user_copies_stop_at_the_unmapped_page),
	    KTEST_CASE(short_copy_from_user_zero_fills_the_rest),
	    KTEST_CASE(access_ok_checks_the_top_of_user_space),
	    KTEST_CASE(get_user_and_put_user_fault_cleanly),
	    KTEST_CASE(user_clearing_stops_at_the_unmapped_page),
	    KTEST_CASE(strncpy_from_user_limits),
	    KTEST_CASE(strncpy_from_user_stops_at_the_end_of_user_space),
	    KTEST_CASE(strnlen_user_limits),
	    KTEST_CASE(check_zeroed_user_looks_only_at_the_range),
	    KTEST_CASE(nofault_copies_report_efault),
	    KTEST_CASE(machine_check_safe_copies_stop_at_a_bad_source),
	    KTEST_CASE(user_pages_are_closed_outside_the_window));
