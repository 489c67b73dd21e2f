// SPDX-License-Identifier: GPL-2.0
/* Sequential text output: writes that do not fit mark the buffer full. */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/seq_file.h>

static void seq_set_overflow(struct seq_file *m)
{
	m->count = m->size;
}

void seq_vprintf(struct seq_file *m, const char *f, va_list args)
{
	if (m->count < m->size) {
		int len = vsnprintf(m->buf + m->count, m->size - m->count, f, args);
		if (m->count + len < m->size) {
			m->count += len;
			return;
		}
	}
	seq_set_overflow(m);
}

void seq_printf(struct seq_file *m, const char *f, ...)
{
	va_list args;
	va_start(args, f);
	seq_vprintf(m, f, args);
	va_end(args);
}

void seq_putc(struct seq_file *m, char c)
{
	if (m->count + 1 >= m->size) {
		seq_set_overflow(m);
		return;
	}
	m->buf[m->count++] = c;
	m->buf[m->count] = 0;
}

void seq_puts(struct seq_file *m, const char *s)
{
	size_t len = strlen(s);
	if (m->count + len >= m->size) {
		seq_set_overflow(m);
		return;
	}
	memcpy(m->buf + m->count, s, len + 1);
	m->count += len;
}
