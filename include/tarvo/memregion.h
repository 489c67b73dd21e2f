/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/gfp.h>

/* System-wide memory-region ids, from 0 upward. */
extern "C" {
[[nodiscard]] int memregion_alloc(gfp_t gfp);
void memregion_free(int id);
}
