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

/*
 * Where the next character of the output goes. The position is kept as a
 * plain address: the measuring pass runs with no buffer at all, and a short
 * buffer goes on counting past its end, so the position may lie anywhere
 * after the start. Arithmetic on it never forms an out-of-range pointer;
 * only a position below the end is ever turned back into one and stored
 * through.
 */
class outpos {
public:
	outpos() = default;
	explicit outpos(char *p) : addr((uintptr_t)p) {}

	/* The byte at this position; valid only below the end. */
	char &operator*() const { return *(char *)addr; }
	char &operator[](ptrdiff_t i) const { return *(char *)(addr + i); }
	char *ptr() const { return (char *)addr; }

	outpos operator+(ptrdiff_t n) const { return from(addr + n); }
	outpos operator-(ptrdiff_t n) const { return from(addr - n); }
	outpos &operator+=(ptrdiff_t n) { addr += n; return *this; }
	outpos &operator-=(ptrdiff_t n) { addr -= n; return *this; }
	outpos &operator++() { addr++; return *this; }
	outpos operator++(int) { outpos old = *this; addr++; return old; }
	friend ptrdiff_t operator-(outpos a, outpos b) { return (ptrdiff_t)(a.addr - b.addr); }
	friend bool operator==(outpos a, outpos b) { return a.addr == b.addr; }
	friend bool operator<(outpos a, outpos b) { return a.addr < b.addr; }
	friend bool operator<=(outpos a, outpos b) { return a.addr <= b.addr; }
	friend bool operator>(outpos a, outpos b) { return a.addr > b.addr; }
	friend bool operator>=(outpos a, outpos b) { return a.addr >= b.addr; }

private:
	static outpos from(uintptr_t a) { outpos p; p.addr = a; return p; }
	uintptr_t addr = 0;
};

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
outpos number(outpos buf, outpos end, unsigned long long num, struct printf_spec spec);
outpos special_hex_number(outpos buf, outpos end, unsigned long long num, int size);
outpos string(outpos buf, outpos end, const char *s, struct printf_spec spec);
outpos string_nocheck(outpos buf, outpos end, const char *s, struct printf_spec spec);
outpos widen_string(outpos buf, int n, outpos end, struct printf_spec spec);
outpos error_string(outpos buf, outpos end, const char *s, struct printf_spec spec);
int check_pointer(outpos *buf, outpos end, const void *ptr, struct printf_spec spec);
const char *check_pointer_msg(const void *ptr);

/* %p and its extensions; fmt points just after the 'p'. */
outpos pointer(const char *fmt, outpos buf, outpos end, void *ptr, struct printf_spec spec);
outpos pointer_string(outpos buf, outpos end, const void *ptr, struct printf_spec spec);

/* The kernel-object conversions, selected by pointer(). */
struct dentry;
struct file;
struct block_device;
struct clk;
struct fwnode_handle;
outpos dentry_name(outpos buf, outpos end, const struct dentry *d, struct printf_spec spec, const char *fmt);
outpos file_dentry_name(outpos buf, outpos end, const struct file *f, struct printf_spec spec, const char *fmt);
outpos bdev_name(outpos buf, outpos end, struct block_device *bdev, struct printf_spec spec, const char *fmt);
outpos clock(outpos buf, outpos end, struct clk *clk, struct printf_spec spec, const char *fmt);
outpos flags_string(outpos buf, outpos end, void *flags_ptr, struct printf_spec spec, const char *fmt);
outpos device_node_string(outpos buf, outpos end, void *node, struct printf_spec spec, const char *fmt);
outpos fwnode_string(outpos buf, outpos end, struct fwnode_handle *fwnode, struct printf_spec spec,
		    const char *fmt);
outpos fourcc_string(outpos buf, outpos end, const u32 *fourcc, struct printf_spec spec, const char *fmt);
outpos time_and_date(outpos buf, outpos end, void *ptr, struct printf_spec spec, const char *fmt);
outpos netdev_bits(outpos buf, outpos end, const void *addr, struct printf_spec spec, const char *fmt);

/* Does the conversion after "%p" read the object at event time? Binary
 * printf stores the text of those and the pointer value of the others. */
static inline bool pointer_kept_as_value(char c)
{
	return c == 'S' || c == 's' || c == 'x' || c == 'K' || c == 'e' || !isalnum(c);
}

/* Put one character if it fits and count it either way. */
static __always_inline outpos emit_char(outpos buf, outpos end, char c)
{
	if (buf < end)
		*buf = c;
	return buf + 1;
}
