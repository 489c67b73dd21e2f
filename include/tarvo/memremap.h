/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Device memory with page descriptors: a driver describes its ranges in a
 * dev_pagemap; memremap_pages() gives them sections, a memory map and a
 * direct mapping, and puts their pages in the node's device zone, never in
 * the buddy allocator.
 */
#include <tarvo/types.h>
#include <tarvo/range.h>
#include <tarvo/completion.h>
#include <tarvo/percpu-refcount.h>
#include <tarvo/memory_hotplug.h>

struct page;

enum memory_type {
	MEMORY_DEVICE_PRIVATE = 1,
	MEMORY_DEVICE_COHERENT,
	MEMORY_DEVICE_FS_DAX,
	MEMORY_DEVICE_GENERIC,
	MEMORY_DEVICE_PCI_P2PDMA,
};

struct dev_pagemap_ops {
	void (*page_free)(struct page *page);
	unsigned long (*migrate_to_ram)(void *vmf);
	int (*memory_failure)(struct dev_pagemap *pgmap, unsigned long pfn, unsigned long nr_pages, int mf_flags);
};

#define PGMAP_ALTMAP_VALID (1 << 0)

/* Ranges here end on their last byte (inclusive), unlike struct range elsewhere. */
struct dev_pagemap {
	struct vmem_altmap altmap;
	struct percpu_ref ref;
	struct completion done;
	enum memory_type type;
	unsigned int flags;
	unsigned long vmemmap_shift;
	const struct dev_pagemap_ops *ops;
	void *owner;
	int nr_range;
	union {
		struct range range;
		struct range ranges[1];
	};
};

struct device;

extern "C" {
void *memremap_pages(struct dev_pagemap *pgmap, int nid);
void memunmap_pages(struct dev_pagemap *pgmap);
void *devm_memremap_pages(struct device *dev, struct dev_pagemap *pgmap);
void devm_memunmap_pages(struct device *dev, struct dev_pagemap *pgmap);
struct dev_pagemap *get_dev_pagemap(unsigned long pfn, struct dev_pagemap *pgmap);
bool pgmap_pfn_valid(struct dev_pagemap *pgmap, unsigned long pfn);
unsigned long memremap_compat_align(void);
void zone_device_page_init(struct page *page);
void free_zone_device_page(struct page *page);
bool __put_devmap_managed_page_refs(struct page *page, int refs);
void memmap_init_zone_device(struct zone *zone, unsigned long start_pfn, unsigned long nr_pages,
			     struct dev_pagemap *pgmap);
}

extern int devmap_managed_count;

static inline void put_dev_pagemap(struct dev_pagemap *pgmap)
{
	if (pgmap)
		percpu_ref_put(&pgmap->ref);
}
