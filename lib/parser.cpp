// SPDX-License-Identifier: GPL-2.0
/*
 * Matching option words (mount options, driver options) against tables of
 * patterns, converting what the patterns captured, and simple wildcards.
 */
#include <tarvo/kernel.h>
#include <tarvo/ctype.h>
#include <tarvo/kstrtox.h>
#include <tarvo/parser.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>

/*
 * Does the whole of s match pattern p? Literal text must be equal; %s
 * takes the rest (or at most a width) of the string, %d %u %o %x a number,
 * %% a percent sign. Captures go to args.
 */
static bool match_one(char *s, const char *p, substring_t args[])
{
	int argc = 0;

	if (!p)
		return true;

	for (;;) {
		long len = -1;
		const char *meta = strchr(p, '%');

		if (!meta)
			return strcmp(p, s) == 0;
		if (strncmp(p, s, meta - p))
			return false;
		s += meta - p;
		p = meta + 1;

		if (isdigit(*p)) {
			len = (long)simple_strtoul(p, (char **)&p, 10);
		} else if (*p == '%') {
			if (*s++ != '%')
				return false;
			p++;
			continue;
		}

		if (argc >= MAX_OPT_ARGS)
			return false;

		args[argc].from = s;
		switch (*p++) {
		case 's': {
			size_t str_len = strlen(s);

			if (str_len == 0)
				return false;
			if (len < 0 || (size_t)len > str_len)
				len = (long)str_len;
			args[argc].to = s + len;
			break;
		}
		case 'd':
			simple_strtol(s, &args[argc].to, 0);
			goto num;
		case 'u':
			simple_strtoul(s, &args[argc].to, 0);
			goto num;
		case 'o':
			simple_strtoul(s, &args[argc].to, 8);
			goto num;
		case 'x':
			simple_strtoul(s, &args[argc].to, 16);
		num:
			if (args[argc].to == args[argc].from)
				return false;
			break;
		default:
			return false;
		}
		s = args[argc].to;
		argc++;
	}
}

/* The token of the first entry that matches; the table's last entry (NULL
 * pattern) always does. */
int match_token(char *s, const match_table_t table, substring_t args[])
{
	const struct match_token *p;

	for (p = table; !match_one(s, p->pattern, args); p++)
		;
	return p->token;
}

char *match_strdup(const substring_t *s)
{
	size_t len = s->to - s->from;
	char *buf = (char *)kmalloc(len + 1, GFP_KERNEL);

	if (!buf)
		return nullptr;
	memcpy(buf, s->from, len);
	buf[len] = '\0';
	return buf;
}

size_t match_strlcpy(char *dest, const substring_t *src, size_t size)
{
	size_t ret = src->to - src->from;

	if (size) {
		size_t len = ret >= size ? size - 1 : ret;
		memcpy(dest, src->from, len);
		dest[len] = '\0';
	}
	return ret;
}

/* Leading number of the capture in the given base; the rest is ignored. */
static int match_number(substring_t *s, int *result, int base)
{
	char *buf = match_strdup(s);
	char *endp;
	int ret = 0;

	if (!buf)
		return -ENOMEM;
	long val = simple_strtol(buf, &endp, base);
	if (endp == buf)
		ret = -EINVAL;
	else if (val < (long)INT_MIN || val > (long)INT_MAX)
		ret = -ERANGE;
	else
		*result = (int)val;
	kfree(buf);
	return ret;
}

int match_int(substring_t *s, int *result)
{
	return match_number(s, result, 0);
}

int match_octal(substring_t *s, int *result)
{
	return match_number(s, result, 8);
}

int match_hex(substring_t *s, int *result)
{
	return match_number(s, result, 16);
}

int match_uint(substring_t *s, unsigned int *result)
{
	char *buf = match_strdup(s);

	if (!buf)
		return -ENOMEM;
	int ret = kstrtouint(buf, 10, result);
	kfree(buf);
	return ret;
}

int match_u64(substring_t *s, u64 *result)
{
	char *buf = match_strdup(s);
	unsigned long long val;

	if (!buf)
		return -ENOMEM;
	int ret = kstrtoull(buf, 0, &val);
	if (!ret)
		*result = val;
	kfree(buf);
	return ret;
}

/* "*" is any run, "?" any one character. */
bool match_wildcard(const char *pattern, const char *str)
{
	const char *s = str;
	const char *p = pattern;
	bool star = false;

	while (*s) {
		switch (*p) {
		case '?':
			s++;
			p++;
			break;
		case '*':
			star = true;
			str = s;
			if (!*++p)
				return true;
			pattern = p;
			break;
		default:
			if (*s == *p) {
				s++;
				p++;
			} else {
				if (!star)
					return false;
				str++;
				s = str;
				p = pattern;
			}
			break;
		}
	}
	if (*p == '*')
		++p;
	return !*p;
}
