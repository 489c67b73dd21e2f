/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Temporary kernel mappings of pages. Every page lies in the direct map on
 * x86-64, so a mapping is the page's direct-map address; the atomic forms
 * still disable page faults so that callers behave as they must elsewhere.
 */
#include <tarvo/mm_types.h>
#include <tarvo/uaccess.h>
#include <tarvo/percpu.h>

static inline void *kmap_local_page(struct page *page) { return page_address(page); }
static inline void kunmap_local(const void *addr) { (void)addr; }

static inline void *kmap_atomic(struct page *page)
{
	preempt_disable();
	pagefault_disable();
	return page_address(page);
}

static inline void kunmap_atomic(const void *addr)
{
	(void)addr;
	pagefault_enable();
	preempt_enable();
}

static inline void *kmap(struct page *page) { return page_address(page); }
static inline void kunmap(struct page *page) { (void)page; }

/* x86 keeps data caches coherent with the page tables. */
static inline void flush_dcache_page(struct page *page) { (void)page; }
