/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Memory sections and memory hot-plug. */
#include <tarvo/mmzone.h>

#define SECTION_SIZE_BITS 27
#define MAX_PHYSMEM_BITS 46
#define PFN_SECTION_SHIFT (SECTION_SIZE_BITS - PAGE_SHIFT)
#define PAGES_PER_SECTION (1UL << PFN_SECTION_SHIFT)
#define PAGE_SECTION_MASK (~(PAGES_PER_SECTION - 1))
#define SECTIONS_SHIFT (MAX_PHYSMEM_BITS - SECTION_SIZE_BITS)
#define NR_MEM_SECTIONS (1UL << SECTIONS_SHIFT)
#define SUBSECTION_SHIFT 21
#define PFN_SUBSECTION_SHIFT (SUBSECTION_SHIFT - PAGE_SHIFT)
#define PAGES_PER_SUBSECTION (1UL << PFN_SUBSECTION_SHIFT)
#define PAGE_SUBSECTION_MASK (~(PAGES_PER_SUBSECTION - 1))
#define SUBSECTIONS_PER_SECTION (1UL << (SECTION_SIZE_BITS - SUBSECTION_SHIFT))
#define SECTIONS_PER_ROOT 256UL
#define NR_SECTION_ROOTS (NR_MEM_SECTIONS / SECTIONS_PER_ROOT)

struct mem_section_usage {
	unsigned long subsection_map[1];
	unsigned long pageblock_flags[4];
};

struct page_ext;
struct mem_section {
	unsigned long section_mem_map;
	struct mem_section_usage *usage;
	/* Per-frame extension table, biased by the section's first frame; null: none. */
	struct page_ext *page_ext;
};

#define SECTION_MARKED_PRESENT (1UL << 0)
#define SECTION_HAS_MEM_MAP (1UL << 1)
#define SECTION_IS_ONLINE (1UL << 2)
#define SECTION_IS_EARLY (1UL << 3)
#define SECTION_NID_SHIFT 6

extern struct mem_section *mem_section[NR_SECTION_ROOTS];
static inline unsigned long pfn_to_section_nr(unsigned long pfn) { return pfn >> PFN_SECTION_SHIFT; }
static inline unsigned long section_nr_to_pfn(unsigned long sec) { return sec << PFN_SECTION_SHIFT; }
static inline struct mem_section *__nr_to_section(unsigned long nr)
{
	if (nr >= NR_MEM_SECTIONS)
		return nullptr;
	struct mem_section *root = mem_section[nr / SECTIONS_PER_ROOT];
	return root ? &root[nr % SECTIONS_PER_ROOT] : nullptr;
}
static inline struct mem_section *__pfn_to_section(unsigned long pfn) { return __nr_to_section(pfn_to_section_nr(pfn)); }
static inline bool present_section(const struct mem_section *s) { return s && (s->section_mem_map & SECTION_MARKED_PRESENT); }
static inline bool valid_section(const struct mem_section *s) { return s && (s->section_mem_map & SECTION_HAS_MEM_MAP); }
static inline bool online_section(const struct mem_section *s) { return s && (s->section_mem_map & SECTION_IS_ONLINE); }
static inline bool early_section(const struct mem_section *s) { return s && (s->section_mem_map & SECTION_IS_EARLY); }
static inline bool online_section_nr(unsigned long nr) { return online_section(__nr_to_section(nr)); }

/* Memory notifier events. */
#define MEM_ONLINE (1 << 0)
#define MEM_GOING_OFFLINE (1 << 1)
#define MEM_OFFLINE (1 << 2)
#define MEM_GOING_ONLINE (1 << 3)
#define MEM_CANCEL_ONLINE (1 << 4)
#define MEM_CANCEL_OFFLINE (1 << 5)

struct memory_notify {
	unsigned long start_pfn;
	unsigned long nr_pages;
	int status_change_nid_normal;
	int status_change_nid;
};

struct vmem_altmap {
	unsigned long base_pfn;
	unsigned long end_pfn;
	unsigned long reserve;
	unsigned long free;
	unsigned long align;
	unsigned long alloc;
};

extern "C" {
void sparse_init(void);
void subsection_map_init(unsigned long pfn, unsigned long nr_pages);
int sparse_add_section(int nid, unsigned long start_pfn, unsigned long nr_pages, struct vmem_altmap *altmap);
void sparse_remove_section(unsigned long pfn, unsigned long nr_pages, struct vmem_altmap *altmap);
void online_mem_sections(unsigned long start_pfn, unsigned long end_pfn);
void offline_mem_sections(unsigned long start_pfn, unsigned long end_pfn);
int vmemmap_populate(unsigned long start, unsigned long end, int node, struct vmem_altmap *altmap);
int add_memory(int nid, u64 start, u64 size);
int remove_memory(u64 start, u64 size);
int online_pages(unsigned long pfn, unsigned long nr_pages, struct zone *zone);
int offline_pages(unsigned long start_pfn, unsigned long nr_pages, struct zone *zone);
struct zone *zone_for_pfn_range(int online_type, int nid, unsigned long start_pfn, unsigned long nr_pages);
void mem_hotplug_begin(void);
void mem_hotplug_done(void);
}
#define MMOP_OFFLINE 0
#define MMOP_ONLINE 1
#define MMOP_ONLINE_KERNEL 2
#define MMOP_ONLINE_MOVABLE 3
