// SPDX-License-Identifier: GPL-2.0
/*
 * %p extensions that print other subsystems' objects by name: directory
 * entries and files, block devices, clocks, flag words, firmware nodes,
 * four-character codes, calendar times and device feature sets. Each one
 * that reads its argument checks the pointer first.
 */
#include <tarvo/kernel.h>
#include <tarvo/blkdev.h>
#include <tarvo/ctype.h>
#include <tarvo/dcache.h>
#include <tarvo/fs.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rtc.h>
#include <tarvo/string.h>
#include <tarvo/tracepoint-defs.h>
#include "vsprintf_internal.h"

struct clk;
struct fwnode_handle;

/* Owned by the memory-management, clock and firmware-node code; reached
 * weakly so the engine links before those are built. */
extern "C" {
extern const struct trace_print_flags pageflag_names[] __weak;
extern const struct trace_print_flags vmaflag_names[] __weak;
extern const struct trace_print_flags gfpflag_names[] __weak;
const char *__clk_get_name(const struct clk *clk) __weak;
unsigned int fwnode_count_parents(const struct fwnode_handle *fwnode) __weak;
struct fwnode_handle *fwnode_get_nth_parent(struct fwnode_handle *fwnode, unsigned int depth) __weak;
const char *fwnode_get_name(const struct fwnode_handle *fwnode) __weak;
const char *fwnode_get_name_prefix(const struct fwnode_handle *fwnode) __weak;
void fwnode_handle_put(struct fwnode_handle *fwnode) __weak;
}

outpos dentry_name(outpos buf, outpos end, const struct dentry *d, struct printf_spec spec, const char *fmt)
{
	const char *array[4], *s;
	const struct dentry *p;
	int depth;
	int i, n;

	switch (fmt[1]) {
	case '2':
	case '3':
	case '4':
		depth = fmt[1] - '0';
		break;
	default:
		depth = 1;
	}

	rcu_read_lock();
	for (i = 0; i < depth; i++, d = p) {
		if (check_pointer(&buf, end, d, spec)) {
			rcu_read_unlock();
			return buf;
		}
		/* Read each link once: a rename shows the old or the new name. */
		p = READ_ONCE(d->d_parent);
		array[i] = (const char *)READ_ONCE(d->d_name.name);
		if (p == d) {
			/* The root: as an ancestor it only contributes the leading '/'. */
			if (i)
				array[i] = "";
			i++;
			break;
		}
	}
	s = array[--i];
	for (n = 0; n != spec.precision; n++, buf++) {
		char c = *s++;

		if (!c) {
			if (!i)
				break;
			c = '/';
			s = array[--i];
		}
		if (buf < end)
			*buf = c;
	}
	rcu_read_unlock();
	return widen_string(buf, n, end, spec);
}

outpos file_dentry_name(outpos buf, outpos end, const struct file *f, struct printf_spec spec, const char *fmt)
{
	if (check_pointer(&buf, end, f, spec))
		return buf;
	return dentry_name(buf, end, file_dentry(f), spec, fmt);
}

outpos bdev_name(outpos buf, outpos end, struct block_device *bdev, struct printf_spec spec, const char *fmt)
{
	struct gendisk *hd;
	size_t len;

	if (check_pointer(&buf, end, bdev, spec))
		return buf;
	hd = bdev->bd_disk;
	if (check_pointer(&buf, end, hd, spec))
		return buf;
	buf = string(buf, end, hd->disk_name, spec);
	if (bdev->bd_partno) {
		/* sda1, but nvme0n1p2: a 'p' keeps two numbers apart. */
		len = strnlen(hd->disk_name, DISK_NAME_LEN);
		if (len && isdigit(hd->disk_name[len - 1]))
			buf = emit_char(buf, end, 'p');
		buf = number(buf, end, bdev->bd_partno, spec);
	}
	return buf;
}

outpos clock(outpos buf, outpos end, struct clk *clk, struct printf_spec spec, const char *fmt)
{
	if (check_pointer(&buf, end, clk, spec))
		return buf;
	if (!__clk_get_name)
		return error_string(buf, end, "(%pC?)", spec);
	return string(buf, end, __clk_get_name(clk), spec);
}

static outpos format_flags(outpos buf, outpos end, unsigned long flags, const struct trace_print_flags *names)
{
	for (; flags && names && names->name; names++) {
		unsigned long mask = names->mask;

		if ((flags & mask) != mask)
			continue;
		buf = string(buf, end, names->name, default_str_spec);
		flags &= ~mask;
		if (flags)
			buf = emit_char(buf, end, '|');
	}
	/* Bits no entry names. */
	if (flags)
		buf = number(buf, end, flags, default_flag_spec);
	return buf;
}

/* The fields packed above the ordinary page flags. */
struct page_flags_fields {
	int width;	/* 0: not in this configuration */
	int shift;
	int mask;
	const struct printf_spec *spec;
	const char *name;
};

static const struct page_flags_fields pff[] = {
	{ 0, 0, 0, &default_dec_spec, "section" },
	{ 10, 54, 0x3ff, &default_dec_spec, "node" },
	{ 3, 51, 0x7, &default_dec_spec, "zone" },
	{ 21, 30, 0x1fffff, &default_flag_spec, "lastcpupid" },
	{ 0, 0, 0, &default_flag_spec, "kasantag" },
};

#define PAGEFLAGS_MASK 0x1ffffffUL

static outpos format_page_flags(outpos buf, outpos end, unsigned long flags)
{
	unsigned long main_flags = flags & PAGEFLAGS_MASK;
	bool append = false;

	buf = number(buf, end, flags, default_flag_spec);
	buf = emit_char(buf, end, '(');
	if (main_flags) {
		buf = format_flags(buf, end, main_flags, pageflag_names);
		append = true;
	}
	for (const auto &f : pff) {
		if (!f.width)
			continue;
		if (append)
			buf = emit_char(buf, end, '|');
		buf = string(buf, end, f.name, default_str_spec);
		buf = emit_char(buf, end, '=');
		buf = number(buf, end, (flags >> f.shift) & f.mask, *f.spec);
		append = true;
	}
	return emit_char(buf, end, ')');
}

outpos flags_string(outpos buf, outpos end, void *flags_ptr, struct printf_spec spec, const char *fmt)
{
	unsigned long flags;
	const struct trace_print_flags *names;

	if (check_pointer(&buf, end, flags_ptr, spec))
		return buf;

	switch (fmt[1]) {
	case 'p':
		return format_page_flags(buf, end, *(const unsigned long *)flags_ptr);
	case 'v':
		flags = *(const unsigned long *)flags_ptr;
		names = vmaflag_names;
		break;
	case 'g':
		flags = *(const u32 *)flags_ptr;
		names = gfpflag_names;
		break;
	default:
		return error_string(buf, end, "(%pG?)", spec);
	}
	return format_flags(buf, end, flags, names);
}

/* No device-tree support: only the error texts. */
outpos device_node_string(outpos buf, outpos end, void *node, struct printf_spec spec, const char *fmt)
{
	if (fmt[1] == 'F')
		return error_string(buf, end, "(%pOF?)", spec);
	return error_string(buf, end, "(%pO?)", spec);
}

static outpos fwnode_full_name_string(struct fwnode_handle *fwnode, outpos buf, outpos end)
{
	int depth = (int)fwnode_count_parents(fwnode);

	for (; depth >= 0; depth--) {
		struct fwnode_handle *node = fwnode_get_nth_parent(fwnode, depth);

		buf = string(buf, end, fwnode_get_name_prefix(node), default_str_spec);
		buf = string(buf, end, fwnode_get_name(node), default_str_spec);
		fwnode_handle_put(node);
	}
	return buf;
}

outpos fwnode_string(outpos buf, outpos end, struct fwnode_handle *fwnode, struct printf_spec spec,
		    const char *fmt)
{
	struct printf_spec str_spec = spec;
	outpos buf_start = buf;

	str_spec.field_width = -1;
	if (fmt[1] != 'w')
		return error_string(buf, end, "(%pf?)", spec);
	if (check_pointer(&buf, end, fwnode, spec))
		return buf;
	if (!fwnode_get_name || !fwnode_get_name_prefix || !fwnode_count_parents || !fwnode_get_nth_parent ||
	    !fwnode_handle_put)
		return error_string(buf, end, "(%pf?)", spec);

	if (fmt[2] == 'P')
		buf = string(buf, end, fwnode_get_name(fwnode), str_spec);
	else
		buf = fwnode_full_name_string(fwnode, buf, end);
	return widen_string(buf, buf - buf_start, end, spec);
}

outpos fourcc_string(outpos buf, outpos end, const u32 *fourcc, struct printf_spec spec, const char *fmt)
{
	char output[sizeof("0123 little-endian (0x01234567)")];
	char *p = output;
	u32 orig, val;

	if (fmt[1] != 'c' || fmt[2] != 'c')
		return error_string(buf, end, "(%p4?)", spec);
	if (check_pointer(&buf, end, fourcc, spec))
		return buf;

	memcpy(&orig, fourcc, sizeof(orig));	/* no alignment required */
	val = orig & ~(1U << 31);
	for (unsigned int i = 0; i < sizeof(u32); i++) {
		unsigned char c = val >> (i * 8);

		*p++ = (c >= 0x20 && c < 0x7f) ? c : '.';
	}
	strcpy(p, orig & (1U << 31) ? " big-endian" : " little-endian");
	p += strlen(p);
	*p++ = ' ';
	*p++ = '(';
	p = special_hex_number(outpos(p), outpos(output + sizeof(output) - 2), orig, sizeof(u32)).ptr();
	*p++ = ')';
	*p = '\0';
	return string(buf, end, output, spec);
}

/* Seconds since 1970-01-01 UTC to the calendar (proleptic Gregorian). */
static void time64_to_rtc_time(s64 secs, struct rtc_time *tm)
{
	s64 days = secs / 86400;
	s64 rem = secs % 86400;
	s64 z, era, y;
	u64 doe, yoe, doy, mp;

	if (rem < 0) {
		rem += 86400;
		days--;
	}
	tm->tm_hour = rem / 3600;
	tm->tm_min = rem % 3600 / 60;
	tm->tm_sec = rem % 60;

	/* Count from 0000-03-01 so the leap day ends each 4-year cycle. */
	z = days + 719468;
	era = (z >= 0 ? z : z - 146096) / 146097;
	doe = (u64)(z - era * 146097);
	yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	y = (s64)yoe + era * 400;
	doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	mp = (5 * doy + 2) / 153;
	tm->tm_mday = doy - (153 * mp + 2) / 5 + 1;
	tm->tm_mon = mp < 10 ? mp + 2 : mp - 10;
	tm->tm_year = y + (tm->tm_mon <= 1) - 1900;
	tm->tm_wday = 0;
	tm->tm_yday = 0;
	tm->tm_isdst = 0;
}

static outpos date_str(outpos buf, outpos end, const struct rtc_time *tm, bool r)
{
	int year = tm->tm_year + (r ? 0 : 1900);
	int mon = tm->tm_mon + (r ? 0 : 1);

	buf = number(buf, end, year, default_dec04_spec);
	buf = emit_char(buf, end, '-');
	buf = number(buf, end, mon, default_dec02_spec);
	buf = emit_char(buf, end, '-');
	return number(buf, end, tm->tm_mday, default_dec02_spec);
}

static outpos time_str(outpos buf, outpos end, const struct rtc_time *tm, bool r)
{
	buf = number(buf, end, tm->tm_hour, default_dec02_spec);
	buf = emit_char(buf, end, ':');
	buf = number(buf, end, tm->tm_min, default_dec02_spec);
	buf = emit_char(buf, end, ':');
	return number(buf, end, tm->tm_sec, default_dec02_spec);
}

static outpos rtc_str(outpos buf, outpos end, const struct rtc_time *tm, const char *fmt)
{
	bool have_t = true, have_d = true;
	bool raw = false, iso8601_separator = true;
	bool found = true;
	int count = 2;

	switch (fmt[count]) {
	case 'd':
		have_t = false;
		count++;
		break;
	case 't':
		have_d = false;
		count++;
		break;
	}
	do {
		switch (fmt[count++]) {
		case 'r':
			raw = true;
			break;
		case 's':
			iso8601_separator = false;
			break;
		default:
			found = false;
			break;
		}
	} while (found);

	if (have_d)
		buf = date_str(buf, end, tm, raw);
	if (have_d && have_t)
		buf = emit_char(buf, end, iso8601_separator ? 'T' : ' ');
	if (have_t)
		buf = time_str(buf, end, tm, raw);
	return buf;
}

outpos time_and_date(outpos buf, outpos end, void *ptr, struct printf_spec spec, const char *fmt)
{
	struct rtc_time tm;

	if (check_pointer(&buf, end, ptr, spec))
		return buf;
	switch (fmt[1]) {
	case 'R':
		return rtc_str(buf, end, (const struct rtc_time *)ptr, fmt);
	case 'T':
		time64_to_rtc_time(*(const s64 *)ptr, &tm);
		return rtc_str(buf, end, &tm, fmt);
	default:
		return error_string(buf, end, "(%pt?)", spec);
	}
}

outpos netdev_bits(outpos buf, outpos end, const void *addr, struct printf_spec spec, const char *fmt)
{
	if (check_pointer(&buf, end, addr, spec))
		return buf;
	if (fmt[1] != 'F')
		return error_string(buf, end, "(%pN?)", spec);
	return special_hex_number(buf, end, *(const u64 *)addr, sizeof(u64));
}
