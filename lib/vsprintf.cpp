// SPDX-License-Identifier: GPL-2.0
/*
 * The formatted print engine. Emitters take the current position and the
 * end of the buffer, store only below the end and return the position they
 * would have reached, so that the full length is known even when the text
 * is cut.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>

struct printf_spec {
	unsigned int type : 8;
	signed int field_width : 24;
	unsigned int flags : 8;
	unsigned int base : 8;
	signed int precision : 16;
} __packed;

#define SIGN 1
#define LEFT 2
#define PLUS 4
#define SPACE 8
#define ZEROPAD 16
#define SMALL 32
#define SPECIAL 64

static const char digits_lower[] = "0123456789abcdef";
static const char digits_upper[] = "0123456789ABCDEF";

static char *number(char *buf, char *end, unsigned long long num, struct printf_spec spec)
{
	char tmp[3 * sizeof(num)];
	const char *digits = (spec.flags & SMALL) ? digits_lower : digits_upper;
	char sign = 0;
	int i = 0;
	int precision = spec.precision;
	int field_width = spec.field_width;
	bool need_pfx = (spec.flags & SPECIAL) && spec.base != 10;

	if (spec.flags & LEFT)
		spec.flags &= ~ZEROPAD;
	if (spec.flags & SIGN) {
		if ((long long)num < 0) {
			sign = '-';
			num = -(long long)num;
			field_width--;
		} else if (spec.flags & PLUS) {
			sign = '+';
			field_width--;
		} else if (spec.flags & SPACE) {
			sign = ' ';
			field_width--;
		}
	}
	if (need_pfx) {
		if (spec.base == 16)
			field_width -= 2;
		else if (num)
			field_width--;
	}
	if (num == 0)
		tmp[i++] = '0';
	else
		while (num) {
			tmp[i++] = digits[num % spec.base];
			num /= spec.base;
		}
	if (i > precision)
		precision = i;
	field_width -= precision;
	if (!(spec.flags & (ZEROPAD | LEFT))) {
		while (--field_width >= 0) {
			if (buf < end)
				*buf = ' ';
			++buf;
		}
	}
	if (sign) {
		if (buf < end)
			*buf = sign;
		++buf;
	}
	if (need_pfx) {
		if (spec.base == 16 || !(tmp[i - 1] == '0' && i == 1)) {
			if (buf < end)
				*buf = '0';
			++buf;
		}
		if (spec.base == 16) {
			if (buf < end)
				*buf = (spec.flags & SMALL) ? 'x' : 'X';
			++buf;
		}
	}
	if (!(spec.flags & LEFT)) {
		char c = (spec.flags & ZEROPAD) ? '0' : ' ';
		while (--field_width >= 0) {
			if (buf < end)
				*buf = c;
			++buf;
		}
	}
	while (i <= --precision) {
		if (buf < end)
			*buf = '0';
		++buf;
	}
	while (--i >= 0) {
		if (buf < end)
			*buf = tmp[i];
		++buf;
	}
	while (--field_width >= 0) {
		if (buf < end)
			*buf = ' ';
		++buf;
	}
	return buf;
}

static void move_right(char *buf, char *end, unsigned len, unsigned spaces)
{
	if (buf >= end)
		return;
	size_t size = end - buf;
	if (size <= spaces) {
		memset(buf, ' ', size);
		return;
	}
	if (len) {
		if (len > size - spaces)
			len = size - spaces;
		memmove(buf + spaces, buf, len);
	}
	memset(buf, ' ', spaces);
}

static char *widen_string(char *buf, int n, char *end, struct printf_spec spec)
{
	if (likely(n >= spec.field_width))
		return buf;
	unsigned spaces = spec.field_width - n;
	if (!(spec.flags & LEFT)) {
		move_right(buf - n, end, n, spaces);
		return buf + spaces;
	}
	while (spaces--) {
		if (buf < end)
			*buf = ' ';
		++buf;
	}
	return buf;
}

static char *string_nocheck(char *buf, char *end, const char *s, struct printf_spec spec)
{
	int len = 0;
	int lim = spec.precision;
	while (lim--) {
		char c = *s++;
		if (!c)
			break;
		if (buf < end)
			*buf = c;
		++buf;
		++len;
	}
	return widen_string(buf, len, end, spec);
}

static char *string(char *buf, char *end, const char *s, struct printf_spec spec)
{
	if ((unsigned long)s < 4096)
		s = "(null)";
	return string_nocheck(buf, end, s, spec);
}

static char *symbol_string(char *buf, char *end, void *ptr, struct printf_spec spec, char fmt)
{
	char sym[KSYM_SYMBOL_LEN];
	unsigned long value = (unsigned long)ptr;
	if (fmt == 'B')
		sprint_backtrace(sym, value);
	else if (fmt == 'S')
		sprint_symbol(sym, value);
	else
		sprint_symbol_no_offset(sym, value);
	return string_nocheck(buf, end, sym, spec);
}

static char *pointer_raw(char *buf, char *end, const void *ptr, struct printf_spec spec)
{
	spec.base = 16;
	spec.flags |= SMALL;
	if (spec.field_width == -1) {
		spec.field_width = 2 * sizeof(void *);
		spec.flags |= ZEROPAD;
	}
	return number(buf, end, (unsigned long)ptr, spec);
}

static char *pointer(const char *fmt, char *buf, char *end, void *ptr, struct printf_spec spec)
{
	switch (*fmt) {
	case 'S':
	case 's':
	case 'B':
		return symbol_string(buf, end, ptr, spec, *fmt);
	case 'x':
		return pointer_raw(buf, end, ptr, spec);
	}
	if (!ptr)
		return string(buf, end, "(null)", spec);
	return pointer_raw(buf, end, ptr, spec);
}

enum format_type {
	FORMAT_TYPE_NONE, FORMAT_TYPE_WIDTH, FORMAT_TYPE_PRECISION, FORMAT_TYPE_CHAR, FORMAT_TYPE_STR,
	FORMAT_TYPE_PTR, FORMAT_TYPE_PERCENT_CHAR, FORMAT_TYPE_INVALID, FORMAT_TYPE_LONG_LONG,
	FORMAT_TYPE_ULONG, FORMAT_TYPE_LONG, FORMAT_TYPE_UBYTE, FORMAT_TYPE_BYTE, FORMAT_TYPE_USHORT,
	FORMAT_TYPE_SHORT, FORMAT_TYPE_UINT, FORMAT_TYPE_INT, FORMAT_TYPE_SIZE_T, FORMAT_TYPE_PTRDIFF,
};

static int skip_atoi(const char **s)
{
	int i = 0;
	do {
		i = i * 10 + *((*s)++) - '0';
	} while (**s >= '0' && **s <= '9');
	return i;
}

static int format_decode(const char *fmt, struct printf_spec *spec)
{
	const char *start = fmt;
	char qualifier;

	if (spec->type == FORMAT_TYPE_WIDTH) {
		if (spec->field_width < 0) {
			spec->field_width = -spec->field_width;
			spec->flags |= LEFT;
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
	while (1) {
		bool found = true;
		++fmt;
		switch (*fmt) {
		case '-': spec->flags |= LEFT; break;
		case '+': spec->flags |= PLUS; break;
		case ' ': spec->flags |= SPACE; break;
		case '#': spec->flags |= SPECIAL; break;
		case '0': spec->flags |= ZEROPAD; break;
		default: found = false;
		}
		if (!found)
			break;
	}
	spec->field_width = -1;
	if (*fmt >= '0' && *fmt <= '9')
		spec->field_width = skip_atoi(&fmt);
	else if (*fmt == '*') {
		spec->type = FORMAT_TYPE_WIDTH;
		return ++fmt - start;
	}
precision:
	spec->precision = -1;
	if (*fmt == '.') {
		++fmt;
		if (*fmt >= '0' && *fmt <= '9') {
			spec->precision = skip_atoi(&fmt);
			if (spec->precision < 0)
				spec->precision = 0;
		} else if (*fmt == '*') {
			spec->type = FORMAT_TYPE_PRECISION;
			return ++fmt - start;
		} else {
			spec->precision = 0;
		}
	}
qualifier:
	qualifier = 0;
	if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L' || *fmt == 'z' || *fmt == 'Z' || *fmt == 't' || *fmt == 'j') {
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
	case 'c': spec->type = FORMAT_TYPE_CHAR; return ++fmt - start;
	case 's': spec->type = FORMAT_TYPE_STR; return ++fmt - start;
	case 'p': spec->type = FORMAT_TYPE_PTR; return ++fmt - start;
	case '%': spec->type = FORMAT_TYPE_PERCENT_CHAR; return ++fmt - start;
	case 'o': spec->base = 8; break;
	case 'x': spec->flags |= SMALL; [[fallthrough]];
	case 'X': spec->base = 16; break;
	case 'd':
	case 'i': spec->flags |= SIGN; break;
	case 'u': break;
	case 'n': [[fallthrough]];
	default: spec->type = FORMAT_TYPE_INVALID; return fmt - start;
	}
	if (qualifier == 'L' || qualifier == 'j')
		spec->type = FORMAT_TYPE_LONG_LONG;
	else if (qualifier == 'l')
		spec->type = (spec->flags & SIGN) ? FORMAT_TYPE_LONG : FORMAT_TYPE_ULONG;
	else if (qualifier == 'z' || qualifier == 'Z')
		spec->type = FORMAT_TYPE_SIZE_T;
	else if (qualifier == 't')
		spec->type = FORMAT_TYPE_PTRDIFF;
	else if (qualifier == 'H')
		spec->type = (spec->flags & SIGN) ? FORMAT_TYPE_BYTE : FORMAT_TYPE_UBYTE;
	else if (qualifier == 'h')
		spec->type = (spec->flags & SIGN) ? FORMAT_TYPE_SHORT : FORMAT_TYPE_USHORT;
	else
		spec->type = (spec->flags & SIGN) ? FORMAT_TYPE_INT : FORMAT_TYPE_UINT;
	return ++fmt - start;
}

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	unsigned long long num;
	char *str, *end;
	struct printf_spec spec = {};

	if (WARN_ON_ONCE(size > INT_MAX))
		return 0;
	str = buf;
	end = buf + size;
	if (end < buf) {
		end = ((char *)-1);
		size = end - buf;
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
				memcpy(str, old_fmt, copy);
			}
			str += read;
			break;
		}
		case FORMAT_TYPE_WIDTH:
			spec.field_width = va_arg(args, int);
			break;
		case FORMAT_TYPE_PRECISION:
			spec.precision = va_arg(args, int);
			break;
		case FORMAT_TYPE_CHAR: {
			char c;
			if (!(spec.flags & LEFT)) {
				while (--spec.field_width > 0) {
					if (str < end)
						*str = ' ';
					++str;
				}
			}
			c = (unsigned char)va_arg(args, int);
			if (str < end)
				*str = c;
			++str;
			while (--spec.field_width > 0) {
				if (str < end)
					*str = ' ';
				++str;
			}
			break;
		}
		case FORMAT_TYPE_STR:
			str = string(str, end, va_arg(args, char *), spec);
			break;
		case FORMAT_TYPE_PTR:
			str = pointer(fmt, str, end, va_arg(args, void *), spec);
			while (*fmt && ((*fmt >= 'a' && *fmt <= 'z') || (*fmt >= 'A' && *fmt <= 'Z') ||
					(*fmt >= '0' && *fmt <= '9')))
				fmt++;
			break;
		case FORMAT_TYPE_PERCENT_CHAR:
			if (str < end)
				*str = '%';
			++str;
			break;
		case FORMAT_TYPE_INVALID:
			goto out;
		default:
			switch (spec.type) {
			case FORMAT_TYPE_LONG_LONG: num = va_arg(args, long long); break;
			case FORMAT_TYPE_ULONG: num = va_arg(args, unsigned long); break;
			case FORMAT_TYPE_LONG: num = va_arg(args, long); break;
			case FORMAT_TYPE_SIZE_T:
				num = (spec.flags & SIGN) ? (unsigned long long)va_arg(args, ssize_t) : va_arg(args, size_t);
				break;
			case FORMAT_TYPE_PTRDIFF: num = va_arg(args, ptrdiff_t); break;
			case FORMAT_TYPE_UBYTE: num = (unsigned char)va_arg(args, int); break;
			case FORMAT_TYPE_BYTE: num = (signed char)va_arg(args, int); break;
			case FORMAT_TYPE_USHORT: num = (unsigned short)va_arg(args, int); break;
			case FORMAT_TYPE_SHORT: num = (short)va_arg(args, int); break;
			case FORMAT_TYPE_INT: num = (int)va_arg(args, int); break;
			default: num = va_arg(args, unsigned int);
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
	return str - buf;
}

int vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	int i = vsnprintf(buf, size, fmt, args);
	if (likely((size_t)i < size))
		return i;
	return size ? (int)size - 1 : 0;
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int i = vsnprintf(buf, size, fmt, args);
	va_end(args);
	return i;
}

int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int i = vscnprintf(buf, size, fmt, args);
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
	va_start(args, fmt);
	int i = vsnprintf(buf, INT_MAX, fmt, args);
	va_end(args);
	return i;
}
