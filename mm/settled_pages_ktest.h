/* SPDX-License-Identifier: GPL-2.0 */
/* For the memory suites: free-page counts that can be compared exactly. */
#pragma once
#include <tarvo/gfp.h>
#include <tarvo/mm.h>
#include <tarvo/vmstat.h>

/* The free count once per-CPU page lists are empty and every counter
 * differential is folded. */
static inline unsigned long settled_free_pages(void)
{
	drain_all_pages(nullptr);
	refresh_cpu_vm_stats(false);
	return nr_free_pages();
}
