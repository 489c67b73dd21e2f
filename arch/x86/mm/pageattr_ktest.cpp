// SPDX-License-Identifier: GPL-2.0
/* Page attribute changes, the fault paths that depend on them, and the
 * direct map's page sizes, on the real machine. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/page.h>
#include <tarvo/mm_types.h>
#include <tarvo/string.h>
#include <tarvo/vmalloc.h>
#include <tarvo/seq_buf.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/set_memory.h>
#include <asm/memtype.h>
#include <asm/io.h>

extern "C" long copy_from_kernel_nofault(void *dst, const void *src, size_t size);
extern "C" long copy_to_kernel_nofault(void *dst, const void *src, size_t size);
extern "C" long strncpy_from_kernel_nofault(char *dst, const void *unsafe_addr, long count);

static const unsigned long ktest_rodata_word = 0x1234;

/* Writes back the byte it read: other pages' contents stay. */
static bool writable(void *p)
{
	u8 v;
	if (copy_from_kernel_nofault(&v, p, 1))
		return false;
	return copy_to_kernel_nofault(p, &v, 1) == 0;
}

static unsigned int level_of(void *p)
{
	unsigned int level;
	lookup_address((unsigned long)p, &level);
	return level;
}

static void nofault_reads_report_faults_without_an_oops(struct ktest *t)
{
	unsigned long v = 0;
	KTEST_EXPECT_EQ(t, copy_from_kernel_nofault(&v, &ktest_rodata_word, sizeof(v)), 0);
	KTEST_EXPECT_EQ(t, v, 0x1234);
	/* An unmapped kernel address (a hole below the vmalloc area). */
	KTEST_EXPECT_EQ(t, copy_from_kernel_nofault(&v, (void *)(VMALLOC_START - PAGE_SIZE), 8), -EFAULT);
	/* User addresses are refused before any access. */
	KTEST_EXPECT_EQ(t, copy_from_kernel_nofault(&v, (void *)0x1000, 8), -ERANGE);
	char s[8];
	KTEST_EXPECT_EQ(t, strncpy_from_kernel_nofault(s, "tarvo", sizeof(s)), 6);
	KTEST_EXPECT(t, !strcmp(s, "tarvo"));
	KTEST_EXPECT_EQ(t, strncpy_from_kernel_nofault(s, "longer string", 4), 4);
	KTEST_EXPECT(t, !strcmp(s, "lon"));
}

/* Change one page in the middle of a large direct-map page: the large
 * page splits, the neighbours keep their attributes, and the counts of
 * the meminfo lines move by one large page. */
static void direct_map_page_changes_split_large_pages(struct ktest *t)
{
	struct page *pg = alloc_pages(GFP_KERNEL, 0);
	u8 *p = (u8 *)page_address(pg);
	unsigned int before_level = level_of(p);
	unsigned long n4k = direct_pages_count_of(PG_LEVEL_4K);
	KTEST_EXPECT(t, writable(p));
	KTEST_EXPECT_EQ(t, set_memory_ro((unsigned long)p, 1), 0);
	KTEST_EXPECT(t, !writable(p));
	KTEST_EXPECT(t, writable(p + PAGE_SIZE) && writable(p - PAGE_SIZE));
	KTEST_EXPECT_EQ(t, level_of(p), PG_LEVEL_4K);
	if (before_level == PG_LEVEL_2M)
		KTEST_EXPECT_EQ(t, direct_pages_count_of(PG_LEVEL_4K), n4k + 512);
	KTEST_EXPECT_EQ(t, set_memory_rw((unsigned long)p, 1), 0);
	KTEST_EXPECT(t, writable(p));

	/* Executable while read-only: never writable and executable at once. */
	unsigned int level;
	u64 *pte = lookup_address((unsigned long)p, &level);
	KTEST_EXPECT(t, *pte & _PAGE_NX);
	KTEST_EXPECT_EQ(t, set_memory_ro((unsigned long)p, 1), 0);
	KTEST_EXPECT_EQ(t, set_memory_x((unsigned long)p, 1), 0);
	KTEST_EXPECT(t, !(*pte & _PAGE_NX));
	KTEST_EXPECT_EQ(t, set_memory_nx((unsigned long)p, 1), 0);
	KTEST_EXPECT(t, *pte & _PAGE_NX);
	KTEST_EXPECT_EQ(t, set_memory_rw((unsigned long)p, 1), 0);
	__free_pages(pg, 0);
}

/* A request covering a whole large page keeps it large. */
static void whole_large_page_changes_keep_the_large_page(struct ktest *t)
{
	struct page *pg = alloc_pages(GFP_KERNEL, 9);
	KTEST_EXPECT(t, pg != nullptr);
	if (!pg)
		return;
	unsigned long a = (unsigned long)page_address(pg);
	if (level_of((void *)a) != PG_LEVEL_2M) {
		__free_pages(pg, 9);
		return;	/* already split by an earlier change */
	}
	unsigned long n2m = direct_pages_count_of(PG_LEVEL_2M);
	KTEST_EXPECT_EQ(t, set_memory_ro(a, 512), 0);
	KTEST_EXPECT_EQ(t, level_of((void *)a), PG_LEVEL_2M);
	KTEST_EXPECT(t, !writable((void *)(a + 12345)));
	KTEST_EXPECT_EQ(t, set_memory_rw(a, 512), 0);
	KTEST_EXPECT_EQ(t, level_of((void *)a), PG_LEVEL_2M);
	KTEST_EXPECT_EQ(t, direct_pages_count_of(PG_LEVEL_2M), n2m);
	KTEST_EXPECT(t, writable((void *)(a + 12345)));
	__free_pages(pg, 9);
}

/* A vmalloc page and its direct-map alias change together. */
static void vmalloc_page_changes_reach_the_alias(struct ktest *t)
{
	u8 *v = (u8 *)vmalloc(2 * PAGE_SIZE);
	u8 *alias = (u8 *)page_address(vmalloc_to_page(v));
	KTEST_EXPECT_EQ(t, set_memory_ro((unsigned long)v, 1), 0);
	KTEST_EXPECT(t, !writable(v));
	KTEST_EXPECT(t, !writable(alias));
	KTEST_EXPECT(t, writable(v + PAGE_SIZE));
	KTEST_EXPECT_EQ(t, set_memory_rw((unsigned long)v, 1), 0);
	KTEST_EXPECT(t, writable(v) && writable(alias));
	vfree(v);
}

static void cache_modes_translate_both_ways(struct ktest *t)
{
	static const enum page_cache_mode modes[] = { _PAGE_CACHE_MODE_WB, _PAGE_CACHE_MODE_WC,
						       _PAGE_CACHE_MODE_UC_MINUS, _PAGE_CACHE_MODE_UC,
						       _PAGE_CACHE_MODE_WT, _PAGE_CACHE_MODE_WP };
	for (enum page_cache_mode m : modes)
		KTEST_EXPECT_EQ(t, pgprot2cachemode(cachemode2protval(m)), m);
	KTEST_EXPECT_EQ(t, cachemode2protval(_PAGE_CACHE_MODE_WB), 0);
	/* A write-combining page: reserved, mapped, and the reservation
	 * refuses a conflicting mode until it is released. */
	struct page *pg = alloc_page(GFP_KERNEL);
	unsigned long a = (unsigned long)page_address(pg);
	KTEST_EXPECT_EQ(t, set_memory_wc(a, 1), 0);
	unsigned int level;
	u64 *pte = lookup_address(a, &level);
	KTEST_EXPECT_EQ(t, pgprot2cachemode(*pte), _PAGE_CACHE_MODE_WC);
	KTEST_EXPECT_EQ(t, memtype_reserve(__pa(a), __pa(a) + PAGE_SIZE, _PAGE_CACHE_MODE_UC, nullptr), -EBUSY);
	KTEST_EXPECT_EQ(t, set_memory_wb(a, 1), 0);
	KTEST_EXPECT_EQ(t, pgprot2cachemode(*pte), _PAGE_CACHE_MODE_WB);
	__free_page(pg);
}

/* Device memory (the HPET's registers) maps uncached, RAM never. */
static void ioremap_maps_device_memory_only(struct ktest *t)
{
	void __iomem *regs = ioremap(0xfed00000, 1024);
	KTEST_EXPECT(t, regs && is_vmalloc_addr((void *)regs));
	if (regs) {
		u64 caps = *(volatile u64 *)regs;
		KTEST_EXPECT(t, (caps & 0xff) != 0 && (caps >> 32) != 0);	/* revision, period */
		unsigned int level;
		u64 *pte = lookup_address((unsigned long)regs, &level);
		KTEST_EXPECT_EQ(t, pgprot2cachemode(*pte), _PAGE_CACHE_MODE_UC_MINUS);
		/* The range is reserved uncached: write-back is refused. */
		KTEST_EXPECT(t, ioremap_cache(0xfed00000, 4096) == nullptr);
		iounmap(regs);
	}
	struct page *pg = alloc_page(GFP_KERNEL);
	KTEST_EXPECT(t, ioremap(page_to_phys(pg), PAGE_SIZE) == nullptr);
	__free_page(pg);
	KTEST_EXPECT(t, ioremap(0xfed00000, 0) == nullptr);
}

/* The meminfo lines; with several GiB of memory 1 GiB pages appear. */
static void direct_map_counts_cover_memory(struct ktest *t)
{
	char buf[256];
	struct seq_buf m;
	seq_buf_init(&m, buf, sizeof(buf));
	arch_report_meminfo(&m);
	buf[min(seq_buf_used(&m), sizeof(buf) - 1)] = '\0';
	pr_info("%s", buf);
	KTEST_EXPECT(t, !strncmp(buf, "DirectMap4k:    ", 16));
	KTEST_EXPECT(t, strstr(buf, "\nDirectMap2M:    ") != nullptr);
	unsigned long kb = (direct_pages_count_of(PG_LEVEL_4K) << 2) + (direct_pages_count_of(PG_LEVEL_2M) << 11) +
			   (direct_pages_count_of(PG_LEVEL_1G) << 20);
	KTEST_EXPECT(t, kb >= (nr_free_pages() << 2));
}

KTEST_SUITE(pageattr,
	KTEST_CASE(nofault_reads_report_faults_without_an_oops),
	KTEST_CASE(direct_map_page_changes_split_large_pages),
	KTEST_CASE(whole_large_page_changes_keep_the_large_page),
	KTEST_CASE(vmalloc_page_changes_reach_the_alias),
	KTEST_CASE(cache_modes_translate_both_ways),
	KTEST_CASE(ioremap_maps_device_memory_only),
	KTEST_CASE(direct_map_counts_cover_memory));
