/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The page descriptor and the folio. One descriptor of eight words per
 * 4096-byte frame, in the virtual memory map at vmemmap: the frame number is
 * the distance from the map's base.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/atomic.h>
#include <tarvo/page-flags.h>

#ifndef PAGE_SHIFT
#define PAGE_SHIFT 12
#define PAGE_SIZE (1 << PAGE_SHIFT)
#endif
#ifndef PAGE_MASK
#define PAGE_MASK (~((unsigned long)PAGE_SIZE - 1))
#endif

/* Orders 0..MAX_ORDER-1 are valid. */
#define MAX_ORDER 11
#define MAX_ORDER_NR_PAGES (1UL << (MAX_ORDER - 1))
#define pageblock_order 9
#define pageblock_nr_pages (1UL << pageblock_order)
#define PAGE_ALLOC_COSTLY_ORDER 3

struct address_space;
struct dev_pagemap;
struct page_pool;
struct mm_struct;

struct callback_head_page {
	struct callback_head_page *next;
	void (*func)(struct callback_head_page *head);
};

struct page {
	unsigned long flags;
	union {
		/* Page cache, anonymous and free frames. */
		struct {
			union {
				struct list_head lru;
				struct list_head buddy_list;
				struct list_head pcp_list;
				struct {
					void *__filler;
					unsigned int mlock_count;
				};
			};
			struct address_space *mapping;
			unsigned long index;
			unsigned long private_;
		};
		/* Network page-pool buffers. */
		struct {
			unsigned long pp_magic;
			struct page_pool *pp;
			unsigned long _pp_mapping_pad;
			unsigned long dma_addr;
			union {
				unsigned long dma_addr_upper;
				atomic64_t pp_frag_count;
			};
		};
		/* First tail page of a compound page. */
		struct {
			unsigned long compound_head;
			unsigned char compound_dtor;
			unsigned char compound_order;
			atomic_t compound_mapcount;
			atomic_t compound_pincount;
			unsigned int compound_nr;
			unsigned long _private_1;
		};
		/* Second tail page. */
		struct {
			unsigned long _compound_pad_1;
			unsigned long _compound_pad_2;
			struct list_head deferred_list;
		};
		/* Page-table pages. */
		struct {
			unsigned long _pt_pad_1;
			unsigned long pmd_huge_pte;
			unsigned long _pt_pad_2;
			union {
				struct mm_struct *pt_mm;
				atomic_t pt_frag_refcount;
				atomic_t pt_share_count;
			};
			unsigned long ptl;
		};
		/* Device memory. */
		struct {
			struct dev_pagemap *pgmap;
			void *zone_device_data;
		};
		struct callback_head_page callback_head;
	};
	union {
		atomic_t _mapcount;
		unsigned int page_type;
	};
	atomic_t _refcount;
	unsigned long memcg_data;
};

#define MEMCG_DATA_OBJCGS 1UL
#define MEMCG_DATA_KMEM 2UL

struct folio {
	union {
		struct {
			unsigned long flags;
			union {
				struct list_head lru;
				struct {
					void *__filler;
					unsigned int mlock_count;
				};
			};
			struct address_space *mapping;
			unsigned long index;
			void *private_;
			atomic_t _mapcount;
			atomic_t _refcount;
			unsigned long memcg_data;
		};
		struct page page;
	};
	unsigned long _flags_1;
	unsigned long __head;
	unsigned char _folio_dtor;
	unsigned char _folio_order;
	atomic_t _total_mapcount;
	atomic_t _pincount;
	unsigned int _folio_nr_pages;
	unsigned long _private_1;
};

static_assert(sizeof(struct page) == 64, "page descriptor is eight words");
static_assert(__builtin_offsetof(struct page, compound_head) == 8, "tail mark overlays the list link");
static_assert(__builtin_offsetof(struct page, _mapcount) == 48, "map count word");
static_assert(__builtin_offsetof(struct folio, _folio_order) == 64 + 17, "folio order on the first tail");

enum compound_dtor_id {
	NULL_COMPOUND_DTOR,
	COMPOUND_PAGE_DTOR,
	HUGETLB_PAGE_DTOR,
	TRANSHUGE_PAGE_DTOR,
	NR_COMPOUND_DTORS,
};

/* The memory map: frame number n is described by vmemmap[n]. */
extern struct page *vmemmap;

static inline unsigned long page_to_pfn(const struct page *page) { return (unsigned long)(page - vmemmap); }
static inline struct page *pfn_to_page(unsigned long pfn) { return vmemmap + pfn; }
static inline phys_addr_t page_to_phys(const struct page *page) { return (phys_addr_t)page_to_pfn(page) << PAGE_SHIFT; }
#define nth_page(page, n) ((page) + (n))
#define folio_page(folio, n) nth_page(&(folio)->page, n)

static inline struct page *compound_head(const struct page *page)
{
	unsigned long head = READ_ONCE(page->compound_head);
	if (head & 1)
		return (struct page *)(head - 1);
	return (struct page *)page;
}

static inline bool PageHead(const struct page *page) { return page->flags & (1UL << PG_head); }
static inline bool PageTail(const struct page *page) { return READ_ONCE(page->compound_head) & 1; }
static inline bool PageCompound(const struct page *page) { return PageHead(page) || PageTail(page); }
static inline unsigned int compound_order(const struct page *page)
{
	return PageHead(page) ? page[1].compound_order : 0;
}
static inline unsigned long compound_nr(const struct page *page)
{
	return PageHead(page) ? page[1].compound_nr : 1;
}
static inline size_t page_size(const struct page *page) { return (size_t)PAGE_SIZE << compound_order(page); }

static inline struct folio *page_folio(const struct page *page) { return (struct folio *)compound_head(page); }
static inline unsigned int folio_order(const struct folio *folio)
{
	return (folio->flags & (1UL << PG_head)) ? folio->_folio_order : 0;
}
static inline long folio_nr_pages(const struct folio *folio)
{
	return (folio->flags & (1UL << PG_head)) ? folio->_folio_nr_pages : 1;
}
static inline size_t folio_size(const struct folio *folio) { return (size_t)PAGE_SIZE << folio_order(folio); }
static inline unsigned long folio_pfn(const struct folio *folio) { return page_to_pfn(&folio->page); }

static inline int page_ref_count(const struct page *page) { return atomic_read(&page->_refcount); }
static inline void set_page_count(struct page *page, int v) { atomic_set(&page->_refcount, v); }
static inline void init_page_count(struct page *page) { set_page_count(page, 1); }
static inline void page_ref_inc(struct page *page) { atomic_inc(&page->_refcount); }
static inline void page_ref_add(struct page *page, int nr) { atomic_add(nr, &page->_refcount); }
static inline void page_ref_sub(struct page *page, int nr) { atomic_sub(nr, &page->_refcount); }
static inline bool page_ref_sub_and_test(struct page *page, int nr) { return atomic_sub_return(nr, &page->_refcount) == 0; }
static inline bool put_page_testzero(struct page *page) { return atomic_dec_and_test(&page->_refcount); }
static inline bool page_ref_freeze(struct page *page, int count) { return atomic_cmpxchg(&page->_refcount, count, 0) == count; }
static inline void page_ref_unfreeze(struct page *page, int count) { atomic_set(&page->_refcount, count); }
static inline void get_page(struct page *page) { atomic_inc(&compound_head(page)->_refcount); }
static inline int page_mapcount_raw(const struct page *page) { return atomic_read(&page->_mapcount); }
static inline void page_mapcount_reset(struct page *page) { atomic_set(&page->_mapcount, -1); }
static inline int folio_ref_count(const struct folio *folio) { return page_ref_count(&folio->page); }
static inline void folio_get(struct folio *folio) { atomic_inc(&folio->_refcount); }

/* Plain flag tests and updates. */
static inline bool PageFlag(const struct page *page, int bit) { return READ_ONCE(page->flags) & (1UL << bit); }
static inline void SetPageFlag(struct page *page, int bit) { __atomic_fetch_or(&page->flags, 1UL << bit, __ATOMIC_RELAXED); }
static inline void ClearPageFlag(struct page *page, int bit) { __atomic_fetch_and(&page->flags, ~(1UL << bit), __ATOMIC_RELAXED); }
#define PAGEFLAG_OPS(name, bit) \
	static inline bool Page##name(const struct page *p) { return PageFlag(p, PG_##bit); } \
	static inline void SetPage##name(struct page *p) { SetPageFlag(p, PG_##bit); } \
	static inline void ClearPage##name(struct page *p) { ClearPageFlag(p, PG_##bit); } \
	static inline void __SetPage##name(struct page *p) { p->flags |= 1UL << PG_##bit; } \
	static inline void __ClearPage##name(struct page *p) { p->flags &= ~(1UL << PG_##bit); }
PAGEFLAG_OPS(Locked, locked)
PAGEFLAG_OPS(Reserved, reserved)
PAGEFLAG_OPS(Slab, slab)
PAGEFLAG_OPS(LRU, lru)
PAGEFLAG_OPS(Mlocked, mlocked)
PAGEFLAG_OPS(HWPoison, hwpoison)
PAGEFLAG_OPS(Reported, reported)
PAGEFLAG_OPS(Private, private)
PAGEFLAG_OPS(Dirty, dirty)
PAGEFLAG_OPS(Uptodate, uptodate)
PAGEFLAG_OPS(Writeback, writeback)
PAGEFLAG_OPS(Isolated, isolated)
#undef PAGEFLAG_OPS
static inline void __SetPageHead(struct page *p) { p->flags |= 1UL << PG_head; }
static inline void __ClearPageHead(struct page *p) { p->flags &= ~(1UL << PG_head); }

/* Page types in the map-count word. */
static inline bool page_has_type(const struct page *page, unsigned int type)
{
	return (READ_ONCE(page->page_type) & (PAGE_TYPE_BASE | type)) == PAGE_TYPE_BASE;
}
#define PAGE_TYPE_OPS(name, type) \
	static inline bool Page##name(const struct page *p) { return page_has_type(p, type); } \
	static inline void __SetPage##name(struct page *p) { p->page_type &= ~(type); } \
	static inline void __ClearPage##name(struct page *p) { p->page_type |= (type); }
PAGE_TYPE_OPS(Buddy, PG_buddy)
PAGE_TYPE_OPS(Offline, PG_offline)
PAGE_TYPE_OPS(Table, PG_table)
#undef PAGE_TYPE_OPS

/* Movable non-LRU pages and anonymous pages mark the mapping's low bits. */
#define PAGE_MAPPING_ANON 0x1UL
#define PAGE_MAPPING_MOVABLE 0x2UL
#define PAGE_MAPPING_FLAGS (PAGE_MAPPING_ANON | PAGE_MAPPING_MOVABLE)
static inline bool __PageMovable(const struct page *page)
{
	return ((unsigned long)READ_ONCE(page->mapping) & PAGE_MAPPING_FLAGS) == PAGE_MAPPING_MOVABLE;
}

static inline unsigned long page_zonenum_raw(const struct page *page) { return (page->flags >> ZONES_PGOFF) & ZONES_MASK; }
static inline int page_to_nid(const struct page *page) { return (int)((page->flags >> NODES_PGOFF) & NODES_MASK); }
static inline unsigned long page_zone_id(const struct page *page) { return (page->flags >> ZONEID_PGOFF) & ZONEID_MASK; }
static inline void set_page_links(struct page *page, unsigned long zone, int nid)
{
	page->flags &= ~((ZONES_MASK << ZONES_PGOFF) | (NODES_MASK << NODES_PGOFF));
	page->flags |= (zone & ZONES_MASK) << ZONES_PGOFF | ((unsigned long)nid & NODES_MASK) << NODES_PGOFF;
}
static inline void page_cpupid_reset_last(struct page *page)
{
	page->flags |= LAST_CPUPID_MASK << LAST_CPUPID_PGOFF;
}

extern "C" {
void put_page(struct page *page);
void folio_put(struct folio *folio);
/* Direct-map address of a page, and the page behind a direct-map address. */
void *page_address(const struct page *page);
struct page *virt_to_page(const void *addr);
struct page *alloc_pages(gfp_t gfp, unsigned int order);
void __free_pages(struct page *page, unsigned int order);
void prep_compound_page(struct page *page, unsigned int order);
void split_page(struct page *page, unsigned int order);
bool is_free_buddy_page(struct page *page);
void free_compound_page(struct page *page);
void destroy_large_folio(struct folio *folio);
}
#define alloc_page(gfp) alloc_pages(gfp, 0)
#define __free_page(page) __free_pages((page), 0)

/* Pinning and faulting in user pages (the address-space code). */
#define FOLL_WRITE 0x01
#define FOLL_NOFAULT 0x80

extern "C" {
int get_user_pages_fast(unsigned long start, int nr_pages, unsigned int gup_flags, struct page **pages);
/* Both return the bytes of the range that could NOT be made accessible. */
size_t fault_in_readable(const char __user *uaddr, size_t size);
size_t fault_in_safe_writeable(const char __user *uaddr, size_t size);
}
