// SPDX-License-Identifier: GPL-2.0
/*
 * Formatted scan for short fixed-layout texts: addresses, versions, pairs
 * of numbers. No floating point, no %p, no ranges in character sets; the
 * numbers wrap silently, as the lenient parsers do. Scanning stops at the
 * first mismatch and the result counts the values stored so far.
 */
#include <tarvo/kernel.h>
#include <tarvo/bitmap.h>
#include <tarvo/ctype.h>
#include <tarvo/kstrtox.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>

#define SCAN_WIDTH_MAX SHRT_MAX

static bool isodigit(char c)
{
	return c >= '0' && c <= '7';
}

/* A width written in the format: 1 .. 32767, or -1 when it is out of range. */
static int scan_width(const char **s)
{
	int w = 0;

	while (isdigit(**s)) {
		if (w <= SCAN_WIDTH_MAX)
			w = w * 10 + (**s - '0');
		(*s)++;
	}
	return (w < 1 || w > SCAN_WIDTH_MAX) ? -1 : w;
}

static long long scan_strntoll(const char *cp, size_t max_chars, char **endp, unsigned int base)
{
	/* The sign counts against the width; the digits get the rest. */
	if (*cp == '-' && max_chars > 0)
		return 0 - simple_strntoull(cp + 1, max_chars - 1, endp, base);
	return simple_strntoull(cp, max_chars, endp, base);
}

int vsscanf(const char *buf, const char *fmt, va_list args)
{
	const char *str = buf;
	char *next;
	char digit;
	int num = 0;
	char qualifier;
	unsigned int base;
	union {
		long long s;
		unsigned long long u;
	} val;
	int field_width;
	bool is_sign;

	while (*fmt) {
		/* White space matches any run of white space, even none. */
		if (isspace(*fmt)) {
			fmt = skip_spaces(++fmt);
			str = skip_spaces(str);
		}

		/* Anything but a conversion must match exactly. */
		if (*fmt != '%' && *fmt) {
			if (*fmt++ != *str++)
				break;
			continue;
		}
		if (!*fmt)
			break;
		++fmt;

		/* %*: skip to the next white space in both, storing nothing. */
		if (*fmt == '*') {
			if (!*str)
				break;
			while (!isspace(*fmt) && *fmt != '%' && *fmt) {
				/* A suppressed set would need its own parser. */
				if (*fmt == '[')
					return num;
				fmt++;
			}
			while (!isspace(*str) && *str)
				str++;
			continue;
		}

		field_width = -1;
		if (isdigit(*fmt)) {
			field_width = scan_width(&fmt);
			if (field_width < 0)
				break;
		}

		qualifier = 0;
		if (*fmt == 'h' || _tolower(*fmt) == 'l' || *fmt == 'z') {
			qualifier = *fmt++;
			if (unlikely(qualifier == *fmt)) {
				if (qualifier == 'h') {
					qualifier = 'H';
					fmt++;
				} else if (qualifier == 'l') {
					qualifier = 'L';
					fmt++;
				}
			}
		}

		if (!*fmt)
			break;

		if (*fmt == 'n') {
			/* Not a conversion: it neither consumes nor counts. */
			*va_arg(args, int *) = str - buf;
			++fmt;
			continue;
		}

		if (!*str)
			break;

		base = 10;
		is_sign = false;

		switch (*fmt++) {
		case 'c': {
			char *s = va_arg(args, char *);

			if (field_width == -1)
				field_width = 1;
			do {
				*s++ = *str++;
			} while (--field_width > 0 && *str);
			num++;
			continue;
		}
		case 's': {
			char *s = va_arg(args, char *);

			if (field_width == -1)
				field_width = SCAN_WIDTH_MAX;
			str = skip_spaces(str);
			while (*str && !isspace(*str) && field_width--)
				*s++ = *str++;
			*s = '\0';
			num++;
			continue;
		}
		case '[': {
			/* The set up to the next ']', so ']' itself cannot be a member
			 * and '-' is an ordinary one. */
			char *s = va_arg(args, char *);
			DECLARE_BITMAP(set, 256) = { 0 };
			unsigned int len = 0;
			bool negate = (*fmt == '^');

			if (field_width == -1)
				return num;
			if (negate)
				++fmt;
			for (; *fmt && *fmt != ']'; ++fmt, ++len)
				__set_bit((u8)*fmt, set);
			if (!*fmt || !len)
				return num;
			++fmt;
			if (negate) {
				bitmap_complement(set, set, 256);
				__clear_bit(0, set);
			}
			if (!test_bit((u8)*str, set))
				return num;
			while (test_bit((u8)*str, set) && field_width--)
				*s++ = *str++;
			*s = '\0';
			++num;
			continue;
		}
		case 'o':
			base = 8;
			break;
		case 'x':
		case 'X':
			base = 16;
			break;
		case 'i':
			base = 0;
			[[fallthrough]];
		case 'd':
			is_sign = true;
			[[fallthrough]];
		case 'u':
			break;
		case '%':
			if (*str++ != '%')
				return num;
			continue;
		default:
			return num;
		}

		str = skip_spaces(str);
		digit = *str;
		if (is_sign && digit == '-') {
			if (field_width == 1)
				break;
			digit = *(str + 1);
		}
		if (!digit || (base == 16 && !isxdigit(digit)) || (base == 10 && !isdigit(digit)) ||
		    (base == 8 && !isodigit(digit)) || (base == 0 && !isdigit(digit)))
			break;

		if (is_sign)
			val.s = scan_strntoll(str, field_width >= 0 ? field_width : INT_MAX, &next, base);
		else
			val.u = simple_strntoull(str, field_width >= 0 ? field_width : INT_MAX, &next, base);

		switch (qualifier) {
		case 'H':
			if (is_sign)
				*va_arg(args, signed char *) = val.s;
			else
				*va_arg(args, unsigned char *) = val.u;
			break;
		case 'h':
			if (is_sign)
				*va_arg(args, short *) = val.s;
			else
				*va_arg(args, unsigned short *) = val.u;
			break;
		case 'l':
			if (is_sign)
				*va_arg(args, long *) = val.s;
			else
				*va_arg(args, unsigned long *) = val.u;
			break;
		case 'L':
			if (is_sign)
				*va_arg(args, long long *) = val.s;
			else
				*va_arg(args, unsigned long long *) = val.u;
			break;
		case 'z':
			*va_arg(args, size_t *) = val.u;
			break;
		default:
			if (is_sign)
				*va_arg(args, int *) = val.s;
			else
				*va_arg(args, unsigned int *) = val.u;
			break;
		}
		num++;

		if (!next)
			break;
		str = next;
	}
	return num;
}

int sscanf(const char *buf, const char *fmt, ...)
{
	va_list args;
	int i;

	va_start(args, fmt);
	i = vsscanf(buf, fmt, args);
	va_end(args);
	return i;
}
