// SPDX-License-Identifier: GPL-2.0
/*
 * Converting text to integers.
 *
 * The strict kstrto* family takes a whole string (one trailing newline
 * allowed, as sysfs writes carry one) and refuses anything out of range; the
 * lenient simple_strto* family reads a leading number and says where it
 * stopped. Both share one digit loop with explicit overflow detection.
 */
#include <tarvo/kernel.h>
#include <tarvo/kstrtox.h>
#include <tarvo/ctype.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>

const char *_parse_integer_fixup_radix(const char *s, unsigned int *base)
{
	if (*base == 0) {
		if (s[0] == '0') {
			if (_tolower(s[1]) == 'x' && isxdigit(s[2]))
				*base = 16;
			else
				*base = 8;
		} else {
			*base = 10;
		}
	}
	if (*base == 16 && s[0] == '0' && _tolower(s[1]) == 'x')
		s += 2;
	return s;
}

unsigned int _parse_integer_limit(const char *s, unsigned int base, unsigned long long *p, size_t max_chars)
{
	unsigned long long res = 0;
	unsigned int rv = 0;

	while (max_chars--) {
		unsigned int c = (unsigned char)*s;
		unsigned int lc = c | 0x20;
		unsigned int val;

		if ('0' <= c && c <= '9')
			val = c - '0';
		else if ('a' <= lc && lc <= 'f')
			val = lc - 'a' + 10;
		else
			break;
		if (val >= base)
			break;
		/* Below 2^60 no base up to 16 can overflow; the division is
		 * only paid for near the top. */
		if (unlikely(res & (~0ULL << 60))) {
			if (res > (ULLONG_MAX - val) / base)
				rv |= KSTRTOX_OVERFLOW;
		}
		res = res * base + val;
		rv++;
		s++;
	}
	*p = res;
	return rv;
}

unsigned int _parse_integer(const char *s, unsigned int base, unsigned long long *p)
{
	return _parse_integer_limit(s, base, p, INT_MAX);
}

static int _kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	unsigned long long _res;
	unsigned int rv;

	s = _parse_integer_fixup_radix(s, &base);
	rv = _parse_integer(s, base, &_res);
	if (rv & KSTRTOX_OVERFLOW)
		return -ERANGE;
	if (rv == 0)
		return -EINVAL;
	s += rv;
	if (*s == '\n')
		s++;
	if (*s)
		return -EINVAL;
	*res = _res;
	return 0;
}

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	if (s[0] == '+')
		s++;
	return _kstrtoull(s, base, res);
}

int kstrtoll(const char *s, unsigned int base, long long *res)
{
	unsigned long long tmp;
	int rv;

	if (s[0] == '-') {
		rv = _kstrtoull(s + 1, base, &tmp);
		if (rv < 0)
			return rv;
		if ((long long)-tmp > 0)
			return -ERANGE;
		*res = -tmp;
	} else {
		rv = kstrtoull(s, base, &tmp);
		if (rv < 0)
			return rv;
		if ((long long)tmp < 0)
			return -ERANGE;
		*res = tmp;
	}
	return 0;
}

int _kstrtoul(const char *s, unsigned int base, unsigned long *res)
{
	unsigned long long tmp;
	int rv = kstrtoull(s, base, &tmp);

	if (rv < 0)
		return rv;
	*res = tmp;
	return 0;
}

int _kstrtol(const char *s, unsigned int base, long *res)
{
	long long tmp;
	int rv = kstrtoll(s, base, &tmp);

	if (rv < 0)
		return rv;
	*res = tmp;
	return 0;
}

int kstrtoul(const char *s, unsigned int base, unsigned long *res)
{
	return _kstrtoul(s, base, res);
}

int kstrtol(const char *s, unsigned int base, long *res)
{
	return _kstrtol(s, base, res);
}

/* Narrow types parse at 64 bits and keep only values that survive the
 * conversion. */
#define KSTRTO_NARROW(name, type, wide, wfn) \
	int name(const char *s, unsigned int base, type *res) \
	{ \
		wide tmp; \
		int rv = wfn(s, base, &tmp); \
		if (rv < 0) \
			return rv; \
		if (tmp != (wide)(type)tmp) \
			return -ERANGE; \
		*res = (type)tmp; \
		return 0; \
	}

KSTRTO_NARROW(kstrtouint, unsigned int, unsigned long long, kstrtoull)
KSTRTO_NARROW(kstrtoint, int, long long, kstrtoll)
KSTRTO_NARROW(kstrtou16, u16, unsigned long long, kstrtoull)
KSTRTO_NARROW(kstrtos16, s16, long long, kstrtoll)
KSTRTO_NARROW(kstrtou8, u8, unsigned long long, kstrtoull)
KSTRTO_NARROW(kstrtos8, s8, long long, kstrtoll)

/* Only the first one or two characters count: "yes", "on", "1", "true"... */
int kstrtobool(const char *s, bool *res)
{
	if (!s)
		return -EINVAL;
	switch (s[0]) {
	case 'y': case 'Y': case 't': case 'T': case '1':
		*res = true;
		return 0;
	case 'n': case 'N': case 'f': case 'F': case '0':
		*res = false;
		return 0;
	case 'o': case 'O':
		switch (s[1]) {
		case 'n': case 'N':
			*res = true;
			return 0;
		case 'f': case 'F':
			*res = false;
			return 0;
		default:
			break;
		}
		break;
	default:
		break;
	}
	return -EINVAL;
}

/*
 * Copy at most limit bytes of user text into a zeroed buffer of limit + 1
 * bytes; text beyond the limit is never looked at.
 */
static int copy_user_number(char *buf, size_t limit, const char __user *s, size_t count)
{
	count = min(count, limit);
	if (_copy_from_user(buf, s, count))
		return -EFAULT;
	buf[count] = '\0';
	return 0;
}

#define KSTRTO_FROM_USER(name, type, parser, limit) \
	int name(const char __user *s, size_t count, unsigned int base, type *res) \
	{ \
		char buf[(limit) + 1] = {}; \
		int rv = copy_user_number(buf, limit, s, count); \
		if (rv) \
			return rv; \
		return parser(buf, base, res); \
	}

KSTRTO_FROM_USER(kstrtoull_from_user, unsigned long long, kstrtoull, 66)
KSTRTO_FROM_USER(kstrtoll_from_user, long long, kstrtoll, 66)
KSTRTO_FROM_USER(kstrtoul_from_user, unsigned long, kstrtoul, 66)
KSTRTO_FROM_USER(kstrtol_from_user, long, kstrtol, 66)
KSTRTO_FROM_USER(kstrtouint_from_user, unsigned int, kstrtouint, 34)
KSTRTO_FROM_USER(kstrtoint_from_user, int, kstrtoint, 34)
KSTRTO_FROM_USER(kstrtou16_from_user, u16, kstrtou16, 18)
KSTRTO_FROM_USER(kstrtos16_from_user, s16, kstrtos16, 18)
KSTRTO_FROM_USER(kstrtou8_from_user, u8, kstrtou8, 10)
KSTRTO_FROM_USER(kstrtos8_from_user, s8, kstrtos8, 10)

int kstrtobool_from_user(const char __user *s, size_t count, bool *res)
{
	char buf[4] = {};
	int rv = copy_user_number(buf, 3, s, count);

	if (rv)
		return rv;
	return kstrtobool(buf, res);
}

unsigned long long simple_strntoull(const char *startp, size_t max_chars, char **endp, unsigned int base)
{
	const char *cp = _parse_integer_fixup_radix(startp, &base);
	size_t prefix_chars = cp - startp;
	unsigned long long result = 0;

	if (prefix_chars < max_chars) {
		unsigned int rv = _parse_integer_limit(cp, base, &result, max_chars - prefix_chars);
		/* Overflow is not the lenient parser's business: the value wraps. */
		cp += rv & ~KSTRTOX_OVERFLOW;
	} else {
		cp = startp + max_chars;
	}
	if (endp)
		*endp = (char *)cp;
	return result;
}

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base)
{
	return simple_strntoull(cp, INT_MAX, endp, base);
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoull(cp, endp, base);
}

long long simple_strtoll(const char *cp, char **endp, unsigned int base)
{
	/* Negated as unsigned: the lenient parse wraps, and 2^63 must not overflow a signed negation. */
	if (*cp == '-')
		return (long long)(0ULL - simple_strntoull(cp + 1, INT_MAX - 1, endp, base));
	return simple_strntoull(cp, INT_MAX, endp, base);
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoll(cp, endp, base);
}
