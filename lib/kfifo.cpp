// SPDX-License-Identifier: GPL-2.0
/*
 * FIFO ring buffers: element and record FIFOs over kernel memory, user
 * memory and scatter lists for DMA. Every copy is split into the run up to
 * the end of the buffer and the run from its start; the counters advance
 * only after the data is in place.
 */
#include <tarvo/kfifo.h>
#include <tarvo/kernel.h>
#include <tarvo/atomic.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <tarvo/scatterlist.h>

/* The largest power of two that fits the counters' arithmetic. */
#define KFIFO_MAX_ELEMENTS 0x80000000U

static inline unsigned int kfifo_unused(const struct __kfifo *fifo)
{
	return (fifo->mask + 1) - (fifo->in - fifo->out);
}

int __kfifo_alloc(struct __kfifo *fifo, unsigned int size, size_t esize, gfp_t gfp_mask)
{
	fifo->in = 0;
	fifo->out = 0;
	fifo->esize = esize;
	fifo->data = nullptr;
	fifo->mask = 0;

	if (size < 2)
		return -EINVAL;
	if (size > KFIFO_MAX_ELEMENTS)
		return -ENOMEM;
	size = 1U << (32 - __builtin_clz(size - 1));

	fifo->data = kmalloc_array(esize, size, gfp_mask);
	if (!fifo->data)
		return -ENOMEM;
	fifo->mask = size - 1;
	return 0;
}

void __kfifo_free(struct __kfifo *fifo)
{
	kfree(fifo->data);
	fifo->in = 0;
	fifo->out = 0;
	fifo->esize = 0;
	fifo->data = nullptr;
	fifo->mask = 0;
}

int __kfifo_init(struct __kfifo *fifo, void *buffer, unsigned int size, size_t esize)
{
	fifo->in = 0;
	fifo->out = 0;
	fifo->esize = esize;
	fifo->data = buffer;
	fifo->mask = 0;

	if (!esize)
		return -EINVAL;
	size /= esize;
	if (size < 2)
		return -EINVAL;
	size = 1U << (31 - __builtin_clz(size));
	fifo->mask = size - 1;
	return 0;
}

static void kfifo_copy_in(struct __kfifo *fifo, const void *src, unsigned int len, unsigned int off)
{
	unsigned int size = fifo->mask + 1;
	unsigned int esize = fifo->esize;
	unsigned int l;

	off &= fifo->mask;
	if (esize != 1) {
		off *= esize;
		size *= esize;
		len *= esize;
	}
	l = min(len, size - off);

	memcpy((char *)fifo->data + off, src, l);
	memcpy(fifo->data, (const char *)src + l, len - l);
	/* The data must be visible before the caller moves in. */
	smp_wmb();
}

unsigned int __kfifo_in(struct __kfifo *fifo, const void *buf, unsigned int len)
{
	unsigned int l = kfifo_unused(fifo);

	if (len > l)
		len = l;
	kfifo_copy_in(fifo, buf, len, fifo->in);
	fifo->in += len;
	return len;
}

static void kfifo_copy_out(struct __kfifo *fifo, void *dst, unsigned int len, unsigned int off)
{
	unsigned int size = fifo->mask + 1;
	unsigned int esize = fifo->esize;
	unsigned int l;

	off &= fifo->mask;
	if (esize != 1) {
		off *= esize;
		size *= esize;
		len *= esize;
	}
	l = min(len, size - off);

	memcpy(dst, (const char *)fifo->data + off, l);
	memcpy((char *)dst + l, fifo->data, len - l);
	/* The data must be read before the caller moves out. */
	smp_wmb();
}

unsigned int __kfifo_out_peek(struct __kfifo *fifo, void *buf, unsigned int len)
{
	unsigned int l = fifo->in - fifo->out;

	if (len > l)
		len = l;
	kfifo_copy_out(fifo, buf, len, fifo->out);
	return len;
}

unsigned int __kfifo_out(struct __kfifo *fifo, void *buf, unsigned int len)
{
	len = __kfifo_out_peek(fifo, buf, len);
	fifo->out += len;
	return len;
}

/*
 * User copies return the number of elements NOT copied: an element that
 * was copied only in part counts as not copied, and a fault in the first
 * run skips the second.
 */
static unsigned long kfifo_copy_from_user(struct __kfifo *fifo, const void __user *from, unsigned int len,
					  unsigned int off, unsigned int *copied)
{
	unsigned int size = fifo->mask + 1;
	unsigned int esize = fifo->esize;
	unsigned int l;
	unsigned long ret;

	off &= fifo->mask;
	if (esize != 1) {
		off *= esize;
		size *= esize;
		len *= esize;
	}
	l = min(len, size - off);

	ret = copy_from_user((char *)fifo->data + off, from, l);
	if (unlikely(ret)) {
		ret = DIV_ROUND_UP(ret + len - l, esize);
	} else {
		ret = copy_from_user(fifo->data, (const char __user *)from + l, len - l);
		if (unlikely(ret))
			ret = DIV_ROUND_UP(ret, esize);
	}
	smp_wmb();
	*copied = len - ret * esize;
	return ret;
}

int __kfifo_from_user(struct __kfifo *fifo, const void __user *from, unsigned long len, unsigned int *copied)
{
	unsigned int l;
	unsigned long ret;
	int err;

	if (fifo->esize != 1)
		len /= fifo->esize;
	l = kfifo_unused(fifo);
	if (len > l)
		len = l;

	ret = kfifo_copy_from_user(fifo, from, len, fifo->in, copied);
	if (unlikely(ret)) {
		len -= ret;
		err = -EFAULT;
	} else {
		err = 0;
	}
	fifo->in += len;
	return err;
}

static unsigned long kfifo_copy_to_user(struct __kfifo *fifo, void __user *to, unsigned int len,
					unsigned int off, unsigned int *copied)
{
	unsigned int size = fifo->mask + 1;
	unsigned int esize = fifo->esize;
	unsigned int l;
	unsigned long ret;

	off &= fifo->mask;
	if (esize != 1) {
		off *= esize;
		size *= esize;
		len *= esize;
	}
	l = min(len, size - off);

	ret = copy_to_user(to, (const char *)fifo->data + off, l);
	if (unlikely(ret)) {
		ret = DIV_ROUND_UP(ret + len - l, esize);
	} else {
		ret = copy_to_user((char __user *)to + l, fifo->data, len - l);
		if (unlikely(ret))
			ret = DIV_ROUND_UP(ret, esize);
	}
	smp_wmb();
	*copied = len - ret * esize;
	return ret;
}

int __kfifo_to_user(struct __kfifo *fifo, void __user *to, unsigned long len, unsigned int *copied)
{
	unsigned int l;
	unsigned long ret;
	int err;

	if (fifo->esize != 1)
		len /= fifo->esize;
	l = fifo->in - fifo->out;
	if (len > l)
		len = l;

	ret = kfifo_copy_to_user(fifo, to, len, fifo->out, copied);
	if (unlikely(ret)) {
		len -= ret;
		err = -EFAULT;
	} else {
		err = 0;
	}
	fifo->out += len;
	return err;
}

/*
 * One linear region of the buffer as scatter-list entries, one entry per
 * run of physically contiguous pages. Only pages that hold part of the
 * region are looked at.
 */
static int setup_sgl_buf(struct scatterlist *sgl, void *buf, int nents, unsigned int len)
{
	int n = 0;
	unsigned int l = 0;
	unsigned int off;
	struct page *page;
	char *p = (char *)buf;

	if (!nents || !len)
		return 0;

	page = virt_to_page(p);
	off = (unsigned long)p & ~PAGE_MASK;
	/* While the region goes on past the current page. */
	while (len > l + PAGE_SIZE - off) {
		struct page *npage;

		l += PAGE_SIZE;
		p += PAGE_SIZE;
		npage = virt_to_page(p);
		if (page_to_phys(page) != page_to_phys(npage) - l) {
			sg_set_page(sgl, page, l - off, off);
			sgl = sg_next(sgl);
			if (++n == nents || !sgl)
				return n;
			page = npage;
			len -= l - off;
			l = off = 0;
		}
	}
	sg_set_page(sgl, page, len, off);
	return n + 1;
}

static unsigned int setup_sgl(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len,
			      unsigned int off)
{
	unsigned int size = fifo->mask + 1;
	unsigned int esize = fifo->esize;
	unsigned int l, n;

	off &= fifo->mask;
	if (esize != 1) {
		off *= esize;
		size *= esize;
		len *= esize;
	}
	l = min(len, size - off);

	n = setup_sgl_buf(sgl, (char *)fifo->data + off, nents, l);
	n += setup_sgl_buf(sgl + n, fifo->data, nents - n, len - l);
	return n;
}

unsigned int __kfifo_dma_in_prepare(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len)
{
	unsigned int l = kfifo_unused(fifo);

	if (len > l)
		len = l;
	return setup_sgl(fifo, sgl, nents, len, fifo->in);
}

unsigned int __kfifo_dma_out_prepare(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len)
{
	unsigned int l = fifo->in - fifo->out;

	if (len > l)
		len = l;
	return setup_sgl(fifo, sgl, nents, len, fifo->out);
}

/* Records */

static inline unsigned long kfifo_max_r(unsigned long len, size_t recsize)
{
	unsigned long max = (1UL << (recsize << 3)) - 1;
	return len > max ? max : len;
}

unsigned int __kfifo_max_r(unsigned int len, size_t recsize)
{
	return kfifo_max_r(len, recsize);
}

/* The header at out, or written at in, one byte at a time. */
static unsigned int kfifo_peek_n(struct __kfifo *fifo, size_t recsize)
{
	const unsigned char *data = (const unsigned char *)fifo->data;
	unsigned int mask = fifo->mask;
	unsigned int l = data[fifo->out & mask];

	if (recsize > 1)
		l |= data[(fifo->out + 1) & mask] << 8;
	return l;
}

static void kfifo_poke_n(struct __kfifo *fifo, unsigned int n, size_t recsize)
{
	unsigned char *data = (unsigned char *)fifo->data;
	unsigned int mask = fifo->mask;

	data[fifo->in & mask] = (unsigned char)n;
	if (recsize > 1)
		data[(fifo->in + 1) & mask] = (unsigned char)(n >> 8);
}

unsigned int __kfifo_len_r(struct __kfifo *fifo, size_t recsize)
{
	return kfifo_peek_n(fifo, recsize);
}

unsigned int __kfifo_in_r(struct __kfifo *fifo, const void *buf, unsigned int len, size_t recsize)
{
	/* A payload the header cannot describe would break the framing of
	 * every record after it: store only what the header can say. */
	len = kfifo_max_r(len, recsize);
	if (len + recsize > kfifo_unused(fifo))
		return 0;

	kfifo_poke_n(fifo, len, recsize);
	kfifo_copy_in(fifo, buf, len, fifo->in + recsize);
	fifo->in += len + recsize;
	return len;
}

static unsigned int kfifo_out_copy_r(struct __kfifo *fifo, void *buf, unsigned int len, size_t recsize,
				     unsigned int *n)
{
	*n = kfifo_peek_n(fifo, recsize);
	if (len > *n)
		len = *n;
	kfifo_copy_out(fifo, buf, len, fifo->out + recsize);
	return len;
}

unsigned int __kfifo_out_peek_r(struct __kfifo *fifo, void *buf, unsigned int len, size_t recsize)
{
	unsigned int n;

	if (fifo->in == fifo->out)
		return 0;
	return kfifo_out_copy_r(fifo, buf, len, recsize, &n);
}

unsigned int __kfifo_out_r(struct __kfifo *fifo, void *buf, unsigned int len, size_t recsize)
{
	unsigned int n;

	if (fifo->in == fifo->out)
		return 0;
	len = kfifo_out_copy_r(fifo, buf, len, recsize, &n);
	/* The rest of a longer record is dropped with it. */
	fifo->out += n + recsize;
	return len;
}

void __kfifo_skip_r(struct __kfifo *fifo, size_t recsize)
{
	unsigned int n = kfifo_peek_n(fifo, recsize);
	fifo->out += n + recsize;
}

int __kfifo_from_user_r(struct __kfifo *fifo, const void __user *from, unsigned long len, unsigned int *copied,
			size_t recsize)
{
	unsigned long ret;

	len = kfifo_max_r(len, recsize);
	if (len + recsize > kfifo_unused(fifo)) {
		*copied = 0;
		return 0;
	}

	kfifo_poke_n(fifo, len, recsize);
	ret = kfifo_copy_from_user(fifo, from, len, fifo->in + recsize, copied);
	if (unlikely(ret)) {
		/* Nothing is committed. */
		*copied = 0;
		return -EFAULT;
	}
	fifo->in += len + recsize;
	return 0;
}

int __kfifo_to_user_r(struct __kfifo *fifo, void __user *to, unsigned long len, unsigned int *copied,
		      size_t recsize)
{
	unsigned long ret;
	unsigned int n;

	if (fifo->in == fifo->out) {
		*copied = 0;
		return 0;
	}

	n = kfifo_peek_n(fifo, recsize);
	if (len > n)
		len = n;
	ret = kfifo_copy_to_user(fifo, to, len, fifo->out + recsize, copied);
	if (unlikely(ret)) {
		/* The record stays for another try. */
		*copied = 0;
		return -EFAULT;
	}
	fifo->out += n + recsize;
	return 0;
}

unsigned int __kfifo_dma_in_prepare_r(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len,
				      size_t recsize)
{
	BUG_ON(!nents);
	len = kfifo_max_r(len, recsize);
	if (len + recsize > kfifo_unused(fifo))
		return 0;
	return setup_sgl(fifo, sgl, nents, len, fifo->in + recsize);
}

void __kfifo_dma_in_finish_r(struct __kfifo *fifo, unsigned int len, size_t recsize)
{
	len = kfifo_max_r(len, recsize);
	kfifo_poke_n(fifo, len, recsize);
	fifo->in += len + recsize;
}

unsigned int __kfifo_dma_out_prepare_r(struct __kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len,
				       size_t recsize)
{
	BUG_ON(!nents);
	len = kfifo_max_r(len, recsize);
	if (len + recsize > fifo->in - fifo->out)
		return 0;
	/* Only the next record's payload: what follows belongs to other
	 * records, which the finishing step does not consume. */
	unsigned int n = kfifo_peek_n(fifo, recsize);
	if (len > n)
		len = n;
	return setup_sgl(fifo, sgl, nents, len, fifo->out + recsize);
}

void __kfifo_dma_out_finish_r(struct __kfifo *fifo, size_t recsize)
{
	unsigned int len = kfifo_peek_n(fifo, recsize);
	fifo->out += len + recsize;
}
