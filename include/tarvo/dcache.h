/* SPDX-License-Identifier: GPL-2.0 */
/* Directory entries: the cached links from names to inodes. */
#pragma once
#include <tarvo/types.h>

struct inode;

/* A name with its hash and length, as lookups compare them. */
struct qstr {
	u32 hash;
	u32 len;
	const unsigned char *name;
};

struct dentry {
	unsigned int d_flags;
	struct dentry *d_parent;	/* the root is its own parent */
	struct qstr d_name;
	struct inode *d_inode;
};

static inline bool IS_ROOT(const struct dentry *d)
{
	return d == d->d_parent;
}
