// SPDX-License-Identifier: GPL-2.0
/*
 * Pinning and faulting in user pages. No process has an address space yet,
 * so no user page can be found or made present: every request fails the
 * way a request for unmapped memory does.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm_types.h>

int get_user_pages_fast(unsigned long start, int nr_pages, unsigned int gup_flags, struct page **pages)
{
	return nr_pages > 0 ? -EFAULT : 0;
}

size_t fault_in_readable(const char __user *uaddr, size_t size)
{
	return size;
}

size_t fault_in_safe_writeable(const char __user *uaddr, size_t size)
{
	return size;
}
