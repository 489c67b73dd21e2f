// SPDX-License-Identifier: GPL-2.0
/*
 * %p and its extensions. The letters and digits after %p select a formatter
 * for the object the argument points to; a plain %p prints a keyed hash of
 * the address so that logs and pseudo files do not give away the kernel's
 * memory layout. Real addresses come out only for %px, under the %pK policy
 * or when hashing was switched off at boot.
 */
#include <tarvo/kernel.h>
#include <tarvo/atomic.h>
#include <tarvo/ctype.h>
#include <tarvo/find.h>
#include <tarvo/init.h>
#include <tarvo/ioport.h>
#include <tarvo/random.h>
#include <tarvo/siphash.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>
#include <tarvo/string_helpers.h>
#include <uapi/tarvo/in.h>
#include <uapi/tarvo/in6.h>
#include "vsprintf_internal.h"

/*
 * Services of subsystems that come up later than the print engine, or are
 * built separately, are reached through weak references. Until a service
 * exists, the conversion that needs it prints its safe form: no hash key
 * (so "(____ptrval____)"), no raw %pK address, error numbers in decimal,
 * "(efault)" for strings in user memory.
 */
extern "C" {
bool rng_is_initialized(void) __weak;
const char *errname(int err) __weak;
bool in_hardirq(void) __weak;
bool in_serving_softirq(void) __weak;
bool in_nmi(void) __weak;
struct task_struct;
bool has_capability_noaudit(struct task_struct *t, int cap) __weak;
unsigned int current_uid(void) __weak;
unsigned int current_euid(void) __weak;
unsigned int current_gid(void) __weak;
unsigned int current_egid(void) __weak;
long copy_from_user_nofault(void *dst, const void __user *src, size_t size) __weak;
}
extern "C" struct task_struct *wait_current_task(void) __weak;

#define CAP_SYSLOG 34

#define STR_ESC_ANY (STR_ESC_SPACE | STR_ESC_SPECIAL | STR_ESC_NULL | STR_ESC_OCTAL)
#define STR_ESC_ANY_NP (STR_ESC_ANY | STR_ESC_PASS_PRINTABLE)

int kptr_restrict;
bool no_hash_pointers __ro_after_init;
int debug_boot_weak_hash __ro_after_init;

static siphash_key_t ptr_key;
static bool filled_random_ptr_key;

int __init no_hash_pointers_enable(char *str)
{
	if (no_hash_pointers)
		return 0;
	no_hash_pointers = true;

	pr_warn("**********************************************************\n");
	pr_warn("**   NOTICE NOTICE NOTICE NOTICE NOTICE NOTICE NOTICE   **\n");
	pr_warn("**                                                      **\n");
	pr_warn("** This system shows unhashed kernel memory addresses   **\n");
	pr_warn("** via the console, logs, and other interfaces. This    **\n");
	pr_warn("** might reduce the security of your system.            **\n");
	pr_warn("**                                                      **\n");
	pr_warn("** If you see this message and you are not debugging    **\n");
	pr_warn("** the kernel, report this immediately to your system   **\n");
	pr_warn("** administrator!                                       **\n");
	pr_warn("**                                                      **\n");
	pr_warn("**   NOTICE NOTICE NOTICE NOTICE NOTICE NOTICE NOTICE   **\n");
	pr_warn("**********************************************************\n");
	return 0;
}
early_param("no_hash_pointers", no_hash_pointers_enable);

int __init debug_boot_weak_hash_enable(char *str)
{
	debug_boot_weak_hash = 1;
	pr_info("debug_boot_weak_hash enabled\n");
	return 0;
}
early_param("debug_boot_weak_hash", debug_boot_weak_hash_enable);

/*
 * Fill the key once the random generator is seeded. The key is written
 * before the flag, with a barrier between, so a reader that sees the flag
 * sees the whole key; it never changes afterwards.
 */
static void fill_ptr_key_workfn(void)
{
	if (!rng_is_initialized || !rng_is_initialized())
		return;
	get_random_bytes(&ptr_key, sizeof(ptr_key));
	smp_wmb();
	WRITE_ONCE(filled_random_ptr_key, true);
}

int vsprintf_init_hashval(void)
{
	if (!READ_ONCE(filled_random_ptr_key))
		fill_ptr_key_workfn();
	return 0;
}
subsys_initcall(vsprintf_init_hashval);

int ptr_to_hashval(const void *ptr, unsigned long *hashval_out)
{
	if (!READ_ONCE(filled_random_ptr_key))
		return -EBUSY;
	smp_rmb();
	*hashval_out = (u32)siphash_1u64((u64)(unsigned long)ptr, &ptr_key);
	return 0;
}

outpos pointer_string(outpos buf, outpos end, const void *ptr, struct printf_spec spec)
{
	spec.base = 16;
	spec.flags |= FMT_LOWER_CASE;
	if (spec.field_width == -1) {
		spec.field_width = 2 * sizeof(ptr);
		spec.flags |= FMT_ZERO_PAD;
	}
	return number(buf, end, (unsigned long)ptr, spec);
}

static outpos ptr_to_id(outpos buf, outpos end, const void *ptr, struct printf_spec spec)
{
	unsigned long hashval;

	/* NULL and error values say nothing about the layout. */
	if (IS_ERR_OR_NULL(ptr))
		return pointer_string(buf, end, ptr, spec);

	if (unlikely(debug_boot_weak_hash)) {
		hashval = ((u64)(unsigned long)ptr * 0x61c8864680b583ebULL) >> 32;
		return pointer_string(buf, end, (const void *)hashval, spec);
	}

	if (ptr_to_hashval(ptr, &hashval)) {
		spec.field_width = 2 * sizeof(ptr);
		return error_string(buf, end, "(____ptrval____)", spec);
	}
	return pointer_string(buf, end, (const void *)hashval, spec);
}

static outpos default_pointer(outpos buf, outpos end, const void *ptr, struct printf_spec spec)
{
	if (unlikely(no_hash_pointers))
		return pointer_string(buf, end, ptr, spec);
	return ptr_to_id(buf, end, ptr, spec);
}

static bool kptr_context_refused(void)
{
	return (in_hardirq && in_hardirq()) || (in_serving_softirq && in_serving_softirq()) ||
	       (in_nmi && in_nmi());
}

/* Only a reader holding CAP_SYSLOG that has not changed identity sees raw
 * addresses; without the credential services nobody does. */
static bool kptr_reader_privileged(void)
{
	if (!has_capability_noaudit || !wait_current_task || !current_uid || !current_euid || !current_gid ||
	    !current_egid)
		return false;
	return has_capability_noaudit(wait_current_task(), CAP_SYSLOG) && current_uid() == current_euid() &&
	       current_gid() == current_egid();
}

static outpos restricted_pointer(outpos buf, outpos end, const void *ptr, struct printf_spec spec)
{
	switch (kptr_restrict) {
	case 0:
		return default_pointer(buf, end, ptr, spec);
	case 1:
		if (kptr_context_refused()) {
			if (spec.field_width == -1)
				spec.field_width = 2 * sizeof(ptr);
			return error_string(buf, end, "pK-error", spec);
		}
		if (!kptr_reader_privileged())
			ptr = nullptr;
		break;
	default:
		ptr = nullptr;
		break;
	}
	return pointer_string(buf, end, ptr, spec);
}

static outpos err_ptr(outpos buf, outpos end, void *ptr, struct printf_spec spec)
{
	int err = PTR_ERR(ptr);
	const char *sym = errname ? errname(err) : nullptr;

	if (sym)
		return string_nocheck(buf, end, sym, spec);
	/* An unknown number prints as one, with the caller's flags and width. */
	spec.flags |= FMT_SIGNED;
	spec.base = 10;
	return number(buf, end, (long long)err, spec);
}

static outpos symbol_string(outpos buf, outpos end, void *ptr, struct printf_spec spec, const char *fmt)
{
	char sym[KSYM_SYMBOL_LEN];
	unsigned long value = (unsigned long)ptr;

	/* Build-id forms print the same text here; a return address needs no
	 * adjustment on this processor. */
	if (*fmt == 'B')
		sprint_backtrace(sym, value);
	else if (*fmt == 's')
		sprint_symbol_no_offset(sym, value);
	else
		sprint_symbol(sym, value);
	return string_nocheck(buf, end, sym, spec);
}

static const struct printf_spec io_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = 6, .flags = FMT_ALT_FORM | FMT_LOWER_CASE | FMT_ZERO_PAD,
	.base = 16, .precision = -1,
};
static const struct printf_spec mem_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = 10, .flags = FMT_ALT_FORM | FMT_LOWER_CASE | FMT_ZERO_PAD,
	.base = 16, .precision = -1,
};
static const struct printf_spec bus_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = 2, .flags = FMT_LOWER_CASE | FMT_ZERO_PAD, .base = 16,
	.precision = -1,
};
static const struct printf_spec res_dec_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = -1, .flags = 0, .base = 10, .precision = -1,
};
static const struct printf_spec res_str_spec = {
	.type = FORMAT_TYPE_NONE, .field_width = -1, .flags = FMT_LEFT_JUSTIFY, .base = 0, .precision = 10,
};

static outpos resource_string(outpos buf, outpos end, const struct resource *res, struct printf_spec spec,
			     const char *fmt)
{
	/* Two numbers of up to 18 characters, the widest decoded or raw tail. */
	enum { RSRC_BUF = 2 * sizeof(resource_size_t) + 4, FLAG_BUF = 2 * sizeof(unsigned long) };
	enum { DECODED_BUF = sizeof("[mem - 64bit pref window disabled]"), RAW_BUF = sizeof("[mem - flags 0x]") };
	char sym[max(2 * RSRC_BUF + DECODED_BUF, 2 * RSRC_BUF + FLAG_BUF + RAW_BUF)];
	outpos p(sym), pend(sym + sizeof(sym));
	bool decode = fmt[0] == 'R';
	const struct printf_spec *specp;

	static_assert(sizeof(sym) == 75);
	if (check_pointer(&buf, end, res, spec))
		return buf;

	*p++ = '[';
	if (res->flags & IORESOURCE_IO) {
		p = string_nocheck(p, pend, "io  ", res_str_spec);
		specp = &io_spec;
	} else if (res->flags & IORESOURCE_MEM) {
		p = string_nocheck(p, pend, "mem ", res_str_spec);
		specp = &mem_spec;
	} else if (res->flags & IORESOURCE_IRQ) {
		p = string_nocheck(p, pend, "irq ", res_str_spec);
		specp = &res_dec_spec;
	} else if (res->flags & IORESOURCE_DMA) {
		p = string_nocheck(p, pend, "dma ", res_str_spec);
		specp = &res_dec_spec;
	} else if (res->flags & IORESOURCE_BUS) {
		p = string_nocheck(p, pend, "bus ", res_str_spec);
		specp = &bus_spec;
	} else {
		p = string_nocheck(p, pend, "??? ", res_str_spec);
		specp = &mem_spec;
		decode = false;
	}
	if (decode && (res->flags & IORESOURCE_UNSET)) {
		p = string_nocheck(p, pend, "size ", res_str_spec);
		p = number(p, pend, resource_size(res), *specp);
	} else {
		p = number(p, pend, res->start, *specp);
		if (res->start != res->end) {
			*p++ = '-';
			p = number(p, pend, res->end, *specp);
		}
	}
	if (decode) {
		if (res->flags & IORESOURCE_MEM_64)
			p = string_nocheck(p, pend, " 64bit", res_str_spec);
		if (res->flags & IORESOURCE_PREFETCH)
			p = string_nocheck(p, pend, " pref", res_str_spec);
		if (res->flags & IORESOURCE_WINDOW)
			p = string_nocheck(p, pend, " window", res_str_spec);
		if (res->flags & IORESOURCE_DISABLED)
			p = string_nocheck(p, pend, " disabled", res_str_spec);
	} else {
		p = string_nocheck(p, pend, " flags ", res_str_spec);
		p = number(p, pend, res->flags, default_flag_spec);
	}
	*p++ = ']';
	*p = '\0';
	return string_nocheck(buf, end, sym, spec);
}

static outpos address_val(outpos buf, outpos end, const void *addr, struct printf_spec spec, const char *fmt)
{
	unsigned long long num;
	int size;

	if (check_pointer(&buf, end, addr, spec))
		return buf;
	if (fmt[1] == 'd') {
		num = *(const dma_addr_t *)addr;
		size = sizeof(dma_addr_t);
	} else {
		num = *(const phys_addr_t *)addr;
		size = sizeof(phys_addr_t);
	}
	return special_hex_number(buf, end, num, size);
}

static inline char *hex_byte_pack(char *p, u8 byte)
{
	*p++ = hex_asc_lower[byte >> 4];
	*p++ = hex_asc_lower[byte & 0xf];
	return p;
}

static inline char *hex_byte_pack_upper(char *p, u8 byte)
{
	*p++ = hex_asc_upper[byte >> 4];
	*p++ = hex_asc_upper[byte & 0xf];
	return p;
}

static outpos hex_string(outpos buf, outpos end, const u8 *addr, struct printf_spec spec, const char *fmt)
{
	int i, len = 1;
	char separator;

	if (spec.field_width == 0)
		return buf;
	if (check_pointer(&buf, end, addr, spec))
		return buf;

	switch (fmt[1]) {
	case 'C':
		separator = ':';
		break;
	case 'D':
		separator = '-';
		break;
	case 'N':
		separator = 0;
		break;
	default:
		separator = ' ';
		break;
	}
	/* A longer dump belongs in a hex-dump helper, not one line of text. */
	if (spec.field_width > 0)
		len = min(spec.field_width, 64);

	for (i = 0; i < len; ++i) {
		buf = emit_char(buf, end, hex_asc_lower[addr[i] >> 4]);
		buf = emit_char(buf, end, hex_asc_lower[addr[i] & 0xf]);
		if (separator && i != len - 1)
			buf = emit_char(buf, end, separator);
	}
	return buf;
}

static outpos mac_address_string(outpos buf, outpos end, const u8 *addr, struct printf_spec spec,
				const char *fmt)
{
	char mac_addr[sizeof("xx:xx:xx:xx:xx:xx")];
	char *p = mac_addr;
	char separator = ':';
	bool reversed = false;
	int i;

	if (check_pointer(&buf, end, addr, spec))
		return buf;
	if (fmt[1] == 'F')
		separator = '-';
	else if (fmt[1] == 'R')
		reversed = true;

	for (i = 0; i < 6; i++) {
		p = hex_byte_pack(p, reversed ? addr[5 - i] : addr[i]);
		if (fmt[0] == 'M' && i != 5)
			*p++ = separator;
	}
	*p = '\0';
	return string_nocheck(buf, end, mac_addr, spec);
}

/* Dotted quad; fmt is "I4" or "i4" with an optional byte-order letter. */
static char *ip4_string(char *p, const u8 *addr, const char *fmt)
{
	bool leading_zeros = fmt[0] == 'i';
	int index = 0, step = 1;

	if (fmt[1] && (fmt[2] == 'h' || fmt[2] == 'l')) {
		index = 3;
		step = -1;
	}
	for (int i = 0; i < 4; i++) {
		char temp[4];
		int digits = put_dec(temp, addr[index]) - temp;

		if (leading_zeros) {
			if (digits < 3)
				*p++ = '0';
			if (digits < 2)
				*p++ = '0';
		}
		while (digits--)
			*p++ = temp[digits];
		if (i < 3)
			*p++ = '.';
		index += step;
	}
	*p = '\0';
	return p;
}

static char *ip6_string(char *p, const u8 *addr, const char *fmt)
{
	for (int i = 0; i < 8; i++) {
		p = hex_byte_pack(p, *addr++);
		p = hex_byte_pack(p, *addr++);
		if (fmt[0] == 'I' && i != 7)
			*p++ = ':';
	}
	*p = '\0';
	return p;
}

static bool ip6_shows_ipv4(const u8 *a)
{
	static const u8 zero10[10] = {};

	/* IPv4-mapped ::ffff:a.b.c.d, or ISATAP with 00 00 5e fe / 02 00 5e fe. */
	if (!memcmp(a, zero10, 10) && a[10] == 0xff && a[11] == 0xff)
		return true;
	return (a[8] == 0x00 || a[8] == 0x02) && a[9] == 0x00 && a[10] == 0x5e && a[11] == 0xfe;
}

static char *ip6_compressed_string(char *p, const u8 *addr)
{
	u8 zerolength[8] = {};
	bool use_ipv4 = ip6_shows_ipv4(addr);
	int range = use_ipv4 ? 6 : 8;
	int longest = 1, colonpos = -1;
	bool needcolon = false;
	int i, j;

	for (i = 0; i < range; i++) {
		for (j = i; j < range; j++) {
			if (addr[2 * j] || addr[2 * j + 1])
				break;
			zerolength[i]++;
		}
	}
	/* The longest run wins, the leftmost on ties; a lone zero stays. */
	for (i = 0; i < range; i++) {
		if (zerolength[i] > longest) {
			longest = zerolength[i];
			colonpos = i;
		}
	}

	for (i = 0; i < range; i++) {
		u8 hi, lo;

		if (i == colonpos) {
			if (needcolon || i == 0)
				*p++ = ':';
			*p++ = ':';
			needcolon = false;
			i += longest - 1;
			continue;
		}
		if (needcolon) {
			*p++ = ':';
			needcolon = false;
		}
		hi = addr[2 * i];
		lo = addr[2 * i + 1];
		if (hi) {
			if (hi > 0x0f)
				p = hex_byte_pack(p, hi);
			else
				*p++ = hex_asc_lower[hi];
			p = hex_byte_pack(p, lo);
		} else if (lo > 0x0f) {
			p = hex_byte_pack(p, lo);
		} else {
			*p++ = hex_asc_lower[lo];
		}
		needcolon = true;
	}

	if (use_ipv4) {
		if (needcolon)
			*p++ = ':';
		p = ip4_string(p, addr + 12, "I4");
	}
	*p = '\0';
	return p;
}

static outpos ip6_addr_string(outpos buf, outpos end, const u8 *addr, struct printf_spec spec, const char *fmt)
{
	char ip6_addr[sizeof("xxxx:xxxx:xxxx:xxxx:xxxx:xxxx:255.255.255.255")];

	if (fmt[0] == 'I' && fmt[2] == 'c')
		ip6_compressed_string(ip6_addr, addr);
	else
		ip6_string(ip6_addr, addr, fmt);
	return string_nocheck(buf, end, ip6_addr, spec);
}

static outpos ip4_addr_string(outpos buf, outpos end, const u8 *addr, struct printf_spec spec, const char *fmt)
{
	char ip4_addr[sizeof("255.255.255.255")];

	ip4_string(ip4_addr, addr, fmt);
	return string_nocheck(buf, end, ip4_addr, spec);
}

/*
 * The numbers after a socket address take the conversion's own spec, so a
 * large width could outgrow the scratch area: everything after the address
 * goes through the bounded emitter and the text is cut at the scratch end.
 */
static char *finish_scratch(char *p, char *start, char *pend)
{
	if (p >= pend)
		p = pend - 1;
	*p = '\0';
	return start;
}

static outpos ip6_addr_string_sa(outpos buf, outpos end, const struct sockaddr_in6 *sa, struct printf_spec spec,
				const char *fmt)
{
	bool have_p = false, have_s = false, have_f = false, have_c = false;
	char ip6_addr[sizeof("[xxxx:xxxx:xxxx:xxxx:xxxx:xxxx:255.255.255.255]") + sizeof(":12345") +
		      sizeof("/123456789") + sizeof("%1234567890")];
	char *p = ip6_addr, *pend = ip6_addr + sizeof(ip6_addr);
	char fmt6[3] = { fmt[0], '6', '\0' };
	int off = 0;

	fmt++;
	while (isalpha(*++fmt)) {
		switch (*fmt) {
		case 'p':
			have_p = true;
			break;
		case 'f':
			have_f = true;
			break;
		case 's':
			have_s = true;
			break;
		case 'c':
			have_c = true;
			break;
		}
	}

	if (have_p || have_s || have_f) {
		*p = '[';
		off = 1;
	}
	if (fmt6[0] == 'I' && have_c)
		p = ip6_compressed_string(ip6_addr + off, sa->sin6_addr.s6_addr);
	else
		p = ip6_string(ip6_addr + off, sa->sin6_addr.s6_addr, fmt6);
	if (have_p || have_s || have_f)
		*p++ = ']';
	if (have_p) {
		p = emit_char(outpos(p), outpos(pend), ':').ptr();
		p = number(outpos(p), outpos(pend), __builtin_bswap16(sa->sin6_port), spec).ptr();
	}
	if (have_f) {
		p = emit_char(outpos(p), outpos(pend), '/').ptr();
		p = number(outpos(p), outpos(pend), __builtin_bswap32(sa->sin6_flowinfo) & IPV6_FLOWINFO_MASK, spec).ptr();
	}
	if (have_s) {
		p = emit_char(outpos(p), outpos(pend), '%').ptr();
		p = number(outpos(p), outpos(pend), sa->sin6_scope_id, spec).ptr();
	}
	return string_nocheck(buf, end, finish_scratch(p, ip6_addr, pend), spec);
}

static outpos ip4_addr_string_sa(outpos buf, outpos end, const struct sockaddr_in *sa, struct printf_spec spec,
				const char *fmt)
{
	bool have_p = false;
	char ip4_addr[sizeof("255.255.255.255") + sizeof(":12345")];
	char *p, *pend = ip4_addr + sizeof(ip4_addr);
	char fmt4[3] = { fmt[0], '4', '\0' };

	fmt++;
	while (isalpha(*++fmt)) {
		switch (*fmt) {
		case 'p':
			have_p = true;
			break;
		case 'h':
		case 'l':
		case 'n':
		case 'b':
			fmt4[2] = *fmt;
			break;
		}
	}

	p = ip4_string(ip4_addr, (const u8 *)&sa->sin_addr.s_addr, fmt4);
	if (have_p) {
		p = emit_char(outpos(p), outpos(pend), ':').ptr();
		p = number(outpos(p), outpos(pend), __builtin_bswap16(sa->sin_port), spec).ptr();
	}
	return string_nocheck(buf, end, finish_scratch(p, ip4_addr, pend), spec);
}

static outpos ip_addr_string(outpos buf, outpos end, const void *ptr, struct printf_spec spec, const char *fmt)
{
	if (check_pointer(&buf, end, ptr, spec))
		return buf;

	switch (fmt[1]) {
	case '6':
		return ip6_addr_string(buf, end, (const u8 *)ptr, spec, fmt);
	case '4':
		return ip4_addr_string(buf, end, (const u8 *)ptr, spec, fmt);
	case 'S': {
		unsigned short family;

		memcpy(&family, ptr, sizeof(family));
		switch (family) {
		case 2:		/* AF_INET */
			return ip4_addr_string_sa(buf, end, (const struct sockaddr_in *)ptr, spec, fmt);
		case 10:	/* AF_INET6 */
			return ip6_addr_string_sa(buf, end, (const struct sockaddr_in6 *)ptr, spec, fmt);
		default:
			return error_string(buf, end, "(einval)", spec);
		}
	}
	}
	return error_string(buf, end, fmt[0] == 'i' ? "(%pi?)" : "(%pI?)", spec);
}

static outpos escaped_string(outpos buf, outpos end, const u8 *addr, struct printf_spec spec, const char *fmt)
{
	unsigned int flags = 0;
	int count = 1;
	int len;
	size_t room;
	bool found = true;

	if (spec.field_width == 0)
		return buf;
	if (check_pointer(&buf, end, addr, spec))
		return buf;

	do {
		switch (fmt[count++]) {
		case 'a':
			flags |= STR_ESC_ANY;
			break;
		case 'c':
			flags |= STR_ESC_SPECIAL;
			break;
		case 'h':
			flags |= STR_ESC_HEX;
			break;
		case 'n':
			flags |= STR_ESC_NULL;
			break;
		case 'o':
			flags |= STR_ESC_OCTAL;
			break;
		case 'p':
			flags |= STR_ESC_PASS_PRINTABLE;
			break;
		case 's':
			flags |= STR_ESC_SPACE;
			break;
		default:
			found = false;
			break;
		}
	} while (found);
	if (!flags)
		flags = STR_ESC_ANY_NP;

	len = spec.field_width < 0 ? 1 : spec.field_width;
	room = buf < end ? end - buf : 0;
	return buf + string_escape_mem((const char *)addr, len, room ? buf.ptr() : nullptr, room, flags, nullptr);
}

/* %*pb: 32-bit groups in hex, most significant first; the field width is
 * the number of bits. */
static outpos bitmap_string(outpos buf, outpos end, const unsigned long *bitmap, struct printf_spec spec,
			   const char *fmt)
{
	const int CHUNKSZ = 32;
	int nr_bits = max_t(int, spec.field_width, 0);
	int i, chunksz;
	bool first = true;

	if (check_pointer(&buf, end, bitmap, spec))
		return buf;

	spec = default_str_spec;
	spec.flags = FMT_LOWER_CASE | FMT_ZERO_PAD;
	spec.base = 16;

	chunksz = nr_bits & (CHUNKSZ - 1);
	if (chunksz == 0)
		chunksz = CHUNKSZ;
	i = ALIGN(nr_bits, CHUNKSZ) - CHUNKSZ;
	for (; i >= 0; i -= CHUNKSZ) {
		u32 chunkmask = (u32)((1ULL << chunksz) - 1);
		u32 val = (bitmap[i / BITS_PER_LONG] >> (i % BITS_PER_LONG)) & chunkmask;

		if (!first)
			buf = emit_char(buf, end, ',');
		first = false;
		spec.field_width = DIV_ROUND_UP(chunksz, 4);
		buf = number(buf, end, val, spec);
		chunksz = CHUNKSZ;
	}
	return buf;
}

/* %*pbl: runs of set bits as first-last, single bits alone. */
static outpos bitmap_list_string(outpos buf, outpos end, const unsigned long *bitmap, struct printf_spec spec,
				const char *fmt)
{
	unsigned long nr_bits = max_t(int, spec.field_width, 0);
	unsigned long rbot, rtop;
	bool first = true;

	if (check_pointer(&buf, end, bitmap, spec))
		return buf;

	for (rbot = find_next_bit(bitmap, nr_bits, 0); rbot < nr_bits;
	     rbot = find_next_bit(bitmap, nr_bits, rtop + 1)) {
		rtop = find_next_zero_bit(bitmap, nr_bits, rbot + 1);
		if (!first)
			buf = emit_char(buf, end, ',');
		first = false;
		buf = number(buf, end, rbot, default_dec_spec);
		if (rtop == rbot + 1)
			continue;
		buf = emit_char(buf, end, '-');
		buf = number(buf, end, rtop - 1, default_dec_spec);
	}
	return buf;
}

static const u8 uuid_index[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
static const u8 guid_index[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };

static outpos uuid_string(outpos buf, outpos end, const u8 *addr, struct printf_spec spec, const char *fmt)
{
	char uuid[sizeof("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx")];
	char *p = uuid;
	const u8 *index = uuid_index;
	bool uc = false;

	if (check_pointer(&buf, end, addr, spec))
		return buf;

	switch (fmt[1]) {
	case 'L':
		uc = true;
		[[fallthrough]];
	case 'l':
		index = guid_index;
		break;
	case 'B':
		uc = true;
		break;
	}
	for (int i = 0; i < 16; i++) {
		p = uc ? hex_byte_pack_upper(p, addr[index[i]]) : hex_byte_pack(p, addr[index[i]]);
		if (i == 3 || i == 5 || i == 7 || i == 9)
			*p++ = '-';
	}
	*p = '\0';
	return string_nocheck(buf, end, uuid, spec);
}

static outpos va_format(outpos buf, outpos end, const struct va_format *va_fmt, struct printf_spec spec)
{
	va_list va;

	if (check_pointer(&buf, end, va_fmt, spec))
		return buf;
	va_copy(va, *va_fmt->va);
	size_t room = buf < end ? end - buf : 0;

	buf += vsnprintf(room ? buf.ptr() : nullptr, room, va_fmt->fmt, va);
	va_end(va);
	return buf;
}

/*
 * A string in user memory may be unmapped or swapped out, and the processor
 * refuses kernel reads of user pages outright: it is copied byte by byte
 * through the fault-tolerant reader, and printed as "(efault)" when that
 * is not available or the first byte cannot be read.
 */
static outpos user_string(outpos buf, outpos end, const char __user *s, struct printf_spec spec)
{
	int lim = spec.precision < 0 ? INT_MAX : spec.precision;
	int len = 0;

	if (check_pointer(&buf, end, s, spec))
		return buf;
	if (!copy_from_user_nofault)
		return error_string(buf, end, "(efault)", spec);
	while (lim--) {
		char c;

		if (copy_from_user_nofault(&c, s + len, 1)) {
			if (!len)
				return error_string(buf, end, "(efault)", spec);
			break;
		}
		if (!c)
			break;
		buf = emit_char(buf, end, c);
		len++;
	}
	return widen_string(buf, len, end, spec);
}

outpos pointer(const char *fmt, outpos buf, outpos end, void *ptr, struct printf_spec spec)
{
	switch (*fmt) {
	case 'S':
	case 's':
	case 'B':
		return symbol_string(buf, end, ptr, spec, fmt);
	case 'R':
	case 'r':
		return resource_string(buf, end, (const struct resource *)ptr, spec, fmt);
	case 'h':
		return hex_string(buf, end, (const u8 *)ptr, spec, fmt);
	case 'b':
		if (fmt[1] == 'l')
			return bitmap_list_string(buf, end, (const unsigned long *)ptr, spec, fmt);
		return bitmap_string(buf, end, (const unsigned long *)ptr, spec, fmt);
	case 'M':
	case 'm':
		return mac_address_string(buf, end, (const u8 *)ptr, spec, fmt);
	case 'I':
	case 'i':
		return ip_addr_string(buf, end, ptr, spec, fmt);
	case 'E':
		return escaped_string(buf, end, (const u8 *)ptr, spec, fmt);
	case 'U':
		return uuid_string(buf, end, (const u8 *)ptr, spec, fmt);
	case 'V':
		return va_format(buf, end, (const struct va_format *)ptr, spec);
	case 'K':
		return restricted_pointer(buf, end, ptr, spec);
	case 'N':
		return netdev_bits(buf, end, ptr, spec, fmt);
	case '4':
		return fourcc_string(buf, end, (const u32 *)ptr, spec, fmt);
	case 'a':
		return address_val(buf, end, ptr, spec, fmt);
	case 'd':
		return dentry_name(buf, end, (const struct dentry *)ptr, spec, fmt);
	case 't':
		return time_and_date(buf, end, ptr, spec, fmt);
	case 'C':
		return clock(buf, end, (struct clk *)ptr, spec, fmt);
	case 'D':
		return file_dentry_name(buf, end, (const struct file *)ptr, spec, fmt);
	case 'g':
		return bdev_name(buf, end, (struct block_device *)ptr, spec, fmt);
	case 'G':
		return flags_string(buf, end, ptr, spec, fmt);
	case 'O':
		return device_node_string(buf, end, ptr, spec, fmt);
	case 'f':
		return fwnode_string(buf, end, (struct fwnode_handle *)ptr, spec, fmt);
	case 'A':
		WARN_ONCE(1, "Please remove %%pA from non-Rust code\n");
		return error_string(buf, end, "(%pA?)", spec);
	case 'x':
		return pointer_string(buf, end, ptr, spec);
	case 'e':
		if (!IS_ERR(ptr))
			return default_pointer(buf, end, ptr, spec);
		return err_ptr(buf, end, ptr, spec);
	case 'u':
	case 'k':
		if (fmt[1] != 's')
			return error_string(buf, end, "(einval)", spec);
		if (*fmt == 'u')
			return user_string(buf, end, (const char __user *)ptr, spec);
		return string(buf, end, (const char *)ptr, spec);
	default:
		return default_pointer(buf, end, ptr, spec);
	}
}
