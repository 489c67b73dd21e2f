/* SPDX-License-Identifier: GPL-2.0 WITH syscall-note */
/* Scatter/gather I/O vectors as programs hand them to readv-style calls. */
#ifndef _UAPI_TARVO_UIO_H
#define _UAPI_TARVO_UIO_H
#include <stdint.h>

struct iovec {
	void *iov_base;		/* start of the user buffer */
	unsigned long iov_len;	/* its length in bytes */
};

/* The layout 32-bit programs use: an address and a 32-bit length. */
struct compat_iovec {
	uint32_t iov_base;
	int32_t iov_len;
};

#define UIO_FASTIOV 8
#define UIO_MAXIOV 1024

#endif
