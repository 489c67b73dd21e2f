// SPDX-License-Identifier: GPL-2.0
/* Converting text to integers: the strict kstrto family and the lenient
 * simple_strto family. */
#include <tarvo/kernel.h>
#include <tarvo/kstrtox.h>
#include <tarvo/ctype.h>

#define KSTRTOX_OVERFLOW (1U << 31)

static const char *_parse_integer_fixup_radix(const char *s, unsigned int *base)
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

/* Parse digits up to max_chars; returns the count, with the overflow bit
 * set when the value did not fit. */
static unsigned int _parse_integer_limit(const char *s, unsigned int base, unsigned long long *p, size_t max_chars)
{
	unsigned long long res = 0;
	unsigned int rv = 0;
	while (max_chars--) {
		unsigned int c = *s, lc = c | 0x20, val;
		if ('0' <= c && c <= '9')
			val = c - '0';
		else if ('a' <= lc && lc <= 'f')
			val = lc - 'a' + 10;
		else
			break;
		if (val >= base)
			break;
		if (__builtin_mul_overflow(res, (unsigned long long)base, &res) ||
		    __builtin_add_overflow(res, (unsigned long long)val, &res))
			rv |= KSTRTOX_OVERFLOW;
		s++;
		rv++;
	}
	*p = res;
	return rv;
}

static int _kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	unsigned long long _res;
	unsigned int rv;
	s = _parse_integer_fixup_radix(s, &base);
	rv = _parse_integer_limit(s, base, &_res, ~(size_t)0);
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

int kstrtoul(const char *s, unsigned int base, unsigned long *res)
{
	unsigned long long tmp;
	int rv = kstrtoull(s, base, &tmp);
	if (rv < 0)
		return rv;
	*res = tmp;
	return 0;
}

int kstrtol(const char *s, unsigned int base, long *res)
{
	long long tmp;
	int rv = kstrtoll(s, base, &tmp);
	if (rv < 0)
		return rv;
	*res = tmp;
	return 0;
}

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
		}
		break;
	}
	return -EINVAL;
}

unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base)
{
	unsigned long long result;
	cp = _parse_integer_fixup_radix(cp, &base);
	unsigned int rv = _parse_integer_limit(cp, base, &result, ~(size_t)0);
	cp += (rv & ~KSTRTOX_OVERFLOW);
	if (endp)
		*endp = (char *)cp;
	return result;
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoull(cp, endp, base);
}

long long simple_strtoll(const char *cp, char **endp, unsigned int base)
{
	if (*cp == '-')
		return -(long long)simple_strtoull(cp + 1, endp, base);
	return simple_strtoull(cp, endp, base);
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoll(cp, endp, base);
}
