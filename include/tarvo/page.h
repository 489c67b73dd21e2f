/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Page-granular allocation by address, until page descriptors exist. */
#include <tarvo/types.h>
#include <tarvo/gfp.h>

extern "C" {
unsigned long __get_free_pages(gfp_t gfp_mask, unsigned int order);
unsigned long get_zeroed_page(gfp_t gfp_mask);
void free_pages(unsigned long addr, unsigned int order);
void mem_init(void);
unsigned long nr_free_pages(void);
}
#define __get_free_page(gfp) __get_free_pages((gfp), 0)
#define free_page(addr) free_pages((addr), 0)

extern "C" unsigned long free_reserved_area(void *start, void *end, int poison, const char *s);
