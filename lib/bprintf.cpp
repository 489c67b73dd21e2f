// SPDX-License-Identifier: GPL-2.0
/*
 * Binary printf: formatting split in two for fast tracing. vbin_printf
 * copies the raw arguments into 32-bit words at event time; bstr_printf
 * replays the same format over them later. Whatever is only meaningful at
 * event time (strings, objects a %p extension reads) is captured as text
 * at once, so the replay prints what vsnprintf would have printed then.
 *
 * Records follow the format order without tags, each aligned to its own
 * size (at most 4); 64-bit values are two words, low word first.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include "vsprintf_internal.h"

namespace {

/* The save side: a byte position that keeps counting past the end. */
struct bin_writer {
	char *base;
	size_t cap;
	size_t pos;

	void align(size_t a) { pos = ALIGN(pos, a); }

	void put(const void *src, size_t len, size_t a)
	{
		align(a);
		if (pos + len <= cap)
			memcpy(base + pos, src, len);
		pos += len;
	}

	void put_u64(u64 v)
	{
		u32 w[2] = { (u32)v, (u32)(v >> 32) };

		put(w, sizeof(w), sizeof(u32));
	}
};

/* The replay side. */
struct bin_reader {
	const char *base;
	size_t pos;

	template <class T> T get(size_t a)
	{
		T v;

		pos = ALIGN(pos, a);
		memcpy(&v, base + pos, sizeof(v));
		pos += sizeof(v);
		return v;
	}

	u64 get_u64()
	{
		u32 lo = get<u32>(sizeof(u32));
		u32 hi = get<u32>(sizeof(u32));

		return (u64)hi << 32 | lo;
	}
};

const char *skip_pointer_extension(const char *fmt)
{
	while (isalnum(*fmt))
		fmt++;
	return fmt;
}

} // namespace

int vbin_printf(u32 *bin_buf, size_t size, const char *fmt, va_list args)
{
	struct printf_spec spec = {};
	bin_writer w = { (char *)bin_buf, size * sizeof(u32), 0 };

	while (*fmt) {
		int read = format_decode(fmt, &spec);

		fmt += read;
		switch (spec.type) {
		case FORMAT_TYPE_NONE:
		case FORMAT_TYPE_PERCENT_CHAR:
			break;
		case FORMAT_TYPE_INVALID:
			goto out;
		case FORMAT_TYPE_WIDTH:
		case FORMAT_TYPE_PRECISION: {
			int v = va_arg(args, int);

			w.put(&v, sizeof(v), sizeof(v));
			/* A pointer's text is captured now and needs its padding now;
			 * each value goes to its own field, as in vsnprintf. */
			if (*fmt == 'p') {
				if (spec.type == FORMAT_TYPE_WIDTH)
					set_field_width(&spec, v);
				else
					set_precision(&spec, v);
			}
			break;
		}
		case FORMAT_TYPE_CHAR: {
			u8 c = (u8)va_arg(args, int);

			w.put(&c, 1, 1);
			break;
		}
		case FORMAT_TYPE_STR: {
			const char *s = va_arg(args, const char *);
			const char *err_msg = check_pointer_msg(s);

			if (err_msg)
				s = err_msg;
			w.put(s, strlen(s) + 1, 1);
			break;
		}
		case FORMAT_TYPE_PTR: {
			void *ptr = va_arg(args, void *);

			if (pointer_kept_as_value(*fmt)) {
				w.put_u64((unsigned long)ptr);
			} else {
				outpos end(w.base + w.cap);
				outpos str = pointer(fmt, outpos(w.base) + w.pos, end, ptr, spec);

				/*
				 * The NUL always counts, so the size returned for a short
				 * buffer is the size that holds everything; a cut text is
				 * still terminated inside the buffer.
				 */
				if (str < end)
					*str = '\0';
				else if (w.cap)
					end[-1] = '\0';
				w.pos = str + 1 - outpos(w.base);
			}
			fmt = skip_pointer_extension(fmt);
			break;
		}
		default:
			switch (spec.type) {
			case FORMAT_TYPE_LONG_LONG:
			case FORMAT_TYPE_ULONG:
			case FORMAT_TYPE_LONG:
			case FORMAT_TYPE_SIZE_T:
			case FORMAT_TYPE_PTRDIFF:
				w.put_u64(va_arg(args, unsigned long long));
				break;
			case FORMAT_TYPE_UBYTE:
			case FORMAT_TYPE_BYTE: {
				u8 v = (u8)va_arg(args, int);

				w.put(&v, sizeof(v), sizeof(v));
				break;
			}
			case FORMAT_TYPE_USHORT:
			case FORMAT_TYPE_SHORT: {
				u16 v = (u16)va_arg(args, int);

				w.put(&v, sizeof(v), sizeof(v));
				break;
			}
			default: {
				u32 v = va_arg(args, unsigned int);

				w.put(&v, sizeof(v), sizeof(v));
				break;
			}
			}
		}
	}
out:
	return ALIGN(w.pos, sizeof(u32)) / sizeof(u32);
}

int bprintf(u32 *bin_buf, size_t size, const char *fmt, ...)
{
	va_list args;
	int ret;

	va_start(args, fmt);
	ret = vbin_printf(bin_buf, size, fmt, args);
	va_end(args);
	return ret;
}

int bstr_printf(char *buf, size_t size, const char *fmt, const u32 *bin_buf)
{
	struct printf_spec spec = {};
	bin_reader r = { (const char *)bin_buf, 0 };
	unsigned long long num;
	outpos str, end;

	if (WARN_ON_ONCE(size > INT_MAX))
		return 0;

	str = outpos(buf);
	end = str + size;
	if (end < str) {
		end = outpos((char *)-1);
		size = end - str;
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
				memcpy(str.ptr(), old_fmt, copy);
			}
			str += read;
			break;
		}
		case FORMAT_TYPE_WIDTH:
			set_field_width(&spec, r.get<int>(sizeof(int)));
			break;
		case FORMAT_TYPE_PRECISION:
			set_precision(&spec, r.get<int>(sizeof(int)));
			break;
		case FORMAT_TYPE_CHAR: {
			char c;

			if (!(spec.flags & FMT_LEFT_JUSTIFY)) {
				while (--spec.field_width > 0)
					str = emit_char(str, end, ' ');
			}
			c = r.get<u8>(1);
			str = emit_char(str, end, c);
			while (--spec.field_width > 0)
				str = emit_char(str, end, ' ');
			break;
		}
		case FORMAT_TYPE_STR: {
			const char *s = r.base + r.pos;

			r.pos += strlen(s) + 1;
			str = string(str, end, s, spec);
			break;
		}
		case FORMAT_TYPE_PTR:
			if (pointer_kept_as_value(*fmt)) {
				void *ptr = (void *)(unsigned long)r.get_u64();

				str = pointer(fmt, str, end, ptr, spec);
			} else {
				/* Text made at save time, already padded. */
				const char *s = r.base + r.pos;
				size_t len = strlen(s);

				if (str < end)
					memcpy(str.ptr(), s, min(len, (size_t)(end - str)));
				str += len;
				r.pos += len + 1;
			}
			fmt = skip_pointer_extension(fmt);
			break;
		case FORMAT_TYPE_PERCENT_CHAR:
			str = emit_char(str, end, '%');
			break;
		case FORMAT_TYPE_INVALID:
			goto out;
		default:
			switch (spec.type) {
			case FORMAT_TYPE_LONG_LONG:
			case FORMAT_TYPE_ULONG:
			case FORMAT_TYPE_LONG:
			case FORMAT_TYPE_SIZE_T:
			case FORMAT_TYPE_PTRDIFF:
				num = r.get_u64();
				break;
			case FORMAT_TYPE_UBYTE:
				num = r.get<u8>(1);
				break;
			case FORMAT_TYPE_BYTE:
				num = (s8)r.get<u8>(1);
				break;
			case FORMAT_TYPE_USHORT:
				num = r.get<u16>(2);
				break;
			case FORMAT_TYPE_SHORT:
				num = (s16)r.get<u16>(2);
				break;
			case FORMAT_TYPE_INT:
				num = (s32)r.get<u32>(4);
				break;
			default:
				num = r.get<u32>(4);
				break;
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
	return str - outpos(buf);
}
