/* SPDX-License-Identifier: GPL-2.0 */
/* Open files. */
#pragma once
#include <tarvo/types.h>
#include <tarvo/path.h>

struct file_operations;

struct file {
	struct path f_path;
	const struct file_operations *f_op;
	unsigned int f_flags;
	loff_t f_pos;
};

static inline struct dentry *file_dentry(const struct file *file)
{
	return file->f_path.dentry;
}
