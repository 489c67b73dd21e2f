/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The log ring: a ring of descriptors, a parallel array of record metadata
 * and a byte ring for the text. Writers on any CPU and in any context reserve,
 * fill and commit records without locks; readers read by sequence number and
 * notice records that were overwritten before they got to them.
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>

#define PRINTK_INFO_SUBSYSTEM_LEN 16
#define PRINTK_INFO_DEVICE_LEN 48

struct dev_printk_info {
	char subsystem[PRINTK_INFO_SUBSYSTEM_LEN];
	char device[PRINTK_INFO_DEVICE_LEN];
};

struct printk_info {
	u64 seq;		/* sequence number */
	u64 ts_nsec;		/* time stamp in nanoseconds */
	u16 text_len;		/* length of the text */
	u8 facility;		/* syslog facility */
	u8 flags : 5;		/* LOG_NEWLINE, LOG_CONT */
	u8 level : 3;		/* syslog level */
	u32 caller_id;		/* task id, or 0x80000000 + CPU */
	struct dev_printk_info dev_info;
};
static_assert(sizeof(struct printk_info) == 88);

enum printk_info_flags {
	LOG_NEWLINE = 2,
	LOG_CONT = 8,
};

/* What a writer or reader passes in: where the metadata and text go. */
struct printk_record {
	struct printk_info *info;
	char *text_buf;
	unsigned int text_buf_size;
};

struct prb_data_blk_lpos {
	unsigned long begin;
	unsigned long next;
};

struct prb_desc {
	unsigned long state_var;	/* atomic: id in bits 0-61, state in 62-63 */
	struct prb_data_blk_lpos text_blk_lpos;
};
static_assert(sizeof(struct prb_desc) == 24);

struct prb_data_ring {
	unsigned int size_bits;
	char *data;
	unsigned long head_lpos;	/* atomic */
	unsigned long tail_lpos;	/* atomic */
};

struct prb_desc_ring {
	unsigned int count_bits;
	struct prb_desc *descs;
	struct printk_info *infos;
	unsigned long head_id;		/* atomic */
	unsigned long tail_id;		/* atomic */
	unsigned long last_finalized_id; /* atomic */
};

struct printk_ringbuffer {
	struct prb_desc_ring desc_ring;
	struct prb_data_ring text_data_ring;
	long fail;			/* atomic */
};
static_assert(sizeof(struct printk_ringbuffer) == 88);

/* A writer's handle between reserve and commit. */
struct prb_reserved_entry {
	struct printk_ringbuffer *rb;
	unsigned long irqflags;
	unsigned long id;
	unsigned int text_space;
};

enum desc_state {
	desc_miss = -1,
	desc_reserved = 0x0,
	desc_committed = 0x1,
	desc_finalized = 0x2,
	desc_reusable = 0x3,
};

#define DESC_SV_BITS (sizeof(unsigned long) * 8)
#define DESC_FLAGS_SHIFT (DESC_SV_BITS - 2)
#define DESC_FLAGS_MASK (3UL << DESC_FLAGS_SHIFT)
#define DESC_STATE(sv) (3UL & ((sv) >> DESC_FLAGS_SHIFT))
#define DESC_SV(id, state) (((unsigned long)(state) << DESC_FLAGS_SHIFT) | ((id) & DESC_ID_MASK))
#define DESC_ID_MASK (~DESC_FLAGS_MASK)
#define DESC_ID(sv) ((sv) & DESC_ID_MASK)

/* Data-less text positions: allocation failed, and empty text. */
#define FAILED_LPOS 0x1UL
#define EMPTY_LINE_LPOS 0x3UL

/* The first reservation takes id0 + 1, at index 0, and gets sequence 0. */
#define PRB_DESC0_ID(ct_bits) ((unsigned long)(u32)(0xffffffffU - (1U << (ct_bits))))
#define PRB_DATA0_LPOS(sz_bits) (-(1UL << (sz_bits)))

void prb_init(struct printk_ringbuffer *rb, char *text_buf, unsigned int textbits, struct prb_desc *descs,
	      unsigned int descbits, struct printk_info *infos);
bool prb_reserve(struct prb_reserved_entry *e, struct printk_ringbuffer *rb, struct printk_record *r);
bool prb_reserve_in_last(struct prb_reserved_entry *e, struct printk_ringbuffer *rb, struct printk_record *r,
			 u32 caller_id, unsigned int max_size);
void prb_commit(struct prb_reserved_entry *e);
void prb_final_commit(struct prb_reserved_entry *e);
static inline unsigned int prb_record_text_space(struct prb_reserved_entry *e) { return e->text_space; }

bool prb_read_valid(struct printk_ringbuffer *rb, u64 seq, struct printk_record *r);
bool prb_read_valid_info(struct printk_ringbuffer *rb, u64 seq, struct printk_info *info,
			 unsigned int *line_count);
u64 prb_first_valid_seq(struct printk_ringbuffer *rb);
u64 prb_next_seq(struct printk_ringbuffer *rb);

/* Sets up a reader record over a caller's buffers. */
static inline void prb_rec_init_rd(struct printk_record *r, struct printk_info *info, char *text_buf,
				   unsigned int text_buf_size)
{
	r->info = info;
	r->text_buf = text_buf;
	r->text_buf_size = text_buf_size;
}

static inline void prb_rec_init_wr(struct printk_record *r, unsigned int text_buf_size)
{
	r->info = nullptr;
	r->text_buf = nullptr;
	r->text_buf_size = text_buf_size;
}

/* Walks records from seq on: r's info->seq tells which one was read. */
#define prb_for_each_record(from, rb, s, r) \
	for ((s) = (from); prb_read_valid(rb, s, r); (s) = (r)->info->seq + 1)

#define prb_for_each_info(from, rb, s, i, lc) \
	for ((s) = (from); prb_read_valid_info(rb, s, i, lc); (s) = (i)->seq + 1)

/* Exposed for the checks of the host tests and the crash-dump notes. */
enum desc_state prb_desc_read_state(struct printk_ringbuffer *rb, unsigned long id);
unsigned int prb_blk_space(const struct prb_data_ring *dr, const struct prb_data_blk_lpos *blk);
