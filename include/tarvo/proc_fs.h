/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Entries of /proc, registered by the subsystems that own them. A file is
 * either sequential (a walk of records shown one at a time, with a private
 * state per open) or a plain file with its own read and write. The file
 * system mounts the registered entries.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>

struct seq_file;
struct seq_operations;

struct proc_ops {
	/* Sequential files: the walk, and what an open sets up and a
	 * release frees (both may be null). */
	const struct seq_operations *proc_seq_ops;
	int (*proc_open)(struct seq_file *m);
	void (*proc_release)(struct seq_file *m);
	/* Plain files. */
	ssize_t (*proc_read)(char __user *buf, size_t count, loff_t *ppos);
	ssize_t (*proc_write)(const char __user *buf, size_t count, loff_t *ppos);
};

struct proc_dir_entry {
	const char *name;
	umode_t mode;
	struct proc_dir_entry *parent;
	const struct proc_ops *proc_ops;
	unsigned int state_size;	/* zeroed private state per open, when not 0 */
	void *data;
	loff_t size;
	struct list_head list;
};

struct proc_dir_entry *proc_create(const char *name, umode_t mode, struct proc_dir_entry *parent,
				   const struct proc_ops *ops);
struct proc_dir_entry *proc_create_seq_private(const char *name, umode_t mode, struct proc_dir_entry *parent,
					       const struct seq_operations *ops, unsigned int state_size, void *data);
struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent);
void proc_set_size(struct proc_dir_entry *de, loff_t size);
void proc_remove(struct proc_dir_entry *de);
/* The entry at "name" or "dir/name" under /proc, or null. */
struct proc_dir_entry *proc_lookup_path(const char *path);

/* Open, read a stretch of text from position *ppos, and close, on a
 * sequential entry, into kernel memory: bytes copied, 0 at the end, or a
 * negative error. The file system's reads do the same into user memory. */
ssize_t proc_seq_read_kernel(struct proc_dir_entry *de, char *buf, size_t count, loff_t *ppos);
