// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <vector>
#include "tests/host/host_layer.h"
#include "tests/host/host_pages.h"

#include <tarvo/scatterlist.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>

namespace {

class Sg : public ::testing::Test {
protected:
	void SetUp() override
	{
		host_reset_state();
		pages_before = host_pages_in_use();
	}
	void TearDown() override
	{
		host_fail_page_alloc_after(-1);
		EXPECT_EQ(host_pages_in_use(), pages_before) << "pages leaked";
	}
	long pages_before;
};

/* Walks a list by sg_next, counting data entries and chain hops. */
struct Walk {
	int entries = 0, chains = 0;
	std::vector<unsigned> lengths;
};

Walk walk(struct scatterlist *sg)
{
	Walk w;
	for (; sg; sg = sg_next(sg)) {
		w.entries++;
		w.lengths.push_back(sg->length);
		if (!sg_is_last(sg) && sg_is_chain(sg + 1))
			w.chains++;
	}
	return w;
}

TEST_F(Sg, tables_chain_full_page_arrays)
{
	struct Case {
		unsigned nents;
		int chains;
		long pages; /* full arrays are whole pages */
	};
	static const Case cases[] = {
		{ 1, 0, 0 }, { 127, 0, 0 }, { 128, 0, 1 }, { 129, 1, 1 }, { 254, 1, 1 }, { 255, 1, 2 }, { 256, 2, 2 },
		{ 1000, 7, 7 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.nents);
		struct sg_table t;
		ASSERT_EQ(sg_alloc_table(&t, c.nents, GFP_KERNEL), 0);
		EXPECT_EQ(t.orig_nents, c.nents);
		EXPECT_EQ(t.nents, c.nents);
		EXPECT_EQ(host_pages_in_use() - pages_before, c.pages);
		Walk w = walk(t.sgl);
		EXPECT_EQ(w.entries, (int)c.nents);
		EXPECT_EQ(w.chains, c.chains);
		EXPECT_EQ(sg_nents(t.sgl), (int)c.nents);
		struct scatterlist *last = sg_last(t.sgl, c.nents);
		EXPECT_TRUE(sg_is_last(last));
		if (c.nents == 129) {
			/* 127 data entries and a chain slot, then 2 entries. */
			EXPECT_TRUE(sg_is_chain(&t.sgl[127]));
			EXPECT_EQ(sg_chain_ptr(&t.sgl[127]) + 1, last);
		}
		sg_free_table(&t);
		EXPECT_EQ(t.sgl, nullptr);
		EXPECT_EQ(host_pages_in_use(), pages_before);
	}
	struct sg_table t;
	EXPECT_EQ(sg_alloc_table(&t, 0, GFP_KERNEL), -EINVAL);
}

TEST_F(Sg, failed_table_allocation_releases_what_was_built)
{
	/* The first page-sized array succeeds, the second fails. */
	struct sg_table t;
	host_fail_page_alloc_after(1);
	EXPECT_EQ(sg_alloc_table(&t, 300, GFP_KERNEL), -ENOMEM);
	EXPECT_EQ(t.sgl, nullptr);
	EXPECT_EQ(host_pages_in_use(), pages_before);
}

TEST_F(Sg, a_failed_second_array_still_frees_the_first_at_its_size)
{
	/* The page-sized first array is built, the 73-entry one fails: the
	 * free walk must still see a full first array. */
	struct sg_table t;
	host_fail_kmalloc(0, 1);
	EXPECT_EQ(sg_alloc_table(&t, 200, GFP_KERNEL), -ENOMEM);
	host_fail_kmalloc(0, 0);
	EXPECT_EQ(t.sgl, nullptr);
	EXPECT_EQ(host_pages_in_use(), pages_before);

	/* Without freeing, the counts describe what was allocated. */
	host_fail_kmalloc(0, 1);
	EXPECT_EQ(__sg_alloc_table(&t, 200, SG_MAX_SINGLE_ALLOC, nullptr, 0, GFP_KERNEL, sg_kmalloc), -ENOMEM);
	host_fail_kmalloc(0, 0);
	EXPECT_EQ(t.orig_nents, 128u);
	EXPECT_EQ(t.nents, 128u);
	sg_free_table(&t);
}

TEST_F(Sg, hand_chained_arrays_walk_as_one_list)
{
	struct scatterlist a[4], b[3];
	sg_init_table(a, 4);
	sg_init_table(b, 3);
	sg_chain(a, 4, b);
	for (int k = 0; k < 3; k++)
		a[k].length = 100 + k;
	for (int k = 0; k < 3; k++)
		b[k].length = 200 + k;
	Walk w = walk(a);
	EXPECT_EQ(w.entries, 6);
	EXPECT_EQ(w.lengths, (std::vector<unsigned>{ 100, 101, 102, 200, 201, 202 }));
	EXPECT_EQ(sg_last(a, 6), &b[2]);
	EXPECT_EQ(sg_next(&a[2]), &b[0]);
	EXPECT_EQ(sg_next(&b[2]), nullptr);
}

TEST_F(Sg, entries_needed_for_a_length)
{
	struct scatterlist sg[2];
	sg_init_table(sg, 2);
	sg[0].length = 100;
	sg[1].length = 200;
	struct {
		u64 len;
		int want;
	} cases[] = { { 0, 0 }, { 1, 1 }, { 100, 1 }, { 101, 2 }, { 300, 2 }, { 301, -EINVAL } };
	for (auto &c : cases)
		EXPECT_EQ(sg_nents_for_len(sg, c.len), c.want) << c.len;
	EXPECT_EQ(sg_nents_for_len(nullptr, 1), -EINVAL);
}

TEST_F(Sg, last_entry_must_be_marked)
{
	struct scatterlist sg[3];
	sg_init_table(sg, 3);
	EXPECT_DEATH(sg_last(sg, 2), "kernel BUG");
	EXPECT_DEATH(sg_last(sg, 0), "kernel BUG");
}

std::vector<struct page *> frames(std::initializer_list<unsigned long> pfns)
{
	std::vector<struct page *> v;
	for (unsigned long pfn : pfns)
		v.push_back(pfn_to_page(pfn));
	return v;
}

TEST_F(Sg, contiguous_pages_merge_up_to_the_segment_limit)
{
	auto pages = frames({ 10, 11, 12, 20 });
	struct sg_table t;
	ASSERT_EQ(sg_alloc_table_from_pages_segment(&t, pages.data(), 4, 0, 4 * 4096, 8192, GFP_KERNEL), 0);
	Walk w = walk(t.sgl);
	EXPECT_EQ(w.lengths, (std::vector<unsigned>{ 8192, 4096, 4096 }));
	EXPECT_EQ(t.orig_nents, 3u);
	EXPECT_EQ(sg_page(&t.sgl[2]), pfn_to_page(20));
	sg_free_table(&t);

	/* Offset into the first page, size short of the last; a limit that is
	 * not page-aligned rounds down. */
	ASSERT_EQ(sg_alloc_table_from_pages_segment(&t, pages.data(), 4, 100, 4 * 4096 - 300, 0xffffffffu,
						    GFP_KERNEL),
		  0);
	w = walk(t.sgl);
	EXPECT_EQ(w.lengths, (std::vector<unsigned>{ 3 * 4096 - 100, 4096 - 200 }));
	EXPECT_EQ(t.sgl[0].offset, 100u);
	EXPECT_EQ(t.sgl[1].offset, 0u);
	sg_free_table(&t);

	EXPECT_EQ(sg_alloc_table_from_pages_segment(&t, pages.data(), 4, 0, 4096, 4095, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(host_warn_count(), 1);
}

TEST_F(Sg, appending_extends_the_last_entry_then_adds_entries)
{
	struct sg_append_table app = {};
	auto first = frames({ 30, 31 });
	ASSERT_EQ(sg_alloc_append_table_from_pages(&app, first.data(), 2, 0, 8192, 65536, 3, GFP_KERNEL), 0);
	EXPECT_EQ(app.sgt.orig_nents, 1u);
	EXPECT_FALSE(sg_is_last(app.prv));

	/* Continues frame 31, then a jump. */
	auto more = frames({ 32, 40, 41 });
	ASSERT_EQ(sg_alloc_append_table_from_pages(&app, more.data(), 3, 0, 3 * 4096, 65536, 0, GFP_KERNEL), 0);
	Walk w = walk(app.sgt.sgl);
	EXPECT_EQ(w.lengths, (std::vector<unsigned>{ 3 * 4096, 2 * 4096 }));
	EXPECT_TRUE(sg_is_last(app.prv));
	EXPECT_EQ(app.sgt.orig_nents, 2u);

	/* An offset makes no sense in the middle of a list. */
	struct sg_append_table app2 = {};
	ASSERT_EQ(sg_alloc_append_table_from_pages(&app2, first.data(), 1, 0, 4096, 65536, 1, GFP_KERNEL), 0);
	EXPECT_EQ(sg_alloc_append_table_from_pages(&app2, more.data(), 1, 8, 4096, 65536, 0, GFP_KERNEL), -EINVAL);
	EXPECT_EQ(host_warn_count(), 1);
	sg_free_append_table(&app2);
	sg_free_append_table(&app);
}

TEST_F(Sg, many_scattered_pages_build_a_chained_table)
{
	std::vector<struct page *> pages;
	for (unsigned long pfn = 0; pfn < 300; pfn++)
		pages.push_back(pfn_to_page(pfn * 2)); /* nothing merges */
	struct sg_table t;
	ASSERT_EQ(sg_alloc_table_from_pages_segment(&t, pages.data(), 300, 0, 300 * 4096, 1 << 20, GFP_KERNEL), 0);
	EXPECT_EQ(t.orig_nents, 300u);
	Walk w = walk(t.sgl);
	EXPECT_EQ(w.entries, 300);
	EXPECT_EQ(w.chains, 2);
	EXPECT_EQ(host_warn_count(), 0);
	sg_free_table(&t);
}

TEST_F(Sg, whole_buffer_lists)
{
	unsigned int nent = 0;
	struct scatterlist *sgl = sgl_alloc(10000, GFP_KERNEL, &nent);
	ASSERT_NE(sgl, nullptr);
	EXPECT_EQ(nent, 3u);
	EXPECT_EQ(walk(sgl).lengths, (std::vector<unsigned>{ 4096, 4096, 1808 }));
	EXPECT_EQ(host_pages_in_use() - pages_before, 3);
	sgl_free(sgl);

	sgl = sgl_alloc_order(10000, 1, true, GFP_KERNEL, &nent);
	ASSERT_NE(sgl, nullptr);
	EXPECT_EQ(nent, 2u);
	EXPECT_EQ(sg_nents(sgl), 3); /* a spare slot for the caller's chain */
	EXPECT_EQ(sgl[2].length, 0u);
	sgl_free_order(sgl, 1);

	EXPECT_EQ(sgl_alloc(1ULL << 32, GFP_KERNEL, &nent), nullptr);
	EXPECT_EQ(sgl_alloc(0, GFP_KERNEL, &nent), nullptr);

	/* A page allocation failing half-way frees what was placed. */
	host_fail_page_alloc_after(2);
	EXPECT_EQ(sgl_alloc(5 * 4096, GFP_KERNEL, &nent), nullptr);
	EXPECT_EQ(host_pages_in_use(), pages_before);
}

/* Entries at odd offsets, one reaching past its first page. */
struct Layout {
	struct page *pg;
	char *base;
	struct scatterlist sg[3];
	Layout()
	{
		pg = alloc_pages(__GFP_COMP, 2);
		base = (char *)page_address(pg);
		memset(base, 0, 4 * 4096);
		sg_init_table(sg, 3);
		sg_set_page(&sg[0], pg, 100, 4000);	/* 96 + 4 across a page boundary */
		sg_set_page(&sg[1], pg, 5000, 5000);	/* offset beyond the first page */
		sg_set_page(&sg[2], pg, 10, 16000);
	}
	~Layout() { __free_pages(pg, 2); }
};

TEST_F(Sg, copies_between_a_list_and_a_buffer)
{
	Layout l;
	std::vector<char> src(5110), back(5110);
	for (size_t k = 0; k < src.size(); k++)
		src[k] = (char)(k * 13 + 5);
	EXPECT_EQ(sg_copy_from_buffer(l.sg, 3, src.data(), src.size()), 5110u);
	EXPECT_EQ(memcmp(l.base + 4000, src.data(), 100), 0);
	EXPECT_EQ(memcmp(l.base + 5000, src.data() + 100, 5000), 0);
	EXPECT_EQ(memcmp(l.base + 16000, src.data() + 5100, 10), 0);
	EXPECT_EQ(sg_copy_to_buffer(l.sg, 3, back.data(), back.size()), 5110u);
	EXPECT_EQ(back, src);

	/* Partial and skipped copies. */
	char part[50];
	EXPECT_EQ(sg_pcopy_to_buffer(l.sg, 3, part, sizeof(part), 90), 50u);
	EXPECT_EQ(memcmp(part, src.data() + 90, 50), 0);
	EXPECT_EQ(sg_pcopy_to_buffer(l.sg, 3, part, sizeof(part), 5105), 5u);
	EXPECT_EQ(sg_pcopy_to_buffer(l.sg, 3, part, sizeof(part), 5110), 0u);
	EXPECT_EQ(sg_pcopy_to_buffer(l.sg, 3, part, sizeof(part), 6000), 0u);
	EXPECT_EQ(sg_pcopy_from_buffer(l.sg, 3, "abc", 3, 99), 3u);
	EXPECT_EQ(l.base[4099], 'a');
	EXPECT_EQ(l.base[5000], 'b');
	EXPECT_EQ(sg_zero_buffer(l.sg, 3, 1000, 50), 1000u);
	EXPECT_EQ(l.base[4049], src[49]);
	EXPECT_EQ(l.base[4050], 0);
	EXPECT_EQ(l.base[5949], 0);
	/* One entry over a linearly mapped buffer. */
	struct scatterlist one;
	sg_init_one(&one, l.base + 4100, 50);
	EXPECT_EQ(sg_page(&one), l.pg + 1);
	EXPECT_EQ(one.offset, 4u);
	EXPECT_TRUE(sg_is_last(&one));
	EXPECT_EQ(sg_virt(&one), l.base + 4100);
	EXPECT_EQ(sg_copy_to_buffer(&one, 1, part, sizeof(part)), 50u);
	/* Fewer entries than the list holds. */
	EXPECT_EQ(sg_copy_to_buffer(l.sg, 1, back.data(), back.size()), 100u);
	EXPECT_EQ(host_warn_count(), 0);
}

TEST_F(Sg, mapping_iterator_pieces_stay_within_a_page)
{
	Layout l;
	struct sg_mapping_iter m;
	std::vector<size_t> pieces;
	sg_miter_start(&m, l.sg, 3, SG_MITER_FROM_SG);
	while (sg_miter_next(&m)) {
		pieces.push_back(m.length);
		EXPECT_LE(((uintptr_t)m.addr & 4095) + m.length, 4096u);
	}
	sg_miter_stop(&m);
	EXPECT_EQ(pieces, (std::vector<size_t>{ 96, 4, 3192, 1808, 10 }));

	/* Consuming less leaves the rest for the next step. */
	sg_miter_start(&m, l.sg, 3, SG_MITER_ATOMIC | SG_MITER_TO_SG);
	ASSERT_TRUE(sg_miter_next(&m));
	m.consumed = 10;
	ASSERT_TRUE(sg_miter_next(&m));
	EXPECT_EQ(m.length, 86u);
	EXPECT_EQ((char *)m.addr, l.base + 4010);
	EXPECT_TRUE(sg_miter_skip(&m, 100));
	ASSERT_TRUE(sg_miter_next(&m));
	EXPECT_EQ((char *)m.addr, l.base + 5096); /* 4 more of entry 0, 96 of entry 1 */
	sg_miter_stop(&m);
	EXPECT_FALSE(sg_miter_skip(&m, 1 << 20));

	sg_miter_start(&m, l.sg, 3, 0);
	EXPECT_EQ(host_warn_count(), 1);
}

TEST_F(Sg, page_iterator_visits_every_page_of_every_entry)
{
	Layout l;
	struct sg_page_iter it;
	std::vector<long> idx;
	for_each_sg_page(l.sg, &it, 3, 0)
		idx.push_back(sg_page_iter_page(&it) - l.pg);
	/* Pages are counted from each entry's page, its offset included. */
	EXPECT_EQ(idx, (std::vector<long>{ 0, 1, 0, 1, 2, 0, 1, 2, 3 }));
	idx.clear();
	for_each_sg_page(l.sg, &it, 3, 1)
		idx.push_back(sg_page_iter_page(&it) - l.pg);
	EXPECT_EQ(idx, (std::vector<long>{ 1, 0, 1, 2, 0, 1, 2, 3 }));
	idx.clear();
	for_each_sg_page(l.sg, &it, 2, 0)
		idx.push_back(sg_page_iter_page(&it) - l.pg);
	EXPECT_EQ(idx.size(), 5u);

	/* The DMA walk counts the mapped lengths. */
	struct scatterlist d[2];
	sg_init_table(d, 2);
	sg_set_page(&d[0], l.pg, 100, 0);
	d[0].dma_length = 8193;
	d[1].dma_length = 0;
	struct sg_dma_page_iter dit;
	int n = 0;
	for_each_sg_dma_page(d, &dit, 2, 0)
		n++;
	EXPECT_EQ(n, 3);
}

class SgPool : public Sg {
protected:
	static void SetUpTestSuite() { ASSERT_EQ(sg_pool_init(), 0); }
};

TEST_F(SgPool, arrays_come_from_the_pool_of_the_next_power_of_two)
{
	long objs = host_cache_objects_in_use();
	for (unsigned n : { 1u, 8u, 9u, 16u, 17u, 33u, 65u, 128u }) {
		struct scatterlist *sgl = sg_pool_alloc(n, GFP_ATOMIC);
		ASSERT_NE(sgl, nullptr);
		unsigned cap = n <= 8 ? 8 : 1u << (32 - __builtin_clz(n - 1));
		/* The whole pool object is usable: the sanitizer build catches
		 * an array from too small a pool. */
		memset(sgl, 0x5a, cap * sizeof(struct scatterlist));
		sg_pool_free(sgl, n);
	}
	EXPECT_EQ(host_cache_objects_in_use(), objs);
	EXPECT_DEATH(sg_pool_alloc(129, GFP_ATOMIC), "kernel BUG");
}

TEST_F(SgPool, chained_tables_use_the_first_chunk_and_pool_arrays)
{
	long objs = host_cache_objects_in_use();
	struct scatterlist first[4];
	struct sg_table t;

	/* Fits the caller's chunk: nothing allocated. */
	t.sgl = first;
	ASSERT_EQ(sg_alloc_table_chained(&t, 3, first, 4), 0);
	EXPECT_EQ(t.sgl, first);
	EXPECT_EQ(t.orig_nents, 3u);
	EXPECT_TRUE(sg_is_last(&first[2]));
	EXPECT_EQ(host_cache_objects_in_use(), objs);
	sg_free_table_chained(&t, 4);

	/* Spills over: three entries of the chunk, then a chain. */
	ASSERT_EQ(sg_alloc_table_chained(&t, 300, first, 4), 0);
	EXPECT_EQ(t.sgl, first);
	EXPECT_EQ(walk(t.sgl).entries, 300);
	EXPECT_TRUE(sg_is_chain(&first[3]));
	sg_free_table_chained(&t, 4);
	EXPECT_EQ(host_cache_objects_in_use(), objs);

	/* A chunk of one entry is ignored. */
	ASSERT_EQ(sg_alloc_table_chained(&t, 20, first, 1), 0);
	EXPECT_NE(t.sgl, first);
	EXPECT_EQ(walk(t.sgl).entries, 20);
	sg_free_table_chained(&t, 1);
	EXPECT_EQ(host_cache_objects_in_use(), objs);
}

} // namespace
