/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Run-time settings: tables of named variables with a handler each,
 * registered under a directory of /proc/sys. The handlers move text in
 * kernel memory; the file side copies to and from user space around them.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>

struct ctl_table;
typedef int proc_handler(const struct ctl_table *ctl, int write, void *buffer, size_t *lenp, loff_t *ppos);

struct ctl_table {
	const char *procname;
	void *data;
	int maxlen;
	umode_t mode;
	::proc_handler *proc_handler;
	void *extra1;	/* lower bound, for the bounded handlers */
	void *extra2;	/* upper bound */
};

struct ctl_table_header {
	const char *path;
	const struct ctl_table *table;
	size_t count;
	struct list_head list;
};

/* Standard handlers: integers (vector of maxlen / sizeof(int)), bounded
 * integers, seconds shown and jiffies stored, unsigned longs, strings. */
proc_handler proc_dointvec;
proc_handler proc_dointvec_minmax;
proc_handler proc_dointvec_jiffies;
proc_handler proc_doulongvec_minmax;
proc_handler proc_dostring;

extern int sysctl_vals[];
#define SYSCTL_ZERO ((void *)&sysctl_vals[0])
#define SYSCTL_ONE ((void *)&sysctl_vals[1])
#define SYSCTL_TWO ((void *)&sysctl_vals[2])

struct ctl_table_header *register_sysctl_sz(const char *path, const struct ctl_table *table, size_t count);
#define register_sysctl(path, table) register_sysctl_sz(path, table, ARRAY_SIZE(table))
void unregister_sysctl_table(struct ctl_table_header *header);
/* At boot: failures are reported, not returned. */
void __register_sysctl_init(const char *path, const struct ctl_table *table, const char *table_name, size_t count);
#define register_sysctl_init(path, table) __register_sysctl_init(path, table, #table, ARRAY_SIZE(table))

/* The entry "path/name" ("kernel/printk"), or null. */
const struct ctl_table *sysctl_find(const char *path, const char *name);
/* A whole read or write of one entry, as a file at offset 0 would see it:
 * the length handled, or a negative error (-ENOENT for no such entry,
 * -EPERM when its mode forbids the write). */
ssize_t sysctl_read(const char *path, const char *name, char *buf, size_t len);
ssize_t sysctl_write(const char *path, const char *name, const char *buf, size_t len);
