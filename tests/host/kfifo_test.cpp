// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"
#include "tests/host/host_pages.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/kfifo.h>
#include <tarvo/scatterlist.h>
#include <tarvo/mm_types.h>
#include <tarvo/string.h>

namespace {

class Kfifo : public ::testing::Test {
protected:
	void SetUp() override
	{
		host_reset_state();
		host_clear_faults();
	}
	void TearDown() override { host_clear_faults(); }
};

TEST_F(Kfifo, sizes_round_to_powers_of_two)
{
	struct __kfifo f;
	ASSERT_EQ(__kfifo_alloc(&f, 5, 4, GFP_KERNEL), 0);
	EXPECT_EQ(__kfifo_size(&f), 8u);
	EXPECT_EQ(f.esize, 4u);
	__kfifo_free(&f);
	EXPECT_EQ(f.data, nullptr);
	EXPECT_EQ(f.mask, 0u);
	ASSERT_EQ(__kfifo_alloc(&f, 8, 1, GFP_KERNEL), 0);
	EXPECT_EQ(__kfifo_size(&f), 8u);
	__kfifo_free(&f);

	for (unsigned n : { 0u, 1u }) {
		EXPECT_EQ(__kfifo_alloc(&f, n, 4, GFP_KERNEL), -EINVAL);
		EXPECT_EQ(f.data, nullptr);
		EXPECT_EQ(f.mask, 0u);
	}
	/* More elements than the counters can tell apart, or more bytes than
	 * a size can hold. */
	EXPECT_EQ(__kfifo_alloc(&f, 0x80000001u, 1, GFP_KERNEL), -ENOMEM);
	EXPECT_EQ(__kfifo_alloc(&f, 0x80000000u, (size_t)1 << 40, GFP_KERNEL), -ENOMEM);
	EXPECT_EQ(f.data, nullptr);

	host_fail_kmalloc(0, 1);
	EXPECT_EQ(__kfifo_alloc(&f, 16, 4, GFP_KERNEL), -ENOMEM);
	host_fail_kmalloc(0, 0);
	EXPECT_EQ(f.data, nullptr);
	EXPECT_EQ(f.mask, 0u);

	char buf[100];
	ASSERT_EQ(__kfifo_init(&f, buf, 100, 4), 0);
	EXPECT_EQ(__kfifo_size(&f), 16u);
	EXPECT_EQ(__kfifo_init(&f, buf, 7, 4), -EINVAL);
	EXPECT_EQ(__kfifo_init(&f, buf, 100, 0), -EINVAL);
}

TEST_F(Kfifo, a_run_that_crosses_the_end_continues_at_the_start)
{
	uint16_t buf[8] = {};
	struct __kfifo f;
	ASSERT_EQ(__kfifo_init(&f, buf, sizeof(buf), 2), 0);
	f.in = f.out = 5;
	const uint16_t src[6] = { 1, 2, 3, 4, 5, 6 };
	EXPECT_EQ(__kfifo_in(&f, src, 6), 6u);
	EXPECT_EQ((std::vector<uint16_t>(buf, buf + 8)), (std::vector<uint16_t>{ 4, 5, 6, 0, 0, 1, 2, 3 }));
	uint16_t out[8] = {};
	EXPECT_EQ(__kfifo_out_peek(&f, out, 8), 6u);
	EXPECT_EQ(__kfifo_len(&f), 6u);
	EXPECT_EQ(__kfifo_out(&f, out, 8), 6u);
	EXPECT_EQ(out[5], 6);
	EXPECT_TRUE(__kfifo_is_empty(&f));
}

TEST_F(Kfifo, counters_wrap_at_two_to_the_32)
{
	char buf[8];
	struct __kfifo f;
	ASSERT_EQ(__kfifo_init(&f, buf, 8, 1), 0);
	f.in = 0xfffffffeu;
	f.out = 0xfffffffbu;
	EXPECT_EQ(__kfifo_len(&f), 3u);
	EXPECT_EQ(__kfifo_in(&f, "abcdefgh", 8), 5u);
	EXPECT_TRUE(__kfifo_is_full(&f));
	EXPECT_EQ(f.in, 3u);
	EXPECT_EQ(__kfifo_in(&f, "x", 1), 0u);
}

/* Random element operations against a deque, across counter wrap-around,
 * with an element size that is not a power of two. */
TEST_F(Kfifo, element_fifo_matches_a_reference_queue)
{
	struct Elem {
		uint8_t b[3];
	};
	struct __kfifo f;
	ASSERT_EQ(__kfifo_alloc(&f, 13, sizeof(Elem), GFP_KERNEL), 0);
	ASSERT_EQ(__kfifo_size(&f), 16u);
	f.in = f.out = 0xffffffe0u;
	std::deque<Elem> model;
	std::mt19937 rng(2130);
	uint8_t next = 0;
	for (int op = 0; op < 20000; op++) {
		unsigned n = rng() % 20;
		Elem tmp[20];
		switch (rng() % 3) {
		case 0: {
			for (unsigned k = 0; k < n; k++)
				tmp[k] = Elem{ { next, (uint8_t)(next + 1), (uint8_t)(next + 2) } }, next++;
			unsigned want = n < 16 - model.size() ? n : 16 - model.size();
			ASSERT_EQ(__kfifo_in(&f, tmp, n), want);
			for (unsigned k = 0; k < want; k++)
				model.push_back(tmp[k]);
			break;
		}
		case 1:
		case 2: {
			bool peek = rng() % 2;
			unsigned want = n < model.size() ? n : model.size();
			unsigned got = peek ? __kfifo_out_peek(&f, tmp, n) : __kfifo_out(&f, tmp, n);
			ASSERT_EQ(got, want);
			for (unsigned k = 0; k < got; k++)
				ASSERT_EQ(memcmp(tmp[k].b, model[k].b, 3), 0) << "op " << op;
			if (!peek)
				model.erase(model.begin(), model.begin() + got);
			break;
		}
		}
		ASSERT_EQ(__kfifo_len(&f), model.size());
	}
	__kfifo_free(&f);
}

TEST_F(Kfifo, user_copies_stop_at_a_fault_and_count_whole_elements)
{
	struct __kfifo f;
	ASSERT_EQ(__kfifo_alloc(&f, 8, 4, GFP_KERNEL), 0);
	f.in = f.out = 6; /* two elements before the end, six after the start */
	std::vector<uint8_t> user(32);
	for (int k = 0; k < 32; k++)
		user[k] = (uint8_t)k;
	unsigned copied = 99;

	/* A fault at byte 13 of the second run: element 3 is only half there. */
	host_unmap_user(user.data() + 13, 1);
	EXPECT_EQ(__kfifo_from_user(&f, user.data(), 32, &copied), -EFAULT);
	EXPECT_EQ(copied, 12u);
	EXPECT_EQ(__kfifo_len(&f), 3u);
	/* A fault in the first run skips the second. */
	host_clear_faults();
	f.in = f.out = 6;
	host_unmap_user(user.data() + 2, 1);
	EXPECT_EQ(__kfifo_from_user(&f, user.data(), 32, &copied), -EFAULT);
	EXPECT_EQ(copied, 0u);
	EXPECT_EQ(__kfifo_len(&f), 0u);
	host_clear_faults();

	/* Whole success, limited to the free space; a length that is not a
	 * multiple of the element size is rounded down. */
	EXPECT_EQ(__kfifo_from_user(&f, user.data(), 35, &copied), 0);
	EXPECT_EQ(copied, 32u);
	EXPECT_EQ(__kfifo_from_user(&f, user.data(), 4, &copied), 0);
	EXPECT_EQ(copied, 0u);

	std::vector<uint8_t> back(32, 0xee);
	host_unmap_user(back.data() + 9, 1);
	EXPECT_EQ(__kfifo_to_user(&f, back.data(), 32, &copied), -EFAULT);
	EXPECT_EQ(copied, 8u);
	EXPECT_EQ(__kfifo_len(&f), 6u);
	host_clear_faults();
	EXPECT_EQ(__kfifo_to_user(&f, back.data() + 8, 100, &copied), 0);
	EXPECT_EQ(copied, 24u);
	EXPECT_EQ(back, user);
	__kfifo_free(&f);
}

TEST_F(Kfifo, records_keep_their_boundaries)
{
	for (size_t recsize : { (size_t)1, (size_t)2 }) {
		SCOPED_TRACE(recsize);
		char buf[64];
		struct __kfifo f;
		ASSERT_EQ(__kfifo_init(&f, buf, 64, 1), 0);
		f.in = f.out = 60; /* headers and payloads wrap */
		EXPECT_EQ(__kfifo_in_r(&f, "0123456789", 10, recsize), 10u);
		EXPECT_EQ(__kfifo_in_r(&f, "ab", 2, recsize), 2u);
		EXPECT_EQ(__kfifo_in_r(&f, "", 0, recsize), 0u);
		EXPECT_EQ(__kfifo_len_r(&f, recsize), 10u);

		char out[16] = {};
		EXPECT_EQ(__kfifo_out_peek_r(&f, out, 16, recsize), 10u);
		EXPECT_EQ(std::string(out, 10), "0123456789");
		/* A short buffer takes the start; the whole record goes. */
		EXPECT_EQ(__kfifo_out_r(&f, out, 4, recsize), 4u);
		EXPECT_EQ(std::string(out, 4), "0123");
		EXPECT_EQ(__kfifo_len_r(&f, recsize), 2u);
		__kfifo_skip_r(&f, recsize);
		/* The empty record is still a record. */
		EXPECT_FALSE(__kfifo_is_empty(&f));
		EXPECT_EQ(__kfifo_out_r(&f, out, 16, recsize), 0u);
		EXPECT_TRUE(__kfifo_is_empty(&f));
		EXPECT_EQ(__kfifo_out_r(&f, out, 16, recsize), 0u);

		/* Refused whole when the header and payload do not fit. */
		std::string big(64 - recsize, 'z');
		EXPECT_EQ(__kfifo_in_r(&f, big.data(), big.size(), recsize), (unsigned)big.size());
		EXPECT_EQ(__kfifo_in_r(&f, "q", 1, recsize), 0u);
	}
	EXPECT_EQ(__kfifo_max_r(300, 1), 255u);
	EXPECT_EQ(__kfifo_max_r(300, 2), 300u);
	EXPECT_EQ(__kfifo_max_r(70000, 2), 65535u);
}

TEST_F(Kfifo, an_oversized_record_is_cut_to_what_its_header_can_say)
{
	std::vector<char> buf(1024);
	struct __kfifo f;
	ASSERT_EQ(__kfifo_init(&f, buf.data(), 1024, 1), 0);
	std::string big(300, 'b');
	EXPECT_EQ(__kfifo_in_r(&f, big.data(), 300, 1), 255u);
	EXPECT_EQ(__kfifo_in_r(&f, "next", 4, 1), 4u);
	char out[300];
	EXPECT_EQ(__kfifo_out_r(&f, out, 300, 1), 255u);
	EXPECT_EQ(__kfifo_out_r(&f, out, 300, 1), 4u);
	EXPECT_EQ(std::string(out, 4), "next");
}

/* Random record traffic against a queue of strings. */
TEST_F(Kfifo, record_fifo_matches_a_reference_queue)
{
	for (size_t recsize : { (size_t)1, (size_t)2 }) {
		struct __kfifo f;
		ASSERT_EQ(__kfifo_alloc(&f, 512, 1, GFP_KERNEL), 0);
		f.in = f.out = 0xffffff00u;
		std::deque<std::string> model;
		size_t used = 0;
		std::mt19937 rng(recsize);
		for (int op = 0; op < 5000; op++) {
			if (rng() % 2) {
				std::string rec(rng() % 120, (char)('a' + op % 26));
				unsigned got = __kfifo_in_r(&f, rec.data(), rec.size(), recsize);
				if (rec.size() + recsize <= 512 - used) {
					ASSERT_EQ(got, rec.size());
					model.push_back(rec);
					used += rec.size() + recsize;
				} else {
					ASSERT_EQ(got, 0u);
				}
			} else if (!model.empty()) {
				char out[128];
				unsigned cap = rng() % 128;
				unsigned got = __kfifo_out_r(&f, out, cap, recsize);
				const std::string &want = model.front();
				ASSERT_EQ(got, want.size() < cap ? want.size() : cap);
				ASSERT_EQ(std::string(out, got), want.substr(0, got));
				used -= want.size() + recsize;
				model.pop_front();
			}
			ASSERT_EQ(__kfifo_len(&f), used);
		}
		__kfifo_free(&f);
	}
}

TEST_F(Kfifo, records_to_and_from_user_memory)
{
	std::vector<char> buf(1024);
	struct __kfifo f;
	ASSERT_EQ(__kfifo_init(&f, buf.data(), 1024, 1), 0);
	std::vector<char> user(300, 'u');
	unsigned copied;
	EXPECT_EQ(__kfifo_from_user_r(&f, user.data(), 300, &copied, 1), 0);
	EXPECT_EQ(copied, 255u);
	EXPECT_EQ(__kfifo_len_r(&f, 1), 255u);
	/* Lengths beyond 32 bits are still only the largest payload. */
	EXPECT_EQ(__kfifo_from_user_r(&f, user.data(), 0x100000005UL, &copied, 2), 0);
	EXPECT_EQ(copied, 0u); /* 65535 bytes do not fit: nothing */
	EXPECT_EQ(__kfifo_len(&f), 256u);

	/* A fault commits nothing. */
	host_unmap_user(user.data() + 3, 1);
	EXPECT_EQ(__kfifo_from_user_r(&f, user.data(), 10, &copied, 1), -EFAULT);
	EXPECT_EQ(copied, 0u);
	EXPECT_EQ(__kfifo_len(&f), 256u);
	host_clear_faults();

	std::vector<char> back(300);
	host_unmap_user(back.data() + 100, 1);
	EXPECT_EQ(__kfifo_to_user_r(&f, back.data(), 300, &copied, 1), -EFAULT);
	EXPECT_EQ(copied, 0u);
	EXPECT_EQ(__kfifo_len(&f), 256u); /* the record stays */
	host_clear_faults();
	EXPECT_EQ(__kfifo_to_user_r(&f, back.data(), 10, &copied, 1), 0);
	EXPECT_EQ(copied, 10u);
	EXPECT_TRUE(__kfifo_is_empty(&f));
	EXPECT_EQ(__kfifo_to_user_r(&f, back.data(), 10, &copied, 1), 0);
	EXPECT_EQ(copied, 0u);
}

/* DMA descriptions over a buffer in page-backed memory. */
class KfifoDma : public Kfifo {
protected:
	void SetUp() override
	{
		Kfifo::SetUp();
		pg = alloc_pages(__GFP_COMP, 1);
		ASSERT_NE(pg, nullptr);
		base = (char *)page_address(pg);
		sg_init_table(sg, 4);
	}
	void TearDown() override
	{
		__free_pages(pg, 1);
		Kfifo::TearDown();
	}
	struct page *pg;
	char *base;
	struct scatterlist sg[4];
};

TEST_F(KfifoDma, free_and_stored_space_as_scatter_lists)
{
	struct __kfifo f;
	ASSERT_EQ(__kfifo_init(&f, base + 96, 4096, 4), 0); /* crosses a page boundary */
	f.in = f.out = 1000;
	/* Free space: from element 1000 to the end, then from the start. */
	EXPECT_EQ(__kfifo_dma_in_prepare(&f, sg, 4, 100), 2u);
	EXPECT_EQ(sg_virt(&sg[0]), base + 96 + 1000 * 4);
	EXPECT_EQ(sg[0].length, 24u * 4);
	EXPECT_EQ(sg_virt(&sg[1]), base + 96);
	EXPECT_EQ(sg[1].length, 76u * 4);
	__kfifo_dma_in_finish(&f, 100);
	EXPECT_EQ(__kfifo_len(&f), 100u);

	/* Only one entry to fill: the wrapped part is left out. */
	sg_init_table(sg, 4);
	EXPECT_EQ(__kfifo_dma_out_prepare(&f, sg, 1, 1000), 1u);
	EXPECT_EQ(sg[0].length, 24u * 4);

	/* A run over the page boundary inside the buffer stays one entry. */
	f.in = f.out = 0;
	sg_init_table(sg, 4);
	EXPECT_EQ(__kfifo_dma_in_prepare(&f, sg, 4, 1024), 1u);
	EXPECT_EQ(sg[0].length, 4096u);
	EXPECT_EQ(sg[0].offset, 96u);
	EXPECT_EQ(sg_page(&sg[0]), pg);
	EXPECT_EQ(__kfifo_dma_out_prepare(&f, sg, 4, 10), 0u);
}

TEST_F(KfifoDma, a_buffer_that_ends_at_the_end_of_memory)
{
	/* Only the pages the region covers are looked at, never the one after
	 * it. */
	char *last = (char *)page_address(pfn_to_page(HOST_NR_PAGES - 1));
	struct __kfifo f;
	ASSERT_EQ(__kfifo_init(&f, last, 4096, 1), 0);
	EXPECT_EQ(__kfifo_dma_in_prepare(&f, sg, 4, 4096), 1u);
	EXPECT_EQ(sg[0].length, 4096u);
}

TEST_F(KfifoDma, records_by_dma)
{
	struct __kfifo f;
	ASSERT_EQ(__kfifo_init(&f, base, 256, 1), 0);
	f.in = f.out = 250;
	/* Room for one record of 10 after its 2-byte header, which wraps. */
	EXPECT_EQ(__kfifo_dma_in_prepare_r(&f, sg, 4, 10, 2), 2u);
	EXPECT_EQ(sg[0].length + sg[1].length, 10u);
	memcpy(sg_virt(&sg[0]), "abcd", 4);
	memcpy(sg_virt(&sg[1]), "efghij", 6);
	__kfifo_dma_in_finish_r(&f, 10, 2);
	EXPECT_EQ(__kfifo_len_r(&f, 2), 10u);
	EXPECT_EQ(__kfifo_in_r(&f, "xyz", 3, 2), 3u);
	EXPECT_EQ(__kfifo_dma_in_prepare_r(&f, sg, 4, 250, 2), 0u);

	/* Out: no more than the next record, even when more is stored. */
	sg_init_table(sg, 4);
	EXPECT_EQ(__kfifo_dma_out_prepare_r(&f, sg, 4, 12, 2), 2u);
	EXPECT_EQ(sg[0].length, 4u);
	EXPECT_EQ(sg[1].length, 6u);
	EXPECT_EQ(memcmp(sg_virt(&sg[0]), "abcd", 4), 0);
	EXPECT_EQ(memcmp(sg_virt(&sg[1]), "efghij", 6), 0);
	__kfifo_dma_out_finish_r(&f, 2);
	char out[8];
	EXPECT_EQ(__kfifo_out_r(&f, out, 8, 2), 3u);
	EXPECT_EQ(std::string(out, 3), "xyz");
	EXPECT_EQ(__kfifo_dma_out_prepare_r(&f, sg, 4, 1, 2), 0u);
	EXPECT_DEATH((void)__kfifo_dma_in_prepare_r(&f, sg, 0, 1, 2), "kernel BUG");
}

} // namespace
