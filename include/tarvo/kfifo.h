/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * First-in first-out ring buffers of fixed-size elements. The capacity is
 * a power of two and the counters run free, so one producer and one
 * consumer need no lock: the producer writes only in and the free space,
 * the consumer only out and the stored data.
 *
 * Record FIFOs carry variable-length records in a byte FIFO, each behind a
 * 1- or 2-byte length header (least significant byte first).
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/gfp.h>

struct scatterlist;

struct __kfifo {
	unsigned int in;	/* elements ever put in */
	unsigned int out;	/* elements ever taken out */
	unsigned int mask;	/* capacity - 1; 0 when unusable */
	unsigned int esize;	/* element size in bytes */
	void *data;
};

extern "C" {
__must_check int __kfifo_alloc(struct __kfifo *fifo, unsigned int size, size_t esize, gfp_t gfp_mask);
void __kfifo_free(struct __kfifo *fifo);
__must_check int __kfifo_init(struct __kfifo *fifo, void *buffer, unsigned int size, size_t esize);

unsigned int __kfifo_in(struct __kfifo *fifo, const void *buf, unsigned int len);
unsigned int __kfifo_out(struct __kfifo *fifo, void *buf, unsigned int len);
unsigned int __kfifo_out_peek(struct __kfifo *fifo, void *buf, unsigned int len);
__must_check int __kfifo_from_user(struct __kfifo *fifo, const void __user *from, unsigned long len,
				   unsigned int *copied);
__must_check int __kfifo_to_user(struct __kfifo *fifo, void __user *to, unsigned long len, unsigned int *copied);
unsigned int __kfifo_dma_in_prepare(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len);
unsigned int __kfifo_dma_out_prepare(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len);

unsigned int __kfifo_max_r(unsigned int len, size_t recsize);
unsigned int __kfifo_len_r(struct __kfifo *fifo, size_t recsize);
unsigned int __kfifo_in_r(struct __kfifo *fifo, const void *buf, unsigned int len, size_t recsize);
unsigned int __kfifo_out_r(struct __kfifo *fifo, void *buf, unsigned int len, size_t recsize);
unsigned int __kfifo_out_peek_r(struct __kfifo *fifo, void *buf, unsigned int len, size_t recsize);
void __kfifo_skip_r(struct __kfifo *fifo, size_t recsize);
__must_check int __kfifo_from_user_r(struct __kfifo *fifo, const void __user *from, unsigned long len,
				     unsigned int *copied, size_t recsize);
__must_check int __kfifo_to_user_r(struct __kfifo *fifo, void __user *to, unsigned long len, unsigned int *copied,
				   size_t recsize);
unsigned int __kfifo_dma_in_prepare_r(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len,
				      size_t recsize);
void __kfifo_dma_in_finish_r(struct __kfifo *fifo, unsigned int len, size_t recsize);
unsigned int __kfifo_dma_out_prepare_r(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len,
				       size_t recsize);
void __kfifo_dma_out_finish_r(struct __kfifo *fifo, size_t recsize);
}

static inline unsigned int __kfifo_len(const struct __kfifo *fifo) { return fifo->in - fifo->out; }
static inline unsigned int __kfifo_size(const struct __kfifo *fifo) { return fifo->mask + 1; }
static inline unsigned int __kfifo_unused(const struct __kfifo *fifo) { return (fifo->mask + 1) - (fifo->in - fifo->out); }
static inline bool __kfifo_is_empty(const struct __kfifo *fifo) { return fifo->in == fifo->out; }
static inline bool __kfifo_is_full(const struct __kfifo *fifo) { return __kfifo_len(fifo) > fifo->mask; }
/* Drops everything stored; only safe when nobody else uses the FIFO. */
static inline void __kfifo_reset(struct __kfifo *fifo) { fifo->in = fifo->out = 0; }
/* Drops everything stored, from the consumer's side. */
static inline void __kfifo_reset_out(struct __kfifo *fifo) { fifo->out = fifo->in; }

/* After a DMA transfer into or out of the element FIFO: commit n elements. */
static inline void __kfifo_dma_in_finish(struct __kfifo *fifo, unsigned int n) { fifo->in += n; }
static inline void __kfifo_dma_out_finish(struct __kfifo *fifo, unsigned int n) { fifo->out += n; }
