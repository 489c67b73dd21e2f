/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The x86 memory routines. memcpy, memmove, memset, clear_page and
 * copy_page are one jump each to the variant chosen for the processor at
 * start-up; the variants keep their own names so that tests and
 * benchmarks can reach every one of them.
 */
#include <tarvo/types.h>

extern "C" {
void *__memcpy(void *dst, const void *src, size_t len);
void *memcpy_orig(void *dst, const void *src, size_t len);
void *memcpy_rep_good(void *dst, const void *src, size_t len);
void *memcpy_erms(void *dst, const void *src, size_t len);

void *__memmove(void *dst, const void *src, size_t len);
void *memmove_orig(void *dst, const void *src, size_t len);
void *memmove_erms(void *dst, const void *src, size_t len);
void *memmove_fsrm(void *dst, const void *src, size_t len);

void *__memset(void *dst, int c, size_t len);
void *memset_orig(void *dst, int c, size_t len);
void *memset_rep_good(void *dst, int c, size_t len);
void *memset_erms(void *dst, int c, size_t len);

void clear_page(void *page);
void clear_page_orig(void *page);
void clear_page_rep(void *page);
void clear_page_erms(void *page);

void copy_page(void *to, void *from);
void copy_page_regs(void *to, void *from);
void copy_page_rep(void *to, void *from);

/* Copies whose source may hold poisoned memory; bytes not copied. */
unsigned long copy_mc_fragile(void *dst, const void *src, unsigned len);
unsigned long copy_mc_enhanced_fast_string(void *dst, const void *src, unsigned len);
unsigned long copy_mc_fragile_handle_tail(char *to, char *from, unsigned len);
void enable_copy_mc_fragile(void);

/* Per-CPU 16-byte compare-exchange for processors without CMPXCHG16B:
 * old value in %rdx:%rax, new in %rcx:%rbx, the per-CPU offset in %rsi;
 * success in %al. Called only from inline assembly. */
void this_cpu_cmpxchg16b_emu(void);

/* Population counts for processors without POPCNT; they keep every
 * register but the result, as the instruction does. */
unsigned int __sw_hweight32(unsigned int w);
unsigned long __sw_hweight64(u64 w);
}

/* Write-back of the cache lines of a range, to memory that keeps it
 * (persistent memory). */
void clean_cache_range(void *addr, size_t size);
void arch_wb_cache_pmem(void *addr, size_t size);
struct page;
void memcpy_page_flushcache(char *to, struct page *page, size_t offset, size_t len);

/* Start-up: rewrite the user-access patch sites and point the routine
 * entries at the variants this processor runs best. */
void apply_boot_patch_sites(void);
void select_string_routines(void);
