/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The unwind tables' entries and their lookup: a sorted table of
 * self-relative instruction addresses, the parallel entries, and a table of
 * index ranges per 256-byte block of text. Builds hosted as well.
 */
#pragma once
#include <tarvo/types.h>

/* ORC entries: how to find the caller's stack pointer, frame base and
 * return address at each instruction. */
#define ORC_REG_UNDEFINED 0
#define ORC_REG_PREV_SP 1
#define ORC_REG_DX 2
#define ORC_REG_DI 3
#define ORC_REG_BP 4
#define ORC_REG_SP 5
#define ORC_REG_R10 6
#define ORC_REG_R13 7
#define ORC_REG_BP_INDIRECT 8
#define ORC_REG_SP_INDIRECT 9
#define ORC_REG_MAX 15

#define ORC_TYPE_CALL 0
#define ORC_TYPE_REGS 1
#define ORC_TYPE_REGS_PARTIAL 2

struct orc_entry {
	s16 sp_offset;
	s16 bp_offset;
	unsigned sp_reg : 4;
	unsigned bp_reg : 4;
	unsigned type : 2;
	unsigned end : 1;
	unsigned unused : 5;
} __attribute__((__packed__));
static_assert(sizeof(struct orc_entry) == 6);

#define LOOKUP_BLOCK_ORDER 8
#define LOOKUP_BLOCK_SIZE (1 << LOOKUP_BLOCK_ORDER)

static inline unsigned long orc_ip(const int *ip)
{
	return (unsigned long)ip + *ip;
}

/* The rightmost entry at or below ip; the first one if none is. */
static inline struct orc_entry *__orc_find(int *ip_table, struct orc_entry *u_table, unsigned int num_entries,
					   unsigned long ip)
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

/* Fills lookup[0 .. blocks - 1]: entry i holds the index of the entry that
 * covers text_start + i * LOOKUP_BLOCK_SIZE, the last one that of text_end.
 * False if an address has no entry. */
static inline bool orc_fill_lookup(int *ip_table, struct orc_entry *u_table, unsigned int num_entries,
				   unsigned long text_start, unsigned long text_end, unsigned int *lookup,
				   unsigned int blocks)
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

enum orc_block_result { ORC_BLOCK_OK, ORC_BLOCK_BAD_INDEX, ORC_BLOCK_BAD_VALUE };

/* The range [*start, *stop) of entries to search for ip in text; *idx is
 * its block. */
static inline enum orc_block_result orc_block_range(const unsigned int *lookup, unsigned int blocks,
						    unsigned int num_entries, unsigned long text_start,
						    unsigned long ip, unsigned int *idx, unsigned int *start,
						    unsigned int *stop)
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
