// SPDX-License-Identifier: GPL-2.0
/*
 * Scalable bitmaps and tag queues.
 *
 * Allocation is lock-free: a bit is taken with an atomic test-and-set. A
 * free only sets the bit in the word's cleared mask; the mask is moved back
 * into the word under swap_lock when an allocator finds the word full, so
 * freers and allocators touch different cache lines.
 */
#include <tarvo/sbitmap.h>
#include <tarvo/bitmap.h>
#include <tarvo/cpumask.h>
#include <tarvo/errno.h>
#include <tarvo/find.h>
#include <tarvo/random.h>
#include <tarvo/seq_buf.h>
#include <tarvo/slab.h>

static int init_alloc_hint(struct sbitmap *sb, gfp_t flags)
{
	unsigned int depth = sb->depth;

	sb->alloc_hint = (unsigned int *)__alloc_percpu_gfp(sizeof(unsigned int), __alignof__(unsigned int), flags);
	if (!sb->alloc_hint)
		return -ENOMEM;

	if (depth && !sb->round_robin) {
		unsigned int i;
		for_each_possible_cpu(i)
			*per_cpu_ptr(sb->alloc_hint, i) = get_random_u32_below(depth);
	}
	return 0;
}

static inline unsigned int update_alloc_hint_before_get(struct sbitmap *sb, unsigned int depth)
{
	unsigned int hint = *this_cpu_ptr(sb->alloc_hint);

	if (unlikely(hint >= depth)) {
		hint = depth ? get_random_u32_below(depth) : 0;
		*this_cpu_ptr(sb->alloc_hint) = hint;
	}
	return hint;
}

static inline void update_alloc_hint_after_get(struct sbitmap *sb, unsigned int depth, unsigned int hint,
					       unsigned int nr)
{
	if (nr == (unsigned int)-1) {
		/* The map is full: a hint won't help. */
		*this_cpu_ptr(sb->alloc_hint) = 0;
	} else if (nr == hint || unlikely(sb->round_robin)) {
		/* Only move the hint if it was used. */
		hint = nr + 1;
		if (hint >= depth - 1)
			hint = 0;
		*this_cpu_ptr(sb->alloc_hint) = hint;
	}
}

/*
 * Moves deferred frees into the word. Answers whether searching the word
 * again can succeed; without wrapping, bits below the hint do not count.
 */
static bool sbitmap_deferred_clear(struct sbitmap_word *map, unsigned int depth, unsigned int alloc_hint, bool wrap)
{
	unsigned long mask, word_mask, flags;
	bool ret;

	raw_spin_lock_irqsave(&map->swap_lock, flags);
	if (!map->cleared) {
		if (depth == 0) {
			ret = false;
		} else {
			word_mask = (~0UL) >> (BITS_PER_LONG - depth);
			if (!wrap && alloc_hint)
				word_mask &= ~((1UL << alloc_hint) - 1);
			ret = (READ_ONCE(map->word) & word_mask) != word_mask;
		}
	} else {
		mask = xchg(&map->cleared, 0UL);
		__atomic_fetch_and(&map->word, ~mask, __ATOMIC_SEQ_CST);
		ret = true;
	}
	raw_spin_unlock_irqrestore(&map->swap_lock, flags);
	return ret;
}

extern "C" int sbitmap_init_node(struct sbitmap *sb, unsigned int depth, int shift, gfp_t flags, int node,
				 bool round_robin, bool alloc_hint)
{
	unsigned int bits_per_word;

	if (shift < 0)
		shift = sbitmap_calculate_shift(depth);
	if (shift > 6)
		return -EINVAL;
	bits_per_word = 1U << shift;

	sb->shift = shift;
	sb->depth = depth;
	sb->map_nr = DIV_ROUND_UP(sb->depth, bits_per_word);
	sb->round_robin = round_robin;

	if (depth == 0) {
		sb->map = nullptr;
		sb->alloc_hint = nullptr;
		return 0;
	}

	if (alloc_hint) {
		if (init_alloc_hint(sb, flags))
			return -ENOMEM;
	} else {
		sb->alloc_hint = nullptr;
	}

	sb->map = (struct sbitmap_word *)kcalloc(sb->map_nr, sizeof(*sb->map), flags);
	if (!sb->map) {
		free_percpu(sb->alloc_hint);
		sb->alloc_hint = nullptr;
		return -ENOMEM;
	}
	for (unsigned int i = 0; i < sb->map_nr; i++)
		raw_spin_lock_init(&sb->map[i].swap_lock);
	return 0;
}

extern "C" void sbitmap_resize(struct sbitmap *sb, unsigned int depth)
{
	unsigned int bits_per_word = 1U << sb->shift;

	for (unsigned int i = 0; i < sb->map_nr; i++)
		sbitmap_deferred_clear(&sb->map[i], 0, 0, false);

	sb->depth = depth;
	sb->map_nr = DIV_ROUND_UP(sb->depth, bits_per_word);
}

static int __sbitmap_get_word(unsigned long *word, unsigned long depth, unsigned int hint, bool wrap)
{
	int nr;

	/* Wrapping only means something when we did not start at 0. */
	wrap = wrap && hint;

	for (;;) {
		nr = find_next_zero_bit(word, depth, hint);
		if (unlikely(nr >= (int)depth)) {
			if (hint && wrap) {
				hint = 0;
				continue;
			}
			return -1;
		}
		if (!test_and_set_bit_lock(nr, word))
			break;
		hint = nr + 1;
		if (hint >= depth - 1)
			hint = 0;
	}
	return nr;
}

static int sbitmap_find_bit_in_word(struct sbitmap_word *map, unsigned int depth, unsigned int alloc_hint, bool wrap)
{
	int nr;

	do {
		nr = __sbitmap_get_word(&map->word, depth, alloc_hint, wrap);
		if (nr != -1)
			break;
		if (!sbitmap_deferred_clear(map, depth, alloc_hint, wrap))
			break;
	} while (1);
	return nr;
}

static unsigned int __map_depth(const struct sbitmap *sb, unsigned int index)
{
	if (index == sb->map_nr - 1)
		return sb->depth - (index << sb->shift);
	return 1U << sb->shift;
}

static int sbitmap_find_bit(struct sbitmap *sb, unsigned int depth, unsigned int index, unsigned int alloc_hint,
			    bool wrap)
{
	int nr = -1;

	for (unsigned int i = 0; i < sb->map_nr; i++) {
		nr = sbitmap_find_bit_in_word(&sb->map[index], min_t(unsigned int, __map_depth(sb, index), depth),
					      alloc_hint, wrap);
		if (nr != -1) {
			nr += index << sb->shift;
			break;
		}
		/* Further words are searched from their start. */
		alloc_hint = 0;
		if (++index >= sb->map_nr)
			index = 0;
	}
	return nr;
}

static int __sbitmap_get(struct sbitmap *sb, unsigned int alloc_hint)
{
	unsigned int index = SB_NR_TO_INDEX(sb, alloc_hint);

	/*
	 * Round-robin maps go on from the exact hint; otherwise the hint only
	 * picks the word, and the word is searched from its start.
	 */
	if (sb->round_robin)
		alloc_hint = SB_NR_TO_BIT(sb, alloc_hint);
	else
		alloc_hint = 0;
	return sbitmap_find_bit(sb, UINT_MAX, index, alloc_hint, !sb->round_robin);
}

extern "C" int sbitmap_get(struct sbitmap *sb)
{
	unsigned int hint, depth;
	int nr;

	if (WARN_ON_ONCE(unlikely(!sb->alloc_hint)))
		return -1;

	depth = READ_ONCE(sb->depth);
	hint = update_alloc_hint_before_get(sb, depth);
	nr = __sbitmap_get(sb, hint);
	update_alloc_hint_after_get(sb, depth, hint, nr);
	return nr;
}

extern "C" int sbitmap_get_shallow(struct sbitmap *sb, unsigned long shallow_depth)
{
	unsigned int hint, depth, index;
	int nr;

	if (WARN_ON_ONCE(unlikely(!sb->alloc_hint)))
		return -1;

	depth = READ_ONCE(sb->depth);
	hint = update_alloc_hint_before_get(sb, depth);
	index = SB_NR_TO_INDEX(sb, hint);
	nr = sbitmap_find_bit(sb, (unsigned int)min_t(unsigned long, shallow_depth, UINT_MAX), index,
			      SB_NR_TO_BIT(sb, hint), true);
	update_alloc_hint_after_get(sb, depth, hint, nr);
	return nr;
}

extern "C" bool sbitmap_any_bit_set(const struct sbitmap *sb)
{
	for (unsigned int i = 0; i < sb->map_nr; i++)
		if (sb->map[i].word & ~sb->map[i].cleared)
			return true;
	return false;
}

extern "C" unsigned int __sbitmap_weight(const struct sbitmap *sb, bool set)
{
	unsigned int weight = 0;

	for (unsigned int i = 0; i < sb->map_nr; i++) {
		const struct sbitmap_word *word = &sb->map[i];
		unsigned int word_depth = __map_depth(sb, i);

		weight += bitmap_weight(set ? &word->word : &word->cleared, word_depth);
	}
	return weight;
}

static unsigned int sbitmap_cleared(const struct sbitmap *sb)
{
	return __sbitmap_weight(sb, false);
}

extern "C" unsigned int sbitmap_weight(const struct sbitmap *sb)
{
	return __sbitmap_weight(sb, true) - sbitmap_cleared(sb);
}

/* Text goes to the file through a small buffer, flushed as it fills. */
struct sbitmap_out {
	struct seq_file *m;
	struct seq_buf s;
	char buf[128];
};

static void out_init(struct sbitmap_out *o, struct seq_file *m)
{
	o->m = m;
	seq_buf_init(&o->s, o->buf, sizeof(o->buf));
}

static void out_flush(struct sbitmap_out *o)
{
	if (seq_buf_used(&o->s))
		seq_buf_print_seq(o->m, &o->s);
	seq_buf_clear(&o->s);
}

static __printf(2, 3) void out_printf(struct sbitmap_out *o, const char *fmt, ...)
{
	va_list args;

	if (seq_buf_buffer_left(&o->s) < 64)
		out_flush(o);
	va_start(args, fmt);
	seq_buf_vprintf(&o->s, fmt, args);
	va_end(args);
}

static void sbitmap_show_to(struct sbitmap *sb, struct sbitmap_out *o)
{
	out_printf(o, "depth=%u\n", sb->depth);
	out_printf(o, "busy=%u\n", sbitmap_weight(sb));
	out_printf(o, "cleared=%u\n", sbitmap_cleared(sb));
	out_printf(o, "bits_per_word=%u\n", 1U << sb->shift);
	out_printf(o, "map_nr=%u\n", sb->map_nr);
}

extern "C" void sbitmap_show(struct sbitmap *sb, struct seq_file *m)
{
	struct sbitmap_out o;

	out_init(&o, m);
	sbitmap_show_to(sb, &o);
	out_flush(&o);
}

static void emit_byte(struct sbitmap_out *o, unsigned int offset, u8 byte)
{
	if ((offset & 0xf) == 0) {
		if (offset != 0)
			out_printf(o, "\n");
		out_printf(o, "%08x:", offset);
	}
	if ((offset & 0x1) == 0)
		out_printf(o, " ");
	out_printf(o, "%02x", byte);
}

/* The live bits of all words packed back to back, least significant first. */
extern "C" void sbitmap_bitmap_show(struct sbitmap *sb, struct seq_file *m)
{
	struct sbitmap_out o;
	unsigned int byte_bits = 0, offset = 0;
	u8 byte = 0;

	out_init(&o, m);
	for (unsigned int i = 0; i < sb->map_nr; i++) {
		unsigned long word = READ_ONCE(sb->map[i].word);
		unsigned long cleared = READ_ONCE(sb->map[i].cleared);
		unsigned int word_bits = __map_depth(sb, i);

		word &= ~cleared;
		while (word_bits > 0) {
			unsigned int bits = min(8 - byte_bits, word_bits);

			byte |= (word & (BIT(bits) - 1)) << byte_bits;
			byte_bits += bits;
			if (byte_bits == 8) {
				emit_byte(&o, offset, byte);
				byte = 0;
				byte_bits = 0;
				offset++;
			}
			word >>= bits;
			word_bits -= bits;
		}
	}
	if (byte_bits) {
		emit_byte(&o, offset, byte);
		offset++;
	}
	if (offset)
		out_printf(&o, "\n");
	out_flush(&o);
}

/*
 * One wake-up round per batch of frees: an eighth of the usable depth,
 * where each word counts at most min_shallow_depth bits, clamped to 1..8.
 */
static unsigned int sbq_calc_wake_batch(struct sbitmap_queue *sbq, unsigned int depth)
{
	unsigned int shallow_depth = min(1U << sbq->sb.shift, sbq->min_shallow_depth);

	depth = (depth >> sbq->sb.shift) * shallow_depth + min(depth & ((1U << sbq->sb.shift) - 1), shallow_depth);
	return clamp(depth / SBQ_WAIT_QUEUES, 1U, (unsigned int)SBQ_WAKE_BATCH);
}

extern "C" int sbitmap_queue_init_node(struct sbitmap_queue *sbq, unsigned int depth, int shift, bool round_robin,
				       gfp_t flags, int node)
{
	int ret = sbitmap_init_node(&sbq->sb, depth, shift, flags, node, round_robin, true);

	if (ret)
		return ret;

	sbq->min_shallow_depth = UINT_MAX;
	sbq->wake_batch = sbq_calc_wake_batch(sbq, depth);
	atomic_set(&sbq->wake_index, 0);
	atomic_set(&sbq->ws_active, 0);
	atomic_set(&sbq->completion_cnt, 0);
	atomic_set(&sbq->wakeup_cnt, 0);

	sbq->ws = (struct sbq_wait_state *)kcalloc(SBQ_WAIT_QUEUES, sizeof(*sbq->ws), flags);
	if (!sbq->ws) {
		sbitmap_free(&sbq->sb);
		return -ENOMEM;
	}
	for (int i = 0; i < SBQ_WAIT_QUEUES; i++)
		init_waitqueue_head(&sbq->ws[i].wait);
	return 0;
}

static void sbitmap_queue_update_wake_batch(struct sbitmap_queue *sbq, unsigned int depth)
{
	unsigned int wake_batch = sbq_calc_wake_batch(sbq, depth);

	if (sbq->wake_batch != wake_batch)
		WRITE_ONCE(sbq->wake_batch, wake_batch);
}

extern "C" void sbitmap_queue_recalculate_wake_batch(struct sbitmap_queue *sbq, unsigned int users)
{
	unsigned int depth;

	if (!users)
		users = 1; /* no users yet: as if one */
	depth = (sbq->sb.depth + users - 1) / users;
	WRITE_ONCE(sbq->wake_batch, clamp(depth / SBQ_WAIT_QUEUES, 1U, (unsigned int)SBQ_WAKE_BATCH));
}

extern "C" void sbitmap_queue_resize(struct sbitmap_queue *sbq, unsigned int depth)
{
	sbitmap_queue_update_wake_batch(sbq, depth);
	sbitmap_resize(&sbq->sb, depth);
}

extern "C" int __sbitmap_queue_get(struct sbitmap_queue *sbq)
{
	return sbitmap_get(&sbq->sb);
}

extern "C" unsigned long __sbitmap_queue_get_batch(struct sbitmap_queue *sbq, int nr_tags, unsigned int *offset)
{
	struct sbitmap *sb = &sbq->sb;
	unsigned int hint, depth, index;

	if (unlikely(sb->round_robin))
		return 0;
	if (nr_tags <= 0 || nr_tags >= BITS_PER_LONG || !sb->map_nr)
		return 0;

	depth = READ_ONCE(sb->depth);
	hint = update_alloc_hint_before_get(sb, depth);
	index = SB_NR_TO_INDEX(sb, hint);

	for (unsigned int i = 0; i < sb->map_nr; i++) {
		struct sbitmap_word *map = &sb->map[index];
		unsigned int map_depth = __map_depth(sb, index);
		unsigned long full = (~0UL) >> (BITS_PER_LONG - map_depth);
		unsigned long val, get_mask, nr;

		sbitmap_deferred_clear(map, 0, 0, false);
		val = READ_ONCE(map->word);
		if ((val & full) == full)
			goto next;

		nr = find_first_zero_bit(&val, map_depth);
		if (nr + nr_tags <= map_depth) {
			get_mask = ((1UL << nr_tags) - 1) << nr;
			while (!__atomic_compare_exchange_n(&map->word, &val, get_mask | val, false, __ATOMIC_SEQ_CST,
							    __ATOMIC_SEQ_CST))
				;
			/* Only the bits that were still clear are ours. */
			get_mask = (get_mask & ~val) >> nr;
			if (get_mask) {
				*offset = nr + (index << sb->shift);
				update_alloc_hint_after_get(sb, depth, hint, *offset + nr_tags - 1);
				return get_mask;
			}
		}
next:
		if (++index >= sb->map_nr)
			index = 0;
	}
	return 0;
}

extern "C" int sbitmap_queue_get_shallow(struct sbitmap_queue *sbq, unsigned int shallow_depth)
{
	WARN_ON_ONCE(shallow_depth < sbq->min_shallow_depth);
	return sbitmap_get_shallow(&sbq->sb, shallow_depth);
}

extern "C" void sbitmap_queue_min_shallow_depth(struct sbitmap_queue *sbq, unsigned int min_shallow_depth)
{
	sbq->min_shallow_depth = min_shallow_depth;
	sbitmap_queue_update_wake_batch(sbq, sbq->sb.depth);
}

static inline int sbq_index_inc(int index)
{
	return (index + 1) & (SBQ_WAIT_QUEUES - 1);
}

/* Wakes up to nr waiters on the first non-empty queue, rotating the start. */
static void __sbitmap_queue_wake_up(struct sbitmap_queue *sbq, int nr)
{
	int wake_index;

	if (!atomic_read(&sbq->ws_active))
		return;

	wake_index = atomic_read(&sbq->wake_index);
	for (int i = 0; i < SBQ_WAIT_QUEUES; i++) {
		struct sbq_wait_state *ws = &sbq->ws[wake_index];

		/* Advance first, so one queue need not drain before the next gets a turn. */
		wake_index = sbq_index_inc(wake_index);
		if (waitqueue_active(&ws->wait) && wake_up_nr(&ws->wait, nr))
			break;
	}
	if (wake_index != atomic_read(&sbq->wake_index))
		atomic_set(&sbq->wake_index, wake_index);
}

extern "C" void sbitmap_queue_wake_up(struct sbitmap_queue *sbq, int nr)
{
	unsigned int wake_batch = READ_ONCE(sbq->wake_batch);
	int wakeups;

	/* Frees are not counted while nobody waits. */
	if (!atomic_read(&sbq->ws_active))
		return;

	atomic_add(nr, &sbq->completion_cnt);
	wakeups = atomic_read(&sbq->wakeup_cnt);

	/* Exactly one caller wins each batch. */
	do {
		if ((unsigned int)(atomic_read(&sbq->completion_cnt) - wakeups) < wake_batch)
			return;
	} while (!atomic_try_cmpxchg(&sbq->wakeup_cnt, &wakeups, wakeups + wake_batch));

	__sbitmap_queue_wake_up(sbq, wake_batch);
}

static inline void sbitmap_update_cpu_hint(struct sbitmap *sb, unsigned int cpu, unsigned int tag)
{
	/* Plain store: a stale hint only moves where a search starts. */
	if (likely(!sb->round_robin && tag < sb->depth))
		*per_cpu_ptr(sb->alloc_hint, cpu) = tag;
}

extern "C" void sbitmap_queue_clear_batch(struct sbitmap_queue *sbq, int offset, int *tags, int nr_tags)
{
	struct sbitmap *sb = &sbq->sb;
	unsigned long *addr = nullptr;
	unsigned long mask = 0;

	if (nr_tags <= 0)
		return;

	smp_mb();
	for (int i = 0; i < nr_tags; i++) {
		const int tag = tags[i] - offset;
		unsigned long *this_addr;

		/* A batch clears the words directly, not through the deferred mask. */
		this_addr = &sb->map[SB_NR_TO_INDEX(sb, tag)].word;
		if (!addr) {
			addr = this_addr;
		} else if (addr != this_addr) {
			__atomic_fetch_and(addr, ~mask, __ATOMIC_SEQ_CST);
			mask = 0;
			addr = this_addr;
		}
		mask |= 1UL << SB_NR_TO_BIT(sb, tag);
	}
	if (mask)
		__atomic_fetch_and(addr, ~mask, __ATOMIC_SEQ_CST);
	smp_mb();

	sbitmap_queue_wake_up(sbq, nr_tags);
	sbitmap_update_cpu_hint(sb, raw_smp_processor_id(), tags[nr_tags - 1] - offset);
}

extern "C" void sbitmap_queue_clear(struct sbitmap_queue *sbq, unsigned int nr, unsigned int cpu)
{
	/*
	 * The barriers order the tag owner's accesses before the bit can be
	 * reallocated, and the free before the check for waiters, pairing with
	 * a waiter that prepares to wait and then looks at the map again.
	 */
	smp_mb();
	sbitmap_deferred_clear_bit(&sbq->sb, nr);
	smp_mb();
	sbitmap_queue_wake_up(sbq, 1);
	sbitmap_update_cpu_hint(&sbq->sb, cpu, nr);
}

extern "C" void sbitmap_queue_wake_all(struct sbitmap_queue *sbq)
{
	int wake_index;

	smp_mb();
	wake_index = atomic_read(&sbq->wake_index);
	for (int i = 0; i < SBQ_WAIT_QUEUES; i++) {
		struct sbq_wait_state *ws = &sbq->ws[wake_index];

		if (waitqueue_active(&ws->wait))
			wake_up(&ws->wait);
		wake_index = sbq_index_inc(wake_index);
	}
}

extern "C" void sbitmap_queue_show(struct sbitmap_queue *sbq, struct seq_file *m)
{
	struct sbitmap_out o;
	bool first = true;
	unsigned int cpu;

	out_init(&o, m);
	sbitmap_show_to(&sbq->sb, &o);

	out_printf(&o, "alloc_hint={");
	for_each_possible_cpu(cpu) {
		if (!first)
			out_printf(&o, ", ");
		first = false;
		out_printf(&o, "%u", sbq->sb.alloc_hint ? *per_cpu_ptr(sbq->sb.alloc_hint, cpu) : 0);
	}
	out_printf(&o, "}\n");

	out_printf(&o, "wake_batch=%u\n", sbq->wake_batch);
	out_printf(&o, "wake_index=%d\n", atomic_read(&sbq->wake_index));
	out_printf(&o, "ws_active=%d\n", atomic_read(&sbq->ws_active));
	out_printf(&o, "ws={\n");
	for (int i = 0; i < SBQ_WAIT_QUEUES; i++)
		out_printf(&o, "\t{.wait=%s},\n", waitqueue_active(&sbq->ws[i].wait) ? "active" : "inactive");
	out_printf(&o, "}\n");
	out_printf(&o, "round_robin=%d\n", sbq->sb.round_robin);
	out_printf(&o, "min_shallow_depth=%u\n", sbq->min_shallow_depth);
	out_flush(&o);
}

extern "C" void sbitmap_add_wait_queue(struct sbitmap_queue *sbq, struct sbq_wait_state *ws,
				      struct sbq_wait *sbq_wait)
{
	if (!sbq_wait->sbq) {
		sbq_wait->sbq = sbq;
		atomic_inc(&sbq->ws_active);
		add_wait_queue(&ws->wait, &sbq_wait->wait);
	}
}

extern "C" void sbitmap_del_wait_queue(struct sbq_wait *sbq_wait)
{
	list_del_init(&sbq_wait->wait.entry);
	if (sbq_wait->sbq) {
		atomic_dec(&sbq_wait->sbq->ws_active);
		sbq_wait->sbq = nullptr;
	}
}

extern "C" void sbitmap_prepare_to_wait(struct sbitmap_queue *sbq, struct sbq_wait_state *ws,
				       struct sbq_wait *sbq_wait, int state)
{
	if (!sbq_wait->sbq) {
		atomic_inc(&sbq->ws_active);
		sbq_wait->sbq = sbq;
	}
	prepare_to_wait_exclusive(&ws->wait, &sbq_wait->wait, state);
}

extern "C" void sbitmap_finish_wait(struct sbitmap_queue *sbq, struct sbq_wait_state *ws,
				   struct sbq_wait *sbq_wait)
{
	finish_wait(&ws->wait, &sbq_wait->wait);
	if (sbq_wait->sbq) {
		atomic_dec(&sbq->ws_active);
		sbq_wait->sbq = nullptr;
	}
}
