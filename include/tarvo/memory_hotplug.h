/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Memory sections and memory hot-plug. */
#include <tarvo/mmzone.h>
#include <tarvo/range.h>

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

/* Flags of add_memory(). */
#define MHP_MERGE_RESOURCE (1 << 0)
#define MHP_MEMMAP_ON_MEMORY (1 << 1)
#define MHP_NID_IS_MGID (1 << 2)

struct dev_pagemap;
struct mhp_params {
	struct vmem_altmap *altmap;
	u64 pgprot;	/* protection of the direct mapping; never 0 */
	struct dev_pagemap *pgmap;
};

/* Memory blocks that are hot-plugged and unplugged together. */
struct memory_group {
	int nid;
	unsigned long present_kernel_pages;
	unsigned long present_movable_pages;
	bool is_dynamic;
	union {
		struct { unsigned long max_pages; } s;
		struct { unsigned long unit_pages; } d;
	};
};

/* One memory block: the unit memory is onlined and offlined in. */
#define MEM_BLOCK_ONLINE (1 << 0)
#define MEM_BLOCK_GOING_OFFLINE (1 << 1)
#define MEM_BLOCK_OFFLINE (1 << 2)
struct memory_block {
	unsigned long start_section_nr;
	unsigned long state;
	int online_type;
	int nid;
	struct zone *zone;
	unsigned long nr_vmemmap_pages;
	struct memory_group *group;
	unsigned long id;
	struct memory_block *next;
};

struct notifier_block;
struct resource;

#define MMOP_OFFLINE 0
#define MMOP_ONLINE 1
#define MMOP_ONLINE_KERNEL 2
#define MMOP_ONLINE_MOVABLE 3

#define ONLINE_POLICY_CONTIG_ZONES 0
#define ONLINE_POLICY_AUTO_MOVABLE 1

typedef void (*online_page_callback_t)(struct page *page, unsigned int order);

extern u64 max_mem_size;
extern int mhp_default_online_type;
extern bool memmap_on_memory;
extern int online_policy;
extern unsigned int auto_movable_ratio;
extern bool auto_movable_numa_aware;

extern "C" {
void sparse_init(void);
void subsection_map_init(unsigned long pfn, unsigned long nr_pages);
int sparse_add_section(int nid, unsigned long start_pfn, unsigned long nr_pages, struct vmem_altmap *altmap);
void sparse_remove_section(unsigned long pfn, unsigned long nr_pages, struct vmem_altmap *altmap);
void online_mem_sections(unsigned long start_pfn, unsigned long end_pfn);
void offline_mem_sections(unsigned long start_pfn, unsigned long end_pfn);
int vmemmap_populate(unsigned long start, unsigned long end, int node, struct vmem_altmap *altmap);
void vmemmap_free(unsigned long start, unsigned long end, struct vmem_altmap *altmap);
unsigned long vmem_altmap_offset(struct vmem_altmap *altmap);

/* Adding and removing memory. */
int add_memory(int nid, u64 start, u64 size, int mhp_flags);
int __add_memory(int nid, u64 start, u64 size, int mhp_flags);
int add_memory_driver_managed(int nid, u64 start, u64 size, const char *resource_name, int mhp_flags);
int add_memory_resource(int nid, struct resource *res, int mhp_flags);
int __add_pages(int nid, unsigned long pfn, unsigned long nr_pages, struct mhp_params *params);
void __remove_pages(unsigned long pfn, unsigned long nr_pages, struct vmem_altmap *altmap);
int remove_memory(u64 start, u64 size);
void __remove_memory(u64 start, u64 size);
int offline_and_remove_memory(u64 start, u64 size);
int try_online_node(int nid);
void try_offline_node(int nid);
/* The range memory may be hot-added in; unlike elsewhere, end is the last byte. */
struct range mhp_get_pluggable_range(bool need_mapping);
bool mhp_range_allowed(u64 start, u64 size, bool need_mapping);
bool mhp_supports_memmap_on_memory(unsigned long size);

/* Onlining, zones and the hot-plug lock. */
void get_online_mems(void);
void put_online_mems(void);
void mem_hotplug_begin(void);
void mem_hotplug_done(void);
struct zone *zone_for_pfn_range(int online_type, int nid, struct memory_group *group, unsigned long start_pfn,
				unsigned long nr_pages);
int online_pages(unsigned long pfn, unsigned long nr_pages, struct zone *zone, struct memory_group *group);
int offline_pages(unsigned long start_pfn, unsigned long nr_pages, struct zone *zone, struct memory_group *group);
void do_migrate_range(unsigned long start_pfn, unsigned long end_pfn);
void move_pfn_range_to_zone(struct zone *zone, unsigned long start_pfn, unsigned long nr_pages,
			    struct vmem_altmap *altmap, int migratetype);
void remove_pfn_range_from_zone(struct zone *zone, unsigned long start_pfn, unsigned long nr_pages);
void adjust_present_page_count(struct page *page, struct memory_group *group, long nr_pages);
int mhp_init_memmap_on_memory(unsigned long pfn, unsigned long nr_pages, struct zone *zone);
void mhp_deinit_memmap_on_memory(unsigned long pfn, unsigned long nr_pages);
int set_online_page_callback(online_page_callback_t callback);
int restore_online_page_callback(online_page_callback_t callback);
void generic_online_page(struct page *page, unsigned int order);
int mhp_online_type_from_str(const char *str);

/* The architecture's side. */
int arch_add_memory(int nid, u64 start, u64 size, struct mhp_params *params);
void arch_remove_memory(u64 start, u64 size, struct vmem_altmap *altmap);
int add_pages(int nid, unsigned long start_pfn, unsigned long nr_pages, struct mhp_params *params);
unsigned long memory_block_size_bytes(void);
int set_memory_block_size_order(unsigned int order);

/* Memory blocks. */
void lock_device_hotplug(void);
void unlock_device_hotplug(void);
int create_memory_block_devices(unsigned long start, unsigned long size, unsigned long vmemmap_pages,
				struct memory_group *group);
void remove_memory_block_devices(unsigned long start, unsigned long size);
struct memory_block *find_memory_block(unsigned long section_nr);
/* Memory groups: blocks that are added and removed together, by id. */
int memory_group_register_static(int nid, unsigned long max_pages);
int memory_group_register_dynamic(int nid, unsigned long unit_pages);
int memory_group_unregister(int mgid);
struct memory_group *memory_group_find_by_id(int mgid);
int walk_dynamic_memory_groups(int nid, int (*func)(struct memory_group *, void *), struct memory_group *excluded,
			       void *arg);
int walk_memory_blocks(unsigned long start, unsigned long size, void *arg,
		       int (*func)(struct memory_block *, void *));
int memory_block_online_type(struct memory_block *mem, int online_type);
int memory_block_offline_dev(struct memory_block *mem);
int online_memory_block(struct memory_block *mem, void *arg);
int register_memory_notifier(struct notifier_block *nb);
void unregister_memory_notifier(struct notifier_block *nb);
int memory_notify(unsigned long val, void *v);
}
