// SPDX-License-Identifier: GPL-2.0
/*
 * Page allocation at its least: one bitmap over all page frames, naturally
 * aligned runs of 2^order pages found first-fit. mem_init hands over every
 * range the boot allocator left free. Zones, free lists and per-CPU lists
 * replace this later behind the same calls.
 */
#include <tarvo/kernel.h>
#include <tarvo/page.h>
#include <tarvo/memblock.h>
#include <tarvo/string.h>
#include <tarvo/spinlock.h>
#include <tarvo/init.h>
#include <asm/page.h>
#include <asm/setup.h>
#include <asm/pgtable.h>

gfp_t gfp_allowed_mask = 0x7ffffff & ~(___GFP_DIRECT_RECLAIM | ___GFP_IO | ___GFP_FS);

static void init_memory_map(void);
static unsigned long *page_used;	/* bit set: not free */
static unsigned long nr_page_frames, free_count;
static DEFINE_SPINLOCK(page_lock);

static bool frame_used(unsigned long pfn)
{
	return page_used[pfn / 64] & (1UL << (pfn % 64));
}

static void set_frames(unsigned long pfn, unsigned long n, bool used)
{
	for (unsigned long i = pfn; i < pfn + n; i++) {
		if (used)
			page_used[i / 64] |= 1UL << (i % 64);
		else
			page_used[i / 64] &= ~(1UL << (i % 64));
	}
}

extern "C" void mem_init(void)
{
	nr_page_frames = PFN_DOWN(memblock_end_of_DRAM());
	size_t words = DIV_ROUND_UP(nr_page_frames, 64);
	page_used = (unsigned long *)memblock_alloc(words * sizeof(unsigned long), PAGE_SIZE);
	if (!page_used)
		panic("%s: Failed to allocate %zu bytes\n", "mem_init", words * sizeof(unsigned long));
	memset(page_used, 0xff, words * sizeof(unsigned long));
	init_memory_map();

	/* Free what is memory and not reserved; frame 0 stays used. */
	struct memblock_region *m;
	for_each_mem_region(m) {
		unsigned long start = PFN_UP(m->base), end = PFN_DOWN(m->base + m->size);
		for (unsigned long pfn = start ? start : 1; pfn < end; pfn++) {
			if (!memblock_is_reserved(PFN_PHYS(pfn))) {
				set_frames(pfn, 1, false);
				free_count++;
			}
		}
	}
}

extern "C" unsigned long __get_free_pages(gfp_t gfp_mask, unsigned int order)
{
	unsigned long n = 1UL << order;
	spin_irqsave_guard guard(&page_lock);
	for (unsigned long pfn = n; pfn + n <= nr_page_frames; pfn += n) {
		unsigned long i;
		for (i = 0; i < n; i++)
			if (frame_used(pfn + i))
				break;
		if (i < n)
			continue;
		set_frames(pfn, n, true);
		free_count -= n;
		void *addr = __va(PFN_PHYS(pfn));
		if (gfp_mask & __GFP_ZERO)
			memset(addr, 0, n * PAGE_SIZE);
		return (unsigned long)addr;
	}
	if (!(gfp_mask & __GFP_NOWARN))
		pr_warn("page allocation failure: order:%u, mode:%#x\n", order, gfp_mask);
	return 0;
}

extern "C" unsigned long get_zeroed_page(gfp_t gfp_mask)
{
	return __get_free_pages(gfp_mask | __GFP_ZERO, 0);
}

extern "C" void free_pages(unsigned long addr, unsigned int order)
{
	if (!addr)
		return;
	unsigned long pfn = PFN_DOWN(__pa(addr)), n = 1UL << order;
	spin_irqsave_guard guard(&page_lock);
	for (unsigned long i = 0; i < n; i++)
		BUG_ON(!frame_used(pfn + i));
	set_frames(pfn, n, false);
	free_count += n;
}

extern "C" unsigned long nr_free_pages(void)
{
	return free_count;
}

/* Hand a range of the image back to the allocator, filled with a poison
 * that traps anything still running or reading there. */
extern "C" unsigned long free_reserved_area(void *start, void *end, int poison, const char *s)
{
	unsigned long pages = 0;
	unsigned long pos = PAGE_ALIGN((unsigned long)start), stop = (unsigned long)end & PAGE_MASK;
	for (; pos < stop; pos += PAGE_SIZE, pages++) {
		if (poison >= 0)
			memset((void *)pos, poison, PAGE_SIZE);
		unsigned long pfn = PFN_DOWN(__pa(pos));
		spin_irqsave_guard guard(&page_lock);
		if (pfn < nr_page_frames && frame_used(pfn)) {
			set_frames(pfn, 1, false);
			free_count++;
		}
	}
	if (pages && s)
		pr_info("Freeing %s memory: %ldK\n", s, pages << (PAGE_SHIFT - 10));
	return pages;
}

/*
 * Page descriptors: one per frame, in an array indexed by frame number.
 * A run of 2^order pages is one compound page; its head holds the order
 * and the reference count.
 */
#include <tarvo/mm_types.h>

struct page *vmemmap;

static void init_memory_map(void)
{
	size_t bytes = nr_page_frames * sizeof(struct page);
	vmemmap = (struct page *)memblock_alloc(bytes, PAGE_SIZE);
	if (!vmemmap)
		panic("%s: Failed to allocate %zu bytes\n", "init_memory_map", bytes);
}

extern "C" void *page_address(const struct page *page)
{
	return __va(PFN_PHYS(page_to_pfn(page)));
}

extern "C" struct page *virt_to_page(const void *addr)
{
	return pfn_to_page(PFN_DOWN(__pa(addr)));
}

static void prep_compound(struct page *page, unsigned int order)
{
	page->flags = order ? (1UL << PG_head) : 0;
	page->compound_order = order;
	page->compound_head = 0;
	atomic_set(&page->_refcount, 1);
	for (unsigned long i = 1; i < (1UL << order); i++) {
		page[i].flags = 0;
		page[i].compound_head = (unsigned long)page | 1;
	}
}

extern "C" struct page *alloc_pages(gfp_t gfp, unsigned int order)
{
	unsigned long addr = __get_free_pages(gfp, order);
	if (!addr)
		return nullptr;
	struct page *page = virt_to_page((void *)addr);
	prep_compound(page, order);
	return page;
}

extern "C" void __free_pages(struct page *page, unsigned int order)
{
	if (atomic_dec_and_test(&page->_refcount))
		free_pages((unsigned long)page_address(page), order);
}

extern "C" void put_page(struct page *page)
{
	page = compound_head(page);
	if (atomic_dec_and_test(&page->_refcount))
		free_pages((unsigned long)page_address(page), compound_order(page));
}
