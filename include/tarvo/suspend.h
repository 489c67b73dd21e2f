/* SPDX-License-Identifier: GPL-2.0 */
/* System sleep and hibernation: what the rest of the kernel tells them. */
#pragma once
#include <tarvo/types.h>

/* Page frames [start_pfn, end_pfn) that a hibernation image must not save. */
void register_nosave_region(unsigned long start_pfn, unsigned long end_pfn);
/* Whether a page frame lies in a registered region. */
bool pfn_is_nosave_region(unsigned long pfn);
