// SPDX-License-Identifier: GPL-2.0
/*
 * Text forms of bitmaps, as read from and written to users: comma-separated
 * 32-bit hexadecimal words, most significant first ("ff,00000001"), and
 * lists of decimal ranges with optional strides ("0-3,8-15:2/4,N").
 */
#include <tarvo/bitmap.h>
#include <tarvo/ctype.h>
#include <tarvo/err.h>
#include <tarvo/errno.h>
#include <tarvo/hex.h>
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>

namespace {

constexpr unsigned long TEXT_PAGE_SIZE = 4096;

/* A user buffer copied into a NUL-terminated kernel string. */
char *copy_user_text(const char __user *ubuf, unsigned int ulen)
{
	char *buf = (char *)kmalloc((size_t)ulen + 1, GFP_KERNEL);
	if (!buf)
		return (char *)ERR_PTR(-ENOMEM);
	if (copy_from_user(buf, ubuf, ulen)) {
		kfree(buf);
		return (char *)ERR_PTR(-EFAULT);
	}
	buf[ulen] = '\0';
	return buf;
}

/* One item of a range list: bits start..end, in groups of group_len bits
 * of which the first off are set. */
struct region {
	unsigned int start;
	unsigned int off;
	unsigned int group_len;
	unsigned int end;
	unsigned int nbits;
};

void bitmap_set_region(const struct region *r, unsigned long *bitmap)
{
	/* 64-bit steps: a group length near 2^32 must end the walk, not wrap
	 * round and set bits below start. */
	for (u64 start = r->start; start <= r->end; start += r->group_len)
		bitmap_set(bitmap, (unsigned int)start, min((u64)r->end - start + 1, (u64)r->off));
}

int bitmap_check_region(const struct region *r)
{
	if (r->start > r->end || r->group_len == 0 || r->off > r->group_len)
		return -EINVAL;
	if (r->end >= r->nbits)
		return -ERANGE;
	return 0;
}

/* A decimal number, or N for the last bit. */
const char *bitmap_getnum(const char *str, unsigned int *num, unsigned int lastbit)
{
	u64 n = 0;
	bool overflow = false;
	const char *p = str;

	if (str[0] == 'N') {
		*num = lastbit;
		return str + 1;
	}
	for (; *p >= '0' && *p <= '9'; p++) {
		if (overflow)
			continue;
		n = n * 10 + (*p - '0');
		if (n > U32_MAX)
			overflow = true;
	}
	if (p == str)
		return (const char *)ERR_PTR(-EINVAL);
	if (overflow)
		return (const char *)ERR_PTR(-EOVERFLOW);
	*num = (unsigned int)n;
	return p;
}

inline bool end_of_str(char c) { return c == '\0' || c == '\n'; }
inline bool __end_of_region(char c) { return isspace(c) || c == ','; }
inline bool end_of_region(char c) { return __end_of_region(c) || end_of_str(c); }

/* The start of the next region, or NULL at the end of the list. */
const char *bitmap_find_region(const char *str)
{
	while (__end_of_region(*str))
		str++;
	return end_of_str(*str) ? nullptr : str;
}

/* Parses one region into r; returns where the next may start (NULL at the end). */
const char *bitmap_parse_region(const char *str, struct region *r)
{
	unsigned int lastbit = r->nbits - 1;

	if (!strncasecmp(str, "all", 3)) {
		r->start = 0;
		r->end = lastbit;
		str += 3;
		goto check_pattern;
	}

	str = bitmap_getnum(str, &r->start, lastbit);
	if (IS_ERR(str))
		return str;

	if (end_of_region(*str))
		goto no_end;

	/* A single number may take a pattern as well: A:U/G is A-A:U/G. */
	if (*str == ':') {
		r->end = r->start;
		goto check_pattern;
	}

	if (*str != '-')
		return (const char *)ERR_PTR(-EINVAL);

	str = bitmap_getnum(str + 1, &r->end, lastbit);
	if (IS_ERR(str))
		return str;

check_pattern:
	if (end_of_region(*str))
		goto no_pattern;

	if (*str != ':')
		return (const char *)ERR_PTR(-EINVAL);

	str = bitmap_getnum(str + 1, &r->off, lastbit);
	if (IS_ERR(str))
		return str;

	if (*str != '/')
		return (const char *)ERR_PTR(-EINVAL);

	return bitmap_getnum(str + 1, &r->group_len, lastbit);

no_end:
	r->end = r->start;
no_pattern:
	r->off = r->end + 1;
	r->group_len = r->end + 1;

	return end_of_str(*str) ? nullptr : str;
}

/* Stores one 32-bit group of the hexadecimal form. */
void bitmap_set_u32(unsigned long *map, unsigned int chunk, u32 val)
{
	unsigned int shift = (chunk % 2) * 32;
	unsigned long *w = &map[chunk / 2];

	*w = (*w & ~(0xffffffffUL << shift)) | ((unsigned long)val << shift);
}

/*
 * Reads one group of up to eight hexadecimal digits backwards, ending at
 * text[*end]; leaves *end just before the group.
 */
int bitmap_get_x32_reverse(const char *text, long *end, u32 *num)
{
	u32 ret = 0;

	for (int i = 0; i < 32; i += 4) {
		int c = hex_to_bin(text[(*end)--]);
		if (c < 0)
			return -EINVAL;
		ret |= (u32)c << i;
		if (*end < 0 || __end_of_region(text[*end]))
			goto out;
	}
	/*
	 * Eight digits read and the group goes on: a ninth digit overflows
	 * the word, anything else is not part of a number at all.
	 */
	if (hex_to_bin(text[*end]) >= 0)
		return -EOVERFLOW;
	return -EINVAL;
out:
	*num = ret;
	return 0;
}

int bitmap_print_to_buf_fmt(bool list, char *buf, const unsigned long *maskp, int nmaskbits, loff_t off,
			    size_t count)
{
	const char *fmt = list ? "%*pbl\n" : "%*pb\n";
	char *data;
	size_t available;
	int ret;

	data = kasprintf(GFP_KERNEL, fmt, nmaskbits, maskp);
	if (!data)
		return -ENOMEM;

	/* The window counts the terminating NUL as part of the text. */
	available = strlen(data) + 1;
	if (off < 0)
		ret = -EINVAL;
	else if ((u64)off >= available || !count)
		ret = 0;
	else {
		count = min(count, available - (size_t)off);
		memcpy(buf, data + off, count);
		ret = count;
	}
	kfree(data);
	return ret;
}

} // namespace

extern "C" {

int bitmap_parselist(const char *buf, unsigned long *maskp, int nmaskbits)
{
	struct region r;
	long ret;

	r.nbits = nmaskbits;
	bitmap_zero(maskp, r.nbits);

	while (buf) {
		buf = bitmap_find_region(buf);
		if (buf == nullptr)
			return 0;

		buf = bitmap_parse_region(buf, &r);
		if (IS_ERR(buf))
			return PTR_ERR(buf);

		ret = bitmap_check_region(&r);
		if (ret)
			return ret;

		bitmap_set_region(&r, maskp);
	}

	return 0;
}

int bitmap_parselist_user(const char __user *ubuf, unsigned int ulen, unsigned long *maskp, int nmaskbits)
{
	char *buf;
	int ret;

	buf = copy_user_text(ubuf, ulen);
	if (IS_ERR(buf))
		return PTR_ERR(buf);

	ret = bitmap_parselist(buf, maskp, nmaskbits);

	kfree(buf);
	return ret;
}

int bitmap_parse(const char *start, unsigned int buflen, unsigned long *maskp, int nmaskbits)
{
	/* Read backwards from the last character before any newline. */
	long end = strnchrnul(start, buflen, '\n') - start - 1;
	int chunks = BITS_TO_U32(nmaskbits);
	int unset_bit;

	for (unsigned int chunk = 0;; chunk++) {
		while (end >= 0 && __end_of_region(start[end]))
			end--;
		if (end < 0)
			break;

		if (!chunks--)
			return -EOVERFLOW;

		u32 val;
		int err = bitmap_get_x32_reverse(start, &end, &val);
		if (err)
			return err;
		bitmap_set_u32(maskp, chunk, val);
	}

	unset_bit = (BITS_TO_U32(nmaskbits) - chunks) * 32;
	if (unset_bit < nmaskbits) {
		bitmap_clear(maskp, unset_bit, nmaskbits - unset_bit);
		return 0;
	}

	if (find_next_bit(maskp, unset_bit, nmaskbits) != (unsigned long)unset_bit)
		return -EOVERFLOW;

	return 0;
}

int bitmap_parse_user(const char __user *ubuf, unsigned int ulen, unsigned long *maskp, int nmaskbits)
{
	char *buf;
	int ret;

	buf = copy_user_text(ubuf, ulen);
	if (IS_ERR(buf))
		return PTR_ERR(buf);

	ret = bitmap_parse(buf, UINT_MAX, maskp, nmaskbits);

	kfree(buf);
	return ret;
}

int bitmap_print_to_pagebuf(bool list, char *buf, const unsigned long *maskp, int nmaskbits)
{
	/* Up to the end of the page buf lies in. */
	size_t len = TEXT_PAGE_SIZE - ((unsigned long)buf & (TEXT_PAGE_SIZE - 1));

	return list ? scnprintf(buf, len, "%*pbl\n", nmaskbits, maskp)
		    : scnprintf(buf, len, "%*pb\n", nmaskbits, maskp);
}

int bitmap_print_to_buf(bool list, char *buf, const unsigned long *maskp, int nmaskbits, loff_t off,
			size_t count)
{
	return bitmap_print_to_buf_fmt(list, buf, maskp, nmaskbits, off, count);
}

int bitmap_print_bitmask_to_buf(char *buf, const unsigned long *maskp, int nmaskbits, loff_t off, size_t count)
{
	return bitmap_print_to_buf_fmt(false, buf, maskp, nmaskbits, off, count);
}

int bitmap_print_list_to_buf(char *buf, const unsigned long *maskp, int nmaskbits, loff_t off, size_t count)
{
	return bitmap_print_to_buf_fmt(true, buf, maskp, nmaskbits, off, count);
}

} // extern "C"
