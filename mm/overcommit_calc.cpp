// SPDX-License-Identifier: GPL-2.0
/* Commit limits and counter batches: plain arithmetic on the settings. */
#include <tarvo/kernel.h>
#include <tarvo/mman.h>
#include <tarvo/mm_types.h>

unsigned long commit_limit_pages(unsigned long ram_pages, unsigned long hugetlb_pages, unsigned long swap_pages,
				 int ratio, unsigned long kbytes)
{
	unsigned long allowed;
	if (kbytes)
		allowed = kbytes >> (PAGE_SHIFT - 10);
	else
		allowed = (ram_pages - min(hugetlb_pages, ram_pages)) * (unsigned long)max(ratio, 0) / 100;
	return allowed + swap_pages;
}

long commit_allowed_pages(unsigned long limit, bool cap_sys_admin, bool has_mm, unsigned long mm_total_vm,
			  unsigned long admin_reserve_kbytes, unsigned long user_reserve_kbytes)
{
	long allowed = (long)limit;
	if (!cap_sys_admin)
		allowed -= (long)(admin_reserve_kbytes >> (PAGE_SHIFT - 10));
	if (has_mm) {
		unsigned long reserve = user_reserve_kbytes >> (PAGE_SHIFT - 10);
		allowed -= (long)min(mm_total_vm / 32, reserve);
	}
	return allowed;
}

s32 committed_as_batch(int policy, unsigned int nr_cpus, unsigned long ram_pages)
{
	if (!nr_cpus)
		nr_cpus = 1;
	s64 base = max(2 * (s64)nr_cpus, (s64)32);
	u64 per = ram_pages / nr_cpus;
	per = policy == OVERCOMMIT_NEVER ? per / 256 : per / 4;
	if (per > (u64)INT_MAX)
		per = INT_MAX;
	return (s32)max((s64)per, base);
}
