// SPDX-License-Identifier: GPL-2.0
/*
 * The lock-free log ring on a small buffer: records of varied sizes, wraps
 * that leave exactly an id word (or nothing) at the end, data-less records,
 * appends, and several writers and readers at once. After every step the
 * chain of text blocks is walked from tail to head.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include "kernel/printk/printk_ringbuffer.h"

namespace {

struct small_ring {
	static constexpr unsigned TEXTBITS = 8;		/* 256 bytes of text */
	static constexpr unsigned DESCBITS = 4;		/* 16 descriptors */
	alignas(8) char text[1 << TEXTBITS];
	struct prb_desc descs[1 << DESCBITS];
	struct printk_info infos[1 << DESCBITS];
	struct printk_ringbuffer rb;

	small_ring(unsigned textbits = TEXTBITS, unsigned descbits = DESCBITS)
	{
		prb_init(&rb, text, textbits, descs, descbits, infos);
	}

	/* Writes one whole record; returns its seq, or -1 when refused. */
	long long write(const std::string &s, u32 caller = 1, bool final_commit = true)
	{
		struct prb_reserved_entry e;
		struct printk_record r;
		prb_rec_init_wr(&r, (unsigned)s.size());
		if (!prb_reserve(&e, &rb, &r))
			return -1;
		memcpy(r.text_buf, s.data(), s.size());
		r.info->text_len = (u16)s.size();
		r.info->caller_id = caller;
		long long seq = (long long)r.info->seq;
		if (final_commit)
			prb_final_commit(&e);
		else
			prb_commit(&e);
		return seq;
	}

	bool read(u64 seq, u64 *got, std::string *text)
	{
		struct printk_info info;
		char buf[512];
		struct printk_record r;
		prb_rec_init_rd(&r, &info, buf, sizeof(buf));
		if (!prb_read_valid(&rb, seq, &r))
			return false;
		*got = info.seq;
		text->assign(buf, info.text_len);
		return true;
	}

	/*
	 * The text blocks from tail to head form one chain: each block's id
	 * word names a descriptor whose positions start exactly there, and the
	 * next block starts where it ends.
	 */
	void check_chain()
	{
		struct prb_data_ring *dr = &rb.text_data_ring;
		unsigned long size = 1UL << dr->size_bits;
		unsigned long tail = dr->tail_lpos, head = dr->head_lpos;
		ASSERT_LE(head - tail, size);
		unsigned long pos = tail;
		int guard = 0;
		while (pos != head) {
			ASSERT_LT(guard++, 1000);
			ASSERT_EQ(pos % 8, 0u);
			unsigned long id = *(unsigned long *)&dr->data[pos & (size - 1)];
			struct prb_desc *d = &rb.desc_ring.descs[id & ((1UL << rb.desc_ring.count_bits) - 1)];
			ASSERT_EQ(DESC_ID(d->state_var), id);
			ASSERT_EQ(d->text_blk_lpos.begin, pos) << "block does not belong to its descriptor";
			unsigned long next = d->text_blk_lpos.next;
			/* Positions grow without bound (and start just below 0). */
			ASSERT_GT(next - pos, 0u);
			ASSERT_LE(next - pos, size);
			if ((pos >> dr->size_bits) != (next >> dr->size_bits)) {
				/* Wrapped whole: the id is at index 0 too. */
				ASSERT_EQ(*(unsigned long *)&dr->data[0], id);
				ASSERT_EQ(next & ~(size - 1), (pos & ~(size - 1)) + size);
			}
			pos = next;
		}
		/* Descriptors from tail to head carry consecutive ids. */
		unsigned long tid = rb.desc_ring.tail_id, hid = rb.desc_ring.head_id;
		ASSERT_LT(DESC_ID(hid - tid), 1UL << rb.desc_ring.count_bits);
	}
};

std::string text_of(unsigned n, unsigned len)
{
	std::string s = std::to_string(n) + ":";
	while (s.size() < len)
		s += (char)('a' + (s.size() + n) % 26);
	s.resize(len);
	return s;
}

TEST(printk_ring, first_record_is_seq_0_and_numbers_follow)
{
	small_ring r;
	EXPECT_EQ(prb_next_seq(&r.rb), 0u);
	EXPECT_EQ(r.write("one"), 0);
	EXPECT_EQ(r.write("two"), 1);
	EXPECT_EQ(prb_next_seq(&r.rb), 2u);
	u64 got;
	std::string t;
	ASSERT_TRUE(r.read(1, &got, &t));
	EXPECT_EQ(got, 1u);
	EXPECT_EQ(t, "two");
	EXPECT_FALSE(r.read(2, &got, &t));
}

TEST(printk_ring, varied_sizes_wrap_and_keep_the_chain)
{
	small_ring r;
	std::vector<std::string> written;
	/* Sizes chosen so that wraps leave 0, 8 and odd amounts at the end, and
	 * texts fall between their size and their padded size. Every block is
	 * below half the ring, so a wrap always finds room. */
	const unsigned sizes[] = { 1, 7, 8, 9, 15, 16, 17, 23, 40, 0, 100, 119, 3, 57, 64, 111, 5, 31, 32, 33 };
	for (unsigned round = 0; round < 30; round++) {
		for (unsigned i = 0; i < sizeof(sizes) / sizeof(sizes[0]); i++) {
			unsigned len = (sizes[i] + round * 3) % 120;
			std::string s = len ? text_of((unsigned)written.size(), len) : "";
			long long seq = r.write(s);
			ASSERT_EQ(seq, (long long)written.size());
			written.push_back(s);
			r.check_chain();
			if (HasFatalFailure())
				return;
			/* The newest record always reads back whole. */
			u64 got;
			std::string t;
			ASSERT_TRUE(r.read(seq, &got, &t));
			EXPECT_EQ(got, (u64)seq);
			EXPECT_EQ(t, s);
		}
	}
	/* Everything still readable reads back as written, in order. */
	u64 first = prb_first_valid_seq(&r.rb);
	EXPECT_GT(first, 0u);
	u64 seq = first, got;
	std::string t;
	unsigned n = 0;
	while (r.read(seq, &got, &t)) {
		EXPECT_EQ(t, written[got]);
		seq = got + 1;
		n++;
	}
	EXPECT_EQ(seq, written.size());
	EXPECT_GT(n, 0u);
}

TEST(printk_ring, wrapping_block_counts_the_skipped_tail)
{
	small_ring r;
	/* Blocks of 200 and 48 bytes leave 8 at the end; a 24-byte text needs
	 * a 32-byte block, so it goes to index 0 and uses 8 + 32. */
	ASSERT_EQ(r.write(text_of(0, 192)), 0);	/* block 200 */
	ASSERT_EQ(r.write(text_of(1, 40)), 1);		/* block 48, ends at 248 */
	struct prb_reserved_entry e;
	struct printk_record rec;
	prb_rec_init_wr(&rec, 24);
	ASSERT_TRUE(prb_reserve(&e, &r.rb, &rec));
	EXPECT_EQ(prb_record_text_space(&e), 8u + 32u);
	EXPECT_EQ(rec.text_buf, r.text + 8);
	memcpy(rec.text_buf, "wrapped-around-text-here", 24);
	rec.info->text_len = 24;
	prb_final_commit(&e);
	r.check_chain();
	u64 got;
	std::string t;
	/* The first record was freed to make room; the second survives. */
	ASSERT_TRUE(r.read(0, &got, &t));
	EXPECT_EQ(got, 1u);
	ASSERT_TRUE(r.read(2, &got, &t));
	EXPECT_EQ(t, "wrapped-around-text-here");
}

TEST(printk_ring, empty_and_lost_records)
{
	small_ring r;
	ASSERT_EQ(r.write(""), 0);
	u64 got;
	std::string t = "x";
	ASSERT_TRUE(r.read(0, &got, &t));
	EXPECT_EQ(got, 0u);
	EXPECT_EQ(t, "");
	/* Too large for the ring: refused before touching it. */
	struct prb_reserved_entry e;
	struct printk_record rec;
	prb_rec_init_wr(&rec, 256);
	EXPECT_FALSE(prb_reserve(&e, &r.rb, &rec));
	EXPECT_EQ(r.rb.fail, 0);
	EXPECT_EQ(prb_next_seq(&r.rb), 1u);
}

TEST(printk_ring, read_before_oldest_gives_oldest)
{
	small_ring r;
	for (unsigned i = 0; i < 40; i++)
		ASSERT_EQ(r.write(text_of(i, 20)), (long long)i);
	u64 got;
	std::string t;
	ASSERT_TRUE(r.read(0, &got, &t));
	EXPECT_GT(got, 0u);
	EXPECT_EQ(got, prb_first_valid_seq(&r.rb));
	EXPECT_EQ(t, text_of((unsigned)got, 20));
}

TEST(printk_ring, unfinished_record_is_not_readable_and_blocks_the_tail)
{
	small_ring r;
	struct prb_reserved_entry held;
	struct printk_record rec;
	prb_rec_init_wr(&rec, 10);
	ASSERT_TRUE(prb_reserve(&held, &r.rb, &rec));
	memcpy(rec.text_buf, "0123456789", 10);
	rec.info->text_len = 10;
	u64 got;
	std::string t;
	EXPECT_FALSE(r.read(0, &got, &t));
	EXPECT_EQ(prb_next_seq(&r.rb), 0u);
	/* The ring fills up behind the reserved record and then refuses. */
	long long last = 0;
	for (unsigned i = 0; i < 20 && last >= 0; i++)
		last = r.write("x");
	EXPECT_EQ(last, -1);
	prb_final_commit(&held);
	EXPECT_GE(r.write("after"), 0);
	r.check_chain();
}

TEST(printk_ring, append_only_by_the_same_caller_and_within_max)
{
	small_ring r;
	ASSERT_EQ(r.write("hello", 7, false), 0);
	struct prb_reserved_entry e;
	struct printk_record rec;

	/* Another caller cannot grow it. */
	prb_rec_init_wr(&rec, 6);
	EXPECT_FALSE(prb_reserve_in_last(&e, &r.rb, &rec, 8, 100));

	/* Beyond the limit: refused, record unchanged and committed again. */
	prb_rec_init_wr(&rec, 6);
	EXPECT_FALSE(prb_reserve_in_last(&e, &r.rb, &rec, 7, 10));

	prb_rec_init_wr(&rec, 6);
	ASSERT_TRUE(prb_reserve_in_last(&e, &r.rb, &rec, 7, 100));
	EXPECT_EQ(rec.text_buf_size, 11u);
	EXPECT_EQ(memcmp(rec.text_buf, "hello", 5), 0);
	memcpy(rec.text_buf + rec.info->text_len, " world", 6);
	rec.info->text_len += 6;
	prb_final_commit(&e);

	u64 got;
	std::string t;
	ASSERT_TRUE(r.read(0, &got, &t));
	EXPECT_EQ(t, "hello world");
	/* Finalized: no more appends. */
	prb_rec_init_wr(&rec, 1);
	EXPECT_FALSE(prb_reserve_in_last(&e, &r.rb, &rec, 7, 100));
	r.check_chain();
}

TEST(printk_ring, append_that_wraps_moves_the_text_to_the_start)
{
	small_ring r;
	ASSERT_EQ(r.write(text_of(0, 224)), 0);	/* block 232 */
	ASSERT_EQ(r.write("abc", 3, false), 1);		/* block 16, ends at 248 */
	struct prb_reserved_entry e;
	struct printk_record rec;
	prb_rec_init_wr(&rec, 20);
	ASSERT_TRUE(prb_reserve_in_last(&e, &r.rb, &rec, 3, 200));
	EXPECT_EQ(rec.text_buf, r.text + 8);
	EXPECT_EQ(memcmp(rec.text_buf, "abc", 3), 0);
	memcpy(rec.text_buf + 3, "defghijklmnopqrstuvw", 20);
	rec.info->text_len = 23;
	prb_final_commit(&e);
	r.check_chain();
	u64 got;
	std::string t;
	ASSERT_TRUE(r.read(1, &got, &t));
	EXPECT_EQ(t, "abcdefghijklmnopqrstuvw");
}

/* Texts that say who wrote them and how long they are, so that a reader can
 * tell a whole record from a torn one. */
/* Reads back "writer/n/len|": false when the text does not start so. */
bool parse_stamp(const std::string &t, unsigned *w, unsigned *n)
{
	size_t a = t.find('/'), b = t.find('/', a + 1), c = t.find('|');
	if (a == std::string::npos || b == std::string::npos || c == std::string::npos || !(a < b && b < c))
		return false;
	*w = (unsigned)std::stoul(t.substr(0, a));
	*n = (unsigned)std::stoul(t.substr(a + 1, b - a - 1));
	return true;
}

std::string stamped(unsigned writer, unsigned n)
{
	unsigned len = 12 + (n * 7 + writer * 13) % 90;
	std::string s = std::to_string(writer) + "/" + std::to_string(n) + "/" + std::to_string(len) + "|";
	while (s.size() < len)
		s += (char)('A' + (n + s.size()) % 26);
	s.resize(std::max<size_t>(len, s.size()));
	return s;
}

TEST(printk_ring, writers_and_readers_at_once)
{
	/* A larger ring so that readers see plenty, still wrapping often. */
	alignas(8) static char text[1 << 12];
	static struct prb_desc descs[1 << 6];
	static struct printk_info infos[1 << 6];
	static struct printk_ringbuffer rb;
	prb_init(&rb, text, 12, descs, 6, infos);

	constexpr unsigned WRITERS = 4, PER_WRITER = 20000, READERS = 2;
	std::atomic<bool> done{ false };
	std::atomic<unsigned> torn{ 0 }, disorder{ 0 }, seen{ 0 };
	std::vector<std::thread> threads;

	for (unsigned w = 0; w < WRITERS; w++) {
		threads.emplace_back([w] {
			for (unsigned n = 0; n < PER_WRITER; n++) {
				std::string s = stamped(w, n);
				struct prb_reserved_entry e;
				struct printk_record r;
				prb_rec_init_wr(&r, (unsigned)s.size());
				if (!prb_reserve(&e, &rb, &r))
					continue;
				memcpy(r.text_buf, s.data(), s.size());
				r.info->text_len = (u16)s.size();
				r.info->caller_id = w;
				prb_final_commit(&e);
			}
		});
	}
	for (unsigned i = 0; i < READERS; i++) {
		threads.emplace_back([&] {
			u64 seq = 0;
			long long last = -1;
			char buf[256];
			struct printk_info info;
			struct printk_record r;
			while (!done.load()) {
				prb_rec_init_rd(&r, &info, buf, sizeof(buf));
				if (!prb_read_valid(&rb, seq, &r))
					continue;
				if ((long long)info.seq <= last)
					disorder++;
				last = (long long)info.seq;
				seq = info.seq + 1;
				unsigned w, n;
				std::string t(buf, info.text_len);
				if (!parse_stamp(t, &w, &n) || t != stamped(w, n) || info.caller_id != w)
					torn++;
				seen++;
			}
		});
	}
	for (unsigned w = 0; w < WRITERS; w++)
		threads[w].join();
	done = true;
	for (unsigned i = WRITERS; i < threads.size(); i++)
		threads[i].join();

	EXPECT_EQ(torn.load(), 0u);
	EXPECT_EQ(disorder.load(), 0u);
	EXPECT_GT(seen.load(), 0u);
	/* After the storm: the whole remaining ring reads back clean. */
	u64 seq = prb_first_valid_seq(&rb);
	char buf[256];
	struct printk_info info;
	struct printk_record r;
	prb_rec_init_rd(&r, &info, buf, sizeof(buf));
	unsigned n = 0;
	for (; prb_read_valid(&rb, seq, &r); seq = info.seq + 1, n++) {
		unsigned w, k;
		std::string t(buf, info.text_len);
		ASSERT_TRUE(parse_stamp(t, &w, &k));
		EXPECT_EQ(t, stamped(w, k));
	}
	EXPECT_GT(n, 10u);
	EXPECT_EQ(seq, prb_next_seq(&rb));
}

} // namespace
