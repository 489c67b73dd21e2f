// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include "tests/host/host_layer.h"
#include "tests/host/host_pages.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/uio.h>
#include <tarvo/uaccess.h>
#include <tarvo/mm_types.h>
#include <tarvo/highmem.h>
#include <tarvo/pipe_fs_i.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/xarray.h>

namespace {

class IovIter : public ::testing::Test {
protected:
	void SetUp() override
	{
		host_reset_state();
		host_clear_faults();
		pages_before = host_pages_in_use();
	}
	void TearDown() override
	{
		host_clear_faults();
		host_set_compat_syscall(false);
		EXPECT_EQ(host_pages_in_use(), pages_before) << "pages leaked";
	}
	long pages_before;
};

/* Segment lengths shared by the position tests: empty segments at the
 * start, in the middle and at the end. */
const std::vector<size_t> kLens = { 0, 10, 0, 20, 4096, 5, 0, 3000, 0 };

size_t total(const std::vector<size_t> &lens)
{
	size_t t = 0;
	for (size_t l : lens)
		t += l;
	return t;
}

/* Where a flat position must leave an array iterator: on the first segment
 * that still has bytes after it, or one past the array at the very end. */
void expect_position(const struct iov_iter *i, const void *first_seg, const std::vector<size_t> &lens, size_t pos)
{
	size_t k = 0, p = pos;
	while (k < lens.size() && p >= lens[k]) {
		p -= lens[k];
		k++;
	}
	const char *seg = (const char *)(iov_iter_is_bvec(i) ? (const void *)i->bvec : (const void *)i->iov);
	EXPECT_EQ((size_t)(seg - (const char *)first_seg) / 16, k) << "pos " << pos;
	EXPECT_EQ(i->nr_segs, lens.size() - k) << "pos " << pos;
	EXPECT_EQ(i->iov_offset, p) << "pos " << pos;
	EXPECT_EQ(i->count, total(lens) - pos) << "pos " << pos;
}

TEST_F(IovIter, advance_and_revert_follow_a_flat_position_for_array_kinds)
{
	static char buf[16384];
	std::vector<struct iovec> iov;
	std::vector<struct kvec> kv;
	std::vector<struct bio_vec> bv;
	size_t off = 0;
	for (size_t l : kLens) {
		iov.push_back({ buf + off, l });
		kv.push_back({ buf + off, l });
		bv.push_back({ pfn_to_page(10), (unsigned)l, (unsigned)(off % 4096) });
		off += l;
	}
	const size_t n = total(kLens);

	for (int kind : { ITER_IOVEC, ITER_KVEC, ITER_BVEC }) {
		SCOPED_TRACE(kind);
		struct iov_iter it;
		const void *first;
		if (kind == ITER_IOVEC) {
			iov_iter_init(&it, READ, iov.data(), iov.size(), n);
			first = iov.data();
		} else if (kind == ITER_KVEC) {
			iov_iter_kvec(&it, WRITE, kv.data(), kv.size(), n);
			first = kv.data();
		} else {
			iov_iter_bvec(&it, READ, bv.data(), bv.size(), n);
			first = bv.data();
		}
		/* A fresh iterator sits at offset 0 of the first segment, even
		 * an empty one. */
		EXPECT_EQ(it.nr_segs, kLens.size());
		EXPECT_EQ(it.iov_offset, 0u);

		std::mt19937 rng(kind);
		size_t pos = 0;
		for (int step = 0; step < 400; step++) {
			if (rng() % 2) {
				size_t by = rng() % 5000;
				iov_iter_advance(&it, by);
				pos += by;
				if (pos > n)
					pos = n;
			} else if (pos) {
				size_t by = rng() % (pos + 1);
				iov_iter_revert(&it, by);
				pos -= by;
				if (!by)
					continue;
			}
			if (pos == 0)
				continue; /* reverting to 0 stops at the first non-empty segment */
			expect_position(&it, first, kLens, pos);
		}

		/* Exactly everything: past the last segment, offset 0; and all of
		 * it back again. */
		iov_iter_advance(&it, n);
		EXPECT_EQ(it.nr_segs, 0u);
		EXPECT_EQ(it.iov_offset, 0u);
		EXPECT_EQ(it.count, 0u);
		iov_iter_revert(&it, n);
		EXPECT_EQ(it.count, n);
		EXPECT_EQ(iov_iter_single_seg_count(&it), 10u);
		iov_iter_advance(&it, 0);
		EXPECT_EQ(it.count, n);
	}
}

TEST_F(IovIter, advance_from_the_start_lands_like_the_model)
{
	static char buf[16384];
	std::vector<struct iovec> iov;
	size_t off = 0;
	for (size_t l : kLens) {
		iov.push_back({ buf + off, l });
		off += l;
	}
	for (size_t pos : { (size_t)0, (size_t)9, (size_t)10, (size_t)11, (size_t)30, (size_t)4126, (size_t)4131,
			    total(kLens) - 1, total(kLens) }) {
		struct iov_iter it;
		iov_iter_init(&it, READ, iov.data(), iov.size(), total(kLens));
		iov_iter_advance(&it, pos);
		if (pos)
			expect_position(&it, iov.data(), kLens, pos);
	}
}

TEST_F(IovIter, truncate_limits_copies_across_segments_until_reexpanded)
{
	struct page *pg = alloc_page(0);
	char *pbuf = (char *)page_address(pg);
	static char kbuf[64];
	std::vector<char> ubuf(64);
	struct iovec iov[3] = { { ubuf.data(), 10 }, { ubuf.data() + 10, 20 }, { ubuf.data() + 30, 30 } };
	struct kvec kv[3] = { { kbuf, 10 }, { kbuf + 10, 20 }, { kbuf + 30, 30 } };
	struct bio_vec bv[3] = { { pg, 10, 0 }, { pg, 20, 10 }, { pg, 30, 30 } };
	const char src[61] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567";
	for (int kind : { ITER_IOVEC, ITER_KVEC, ITER_BVEC }) {
		SCOPED_TRACE(kind);
		struct iov_iter it;
		char *dst;
		if (kind == ITER_IOVEC) {
			iov_iter_init(&it, READ, iov, 3, 60);
			dst = ubuf.data();
		} else if (kind == ITER_KVEC) {
			iov_iter_kvec(&it, READ, kv, 3, 60);
			dst = kbuf;
		} else {
			iov_iter_bvec(&it, READ, bv, 3, 60);
			dst = pbuf;
		}
		memset(dst, '.', 60);
		iov_iter_advance(&it, 5);
		size_t saved = iov_iter_count(&it);
		iov_iter_truncate(&it, 20); /* ends 15 bytes into the second segment */
		EXPECT_EQ(copy_to_iter(src, 60, &it), 20u);
		EXPECT_EQ(it.iov_offset, 15u);
		EXPECT_EQ(it.nr_segs, 2u);
		EXPECT_EQ(dst[24], src[19]);
		EXPECT_EQ(dst[25], '.');
		iov_iter_reexpand(&it, saved - 20);
		EXPECT_EQ(copy_to_iter(src + 20, 60, &it), 35u);
		EXPECT_EQ(memcmp(dst + 5, src, 55), 0);
		EXPECT_EQ(it.nr_segs, 0u);
	}
	__free_page(pg);
}

TEST_F(IovIter, single_buffer_kinds_advance_revert_truncate)
{
	static char buf[100];
	struct iov_iter it;
	iov_iter_ubuf(&it, WRITE, buf, 100);
	EXPECT_TRUE(user_backed_iter(&it));
	EXPECT_EQ(iov_iter_rw(&it), WRITE);
	iov_iter_advance(&it, 30);
	EXPECT_EQ(it.iov_offset, 30u);
	EXPECT_EQ(it.count, 70u);
	iov_iter_revert(&it, 20);
	EXPECT_EQ(it.iov_offset, 10u);
	EXPECT_EQ(it.count, 90u);
	iov_iter_truncate(&it, 50);
	EXPECT_EQ(it.count, 50u);
	iov_iter_truncate(&it, 500); /* never raises */
	EXPECT_EQ(it.count, 50u);
	iov_iter_advance(&it, 1000); /* clamped to count */
	EXPECT_EQ(it.count, 0u);
	EXPECT_EQ(it.iov_offset, 60u);
	iov_iter_reexpand(&it, 40);
	EXPECT_EQ(it.count, 40u);

	iov_iter_discard(&it, READ, 77);
	EXPECT_FALSE(user_backed_iter(&it));
	iov_iter_advance(&it, 7);
	EXPECT_EQ(it.count, 70u);
	iov_iter_revert(&it, 7);
	EXPECT_EQ(it.count, 77u);

	iov_iter_xarray(&it, READ, nullptr, 4096 * 3 + 5, 1000);
	iov_iter_advance(&it, 100);
	EXPECT_EQ(it.iov_offset, 100u);
	EXPECT_EQ(it.xarray_start, 4096 * 3 + 5);
	iov_iter_revert(&it, 100);
	EXPECT_EQ(it.iov_offset, 0u);
	EXPECT_EQ(it.count, 1000u);
}

TEST_F(IovIter, reverting_a_user_buffer_past_its_start_is_a_bug)
{
	static char buf[16];
	EXPECT_DEATH(
		{
			struct iov_iter it;
			iov_iter_ubuf(&it, READ, buf, 16);
			iov_iter_advance(&it, 4);
			iov_iter_revert(&it, 5);
		},
		"kernel BUG");
}

TEST_F(IovIter, revert_beyond_the_transfer_limit_only_warns)
{
	static char buf[16];
	struct iov_iter it;
	iov_iter_ubuf(&it, READ, buf, 16);
	iov_iter_advance(&it, 8);
	iov_iter_revert(&it, MAX_RW_COUNT + 1);
	EXPECT_EQ(host_warn_count(), 1);
	EXPECT_EQ(it.count, 8u);
}

TEST_F(IovIter, save_and_restore_state)
{
	static char buf[64];
	struct iovec iov[3] = { { buf, 8 }, { buf + 8, 8 }, { buf + 16, 8 } };
	struct iov_iter it;
	struct iov_iter_state st;
	iov_iter_init(&it, READ, iov, 3, 24);
	iov_iter_advance(&it, 3);
	iov_iter_save_state(&it, &st);
	iov_iter_advance(&it, 17);
	iov_iter_restore(&it, &st);
	EXPECT_EQ(it.iov, iov);
	EXPECT_EQ(it.nr_segs, 3u);
	EXPECT_EQ(it.iov_offset, 3u);
	EXPECT_EQ(it.count, 21u);
	EXPECT_EQ(host_warn_count(), 0);

	/* Kernel vectors are restored too, with a one-time warning. */
	struct kvec kv[2] = { { buf, 8 }, { buf + 8, 8 } };
	iov_iter_kvec(&it, READ, kv, 2, 16);
	iov_iter_save_state(&it, &st);
	iov_iter_advance(&it, 12);
	iov_iter_restore(&it, &st);
	EXPECT_EQ(it.kvec, kv);
	EXPECT_EQ(it.count, 16u);
	EXPECT_EQ(host_warn_count(), 1);
}

/* Copies that meet unmapped user memory */

TEST_F(IovIter, copy_to_iovec_stops_at_a_fault_in_the_second_segment)
{
	std::vector<char> a(10), b(200), src(100, 'x');
	struct iovec iov[2] = { { a.data(), 10 }, { b.data(), 200 } };
	struct iov_iter it;
	iov_iter_init(&it, READ, iov, 2, 210);
	host_unmap_user(b.data() + 30, 170);

	EXPECT_EQ(copy_to_iter(src.data(), 100, &it), 40u);
	EXPECT_EQ(it.iov, &iov[1]);
	EXPECT_EQ(it.nr_segs, 1u);
	EXPECT_EQ(it.iov_offset, 30u);
	EXPECT_EQ(it.count, 170u);
	EXPECT_EQ(std::string(a.data(), 10), std::string(10, 'x'));
	EXPECT_EQ(std::string(b.data(), 30), std::string(30, 'x'));
	EXPECT_EQ(b[30], 0);
}

TEST_F(IovIter, copy_with_a_fault_at_the_first_byte_moves_nothing)
{
	std::vector<char> a(10), src(10, 'y');
	struct iovec iov[1] = { { a.data(), 10 } };
	struct iov_iter it;
	iov_iter_init(&it, READ, iov, 1, 10);
	host_unmap_user(a.data(), 1);
	EXPECT_EQ(copy_to_iter(src.data(), 10, &it), 0u);
	EXPECT_EQ(it.iov, iov);
	EXPECT_EQ(it.iov_offset, 0u);
	EXPECT_EQ(it.count, 10u);
}

TEST_F(IovIter, user_pieces_outside_user_space_copy_nothing)
{
	char dst[16];
	struct iovec iov[1] = { { (void *)0xffff888000001000UL, 16 } };
	struct iov_iter it;
	iov_iter_init(&it, WRITE, iov, 1, 16);
	EXPECT_EQ(copy_from_iter(dst, 16, &it), 0u);
	EXPECT_EQ(iov_iter_zero(16, &it), 0u);
	EXPECT_EQ(it.count, 16u);
}

TEST_F(IovIter, every_copy_flavour_returns_the_bytes_moved_before_a_fault)
{
	struct Case {
		const char *name;
		size_t (*copy)(char *kbuf, size_t n, struct iov_iter *i);
		unsigned dir;
		/* A checksumming user copy that faults counts as not done at
		 * all, so the whole faulting piece is left. */
		bool whole_piece;
	};
	static const Case cases[] = {
		{ "to", [](char *k, size_t n, struct iov_iter *i) { return _copy_to_iter(k, n, i); }, READ, false },
		{ "from", [](char *k, size_t n, struct iov_iter *i) { return _copy_from_iter(k, n, i); }, WRITE, false },
		{ "nocache", [](char *k, size_t n, struct iov_iter *i) { return _copy_from_iter_nocache(k, n, i); },
		  WRITE, false },
		{ "flushcache",
		  [](char *k, size_t n, struct iov_iter *i) { return _copy_from_iter_flushcache(k, n, i); }, WRITE, false },
		{ "mc", [](char *k, size_t n, struct iov_iter *i) { return _copy_mc_to_iter(k, n, i); }, READ, false },
		{ "zero", [](char *k, size_t n, struct iov_iter *i) { return iov_iter_zero(n, i); }, READ, false },
		{ "csum_to",
		  [](char *k, size_t n, struct iov_iter *i) {
			  struct csum_state cs = { 0, 0 };
			  return csum_and_copy_to_iter(k, n, &cs, i);
		  },
		  READ, true },
		{ "csum_from",
		  [](char *k, size_t n, struct iov_iter *i) {
			  __wsum s = 0;
			  return csum_and_copy_from_iter(k, n, &s, i);
		  },
		  WRITE, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<char> u1(50, 'u'), u2(50, 'u'), kbuf(100, 'k');
		struct iovec iov[2] = { { u1.data(), 50 }, { u2.data(), 50 } };
		struct iov_iter it;
		iov_iter_init(&it, c.dir, iov, 2, 100);
		host_unmap_user(u2.data() + 20, 1);
		size_t in_second = c.whole_piece ? 0 : 20;
		EXPECT_EQ(c.copy(kbuf.data(), 100, &it), 50 + in_second);
		EXPECT_EQ(it.count, 50 - in_second);
		EXPECT_EQ(it.iov, &iov[1]);
		EXPECT_EQ(it.iov_offset, in_second);
		host_clear_faults();
		/* The same through a single user buffer. */
		iov_iter_ubuf(&it, c.dir, u1.data(), 50);
		host_unmap_user(u1.data() + 7, 1);
		EXPECT_EQ(c.copy(kbuf.data(), 50, &it), c.whole_piece ? 0u : 7u);
		EXPECT_EQ(it.iov_offset, c.whole_piece ? 0u : 7u);
		host_clear_faults();
	}
}

TEST_F(IovIter, machine_check_in_a_kernel_source_shortens_the_copy)
{
	std::vector<char> src(64, 's'), dst(64);
	struct kvec kv[1] = { { dst.data(), 64 } };
	struct iov_iter it;
	iov_iter_kvec(&it, READ, kv, 1, 64);
	host_poison(src.data() + 13, 1);
	EXPECT_EQ(copy_mc_to_iter(src.data(), 64, &it), 13u);
	EXPECT_EQ(it.count, 51u);
	/* A plain copy does not care. */
	iov_iter_kvec(&it, READ, kv, 1, 64);
	EXPECT_EQ(copy_to_iter(src.data(), 64, &it), 64u);
}

TEST_F(IovIter, bvec_copies_split_at_page_boundaries)
{
	struct page *pg = alloc_pages(__GFP_COMP, 1);
	ASSERT_NE(pg, nullptr);
	char *base = (char *)page_address(pg);
	memset(base, 0, 8192);
	struct bio_vec bv[2] = { { pg, 200, 4000 }, { pg, 10, 0 } };
	std::vector<char> src(210);
	for (size_t k = 0; k < src.size(); k++)
		src[k] = (char)k;
	struct iov_iter it;
	iov_iter_bvec(&it, READ, bv, 2, 210);
	EXPECT_EQ(copy_to_iter(src.data(), 205, &it), 205u);
	EXPECT_EQ(memcmp(base + 4000, src.data(), 200), 0);
	EXPECT_EQ(memcmp(base, src.data() + 200, 5), 0);
	EXPECT_EQ(it.bvec, &bv[1]);
	EXPECT_EQ(it.iov_offset, 5u);
	__free_pages(pg, 1);
}

TEST_F(IovIter, wrong_kind_copies_warn_and_leave_the_iterator)
{
	char buf[8];
	struct iov_iter it;
	iov_iter_discard(&it, READ, 8);
	EXPECT_EQ(copy_from_iter(buf, 8, &it), 0u);
	struct csum_state cs = {};
	EXPECT_EQ(csum_and_copy_to_iter(buf, 8, &cs, &it), 0u);
	EXPECT_EQ(it.count, 8u);
	EXPECT_EQ(host_warn_count(), 2);
	/* A discard iterator only counts. */
	EXPECT_EQ(iov_iter_zero(100, &it), 8u);
	EXPECT_EQ(it.count, 0u);
	/* Sizes beyond any I/O are refused whole. */
	iov_iter_discard(&it, READ, 8);
	EXPECT_EQ(copy_to_iter(buf, (size_t)INT32_MAX + 1, &it), 0u);
	EXPECT_EQ(it.count, 8u);
}

TEST_F(IovIter, checksum_over_two_calls_equals_one_call)
{
	std::vector<char> src(301);
	for (size_t k = 0; k < src.size(); k++)
		src[k] = (char)(k * 7 + 1);
	for (size_t first : { (size_t)1, (size_t)3, (size_t)100, (size_t)151 }) {
		std::vector<char> u(301), k1(150), k2(151);
		struct iovec iov[1] = { { u.data(), 301 } };
		struct kvec kv[2] = { { k1.data(), 150 }, { k2.data(), 151 } };
		for (int user = 0; user < 2; user++) {
			struct iov_iter it;
			if (user)
				iov_iter_init(&it, READ, iov, 1, 301);
			else
				iov_iter_kvec(&it, READ, kv, 2, 301);
			struct csum_state split = { 0, 0 }, whole = { 0, 0 };
			EXPECT_EQ(csum_and_copy_to_iter(src.data(), first, &split, &it), first);
			EXPECT_EQ(csum_and_copy_to_iter(src.data() + first, 301 - first, &split, &it), 301 - first);
			if (user)
				iov_iter_init(&it, READ, iov, 1, 301);
			else
				iov_iter_kvec(&it, READ, kv, 2, 301);
			EXPECT_EQ(csum_and_copy_to_iter(src.data(), 301, &whole, &it), 301u);
			EXPECT_EQ(csum_fold(split.csum), csum_fold(whole.csum));
			EXPECT_EQ(csum_fold(whole.csum), csum_fold(csum_partial(src.data(), 301, 0)));
			EXPECT_EQ(split.off, 301u);
		}
	}
}

TEST_F(IovIter, copy_page_to_iter_walks_subpages_and_checks_the_range)
{
	struct page *pg = alloc_pages(__GFP_COMP, 1);
	ASSERT_NE(pg, nullptr);
	char *base = (char *)page_address(pg);
	for (int k = 0; k < 8192; k++)
		base[k] = (char)(k % 251);
	std::vector<char> dst(200);
	struct kvec kv[1] = { { dst.data(), 200 } };
	struct iov_iter it;
	iov_iter_kvec(&it, READ, kv, 1, 200);
	EXPECT_EQ(copy_page_to_iter(pg, 4000, 200, &it), 200u);
	EXPECT_EQ(memcmp(dst.data(), base + 4000, 200), 0);

	/* And back into the page. */
	iov_iter_kvec(&it, WRITE, kv, 1, 200);
	memset(dst.data(), 'Z', 200);
	EXPECT_EQ(copy_page_from_iter(pg, 4000, 200, &it), 200u);
	EXPECT_EQ(base[4000], 'Z');
	EXPECT_EQ(base[4199], 'Z');
	__free_pages(pg, 1);

	/* A single page cannot hold that range. */
	struct page *small = alloc_page(0);
	iov_iter_kvec(&it, READ, kv, 1, 200);
	EXPECT_EQ(copy_page_to_iter(small, 4000, 200, &it), 0u);
	EXPECT_EQ(host_warn_count(), 1);
	EXPECT_EQ(it.count, 200u);
	EXPECT_FALSE(page_copy_sane(small, 1, (size_t)-1));
	__free_page(small);
}

TEST_F(IovIter, atomic_page_copy_from_user_comes_back_short_at_a_fault)
{
	struct page *pg = alloc_page(0);
	std::vector<char> u(64, 'q');
	struct iov_iter it;
	iov_iter_ubuf(&it, WRITE, u.data(), 64);
	host_unmap_user(u.data() + 40, 24);
	EXPECT_EQ(copy_page_from_iter_atomic(pg, 10, 64, &it), 40u);
	EXPECT_EQ(((char *)page_address(pg))[10], 'q');
	EXPECT_EQ(fault_in_iov_iter_readable(&it, 24), 24u);
	host_clear_faults();
	EXPECT_EQ(fault_in_iov_iter_readable(&it, 24), 0u);
	EXPECT_EQ(pagefault_disabled(), false);
	__free_page(pg);
}

TEST_F(IovIter, fault_in_reports_the_bytes_that_stay_inaccessible)
{
	std::vector<char> a(10), b(20);
	struct iovec iov[3] = { { a.data(), 10 }, { nullptr, 0 }, { b.data(), 20 } };
	struct iov_iter it;
	iov_iter_init(&it, READ, iov, 3, 30);
	iov_iter_advance(&it, 4);
	host_unmap_user(b.data() + 5, 1);
	/* 6 left of a, then 5 of b; 15 of the 26 asked for are not there. */
	EXPECT_EQ(fault_in_iov_iter_writeable(&it, 26), 15u);
	/* Asking past the count: the excess counts as inaccessible. */
	EXPECT_EQ(fault_in_iov_iter_readable(&it, 100), 100u - 11u);
	struct kvec kv[1] = { { a.data(), 10 } };
	iov_iter_kvec(&it, READ, kv, 1, 10);
	EXPECT_EQ(fault_in_iov_iter_readable(&it, 10), 0u);
}

TEST_F(IovIter, xarray_iterators_walk_stored_pages_and_pass_over_holes)
{
	struct xarray xa;
	xa_init(&xa);
	struct page *p[3] = { alloc_page(0), alloc_page(0), alloc_page(0) };
	/* Indexes 10 and 11, a hole at 12, then 13. */
	ASSERT_EQ(xa_store(&xa, 10, p[0], GFP_KERNEL), nullptr);
	ASSERT_EQ(xa_store(&xa, 11, p[1], GFP_KERNEL), nullptr);
	ASSERT_EQ(xa_store(&xa, 13, p[2], GFP_KERNEL), nullptr);
	std::vector<char> src(6000);
	for (size_t k = 0; k < src.size(); k++)
		src[k] = (char)(k * 3 + 1);

	struct iov_iter it;
	iov_iter_xarray(&it, READ, &xa, 10 * 4096 + 4000, 10000);
	EXPECT_EQ(copy_to_iter(src.data(), 300, &it), 300u);
	EXPECT_EQ(memcmp((char *)page_address(p[0]) + 4000, src.data(), 96), 0);
	EXPECT_EQ(memcmp(page_address(p[1]), src.data() + 96, 204), 0);
	EXPECT_EQ(copy_to_iter(src.data() + 300, 5000, &it), 5000u);
	EXPECT_EQ(memcmp((char *)page_address(p[1]) + 204, src.data() + 300, 3892), 0);
	EXPECT_EQ(memcmp(page_address(p[2]), src.data() + 4192, 808), 0);
	EXPECT_EQ(it.iov_offset, 5300u);
	EXPECT_EQ(it.count, 4700u);

	/* And back out, from the start. */
	std::vector<char> back(300);
	iov_iter_xarray(&it, WRITE, &xa, 10 * 4096 + 4000, 300);
	EXPECT_EQ(copy_from_iter(back.data(), 300, &it), 300u);
	EXPECT_EQ(memcmp(back.data(), src.data(), 300), 0);

	/* Page extraction stops at the hole. */
	struct page *pages[8];
	size_t start;
	iov_iter_xarray(&it, READ, &xa, 10 * 4096 + 100, 20000);
	EXPECT_EQ(iov_iter_get_pages2(&it, pages, 20000, 8, &start), 8192 - 100);
	EXPECT_EQ(start, 100u);
	EXPECT_EQ(pages[0], p[0]);
	EXPECT_EQ(pages[1], p[1]);
	EXPECT_EQ(it.count, 20000u - 8092u);
	put_page(pages[0]);
	put_page(pages[1]);
	/* Nothing stored at the position: nothing to give. */
	iov_iter_xarray(&it, READ, &xa, 12 * 4096, 100);
	EXPECT_EQ(iov_iter_get_pages2(&it, pages, 100, 8, &start), 0);

	/* A value entry where a page should be ends the copy. */
	ASSERT_EQ(xa_store(&xa, 20, xa_mk_value(5), GFP_KERNEL), nullptr);
	iov_iter_xarray(&it, READ, &xa, 20 * 4096, 100);
	EXPECT_EQ(copy_to_iter(src.data(), 100, &it), 0u);
	EXPECT_EQ(host_warn_count(), 1);

	xa_destroy(&xa);
	for (struct page *pg : p)
		__free_page(pg);
}

/* Import of user vectors */

TEST_F(IovIter, import_single_range_clamps_and_checks)
{
	static char buf[8];
	struct iovec iov;
	struct iov_iter it;
	ASSERT_EQ(import_single_range(READ, buf, 0x80000000UL, &iov, &it), 0);
	EXPECT_EQ(it.count, 0x7ffff000UL);
	EXPECT_EQ(iov.iov_len, 0x7ffff000UL);
	EXPECT_EQ(it.iter_type, ITER_IOVEC);
	EXPECT_EQ(import_single_range(READ, (void *)(TASK_SIZE_MAX - 4), 8, &iov, &it), -EFAULT);
	EXPECT_EQ(import_single_range(WRITE, (void *)(TASK_SIZE_MAX - 8), 8, &iov, &it), 0);
}

TEST_F(IovIter, import_iovec_clamps_the_total_and_empties_later_segments)
{
	static char buf[8];
	struct iovec uvec[3] = { { buf, 0x40000000 }, { buf, 0x40000000 }, { buf, 0x40000000 } };
	struct iovec fast[UIO_FASTIOV];
	struct iovec *iovp = fast;
	struct iov_iter it;
	EXPECT_EQ(import_iovec(READ, uvec, 3, UIO_FASTIOV, &iovp, &it), (ssize_t)0x7ffff000);
	EXPECT_EQ(iovp, nullptr); /* the caller's array was used */
	EXPECT_EQ(it.iov, fast);
	EXPECT_EQ(fast[0].iov_len, 0x40000000u);
	EXPECT_EQ(fast[1].iov_len, 0x7ffff000u - 0x40000000u);
	EXPECT_EQ(fast[2].iov_len, 0u);
	EXPECT_EQ(it.nr_segs, 3u);
}

TEST_F(IovIter, import_iovec_errors)
{
	static char buf[64];
	struct iovec fast[UIO_FASTIOV];
	struct iov_iter it;
	struct iovec *iovp;

	/* Too many segments: refused before the vector is read (it points
	 * at unmapped memory here). */
	std::vector<struct iovec> many(1025, { buf, 1 });
	host_unmap_user(many.data(), many.size() * sizeof(struct iovec));
	iovp = fast;
	EXPECT_EQ(import_iovec(READ, many.data(), 1025, UIO_FASTIOV, &iovp, &it), -EINVAL);
	EXPECT_EQ(iovp, nullptr);
	/* An unreadable vector. */
	iovp = fast;
	EXPECT_EQ(import_iovec(READ, many.data(), 2, UIO_FASTIOV, &iovp, &it), -EFAULT);
	EXPECT_EQ(iovp, nullptr);
	iovp = fast;
	EXPECT_EQ(import_iovec(READ, many.data(), 20, UIO_FASTIOV, &iovp, &it), -EFAULT);
	EXPECT_EQ(iovp, nullptr);
	host_clear_faults();

	/* No segments at all. */
	iovp = fast;
	EXPECT_EQ(import_iovec(WRITE, many.data(), 0, UIO_FASTIOV, &iovp, &it), 0);
	EXPECT_EQ(iovp, nullptr);
	EXPECT_EQ(it.count, 0u);
	EXPECT_EQ(iov_iter_rw(&it), WRITE);

	/* A length negative as a signed value. */
	struct iovec neg[2] = { { buf, 1 }, { buf, 1UL << 63 } };
	iovp = fast;
	EXPECT_EQ(import_iovec(READ, neg, 2, UIO_FASTIOV, &iovp, &it), -EINVAL);
	EXPECT_EQ(iovp, nullptr);

	/* A segment outside user space, in an allocated array. */
	std::vector<struct iovec> bad(10, { buf, 1 });
	bad[9] = { (void *)0xffff888000000000UL, 1 };
	iovp = fast;
	EXPECT_EQ(import_iovec(READ, bad.data(), 10, UIO_FASTIOV, &iovp, &it), -EFAULT);
	EXPECT_EQ(iovp, nullptr);
}

TEST_F(IovIter, import_iovec_larger_than_the_fast_array_hands_back_an_allocation)
{
	static char buf[64];
	std::vector<struct iovec> uvec(10);
	for (int k = 0; k < 10; k++)
		uvec[k] = { buf + k, (size_t)k };
	struct iovec fast[UIO_FASTIOV];
	struct iovec *iovp = fast;
	struct iov_iter it;
	EXPECT_EQ(import_iovec(WRITE, uvec.data(), 10, UIO_FASTIOV, &iovp, &it), 45);
	ASSERT_NE(iovp, nullptr);
	EXPECT_NE(iovp, fast);
	EXPECT_EQ(it.iov, iovp);
	EXPECT_EQ(iovp[9].iov_base, buf + 9);
	kfree(iovp);
}

TEST_F(IovIter, import_of_32bit_vectors)
{
	/* 32-bit user addresses must be real host memory below 4 GiB, which
	 * the host does not promise: only the checks before use are tested
	 * with fake addresses. */
	struct compat_iovec cv[2] = { { 0x1000, 10 }, { 0x2000, 20 } };
	struct iovec fast[UIO_FASTIOV];
	struct iovec *iovp = fast;
	struct iov_iter it;
	host_set_compat_syscall(true);
	EXPECT_EQ(import_iovec(READ, (const struct iovec *)cv, 2, UIO_FASTIOV, &iovp, &it), 30);
	EXPECT_EQ(fast[1].iov_base, (void *)0x2000);
	EXPECT_EQ(fast[1].iov_len, 20u);

	struct compat_iovec neg[1] = { { 0x1000, (int32_t)0x80000000u } };
	iovp = fast;
	EXPECT_EQ(import_iovec(READ, (const struct iovec *)neg, 1, UIO_FASTIOV, &iovp, &it), -EINVAL);
	EXPECT_EQ(iovp, nullptr);

	host_unmap_user(&cv[1], sizeof(cv[1]));
	iovp = fast;
	EXPECT_EQ(import_iovec(READ, (const struct iovec *)cv, 2, UIO_FASTIOV, &iovp, &it), -EFAULT);
	/* The native layout is read when the call is not a 32-bit one: the
	 * two records then make one 16-byte segment with a huge length. */
	host_clear_faults();
	host_set_compat_syscall(false);
	iovp = fast;
	EXPECT_EQ(import_iovec(READ, (const struct iovec *)cv, 1, UIO_FASTIOV, &iovp, &it), (ssize_t)MAX_RW_COUNT);
}

TEST_F(IovIter, allocation_failures_leave_nothing_behind)
{
	static char buf[64];
	std::vector<struct iovec> uvec(20, { buf, 1 });
	struct iovec fast[UIO_FASTIOV];
	struct iovec *iovp = fast;
	struct iov_iter it;
	host_fail_kmalloc(0, 1);
	EXPECT_EQ(import_iovec(READ, uvec.data(), 20, UIO_FASTIOV, &iovp, &it), -ENOMEM);
	EXPECT_EQ(iovp, nullptr);

	iov_iter_init(&it, READ, uvec.data(), 20, 20);
	struct iov_iter copy;
	host_fail_kmalloc(0, 1);
	EXPECT_EQ(dup_iter(&copy, &it, GFP_KERNEL), nullptr);
	EXPECT_EQ(copy.iov, nullptr);

	struct page *pg = alloc_page(0);
	char *base = (char *)page_address(pg);
	struct iovec one[1] = { { base, 100 } };
	iov_iter_init(&it, READ, one, 1, 100);
	struct page **pages;
	size_t start;
	host_fail_kmalloc(0, 1);
	EXPECT_EQ(iov_iter_get_pages_alloc2(&it, &pages, 100, &start), -ENOMEM);
	EXPECT_EQ(pages, nullptr);
	EXPECT_EQ(it.count, 100u);
	__free_page(pg);
	host_fail_kmalloc(0, 0);
}

/* Shape queries */

TEST_F(IovIter, alignment_and_page_counts)
{
	alignas(4096) static char buf[3 * 4096];
	struct iov_iter it;
	iov_iter_ubuf(&it, READ, buf + 4095, 1);
	EXPECT_EQ(iov_iter_npages(&it, 16), 1);
	iov_iter_ubuf(&it, READ, buf + 4095, 2);
	EXPECT_EQ(iov_iter_npages(&it, 16), 2);
	EXPECT_EQ(iov_iter_npages(&it, 1), 1);
	EXPECT_EQ(iov_iter_alignment(&it), (unsigned long)(buf + 4095) | 2);
	EXPECT_FALSE(iov_iter_is_aligned(&it, 0x1ff, 0));

	struct iovec iov[4] = { { buf, 512 }, { buf + 512, 0 }, { buf + 512, 1024 }, { buf + 8192, 4096 } };
	iov_iter_init(&it, READ, iov, 4, 512 + 1024 + 100);
	EXPECT_EQ(iov_iter_alignment(&it) & 0x1ff, 100u);
	EXPECT_TRUE(iov_iter_is_aligned(&it, 0x1ff, 0x3));
	EXPECT_FALSE(iov_iter_is_aligned(&it, 0x1ff, 0x7));
	EXPECT_EQ(iov_iter_npages(&it, 16), 3);
	/* Contiguous segments still contribute both addresses. */
	EXPECT_EQ(iov_iter_gap_alignment(&it), ((unsigned long)buf + 512) | ((unsigned long)buf + 512) |
							 ((unsigned long)buf + 8192) | ((unsigned long)buf + 1536));
	EXPECT_EQ(iov_iter_single_seg_count(&it), 512u);
	iov_iter_advance(&it, 500);
	EXPECT_EQ(iov_iter_single_seg_count(&it), 12u);

	struct kvec kv[1] = { { buf, 10 } };
	iov_iter_kvec(&it, READ, kv, 1, 10);
	EXPECT_EQ(iov_iter_gap_alignment(&it), 0xffffffffUL);
	EXPECT_EQ(host_warn_count(), 1);

	struct bio_vec bv[2] = { { pfn_to_page(20), 100, 4000 }, { pfn_to_page(30), 0, 8 } };
	iov_iter_bvec(&it, READ, bv, 2, 100);
	EXPECT_EQ(iov_iter_npages(&it, 16), 2);
	EXPECT_EQ(iov_iter_alignment(&it), (4000u | 100u));
	iov_iter_discard(&it, READ, 100);
	EXPECT_EQ(iov_iter_npages(&it, 16), 0);
	EXPECT_EQ(iov_iter_alignment(&it), 0u);
	EXPECT_TRUE(iov_iter_is_aligned(&it, ~0u, ~0u));
}

TEST_F(IovIter, dup_iter_copies_the_remaining_segments)
{
	static char buf[32];
	struct iovec iov[3] = { { buf, 8 }, { buf + 8, 8 }, { buf + 16, 8 } };
	struct iov_iter it, copy;
	iov_iter_init(&it, READ, iov, 3, 24);
	iov_iter_advance(&it, 9);
	const void *mem = dup_iter(&copy, &it, GFP_KERNEL);
	ASSERT_NE(mem, nullptr);
	EXPECT_NE(copy.iov, it.iov);
	EXPECT_EQ(copy.nr_segs, 2u);
	EXPECT_EQ(copy.iov[0].iov_base, buf + 8);
	EXPECT_EQ(copy.iov_offset, 1u);
	kfree(mem);
	iov_iter_discard(&it, READ, 1);
	EXPECT_EQ(dup_iter(&copy, &it, GFP_KERNEL), nullptr);
}

/* Pipes */

class PipeIter : public IovIter {
protected:
	void SetUp() override
	{
		IovIter::SetUp();
		pipe.ring_size = 16;
		pipe.max_usage = 16;
		pipe.bufs = bufs;
	}
	void TearDown() override
	{
		while (pipe.head != pipe.tail) {
			struct pipe_buffer *b = &bufs[--pipe.head & 15];
			pipe_buf_release(&pipe, b);
		}
		IovIter::TearDown();
	}
	struct pipe_buffer *buf(unsigned slot) { return &bufs[slot & 15]; }
	struct pipe_inode_info pipe = {};
	struct pipe_buffer bufs[16] = {};
};

TEST_F(PipeIter, copies_fill_anonymous_pages_and_append_to_the_last)
{
	std::vector<char> src(5000);
	for (size_t k = 0; k < src.size(); k++)
		src[k] = (char)k;
	struct iov_iter it;
	iov_iter_pipe(&it, READ, &pipe, 1 << 20);
	EXPECT_EQ(copy_to_iter(src.data(), 5000, &it), 5000u);
	EXPECT_EQ(pipe.head, 2u);
	EXPECT_EQ(buf(0)->len, 4096u);
	EXPECT_EQ(buf(1)->len, 904u);
	EXPECT_EQ(buf(0)->ops, &default_pipe_buf_ops);
	EXPECT_EQ(memcmp(page_address(buf(1)->page), src.data() + 4096, 904), 0);
	EXPECT_EQ(copy_to_iter(src.data(), 100, &it), 100u);
	EXPECT_EQ(pipe.head, 2u);
	EXPECT_EQ(buf(1)->len, 1004u);
	EXPECT_EQ(it.last_offset, 1004);
	EXPECT_EQ(it.count, (1u << 20) - 5100);
	EXPECT_EQ(iov_iter_zero(3092, &it), 3092u);
	EXPECT_EQ(pipe.head, 2u);
	EXPECT_EQ(iov_iter_npages(&it, 100), 14);
	EXPECT_EQ(iov_iter_alignment(&it), it.count | 4096);
}

TEST_F(PipeIter, a_full_pipe_takes_only_what_fits)
{
	pipe.max_usage = 2;
	std::vector<char> src(10000, 'p');
	struct iov_iter it;
	iov_iter_pipe(&it, READ, &pipe, 10000);
	EXPECT_EQ(copy_to_iter(src.data(), 10000, &it), 8192u);
	EXPECT_EQ(copy_to_iter(src.data(), 10, &it), 0u);
	EXPECT_EQ(it.count, 10000u - 8192u);
	EXPECT_EQ(iov_iter_npages(&it, 10), 0);
}

TEST_F(PipeIter, a_machine_check_keeps_only_the_bytes_copied)
{
	std::vector<char> src(6000, 'm');
	host_poison(src.data() + 5000, 1);
	struct iov_iter it;
	iov_iter_pipe(&it, READ, &pipe, 10000);
	EXPECT_EQ(copy_mc_to_iter(src.data(), 6000, &it), 5000u);
	EXPECT_EQ(pipe.head, 2u);
	EXPECT_EQ(buf(1)->len, 904u);
	EXPECT_EQ(it.last_offset, 904);
	EXPECT_EQ(it.count, 5000u);

	/* A poisoned first byte gives the room it took back to the pipe. */
	host_clear_faults();
	host_poison(src.data(), 1);
	EXPECT_EQ(copy_mc_to_iter(src.data() + 0, 3192, &it), 0u);
	EXPECT_EQ(pipe.head, 2u);
	EXPECT_EQ(it.count, 5000u);
}

TEST_F(PipeIter, checksums_continue_across_pipe_pages)
{
	std::vector<char> src(5000);
	for (size_t k = 0; k < src.size(); k++)
		src[k] = (char)(k * 5 + 3);
	struct iov_iter it;
	iov_iter_pipe(&it, READ, &pipe, 10000);
	struct csum_state cs = { 0, 0 };
	EXPECT_EQ(csum_and_copy_to_iter(src.data(), 4097, &cs, &it), 4097u);
	EXPECT_EQ(csum_and_copy_to_iter(src.data() + 4097, 903, &cs, &it), 903u);
	EXPECT_EQ(csum_fold(cs.csum), csum_fold(csum_partial(src.data(), 5000, 0)));
	EXPECT_EQ(memcmp(page_address(buf(1)->page), src.data() + 4096, 904), 0);
}

TEST_F(PipeIter, adjacent_page_ranges_share_one_buffer)
{
	struct page *pg = alloc_page(0);
	struct iov_iter it;
	iov_iter_pipe(&it, READ, &pipe, 4096);
	EXPECT_EQ(copy_page_to_iter(pg, 100, 50, &it), 50u);
	EXPECT_EQ(copy_page_to_iter(pg, 150, 70, &it), 70u);
	EXPECT_EQ(pipe.head, 1u);
	EXPECT_EQ(buf(0)->offset, 100u);
	EXPECT_EQ(buf(0)->len, 120u);
	EXPECT_EQ(buf(0)->ops, &page_cache_pipe_buf_ops);
	EXPECT_EQ(page_ref_count(pg), 2);
	EXPECT_EQ(it.last_offset, -220);
	/* Referenced pages are never appended to by copies. */
	char c = 'c';
	EXPECT_EQ(copy_to_iter(&c, 1, &it), 1u);
	EXPECT_EQ(pipe.head, 2u);
	/* A gap starts a new buffer. */
	EXPECT_EQ(copy_page_to_iter(pg, 300, 10, &it), 10u);
	EXPECT_EQ(pipe.head, 3u);
	__free_page(pg);
}

TEST_F(PipeIter, revert_and_advance_trim_what_the_iterator_wrote)
{
	std::vector<char> src(9000, 'r');
	struct iov_iter it;
	pipe.head = pipe.tail = 5; /* counters run free */
	iov_iter_pipe(&it, READ, &pipe, 20000);
	EXPECT_EQ(copy_to_iter(src.data(), 9000, &it), 9000u);
	EXPECT_EQ(pipe.head, 8u);
	iov_iter_revert(&it, 1000);
	EXPECT_EQ(pipe.head, 7u);
	EXPECT_EQ(buf(6)->len, 4096u - 192u);
	EXPECT_EQ(it.last_offset, 3904);
	EXPECT_EQ(it.count, 20000u - 8000u);
	/* Appending continues in the shortened buffer. */
	EXPECT_EQ(copy_to_iter(src.data(), 10, &it), 10u);
	EXPECT_EQ(buf(6)->len, 3914u);

	/* Advancing cuts the pipe back to the position reached. */
	iov_iter_pipe(&it, READ, &pipe, 20000);
	EXPECT_EQ(copy_to_iter(src.data(), 100, &it), 100u);
	EXPECT_EQ(pipe.head, 8u);
	iov_iter_revert(&it, 100);
	EXPECT_EQ(pipe.head, 7u);
	EXPECT_EQ(it.last_offset, 0);

	/* Advancing by nothing keeps what was written. */
	EXPECT_EQ(copy_to_iter(src.data(), 5000, &it), 5000u);
	EXPECT_EQ(pipe.head, 9u);
	iov_iter_advance(&it, 0);
	EXPECT_EQ(pipe.head, 9u);
	EXPECT_EQ(buf(8)->len, 904u);
	EXPECT_EQ(host_warn_count(), 0);
	/* Advancing past what was written warns and stops at the pipe's
	 * head instead of walking free slots. */
	iov_iter_advance(&it, 10);
	EXPECT_EQ(host_warn_count(), 1);
	EXPECT_EQ(pipe.head, 9u);
	iov_iter_revert(&it, 5000);
	EXPECT_EQ(pipe.head, 7u);
	EXPECT_EQ(it.last_offset, 0);
}

TEST_F(PipeIter, an_iterator_that_disagrees_with_its_pipe_writes_nothing)
{
	struct iov_iter it;
	char c = 'x';
	iov_iter_pipe(&it, READ, &pipe, 100);
	pipe.head = 3; /* someone else wrote behind its back */
	pipe.tail = 3;
	EXPECT_EQ(copy_to_iter(&c, 1, &it), 0u);
	EXPECT_EQ(host_warn_count(), 1);
	std::string log = host_take_log();
	EXPECT_NE(log.find("idx = 0, offset = 0"), std::string::npos);
	EXPECT_NE(log.find("head = 3, tail = 3, buffers = 16"), std::string::npos);
	size_t page_lines = 0;
	for (size_t p = log.find("\n["); p != std::string::npos; p = log.find("\n[", p + 1))
		page_lines++;
	EXPECT_EQ(page_lines, 16u);
	struct page *pages[2];
	size_t start;
	EXPECT_EQ(iov_iter_get_pages2(&it, pages, 100, 2, &start), -EFAULT);
}

/* Page extraction */

TEST_F(PipeIter, get_pages_from_a_pipe_appends_pages_for_the_device)
{
	struct iov_iter it;
	std::vector<char> src(100, 'g');
	iov_iter_pipe(&it, READ, &pipe, 10000);
	EXPECT_EQ(copy_to_iter(src.data(), 100, &it), 100u);
	struct page *pages[4];
	size_t start;
	EXPECT_EQ(iov_iter_get_pages2(&it, pages, 9000, 4, &start), 9000);
	EXPECT_EQ(start, 100u);
	EXPECT_EQ(pages[0], buf(0)->page);
	EXPECT_EQ(pipe.head, 3u);
	EXPECT_EQ(buf(2)->len, 9000u + 100u - 8192u);
	EXPECT_EQ(it.count, 900u);
	for (int k = 0; k < 3; k++)
		put_page(pages[k]);
}

TEST_F(IovIter, get_pages_covers_only_the_first_user_segment)
{
	struct page *pg = alloc_pages(__GFP_COMP, 2);
	char *base = (char *)page_address(pg);
	struct iovec iov[3] = { { base, 0 }, { base + 100, 5000 }, { base + 8000, 100 } };
	struct iov_iter it;
	iov_iter_init(&it, READ, iov, 3, 5100);
	struct page **pages;
	size_t start;
	EXPECT_EQ(iov_iter_get_pages_alloc2(&it, &pages, 1 << 20, &start), 5000);
	ASSERT_NE(pages, nullptr);
	EXPECT_EQ(start, 100u);
	EXPECT_EQ(pages[0], pg);
	EXPECT_EQ(pages[1], pg + 1);
	EXPECT_EQ(page_ref_count(pg), 3);
	EXPECT_EQ(it.count, 100u);
	put_page(pages[0]);
	put_page(pages[1]);
	kvfree(pages);

	/* Capped by the caller's array. */
	iov_iter_init(&it, READ, iov, 3, 5100);
	struct page *two[1];
	EXPECT_EQ(iov_iter_get_pages2(&it, two, 1 << 20, 1, &start), 4096 - 100);
	put_page(two[0]);
	EXPECT_EQ(iov_iter_get_pages2(&it, two, 1 << 20, 0, &start), 0);

	/* Pinning failure passes through and frees the array. */
	iov_iter_init(&it, READ, iov, 3, 5100);
	host_unmap_user(base, 4096);
	EXPECT_EQ(iov_iter_get_pages_alloc2(&it, &pages, 1 << 20, &start), -EFAULT);
	EXPECT_EQ(pages, nullptr);
	EXPECT_EQ(it.count, 5100u);
	__free_pages(pg, 2);
}

TEST_F(IovIter, get_pages_from_bvec_and_kinds_without_pages)
{
	struct page *pg = alloc_pages(__GFP_COMP, 1);
	struct bio_vec bv[2] = { { pg, 5000, 100 }, { pg, 10, 0 } };
	struct iov_iter it;
	iov_iter_bvec(&it, WRITE, bv, 2, 5010);
	struct page *pages[4];
	size_t start;
	EXPECT_EQ(iov_iter_get_pages2(&it, pages, 1 << 20, 4, &start), 5000);
	EXPECT_EQ(start, 100u);
	EXPECT_EQ(pages[1], pg + 1);
	EXPECT_EQ(it.bvec, &bv[1]);
	EXPECT_EQ(it.iov_offset, 0u);
	put_page(pages[0]);
	put_page(pages[1]);
	__free_pages(pg, 1);

	char k[8];
	struct kvec kv[1] = { { k, 8 } };
	iov_iter_kvec(&it, READ, kv, 1, 8);
	EXPECT_EQ(iov_iter_get_pages2(&it, pages, 8, 4, &start), -EFAULT);
	iov_iter_discard(&it, READ, 8);
	struct page **arr;
	EXPECT_EQ(iov_iter_get_pages_alloc2(&it, &arr, 8, &start), -EFAULT);
	EXPECT_EQ(arr, nullptr);
}

} // namespace
