/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/sort.h>

/* A matching element of the sorted array, or NULL. */
extern "C" void *bsearch(const void *key, const void *base, size_t num, size_t size, cmp_func_t cmp);
