/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Shared between the files of the print engine: the packed conversion
 * spec, the format decoder and the emitters. Every emitter takes the current
 * position and the end of the buffer, stores only below the end and returns
 * the position it would have reached.
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/ctype.h>

enum format_type {
	FORMAT_TYPE_NONE,		/* literal text */
	FORMAT_TYPE_WIDTH,		/* a '*' width must be fetched */
	FORMAT_TYPE_PRECISION,		/* a '*' precision must be fetched */
	FORMAT_TYPE_CHAR,
	FORMAT_TYPE_STR,
	FORMAT_TYPE_PTR,
	FORMAT_TYPE_PERCENT_CHAR,
	FORMAT_TYPE_INVALID,
	FORMAT_TYPE_LONG_LONG,
	FORMAT_TYPE_ULONG,
	FORMAT_TYPE_LONG,
	FORMAT_TYPE_UBYTE,
	FORMAT_TYPE_BYTE,
	FORMAT_TYPE_USHORT,
	FORMAT_TYPE_SHORT,
	FORMAT_TYPE_UINT,
	FORMAT_TYPE_INT,
	FORMAT_TYPE_SIZE_T,
	FORMAT_TYPE_PTRDIFF,
};

#define FMT_SIGNED 0x01		/* unsigned/signed type pairs differ by this */
#define FMT_LEFT_JUSTIFY 0x02
#define FMT_PLUS_SIGN 0x04
#define FMT_SPACE_SIGN 0x08
#define FMT_ZERO_PAD 0x10	/* ' ' + FMT_ZERO_PAD == '0' */
#define FMT_LOWER_CASE 0x20	/* 'X' | FMT_LOWER_CASE == 'x' */
#define FMT_ALT_FORM 0x40

static_assert(' ' + FMT_ZERO_PAD == '0');
static_assert(('X' | FMT_LOWER_CASE) == 'x');
static_assert(FORMAT_TYPE_LONG == FORMAT_TYPE_ULONG + FMT_SIGNED);
static_assert(FORMAT_TYPE_BYTE == FORMAT_TYPE_UBYTE + FMT_SIGNED);
static_assert(FORMAT_TYPE_SHORT == FORMAT_TYPE_USHORT + FMT_SIGNED);
static_assert(FORMAT_TYPE_INT == FORMAT_TYPE_UINT + FMT_SIGNED);

/* One decoded conversion, passed by value in one register. */
struct printf_spec {
	unsigned int type : 8;		/* format_type */
	signed int field_width : 24;	/* -1: none */
	unsigned int flags : 8;
	unsigned int base : 8;
	signed int precision : 16;	/* -1: none */
} __packed;
static_assert(sizeof(struct printf_spec) == 8);

#define FIELD_WIDTH_MAX ((1 << 23) - 1)
#define PRECISION_MAX ((1 << 15) - 1)

extern const struct printf_spec default_str_spec;
extern const struct printf_spec default_flag_spec;
extern const struct printf_spec default_dec_spec;
extern const struct printf_spec default_dec02_spec;
extern const struct printf_spec default_dec04_spec;

extern const char hex_asc_upper[];
extern const char hex_asc_lower[];

int format_decode(const char *fmt, struct printf_spec *spec);
void set_field_width(struct printf_spec *spec, int width);
void set_precision(struct printf_spec *spec, int prec);

char *put_dec(char *buf, unsigned long long n);
char *number(char *buf, char *end, unsigned long long num, struct printf_spec spec);
char *special_hex_number(char *buf, char *end, unsigned long long num, int size);
char *string(char *buf, char *end, const char *s, struct printf_spec spec);
char *string_nocheck(char *buf, char *end, const char *s, struct printf_spec spec);
char *widen_string(char *buf, int n, char *end, struct printf_spec spec);
char *error_string(char *buf, char *end, const char *s, struct printf_spec spec);
int check_pointer(char **buf, char *end, const void *ptr, struct printf_spec spec);
const char *check_pointer_msg(const void *ptr);

/* %p and its extensions; fmt points just after the 'p'. */
char *pointer(const char *fmt, char *buf, char *end, void *ptr, struct printf_spec spec);
char *pointer_string(char *buf, char *end, const void *ptr, struct printf_spec spec);

/* The kernel-object conversions, selected by pointer(). */
struct dentry;
struct file;
struct block_device;
struct clk;
struct fwnode_handle;
char *dentry_name(char *buf, char *end, const struct dentry *d, struct printf_spec spec, const char *fmt);
char *file_dentry_name(char *buf, char *end, const struct file *f, struct printf_spec spec, const char *fmt);
char *bdev_name(char *buf, char *end, struct block_device *bdev, struct printf_spec spec, const char *fmt);
char *clock(char *buf, char *end, struct clk *clk, struct printf_spec spec, const char *fmt);
char *flags_string(char *buf, char *end, void *flags_ptr, struct printf_spec spec, const char *fmt);
char *device_node_string(char *buf, char *end, void *node, struct printf_spec spec, const char *fmt);
char *fwnode_string(char *buf, char *end, struct fwnode_handle *fwnode, struct printf_spec spec,
		    const char *fmt);
char *fourcc_string(char *buf, char *end, const u32 *fourcc, struct printf_spec spec, const char *fmt);
char *time_and_date(char *buf, char *end, void *ptr, struct printf_spec spec, const char *fmt);
char *netdev_bits(char *buf, char *end, const void *addr, struct printf_spec spec, const char *fmt);

/* Does the conversion after "%p" read the object at event time? Binary
 * printf stores the text of those and the pointer value of the others. */
static inline bool pointer_kept_as_value(char c)
{
	return c == 'S' || c == 's' || c == 'x' || c == 'K' || c == 'e' || !isalnum(c);
}

/* Put one character if it fits and count it either way. */
static __always_inline char *emit_char(char *buf, char *end, char c)
{
	if (buf < end)
		*buf = c;
	return buf + 1;
}
