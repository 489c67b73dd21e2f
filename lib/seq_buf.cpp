// SPDX-License-Identifier: GPL-2.0
/*
 * The sequence buffer: text appended into a fixed buffer by one writer at
 * a time. A write that does not fit marks the buffer overflowed, so later
 * writers fail at once and callers check only once, at the end.
 */
#include <tarvo/kernel.h>
#include <tarvo/seq_buf.h>
#include <tarvo/hex.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>

/* Services of other subsystems that are not linked into every build; a
 * missing one makes its writer fail like a full buffer. */
extern "C" __weak int bstr_printf(char *buf, size_t size, const char *fmt, const u32 *bin_buf);
extern "C" __weak char *d_path(const struct path *path, char *buf, int buflen);
extern "C" __weak char *mangle_path(char *s, const char *p, const char *esc);
extern "C" __weak int seq_write(struct seq_file *m, const void *data, size_t len);

static bool seq_buf_can_fit(struct seq_buf *s, size_t len)
{
	return s->len + len <= s->size;
}

int seq_buf_vprintf(struct seq_buf *s, const char *fmt, va_list args)
{
	WARN_ON(s->size == 0);

	if (s->len < s->size) {
		int len = vsnprintf(s->buffer + s->len, s->size - s->len, fmt, args);
		if (s->len + len < s->size) {
			s->len += len;
			return 0;
		}
	}
	seq_buf_set_overflow(s);
	return -1;
}

int seq_buf_printf(struct seq_buf *s, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	int ret = seq_buf_vprintf(s, fmt, ap);
	va_end(ap);
	return ret;
}

int seq_buf_bprintf(struct seq_buf *s, const char *fmt, const u32 *binary)
{
	WARN_ON(s->size == 0);

	if (s->len < s->size && bstr_printf) {
		int ret = bstr_printf(s->buffer + s->len, s->size - s->len, fmt, binary);
		if (s->len + ret < s->size) {
			s->len += ret;
			return 0;
		}
	}
	seq_buf_set_overflow(s);
	return -1;
}

int seq_buf_puts(struct seq_buf *s, const char *str)
{
	size_t len = strlen(str);

	WARN_ON(s->size == 0);

	/* The terminator must fit too, but does not count as used. */
	len += 1;
	if (seq_buf_can_fit(s, len)) {
		memcpy(s->buffer + s->len, str, len);
		s->len += len - 1;
		return 0;
	}
	seq_buf_set_overflow(s);
	return -1;
}

int seq_buf_putc(struct seq_buf *s, unsigned char c)
{
	WARN_ON(s->size == 0);

	if (seq_buf_can_fit(s, 1)) {
		s->buffer[s->len++] = c;
		return 0;
	}
	seq_buf_set_overflow(s);
	return -1;
}

int seq_buf_putmem(struct seq_buf *s, const void *mem, unsigned int len)
{
	WARN_ON(s->size == 0);

	if (seq_buf_can_fit(s, len)) {
		memcpy(s->buffer + s->len, mem, len);
		s->len += len;
		return 0;
	}
	seq_buf_set_overflow(s);
	return -1;
}

#define MAX_MEMHEX_BYTES 8U
#define HEX_CHARS (MAX_MEMHEX_BYTES * 2 + 1)

/* Chunks of up to eight bytes, each printed last byte first so that a
 * little-endian value reads naturally, followed by a space. */
int seq_buf_putmem_hex(struct seq_buf *s, const void *mem, unsigned int len)
{
	const unsigned char *data = (const unsigned char *)mem;
	char hex[HEX_CHARS];

	WARN_ON(s->size == 0);

	while (len) {
		unsigned int chunk = min(len, MAX_MEMHEX_BYTES);
		unsigned int j = 0;

		for (int i = (int)chunk - 1; i >= 0; i--) {
			hex[j++] = hex_asc_hi(data[i]);
			hex[j++] = hex_asc_lo(data[i]);
		}
		hex[j++] = ' ';
		seq_buf_putmem(s, hex, j);
		if (seq_buf_has_overflowed(s))
			return -1;
		len -= chunk;
		data += chunk;
	}
	return 0;
}

int seq_buf_path(struct seq_buf *s, const struct path *path, const char *esc)
{
	int res = -1;

	WARN_ON(s->size == 0);

	if (s->len < s->size && d_path && mangle_path) {
		char *buf = s->buffer + s->len;
		size_t size = s->size - s->len;
		char *p = d_path(path, buf, (int)size);

		if (!IS_ERR(p)) {
			char *end = mangle_path(buf, p, esc);
			if (end)
				res = (int)(end - buf);
		}
	}
	if (res < 0)
		seq_buf_set_overflow(s);
	else
		s->len += res;
	return res;
}

/*
 * Hand unread bytes to user space: the number copied, -EBUSY when all were
 * read already, -EFAULT when nothing could be copied.
 */
int seq_buf_to_user(struct seq_buf *s, char __user *ubuf, size_t cnt)
{
	if (!cnt)
		return 0;

	size_t len = seq_buf_used(s);
	if (len <= (size_t)s->readpos)
		return -EBUSY;
	len -= s->readpos;
	if (cnt > len)
		cnt = len;
	unsigned long left = _copy_to_user(ubuf, s->buffer + s->readpos, cnt);
	if (left == cnt)
		return -EFAULT;
	cnt -= left;
	s->readpos += cnt;
	return (int)cnt;
}

int seq_buf_print_seq(struct seq_file *m, struct seq_buf *s)
{
	if (!seq_write)
		return -1;
	return seq_write(m, s->buffer, seq_buf_used(s));
}

#define HEX_DUMP_LINE_MAX (32 * 3 + 2 + 32 + 1)

int seq_buf_hex_dump(struct seq_buf *s, const char *prefix_str, int prefix_type, int rowsize, int groupsize,
		     const void *buf, size_t len, bool ascii)
{
	const u8 *ptr = (const u8 *)buf;
	char linebuf[HEX_DUMP_LINE_MAX];
	int ret;

	if (rowsize != 16 && rowsize != 32)
		rowsize = 16;

	for (size_t i = 0; i < len; i += rowsize) {
		size_t linelen = min(len - i, (size_t)rowsize);

		hex_dump_to_buffer(ptr + i, linelen, rowsize, groupsize, linebuf, sizeof(linebuf), ascii);
		switch (prefix_type) {
		case DUMP_PREFIX_ADDRESS:
			ret = seq_buf_printf(s, "%s%p: %s\n", prefix_str, (const void *)(ptr + i), linebuf);
			break;
		case DUMP_PREFIX_OFFSET:
			ret = seq_buf_printf(s, "%s%.8x: %s\n", prefix_str, (unsigned int)i, linebuf);
			break;
		default:
			ret = seq_buf_printf(s, "%s%s\n", prefix_str, linebuf);
			break;
		}
		if (ret)
			return ret;
	}
	return 0;
}
