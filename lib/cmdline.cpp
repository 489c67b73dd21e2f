// SPDX-License-Identifier: GPL-2.0
/*
 * Small command-line helpers: integer lists and ranges, sizes with unit
 * suffixes, comma-separated option items, and the search of the raw
 * command line that early set-up code does before the boot options are
 * parsed.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>
#include <tarvo/cmdline.h>

/*
 * Read one integer at *str and move past it: 0 when there is none, 1 for
 * the last one, 2 when a comma follows (and is skipped), 3 when a "-" starts
 * a range.
 */
int get_option(char **str, int *pint)
{
	char *cur = *str;
	int value;

	if (!cur || !(*cur))
		return 0;
	if (*cur == '-')
		/* Negate in unsigned arithmetic: "-2147483648" must not
		 * overflow an int on the way to INT_MIN. */
		value = (int)(0u - (unsigned int)simple_strtoull(++cur, str, 0));
	else
		value = (int)simple_strtoull(cur, str, 0);
	if (pint)
		*pint = value;
	if (cur == *str)
		return 0;
	if (**str == ',') {
		(*str)++;
		return 2;
	}
	if (**str == '-')
		return 3;
	return 1;
}

/*
 * *str is at the "-" of a range whose lower end is in *pint: fill up to n
 * slots from pint on with the lower end up to (not including) the upper
 * one, and return how many numbers the range spans short of its upper
 * end. *str is left at the upper end, which the caller reads next.
 */
static long long get_range(char **str, int *pint, int n)
{
	(*str)++;
	int upper = (int)simple_strtol(*str, nullptr, 0);
	long long span = (long long)upper - *pint;

	for (int x = *pint; n && x < upper; x++, n--)
		*pint++ = x;
	return span;
}

/*
 * Parse a list of integers and ranges ("1-4,7") into ints[1..]; ints[0]
 * gets the count. With nints 0 only count them. The count never claims
 * more slots than the array has.
 */
char *get_options(const char *str, int nints, int *ints)
{
	bool validate = (nints == 0);
	int i = 1;

	while (i < nints || validate) {
		int *pint = validate ? ints : ints + i;
		int res = get_option((char **)&str, pint);

		if (res == 0)
			break;
		if (res == 3) {
			int n = validate ? 0 : nints - i;
			long long span = get_range((char **)&str, pint, n);

			if (span < 0)
				break;
			/* The upper end is read by the next round. */
			if ((long long)i + span - 1 >= INT_MAX)
				break;
			i += (int)(span - 1);
		}
		/* A count of INT_MAX - 1 numbers is as far as it goes. */
		if (i == INT_MAX)
			break;
		i++;
		if (res == 1)
			break;
	}
	ints[0] = validate ? i - 1 : min(i - 1, nints - 1);
	return (char *)str;
}

/* A number with an optional binary unit: K, M, G, T, P or E. */
unsigned long long memparse(const char *ptr, char **retptr)
{
	char *endptr;
	unsigned long long ret = simple_strtoull(ptr, &endptr, 0);

	switch (*endptr) {
	case 'E': case 'e':
		ret <<= 10;
		[[fallthrough]];
	case 'P': case 'p':
		ret <<= 10;
		[[fallthrough]];
	case 'T': case 't':
		ret <<= 10;
		[[fallthrough]];
	case 'G': case 'g':
		ret <<= 10;
		[[fallthrough]];
	case 'M': case 'm':
		ret <<= 10;
		[[fallthrough]];
	case 'K': case 'k':
		ret <<= 10;
		endptr++;
		[[fallthrough]];
	default:
		break;
	}
	if (retptr)
		*retptr = endptr;
	return ret;
}

/* Is option one of the comma-separated items of str? */
bool parse_option_str(const char *str, const char *option)
{
	size_t len = strlen(option);

	while (*str) {
		if (!strncmp(str, option, len)) {
			str += len;
			if (!*str || *str == ',')
				return true;
		}
		while (*str && *str != ',')
			str++;
		if (*str == ',')
			str++;
	}
	return false;
}

/*
 * The early search works on the raw command line, which may not be
 * terminated: it never reads more than the command-line size, and any byte
 * up to and including the space separates words.
 */
static inline bool cmdline_space(char c)
{
	return (unsigned char)c <= ' ';
}

int cmdline_find_option_bool(const char *cmdline, const char *option)
{
	enum { st_wordstart, st_wordcmp, st_wordskip } state = st_wordstart;
	const char *opptr = nullptr;
	int pos = 0, wstart = 0;

	if (!cmdline)
		return -1;
	while (pos < COMMAND_LINE_SIZE) {
		char c = *cmdline++;
		pos++;

		switch (state) {
		case st_wordstart:
			if (!c)
				return 0;
			if (cmdline_space(c))
				break;
			state = st_wordcmp;
			opptr = option;
			wstart = pos;
			[[fallthrough]];
		case st_wordcmp:
			if (!*opptr) {
				/* The whole option matched; so must the word. */
				if (!c || cmdline_space(c))
					return wstart;
			} else if (!c) {
				return 0;
			} else if (c == *opptr++) {
				break;
			}
			state = st_wordskip;
			[[fallthrough]];
		case st_wordskip:
			if (!c)
				return 0;
			if (cmdline_space(c))
				state = st_wordstart;
			break;
		}
	}
	return 0;
}

int cmdline_find_option(const char *cmdline, const char *option, char *buffer, int bufsize)
{
	enum { st_wordstart, st_wordcmp, st_wordskip, st_bufcpy } state = st_wordstart;
	const char *opptr = nullptr;
	char *bufptr = buffer;
	int pos = 0, len = -1;

	if (!cmdline)
		return -1;
	while (pos++ < COMMAND_LINE_SIZE) {
		char c = *cmdline++;
		if (!c)
			break;

		switch (state) {
		case st_wordstart:
			if (cmdline_space(c))
				break;
			state = st_wordcmp;
			opptr = option;
			[[fallthrough]];
		case st_wordcmp:
			if (c == '=' && !*opptr) {
				/* A later occurrence starts the copy afresh. */
				len = 0;
				bufptr = buffer;
				state = st_bufcpy;
				break;
			} else if (*opptr && c == *opptr) {
				opptr++;
				break;
			}
			state = st_wordskip;
			[[fallthrough]];
		case st_wordskip:
			if (cmdline_space(c))
				state = st_wordstart;
			break;
		case st_bufcpy:
			if (cmdline_space(c)) {
				state = st_wordstart;
			} else if (++len < bufsize) {
				*bufptr++ = c;
			}
			break;
		}
	}
	if (bufsize > 0)
		*bufptr = '\0';
	return len;
}
