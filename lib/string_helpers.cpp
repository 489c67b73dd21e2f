// SPDX-License-Identifier: GPL-2.0
/*
 * Turning raw data into text fit for logs and pseudo files and back:
 * human-readable sizes, C-style escaping and unescaping, quotable copies,
 * numbered name arrays and integer lists written by users.
 */
#include <tarvo/kernel.h>
#include <tarvo/ctype.h>
#include <tarvo/hex.h>
#include <tarvo/moduleparam.h>
#include <tarvo/slab.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>
#include <tarvo/string_helpers.h>

/* Services of other subsystems that are not linked into every build. */
extern "C" __weak int get_cmdline(struct task_struct *task, char *buffer, int buflen);
extern "C" __weak char *file_path(struct file *file, char *buf, int buflen);
extern "C" __weak void *memdup_user_nul(const void __user *src, size_t len);
extern "C" __weak void *__devres_alloc_node(void (*release)(struct device *dev, void *res), size_t size,
					     gfp_t gfp, int nid, const char *name);
extern "C" __weak void devres_add(struct device *dev, void *res);
extern "C" __weak void devres_free(void *res);

#define HELPER_PAGE_SIZE 4096
#define HELPER_PATH_MAX 4096

/* Three significant digits: "512 B", "1.50 KiB", "3.00 GB". */
void string_get_size(u64 size, u64 blk_size, enum string_size_units units, char *buf, int len)
{
	static const char *const units_10[] = { "B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB" };
	static const char *const units_2[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB" };
	static const unsigned int rounding[] = { 500, 50, 5 };
	const bool binary = units == STRING_UNITS_2;
	const unsigned int divisor = binary ? 1024 : 1000;
	const char *const *names = binary ? units_2 : units_10;
	unsigned int i = 0, j;
	u32 remainder = 0, sf_cap;
	char tmp[12];
	const char *unit;

	tmp[0] = '\0';
	if (blk_size == 0)
		size = 0;
	if (size == 0)
		goto out;

	while (blk_size >> 32) {
		blk_size /= divisor;
		i++;
	}
	while (size >> 32) {
		size /= divisor;
		i++;
	}
	size *= blk_size;
	while (size >= divisor) {
		remainder = size % divisor;
		size /= divisor;
		i++;
	}

	sf_cap = (u32)size;
	for (j = 0; sf_cap * 10 < 1000; j++)
		sf_cap *= 10;

	if (binary)
		remainder = remainder * 1000 / 1024;
	remainder += rounding[j];
	if (remainder >= 1000) {
		remainder -= 1000;
		size += 1;
	}
	if (j) {
		snprintf(tmp, sizeof(tmp), ".%03u", remainder);
		tmp[j + 1] = '\0';
	}
out:
	unit = i >= ARRAY_SIZE(units_2) ? "UNK" : names[i];
	snprintf(buf, len, "%u%s %s", (u32)size, tmp, unit);
}

/* Output cursor of the escaper: counts everything, stores what fits. */
struct esc_out {
	char *dst;
	size_t osz;
	size_t pos;

	void put(char c)
	{
		if (pos < osz)
			dst[pos] = c;
		pos++;
	}
};

static bool escape_space(unsigned char c, esc_out *o)
{
	char to;

	switch (c) {
	case '\n': to = 'n'; break;
	case '\r': to = 'r'; break;
	case '\t': to = 't'; break;
	case '\v': to = 'v'; break;
	case '\f': to = 'f'; break;
	default: return false;
	}
	o->put('\\');
	o->put(to);
	return true;
}

static bool escape_special(unsigned char c, esc_out *o)
{
	char to;

	switch (c) {
	case '\\': to = '\\'; break;
	case '\a': to = 'a'; break;
	case '\e': to = 'e'; break;
	case '"': to = '"'; break;
	default: return false;
	}
	o->put('\\');
	o->put(to);
	return true;
}

static bool escape_null(unsigned char c, esc_out *o)
{
	if (c)
		return false;
	o->put('\\');
	o->put('0');
	return true;
}

static void escape_octal(unsigned char c, esc_out *o)
{
	o->put('\\');
	o->put((char)('0' + ((c >> 6) & 07)));
	o->put((char)('0' + ((c >> 3) & 07)));
	o->put((char)('0' + (c & 07)));
}

static void escape_hex(unsigned char c, esc_out *o)
{
	o->put('\\');
	o->put('x');
	o->put(hex_asc_hi(c));
	o->put(hex_asc_lo(c));
}

/*
 * Escape isz bytes of src into dst (osz bytes, not terminated); returns the
 * length the whole output needs. A non-empty only restricts escaping to its
 * bytes; with STR_ESC_APPEND they are escaped even where a pass rule would
 * let them through.
 */
int string_escape_mem(const char *src, size_t isz, char *dst, size_t osz, unsigned int flags, const char *only)
{
	esc_out o = { dst, dst ? osz : 0, 0 };
	bool is_dict = only && *only;
	bool is_append = flags & STR_ESC_APPEND;

	while (isz--) {
		unsigned char c = *src++;
		bool in_dict = is_dict && strchr(only, c);
		bool may_pass = !(is_append && in_dict);

		if (is_dict && !in_dict && !is_append) {
			o.put(c);
			continue;
		}
		if (may_pass && (flags & STR_ESC_PASS_PRINTABLE_ASCII) && isascii(c) && isprint(c)) {
			o.put(c);
			continue;
		}
		if (may_pass && (flags & STR_ESC_PASS_PRINTABLE) && isprint(c)) {
			o.put(c);
			continue;
		}
		if (may_pass && (flags & STR_ESC_PASS_ASCII) && isascii(c)) {
			o.put(c);
			continue;
		}
		if ((flags & STR_ESC_SPACE) && escape_space(c, &o))
			continue;
		if ((flags & STR_ESC_SPECIAL) && escape_special(c, &o))
			continue;
		if ((flags & STR_ESC_NULL) && escape_null(c, &o))
			continue;
		if (flags & STR_ESC_OCTAL) {
			escape_octal(c, &o);
			continue;
		}
		if (flags & STR_ESC_HEX) {
			escape_hex(c, &o);
			continue;
		}
		o.put(c);
	}
	return (int)o.pos;
}

static bool unescape_space(char **src, char **dst)
{
	char c;

	switch (**src) {
	case 'n': c = '\n'; break;
	case 'r': c = '\r'; break;
	case 't': c = '\t'; break;
	case 'v': c = '\v'; break;
	case 'f': c = '\f'; break;
	default: return false;
	}
	*(*dst)++ = c;
	(*src)++;
	return true;
}

static bool isodigit(char c)
{
	return c >= '0' && c <= '7';
}

/* Up to three octal digits; a further digit only while the value is below
 * 32, so the result fits in a byte. */
static bool unescape_octal(char **src, char **dst)
{
	char *q = *src;

	if (!isodigit(*q))
		return false;
	u8 num = (*q++) & 7;
	while (num < 32 && isodigit(*q) && (q - *src < 3)) {
		num <<= 3;
		num += (*q++) & 7;
	}
	*(*dst)++ = (char)num;
	*src = q;
	return true;
}

static bool unescape_hex(char **src, char **dst)
{
	char *q = *src;

	if (*q++ != 'x')
		return false;
	int digit = hex_to_bin(*q++);
	if (digit < 0)
		return false;
	u8 num = (u8)digit;
	digit = hex_to_bin(*q);
	if (digit >= 0) {
		q++;
		num = (u8)((num << 4) | digit);
	}
	*(*dst)++ = (char)num;
	*src = q;
	return true;
}

static bool unescape_special(char **src, char **dst)
{
	char c;

	switch (**src) {
	case '"': c = '"'; break;
	case '\\': c = '\\'; break;
	case 'a': c = '\a'; break;
	case 'e': c = '\e'; break;
	default: return false;
	}
	*(*dst)++ = c;
	(*src)++;
	return true;
}

/*
 * Unescape src into dst, at most size - 1 characters and a NUL (size 0:
 * no limit, so dst may be src for in-place use). Unknown escapes keep
 * their backslash.
 */
int string_unescape(char *src, char *dst, size_t size, unsigned int flags)
{
	char *out = dst;

	if (!size)
		size = SIZE_MAX_;

	while (*src && --size) {
		if (src[0] == '\\' && src[1] != '\0' && size > 1) {
			src++;
			size--;
			if ((flags & STR_UNESC_SPACE) && unescape_space(&src, &out))
				continue;
			if ((flags & STR_UNESC_OCTAL) && unescape_octal(&src, &out))
				continue;
			if ((flags & STR_UNESC_HEX) && unescape_hex(&src, &out))
				continue;
			if ((flags & STR_UNESC_SPECIAL) && unescape_special(&src, &out))
				continue;
			*out++ = '\\';
		}
		*out++ = *src++;
	}
	*out = '\0';
	return (int)(out - dst);
}

/* Escape only what would confuse a reader of a quoted string. */
static const char quotable_esc[] = "\f\n\r\t\v\a\e\\\"";

char *kstrdup_quotable(const char *src, gfp_t gfp)
{
	if (!src)
		return nullptr;

	size_t slen = strlen(src);
	size_t dlen = string_escape_mem(src, slen, nullptr, 0, STR_ESC_HEX, quotable_esc);
	char *dst = (char *)kmalloc(dlen + 1, gfp);
	if (!dst)
		return nullptr;
	WARN_ON(string_escape_mem(src, slen, dst, dlen, STR_ESC_HEX, quotable_esc) != (int)dlen);
	dst[dlen] = '\0';
	return dst;
}

char *kstrdup_quotable_cmdline(struct task_struct *task, gfp_t gfp)
{
	char *buffer = (char *)kmalloc(HELPER_PAGE_SIZE, GFP_KERNEL);
	if (!buffer)
		return nullptr;

	int res = get_cmdline ? get_cmdline(task, buffer, HELPER_PAGE_SIZE - 1) : 0;
	if (res < 0)
		res = 0;
	buffer[res] = '\0';

	/* Drop the trailing NULs, then join the arguments with spaces. */
	while (--res >= 0 && buffer[res] == '\0')
		;
	for (int i = 0; i <= res; i++)
		if (buffer[i] == '\0')
			buffer[i] = ' ';

	char *quoted = kstrdup_quotable(buffer, gfp);
	kfree(buffer);
	return quoted;
}

char *kstrdup_quotable_file(struct file *file, gfp_t gfp)
{
	if (!file || !file_path)
		return kstrdup("<unknown>", gfp);

	/* The path, " (deleted)" and a terminator. */
	char *temp = (char *)kmalloc(HELPER_PATH_MAX + 11, GFP_KERNEL);
	if (!temp)
		return kstrdup("<no_memory>", gfp);

	char *pathname = file_path(file, temp, HELPER_PATH_MAX + 11);
	char *quoted = IS_ERR(pathname) ? kstrdup("<too_long>", gfp) : kstrdup_quotable(pathname, gfp);
	kfree(temp);
	return quoted;
}

/* prefix-0, prefix-1, ... prefix-(n-1) and a NULL entry. */
char **kasprintf_strarray(gfp_t gfp, const char *prefix, size_t n)
{
	char **names = (char **)kcalloc(n + 1, sizeof(char *), gfp);
	if (!names)
		return nullptr;

	for (size_t i = 0; i < n; i++) {
		names[i] = kasprintf(gfp, "%s-%zu", prefix, i);
		if (!names[i]) {
			kfree_strarray(names, i);
			return nullptr;
		}
	}
	return names;
}

void kfree_strarray(char **array, size_t n)
{
	if (!array)
		return;
	for (size_t i = 0; i < n; i++)
		kfree(array[i]);
	kfree(array);
}

static void devm_kfree_strarray(struct device *dev, void *res)
{
	struct strarray *array = (struct strarray *)res;

	kfree_strarray(array->array, array->n);
}

char **devm_kasprintf_strarray(struct device *dev, const char *prefix, size_t n)
{
	if (!__devres_alloc_node || !devres_add || !devres_free)
		return ERR_PTR(-ENOMEM);

	struct strarray *ptr = (struct strarray *)__devres_alloc_node(devm_kfree_strarray, sizeof(*ptr), GFP_KERNEL,
								      -1, "devm_kfree_strarray");
	if (!ptr)
		return ERR_PTR(-ENOMEM);
	ptr->array = kasprintf_strarray(GFP_KERNEL, prefix, n);
	if (!ptr->array) {
		devres_free(ptr);
		return ERR_PTR(-ENOMEM);
	}
	ptr->n = n;
	devres_add(dev, ptr);
	return ptr->array;
}

/*
 * Read a user-written list of integers and ranges ("1,3-5") into a new
 * array whose element 0 is the count.
 */
int parse_int_array_user(const char __user *from, size_t count, int **array)
{
	int nints;
	int ret = 0;

	if (!memdup_user_nul)
		return -EFAULT;
	char *buf = (char *)memdup_user_nul(from, count);
	if (IS_ERR(buf))
		return (int)PTR_ERR(buf);

	get_options(buf, 0, &nints);
	if (!nints) {
		ret = -ENOENT;
		goto free_buf;
	}
	{
		int *ints = (int *)kcalloc((size_t)nints + 1, sizeof(*ints), GFP_KERNEL);
		if (!ints) {
			ret = -ENOMEM;
			goto free_buf;
		}
		get_options(buf, nints + 1, ints);
		*array = ints;
	}
free_buf:
	kfree(buf);
	return ret;
}

void fortify_panic(const char *name)
{
	pr_emerg("detected buffer overflow in %s\n", name);
	BUG();
}

/* Only targets for build-time warnings. */
void __read_overflow2_field(size_t avail, size_t wanted)
{
}

void __write_overflow_field(size_t avail, size_t wanted)
{
}
