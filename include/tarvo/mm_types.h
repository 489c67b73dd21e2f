/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The page descriptor and the few page services the libraries need, at
 * their least: the memory-management code grows them.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/atomic.h>

#ifndef PAGE_SHIFT
#define PAGE_SHIFT 12
#define PAGE_SIZE (1 << PAGE_SHIFT)
#endif
#ifndef PAGE_MASK
#define PAGE_MASK (~((unsigned long)PAGE_SIZE - 1))
#endif

/* Page flag bits. */
#define PG_head 6
/* The page heads a slab of an object cache (mm/slub.cpp). */
#define PG_slab 7

/* One descriptor per physical page frame, in the memory map. */
struct page {
	unsigned long flags;
	/* Tail pages of a compound page: the head's address with bit 0 set. */
	unsigned long compound_head;
	/* Head pages of a compound page: its order. */
	unsigned int compound_order;
	atomic_t _mapcount;
	atomic_t _refcount;
	unsigned long private_;
};

/* The memory map: frame number n is described by vmemmap[n]. */
extern struct page *vmemmap;

static inline unsigned long page_to_pfn(const struct page *page) { return (unsigned long)(page - vmemmap); }
static inline struct page *pfn_to_page(unsigned long pfn) { return vmemmap + pfn; }
static inline phys_addr_t page_to_phys(const struct page *page) { return (phys_addr_t)page_to_pfn(page) << PAGE_SHIFT; }
#define nth_page(page, n) ((page) + (n))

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
	return PageHead(page) ? page->compound_order : 0;
}
static inline size_t page_size(const struct page *page) { return (size_t)PAGE_SIZE << compound_order(page); }

static inline int page_ref_count(const struct page *page) { return atomic_read(&page->_refcount); }
static inline void get_page(struct page *page) { atomic_inc(&compound_head(page)->_refcount); }

extern "C" {
void put_page(struct page *page);
/* Direct-map address of a page, and the page behind a direct-map address. */
void *page_address(const struct page *page);
struct page *virt_to_page(const void *addr);
struct page *alloc_pages(gfp_t gfp, unsigned int order);
void __free_pages(struct page *page, unsigned int order);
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
