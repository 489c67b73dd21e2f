/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Inside one per-CPU chunk: offsets count 4-byte granules ("bits"). The
 * allocation map marks allocated granules; the boundary map marks where an
 * area starts and the granule just after it ends, so freeing needs only the
 * start. Chunk placement by largest free run is kept in slot lists.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>

#define PCPU_BITMAP_BLOCK_SIZE 4096
#define PCPU_BITMAP_BLOCK_BITS (PCPU_BITMAP_BLOCK_SIZE / 4)

struct pcpu_block_md {
	int scan_hint;
	int scan_hint_start;
	int contig_hint;
	int contig_hint_start;
	int left_free;
	int right_free;
	int first_free;
	int nr_bits;
};

struct pcpu_chunk {
	struct list_head list;
	int free_bytes;
	struct pcpu_block_md chunk_md;
	void *base_addr;
	unsigned long *alloc_map;
	unsigned long *bound_map;
	struct pcpu_block_md *md_blocks;
	void *data;
	bool immutable;
	bool isolated;
	int start_offset;
	int end_offset;
	int nr_pages;
	int nr_populated;
	int nr_empty_pop_pages;
	struct list_head dyn_list;
	unsigned long populated[];
};

static inline int pcpu_chunk_map_bits(const struct pcpu_chunk *chunk)
{
	return chunk->nr_pages * PCPU_BITMAP_BLOCK_BITS;
}

/* Slot of a free run of `size` bytes; the unit size maps to the free slot. */
int pcpu_size_to_slot(int size);
int pcpu_chunk_slot(const struct pcpu_chunk *chunk);

void pcpu_init_md_blocks(struct pcpu_chunk *chunk);
void pcpu_chunk_refresh_hint(struct pcpu_chunk *chunk);
/* Byte offset of a new area of alloc_bits granules aligned to align
 * granules, or -1. */
int pcpu_find_block_fit(struct pcpu_chunk *chunk, int alloc_bits, size_t align);
int pcpu_alloc_area(struct pcpu_chunk *chunk, int alloc_bits, size_t align, int start);
/* Bytes freed by releasing the area that starts at byte offset off. */
int pcpu_free_area(struct pcpu_chunk *chunk, int off);
/* Mark [start, start + bits) allocated as one area (the hidden edges of the
 * first chunk). */
void pcpu_mark_area(struct pcpu_chunk *chunk, int start, int bits);

/* Set up by the first chunk; the chunk layer reads them. */
extern int pcpu_unit_pages, pcpu_unit_size, pcpu_nr_slots, pcpu_free_slot;
extern struct list_head *pcpu_chunk_lists;
extern struct pcpu_chunk *pcpu_reserved_chunk;
void pcpu_chunk_relocate(struct pcpu_chunk *chunk, int oslot);
/* The chunk that holds a per-CPU pointer's area, or NULL. */

/* The chunk that holds a per-CPU pointer's area, or NULL. */
struct pcpu_chunk *pcpu_ptr_chunk(void *ptr);
