/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Stack depot: call stacks stored once, named by compact 32-bit handles.
 * Storage is append-only and never freed; saving works in any context.
 */
#include <tarvo/types.h>
#include <tarvo/gfp.h>

typedef u32 depot_stack_handle_t;

/* Bits 27..31 of a handle carry the caller's data, not stored with the stack. */
#define STACK_DEPOT_EXTRA_BITS 5

extern "C" {
depot_stack_handle_t __stack_depot_save(unsigned long *entries, unsigned int nr_entries, unsigned int extra_bits,
					gfp_t gfp_flags, bool can_alloc);
depot_stack_handle_t stack_depot_save(unsigned long *entries, unsigned int nr_entries, gfp_t gfp_flags);
unsigned int stack_depot_fetch(depot_stack_handle_t handle, unsigned long **entries);
void stack_depot_print(depot_stack_handle_t stack);
int stack_depot_snprint(depot_stack_handle_t handle, char *buf, size_t size, int spaces);
unsigned int stack_depot_get_extra_bits(depot_stack_handle_t handle);
[[nodiscard]] int stack_depot_init(void);
void stack_depot_want_early_init(void);
int stack_depot_early_init(void);
}
