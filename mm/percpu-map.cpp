// SPDX-License-Identifier: GPL-2.0
/*
 * The area map of one per-CPU chunk: finding, marking and releasing areas
 * in the allocation and boundary bitmaps, and the chunk's largest-free-run
 * hint that decides which slot list the chunk sits on.
 */
#include <tarvo/kernel.h>
#include <tarvo/bitmap.h>
#include <tarvo/find.h>
#include <tarvo/bitops.h>
#include <tarvo/log2.h>
#include "percpu-internal.h"

int pcpu_unit_pages, pcpu_unit_size, pcpu_nr_slots, pcpu_free_slot;
struct list_head *pcpu_chunk_lists;
struct pcpu_chunk *pcpu_reserved_chunk;

int pcpu_size_to_slot(int size)
{
	if (size == pcpu_unit_size)
		return pcpu_free_slot;
	return max(fls(size) - 3, 1);
}

int pcpu_chunk_slot(const struct pcpu_chunk *chunk)
{
	const struct pcpu_block_md *md = &chunk->chunk_md;
	if (chunk->free_bytes < 4 || md->contig_hint == 0)
		return 0;
	return pcpu_size_to_slot(md->contig_hint * 4);
}

static void pcpu_init_md_block(struct pcpu_block_md *md, int nr_bits)
{
	md->scan_hint = 0;
	md->scan_hint_start = 0;
	md->contig_hint = nr_bits;
	md->contig_hint_start = 0;
	md->left_free = nr_bits;
	md->right_free = nr_bits;
	md->first_free = 0;
	md->nr_bits = nr_bits;
}

void pcpu_init_md_blocks(struct pcpu_chunk *chunk)
{
	pcpu_init_md_block(&chunk->chunk_md, pcpu_chunk_map_bits(chunk));
	for (int i = 0; i < chunk->nr_pages; i++)
		pcpu_init_md_block(&chunk->md_blocks[i], PCPU_BITMAP_BLOCK_BITS);
}

/* Free run [start, end) found by a scan: the best-aligned longest run wins. */
static void pcpu_block_update(struct pcpu_block_md *md, int start, int end)
{
	int contig = end - start;
	md->first_free = min(md->first_free, start);
	if (start == 0)
		md->left_free = contig;
	if (end == md->nr_bits)
		md->right_free = contig;
	if (contig > md->contig_hint ||
	    (contig == md->contig_hint && md->contig_hint_start && (!start || __ffs(start) > __ffs(md->contig_hint_start)))) {
		md->contig_hint_start = start;
		md->contig_hint = contig;
	}
}

/* Recompute the chunk-level hint from the allocation map. */
void pcpu_chunk_refresh_hint(struct pcpu_chunk *chunk)
{
	struct pcpu_block_md *md = &chunk->chunk_md;
	int bits = pcpu_chunk_map_bits(chunk);
	md->scan_hint = 0;
	md->contig_hint = 0;
	md->contig_hint_start = 0;
	md->left_free = 0;
	md->right_free = 0;
	md->first_free = bits;
	unsigned long rs = find_next_zero_bit(chunk->alloc_map, bits, 0);
	while (rs < (unsigned long)bits) {
		unsigned long re = find_next_bit(chunk->alloc_map, bits, rs);
		pcpu_block_update(md, (int)rs, (int)re);
		rs = find_next_zero_bit(chunk->alloc_map, bits, re);
	}
}

int pcpu_find_block_fit(struct pcpu_chunk *chunk, int alloc_bits, size_t align)
{
	struct pcpu_block_md *md = &chunk->chunk_md;
	int pad = (int)(ALIGN((size_t)md->contig_hint_start, align) - md->contig_hint_start);
	if (pad + alloc_bits > md->contig_hint)
		return -1;
	return md->first_free;
}

int pcpu_alloc_area(struct pcpu_chunk *chunk, int alloc_bits, size_t align, int start)
{
	int bits = pcpu_chunk_map_bits(chunk);
	int oslot = pcpu_chunk_slot(chunk);
	unsigned long mask = align ? align - 1 : 0;
	unsigned long bit = bitmap_find_next_zero_area(chunk->alloc_map, bits, start, alloc_bits, mask);
	if (bit >= (unsigned long)bits)
		return -1;
	pcpu_mark_area(chunk, (int)bit, alloc_bits);
	pcpu_chunk_relocate(chunk, oslot);
	return (int)bit * 4;
}

void pcpu_mark_area(struct pcpu_chunk *chunk, int start, int alloc_bits)
{
	bitmap_set(chunk->alloc_map, start, alloc_bits);
	__set_bit(start, chunk->bound_map);
	if (alloc_bits > 1)
		bitmap_clear(chunk->bound_map, start + 1, alloc_bits - 1);
	__set_bit(start + alloc_bits, chunk->bound_map);
	chunk->free_bytes -= alloc_bits * 4;
	pcpu_chunk_refresh_hint(chunk);
}

int pcpu_free_area(struct pcpu_chunk *chunk, int off)
{
	int bits = pcpu_chunk_map_bits(chunk);
	int oslot = pcpu_chunk_slot(chunk);
	int bit_off = off / 4;
	if (off < 0 || off % 4 || bit_off >= bits || !test_bit(bit_off, chunk->alloc_map) ||
	    !test_bit(bit_off, chunk->bound_map))
		return 0;
	int end = (int)find_next_bit(chunk->bound_map, bits + 1, bit_off + 1);
	int n = end - bit_off;
	bitmap_clear(chunk->alloc_map, bit_off, n);
	chunk->free_bytes += n * 4;
	pcpu_chunk_refresh_hint(chunk);
	pcpu_chunk_relocate(chunk, oslot);
	return n * 4;
}

static void __pcpu_chunk_move(struct pcpu_chunk *chunk, int slot, bool move_front)
{
	if (chunk == pcpu_reserved_chunk || !pcpu_chunk_lists)
		return;
	if (move_front)
		list_move(&chunk->list, &pcpu_chunk_lists[slot]);
	else
		list_move_tail(&chunk->list, &pcpu_chunk_lists[slot]);
}

void pcpu_chunk_relocate(struct pcpu_chunk *chunk, int oslot)
{
	int nslot = pcpu_chunk_slot(chunk);
	if (chunk->free_bytes == pcpu_unit_size)
		nslot = pcpu_free_slot;
	if (chunk->isolated || nslot == oslot)
		return;
	__pcpu_chunk_move(chunk, nslot, oslot < nslot);
}
