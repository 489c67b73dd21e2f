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

/* The rightmost entry at or below ip; the first one if none is. */
struct orc_entry *__orc_find(int *ip_table, struct orc_entry *u_table, unsigned int num_entries, unsigned long ip);

/* Fills lookup[0 .. blocks - 1]: entry i holds the index of the entry that
 * covers text_start + i * LOOKUP_BLOCK_SIZE, the last one that of text_end.
 * False if an address has no entry. */
bool orc_fill_lookup(int *ip_table, struct orc_entry *u_table, unsigned int num_entries, unsigned long text_start,
		     unsigned long text_end, unsigned int *lookup, unsigned int blocks);

enum orc_block_result { ORC_BLOCK_OK, ORC_BLOCK_BAD_INDEX, ORC_BLOCK_BAD_VALUE };

/* The range [*start, *stop) of entries to search for ip in text; *idx is
 * its block. */
enum orc_block_result orc_block_range(const unsigned int *lookup, unsigned int blocks, unsigned int num_entries,
				      unsigned long text_start, unsigned long ip, unsigned int *idx,
				      unsigned int *start, unsigned int *stop);
