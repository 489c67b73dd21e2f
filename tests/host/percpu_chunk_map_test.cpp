// SPDX-License-Identifier: GPL-2.0
/* The per-CPU chunk area map against a bitmap model. */
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>
#include "tests/host/host_layer.h"
#include <tarvo/kernel.h>
#include <tarvo/bitmap.h>
#include <tarvo/slab.h>
#include "mm/percpu-internal.h"

namespace {

struct Chunk {
	pcpu_chunk *c;
	std::vector<unsigned long> amap, bmap;
	std::vector<pcpu_block_md> mds;
	explicit Chunk(int pages)
	{
		c = (pcpu_chunk *)calloc(1, sizeof(pcpu_chunk) + sizeof(long) * 2);
		int bits = pages * PCPU_BITMAP_BLOCK_BITS;
		amap.assign(BITS_TO_LONGS(bits), 0);
		bmap.assign(BITS_TO_LONGS(bits + 1), 0);
		mds.resize(pages);
		INIT_LIST_HEAD(&c->list);
		c->alloc_map = amap.data();
		c->bound_map = bmap.data();
		c->md_blocks = mds.data();
		c->nr_pages = pages;
		c->free_bytes = pages * 4096;
		pcpu_unit_size = pages * 4096;
		pcpu_chunk_lists = nullptr;
		pcpu_init_md_blocks(c);
	}
	~Chunk() { free(c); }
};

/* The model: one flag per granule; an area is found lowest first. */
int model_fit(const std::vector<bool> &used, int bits, int align)
{
	for (int s = 0; s + bits <= (int)used.size(); s += align) {
		bool ok = true;
		for (int i = s; i < s + bits; i++)
			if (used[i]) {
				ok = false;
				break;
			}
		if (ok)
			return s;
	}
	return -1;
}

int model_contig(const std::vector<bool> &used)
{
	int best = 0, run = 0;
	for (bool u : used) {
		run = u ? 0 : run + 1;
		best = max(best, run);
	}
	return best;
}

TEST(PercpuChunkMap, AreasMatchTheBitmapModel)
{
	Chunk ch(4);
	std::vector<bool> used(4 * PCPU_BITMAP_BLOCK_BITS);
	std::map<int, int> live;	/* bit offset -> bits */
	std::mt19937 rnd(11);
	for (int step = 0; step < 3000; step++) {
		if (rnd() % 3 || live.empty()) {
			int bits = 1 + rnd() % 200, align = 1 << (rnd() % 5);
			int want = model_fit(used, bits, align);
			const pcpu_block_md &md = ch.c->chunk_md;
			int start = pcpu_find_block_fit(ch.c, bits, align);
			if (start < 0) {
				/* Only the largest run is tried: it must not fit aligned. */
				ASSERT_GT(ALIGN(md.contig_hint_start, align) - md.contig_hint_start + bits, md.contig_hint);
				continue;
			}
			int off = pcpu_alloc_area(ch.c, bits, align, start);
			ASSERT_EQ(off < 0 ? -1 : off / 4, want) << "step " << step;
			if (want < 0)
				continue;
			for (int i = want; i < want + bits; i++)
				used[i] = true;
			live[want] = bits;
		} else {
			auto it = std::next(live.begin(), rnd() % live.size());
			EXPECT_EQ(pcpu_free_area(ch.c, it->first * 4), it->second * 4);
			for (int i = it->first; i < it->first + it->second; i++)
				used[i] = false;
			live.erase(it);
		}
		int free_bits = 0;
		for (bool u : used)
			free_bits += !u;
		ASSERT_EQ(ch.c->free_bytes, free_bits * 4);
		ASSERT_EQ(ch.c->chunk_md.contig_hint, model_contig(used));
	}
}

TEST(PercpuChunkMap, FreeingWhatWasNotAllocatedChangesNothing)
{
	Chunk ch(1);
	int off = pcpu_alloc_area(ch.c, 10, 1, pcpu_find_block_fit(ch.c, 10, 1));
	ASSERT_EQ(off, 0);
	EXPECT_EQ(pcpu_free_area(ch.c, 4), 0);	/* inside, not a start */
	EXPECT_EQ(pcpu_free_area(ch.c, 400), 0);	/* never allocated */
	EXPECT_EQ(pcpu_free_area(ch.c, 2), 0);	/* not a granule */
	EXPECT_EQ(pcpu_free_area(ch.c, 1 << 20), 0);	/* beyond the chunk */
	EXPECT_EQ(ch.c->free_bytes, 4096 - 40);
	EXPECT_EQ(pcpu_free_area(ch.c, 0), 40);
	EXPECT_EQ(pcpu_free_area(ch.c, 0), 0);	/* twice */
	EXPECT_EQ(ch.c->free_bytes, 4096);
}

TEST(PercpuChunkMap, SlotsFollowTheLargestFreeRun)
{
	pcpu_unit_size = 32768;
	pcpu_free_slot = 12 + 2;
	EXPECT_EQ(pcpu_size_to_slot(4), 1);
	EXPECT_EQ(pcpu_size_to_slot(32), 3);
	EXPECT_EQ(pcpu_size_to_slot(4096), 10);
	EXPECT_EQ(pcpu_size_to_slot(32768), pcpu_free_slot);
}

} // namespace
