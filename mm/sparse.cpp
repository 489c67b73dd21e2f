// SPDX-License-Identifier: GPL-2.0
/*
 * The sparse memory model: physical memory in 128 MiB sections, each with a
 * usage record (present 2 MiB sub-sections and the page-block flags) and its
 * part of the virtual memory map.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/memblock.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/init.h>
#include <asm/page.h>

struct mem_section *mem_section[NR_SECTION_ROOTS];
struct page *vmemmap;

static void *sparse_alloc(size_t size, size_t align)
{
	if (mem_init_done)
		return kzalloc(size, GFP_KERNEL);
	void *p = memblock_alloc(size, align);
	if (!p)
		panic("%s: Failed to allocate %zu bytes\n", __func__, size);
	return p;
}

static struct mem_section *sparse_index_init(unsigned long section_nr)
{
	unsigned long root = section_nr / SECTIONS_PER_ROOT;
	if (!mem_section[root])
		mem_section[root] = (struct mem_section *)sparse_alloc(sizeof(struct mem_section) * SECTIONS_PER_ROOT, 64);
	return __nr_to_section(section_nr);
}

static void memory_present(int nid, unsigned long start, unsigned long end)
{
	start &= PAGE_SECTION_MASK;
	for (unsigned long pfn = start; pfn < end; pfn += PAGES_PER_SECTION) {
		unsigned long nr = pfn_to_section_nr(pfn);
		struct mem_section *ms = sparse_index_init(nr);
		if (!ms->section_mem_map)
			ms->section_mem_map = ((unsigned long)nid << SECTION_NID_SHIFT) | SECTION_MARKED_PRESENT;
	}
}

static inline int section_nid(const struct mem_section *ms) { return (int)(ms->section_mem_map >> SECTION_NID_SHIFT) & 1023; }

extern "C" void subsection_map_init(unsigned long pfn, unsigned long nr_pages)
{
	unsigned long end = pfn + nr_pages;
	for (unsigned long p = pfn; p < end;) {
		struct mem_section *ms = __pfn_to_section(p);
		unsigned long sec_end = (p & PAGE_SECTION_MASK) + PAGES_PER_SECTION;
		unsigned long e = min(end, sec_end);
		if (ms && ms->usage) {
			unsigned long first = (p & ~PAGE_SECTION_MASK) >> PFN_SUBSECTION_SHIFT;
			unsigned long last = ((e - 1) & ~PAGE_SECTION_MASK) >> PFN_SUBSECTION_SHIFT;
			for (unsigned long i = first; i <= last; i++)
				ms->usage->subsection_map[0] |= 1UL << i;
		}
		p = e;
	}
}

extern "C" bool pfn_valid(unsigned long pfn)
{
	if (PFN_DOWN(PFN_PHYS(pfn)) != pfn)
		return false;
	struct mem_section *ms = __pfn_to_section(pfn);
	if (!valid_section(ms))
		return false;
	if (early_section(ms))
		return true;
	unsigned long idx = (pfn & ~PAGE_SECTION_MASK) >> PFN_SUBSECTION_SHIFT;
	return (ms->usage->subsection_map[0] >> idx) & 1;
}

extern "C" struct page *pfn_to_online_page(unsigned long pfn)
{
	struct mem_section *ms = __pfn_to_section(pfn);
	if (!online_section(ms))
		return nullptr;
	if (!pfn_valid(pfn))
		return nullptr;
	return pfn_to_page(pfn);
}

extern "C" unsigned long *get_pageblock_bitmap(unsigned long pfn)
{
	return __pfn_to_section(pfn)->usage->pageblock_flags;
}

static struct page *section_memmap(unsigned long pnum) { return pfn_to_page(section_nr_to_pfn(pnum)); }

extern unsigned long vmemmap_base;

extern "C" void __init sparse_init(void)
{
	vmemmap = (struct page *)vmemmap_base;
	struct memblock_region *r;
	for_each_mem_region(r) {
		unsigned long s = PFN_UP(r->base), e = PFN_DOWN(r->base + r->size);
		if (s < e)
			memory_present(r->nid, s, e);
	}
	for (unsigned long nr = 0; nr < NR_MEM_SECTIONS; nr++) {
		struct mem_section *ms = __nr_to_section(nr);
		if (!present_section(ms)) {
			if (!mem_section[nr / SECTIONS_PER_ROOT])
				nr += SECTIONS_PER_ROOT - 1;
			continue;
		}
		int nid = section_nid(ms);
		ms->usage = (struct mem_section_usage *)sparse_alloc(sizeof(struct mem_section_usage), 64);
		unsigned long start = (unsigned long)section_memmap(nr);
		if (vmemmap_populate(start, start + PAGES_PER_SECTION * sizeof(struct page), nid, nullptr))
			panic("%s: failed to populate the memory map of section %lu\n", __func__, nr);
		ms->section_mem_map |= SECTION_HAS_MEM_MAP | SECTION_IS_EARLY | SECTION_IS_ONLINE;
	}
}

extern "C" void online_mem_sections(unsigned long start_pfn, unsigned long end_pfn)
{
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn += PAGES_PER_SECTION) {
		struct mem_section *ms = __pfn_to_section(pfn);
		if (ms)
			ms->section_mem_map |= SECTION_IS_ONLINE;
	}
}

extern "C" void offline_mem_sections(unsigned long start_pfn, unsigned long end_pfn)
{
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn += PAGES_PER_SECTION) {
		struct mem_section *ms = __pfn_to_section(pfn);
		if (ms)
			ms->section_mem_map &= ~SECTION_IS_ONLINE;
	}
}

/* Hot-added memory: a section's usage record and memory map, whole sections at a time. */
extern "C" int sparse_add_section(int nid, unsigned long start_pfn, unsigned long nr_pages, struct vmem_altmap *altmap)
{
	unsigned long nr = pfn_to_section_nr(start_pfn);
	struct mem_section *ms = sparse_index_init(nr);
	if (!ms)
		return -ENOMEM;
	if (!ms->usage) {
		ms->usage = (struct mem_section_usage *)kzalloc(sizeof(struct mem_section_usage), GFP_KERNEL);
		if (!ms->usage)
			return -ENOMEM;
	}
	unsigned long first = (start_pfn & ~PAGE_SECTION_MASK) >> PFN_SUBSECTION_SHIFT;
	unsigned long last = ((start_pfn + nr_pages - 1) & ~PAGE_SECTION_MASK) >> PFN_SUBSECTION_SHIFT;
	for (unsigned long i = first; i <= last; i++) {
		if (ms->usage->subsection_map[0] & (1UL << i))
			return -EEXIST;
	}
	if (!valid_section(ms)) {
		unsigned long start = (unsigned long)section_memmap(nr);
		int ret = vmemmap_populate(start, start + PAGES_PER_SECTION * sizeof(struct page), nid, altmap);
		if (ret)
			return ret;
	}
	for (unsigned long i = first; i <= last; i++)
		ms->usage->subsection_map[0] |= 1UL << i;
	/* Poison the new descriptors until they are initialised. */
	memset(pfn_to_page(start_pfn), 0xff, nr_pages * sizeof(struct page));
	/* A section present since start-up keeps its flags; a new one is offline. */
	if (!valid_section(ms))
		ms->section_mem_map = ((unsigned long)nid << SECTION_NID_SHIFT) | SECTION_MARKED_PRESENT |
				      SECTION_HAS_MEM_MAP;
	return 0;
}

extern "C" void sparse_remove_section(unsigned long pfn, unsigned long nr_pages, struct vmem_altmap *altmap)
{
	struct mem_section *ms = __pfn_to_section(pfn);
	if (!ms || !ms->usage)
		return;
	unsigned long first = (pfn & ~PAGE_SECTION_MASK) >> PFN_SUBSECTION_SHIFT;
	unsigned long last = ((pfn + nr_pages - 1) & ~PAGE_SECTION_MASK) >> PFN_SUBSECTION_SHIFT;
	for (unsigned long i = first; i <= last; i++)
		ms->usage->subsection_map[0] &= ~(1UL << i);
	if (!ms->usage->subsection_map[0] && !early_section(ms)) {
		/* The last part of a hot-added section: its memory map and usage record go. */
		ms->section_mem_map = 0;
		unsigned long start = (unsigned long)section_memmap(pfn_to_section_nr(pfn));
		vmemmap_free(start, start + PAGES_PER_SECTION * sizeof(struct page), altmap);
		kfree(ms->usage);
		ms->usage = nullptr;
	}
}
