/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * I/O vector iterators: one descriptor for where the bytes of an I/O go to
 * or come from (user buffers and vectors, kernel vectors, page fragments,
 * a pipe's buffer ring, pages of an XArray, or nowhere at all). Copies
 * through an iterator consume it and return the bytes moved; a fault in
 * user memory only shortens the copy.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/bug.h>
#include <tarvo/checksum.h>
#include <uapi/tarvo/uio.h>

struct page;
struct pipe_inode_info;
struct xarray;

#ifndef READ
#define READ 0
#define WRITE 1
#endif

/* The largest transfer of one call: 2^31 less one page. */
#ifndef MAX_RW_COUNT
#define MAX_RW_COUNT 0x7ffff000UL
#endif

enum iter_type : u8 {
	ITER_IOVEC = 0,
	ITER_KVEC = 1,
	ITER_BVEC = 2,
	ITER_PIPE = 3,
	ITER_XARRAY = 4,
	ITER_DISCARD = 5,
	ITER_UBUF = 6,
};

struct kvec {
	void *iov_base;
	size_t iov_len;
};

/* A piece of a page range; bv_offset may run past the first page. */
struct bio_vec {
	struct page *bv_page;
	unsigned int bv_len;
	unsigned int bv_offset;
};

struct iov_iter_state {
	size_t iov_offset;
	size_t count;
	unsigned long nr_segs;
};

struct iov_iter {
	u8 iter_type;
	bool nofault;
	bool data_source;
	bool user_backed;
	union {
		/* Bytes consumed of the current segment (of the whole buffer
		 * for ITER_UBUF and ITER_XARRAY). */
		size_t iov_offset;
		/* Pipes: > 0, fill of the last anonymous buffer this iterator
		 * owns; < 0, minus the end of a referenced page; 0, none. */
		int last_offset;
	};
	size_t count;
	union {
		const struct iovec *iov;
		const struct kvec *kvec;
		const struct bio_vec *bvec;
		struct xarray *xarray;
		struct pipe_inode_info *pipe;
		void __user *ubuf;
	};
	union {
		unsigned long nr_segs;
		struct {
			unsigned int head;
			unsigned int start_head;
		};
		loff_t xarray_start;
	};
};

static inline enum iter_type iov_iter_type(const struct iov_iter *i) { return (enum iter_type)i->iter_type; }
static inline bool iter_is_ubuf(const struct iov_iter *i) { return iov_iter_type(i) == ITER_UBUF; }
static inline bool iter_is_iovec(const struct iov_iter *i) { return iov_iter_type(i) == ITER_IOVEC; }
static inline bool iov_iter_is_kvec(const struct iov_iter *i) { return iov_iter_type(i) == ITER_KVEC; }
static inline bool iov_iter_is_bvec(const struct iov_iter *i) { return iov_iter_type(i) == ITER_BVEC; }
static inline bool iov_iter_is_pipe(const struct iov_iter *i) { return iov_iter_type(i) == ITER_PIPE; }
static inline bool iov_iter_is_discard(const struct iov_iter *i) { return iov_iter_type(i) == ITER_DISCARD; }
static inline bool iov_iter_is_xarray(const struct iov_iter *i) { return iov_iter_type(i) == ITER_XARRAY; }
static inline bool user_backed_iter(const struct iov_iter *i) { return i->user_backed; }
static inline unsigned char iov_iter_rw(const struct iov_iter *i) { return i->data_source ? WRITE : READ; }
static inline size_t iov_iter_count(const struct iov_iter *i) { return i->count; }

/* Lowers the count to limit; never raises it. */
static inline void iov_iter_truncate(struct iov_iter *i, u64 count)
{
	if (i->count > count)
		i->count = count;
}

/* Gives back a count that iov_iter_truncate took away. */
static inline void iov_iter_reexpand(struct iov_iter *i, size_t count) { i->count = count; }

static inline void iov_iter_save_state(struct iov_iter *i, struct iov_iter_state *state)
{
	state->iov_offset = i->iov_offset;
	state->count = i->count;
	state->nr_segs = i->nr_segs;
}

static inline void iov_iter_ubuf(struct iov_iter *i, unsigned int direction, void __user *buf, size_t count)
{
	*i = (struct iov_iter){};
	i->iter_type = ITER_UBUF;
	i->user_backed = true;
	i->data_source = direction;
	i->ubuf = buf;
	i->count = count;
	i->nr_segs = 0;
}

/* A running checksum carried across several copies into one stream. */
struct csum_state {
	__wsum csum;
	size_t off;
};

extern "C" {
void iov_iter_init(struct iov_iter *i, unsigned int direction, const struct iovec *iov, unsigned long nr_segs,
		   size_t count);
void iov_iter_kvec(struct iov_iter *i, unsigned int direction, const struct kvec *kvec, unsigned long nr_segs,
		   size_t count);
void iov_iter_bvec(struct iov_iter *i, unsigned int direction, const struct bio_vec *bvec,
		   unsigned long nr_segs, size_t count);
void iov_iter_pipe(struct iov_iter *i, unsigned int direction, struct pipe_inode_info *pipe, size_t count);
void iov_iter_discard(struct iov_iter *i, unsigned int direction, size_t count);
void iov_iter_xarray(struct iov_iter *i, unsigned int direction, struct xarray *xarray, loff_t start,
		     size_t count);

void iov_iter_advance(struct iov_iter *i, size_t bytes);
void iov_iter_revert(struct iov_iter *i, size_t bytes);
void iov_iter_restore(struct iov_iter *i, struct iov_iter_state *state);

bool iov_iter_is_aligned(const struct iov_iter *i, unsigned addr_mask, unsigned len_mask);
unsigned long iov_iter_alignment(const struct iov_iter *i);
unsigned long iov_iter_gap_alignment(const struct iov_iter *i);
int iov_iter_npages(const struct iov_iter *i, int maxpages);
size_t iov_iter_single_seg_count(const struct iov_iter *i);
const void *dup_iter(struct iov_iter *newi, struct iov_iter *old, gfp_t flags);

__must_check int import_single_range(int rw, void __user *buf, size_t len, struct iovec *iov,
				     struct iov_iter *i);
__must_check ssize_t import_iovec(int type, const struct iovec __user *uvec, unsigned nr_segs,
				  unsigned fast_segs, struct iovec **iovp, struct iov_iter *i);
__must_check ssize_t __import_iovec(int type, const struct iovec __user *uvec, unsigned nr_segs,
				    unsigned fast_segs, struct iovec **iovp, struct iov_iter *i, bool compat);
struct iovec *iovec_from_user(const struct iovec __user *uvector, unsigned long nr_segs,
			      unsigned long fast_segs, struct iovec *fast_iov, bool compat);
/* Whether the current system call came from a 32-bit or x32 program; the
 * system-call entry code answers. */
bool in_compat_syscall(void);

size_t _copy_to_iter(const void *addr, size_t bytes, struct iov_iter *i);
size_t _copy_from_iter(void *addr, size_t bytes, struct iov_iter *i);
size_t _copy_from_iter_nocache(void *addr, size_t bytes, struct iov_iter *i);
size_t _copy_from_iter_flushcache(void *addr, size_t bytes, struct iov_iter *i);
size_t _copy_mc_to_iter(const void *addr, size_t bytes, struct iov_iter *i);
size_t iov_iter_zero(size_t bytes, struct iov_iter *i);
size_t copy_page_from_iter_atomic(struct page *page, unsigned offset, size_t bytes, struct iov_iter *i);
size_t csum_and_copy_to_iter(const void *addr, size_t bytes, void *csstate, struct iov_iter *i);
size_t csum_and_copy_from_iter(void *addr, size_t bytes, __wsum *csum, struct iov_iter *i);
size_t copy_page_to_iter(struct page *page, size_t offset, size_t bytes, struct iov_iter *i);
size_t copy_page_from_iter(struct page *page, size_t offset, size_t bytes, struct iov_iter *i);
bool page_copy_sane(struct page *page, size_t offset, size_t n);
size_t fault_in_iov_iter_readable(const struct iov_iter *i, size_t bytes);
size_t fault_in_iov_iter_writeable(const struct iov_iter *i, size_t bytes);

ssize_t iov_iter_get_pages2(struct iov_iter *i, struct page **pages, size_t maxsize, unsigned maxpages,
			    size_t *start);
ssize_t iov_iter_get_pages_alloc2(struct iov_iter *i, struct page ***pages, size_t maxsize, size_t *start);
}

/* A copy larger than any I/O can be is a bug in the caller: copy nothing. */
static __always_inline bool check_copy_size(const void *addr, size_t bytes, bool is_source)
{
	if (WARN_ON_ONCE(bytes > INT32_MAX))
		return false;
	return true;
}

static __always_inline __must_check size_t copy_to_iter(const void *addr, size_t bytes, struct iov_iter *i)
{
	if (check_copy_size(addr, bytes, true))
		return _copy_to_iter(addr, bytes, i);
	return 0;
}

static __always_inline __must_check size_t copy_from_iter(void *addr, size_t bytes, struct iov_iter *i)
{
	if (check_copy_size(addr, bytes, false))
		return _copy_from_iter(addr, bytes, i);
	return 0;
}

static __always_inline __must_check size_t copy_from_iter_nocache(void *addr, size_t bytes, struct iov_iter *i)
{
	if (check_copy_size(addr, bytes, false))
		return _copy_from_iter_nocache(addr, bytes, i);
	return 0;
}

static __always_inline __must_check size_t copy_from_iter_flushcache(void *addr, size_t bytes,
								      struct iov_iter *i)
{
	if (check_copy_size(addr, bytes, false))
		return _copy_from_iter_flushcache(addr, bytes, i);
	return 0;
}

static __always_inline __must_check size_t copy_mc_to_iter(const void *addr, size_t bytes, struct iov_iter *i)
{
	if (check_copy_size(addr, bytes, true))
		return _copy_mc_to_iter(addr, bytes, i);
	return 0;
}
