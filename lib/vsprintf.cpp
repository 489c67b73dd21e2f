// SPDX-License-Identifier: GPL-2.0
/*
 * The formatted print engine. Emitters take the current position and the
 * end of the buffer, store only below the end and return the position they
 * would have reached, so that the full length is known even when the text
 * is cut. No floating point, no %n; %p has its own family of conversions
 * (vsprintf_pointer.cpp, vsprintf_objects.cpp).
 */
#include <tarvo/kernel.h>
#include <tarvo/ctype.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include "vsprintf_internal.h"

const struct printf_spec default_str_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = -1, .flags = 0, .base = 0, .precision = -1,
};
const struct printf_spec default_flag_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = 0, .flags = FMT_LOWER_CASE | FMT_ALT_FORM, .base = 16,
	.precision = -1,
};
const struct printf_spec default_dec_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = 0, .flags = 0, .base = 10, .precision = -1,
};
const struct printf_spec default_dec02_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = 2, .flags = FMT_ZERO_PAD, .base = 10, .precision = -1,
};
const struct printf_spec default_dec04_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = 4, .flags = FMT_ZERO_PAD, .base = 10, .precision = -1,
};

const char hex_asc_upper[] = "0123456789ABCDEF";
const char hex_asc_lower[] = "0123456789abcdef";

/* Entry n: the two decimal digits of n, units first, because numbers are
 * built least significant digit first and emitted in reverse. */
static const char decpair[100][2] = {
#define _(x) { (char)('0' + (x) % 10), (char)('0' + (x) / 10) }
	_(0), _(1), _(2), _(3), _(4), _(5), _(6), _(7), _(8), _(9),
	_(10), _(11), _(12), _(13), _(14), _(15), _(16), _(17), _(18), _(19),
	_(20), _(21), _(22), _(23), _(24), _(25), _(26), _(27), _(28), _(29),
	_(30), _(31), _(32), _(33), _(34), _(35), _(36), _(37), _(38), _(39),
	_(40), _(41), _(42), _(43), _(44), _(45), _(46), _(47), _(48), _(49),
	_(50), _(51), _(52), _(53), _(54), _(55), _(56), _(57), _(58), _(59),
	_(60), _(61), _(62), _(63), _(64), _(65), _(66), _(67), _(68), _(69),
	_(70), _(71), _(72), _(73), _(74), _(75), _(76), _(77), _(78), _(79),
	_(80), _(81), _(82), _(83), _(84), _(85), _(86), _(87), _(88), _(89),
	_(90), _(91), _(92), _(93), _(94), _(95), _(96), _(97), _(98), _(99),
#undef _
};

static __always_inline void put_pair(char *buf, unsigned int n)
{
	buf[0] = decpair[n][0];
	buf[1] = decpair[n][1];
}

/*
 * Division by 100 as a multiply and shift: (r * 0x28f5c29) >> 32 is exact
 * for r below 2^30, and (r * 0x147b) >> 19 for r below 43699.
 */
static __always_inline unsigned int div100(unsigned int r)
{
	return (unsigned int)(((u64)r * 0x28f5c29) >> 32);
}

/* 0 <= r < 10^8, without leading zeros ("0" for 0). */
static char *put_dec_trunc8(char *buf, unsigned int r)
{
	unsigned int q;

	if (r < 100)
		goto out_r;
	q = div100(r);
	put_pair(buf, r - 100 * q);
	buf += 2;
	if (q < 100)
		goto out_q;
	r = div100(q);
	put_pair(buf, q - 100 * r);
	buf += 2;
	if (r < 100)
		goto out_r;
	q = (r * 0x147b) >> 19;
	put_pair(buf, r - 100 * q);
	buf += 2;
out_q:
	r = q;
out_r:
	/* The pair is written whole; only the units digit counts below 10. */
	put_pair(buf, r);
	return buf + (r < 10 ? 1 : 2);
}

/* Exactly eight digits, with leading zeros. */
static char *put_dec_full8(char *buf, unsigned int r)
{
	unsigned int q;

	q = div100(r);
	put_pair(buf, r - 100 * q);
	r = div100(q);
	put_pair(buf + 2, q - 100 * r);
	q = (r * 0x147b) >> 19;
	put_pair(buf + 4, r - 100 * q);
	put_pair(buf + 6, q);
	return buf + 8;
}

/* Digits of n least significant first; returns the end of the digits. The
 * buffer needs 21 characters. */
char *put_dec(char *buf, unsigned long long n)
{
	if (n >= 100000000) {
		unsigned long long q = n / 100000000;	/* a multiply by the reciprocal */

		buf = put_dec_full8(buf, (unsigned int)(n - q * 100000000));
		n = q;
		if (n >= 100000000) {
			q = n / 100000000;
			buf = put_dec_full8(buf, (unsigned int)(n - q * 100000000));
			n = q;
		}
	}
	return put_dec_trunc8(buf, (unsigned int)n);
}

int num_to_str(char *buf, int size, unsigned long long num, unsigned int width)
{
	char tmp[sizeof(num) * 3];
	int idx, len, pad;

	if (num <= 9) {
		tmp[0] = '0' + num;
		len = 1;
	} else {
		len = put_dec(tmp, num) - tmp;
	}
	if (len > size || width > (unsigned int)max(size, 0))
		return 0;
	pad = (int)width > len ? (int)width - len : 0;
	for (idx = 0; idx < pad; idx++)
		buf[idx] = ' ';
	for (idx = 0; idx < len; ++idx)
		buf[idx + pad] = tmp[len - idx - 1];
	return len + pad;
}

outpos number(outpos buf, outpos end, unsigned long long num, struct printf_spec spec)
{
	char tmp[3 * sizeof(num)];	/* 22 octal digits at most */
	char sign = 0;
	char locase = spec.flags & FMT_LOWER_CASE;
	bool need_pfx = (spec.flags & FMT_ALT_FORM) && spec.base != 10;
	bool is_zero = num == 0;
	int field_width = spec.field_width;
	int precision = spec.precision;
	int i;

	if (spec.flags & FMT_LEFT_JUSTIFY)
		spec.flags &= ~FMT_ZERO_PAD;
	if (spec.flags & FMT_SIGNED) {
		if ((s64)num < 0) {
			sign = '-';
			num = 0 - num;
			field_width--;
		} else if (spec.flags & FMT_PLUS_SIGN) {
			sign = '+';
			field_width--;
		} else if (spec.flags & FMT_SPACE_SIGN) {
			sign = ' ';
			field_width--;
		}
	}
	if (need_pfx) {
		if (spec.base == 16)
			field_width -= 2;
		else if (!is_zero)
			field_width--;
	}

	i = 0;
	if (num < spec.base) {
		tmp[i++] = hex_asc_upper[num] | locase;
	} else if (spec.base != 10) {
		unsigned int mask = spec.base - 1;
		int shift = spec.base == 16 ? 4 : 3;

		do {
			tmp[i++] = hex_asc_upper[(unsigned char)num & mask] | locase;
			num >>= shift;
		} while (num);
	} else {
		i = put_dec(tmp, num) - tmp;
	}

	if (i > precision)
		precision = i;
	field_width -= precision;
	if (!(spec.flags & (FMT_ZERO_PAD | FMT_LEFT_JUSTIFY))) {
		while (--field_width >= 0)
			buf = emit_char(buf, end, ' ');
	}
	if (sign)
		buf = emit_char(buf, end, sign);
	if (need_pfx) {
		if (spec.base == 16 || !is_zero)
			buf = emit_char(buf, end, '0');
		if (spec.base == 16)
			buf = emit_char(buf, end, 'X' | locase);
	}
	if (!(spec.flags & FMT_LEFT_JUSTIFY)) {
		char c = ' ' + (spec.flags & FMT_ZERO_PAD);

		while (--field_width >= 0)
			buf = emit_char(buf, end, c);
	}
	while (i <= --precision)
		buf = emit_char(buf, end, '0');
	while (--i >= 0)
		buf = emit_char(buf, end, tmp[i]);
	while (--field_width >= 0)
		buf = emit_char(buf, end, ' ');
	return buf;
}

outpos special_hex_number(outpos buf, outpos end, unsigned long long num, int size)
{
	struct printf_spec spec = {
		.type = FORMAT_TYPE_NONE,
		.field_width = 2 + 2 * size,
		.flags = FMT_ALT_FORM | FMT_LOWER_CASE | FMT_ZERO_PAD,
		.base = 16,
		.precision = -1,
	};

	return number(buf, end, num, spec);
}

/* Shift the text [buf, buf + len) right by spaces, within the buffer. */
static void move_right(outpos buf, outpos end, unsigned int len, unsigned int spaces)
{
	size_t size;

	if (buf >= end)
		return;
	size = end - buf;
	if (size <= spaces) {
		memset(buf.ptr(), ' ', size);
		return;
	}
	if (len) {
		if (len > size - spaces)
			len = size - spaces;
		memmove(buf.ptr() + spaces, buf.ptr(), len);
	}
	memset(buf.ptr(), ' ', spaces);
}

outpos widen_string(outpos buf, int n, outpos end, struct printf_spec spec)
{
	unsigned int spaces;

	if (likely(n >= spec.field_width))
		return buf;
	spaces = spec.field_width - n;
	if (!(spec.flags & FMT_LEFT_JUSTIFY)) {
		move_right(buf - n, end, n, spaces);
		return buf + spaces;
	}
	while (spaces--)
		buf = emit_char(buf, end, ' ');
	return buf;
}

outpos string_nocheck(outpos buf, outpos end, const char *s, struct printf_spec spec)
{
	int len = 0;
	int lim = spec.precision < 0 ? INT_MAX : spec.precision;

	while (lim--) {
		char c = *s++;

		if (!c)
			break;
		buf = emit_char(buf, end, c);
		++len;
	}
	return widen_string(buf, len, end, spec);
}

outpos error_string(outpos buf, outpos end, const char *s, struct printf_spec spec)
{
	/* An error text stays short unless the caller asked for a precision. */
	if (spec.precision == -1)
		spec.precision = 2 * sizeof(void *);
	return string_nocheck(buf, end, s, spec);
}

const char *check_pointer_msg(const void *ptr)
{
	if (!ptr)
		return "(null)";
	if ((unsigned long)ptr < 4096 || IS_ERR_VALUE(ptr))
		return "(efault)";
	return nullptr;
}

int check_pointer(outpos *buf, outpos end, const void *ptr, struct printf_spec spec)
{
	const char *err_msg = check_pointer_msg(ptr);

	if (err_msg) {
		*buf = error_string(*buf, end, err_msg, spec);
		return -EFAULT;
	}
	return 0;
}

outpos string(outpos buf, outpos end, const char *s, struct printf_spec spec)
{
	if (check_pointer(&buf, end, s, spec))
		return buf;
	return string_nocheck(buf, end, s, spec);
}

/* Digits written in the format itself are trusted; no overflow check. */
static int skip_atoi(const char **s)
{
	int i = 0;

	do {
		i = i * 10 + *((*s)++) - '0';
	} while (isdigit(**s));
	return i;
}

int format_decode(const char *fmt, struct printf_spec *spec)
{
	const char *start = fmt;
	char qualifier;

	/* Re-entered after the engine fetched a '*' argument. */
	if (spec->type == FORMAT_TYPE_WIDTH) {
		if (spec->field_width < 0) {
			spec->field_width = -spec->field_width;
			spec->flags |= FMT_LEFT_JUSTIFY;
		}
		spec->type = FORMAT_TYPE_NONE;
		goto precision;
	}
	if (spec->type == FORMAT_TYPE_PRECISION) {
		if (spec->precision < 0)
			spec->precision = 0;
		spec->type = FORMAT_TYPE_NONE;
		goto qualifier;
	}

	spec->type = FORMAT_TYPE_NONE;
	for (; *fmt; ++fmt)
		if (*fmt == '%')
			break;
	if (fmt != start || !*fmt)
		return fmt - start;

	spec->flags = 0;
	for (;;) {
		++fmt;
		if (*fmt == '-')
			spec->flags |= FMT_LEFT_JUSTIFY;
		else if (*fmt == '+')
			spec->flags |= FMT_PLUS_SIGN;
		else if (*fmt == ' ')
			spec->flags |= FMT_SPACE_SIGN;
		else if (*fmt == '#')
			spec->flags |= FMT_ALT_FORM;
		else if (*fmt == '0')
			spec->flags |= FMT_ZERO_PAD;
		else
			break;
	}

	spec->field_width = -1;
	if (isdigit(*fmt)) {
		spec->field_width = skip_atoi(&fmt);
	} else if (*fmt == '*') {
		spec->type = FORMAT_TYPE_WIDTH;
		return ++fmt - start;
	}

precision:
	spec->precision = -1;
	if (*fmt == '.') {
		++fmt;
		if (isdigit(*fmt)) {
			spec->precision = skip_atoi(&fmt);
			if (spec->precision < 0)
				spec->precision = 0;
		} else if (*fmt == '*') {
			spec->type = FORMAT_TYPE_PRECISION;
			return ++fmt - start;
		}
	}

qualifier:
	qualifier = 0;
	if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L' || *fmt == 'z' || *fmt == 't') {
		qualifier = *fmt++;
		if (qualifier == *fmt) {
			if (qualifier == 'l') {
				qualifier = 'L';
				++fmt;
			} else if (qualifier == 'h') {
				qualifier = 'H';
				++fmt;
			}
		}
	}

	spec->base = 10;
	switch (*fmt) {
	case 'c':
		spec->type = FORMAT_TYPE_CHAR;
		return ++fmt - start;
	case 's':
		spec->type = FORMAT_TYPE_STR;
		return ++fmt - start;
	case 'p':
		spec->type = FORMAT_TYPE_PTR;
		return ++fmt - start;
	case '%':
		spec->type = FORMAT_TYPE_PERCENT_CHAR;
		return ++fmt - start;
	case 'o':
		spec->base = 8;
		break;
	case 'x':
		spec->flags |= FMT_LOWER_CASE;
		[[fallthrough]];
	case 'X':
		spec->base = 16;
		break;
	case 'd':
	case 'i':
		spec->flags |= FMT_SIGNED;
		break;
	case 'u':
		break;
	default:
		/* %n among them: writing through an argument is never allowed. */
		WARN_ONCE(1, "Please remove unsupported %%%c in format string\n", *fmt);
		spec->type = FORMAT_TYPE_INVALID;
		return fmt - start;
	}

	if (qualifier == 'L')
		spec->type = FORMAT_TYPE_LONG_LONG;
	else if (qualifier == 'l')
		spec->type = FORMAT_TYPE_ULONG + (spec->flags & FMT_SIGNED);
	else if (qualifier == 'z')
		spec->type = FORMAT_TYPE_SIZE_T;
	else if (qualifier == 't')
		spec->type = FORMAT_TYPE_PTRDIFF;
	else if (qualifier == 'H')
		spec->type = FORMAT_TYPE_UBYTE + (spec->flags & FMT_SIGNED);
	else if (qualifier == 'h')
		spec->type = FORMAT_TYPE_USHORT + (spec->flags & FMT_SIGNED);
	else
		spec->type = FORMAT_TYPE_UINT + (spec->flags & FMT_SIGNED);
	return ++fmt - start;
}

void set_field_width(struct printf_spec *spec, int width)
{
	spec->field_width = width;
	if (WARN_ONCE(width > FIELD_WIDTH_MAX || width < -FIELD_WIDTH_MAX, "field width %d too large", width))
		spec->field_width = clamp(width, -FIELD_WIDTH_MAX, FIELD_WIDTH_MAX);
}

void set_precision(struct printf_spec *spec, int prec)
{
	spec->precision = prec;
	if (WARN_ONCE(prec > PRECISION_MAX || prec < -PRECISION_MAX - 1, "precision %d too large", prec))
		spec->precision = clamp(prec, 0, PRECISION_MAX);
}

/* Skip the letters and digits of a %p extension: all belong to it. */
static const char *skip_pointer_extension(const char *fmt)
{
	while (isalnum(*fmt))
		fmt++;
	return fmt;
}

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	unsigned long long num;
	outpos str, end;
	struct printf_spec spec = {};

	if (WARN_ON_ONCE(size > INT_MAX))
		return 0;

	str = outpos(buf);
	end = str + size;
	/* A buffer at the top of the address space: stop at the last byte. */
	if (end < str) {
		end = outpos((char *)-1);
		size = end - str;
	}

	while (*fmt) {
		const char *old_fmt = fmt;
		int read = format_decode(fmt, &spec);

		fmt += read;

		switch (spec.type) {
		case FORMAT_TYPE_NONE: {
			int copy = read;

			if (str < end) {
				if (copy > end - str)
					copy = end - str;
				memcpy(str.ptr(), old_fmt, copy);
			}
			str += read;
			break;
		}
		case FORMAT_TYPE_WIDTH:
			set_field_width(&spec, va_arg(args, int));
			break;
		case FORMAT_TYPE_PRECISION:
			set_precision(&spec, va_arg(args, int));
			break;
		case FORMAT_TYPE_CHAR: {
			char c;

			if (!(spec.flags & FMT_LEFT_JUSTIFY)) {
				while (--spec.field_width > 0)
					str = emit_char(str, end, ' ');
			}
			c = (unsigned char)va_arg(args, int);
			str = emit_char(str, end, c);
			while (--spec.field_width > 0)
				str = emit_char(str, end, ' ');
			break;
		}
		case FORMAT_TYPE_STR:
			str = string(str, end, va_arg(args, char *), spec);
			break;
		case FORMAT_TYPE_PTR:
			str = pointer(fmt, str, end, va_arg(args, void *), spec);
			fmt = skip_pointer_extension(fmt);
			break;
		case FORMAT_TYPE_PERCENT_CHAR:
			str = emit_char(str, end, '%');
			break;
		case FORMAT_TYPE_INVALID:
			goto out;
		default:
			switch (spec.type) {
			case FORMAT_TYPE_LONG_LONG:
				num = va_arg(args, long long);
				break;
			case FORMAT_TYPE_ULONG:
				num = va_arg(args, unsigned long);
				break;
			case FORMAT_TYPE_LONG:
				num = va_arg(args, long);
				break;
			case FORMAT_TYPE_SIZE_T:
				num = va_arg(args, size_t);
				break;
			case FORMAT_TYPE_PTRDIFF:
				num = va_arg(args, ptrdiff_t);
				break;
			case FORMAT_TYPE_UBYTE:
				num = (unsigned char)va_arg(args, int);
				break;
			case FORMAT_TYPE_BYTE:
				num = (signed char)va_arg(args, int);
				break;
			case FORMAT_TYPE_USHORT:
				num = (unsigned short)va_arg(args, int);
				break;
			case FORMAT_TYPE_SHORT:
				num = (short)va_arg(args, int);
				break;
			case FORMAT_TYPE_INT:
				num = (int)va_arg(args, int);
				break;
			default:
				num = va_arg(args, unsigned int);
			}
			str = number(str, end, num, spec);
		}
	}

out:
	if (size > 0) {
		if (str < end)
			*str = '\0';
		else
			end[-1] = '\0';
	}
	return str - outpos(buf);
}

int vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	int i;

	if (unlikely(!size))
		return 0;
	i = vsnprintf(buf, size, fmt, args);
	if (likely((size_t)i < size))
		return i;
	return size - 1;
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	int i;

	va_start(args, fmt);
	i = vsnprintf(buf, size, fmt, args);
	va_end(args);
	return i;
}

int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	int i;

	va_start(args, fmt);
	i = vscnprintf(buf, size, fmt, args);
	va_end(args);
	return i;
}

int vsprintf(char *buf, const char *fmt, va_list args)
{
	return vsnprintf(buf, INT_MAX, fmt, args);
}

int sprintf(char *buf, const char *fmt, ...)
{
	va_list args;
	int i;

	va_start(args, fmt);
	i = vsnprintf(buf, INT_MAX, fmt, args);
	va_end(args);
	return i;
}

char *kvasprintf(gfp_t gfp, const char *fmt, va_list ap)
{
	unsigned int first, second;
	char *p;
	va_list aq;

	va_copy(aq, ap);
	first = vsnprintf(nullptr, 0, fmt, aq);
	va_end(aq);

	p = (char *)kmalloc(first + 1, gfp);
	if (!p)
		return nullptr;

	second = vsnprintf(p, first + 1, fmt, ap);
	WARN(first != second, "different return values (%u and %u) from vsnprintf(\"%s\", ...)",
	     first, second, fmt);
	return p;
}

char *kasprintf(gfp_t gfp, const char *fmt, ...)
{
	va_list ap;
	char *p;

	va_start(ap, fmt);
	p = kvasprintf(gfp, fmt, ap);
	va_end(ap);
	return p;
}

/*
 * The allocator's constant-aware copy: a string in read-only data is shared
 * instead of copied. Until the allocator provides it, a real copy is made,
 * which kfree_const releases like any other.
 */
extern "C" const char *kstrdup_const(const char *s, gfp_t gfp) __weak;

const char *kvasprintf_const(gfp_t gfp, const char *fmt, va_list ap)
{
	const char *s = nullptr;
	bool dup = false;

	if (!strchr(fmt, '%')) {
		s = fmt;
		dup = true;
	} else if (!strcmp(fmt, "%s")) {
		va_list aq;

		va_copy(aq, ap);
		s = va_arg(aq, const char *);
		va_end(aq);
		dup = true;
	}
	if (dup)
		return kstrdup_const ? kstrdup_const(s, gfp) : kstrdup(s, gfp);
	return kvasprintf(gfp, fmt, ap);
}
