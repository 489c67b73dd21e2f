/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

/* Greater than 0 when a must sort after b; a plain "a > b" boolean works. */
typedef int (*list_cmp_func_t)(void *priv, const struct list_head *a, const struct list_head *b);

extern "C" void list_sort(void *priv, struct list_head *head, list_cmp_func_t cmp);
