/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

/*
 * A new NULL-terminated array of the pointers of a followed by those of b
 * (both NULL-terminated), or NULL if it can't be allocated. The caller
 * frees it with kfree.
 */
extern "C" void **__memcat_p(void **a, void **b);
#define memcat_p(a, b) ((__typeof__(*(a)) *)__memcat_p((void **)(a), (void **)(b)))
