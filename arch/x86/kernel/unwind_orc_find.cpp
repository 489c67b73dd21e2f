// SPDX-License-Identifier: GPL-2.0
/*
 * Searching the unwind tables: the binary search over the sorted addresses
 * and the per-block index ranges that narrow it.
 */
#include "arch/x86/include/asm/orc_types.h"

static inline unsigned long orc_ip(const int *ip)
{
	return (unsigned long)ip + *ip;
}

struct orc_entry *__orc_find(int *ip_table, struct orc_entry *u_table, unsigned int num_entries, unsigned long ip)
{
	int *first = ip_table;
	int *last = ip_table + num_entries - 1;
	int *mid, *found = first;

	if (!num_entries)
		return nullptr;

	while (first <= last) {
		mid = first + ((last - first) / 2);
		if (orc_ip(mid) <= ip) {
			found = mid;
			first = mid + 1;
		} else {
			last = mid - 1;
		}
	}
	return u_table + (found - ip_table);
}

bool orc_fill_lookup(int *ip_table, struct orc_entry *u_table, unsigned int num_entries, unsigned long text_start,
		     unsigned long text_end, unsigned int *lookup, unsigned int blocks)
{
	struct orc_entry *orc;

	if (!blocks)
		return false;
	for (unsigned int i = 0; i < blocks - 1; i++) {
		orc = __orc_find(ip_table, u_table, num_entries, text_start + (unsigned long)LOOKUP_BLOCK_SIZE * i);
		if (!orc)
			return false;
		lookup[i] = (unsigned int)(orc - u_table);
	}
	orc = __orc_find(ip_table, u_table, num_entries, text_end);
	if (!orc)
		return false;
	lookup[blocks - 1] = (unsigned int)(orc - u_table);
	return true;
}

enum orc_block_result orc_block_range(const unsigned int *lookup, unsigned int blocks, unsigned int num_entries,
				      unsigned long text_start, unsigned long ip, unsigned int *idx,
				      unsigned int *start, unsigned int *stop)
{
	*idx = (unsigned int)((ip - text_start) / LOOKUP_BLOCK_SIZE);
	if (*idx + 1 >= blocks)
		return ORC_BLOCK_BAD_INDEX;
	*start = lookup[*idx];
	*stop = lookup[*idx + 1] + 1;
	if (*start >= num_entries || *stop > num_entries)
		return ORC_BLOCK_BAD_VALUE;
	return ORC_BLOCK_OK;
}
