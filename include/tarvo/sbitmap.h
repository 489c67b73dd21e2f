/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Scalable bitmaps: small integers (tags) handed out and taken back by many
 * processors with little cache-line contention. Each word lives on its own
 * cache line, each processor starts its search at its own hint, and freed
 * bits gather in a separate word that is moved back in bulk. A queue adds
 * eight wait queues whose waiters are woken in batches as tags are freed.
 */
#include <tarvo/types.h>
#include <tarvo/atomic.h>
#include <tarvo/bitops.h>
#include <tarvo/compiler.h>
#include <tarvo/gfp.h>
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>
#include <tarvo/wait.h>

struct seq_file;

#define SBQ_WAIT_QUEUES 8
#define SBQ_WAKE_BATCH 8

struct sbitmap_word {
	/* Allocated bits; read by allocators. */
	unsigned long word __aligned(64);
	/* Freed bits not yet cleared in word; written by freers on another line. */
	unsigned long cleared __aligned(64);
	/* Serialises moving cleared into word. */
	raw_spinlock_t swap_lock;
} __aligned(64);

struct sbitmap {
	unsigned int depth;
	unsigned int shift;	/* log2 of the bits per word */
	unsigned int map_nr;
	bool round_robin;
	struct sbitmap_word *map;
	unsigned int __percpu *alloc_hint;
};

struct sbq_wait_state {
	wait_queue_head_t wait;
} __aligned(64);

struct sbitmap_queue {
	struct sbitmap sb;
	unsigned int wake_batch;
	atomic_t wake_index;
	struct sbq_wait_state *ws;
	atomic_t ws_active;
	unsigned int min_shallow_depth;
	atomic_t completion_cnt;
	atomic_t wakeup_cnt;
};

struct sbq_wait {
	struct sbitmap_queue *sbq;	/* the queue this waiter is counted on, or NULL */
	struct wait_queue_entry wait;
};

#define DEFINE_SBQ_WAIT(name) \
	struct sbq_wait name = { \
		.sbq = nullptr, \
		.wait = { 0, nullptr, autoremove_wake_function, LIST_HEAD_INIT((name).wait.entry) }, \
	}

#define SB_NR_TO_INDEX(sb, bitnr) ((bitnr) >> (sb)->shift)
#define SB_NR_TO_BIT(sb, bitnr) ((bitnr) & ((1U << (sb)->shift) - 1U))

extern "C" {
[[nodiscard]] int sbitmap_init_node(struct sbitmap *sb, unsigned int depth, int shift, gfp_t flags, int node,
				    bool round_robin, bool alloc_hint);
void sbitmap_resize(struct sbitmap *sb, unsigned int depth);
int sbitmap_get(struct sbitmap *sb);
int sbitmap_get_shallow(struct sbitmap *sb, unsigned long shallow_depth);
bool sbitmap_any_bit_set(const struct sbitmap *sb);
unsigned int sbitmap_weight(const struct sbitmap *sb);
unsigned int __sbitmap_weight(const struct sbitmap *sb, bool set);
void sbitmap_show(struct sbitmap *sb, struct seq_file *m);
void sbitmap_bitmap_show(struct sbitmap *sb, struct seq_file *m);

[[nodiscard]] int sbitmap_queue_init_node(struct sbitmap_queue *sbq, unsigned int depth, int shift,
					  bool round_robin, gfp_t flags, int node);
void sbitmap_queue_resize(struct sbitmap_queue *sbq, unsigned int depth);
int __sbitmap_queue_get(struct sbitmap_queue *sbq);
int sbitmap_queue_get_shallow(struct sbitmap_queue *sbq, unsigned int shallow_depth);
unsigned long __sbitmap_queue_get_batch(struct sbitmap_queue *sbq, int nr_tags, unsigned int *offset);
void sbitmap_queue_min_shallow_depth(struct sbitmap_queue *sbq, unsigned int min_shallow_depth);
void sbitmap_queue_recalculate_wake_batch(struct sbitmap_queue *sbq, unsigned int users);
void sbitmap_queue_clear(struct sbitmap_queue *sbq, unsigned int nr, unsigned int cpu);
void sbitmap_queue_clear_batch(struct sbitmap_queue *sbq, int offset, int *tags, int nr_tags);
void sbitmap_queue_wake_up(struct sbitmap_queue *sbq, int nr);
void sbitmap_queue_wake_all(struct sbitmap_queue *sbq);
void sbitmap_queue_show(struct sbitmap_queue *sbq, struct seq_file *m);
void sbitmap_add_wait_queue(struct sbitmap_queue *sbq, struct sbq_wait_state *ws, struct sbq_wait *sbq_wait);
void sbitmap_del_wait_queue(struct sbq_wait *sbq_wait);
void sbitmap_prepare_to_wait(struct sbitmap_queue *sbq, struct sbq_wait_state *ws, struct sbq_wait *sbq_wait,
			     int state);
void sbitmap_finish_wait(struct sbitmap_queue *sbq, struct sbq_wait_state *ws, struct sbq_wait *sbq_wait);
}

static inline int sbitmap_calculate_shift(unsigned int depth)
{
	int shift = 6; /* log2(BITS_PER_LONG) */

	/* Spread small maps over at least four words (cache lines). */
	if (depth >= 4) {
		while ((4U << shift) > depth)
			shift--;
	}
	return shift;
}

static inline void sbitmap_free(struct sbitmap *sb)
{
	free_percpu(sb->alloc_hint);
	kfree(sb->map);
	sb->map = nullptr;
}

static inline void sbitmap_queue_free(struct sbitmap_queue *sbq)
{
	kfree(sbq->ws);
	sbitmap_free(&sbq->sb);
}

/* Deferred free: the bit stays set in word until its word is next swept. */
static inline void sbitmap_deferred_clear_bit(struct sbitmap *sb, unsigned int bitnr)
{
	unsigned long *addr = &sb->map[SB_NR_TO_INDEX(sb, bitnr)].cleared;

	set_bit(SB_NR_TO_BIT(sb, bitnr), addr);
}

static inline int sbitmap_queue_get(struct sbitmap_queue *sbq, unsigned int *cpu)
{
	int nr;

	*cpu = get_cpu();
	nr = __sbitmap_queue_get(sbq);
	put_cpu();
	return nr;
}

static inline struct sbq_wait_state *sbq_wait_ptr(struct sbitmap_queue *sbq, atomic_t *wait_index)
{
	int index = atomic_read(wait_index) & (SBQ_WAIT_QUEUES - 1);
	struct sbq_wait_state *ws = &sbq->ws[index];

	atomic_set(wait_index, (index + 1) & (SBQ_WAIT_QUEUES - 1));
	return ws;
}
