// SPDX-License-Identifier: GPL-2.0
/*
 * String and memory functions in their portable form.
 *
 * The bulk routines (memcpy, memmove, memset) are weak: an architecture
 * that has its own tuned versions links them in their place. The scans
 * that profit from it work eight bytes at a time on this little-endian
 * machine.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/ctype.h>

/* A read that does not cross a 4 KiB boundary cannot cross a page boundary,
 * whatever the page size. */
#define WORD_PAGE_SIZE 4096UL

#define REPEAT_BYTE(x) ((~0ULL / 0xff) * (x))
#define ONE_BITS REPEAT_BYTE(0x01)
#define HIGH_BITS REPEAT_BYTE(0x80)

static inline u64 load_word(const void *p)
{
	u64 v;
	__builtin_memcpy(&v, p, sizeof(v));
	return v;
}

static inline void store_word(void *p, u64 v)
{
	__builtin_memcpy(p, &v, sizeof(v));
}

/*
 * A word read that may run past the end of the string it belongs to (never
 * past the page the string is on). The bytes beyond the string belong to
 * nobody we care about, so the memory checker must not look at them either.
 */
__attribute__((no_sanitize_address))
static u64 load_word_past_end(const void *p)
{
	u64 v;
	__builtin_memcpy(&v, p, sizeof(v));
	return v;
}

/* Non-zero exactly when w holds a zero byte; the lowest set bit marks the
 * first zero byte (bits above it may be false positives). */
static inline u64 zero_bytes(u64 w)
{
	return (w - ONE_BITS) & ~w & HIGH_BITS;
}

static inline unsigned int first_zero_byte(u64 mask)
{
	return __builtin_ctzll(mask) >> 3;
}

static inline bool word_within_page(const void *p)
{
	return ((unsigned long)p & (WORD_PAGE_SIZE - 1)) <= WORD_PAGE_SIZE - sizeof(u64);
}

/* The image links the processor-tuned versions of arch/x86/lib. */
#ifdef TARVO_HOSTED
__weak void *memset(void *s, int c, size_t n)
{
	unsigned char *p = (unsigned char *)s;
	u64 pattern = REPEAT_BYTE((u8)c);

	while (n >= 32) {
		store_word(p, pattern);
		store_word(p + 8, pattern);
		store_word(p + 16, pattern);
		store_word(p + 24, pattern);
		p += 32;
		n -= 32;
	}
	while (n >= 8) {
		store_word(p, pattern);
		p += 8;
		n -= 8;
	}
	while (n--)
		*p++ = (unsigned char)c;
	return s;
}

/* Forward copy; also right for overlapping areas with dest below src,
 * because each block is loaded in full before it is stored. */
static void copy_forward(unsigned char *d, const unsigned char *s, size_t n)
{
	while (n >= 32) {
		u64 a = load_word(s), b = load_word(s + 8), c = load_word(s + 16), e = load_word(s + 24);
		store_word(d, a);
		store_word(d + 8, b);
		store_word(d + 16, c);
		store_word(d + 24, e);
		d += 32;
		s += 32;
		n -= 32;
	}
	while (n >= 8) {
		store_word(d, load_word(s));
		d += 8;
		s += 8;
		n -= 8;
	}
	while (n--)
		*d++ = *s++;
}

__weak void *memcpy(void *dest, const void *src, size_t n)
{
	copy_forward((unsigned char *)dest, (const unsigned char *)src, n);
	return dest;
}

__weak void *memmove(void *dest, const void *src, size_t n)
{
	unsigned char *d = (unsigned char *)dest;
	const unsigned char *s = (const unsigned char *)src;

	if (d <= s || d >= s + n) {
		copy_forward(d, s, n);
		return dest;
	}
	d += n;
	s += n;
	while (n >= 8) {
		d -= 8;
		s -= 8;
		store_word(d, load_word(s));
		n -= 8;
	}
	while (n--)
		*--d = *--s;
	return dest;
}
#endif

int memcmp(const void *cs, const void *ct, size_t count)
{
	const unsigned char *a = (const unsigned char *)cs, *b = (const unsigned char *)ct;

	while (count > 7) {
		if (load_word(a) != load_word(b))
			break;
		a += 8;
		b += 8;
		count -= 8;
	}
	for (; count; count--, a++, b++)
		if (*a != *b)
			return (int)*a - (int)*b;
	return 0;
}

int bcmp(const void *a, const void *b, size_t count)
{
	return memcmp(a, b, count);
}

void *memchr(const void *s, int c, size_t n)
{
	const unsigned char *p = (const unsigned char *)s;
	u64 pattern = REPEAT_BYTE((u8)c);

	while (n >= 16) {
		if (zero_bytes(load_word(p) ^ pattern) | zero_bytes(load_word(p + 8) ^ pattern))
			break;
		p += 16;
		n -= 16;
	}
	while (n >= 8) {
		if (zero_bytes(load_word(p) ^ pattern))
			break;
		p += 8;
		n -= 8;
	}
	for (; n; n--, p++)
		if (*p == (unsigned char)c)
			return (void *)p;
	return nullptr;
}

void *memscan(void *addr, int c, size_t size)
{
	unsigned char *p = (unsigned char *)addr;

	while (size) {
		if (*p == (unsigned char)c)
			return (void *)p;
		p++;
		size--;
	}
	return (void *)p;
}

static void *check_bytes8(const u8 *start, u8 value, unsigned int bytes)
{
	while (bytes) {
		if (*start != value)
			return (void *)start;
		start++;
		bytes--;
	}
	return nullptr;
}

void *memchr_inv(const void *start, int c, size_t bytes)
{
	u8 value = (u8)c;
	const u8 *p = (const u8 *)start;

	if (bytes <= 16)
		return check_bytes8(p, value, (unsigned int)bytes);

	u64 pattern = REPEAT_BYTE(value);
	unsigned int prefix = (unsigned long)p % 8;
	if (prefix) {
		prefix = 8 - prefix;
		if (void *r = check_bytes8(p, value, prefix))
			return r;
		p += prefix;
		bytes -= prefix;
	}
	for (size_t words = bytes / 8; words; words--, p += 8)
		if (load_word(p) != pattern)
			return check_bytes8(p, value, 8);
	return check_bytes8(p, value, (unsigned int)(bytes % 8));
}

size_t strlen(const char *s)
{
	const char *p = s;

	while ((unsigned long)p & 7) {
		if (!*p)
			return p - s;
		p++;
	}
	/* Aligned words never cross a page, so reading past the NUL is safe. */
	while (!zero_bytes(load_word_past_end(p)))
		p += 8;
	while (*p)
		p++;
	return p - s;
}

size_t strnlen(const char *s, size_t count)
{
	const char *sc = s;

	while (count-- && *sc)
		sc++;
	return sc - s;
}

/*
 * Whole words are compared while neither read crosses a page; the first
 * word that differs or holds a NUL is finished byte by byte, which is
 * bound to end within its eight bytes.
 */
int strcmp(const char *cs, const char *ct)
{
	for (;;) {
		if (word_within_page(cs) && word_within_page(ct)) {
			u64 a = load_word_past_end(cs);
			if (a == load_word_past_end(ct) && !zero_bytes(a)) {
				cs += sizeof(u64);
				ct += sizeof(u64);
				continue;
			}
		}
		unsigned char c1 = *cs++;
		unsigned char c2 = *ct++;
		if (c1 != c2)
			return c1 < c2 ? -1 : 1;
		if (!c1)
			return 0;
	}
}

int strncmp(const char *cs, const char *ct, size_t count)
{
	unsigned char c1, c2;

	while (count--) {
		c1 = *cs++;
		c2 = *ct++;
		if (c1 != c2)
			return c1 < c2 ? -1 : 1;
		if (!c1)
			break;
	}
	return 0;
}

int strncasecmp(const char *s1, const char *s2, size_t len)
{
	unsigned char c1, c2;

	if (!len)
		return 0;
	do {
		c1 = *s1++;
		c2 = *s2++;
		if (!c1 || !c2)
			break;
		if (c1 == c2)
			continue;
		c1 = tolower(c1);
		c2 = tolower(c2);
		if (c1 != c2)
			break;
	} while (--len);
	return (int)c1 - (int)c2;
}

int strcasecmp(const char *s1, const char *s2)
{
	int c1, c2;

	do {
		c1 = tolower(*s1++);
		c2 = tolower(*s2++);
	} while (c1 == c2 && c1 != 0);
	return c1 - c2;
}

char *strcpy(char *dest, const char *src)
{
	char *tmp = dest;

	while ((*dest++ = *src++) != '\0')
		;
	return tmp;
}

char *stpcpy(char *dest, const char *src)
{
	while ((*dest++ = *src++) != '\0')
		;
	return dest - 1;
}

char *strncpy(char *dest, const char *src, size_t count)
{
	char *tmp = dest;

	while (count) {
		if ((*tmp = *src) != 0)
			src++;
		tmp++;
		count--;
	}
	return dest;
}

size_t strlcpy(char *dest, const char *src, size_t size)
{
	size_t ret = strlen(src);

	if (size) {
		size_t len = (ret >= size) ? size - 1 : ret;
		memcpy(dest, src, len);
		dest[len] = '\0';
	}
	return ret;
}

/*
 * Copy a string into a buffer of count bytes: the length copied, or -E2BIG
 * when it did not fit (the buffer then holds the first count - 1 bytes and
 * a NUL). Whole words are moved while both the destination has room for
 * them and the source word lies inside one page; the word holding the NUL
 * is stored with the bytes after the NUL cleared.
 */
ssize_t strscpy(char *dest, const char *src, size_t count)
{
	size_t res = 0;

	if (count == 0 || WARN_ON_ONCE(count > INT_MAX))
		return -E2BIG;

	while (res < count) {
		if (count - res >= sizeof(u64) && word_within_page(src + res)) {
			u64 c = load_word_past_end(src + res);
			u64 z = zero_bytes(c);
			if (z) {
				unsigned int idx = first_zero_byte(z);
				store_word(dest + res, c & ((1ULL << (idx * 8)) - 1));
				return res + idx;
			}
			store_word(dest + res, c);
			res += sizeof(u64);
			continue;
		}
		char c = src[res];
		dest[res] = c;
		if (!c)
			return res;
		res++;
	}
	dest[res - 1] = '\0';
	return -E2BIG;
}

ssize_t strscpy_pad(char *dest, const char *src, size_t count)
{
	ssize_t written = strscpy(dest, src, count);

	if (written < 0 || (size_t)written == count - 1)
		return written;
	memset(dest + written + 1, 0, count - written - 1);
	return written;
}

void memcpy_and_pad(void *dest, size_t dest_len, const void *src, size_t count, int pad)
{
	if (dest_len > count) {
		memcpy(dest, src, count);
		memset((char *)dest + count, pad, dest_len - count);
	} else {
		memcpy(dest, src, dest_len);
	}
}

char *strcat(char *dest, const char *src)
{
	char *tmp = dest;

	while (*dest)
		dest++;
	while ((*dest++ = *src++) != '\0')
		;
	return tmp;
}

char *strncat(char *dest, const char *src, size_t count)
{
	char *tmp = dest;

	if (count) {
		while (*dest)
			dest++;
		while ((*dest++ = *src++) != 0) {
			if (--count == 0) {
				*dest = '\0';
				break;
			}
		}
	}
	return tmp;
}

size_t strlcat(char *dest, const char *src, size_t count)
{
	size_t dsize = strlen(dest);
	size_t len = strlen(src);
	size_t res = dsize + len;

	/* A destination that already fills the buffer is a caller bug; leave
	 * the buffer alone rather than write past it. */
	if (dsize >= count)
		return count + len;
	dest += dsize;
	count -= dsize;
	if (len >= count)
		len = count - 1;
	memcpy(dest, src, len);
	dest[len] = 0;
	return res;
}

char *strchr(const char *s, int c)
{
	for (; *s != (char)c; ++s)
		if (*s == '\0')
			return nullptr;
	return (char *)s;
}

char *strchrnul(const char *s, int c)
{
	while (*s && *s != (char)c)
		s++;
	return (char *)s;
}

char *strnchr(const char *s, size_t count, int c)
{
	while (count--) {
		if (*s == (char)c)
			return (char *)s;
		if (*s++ == '\0')
			break;
	}
	return nullptr;
}

char *strnchrnul(const char *s, size_t count, int c)
{
	while (count-- && *s && *s != (char)c)
		s++;
	return (char *)s;
}

char *strrchr(const char *s, int c)
{
	const char *last = nullptr;

	do {
		if (*s == (char)c)
			last = s;
	} while (*s++);
	return (char *)last;
}

char *strpbrk(const char *cs, const char *ct)
{
	for (const char *sc1 = cs; *sc1 != '\0'; ++sc1)
		for (const char *sc2 = ct; *sc2 != '\0'; ++sc2)
			if (*sc1 == *sc2)
				return (char *)sc1;
	return nullptr;
}

size_t strspn(const char *s, const char *accept)
{
	const char *p;

	for (p = s; *p != '\0'; ++p)
		if (!strchr(accept, *p))
			break;
	return p - s;
}

size_t strcspn(const char *s, const char *reject)
{
	const char *p;

	for (p = s; *p != '\0'; ++p)
		if (strchr(reject, *p))
			break;
	return p - s;
}

char *strstr(const char *s1, const char *s2)
{
	size_t l2 = strlen(s2);

	if (!l2)
		return (char *)s1;
	size_t l1 = strlen(s1);
	while (l1 >= l2) {
		l1--;
		if (!memcmp(s1, s2, l2))
			return (char *)s1;
		s1++;
	}
	return nullptr;
}

char *strnstr(const char *s1, const char *s2, size_t len)
{
	size_t l2 = strlen(s2);

	if (!l2)
		return (char *)s1;
	while (len >= l2) {
		len--;
		if (!memcmp(s1, s2, l2))
			return (char *)s1;
		s1++;
	}
	return nullptr;
}

char *strsep(char **s, const char *ct)
{
	char *sbegin = *s;

	if (sbegin == nullptr)
		return nullptr;
	char *end = strpbrk(sbegin, ct);
	if (end)
		*end++ = '\0';
	*s = end;
	return sbegin;
}

char *strreplace(char *s, char old_c, char new_c)
{
	for (; *s; ++s)
		if (*s == old_c)
			*s = new_c;
	return s;
}

char *skip_spaces(const char *str)
{
	while (isspace(*str))
		++str;
	return (char *)str;
}

char *strim(char *s)
{
	size_t size = strlen(s);

	if (!size)
		return s;
	char *end = s + size - 1;
	while (end >= s && isspace(*end))
		end--;
	*(end + 1) = '\0';
	return skip_spaces(s);
}

bool sysfs_streq(const char *s1, const char *s2)
{
	while (*s1 && *s1 == *s2) {
		s1++;
		s2++;
	}
	if (*s1 == *s2)
		return true;
	if (!*s1 && *s2 == '\n' && !s2[1])
		return true;
	if (*s1 == '\n' && !s1[1] && !*s2)
		return true;
	return false;
}

int match_string(const char *const *array, size_t n, const char *string)
{
	for (size_t index = 0; index < n; index++) {
		const char *item = array[index];
		if (!item)
			break;
		if (!strcmp(item, string))
			return (int)index;
	}
	return -EINVAL;
}

int __sysfs_match_string(const char *const *array, size_t n, const char *str)
{
	for (size_t index = 0; index < n; index++) {
		const char *item = array[index];
		if (!item)
			break;
		if (sysfs_streq(item, str))
			return (int)index;
	}
	return -EINVAL;
}
