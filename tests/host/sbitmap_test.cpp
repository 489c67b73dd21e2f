// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <set>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/cpumask.h>
#include <tarvo/sbitmap.h>

/*
 * The host has no sequential files: text written to one lands in the
 * std::string the test passes as the file.
 */
extern "C" int seq_write(struct seq_file *m, const void *data, size_t len)
{
	((std::string *)m)->append((const char *)data, len);
	return 0;
}

namespace {
struct seq_file *as_file(std::string *s) { return (struct seq_file *)s; }
} // namespace

TEST(sbitmap, automatic_word_size_spreads_small_maps)
{
	struct {
		unsigned int depth, shift, map_nr;
	} cases[] = { { 4, 0, 4 }, { 12, 1, 6 }, { 255, 5, 8 }, { 256, 6, 4 }, { 3, 6, 1 }, { 128, 5, 4 }, { 1000, 6, 16 } };
	for (auto &c : cases) {
		struct sbitmap sb;
		ASSERT_EQ(sbitmap_init_node(&sb, c.depth, -1, GFP_KERNEL, NUMA_NO_NODE, false, true), 0);
		EXPECT_EQ(sb.shift, c.shift) << c.depth;
		EXPECT_EQ(sb.map_nr, c.map_nr) << c.depth;
		/* Every bit can be had exactly once, and no more. */
		std::set<int> got;
		for (unsigned int i = 0; i < c.depth; i++) {
			int nr = sbitmap_get(&sb);
			ASSERT_GE(nr, 0);
			ASSERT_LT(nr, (int)c.depth);
			ASSERT_TRUE(got.insert(nr).second);
		}
		EXPECT_EQ(sbitmap_get(&sb), -1);
		EXPECT_EQ(sbitmap_weight(&sb), c.depth);
		sbitmap_free(&sb);
	}

	struct sbitmap sb;
	EXPECT_EQ(sbitmap_init_node(&sb, 100, 7, GFP_KERNEL, NUMA_NO_NODE, false, true), -EINVAL);
	ASSERT_EQ(sbitmap_init_node(&sb, 0, -1, GFP_KERNEL, NUMA_NO_NODE, false, true), 0);
	EXPECT_EQ(sb.map, nullptr);
	sbitmap_free(&sb);
}

TEST(sbitmap, map_without_hints_warns_and_fails)
{
	struct sbitmap sb;
	host_reset_state();
	ASSERT_EQ(sbitmap_init_node(&sb, 64, -1, GFP_KERNEL, NUMA_NO_NODE, false, false), 0);
	EXPECT_EQ(sbitmap_get(&sb), -1);
	static int runs;
	if (!runs++) {
		EXPECT_EQ(host_warn_count(), 1); /* a one-time warning */
	}
	sbitmap_free(&sb);
}

TEST(sbitmap, allocation_failure_frees_what_was_made)
{
	struct sbitmap_queue sbq;
	host_fail_kmalloc(0, -1);
	EXPECT_EQ(sbitmap_queue_init_node(&sbq, 64, -1, false, GFP_KERNEL, NUMA_NO_NODE), -ENOMEM);
	host_fail_kmalloc(1, -1); /* hints and map succeed, wait states fail */
	EXPECT_EQ(sbitmap_queue_init_node(&sbq, 64, -1, false, GFP_KERNEL, NUMA_NO_NODE), -ENOMEM);
	host_reset_state();
}

TEST(sbitmap_queue, wake_batch_from_depth_and_shallow_limit)
{
	struct {
		unsigned int depth;
		int shift;
		unsigned int min_shallow;
		unsigned int want;
	} cases[] = {
		{ 128, -1, 0, 8 }, { 16, -1, 0, 2 }, { 4, -1, 0, 1 }, { 1, -1, 0, 1 },
		{ 128, 5, 4, 2 },	/* 4 words, 4 usable bits each */
	};
	for (auto &c : cases) {
		struct sbitmap_queue sbq;
		ASSERT_EQ(sbitmap_queue_init_node(&sbq, c.depth, c.shift, false, GFP_KERNEL, NUMA_NO_NODE), 0);
		EXPECT_EQ(sbq.min_shallow_depth, UINT_MAX);
		if (c.min_shallow)
			sbitmap_queue_min_shallow_depth(&sbq, c.min_shallow);
		EXPECT_EQ(sbq.wake_batch, c.want) << c.depth;
		sbitmap_queue_free(&sbq);
	}

	struct sbitmap_queue sbq;
	ASSERT_EQ(sbitmap_queue_init_node(&sbq, 128, -1, false, GFP_KERNEL, NUMA_NO_NODE), 0);
	sbitmap_queue_recalculate_wake_batch(&sbq, 4); /* 32 each: 4 */
	EXPECT_EQ(sbq.wake_batch, 4u);
	sbitmap_queue_recalculate_wake_batch(&sbq, 0);
	EXPECT_EQ(sbq.wake_batch, 8u);
	sbitmap_queue_free(&sbq);
}

TEST(sbitmap_queue, freed_bit_returns_only_when_its_word_is_swept)
{
	struct sbitmap_queue sbq;
	unsigned int cpu;
	ASSERT_EQ(sbitmap_queue_init_node(&sbq, 64, 6, false, GFP_KERNEL, NUMA_NO_NODE), 0);
	for (int i = 0; i < 64; i++)
		ASSERT_GE(sbitmap_queue_get(&sbq, &cpu), 0);

	sbitmap_queue_clear(&sbq, 10, cpu);
	EXPECT_EQ(sbitmap_weight(&sbq.sb), 63u);
	EXPECT_EQ(__sbitmap_weight(&sbq.sb, true), 64u);	/* still set in the word */
	EXPECT_EQ(__sbitmap_weight(&sbq.sb, false), 1u);	/* and in cleared */
	EXPECT_TRUE(sbitmap_any_bit_set(&sbq.sb));
	/* No waiter: the free is not counted. */
	EXPECT_EQ(atomic_read(&sbq.completion_cnt), 0);

	/* The word is full: the search sweeps cleared back and finds bit 10. */
	EXPECT_EQ(__sbitmap_queue_get(&sbq), 10);
	EXPECT_EQ(__sbitmap_weight(&sbq.sb, false), 0u);
	EXPECT_EQ(__sbitmap_queue_get(&sbq), -1);

	/* A batch free clears the words directly. */
	int tags[] = { 103, 104, 163 };
	sbitmap_queue_clear_batch(&sbq, 100, tags, 3);
	EXPECT_EQ(sbitmap_weight(&sbq.sb), 61u);
	EXPECT_EQ(__sbitmap_weight(&sbq.sb, false), 0u);
	sbitmap_queue_clear_batch(&sbq, 0, tags, 0); /* nothing to do */
	sbitmap_queue_free(&sbq);
}

TEST(sbitmap_queue, shallow_allocation_stays_in_the_low_bits_of_each_word)
{
	struct sbitmap_queue sbq;
	ASSERT_EQ(sbitmap_queue_init_node(&sbq, 128, 5, false, GFP_KERNEL, NUMA_NO_NODE), 0);
	sbitmap_queue_min_shallow_depth(&sbq, 4);
	std::set<int> got;
	for (;;) {
		int nr = sbitmap_queue_get_shallow(&sbq, 4);
		if (nr < 0)
			break;
		EXPECT_LT(nr % 32, 4);
		got.insert(nr);
	}
	EXPECT_EQ(got.size(), 16u);
	/* The full depth is still there for ordinary allocations. */
	EXPECT_GE(__sbitmap_queue_get(&sbq), 0);
	sbitmap_queue_free(&sbq);
}

TEST(sbitmap_queue, batch_get_takes_consecutive_bits_of_one_word)
{
	struct sbitmap_queue sbq;
	unsigned int offset = 99;
	ASSERT_EQ(sbitmap_queue_init_node(&sbq, 64, 6, false, GFP_KERNEL, NUMA_NO_NODE), 0);

	sbq.sb.map[0].word = (1UL << 62) - 1; /* bits 0..61 taken */
	EXPECT_EQ(__sbitmap_queue_get_batch(&sbq, 3, &offset), 0UL);
	EXPECT_EQ(__sbitmap_queue_get_batch(&sbq, 2, &offset), 3UL);
	EXPECT_EQ(offset, 62u);

	sbq.sb.map[0].word = ~0UL >> 1; /* all but the top bit */
	EXPECT_EQ(__sbitmap_queue_get_batch(&sbq, 1, &offset), 1UL);
	EXPECT_EQ(offset, 63u);

	/* Deferred frees are swept first. */
	sbitmap_queue_clear(&sbq, 5, 0);
	sbitmap_queue_clear(&sbq, 6, 0);
	EXPECT_EQ(__sbitmap_queue_get_batch(&sbq, 2, &offset), 3UL);
	EXPECT_EQ(offset, 5u);
	sbitmap_queue_free(&sbq);

	ASSERT_EQ(sbitmap_queue_init_node(&sbq, 64, 6, true, GFP_KERNEL, NUMA_NO_NODE), 0);
	EXPECT_EQ(__sbitmap_queue_get_batch(&sbq, 4, &offset), 0UL); /* round robin: never */
	sbitmap_queue_free(&sbq);
}

TEST(sbitmap_queue, round_robin_allocates_in_rotating_order)
{
	struct sbitmap_queue sbq;
	unsigned int cpu;
	ASSERT_EQ(sbitmap_queue_init_node(&sbq, 16, -1, true, GFP_KERNEL, NUMA_NO_NODE), 0);
	*per_cpu_ptr(sbq.sb.alloc_hint, 0) = 0;
	std::vector<int> order;
	for (int i = 0; i < 5; i++)
		order.push_back(sbitmap_queue_get(&sbq, &cpu));
	EXPECT_EQ(order, (std::vector<int>{ 0, 1, 2, 3, 4 }));
	sbitmap_queue_clear(&sbq, 1, cpu);
	/* The freed bit is not reused before the rotation comes round. */
	EXPECT_EQ(sbitmap_queue_get(&sbq, &cpu), 5);
	sbitmap_queue_free(&sbq);
}

TEST(sbitmap_queue, waiters_are_woken_once_per_batch_of_frees)
{
	struct sbitmap_queue sbq;
	unsigned int cpu;
	ASSERT_EQ(sbitmap_queue_init_node(&sbq, 128, -1, false, GFP_KERNEL, NUMA_NO_NODE), 0);
	ASSERT_EQ(sbq.wake_batch, 8u);
	std::vector<int> tags;
	for (int i = 0; i < 128; i++)
		tags.push_back(sbitmap_queue_get(&sbq, &cpu));

	DEFINE_SBQ_WAIT(w1);
	DEFINE_SBQ_WAIT(w2);
	DEFINE_SBQ_WAIT(w3);
	sbitmap_prepare_to_wait(&sbq, &sbq.ws[0], &w1, 2 /* uninterruptible */);
	sbitmap_prepare_to_wait(&sbq, &sbq.ws[0], &w2, 2 /* uninterruptible */);
	sbitmap_prepare_to_wait(&sbq, &sbq.ws[3], &w3, 2 /* uninterruptible */);
	EXPECT_EQ(atomic_read(&sbq.ws_active), 3);

	std::string text;
	sbitmap_queue_show(&sbq, as_file(&text));
	EXPECT_NE(text.find("ws_active=3\n"), std::string::npos);
	EXPECT_NE(text.find("ws={\n\t{.wait=active},\n\t{.wait=inactive},\n"), std::string::npos);

	for (int i = 0; i < 7; i++)
		sbitmap_queue_clear(&sbq, tags[i], cpu);
	EXPECT_EQ(atomic_read(&sbq.completion_cnt), 7);
	EXPECT_EQ(atomic_read(&sbq.wakeup_cnt), 0);
	EXPECT_FALSE(w1.wait.flags & WQ_FLAG_WOKEN);

	/* The eighth free wakes the first non-empty queue, up to a batch of waiters. */
	sbitmap_queue_clear(&sbq, tags[7], cpu);
	EXPECT_EQ(atomic_read(&sbq.wakeup_cnt), 8);
	EXPECT_TRUE(w1.wait.flags & WQ_FLAG_WOKEN);
	EXPECT_TRUE(w2.wait.flags & WQ_FLAG_WOKEN);
	EXPECT_FALSE(w3.wait.flags & WQ_FLAG_WOKEN);
	EXPECT_EQ(atomic_read(&sbq.wake_index), 1);

	sbitmap_finish_wait(&sbq, &sbq.ws[0], &w1);
	sbitmap_finish_wait(&sbq, &sbq.ws[0], &w2);
	EXPECT_EQ(atomic_read(&sbq.ws_active), 1);

	/* The next batch goes on from queue 1 and reaches queue 3. */
	for (int i = 8; i < 16; i++)
		sbitmap_queue_clear(&sbq, tags[i], cpu);
	EXPECT_TRUE(w3.wait.flags & WQ_FLAG_WOKEN);
	EXPECT_EQ(atomic_read(&sbq.wake_index), 4);
	sbitmap_finish_wait(&sbq, &sbq.ws[3], &w3);
	EXPECT_EQ(atomic_read(&sbq.ws_active), 0);

	/* Non-sleeping registration, and wake_all. */
	DEFINE_SBQ_WAIT(w4);
	sbitmap_add_wait_queue(&sbq, &sbq.ws[5], &w4);
	sbitmap_add_wait_queue(&sbq, &sbq.ws[5], &w4); /* only once */
	EXPECT_EQ(atomic_read(&sbq.ws_active), 1);
	sbitmap_queue_wake_all(&sbq);
	EXPECT_TRUE(w4.wait.flags & WQ_FLAG_WOKEN);
	sbitmap_del_wait_queue(&w4);
	EXPECT_EQ(atomic_read(&sbq.ws_active), 0);
	sbitmap_queue_free(&sbq);
}

TEST(sbitmap, text_output)
{
	struct sbitmap sb;
	ASSERT_EQ(sbitmap_init_node(&sb, 12, -1, GFP_KERNEL, NUMA_NO_NODE, false, true), 0);
	ASSERT_EQ(sb.shift, 1u);
	sb.map[0].word = 1;	/* bit 0 */
	sb.map[4].word = 2;	/* bit 9 */
	sb.map[2].word = 1;	/* bit 4, freed but not yet swept */
	sb.map[2].cleared = 1;

	std::string text;
	sbitmap_bitmap_show(&sb, as_file(&text));
	EXPECT_EQ(text, "00000000: 0102\n");

	text.clear();
	sbitmap_show(&sb, as_file(&text));
	EXPECT_EQ(text, "depth=12\nbusy=2\ncleared=1\nbits_per_word=2\nmap_nr=6\n");
	sbitmap_free(&sb);

	/* Longer dumps break every 16 bytes; empty maps print nothing. */
	ASSERT_EQ(sbitmap_init_node(&sb, 256, -1, GFP_KERNEL, NUMA_NO_NODE, false, true), 0);
	sb.map[0].word = 0xff;
	text.clear();
	sbitmap_bitmap_show(&sb, as_file(&text));
	EXPECT_EQ(text, "00000000: ff00 0000 0000 0000 0000 0000 0000 0000\n"
			"00000010: 0000 0000 0000 0000 0000 0000 0000 0000\n");
	sbitmap_free(&sb);
	ASSERT_EQ(sbitmap_init_node(&sb, 0, -1, GFP_KERNEL, NUMA_NO_NODE, false, true), 0);
	text.clear();
	sbitmap_bitmap_show(&sb, as_file(&text));
	EXPECT_EQ(text, "");
	sbitmap_free(&sb);
}

TEST(sbitmap, resize_sweeps_cleared_bits_and_keeps_the_words)
{
	struct sbitmap sb;
	ASSERT_EQ(sbitmap_init_node(&sb, 128, 6, GFP_KERNEL, NUMA_NO_NODE, false, true), 0);
	for (int i = 0; i < 128; i++)
		ASSERT_GE(sbitmap_get(&sb), 0);
	sbitmap_deferred_clear_bit(&sb, 3);
	sbitmap_deferred_clear_bit(&sb, 70);
	sbitmap_resize(&sb, 64);
	EXPECT_EQ(sb.map_nr, 1u);
	EXPECT_EQ(sb.map[1].word & (1UL << 6), 0UL);
	EXPECT_EQ(sbitmap_weight(&sb), 63u);
	EXPECT_EQ(sbitmap_get(&sb), 3);
	EXPECT_EQ(sbitmap_get(&sb), -1);
	sbitmap_resize(&sb, 128);
	EXPECT_EQ(sbitmap_get(&sb), 70);
	sbitmap_free(&sb);
}

TEST(sbitmap_queue, concurrent_get_and_clear_never_hand_out_a_tag_twice)
{
	const unsigned int depth = 64;
	struct sbitmap_queue sbq;
	ASSERT_EQ(sbitmap_queue_init_node(&sbq, depth, -1, false, GFP_KERNEL, NUMA_NO_NODE), 0);
	std::vector<std::atomic<int>> owner(depth);
	std::atomic<int> errors{ 0 }, got{ 0 };
	std::vector<std::thread> threads;
	for (int t = 1; t <= 4; t++)
		threads.emplace_back([&, t] {
			std::vector<int> mine;
			for (int i = 0; i < 20000; i++) {
				if (mine.size() < 8 && (i % 3)) {
					int nr = __sbitmap_queue_get(&sbq);
					if (nr < 0)
						continue;
					if (owner[nr].exchange(t) != 0)
						errors++;
					mine.push_back(nr);
					got++;
				} else if (!mine.empty()) {
					int nr = mine.back();
					mine.pop_back();
					owner[nr] = 0;
					sbitmap_queue_clear(&sbq, nr, 0);
				}
			}
			for (int nr : mine) {
				owner[nr] = 0;
				sbitmap_queue_clear(&sbq, nr, 0);
			}
		});
	for (auto &th : threads)
		th.join();
	EXPECT_EQ(errors, 0);
	EXPECT_GT(got, 10000);
	EXPECT_EQ(sbitmap_weight(&sbq.sb), 0u);
	sbitmap_queue_free(&sbq);
}
