// SPDX-License-Identifier: GPL-2.0
/*
 * I/O vector iterators: set-up, position arithmetic, shape queries, import
 * of user vectors, the copy engine, writing into a pipe's buffer ring and
 * extracting the pages behind an iterator.
 *
 * Every copy walks the current segments with one step function per
 * contiguous piece and stops at the first piece that comes up short, so the
 * result is exactly the number of bytes moved and the iterator ends at the
 * first byte that was not.
 */
#include <tarvo/uio.h>
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <tarvo/highmem.h>
#include <tarvo/mm_types.h>
#include <tarvo/pipe_fs_i.h>
#include <tarvo/rcupdate.h>
#include <tarvo/xarray.h>

static_assert(sizeof(struct iov_iter) == 40);
static_assert(sizeof(struct iovec) == 16 && sizeof(struct kvec) == 16 && sizeof(struct bio_vec) == 16);
static_assert(__builtin_offsetof(struct iovec, iov_len) == __builtin_offsetof(struct kvec, iov_len));
static_assert(sizeof(struct compat_iovec) == 8);

/* Set-up */

static void iov_iter_setup(struct iov_iter *i, u8 type, unsigned int direction, size_t count)
{
	*i = (struct iov_iter){};
	i->iter_type = type;
	i->data_source = direction != READ;
	i->user_backed = type == ITER_IOVEC || type == ITER_UBUF;
	i->iov_offset = 0;
	i->count = count;
}

void iov_iter_init(struct iov_iter *i, unsigned int direction, const struct iovec *iov, unsigned long nr_segs,
		   size_t count)
{
	WARN_ON(direction & ~(READ | WRITE));
	iov_iter_setup(i, ITER_IOVEC, direction, count);
	i->iov = iov;
	i->nr_segs = nr_segs;
}

void iov_iter_kvec(struct iov_iter *i, unsigned int direction, const struct kvec *kvec, unsigned long nr_segs,
		   size_t count)
{
	WARN_ON(direction & ~(READ | WRITE));
	iov_iter_setup(i, ITER_KVEC, direction, count);
	i->kvec = kvec;
	i->nr_segs = nr_segs;
}

void iov_iter_bvec(struct iov_iter *i, unsigned int direction, const struct bio_vec *bvec,
		   unsigned long nr_segs, size_t count)
{
	WARN_ON(direction & ~(READ | WRITE));
	iov_iter_setup(i, ITER_BVEC, direction, count);
	i->bvec = bvec;
	i->nr_segs = nr_segs;
}

void iov_iter_xarray(struct iov_iter *i, unsigned int direction, struct xarray *xarray, loff_t start,
		     size_t count)
{
	BUG_ON(direction & ~1);
	iov_iter_setup(i, ITER_XARRAY, direction & 1, count);
	i->xarray = xarray;
	i->xarray_start = start;
}

void iov_iter_pipe(struct iov_iter *i, unsigned int direction, struct pipe_inode_info *pipe, size_t count)
{
	BUG_ON(direction != READ);
	WARN_ON(pipe_full(pipe->head, pipe->tail, pipe->ring_size));
	iov_iter_setup(i, ITER_PIPE, READ, count);
	i->pipe = pipe;
	i->head = pipe->head;
	i->start_head = pipe->head;
	i->last_offset = 0;
}

void iov_iter_discard(struct iov_iter *i, unsigned int direction, size_t count)
{
	BUG_ON(direction != READ);
	iov_iter_setup(i, ITER_DISCARD, READ, count);
	i->iov = nullptr;
	i->nr_segs = 0;
}

/* The pipe's ring, as seen from an iterator that appends to it */

static inline struct pipe_buffer *pipe_buf(const struct pipe_inode_info *pipe, unsigned int slot)
{
	return &pipe->bufs[slot & (pipe->ring_size - 1)];
}

/* What last_offset becomes when buf is the last buffer this iterator wrote:
 * its fill when it is our own anonymous page (we may append to it), else
 * minus the end of the referenced range (never appended to). */
static int last_offset(const struct pipe_buffer *buf)
{
	if (buf->ops == &default_pipe_buf_ops)
		return buf->len;
	return -(int)(buf->offset + buf->len);
}

static bool sanity(const struct iov_iter *i)
{
	struct pipe_inode_info *pipe = i->pipe;
	unsigned int p_head = pipe->head;
	unsigned int p_tail = pipe->tail;
	unsigned int i_head = i->head;
	int off = i->last_offset;
	bool ok;

	if (off) {
		ok = !pipe_empty(p_head, p_tail) && i_head == p_head - 1;
		if (ok) {
			const struct pipe_buffer *p = pipe_buf(pipe, i_head);
			ok = p->offset + p->len == (unsigned int)(off < 0 ? -off : off);
		}
	} else {
		ok = i_head == p_head;
	}
	if (likely(ok))
		return true;

	pr_err("idx = %d, offset = %d\n", i_head, off);
	pr_err("head = %d, tail = %d, buffers = %d\n", p_head, p_tail, pipe->ring_size);
	for (unsigned int idx = 0; idx < pipe->ring_size; idx++)
		pr_err("[%p %p %d %d]\n", pipe->bufs[idx].ops, pipe->bufs[idx].page, pipe->bufs[idx].offset,
		       pipe->bufs[idx].len);
	WARN_ON(1);
	return false;
}

/* Releases every buffer from slot head onwards. */
static void pipe_discard_from(struct pipe_inode_info *pipe, unsigned int head)
{
	while ((int)(pipe->head - head) > 0) {
		pipe->head--;
		pipe_buf_release(pipe, pipe_buf(pipe, pipe->head));
	}
}

static struct page *push_anon(struct pipe_inode_info *pipe, unsigned int size)
{
	struct page *page = alloc_page(GFP_USER);
	if (page) {
		struct pipe_buffer *buf = pipe_buf(pipe, pipe->head++);
		*buf = (struct pipe_buffer){ .page = page, .offset = 0, .len = size, .ops = &default_pipe_buf_ops };
	}
	return page;
}

static void push_page(struct pipe_inode_info *pipe, struct page *page, unsigned int offset, unsigned int size)
{
	struct pipe_buffer *buf = pipe_buf(pipe, pipe->head++);
	*buf = (struct pipe_buffer){ .page = page, .offset = offset, .len = size, .ops = &page_cache_pipe_buf_ops };
	get_page(page);
}

/*
 * Room for up to size more bytes: the rest of our last anonymous page, or a
 * new one. Returns the page and, in *off, where in it the caller writes.
 */
static struct page *append_pipe(struct iov_iter *i, size_t size, unsigned int *off)
{
	struct pipe_inode_info *pipe = i->pipe;
	int offset = i->last_offset;

	if (offset > 0 && offset < PAGE_SIZE) {
		struct pipe_buffer *buf = pipe_buf(pipe, pipe->head - 1);
		size = min_t(size_t, size, PAGE_SIZE - offset);
		buf->len += size;
		i->last_offset += size;
		i->count -= size;
		*off = offset;
		return buf->page;
	}
	*off = 0;
	size = min_t(size_t, size, PAGE_SIZE);
	if (pipe_full(pipe->head, pipe->tail, pipe->max_usage))
		return nullptr;
	struct page *page = push_anon(pipe, size);
	if (!page)
		return nullptr;
	i->head = pipe->head - 1;
	i->last_offset = size;
	i->count -= size;
	return page;
}

/* Free slots, counting the rest of our last anonymous page as one; returns
 * the fill of that page (where the first byte would go) or 0. */
static unsigned int pipe_npages(const struct iov_iter *i, int *npages)
{
	struct pipe_inode_info *pipe = i->pipe;
	int used = pipe->head - pipe->tail;
	int off = i->last_offset;

	*npages = max((int)pipe->max_usage - used, 0);
	if (off > 0 && off < PAGE_SIZE) {
		(*npages)++;
		return off;
	}
	return 0;
}

/* Position arithmetic */

static void pipe_advance(struct iov_iter *i, size_t size)
{
	struct pipe_inode_info *pipe = i->pipe;
	int off = i->last_offset;

	if (!off && !size) {
		pipe_discard_from(pipe, i->start_head);
		return;
	}
	i->count -= size;
	for (;;) {
		/* Running into the free part of the ring would read slots that
		 * hold nothing: the caller advanced past what it wrote. */
		if (WARN_ON_ONCE(i->head == pipe->head))
			break;
		struct pipe_buffer *buf = pipe_buf(pipe, i->head);
		if (off)
			size += (off < 0 ? -off : off) - buf->offset;
		if (size <= buf->len) {
			buf->len = size;
			i->last_offset = last_offset(buf);
			break;
		}
		size -= buf->len;
		i->head++;
		off = 0;
	}
	pipe_discard_from(pipe, i->head + 1);
}

/* iovec and kvec segments share their layout, so one walk serves both. */
static void iov_iter_iovec_advance(struct iov_iter *i, size_t size)
{
	const struct iovec *iov, *end;

	if (!i->count)
		return;
	i->count -= size;
	size += i->iov_offset;
	for (iov = i->iov, end = iov + i->nr_segs; iov < end; iov++) {
		if (likely(size < iov->iov_len))
			break;
		size -= iov->iov_len;
	}
	i->iov_offset = size;
	i->nr_segs -= iov - i->iov;
	i->iov = iov;
}

static void iov_iter_bvec_advance(struct iov_iter *i, size_t size)
{
	const struct bio_vec *bvec, *end;

	if (!i->count)
		return;
	i->count -= size;
	size += i->iov_offset;
	for (bvec = i->bvec, end = bvec + i->nr_segs; bvec < end; bvec++) {
		if (likely(size < bvec->bv_len))
			break;
		size -= bvec->bv_len;
	}
	i->iov_offset = size;
	i->nr_segs -= bvec - i->bvec;
	i->bvec = bvec;
}

void iov_iter_advance(struct iov_iter *i, size_t size)
{
	if (unlikely(i->count < size))
		size = i->count;
	switch (i->iter_type) {
	case ITER_UBUF:
	case ITER_XARRAY:
		i->iov_offset += size;
		i->count -= size;
		break;
	case ITER_IOVEC:
	case ITER_KVEC:
		iov_iter_iovec_advance(i, size);
		break;
	case ITER_BVEC:
		iov_iter_bvec_advance(i, size);
		break;
	case ITER_PIPE:
		pipe_advance(i, size);
		break;
	case ITER_DISCARD:
		i->count -= size;
		break;
	}
}

void iov_iter_revert(struct iov_iter *i, size_t unroll)
{
	if (!unroll)
		return;
	if (WARN_ON(unroll > MAX_RW_COUNT))
		return;
	i->count += unroll;
	if (unlikely(iov_iter_is_pipe(i))) {
		struct pipe_inode_info *pipe = i->pipe;
		unsigned int head = pipe->head;

		while ((int)(head - i->start_head) > 0) {
			struct pipe_buffer *b = pipe_buf(pipe, --head);
			if (unroll < b->len) {
				b->len -= unroll;
				i->last_offset = last_offset(b);
				i->head = head;
				return;
			}
			unroll -= b->len;
			pipe_buf_release(pipe, b);
			pipe->head--;
		}
		i->last_offset = 0;
		i->head = head;
		return;
	}
	if (unlikely(iov_iter_is_discard(i)))
		return;
	if (unroll <= i->iov_offset) {
		i->iov_offset -= unroll;
		return;
	}
	unroll -= i->iov_offset;
	if (iov_iter_is_xarray(i) || iter_is_ubuf(i)) {
		/* A single buffer has nothing before its start. */
		BUG();
	} else if (iov_iter_is_bvec(i)) {
		const struct bio_vec *bvec = i->bvec;
		for (;;) {
			size_t n = (--bvec)->bv_len;
			i->nr_segs++;
			if (unroll <= n) {
				i->bvec = bvec;
				i->iov_offset = n - unroll;
				return;
			}
			unroll -= n;
		}
	} else {
		const struct iovec *iov = i->iov;
		for (;;) {
			size_t n = (--iov)->iov_len;
			i->nr_segs++;
			if (unroll <= n) {
				i->iov = iov;
				i->iov_offset = n - unroll;
				return;
			}
			unroll -= n;
		}
	}
}

void iov_iter_restore(struct iov_iter *i, struct iov_iter_state *state)
{
	if (WARN_ON_ONCE(!iov_iter_is_bvec(i) && !iter_is_iovec(i)) && !iter_is_ubuf(i) && !iov_iter_is_kvec(i))
		return;
	i->iov_offset = state->iov_offset;
	i->count = state->count;
	if (iter_is_ubuf(i))
		return;
	/* The three segment records are all 16 bytes, so stepping back by
	 * the consumed segments is the same for each. */
	if (iov_iter_is_bvec(i))
		i->bvec -= state->nr_segs - i->nr_segs;
	else
		i->iov -= state->nr_segs - i->nr_segs;
	i->nr_segs = state->nr_segs;
}

/* Shape queries */

static bool iov_iter_aligned_iovec(const struct iov_iter *i, unsigned addr_mask, unsigned len_mask)
{
	size_t size = i->count;
	size_t skip = i->iov_offset;

	for (unsigned long k = 0; k < i->nr_segs; k++, skip = 0) {
		size_t len = i->iov[k].iov_len - skip;
		if (!len)
			continue;
		if (len > size)
			len = size;
		if (len & len_mask)
			return false;
		if (((unsigned long)i->iov[k].iov_base + skip) & addr_mask)
			return false;
		size -= len;
		if (!size)
			break;
	}
	return true;
}

static bool iov_iter_aligned_bvec(const struct iov_iter *i, unsigned addr_mask, unsigned len_mask)
{
	size_t size = i->count;
	unsigned skip = i->iov_offset;

	for (unsigned long k = 0; k < i->nr_segs; k++, skip = 0) {
		size_t len = i->bvec[k].bv_len - skip;
		if (len > size)
			len = size;
		if (len & len_mask)
			return false;
		if ((unsigned long)(i->bvec[k].bv_offset + skip) & addr_mask)
			return false;
		size -= len;
		if (!size)
			break;
	}
	return true;
}

bool iov_iter_is_aligned(const struct iov_iter *i, unsigned addr_mask, unsigned len_mask)
{
	switch (i->iter_type) {
	case ITER_UBUF:
		if (i->count & len_mask)
			return false;
		return !(((unsigned long)i->ubuf + i->iov_offset) & addr_mask);
	case ITER_IOVEC:
	case ITER_KVEC:
		return iov_iter_aligned_iovec(i, addr_mask, len_mask);
	case ITER_BVEC:
		return iov_iter_aligned_bvec(i, addr_mask, len_mask);
	case ITER_PIPE:
		if (i->count & len_mask)
			return false;
		if (i->count && i->last_offset > 0 && (i->last_offset & addr_mask))
			return false;
		return true;
	case ITER_XARRAY:
		if (i->count & len_mask)
			return false;
		return !((i->xarray_start + i->iov_offset) & addr_mask);
	}
	return true;
}

static unsigned long iov_iter_alignment_iovec(const struct iov_iter *i)
{
	unsigned long res = 0;
	size_t size = i->count;
	size_t skip = i->iov_offset;

	for (unsigned long k = 0; k < i->nr_segs; k++, skip = 0) {
		size_t len = i->iov[k].iov_len - skip;
		if (len) {
			res |= (unsigned long)i->iov[k].iov_base + skip;
			if (len > size)
				len = size;
			res |= len;
			size -= len;
			if (!size)
				break;
		}
	}
	return res;
}

static unsigned long iov_iter_alignment_bvec(const struct iov_iter *i)
{
	unsigned res = 0;
	size_t size = i->count;
	unsigned skip = i->iov_offset;

	for (unsigned long k = 0; k < i->nr_segs; k++, skip = 0) {
		size_t len = i->bvec[k].bv_len - skip;
		res |= (unsigned long)i->bvec[k].bv_offset + skip;
		if (len > size)
			len = size;
		res |= len;
		size -= len;
		if (!size)
			break;
	}
	return res;
}

unsigned long iov_iter_alignment(const struct iov_iter *i)
{
	switch (i->iter_type) {
	case ITER_UBUF:
		if (!i->count)
			return 0;
		return ((unsigned long)i->ubuf + i->iov_offset) | i->count;
	case ITER_IOVEC:
	case ITER_KVEC:
		return iov_iter_alignment_iovec(i);
	case ITER_BVEC:
		return iov_iter_alignment_bvec(i);
	case ITER_PIPE:
		if (i->count && i->last_offset > 0)
			return i->count | i->last_offset;
		return i->count;
	case ITER_XARRAY:
		return (i->iov_offset + i->xarray_start) | i->count;
	}
	return 0;
}

unsigned long iov_iter_gap_alignment(const struct iov_iter *i)
{
	unsigned long res = 0;
	unsigned long prev_end = 0;
	bool first = true;
	size_t size = i->count;

	if (iter_is_ubuf(i))
		return 0;
	if (WARN_ON(!iter_is_iovec(i)))
		return ~0U;

	for (unsigned long k = 0; k < i->nr_segs; k++) {
		const struct iovec *iov = i->iov + k;
		if (!iov->iov_len)
			continue;
		unsigned long base = (unsigned long)iov->iov_base;
		if (!first)
			res |= base | prev_end;
		first = false;
		prev_end = base + iov->iov_len;
		if (size <= iov->iov_len)
			break;
		size -= iov->iov_len;
	}
	return res;
}

static int iov_npages(const struct iov_iter *i, int maxpages)
{
	size_t skip = i->iov_offset, size = i->count;
	int npages = 0;

	for (unsigned long k = 0; size && k < i->nr_segs; k++, skip = 0) {
		const struct iovec *p = i->iov + k;
		unsigned long offs = ((unsigned long)p->iov_base + skip) % PAGE_SIZE;
		size_t len = min(p->iov_len - skip, size);
		if (len) {
			size -= len;
			npages += DIV_ROUND_UP(offs + len, PAGE_SIZE);
			if (unlikely(npages > maxpages))
				return maxpages;
		}
	}
	return npages;
}

static int bvec_npages(const struct iov_iter *i, int maxpages)
{
	size_t skip = i->iov_offset, size = i->count;
	int npages = 0;

	for (unsigned long k = 0; size && k < i->nr_segs; k++, skip = 0) {
		const struct bio_vec *p = i->bvec + k;
		unsigned offs = (p->bv_offset + skip) % PAGE_SIZE;
		size_t len = min((size_t)p->bv_len - skip, size);
		size -= len;
		npages += DIV_ROUND_UP(offs + len, PAGE_SIZE);
		if (unlikely(npages > maxpages))
			return maxpages;
	}
	return npages;
}

static int single_range_npages(unsigned long start, size_t count, int maxpages)
{
	unsigned long offs = start % PAGE_SIZE;
	size_t npages = DIV_ROUND_UP(offs + count, PAGE_SIZE);
	return npages > (size_t)maxpages ? maxpages : (int)npages;
}

int iov_iter_npages(const struct iov_iter *i, int maxpages)
{
	if (unlikely(!i->count))
		return 0;
	switch (i->iter_type) {
	case ITER_UBUF:
		return single_range_npages((unsigned long)i->ubuf + i->iov_offset, i->count, maxpages);
	case ITER_IOVEC:
	case ITER_KVEC:
		return iov_npages(i, maxpages);
	case ITER_BVEC:
		return bvec_npages(i, maxpages);
	case ITER_PIPE: {
		int npages;
		if (!sanity(i))
			return 0;
		pipe_npages(i, &npages);
		return min(npages, maxpages);
	}
	case ITER_XARRAY:
		return single_range_npages(i->xarray_start + i->iov_offset, i->count, maxpages);
	}
	return 0;
}

size_t iov_iter_single_seg_count(const struct iov_iter *i)
{
	if (i->nr_segs > 1) {
		if (likely(iter_is_iovec(i) || iov_iter_is_kvec(i)))
			return min(i->count, i->iov->iov_len - i->iov_offset);
		if (iov_iter_is_bvec(i))
			return min(i->count, (size_t)i->bvec->bv_len - i->iov_offset);
	}
	return i->count;
}

const void *dup_iter(struct iov_iter *newi, struct iov_iter *old, gfp_t flags)
{
	*newi = *old;
	if (WARN_ON(iov_iter_is_pipe(newi)))
		return nullptr;
	if (iov_iter_is_bvec(newi))
		return newi->bvec = (const struct bio_vec *)kmemdup(newi->bvec,
								  newi->nr_segs * sizeof(struct bio_vec), flags);
	if (iov_iter_is_kvec(newi) || iter_is_iovec(newi))
		return newi->iov = (const struct iovec *)kmemdup(newi->iov, newi->nr_segs * sizeof(struct iovec),
								 flags);
	return nullptr;
}

/* Import of user vectors */

static int copy_compat_iovec_from_user(struct iovec *iov, const struct iovec __user *uvec, unsigned long nr_segs)
{
	const struct compat_iovec __user *uiov = (const struct compat_iovec __user *)uvec;

	/* One range check for the whole array, then unchecked reads. */
	if (!access_ok(uiov, nr_segs * sizeof(*uiov)))
		return -EFAULT;
	for (unsigned long k = 0; k < nr_segs; k++) {
		struct compat_iovec c;
		if (__copy_from_user(&c, &uiov[k], sizeof(c)))
			return -EFAULT;
		if (c.iov_len < 0)
			return -EINVAL;
		iov[k].iov_base = (void __user *)(unsigned long)c.iov_base;
		iov[k].iov_len = (u32)c.iov_len;
	}
	return 0;
}

static int copy_iovec_from_user(struct iovec *iov, const struct iovec __user *uvec, unsigned long nr_segs)
{
	if (copy_from_user(iov, uvec, nr_segs * sizeof(*uvec)))
		return -EFAULT;
	for (unsigned long k = 0; k < nr_segs; k++)
		if ((ssize_t)iov[k].iov_len < 0)
			return -EINVAL;
	return 0;
}

struct iovec *iovec_from_user(const struct iovec __user *uvec, unsigned long nr_segs, unsigned long fast_segs,
			      struct iovec *fast_iov, bool compat)
{
	struct iovec *iov = fast_iov;
	int ret;

	if (nr_segs == 0)
		return iov;
	if (nr_segs > UIO_MAXIOV)
		return ERR_PTR(-EINVAL);
	if (nr_segs > fast_segs) {
		iov = (struct iovec *)kmalloc_array(nr_segs, sizeof(struct iovec), GFP_KERNEL);
		if (!iov)
			return ERR_PTR(-ENOMEM);
	}
	if (unlikely(compat))
		ret = copy_compat_iovec_from_user(iov, uvec, nr_segs);
	else
		ret = copy_iovec_from_user(iov, uvec, nr_segs);
	if (ret) {
		if (iov != fast_iov)
			kfree(iov);
		return ERR_PTR(ret);
	}
	return iov;
}

ssize_t __import_iovec(int type, const struct iovec __user *uvec, unsigned nr_segs, unsigned fast_segs,
		       struct iovec **iovp, struct iov_iter *i, bool compat)
{
	size_t total_len = 0;
	struct iovec *iov;

	iov = iovec_from_user(uvec, nr_segs, fast_segs, *iovp, compat);
	if (IS_ERR(iov)) {
		*iovp = nullptr;
		return PTR_ERR(iov);
	}

	/* Each segment must lie in user space; the whole transfer is
	 * clamped, which leaves later segments empty. */
	for (unsigned long seg = 0; seg < nr_segs; seg++) {
		size_t len = iov[seg].iov_len;
		if (!access_ok(iov[seg].iov_base, len)) {
			if (iov != *iovp)
				kfree(iov);
			*iovp = nullptr;
			return -EFAULT;
		}
		if (len > MAX_RW_COUNT - total_len) {
			len = MAX_RW_COUNT - total_len;
			iov[seg].iov_len = len;
		}
		total_len += len;
	}

	iov_iter_init(i, type, iov, nr_segs, total_len);
	if (iov == *iovp)
		*iovp = nullptr;
	else
		*iovp = iov;
	return total_len;
}

ssize_t import_iovec(int type, const struct iovec __user *uvec, unsigned nr_segs, unsigned fast_segs,
		     struct iovec **iovp, struct iov_iter *i)
{
	return __import_iovec(type, uvec, nr_segs, fast_segs, iovp, i, in_compat_syscall());
}

int import_single_range(int rw, void __user *buf, size_t len, struct iovec *iov, struct iov_iter *i)
{
	if (len > MAX_RW_COUNT)
		len = MAX_RW_COUNT;
	if (unlikely(!access_ok(buf, len)))
		return -EFAULT;
	iov->iov_base = buf;
	iov->iov_len = len;
	iov_iter_init(i, rw, iov, 1, len);
	return 0;
}

/* The copy engine */

/* iovec and kvec pieces: the same walk, user or kernel step. */
template <class Step>
static size_t iterate_iovec(struct iov_iter *i, size_t len, Step step)
{
	const struct iovec *p = i->iov;
	const struct iovec *end = p + i->nr_segs;
	size_t progress = 0, skip = i->iov_offset;

	while (len && p < end) {
		size_t part = min(len, p->iov_len - skip);
		if (likely(part)) {
			size_t remain = step((char *)p->iov_base + skip, progress, part);
			size_t consumed = part - remain;
			progress += consumed;
			skip += consumed;
			len -= consumed;
			/* A short step leaves the segment unfinished. */
			if (skip < p->iov_len)
				break;
		}
		p++;
		skip = 0;
	}
	i->nr_segs -= p - i->iov;
	i->iov = p;
	i->iov_offset = skip;
	return progress;
}

/* Page fragments: each page is mapped on its own, so pieces never cross a
 * page boundary. */
template <class Step>
static size_t iterate_bvec(struct iov_iter *i, size_t len, Step step)
{
	const struct bio_vec *p = i->bvec;
	const struct bio_vec *end = p + i->nr_segs;
	size_t progress = 0, skip = i->iov_offset;

	while (len && p < end) {
		size_t offset = p->bv_offset + skip;
		size_t part = min(min(len, (size_t)p->bv_len - skip), PAGE_SIZE - offset % PAGE_SIZE);
		char *kaddr = (char *)kmap_local_page(p->bv_page + offset / PAGE_SIZE);
		size_t remain = step(kaddr + offset % PAGE_SIZE, progress, part);
		kunmap_local(kaddr);
		size_t consumed = part - remain;
		len -= consumed;
		progress += consumed;
		skip += consumed;
		if (skip >= p->bv_len) {
			skip = 0;
			p++;
		}
		if (remain)
			break;
	}
	i->nr_segs -= p - i->bvec;
	i->bvec = p;
	i->iov_offset = skip;
	return progress;
}

/*
 * Pages stored in an XArray by file position. Indexes without a page are
 * passed over; a large page is walked one page at a time from the byte of
 * the stream that falls into it.
 */
template <class Step>
static size_t iterate_xarray(struct iov_iter *i, size_t n, Step step)
{
	loff_t start = i->xarray_start + i->iov_offset;
	XA_STATE(xas, i->xarray, (unsigned long)start / PAGE_SIZE);
	size_t done = 0;
	size_t len = PAGE_SIZE - start % PAGE_SIZE;
	void *entry;

	rcu_read_lock();
	xas_for_each(&xas, entry, ULONG_MAX) {
		if (xas_retry(&xas, entry))
			continue;
		if (WARN_ON(xa_is_value(entry)))
			break;
		struct page *head = (struct page *)entry;
		size_t size = page_size(head);
		size_t offset = (start + done) & (size - 1);
		while (offset < size) {
			char *base = (char *)kmap_local_page(head + offset / PAGE_SIZE) + offset % PAGE_SIZE;
			len = min(n, len);
			size_t left = step(base, done, len);
			kunmap_local(base);
			len -= left;
			done += len;
			n -= len;
			if (left || n == 0)
				goto out;
			offset += len;
			len = PAGE_SIZE;
		}
	}
out:
	rcu_read_unlock();
	i->iov_offset += done;
	return done;
}

template <class UStep, class KStep>
static size_t iterate_and_advance(struct iov_iter *i, size_t len, UStep ustep, KStep kstep)
{
	size_t done;

	if (unlikely(i->count < len))
		len = i->count;
	if (unlikely(!len))
		return 0;

	switch (i->iter_type) {
	case ITER_UBUF: {
		size_t remain = ustep((char *)i->ubuf + i->iov_offset, 0, len);
		done = len - remain;
		i->iov_offset += done;
		break;
	}
	case ITER_IOVEC:
		done = iterate_iovec(i, len, ustep);
		break;
	case ITER_KVEC:
		done = iterate_iovec(i, len, kstep);
		break;
	case ITER_BVEC:
		done = iterate_bvec(i, len, kstep);
		break;
	case ITER_XARRAY:
		done = iterate_xarray(i, len, kstep);
		break;
	case ITER_DISCARD:
		done = len;
		break;
	default:
		/* Pipes are written by their own routines below. */
		WARN_ON_ONCE(1);
		return 0;
	}
	i->count -= done;
	return done;
}

/* Steps return the bytes they could not process. */
static inline size_t copy_to_user_step(void __user *to, const void *from, size_t len)
{
	if (access_ok(to, len))
		return raw_copy_to_user(to, from, len);
	return len;
}

static inline size_t copy_from_user_step(void *to, const void __user *from, size_t len)
{
	if (access_ok(from, len))
		return raw_copy_from_user(to, from, len);
	return len;
}

static __wsum csum_and_memcpy(void *to, const void *from, size_t len, __wsum sum, size_t off)
{
	__wsum next = csum_partial_copy_nocheck(from, to, len);
	return csum_block_add(sum, next, off);
}

/* Writers into a pipe: append anonymous pages and fill them. */

template <class Fill>
static size_t pipe_fill(struct iov_iter *i, size_t bytes, Fill fill)
{
	if (unlikely(bytes > i->count))
		bytes = i->count;
	if (unlikely(!bytes))
		return 0;
	if (!sanity(i))
		return 0;

	size_t n = bytes;
	while (n) {
		unsigned int off;
		struct page *page = append_pipe(i, n, &off);
		if (!page)
			break;
		size_t chunk = min_t(size_t, n, PAGE_SIZE - off);
		char *p = (char *)kmap_local_page(page);
		size_t remain = fill(p + off, bytes - n, chunk);
		kunmap_local(p);
		if (unlikely(remain)) {
			/* Keep only what was filled: shorten the buffer again. */
			iov_iter_revert(i, remain);
			n -= chunk - remain;
			break;
		}
		n -= chunk;
	}
	return bytes - n;
}

static size_t copy_pipe_to_iter(const void *addr, size_t bytes, struct iov_iter *i)
{
	return pipe_fill(i, bytes, [addr](char *to, size_t progress, size_t len) -> size_t {
		memcpy(to, (const char *)addr + progress, len);
		return 0;
	});
}

static size_t pipe_zero(size_t bytes, struct iov_iter *i)
{
	return pipe_fill(i, bytes, [](char *to, size_t progress, size_t len) -> size_t {
		memset(to, 0, len);
		return 0;
	});
}

static size_t copy_mc_pipe_to_iter(const void *addr, size_t bytes, struct iov_iter *i)
{
	return pipe_fill(i, bytes, [addr](char *to, size_t progress, size_t len) -> size_t {
		return copy_mc_to_kernel(to, (const char *)addr + progress, len);
	});
}

static size_t csum_and_copy_to_pipe_iter(const void *addr, size_t bytes, struct iov_iter *i, __wsum *sump)
{
	__wsum sum = *sump;
	size_t done = pipe_fill(i, bytes, [addr, &sum](char *to, size_t progress, size_t len) -> size_t {
		sum = csum_and_memcpy(to, (const char *)addr + progress, len, sum, progress);
		return 0;
	});
	*sump = sum;
	return done;
}

/* Hands a page over by reference; adjacent ranges of one page share one
 * buffer. */
static size_t copy_page_to_iter_pipe(struct page *page, size_t offset, size_t bytes, struct iov_iter *i)
{
	struct pipe_inode_info *pipe = i->pipe;

	if (unlikely(bytes > i->count))
		bytes = i->count;
	if (unlikely(!bytes))
		return 0;
	if (!sanity(i))
		return 0;

	if (offset && i->last_offset == -(int)offset) {
		struct pipe_buffer *buf = pipe_buf(pipe, pipe->head - 1);
		if (buf->page == page) {
			buf->len += bytes;
			i->last_offset -= bytes;
			i->count -= bytes;
			return bytes;
		}
	}
	if (pipe_full(pipe->head, pipe->tail, pipe->max_usage))
		return 0;
	push_page(pipe, page, offset, bytes);
	i->last_offset = -(int)(offset + bytes);
	i->head = pipe->head - 1;
	i->count -= bytes;
	return bytes;
}

/* The copy operations */

size_t _copy_to_iter(const void *addr, size_t bytes, struct iov_iter *i)
{
	if (unlikely(iov_iter_is_pipe(i)))
		return copy_pipe_to_iter(addr, bytes, i);
	const char *from = (const char *)addr;
	return iterate_and_advance(
		i, bytes,
		[from](void __user *to, size_t progress, size_t len) -> size_t {
			return copy_to_user_step(to, from + progress, len);
		},
		[from](void *to, size_t progress, size_t len) -> size_t {
			memcpy(to, from + progress, len);
			return 0;
		});
}

/* A pipe or a discard iterator has nothing to read from. */
static bool not_a_source(const struct iov_iter *i)
{
	return WARN_ON(iov_iter_is_pipe(i) || iov_iter_is_discard(i));
}

size_t _copy_from_iter(void *addr, size_t bytes, struct iov_iter *i)
{
	if (unlikely(not_a_source(i)))
		return 0;
	char *to = (char *)addr;
	return iterate_and_advance(
		i, bytes,
		[to](void __user *from, size_t progress, size_t len) -> size_t {
			return copy_from_user_step(to + progress, from, len);
		},
		[to](void *from, size_t progress, size_t len) -> size_t {
			memcpy(to + progress, from, len);
			return 0;
		});
}

/* The range of a user segment was checked when the iterator was imported. */
size_t _copy_from_iter_nocache(void *addr, size_t bytes, struct iov_iter *i)
{
	if (unlikely(not_a_source(i)))
		return 0;
	char *to = (char *)addr;
	return iterate_and_advance(
		i, bytes,
		[to](void __user *from, size_t progress, size_t len) -> size_t {
			return __copy_user_nocache(to + progress, from, len);
		},
		[to](void *from, size_t progress, size_t len) -> size_t {
			memcpy(to + progress, from, len);
			return 0;
		});
}

size_t _copy_from_iter_flushcache(void *addr, size_t bytes, struct iov_iter *i)
{
	if (unlikely(not_a_source(i)))
		return 0;
	char *to = (char *)addr;
	return iterate_and_advance(
		i, bytes,
		[to](void __user *from, size_t progress, size_t len) -> size_t {
			return __copy_user_flushcache(to + progress, from, len);
		},
		[to](void *from, size_t progress, size_t len) -> size_t {
			__memcpy_flushcache(to + progress, from, len);
			return 0;
		});
}

/* The source may hold poisoned memory: kernel pieces can come up short too. */
size_t _copy_mc_to_iter(const void *addr, size_t bytes, struct iov_iter *i)
{
	if (unlikely(iov_iter_is_pipe(i)))
		return copy_mc_pipe_to_iter(addr, bytes, i);
	const char *from = (const char *)addr;
	return iterate_and_advance(
		i, bytes,
		[from](void __user *to, size_t progress, size_t len) -> size_t {
			if (!access_ok(to, len))
				return len;
			return copy_mc_to_user(to, from + progress, len);
		},
		[from](void *to, size_t progress, size_t len) -> size_t {
			return copy_mc_to_kernel(to, from + progress, len);
		});
}

size_t iov_iter_zero(size_t bytes, struct iov_iter *i)
{
	if (unlikely(iov_iter_is_pipe(i)))
		return pipe_zero(bytes, i);
	return iterate_and_advance(
		i, bytes,
		[](void __user *to, size_t progress, size_t len) -> size_t { return clear_user(to, len); },
		[](void *to, size_t progress, size_t len) -> size_t {
			memset(to, 0, len);
			return 0;
		});
}

bool page_copy_sane(struct page *page, size_t offset, size_t n)
{
	size_t v = n + offset;

	if (likely(n <= v && v <= PAGE_SIZE))
		return true;
	/* A compound page: the range must stay inside the whole of it. */
	struct page *head = compound_head(page);
	v += (size_t)(page - head) << PAGE_SHIFT;
	if (WARN_ON(n > v || v > page_size(head)))
		return false;
	return true;
}

size_t copy_page_from_iter_atomic(struct page *page, unsigned offset, size_t bytes, struct iov_iter *i)
{
	if (!page_copy_sane(page, offset, bytes))
		return 0;
	if (unlikely(not_a_source(i)))
		return 0;
	/* Page faults stay off while the page is mapped: a user piece that is
	 * not present comes back short, and the caller faults it in. */
	char *kaddr = (char *)kmap_atomic(page);
	char *to = kaddr + offset;
	size_t copied = iterate_and_advance(
		i, bytes,
		[to](void __user *from, size_t progress, size_t len) -> size_t {
			return copy_from_user_step(to + progress, from, len);
		},
		[to](void *from, size_t progress, size_t len) -> size_t {
			memcpy(to + progress, from, len);
			return 0;
		});
	kunmap_atomic(kaddr);
	return copied;
}

size_t csum_and_copy_to_iter(const void *addr, size_t bytes, void *_csstate, struct iov_iter *i)
{
	struct csum_state *csstate = (struct csum_state *)_csstate;
	const char *from = (const char *)addr;
	__wsum sum;

	if (WARN_ON(iov_iter_is_discard(i)))
		return 0;
	/* Sums are kept as if this call started the stream at an even byte. */
	sum = csum_shift(csstate->csum, csstate->off);
	if (unlikely(iov_iter_is_pipe(i))) {
		bytes = csum_and_copy_to_pipe_iter(addr, bytes, i, &sum);
	} else {
		bytes = iterate_and_advance(
			i, bytes,
			[from, &sum](void __user *to, size_t progress, size_t len) -> size_t {
				__wsum next = csum_and_copy_to_user(from + progress, to, len);
				sum = csum_block_add(sum, next, progress);
				return next ? 0 : len;
			},
			[from, &sum](void *to, size_t progress, size_t len) -> size_t {
				sum = csum_and_memcpy(to, from + progress, len, sum, progress);
				return 0;
			});
	}
	csstate->csum = csum_shift(sum, csstate->off);
	csstate->off += bytes;
	return bytes;
}

size_t csum_and_copy_from_iter(void *addr, size_t bytes, __wsum *csum, struct iov_iter *i)
{
	char *to = (char *)addr;
	__wsum sum = *csum;

	if (unlikely(not_a_source(i)))
		return 0;
	size_t copied = iterate_and_advance(
		i, bytes,
		[to, &sum](void __user *from, size_t progress, size_t len) -> size_t {
			__wsum next = csum_and_copy_from_user(from, to + progress, len);
			sum = csum_block_add(sum, next, progress);
			return next ? 0 : len;
		},
		[to, &sum](void *from, size_t progress, size_t len) -> size_t {
			sum = csum_and_memcpy(to + progress, from, len, sum, progress);
			return 0;
		});
	*csum = sum;
	return copied;
}

size_t copy_page_to_iter(struct page *page, size_t offset, size_t bytes, struct iov_iter *i)
{
	size_t res = 0;

	if (!page_copy_sane(page, offset, bytes))
		return 0;
	if (unlikely(iov_iter_is_pipe(i)))
		return copy_page_to_iter_pipe(page, offset, bytes, i);
	page += offset / PAGE_SIZE;
	offset %= PAGE_SIZE;
	for (;;) {
		char *kaddr = (char *)kmap_local_page(page);
		size_t n = min(bytes, (size_t)PAGE_SIZE - offset);
		n = _copy_to_iter(kaddr + offset, n, i);
		kunmap_local(kaddr);
		res += n;
		bytes -= n;
		if (!bytes || !n)
			break;
		offset += n;
		if (offset == PAGE_SIZE) {
			page++;
			offset = 0;
		}
	}
	return res;
}

size_t copy_page_from_iter(struct page *page, size_t offset, size_t bytes, struct iov_iter *i)
{
	size_t res = 0;

	if (!page_copy_sane(page, offset, bytes))
		return 0;
	page += offset / PAGE_SIZE;
	offset %= PAGE_SIZE;
	for (;;) {
		char *kaddr = (char *)kmap_local_page(page);
		size_t n = min(bytes, (size_t)PAGE_SIZE - offset);
		n = _copy_from_iter(kaddr + offset, n, i);
		kunmap_local(kaddr);
		res += n;
		bytes -= n;
		if (!bytes || !n)
			break;
		offset += n;
		if (offset == PAGE_SIZE) {
			page++;
			offset = 0;
		}
	}
	return res;
}

/* Only user memory can be faulted in; returns the bytes of the first size
 * that could not be made accessible. */
template <class FaultIn>
static size_t fault_in_iov_iter(const struct iov_iter *i, size_t size, FaultIn fault_in)
{
	if (iter_is_ubuf(i)) {
		size_t n = min(size, iov_iter_count(i));
		n -= fault_in((const char __user *)i->ubuf + i->iov_offset, n);
		return size - n;
	}
	if (iter_is_iovec(i)) {
		size_t count = min(size, iov_iter_count(i));
		size_t skip = i->iov_offset;
		size -= count;
		for (unsigned long k = 0; count && k < i->nr_segs; k++, skip = 0) {
			const struct iovec *p = i->iov + k;
			size_t len = min(count, p->iov_len - skip);
			if (unlikely(!len))
				continue;
			size_t ret = fault_in((const char __user *)p->iov_base + skip, len);
			count -= len - ret;
			if (ret)
				break;
		}
		return count + size;
	}
	return 0;
}

size_t fault_in_iov_iter_readable(const struct iov_iter *i, size_t size)
{
	return fault_in_iov_iter(i, size, fault_in_readable);
}

size_t fault_in_iov_iter_writeable(const struct iov_iter *i, size_t size)
{
	return fault_in_iov_iter(i, size, fault_in_safe_writeable);
}

/* Page extraction */

/* The array of page pointers: the caller's, or allocated here. Returns how
 * many pages to take, 0 when the allocation failed. */
static unsigned int want_pages_array(struct page ***res, size_t size, size_t start, unsigned int maxpages)
{
	size_t count = DIV_ROUND_UP(size + start, PAGE_SIZE);

	if (count > maxpages)
		count = maxpages;
	WARN_ON(!count);
	if (!*res) {
		*res = (struct page **)kmalloc_array(count, sizeof(struct page *), GFP_KERNEL);
		if (!*res)
			return 0;
	}
	return count;
}

/* One call covers at most the first non-empty segment. */
static unsigned long first_iovec_segment(const struct iov_iter *i, size_t *size)
{
	if (iter_is_ubuf(i))
		return (unsigned long)i->ubuf + i->iov_offset;

	size_t skip = i->iov_offset;
	for (unsigned long k = 0; k < i->nr_segs; k++, skip = 0) {
		size_t len = i->iov[k].iov_len - skip;
		if (unlikely(!len))
			continue;
		if (*size > len)
			*size = len;
		return (unsigned long)i->iov[k].iov_base + skip;
	}
	/* A non-zero count with no bytes left in any segment. */
	BUG();
}

static struct page *first_bvec_segment(const struct iov_iter *i, size_t *size, size_t *start)
{
	size_t skip = i->iov_offset;
	size_t len = i->bvec->bv_len - skip;

	if (*size > len)
		*size = len;
	skip += i->bvec->bv_offset;
	*start = skip % PAGE_SIZE;
	return i->bvec->bv_page + skip / PAGE_SIZE;
}

/* Appends anonymous pages for a device to fill later. */
static ssize_t pipe_get_pages(struct iov_iter *i, struct page ***pages, size_t maxsize, unsigned maxpages,
			      size_t *start)
{
	int npages;
	unsigned int off;

	if (!sanity(i))
		return -EFAULT;
	*start = off = pipe_npages(i, &npages);
	if (!npages)
		return -EFAULT;
	unsigned int count = want_pages_array(pages, maxsize, off, min((unsigned)npages, maxpages));
	if (!count)
		return -ENOMEM;

	struct page **p = *pages;
	size_t left = maxsize;
	unsigned int got;
	for (got = 0; got < count && left; got++) {
		struct page *page = append_pipe(i, left, &off);
		if (!page)
			break;
		size_t chunk = min_t(size_t, left, PAGE_SIZE - off);
		get_page(*p++ = page);
		left -= chunk;
	}
	if (!got)
		return -EFAULT;
	return maxsize - left;
}

/* References the pages from index on until nr_pages or the first hole. */
static unsigned int iter_xarray_populate_pages(struct page **pages, struct xarray *xa, unsigned long index,
					       unsigned int nr_pages)
{
	XA_STATE(xas, xa, index);
	struct page *page;
	unsigned int ret = 0;

	rcu_read_lock();
	for (page = (struct page *)xas_load(&xas); page; page = (struct page *)xas_next(&xas)) {
		if (xas_retry(&xas, page))
			continue;
		/* Moved or split under us: look again. */
		if (unlikely(page != xas_reload(&xas))) {
			xas_reset(&xas);
			continue;
		}
		if (WARN_ON(xa_is_value(page)))
			break;
		/* The exact page of a large one for this index. */
		pages[ret] = page + (xas.xa_index & ((1UL << compound_order(page)) - 1));
		get_page(pages[ret]);
		if (++ret == nr_pages)
			break;
	}
	rcu_read_unlock();
	return ret;
}

static ssize_t iter_xarray_get_pages(struct iov_iter *i, struct page ***pages, size_t maxsize,
				     unsigned maxpages, size_t *start)
{
	loff_t pos = i->xarray_start + i->iov_offset;
	unsigned int count, nr;

	*start = pos % PAGE_SIZE;
	count = want_pages_array(pages, maxsize, *start, maxpages);
	if (!count)
		return -ENOMEM;
	nr = iter_xarray_populate_pages(*pages, i->xarray, pos / PAGE_SIZE, count);
	if (nr == 0)
		return 0;
	maxsize = min_t(size_t, (size_t)nr * PAGE_SIZE - *start, maxsize);
	i->iov_offset += maxsize;
	i->count -= maxsize;
	return maxsize;
}

static ssize_t __iov_iter_get_pages_alloc(struct iov_iter *i, struct page ***pages, size_t maxsize,
					  unsigned int maxpages, size_t *start)
{
	unsigned int n;

	if (maxsize > i->count)
		maxsize = i->count;
	if (!maxsize)
		return 0;
	if (maxsize > MAX_RW_COUNT)
		maxsize = MAX_RW_COUNT;

	if (likely(user_backed_iter(i))) {
		unsigned int gup_flags = 0;
		/* A destination's pages will be written by the device. */
		if (iov_iter_rw(i) != WRITE)
			gup_flags |= FOLL_WRITE;
		if (i->nofault)
			gup_flags |= FOLL_NOFAULT;

		unsigned long addr = first_iovec_segment(i, &maxsize);
		*start = addr % PAGE_SIZE;
		addr &= PAGE_MASK;
		n = want_pages_array(pages, maxsize, *start, maxpages);
		if (!n)
			return -ENOMEM;
		int res = get_user_pages_fast(addr, n, gup_flags, *pages);
		if (unlikely(res <= 0))
			return res;
		maxsize = min_t(size_t, maxsize, (size_t)res * PAGE_SIZE - *start);
		iov_iter_advance(i, maxsize);
		return maxsize;
	}
	if (iov_iter_is_bvec(i)) {
		struct page *page = first_bvec_segment(i, &maxsize, start);
		n = want_pages_array(pages, maxsize, *start, maxpages);
		if (!n)
			return -ENOMEM;
		struct page **p = *pages;
		for (unsigned int k = 0; k < n; k++)
			get_page(p[k] = page + k);
		maxsize = min_t(size_t, maxsize, (size_t)n * PAGE_SIZE - *start);
		i->count -= maxsize;
		i->iov_offset += maxsize;
		if (i->iov_offset == i->bvec->bv_len) {
			i->iov_offset = 0;
			i->bvec++;
			i->nr_segs--;
		}
		return maxsize;
	}
	if (iov_iter_is_pipe(i))
		return pipe_get_pages(i, pages, maxsize, maxpages, start);
	if (iov_iter_is_xarray(i))
		return iter_xarray_get_pages(i, pages, maxsize, maxpages, start);
	/* Kernel vectors and discard iterators have no pages to give. */
	return -EFAULT;
}

ssize_t iov_iter_get_pages2(struct iov_iter *i, struct page **pages, size_t maxsize, unsigned maxpages,
			    size_t *start)
{
	if (!maxpages)
		return 0;
	BUG_ON(!pages);
	return __iov_iter_get_pages_alloc(i, &pages, maxsize, maxpages, start);
}

ssize_t iov_iter_get_pages_alloc2(struct iov_iter *i, struct page ***pages, size_t maxsize, size_t *start)
{
	ssize_t len;

	*pages = nullptr;
	len = __iov_iter_get_pages_alloc(i, pages, maxsize, ~0U, start);
	if (len <= 0) {
		kvfree(*pages);
		*pages = nullptr;
	}
	return len;
}
