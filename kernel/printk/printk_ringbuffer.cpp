// SPDX-License-Identifier: GPL-2.0
/*
 * The lock-free log ring.
 *
 * Descriptors cycle reserved -> committed -> finalized -> reusable and come
 * back with their id advanced by the ring size. Text blocks live in a byte
 * ring addressed by logical positions that only grow; a block starts with the
 * id of its descriptor, so that whoever frees space can find the owner. The
 * descriptor tail may only move past a record once its text has been given
 * back, and text may only be given back once its descriptor is finalized.
 *
 * Every compare-and-exchange below is a full barrier; the other loads and
 * stores are ordered as the comments say.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/irqflags.h>
#include "printk_ringbuffer.h"

#define DATA_SIZE(dr) (1UL << (dr)->size_bits)
#define DATA_SIZE_MASK(dr) (DATA_SIZE(dr) - 1)
#define DATA_INDEX(dr, lpos) ((lpos) & DATA_SIZE_MASK(dr))
#define DATA_WRAPS(dr, lpos) ((lpos) >> (dr)->size_bits)
#define DATA_THIS_WRAP_START_LPOS(dr, lpos) ((lpos) & ~DATA_SIZE_MASK(dr))
#define DESCS_COUNT(r) (1UL << (r)->count_bits)
#define DESCS_COUNT_MASK(r) (DESCS_COUNT(r) - 1)
#define DESC_INDEX(r, n) ((n) & DESCS_COUNT_MASK(r))
#define DESC_ID_PREV_WRAP(r, id) DESC_ID((id) - DESCS_COUNT(r))
#define LPOS_DATALESS(lpos) ((lpos) & 1UL)
#define BLK_DATALESS(blk) (LPOS_DATALESS((blk)->begin) && LPOS_DATALESS((blk)->next))

struct prb_data_block {
	unsigned long id;
	char data[];
};

/* Atomic accessors on the plain words of the ring. */
static inline unsigned long ld(const unsigned long *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
static inline unsigned long ld_acq(const unsigned long *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
static inline void st(unsigned long *p, unsigned long v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
static inline void st_rel(unsigned long *p, unsigned long v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
static inline bool cas(unsigned long *p, unsigned long *old, unsigned long n)
{
	return __atomic_compare_exchange_n(p, old, n, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
static inline void rmb(void) { __atomic_thread_fence(__ATOMIC_ACQUIRE); }
static inline void wmb(void) { __atomic_thread_fence(__ATOMIC_RELEASE); }
static inline void mb(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

#define WARN_ONCE_RING(cond) WARN_ON_ONCE(cond)

static struct prb_desc *to_desc(struct prb_desc_ring *desc_ring, u64 n)
{
	return &desc_ring->descs[DESC_INDEX(desc_ring, n)];
}

static struct printk_info *to_info(struct prb_desc_ring *desc_ring, u64 n)
{
	return &desc_ring->infos[DESC_INDEX(desc_ring, n)];
}

static struct prb_data_block *to_block(struct prb_data_ring *data_ring, unsigned long begin_lpos)
{
	return (struct prb_data_block *)&data_ring->data[DATA_INDEX(data_ring, begin_lpos)];
}

/* The id word plus the text, padded to 8 bytes. */
static unsigned int to_blk_size(unsigned int size)
{
	return ALIGN(size + (unsigned int)sizeof(unsigned long), (unsigned int)sizeof(unsigned long));
}

/* A text too large for the ring (leaving room for the id) is refused. */
static bool data_check_size(struct prb_data_ring *data_ring, unsigned int size)
{
	if (size == 0)
		return true;
	return to_blk_size(size) <= DATA_SIZE(data_ring) - sizeof(unsigned long);
}

static enum desc_state get_desc_state(unsigned long id, unsigned long state_val)
{
	if (id != DESC_ID(state_val))
		return desc_miss;
	return (enum desc_state)DESC_STATE(state_val);
}

/* A consistent copy of a descriptor's state, text positions, seq and caller. */
static enum desc_state desc_read(struct prb_desc_ring *desc_ring, unsigned long id, struct prb_desc *desc_out,
				 u64 *seq_out, u32 *caller_id_out)
{
	struct printk_info *info = to_info(desc_ring, id);
	struct prb_desc *desc = to_desc(desc_ring, id);
	unsigned long state_val = ld_acq(&desc->state_var);
	enum desc_state d_state = get_desc_state(id, state_val);

	if (d_state == desc_miss || d_state == desc_reserved)
		goto out;
	if (desc_out) {
		desc_out->text_blk_lpos.begin = ld(&desc->text_blk_lpos.begin);
		desc_out->text_blk_lpos.next = ld(&desc->text_blk_lpos.next);
	}
	if (seq_out)
		*seq_out = __atomic_load_n(&info->seq, __ATOMIC_RELAXED);
	if (caller_id_out)
		*caller_id_out = __atomic_load_n(&info->caller_id, __ATOMIC_RELAXED);
	/* The copies above happen before the state is checked again. */
	rmb();
	state_val = ld(&desc->state_var);
	d_state = get_desc_state(id, state_val);
out:
	if (desc_out)
		desc_out->state_var = state_val;
	return d_state;
}

enum desc_state prb_desc_read_state(struct printk_ringbuffer *rb, unsigned long id)
{
	return desc_read(&rb->desc_ring, id, nullptr, nullptr, nullptr);
}

static void desc_make_reusable(struct prb_desc_ring *desc_ring, unsigned long id)
{
	unsigned long val_finalized = DESC_SV(id, desc_finalized);
	struct prb_desc *desc = to_desc(desc_ring, id);
	cas(&desc->state_var, &val_finalized, DESC_SV(id, desc_reusable));
}

/*
 * Frees every block from the tail up to lpos_end by making their descriptors
 * reusable. Fails when a block belongs to a record still being written.
 */
static bool data_make_reusable(struct printk_ringbuffer *rb, unsigned long lpos_begin, unsigned long lpos_end,
			       unsigned long *lpos_out)
{
	struct prb_data_ring *data_ring = &rb->text_data_ring;
	struct prb_desc_ring *desc_ring = &rb->desc_ring;
	struct prb_desc desc;

	while ((lpos_end - lpos_begin) - 1 < DATA_SIZE(data_ring)) {
		struct prb_data_block *blk = to_block(data_ring, lpos_begin);
		unsigned long id = __atomic_load_n(&blk->id, __ATOMIC_RELAXED);

		switch (desc_read(desc_ring, id, &desc, nullptr, nullptr)) {
		case desc_miss:
		case desc_reserved:
		case desc_committed:
			return false;
		case desc_finalized:
			if (desc.text_blk_lpos.begin != lpos_begin)
				return false;
			desc_make_reusable(desc_ring, id);
			break;
		case desc_reusable:
			if (desc.text_blk_lpos.begin != lpos_begin)
				return false;
			break;
		}
		lpos_begin = desc.text_blk_lpos.next;
	}
	*lpos_out = lpos_begin;
	return true;
}

/* Moves the text tail to lpos, freeing what lies before it. */
static bool data_push_tail(struct printk_ringbuffer *rb, unsigned long lpos)
{
	struct prb_data_ring *data_ring = &rb->text_data_ring;
	unsigned long tail_lpos_new;
	unsigned long tail_lpos;
	unsigned long next_lpos;

	if (LPOS_DATALESS(lpos))
		return true;

	tail_lpos = ld(&data_ring->tail_lpos);
	while ((lpos - tail_lpos) - 1 < DATA_SIZE(data_ring)) {
		if (!data_make_reusable(rb, tail_lpos, lpos, &next_lpos)) {
			/* Someone else may have moved the tail meanwhile. */
			rmb();
			tail_lpos_new = ld(&data_ring->tail_lpos);
			if (tail_lpos_new == tail_lpos)
				return false;
			tail_lpos = tail_lpos_new;
			continue;
		}
		if (cas(&data_ring->tail_lpos, &tail_lpos, next_lpos))
			break;
	}
	return true;
}

/* Moves the descriptor tail past tail_id, freeing its text first. */
static bool desc_push_tail(struct printk_ringbuffer *rb, unsigned long tail_id)
{
	struct prb_desc_ring *desc_ring = &rb->desc_ring;
	struct prb_desc desc;

	switch (desc_read(desc_ring, tail_id, &desc, nullptr, nullptr)) {
	case desc_miss:
		/* One wrap behind: a writer is recycling it right now. */
		if (DESC_ID(desc.state_var) == DESC_ID_PREV_WRAP(desc_ring, tail_id))
			return false;
		return true;
	case desc_reserved:
	case desc_committed:
		return false;
	case desc_finalized:
		desc_make_reusable(desc_ring, tail_id);
		break;
	case desc_reusable:
		break;
	}

	if (!data_push_tail(rb, desc.text_blk_lpos.next))
		return false;

	enum desc_state d_state = desc_read(desc_ring, DESC_ID(tail_id + 1), &desc, nullptr, nullptr);
	if (d_state == desc_finalized || d_state == desc_reusable) {
		cas(&desc_ring->tail_id, &tail_id, DESC_ID(tail_id + 1));
	} else {
		rmb();
		if (ld(&desc_ring->tail_id) == tail_id)
			return false;
	}
	return true;
}

static bool desc_reserve(struct printk_ringbuffer *rb, unsigned long *id_out)
{
	struct prb_desc_ring *desc_ring = &rb->desc_ring;
	unsigned long prev_state_val;
	unsigned long id_prev_wrap;
	struct prb_desc *desc;
	unsigned long head_id;
	unsigned long id;

	head_id = ld(&desc_ring->head_id);
	do {
		id = DESC_ID(head_id + 1);
		id_prev_wrap = DESC_ID_PREV_WRAP(desc_ring, id);
		/* head_id is loaded before tail_id. */
		rmb();
		if (id_prev_wrap == ld(&desc_ring->tail_id)) {
			if (!desc_push_tail(rb, id_prev_wrap))
				return false;
		}
	} while (!cas(&desc_ring->head_id, &head_id, id));

	desc = to_desc(desc_ring, id);
	prev_state_val = ld(&desc->state_var);
	if (prev_state_val && get_desc_state(id_prev_wrap, prev_state_val) != desc_reusable) {
		WARN_ONCE_RING(1);
		return false;
	}
	if (!cas(&desc->state_var, &prev_state_val, DESC_SV(id, desc_reserved))) {
		WARN_ONCE_RING(1);
		return false;
	}
	*id_out = id;
	return true;
}

/* Where a block of size bytes starting at begin ends, wrapping whole. */
static unsigned long get_next_lpos(struct prb_data_ring *data_ring, unsigned long lpos, unsigned int size)
{
	unsigned long begin_lpos = lpos;
	unsigned long next_lpos = lpos + size;

	if (DATA_WRAPS(data_ring, begin_lpos) == DATA_WRAPS(data_ring, next_lpos))
		return next_lpos;
	return DATA_THIS_WRAP_START_LPOS(data_ring, next_lpos) + size;
}

static char *data_alloc(struct printk_ringbuffer *rb, unsigned int size, struct prb_data_blk_lpos *blk_lpos,
			unsigned long id)
{
	struct prb_data_ring *data_ring = &rb->text_data_ring;
	struct prb_data_block *blk;
	unsigned long begin_lpos;
	unsigned long next_lpos;

	if (size == 0) {
		st(&blk_lpos->begin, EMPTY_LINE_LPOS);
		st(&blk_lpos->next, EMPTY_LINE_LPOS);
		return nullptr;
	}

	size = to_blk_size(size);
	begin_lpos = ld(&data_ring->head_lpos);
	do {
		next_lpos = get_next_lpos(data_ring, begin_lpos, size);
		if (!data_push_tail(rb, next_lpos - DATA_SIZE(data_ring))) {
			st(&blk_lpos->begin, FAILED_LPOS);
			st(&blk_lpos->next, FAILED_LPOS);
			return nullptr;
		}
	} while (!cas(&data_ring->head_lpos, &begin_lpos, next_lpos));

	blk = to_block(data_ring, begin_lpos);
	__atomic_store_n(&blk->id, id, __ATOMIC_RELAXED);
	if (DATA_WRAPS(data_ring, begin_lpos) != DATA_WRAPS(data_ring, next_lpos)) {
		/* Wrapping: the id goes at index 0 as well. */
		blk = to_block(data_ring, 0);
		__atomic_store_n(&blk->id, id, __ATOMIC_RELAXED);
	}
	st(&blk_lpos->begin, begin_lpos);
	st(&blk_lpos->next, next_lpos);
	return &blk->data[0];
}

/* Grows the newest block in place (moving it to index 0 if it now wraps). */
static char *data_realloc(struct printk_ringbuffer *rb, unsigned int size, struct prb_data_blk_lpos *blk_lpos,
			  unsigned long id)
{
	struct prb_data_ring *data_ring = &rb->text_data_ring;
	struct prb_data_block *blk;
	unsigned long head_lpos;
	unsigned long next_lpos;
	bool wrapped;

	head_lpos = ld(&data_ring->head_lpos);
	if (head_lpos != blk_lpos->next)
		return nullptr;

	size = to_blk_size(size);
	next_lpos = get_next_lpos(data_ring, blk_lpos->begin, size);

	/* The block does not grow: keep it. */
	if (head_lpos - next_lpos < DATA_SIZE(data_ring)) {
		if (DATA_WRAPS(data_ring, blk_lpos->begin) == DATA_WRAPS(data_ring, blk_lpos->next))
			blk = to_block(data_ring, blk_lpos->begin);
		else
			blk = to_block(data_ring, 0);
		return &blk->data[0];
	}

	if (!data_push_tail(rb, next_lpos - DATA_SIZE(data_ring)))
		return nullptr;
	if (!cas(&data_ring->head_lpos, &head_lpos, next_lpos))
		return nullptr;

	blk = to_block(data_ring, blk_lpos->begin);
	if (DATA_WRAPS(data_ring, blk_lpos->begin) != DATA_WRAPS(data_ring, next_lpos)) {
		struct prb_data_block *old_blk = blk;

		blk = to_block(data_ring, 0);
		__atomic_store_n(&blk->id, id, __ATOMIC_RELAXED);
		wrapped = DATA_WRAPS(data_ring, blk_lpos->begin) != DATA_WRAPS(data_ring, blk_lpos->next);
		if (!wrapped)
			memcpy(&blk->data[0], &old_blk->data[0], (blk_lpos->next - blk_lpos->begin) - sizeof(blk->id));
	}
	st(&blk_lpos->next, next_lpos);
	return &blk->data[0];
}

unsigned int prb_blk_space(const struct prb_data_ring *dr, const struct prb_data_blk_lpos *blk)
{
	struct prb_data_ring *data_ring = (struct prb_data_ring *)dr;

	if (BLK_DATALESS(blk))
		return 0;
	if (DATA_WRAPS(data_ring, blk->begin) == DATA_WRAPS(data_ring, blk->next))
		return DATA_INDEX(data_ring, blk->next) - DATA_INDEX(data_ring, blk->begin);
	return DATA_INDEX(data_ring, blk->next) + DATA_SIZE(data_ring) - DATA_INDEX(data_ring, blk->begin);
}

/* The text of a block and its size (padding included), or null. */
static const char *get_data(struct prb_data_ring *data_ring, struct prb_data_blk_lpos *blk_lpos,
			    unsigned int *data_size)
{
	struct prb_data_block *db;

	if (BLK_DATALESS(blk_lpos)) {
		if (blk_lpos->begin == EMPTY_LINE_LPOS && blk_lpos->next == EMPTY_LINE_LPOS) {
			*data_size = 0;
			return "";
		}
		return nullptr;
	}

	if (DATA_WRAPS(data_ring, blk_lpos->begin) == DATA_WRAPS(data_ring, blk_lpos->next) &&
	    blk_lpos->begin < blk_lpos->next) {
		db = to_block(data_ring, blk_lpos->begin);
		*data_size = blk_lpos->next - blk_lpos->begin;
	} else if (DATA_WRAPS(data_ring, blk_lpos->begin + DATA_SIZE(data_ring)) ==
		   DATA_WRAPS(data_ring, blk_lpos->next)) {
		db = to_block(data_ring, 0);
		*data_size = DATA_INDEX(data_ring, blk_lpos->next);
	} else {
		WARN_ONCE_RING(1);
		return nullptr;
	}

	if (WARN_ON_ONCE(blk_lpos->begin != ALIGN(blk_lpos->begin, sizeof(db->id))) ||
	    WARN_ON_ONCE(blk_lpos->next != ALIGN(blk_lpos->next, sizeof(db->id))) ||
	    WARN_ON_ONCE(*data_size < sizeof(db->id)))
		return nullptr;

	*data_size -= sizeof(db->id);
	return &db->data[0];
}

bool prb_reserve(struct prb_reserved_entry *e, struct printk_ringbuffer *rb, struct printk_record *r)
{
	struct prb_desc_ring *desc_ring = &rb->desc_ring;
	struct printk_info *info;
	struct prb_desc *d;
	unsigned long id;
	u64 seq;

	if (!data_check_size(&rb->text_data_ring, r->text_buf_size))
		goto fail;

	local_irq_save(e->irqflags);

	if (!desc_reserve(rb, &id)) {
		__atomic_fetch_add(&rb->fail, 1, __ATOMIC_RELAXED);
		local_irq_restore(e->irqflags);
		goto fail;
	}

	d = to_desc(desc_ring, id);
	info = to_info(desc_ring, id);

	/* The old seq tells the new one: it runs one ring ahead. */
	seq = info->seq;
	memset(info, 0, sizeof(*info));

	e->rb = rb;
	e->id = id;

	/* Readers may still be looking at the old record here (they check the
	 * state again afterwards): publish the number in one store. */
	if (seq == 0 && DESC_INDEX(desc_ring, id) != 0)
		__atomic_store_n(&info->seq, (u64)DESC_INDEX(desc_ring, id), __ATOMIC_RELAXED);
	else
		__atomic_store_n(&info->seq, seq + DESCS_COUNT(desc_ring), __ATOMIC_RELAXED);

	/* A newer record exists now: the previous one can no longer grow. */
	if (info->seq > 0) {
		unsigned long prev = DESC_ID(id - 1);
		unsigned long prev_committed = DESC_SV(prev, desc_committed);
		struct prb_desc *pd = to_desc(desc_ring, prev);

		cas(&pd->state_var, &prev_committed, DESC_SV(prev, desc_finalized));
		st(&desc_ring->last_finalized_id, prev);
	}

	r->text_buf = data_alloc(rb, r->text_buf_size, &d->text_blk_lpos, id);
	if (r->text_buf_size && !r->text_buf) {
		/* Committed without text: readers skip it as lost. */
		prb_commit(e);
		goto fail;
	}

	r->info = info;
	e->text_space = prb_blk_space(&rb->text_data_ring, &d->text_blk_lpos);
	return true;
fail:
	memset(r, 0, sizeof(*r));
	return false;
}

static void _prb_commit(struct prb_reserved_entry *e, unsigned long state_val)
{
	struct prb_desc_ring *desc_ring = &e->rb->desc_ring;
	struct prb_desc *d = to_desc(desc_ring, e->id);
	unsigned long prev_state_val = DESC_SV(e->id, desc_reserved);

	/* Every field of the record is written before the state moves. */
	if (!cas(&d->state_var, &prev_state_val, DESC_SV(e->id, state_val)))
		WARN_ONCE_RING(1);
	local_irq_restore(e->irqflags);
}

void prb_commit(struct prb_reserved_entry *e)
{
	struct prb_desc_ring *desc_ring = &e->rb->desc_ring;

	_prb_commit(e, desc_committed);
	/* A newer record was reserved meanwhile: close this one now. */
	if (ld(&desc_ring->head_id) != e->id) {
		unsigned long committed = DESC_SV(e->id, desc_committed);
		struct prb_desc *d = to_desc(desc_ring, e->id);

		cas(&d->state_var, &committed, DESC_SV(e->id, desc_finalized));
		st(&desc_ring->last_finalized_id, e->id);
	}
}

void prb_final_commit(struct prb_reserved_entry *e)
{
	_prb_commit(e, desc_finalized);
	st(&e->rb->desc_ring.last_finalized_id, e->id);
}

/* Reopens the newest record for appending, if it is still ours to grow. */
static struct prb_desc *desc_reopen_last(struct prb_desc_ring *desc_ring, u32 caller_id, unsigned long *id_out)
{
	unsigned long prev_state_val;
	enum desc_state d_state;
	struct prb_desc desc;
	struct prb_desc *d;
	unsigned long id;
	u32 cid;

	id = ld(&desc_ring->head_id);
	d_state = desc_read(desc_ring, id, &desc, nullptr, &cid);
	if (d_state != desc_committed || cid != caller_id)
		return nullptr;

	d = to_desc(desc_ring, id);
	prev_state_val = DESC_SV(id, desc_committed);
	if (!cas(&d->state_var, &prev_state_val, DESC_SV(id, desc_reserved)))
		return nullptr;
	*id_out = id;
	return d;
}

bool prb_reserve_in_last(struct prb_reserved_entry *e, struct printk_ringbuffer *rb, struct printk_record *r,
			 u32 caller_id, unsigned int max_size)
{
	struct prb_desc_ring *desc_ring = &rb->desc_ring;
	struct printk_info *info;
	unsigned int data_size;
	struct prb_desc *d;
	unsigned long id;

	local_irq_save(e->irqflags);

	d = desc_reopen_last(desc_ring, caller_id, &id);
	if (!d) {
		local_irq_restore(e->irqflags);
		goto fail_reopen;
	}

	info = to_info(desc_ring, id);
	e->rb = rb;
	e->id = id;

	if (caller_id != info->caller_id)
		goto fail;

	if (BLK_DATALESS(&d->text_blk_lpos)) {
		if (WARN_ON_ONCE(info->text_len != 0)) {
			pr_warn_once("wrong text_len value (%hu, expecting 0)\n", info->text_len);
			info->text_len = 0;
		}
		if (!data_check_size(&rb->text_data_ring, r->text_buf_size))
			goto fail;
		if (r->text_buf_size > max_size)
			goto fail;
		r->text_buf = data_alloc(rb, r->text_buf_size, &d->text_blk_lpos, id);
	} else {
		if (!get_data(&rb->text_data_ring, &d->text_blk_lpos, &data_size))
			goto fail;
		if (WARN_ON_ONCE(info->text_len > data_size)) {
			pr_warn_once("wrong text_len value (%hu, expecting <=%u)\n", info->text_len, data_size);
			info->text_len = (u16)data_size;
		}
		r->text_buf_size += info->text_len;
		if (!data_check_size(&rb->text_data_ring, r->text_buf_size))
			goto fail;
		if (r->text_buf_size > max_size)
			goto fail;
		r->text_buf = data_realloc(rb, r->text_buf_size, &d->text_blk_lpos, id);
	}
	if (r->text_buf_size && !r->text_buf)
		goto fail;

	r->info = info;
	e->text_space = prb_blk_space(&rb->text_data_ring, &d->text_blk_lpos);
	return true;
fail:
	prb_commit(e);
fail_reopen:
	memset(r, 0, sizeof(*r));
	return false;
}

static int desc_read_finalized_seq(struct prb_desc_ring *desc_ring, unsigned long id, u64 seq,
				   struct prb_desc *desc_out)
{
	struct prb_data_blk_lpos *blk_lpos = &desc_out->text_blk_lpos;
	enum desc_state d_state;
	u64 s;

	d_state = desc_read(desc_ring, id, desc_out, &s, nullptr);
	if (d_state == desc_miss || d_state == desc_reserved || d_state == desc_committed || s != seq)
		return -EINVAL;
	if (d_state == desc_reusable || (blk_lpos->begin == FAILED_LPOS && blk_lpos->next == FAILED_LPOS))
		return -ENOENT;
	return 0;
}

static unsigned int count_lines(const char *text, unsigned int text_size)
{
	unsigned int next_size = text_size;
	unsigned int line_count = 1;
	const char *next = text;

	while (next_size) {
		next = (const char *)memchr(next, '\n', next_size);
		if (!next)
			break;
		line_count++;
		next++;
		next_size = text_size - (next - text);
	}
	return line_count;
}

static bool copy_data(struct prb_data_ring *data_ring, struct prb_data_blk_lpos *blk_lpos, u16 len, char *buf,
		      unsigned int buf_size, unsigned int *line_count)
{
	unsigned int data_size;
	const char *data;

	if ((!buf || !buf_size) && !line_count)
		return true;

	data = get_data(data_ring, blk_lpos, &data_size);
	if (!data)
		return false;
	/* A block smaller than the text says is a torn or lost record. */
	if (data_size < (unsigned int)len)
		return false;
	if (line_count)
		*line_count = count_lines(data, len);
	if (!buf || !buf_size)
		return true;
	memcpy(buf, data, min_t(unsigned int, buf_size, len));
	return true;
}

/* Host builds under the thread sanitizer are told not to report the
 * racing reads of a copy that is checked afterwards. */
#if defined(TARVO_HOSTED) && defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin(void);
extern "C" void __tsan_ignore_thread_end(void);
#define speculative_copy_begin() __tsan_ignore_thread_begin()
#define speculative_copy_end() __tsan_ignore_thread_end()
#else
#define speculative_copy_begin() do { } while (0)
#define speculative_copy_end() do { } while (0)
#endif

static int prb_read(struct printk_ringbuffer *rb, u64 seq, struct printk_record *r, unsigned int *line_count)
{
	struct prb_desc_ring *desc_ring = &rb->desc_ring;
	struct printk_info *info = to_info(desc_ring, seq);
	struct prb_desc *rdesc = to_desc(desc_ring, seq);
	unsigned long id = DESC_ID(ld(&rdesc->state_var));
	struct prb_desc desc;
	int err;

	err = desc_read_finalized_seq(desc_ring, id, seq, &desc);
	if (err || !r)
		return err;

	/* The copy may race with a writer reusing the record; the state is
	 * read again below and a changed record is dropped. */
	speculative_copy_begin();
	if (r->info)
		memcpy(r->info, info, sizeof(*(r->info)));
	bool copied = copy_data(&rb->text_data_ring, &desc.text_blk_lpos, info->text_len, r->text_buf,
				r->text_buf_size, line_count);
	speculative_copy_end();
	if (!copied)
		return -ENOENT;

	/* Still the same record after the copy? */
	return desc_read_finalized_seq(desc_ring, id, seq, &desc);
}

/* Sequence number of the oldest record still in the ring. */
static u64 prb_first_seq(struct printk_ringbuffer *rb)
{
	struct prb_desc_ring *desc_ring = &rb->desc_ring;
	enum desc_state d_state;
	struct prb_desc desc;
	unsigned long id;
	u64 seq;

	for (;;) {
		id = ld(&rb->desc_ring.tail_id);
		d_state = desc_read(desc_ring, id, &desc, &seq, nullptr);
		if (d_state == desc_finalized || d_state == desc_reusable)
			break;
		rmb();
	}
	return seq;
}

static bool _prb_read_valid(struct printk_ringbuffer *rb, u64 *seq, struct printk_record *r,
			    unsigned int *line_count)
{
	u64 tail_seq;
	int err;

	while ((err = prb_read(rb, *seq, r, line_count))) {
		tail_seq = prb_first_seq(rb);
		if (*seq < tail_seq) {
			/* Lost behind the tail: go on at the oldest record. */
			*seq = tail_seq;
		} else if (err == -ENOENT) {
			/* Lost in the middle: skip it. */
			(*seq)++;
		} else {
			return false;
		}
	}
	return true;
}

bool prb_read_valid(struct printk_ringbuffer *rb, u64 seq, struct printk_record *r)
{
	return _prb_read_valid(rb, &seq, r, nullptr);
}

bool prb_read_valid_info(struct printk_ringbuffer *rb, u64 seq, struct printk_info *info,
			 unsigned int *line_count)
{
	struct printk_record r;

	prb_rec_init_rd(&r, info, nullptr, 0);
	return _prb_read_valid(rb, &seq, &r, line_count);
}

u64 prb_first_valid_seq(struct printk_ringbuffer *rb)
{
	u64 seq = 0;

	if (!_prb_read_valid(rb, &seq, nullptr, nullptr))
		return 0;
	return seq;
}

u64 prb_next_seq(struct printk_ringbuffer *rb)
{
	struct prb_desc_ring *desc_ring = &rb->desc_ring;
	enum desc_state d_state;
	unsigned long id;
	u64 seq;

	id = ld(&desc_ring->last_finalized_id);
	d_state = desc_read(desc_ring, id, nullptr, &seq, nullptr);
	if (d_state == desc_finalized || d_state == desc_reusable)
		seq = seq ? seq + 1 : 0;
	else
		seq = 0;

	while (_prb_read_valid(rb, &seq, nullptr, nullptr))
		seq++;
	return seq;
}

void prb_init(struct printk_ringbuffer *rb, char *text_buf, unsigned int textbits, struct prb_desc *descs,
	      unsigned int descbits, struct printk_info *infos)
{
	memset(descs, 0, (1UL << descbits) * sizeof(descs[0]));
	memset(infos, 0, (1UL << descbits) * sizeof(infos[0]));

	rb->desc_ring.count_bits = descbits;
	rb->desc_ring.descs = descs;
	rb->desc_ring.infos = infos;
	st(&rb->desc_ring.head_id, PRB_DESC0_ID(descbits));
	st(&rb->desc_ring.tail_id, PRB_DESC0_ID(descbits));
	st(&rb->desc_ring.last_finalized_id, PRB_DESC0_ID(descbits));

	rb->text_data_ring.size_bits = textbits;
	rb->text_data_ring.data = text_buf;
	st(&rb->text_data_ring.head_lpos, PRB_DATA0_LPOS(textbits));
	st(&rb->text_data_ring.tail_lpos, PRB_DATA0_LPOS(textbits));

	rb->fail = 0;

	descs[(1UL << descbits) - 1].state_var = DESC_SV(PRB_DESC0_ID(descbits), desc_reusable);
	descs[(1UL << descbits) - 1].text_blk_lpos.begin = FAILED_LPOS;
	descs[(1UL << descbits) - 1].text_blk_lpos.next = FAILED_LPOS;

	infos[0].seq = -(u64)(1UL << descbits);
	infos[(1UL << descbits) - 1].seq = 0;
}
