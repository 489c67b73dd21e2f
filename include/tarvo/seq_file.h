/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Sequential text output into a caller's buffer, at its least: the show
 * routines of /proc files write through it; the file side comes with the
 * proc file system.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/printk.h>

struct seq_file {
	char *buf;
	size_t size;
	size_t count;
	loff_t index;
	void *private_;
};

/* A walk over records, shown one at a time (the reader drives it). */
struct seq_operations {
	void *(*start)(struct seq_file *m, loff_t *pos);
	void (*stop)(struct seq_file *m, void *v);
	void *(*next)(struct seq_file *m, void *v, loff_t *pos);
	int (*show)(struct seq_file *m, void *v);
};

static inline void seq_file_init(struct seq_file *m, char *buf, size_t size)
{
	m->buf = buf;
	m->size = size;
	m->count = 0;
	m->index = 0;
	m->private_ = nullptr;
	if (size)
		buf[0] = 0;
}

static inline bool seq_has_overflowed(const struct seq_file *m) { return m->count == m->size; }

extern "C" {
__printf(2, 3) void seq_printf(struct seq_file *m, const char *fmt, ...);
__printf(2, 0) void seq_vprintf(struct seq_file *m, const char *fmt, va_list args);
void seq_putc(struct seq_file *m, char c);
void seq_puts(struct seq_file *m, const char *s);
}

/* For reports that go to a sequence file when there is one, else to the
 * kernel log (the same routine serves /proc and a dump). */
__printf(2, 3) static inline void seq_printf_or_log(struct seq_file *m, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	if (m)
		seq_vprintf(m, fmt, args);
	else
		vprintk(fmt, args);
	va_end(args);
}
