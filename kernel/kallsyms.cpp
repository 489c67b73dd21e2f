// SPDX-License-Identifier: GPL-2.0
/*
 * The image's own symbol table, compressed with a table of 256 tokens at
 * link time: address to name, size and offset, name to address, and the
 * text forms used by oops reports and the %pS family.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/kallsyms.h>
#include <tarvo/sched.h>

extern "C" {
extern const int kallsyms_offsets[] __attribute__((weak));
extern const u64 kallsyms_relative_base __attribute__((weak));
extern const u32 kallsyms_num_syms __attribute__((weak));
extern const u8 kallsyms_names[] __attribute__((weak));
extern const u32 kallsyms_markers[] __attribute__((weak));
extern const u8 kallsyms_seqs_of_names[] __attribute__((weak));
extern const char kallsyms_token_table[] __attribute__((weak));
extern const u16 kallsyms_token_index[] __attribute__((weak));
extern const u32 kallsyms_entry_offsets[] __attribute__((weak));
extern const u8 kallsyms_token_lens[] __attribute__((weak));
extern char _stext[], _etext[], _sinittext[], _einittext[], _end[], __init_begin[], __init_end[];
}

unsigned int kallsyms_num(void)
{
	return kallsyms_num_syms;
}

unsigned long kallsyms_sym_address(unsigned int idx)
{
	int v = kallsyms_offsets[idx];
	if (v >= 0)
		return (unsigned long)v;
	return (unsigned long)(kallsyms_relative_base - 1 - v);
}

/* Header: one byte below 128, else two bytes of 7 + 8 bits. */
static unsigned int entry_len(unsigned int off, unsigned int *hdr)
{
	unsigned int len = kallsyms_names[off];
	if (len & 0x80) {
		len = (len & 0x7f) | ((unsigned int)kallsyms_names[off + 1] << 7);
		*hdr = 2;
	} else {
		*hdr = 1;
	}
	return len;
}

/* Copies n (at most 8) characters of a token with one move while the
 * buffer has eight bytes of room (the token table ends in eight bytes of
 * padding), else one at a time up to the room left. Returns the count. */
static inline size_t put_token(char *out, size_t room, const char *tptr, size_t n)
{
	if (likely(room >= 8)) {
		u64 w;
		__builtin_memcpy(&w, tptr, 8);
		__builtin_memcpy(out, &w, 8);
		return n;
	}
	if (n > room)
		n = room;
	for (size_t i = 0; i < n; i++)
		out[i] = tptr[i];
	return n;
}

/* Expands entry at off (type letter dropped); returns the next entry's offset.
 * A name that does not fit is cut, possibly inside a token. */
unsigned int kallsyms_expand_symbol(unsigned int off, char *result, size_t maxlen)
{
	unsigned int hdr, len = entry_len(off, &hdr);
	const u8 *data = &kallsyms_names[off + hdr];
	const u8 *end = data + len;
	char *out = result;
	size_t room;

	off += hdr + len;
	if (!maxlen)
		return off;
	room = maxlen - 1;
	if (data < end) {
		/* The first token starts with the type letter. */
		unsigned int t = *data++;
		size_t n = kallsyms_token_lens[t];
		const char *tptr = &kallsyms_token_table[kallsyms_token_index[t]];
		if (n) {
			n = put_token(out, room, tptr + 1, n - 1);
			out += n;
			room -= n;
		}
	}
	if (8 * (size_t)(end - data) + 8 <= room) {
		/* Every token fits with its full 8-byte move. */
		while (data < end) {
			unsigned int t = *data++;
			u64 w;
			__builtin_memcpy(&w, &kallsyms_token_table[kallsyms_token_index[t]], 8);
			__builtin_memcpy(out, &w, 8);
			out += kallsyms_token_lens[t];
		}
	} else {
		while (data < end && room) {
			unsigned int t = *data++;
			size_t n = put_token(out, room, &kallsyms_token_table[kallsyms_token_index[t]],
					     kallsyms_token_lens[t]);
			out += n;
			room -= n;
		}
	}
	*out = '\0';
	return off;
}

char kallsyms_get_symbol_type(unsigned int off)
{
	unsigned int hdr;
	entry_len(off, &hdr);
	return kallsyms_token_table[kallsyms_token_index[kallsyms_names[off + hdr]]];
}

/* The entry of symbol pos. The markers (one per 256 entries) would need up
 * to 255 skips; the tool also stores every entry's offset. */
unsigned int get_symbol_offset(unsigned long pos)
{
	return kallsyms_entry_offsets[pos];
}

static bool is_ksym_addr(unsigned long addr)
{
	return (addr >= (unsigned long)_stext && addr < (unsigned long)_end) ||
	       (addr >= (unsigned long)__init_begin && addr < (unsigned long)__init_end);
}

static unsigned long get_symbol_pos(unsigned long addr, unsigned long *symbolsize, unsigned long *offset)
{
	unsigned long symbol_start = 0, symbol_end = 0;
	unsigned long i, low, high, mid;

	low = 0;
	high = kallsyms_num_syms;
	if (addr >= kallsyms_relative_base && addr - kallsyms_relative_base <= (unsigned long)INT_MAX) {
		/* Stored values v < 0 mean base - 1 - v, values v >= 0 lie below
		 * the base: address(i) <= addr is then offsets[i] >= ~(addr - base),
		 * one signed comparison of the stored values. */
		const int key = ~(int)(addr - kallsyms_relative_base);
		while (high - low > 1) {
			mid = low + (high - low) / 2;
			if (kallsyms_offsets[mid] >= key)
				low = mid;
			else
				high = mid;
		}
	} else {
		while (high - low > 1) {
			mid = low + (high - low) / 2;
			if (kallsyms_sym_address((unsigned int)mid) <= addr)
				low = mid;
			else
				high = mid;
		}
	}
	/* Of aliases, the first in table order. Equal addresses have equal
	 * stored values, and in address order the first different value
	 * belongs to the next greater address. */
	while (low && kallsyms_offsets[low - 1] == kallsyms_offsets[low])
		--low;
	symbol_start = kallsyms_sym_address((unsigned int)low);

	for (i = low + 1; i < kallsyms_num_syms; i++) {
		if (kallsyms_offsets[i] != kallsyms_offsets[low]) {
			symbol_end = kallsyms_sym_address((unsigned int)i);
			break;
		}
	}
	if (!symbol_end) {
		if (addr >= (unsigned long)_sinittext && addr < (unsigned long)_einittext)
			symbol_end = (unsigned long)_einittext;
		else
			symbol_end = (unsigned long)_end;
	}
	if (symbolsize)
		*symbolsize = symbol_end - symbol_start;
	if (offset)
		*offset = addr - symbol_start;
	return low;
}

int kallsyms_lookup_size_offset(unsigned long addr, unsigned long *symbolsize, unsigned long *offset)
{
	char namebuf[KSYM_NAME_LEN];

	if (kallsyms_num_syms && is_ksym_addr(addr)) {
		get_symbol_pos(addr, symbolsize, offset);
		return 1;
	}
	return !!module_address_lookup(addr, symbolsize, offset, nullptr, nullptr, namebuf) ||
	       !!__bpf_address_lookup(addr, symbolsize, offset, namebuf);
}

const char *kallsyms_lookup_buildid(unsigned long addr, unsigned long *symbolsize, unsigned long *offset,
				    char **modname, const unsigned char **modbuildid, char *namebuf)
{
	namebuf[KSYM_NAME_LEN - 1] = 0;
	namebuf[0] = 0;

	if (kallsyms_num_syms && is_ksym_addr(addr)) {
		unsigned long pos = get_symbol_pos(addr, symbolsize, offset);
		kallsyms_expand_symbol(get_symbol_offset(pos), namebuf, KSYM_NAME_LEN);
		if (modname)
			*modname = nullptr;
		if (modbuildid)
			*modbuildid = nullptr;
		return namebuf;
	}
	/* Modules, then BPF images, then ftrace trampolines. */
	const char *ret = module_address_lookup(addr, symbolsize, offset, modname, modbuildid, namebuf);
	if (!ret) {
		ret = __bpf_address_lookup(addr, symbolsize, offset, namebuf);
		if (ret) {
			if (modname)
				*modname = nullptr;
			if (modbuildid)
				*modbuildid = nullptr;
		}
	}
	if (!ret)
		ret = ftrace_mod_address_lookup(addr, symbolsize, offset, modname, namebuf);
	return ret;
}

const char *kallsyms_lookup(unsigned long addr, unsigned long *symbolsize, unsigned long *offset, char **modname,
			    char *namebuf)
{
	return kallsyms_lookup_buildid(addr, symbolsize, offset, modname, nullptr, namebuf);
}

int lookup_symbol_name(unsigned long addr, char *symname)
{
	symname[0] = '\0';
	symname[KSYM_NAME_LEN - 1] = '\0';
	if (kallsyms_num_syms && is_ksym_addr(addr)) {
		unsigned long pos = get_symbol_pos(addr, nullptr, nullptr);
		kallsyms_expand_symbol(get_symbol_offset(pos), symname, KSYM_NAME_LEN);
		return 0;
	}
	return lookup_module_symbol_name(addr, symname);
}

int lookup_symbol_attrs(unsigned long addr, unsigned long *size, unsigned long *offset, char *modname, char *name)
{
	name[0] = '\0';
	name[KSYM_NAME_LEN - 1] = '\0';
	if (kallsyms_num_syms && is_ksym_addr(addr)) {
		unsigned long pos = get_symbol_pos(addr, size, offset);
		kallsyms_expand_symbol(get_symbol_offset(pos), name, KSYM_NAME_LEN);
		modname[0] = '\0';
		return 0;
	}
	return lookup_module_symbol_attrs(addr, size, offset, modname, name);
}

static unsigned int get_symbol_seq(int index)
{
	unsigned int seq = 0;
	for (int i = 0; i < 3; i++)
		seq = (seq << 8) | kallsyms_seqs_of_names[3 * index + i];
	return seq;
}

static int kallsyms_lookup_names(const char *name, unsigned int *start, unsigned int *end)
{
	char namebuf[KSYM_NAME_LEN];
	int low, mid, high, ret;
	unsigned int seq, off;

	low = 0;
	high = (int)kallsyms_num_syms - 1;
	while (low <= high) {
		mid = low + (high - low) / 2;
		seq = get_symbol_seq(mid);
		off = get_symbol_offset(seq);
		kallsyms_expand_symbol(off, namebuf, sizeof(namebuf));
		ret = strcmp(name, namebuf);
		if (ret > 0)
			low = mid + 1;
		else if (ret < 0)
			high = mid - 1;
		else
			break;
	}
	if (low > high)
		return -ESRCH;

	low = mid;
	while (low) {
		seq = get_symbol_seq(low - 1);
		off = get_symbol_offset(seq);
		kallsyms_expand_symbol(off, namebuf, sizeof(namebuf));
		if (strcmp(name, namebuf))
			break;
		low--;
	}
	*start = (unsigned int)low;

	if (end) {
		high = mid;
		while (high < (int)kallsyms_num_syms - 1) {
			seq = get_symbol_seq(high + 1);
			off = get_symbol_offset(seq);
			kallsyms_expand_symbol(off, namebuf, sizeof(namebuf));
			if (strcmp(name, namebuf))
				break;
			high++;
		}
		*end = (unsigned int)high;
	}
	return 0;
}

unsigned long kallsyms_lookup_name(const char *name)
{
	unsigned int i;

	if (!*name)
		return 0;
	if (!kallsyms_num_syms || kallsyms_lookup_names(name, &i, nullptr))
		return module_kallsyms_lookup_name(name);
	return kallsyms_sym_address(get_symbol_seq((int)i));
}

int kallsyms_on_each_symbol(int (*fn)(void *, const char *, void *, unsigned long), void *data)
{
	char namebuf[KSYM_NAME_LEN];
	unsigned int off = 0;

	for (unsigned int i = 0; i < kallsyms_num_syms; i++) {
		off = kallsyms_expand_symbol(off, namebuf, sizeof(namebuf));
		int ret = fn(data, namebuf, nullptr, kallsyms_sym_address(i));
		if (ret != 0)
			return ret;
	cond_resched();
	}
	return 0;
}

int kallsyms_on_each_match_symbol(int (*fn)(void *, unsigned long), const char *name, void *data)
{
	unsigned int start, end;

	if (kallsyms_lookup_names(name, &start, &end))
		return 0;
	for (unsigned int i = start; i <= end; i++) {
		int ret = fn(data, kallsyms_sym_address(get_symbol_seq((int)i)));
		if (ret != 0)
			return ret;
	cond_resched();
	}
	return 0;
}

static int __sprint_symbol(char *buffer, unsigned long address, int symbol_offset, int add_offset)
{
	char *modname;
	const char *name;
	unsigned long offset, size;
	int len;

	address += symbol_offset;
	name = kallsyms_lookup_buildid(address, &size, &offset, &modname, nullptr, buffer);
	if (!name)
		return sprintf(buffer, "0x%lx", address - symbol_offset);
	if (name != buffer)
		strcpy(buffer, name);
	len = (int)strlen(buffer);
	offset -= symbol_offset;
	if (add_offset)
		len += sprintf(buffer + len, "+%#lx/%#lx", offset, size);
	if (modname) {
		len += sprintf(buffer + len, " [%s", modname);
		len += sprintf(buffer + len, "]");
	}
	return len;
}

int sprint_symbol(char *buffer, unsigned long address)
{
	return __sprint_symbol(buffer, address, 0, 1);
}

int sprint_symbol_build_id(char *buffer, unsigned long address)
{
	return __sprint_symbol(buffer, address, 0, 1);
}

int sprint_symbol_no_offset(char *buffer, unsigned long address)
{
	return __sprint_symbol(buffer, address, 0, 0);
}

int sprint_backtrace(char *buffer, unsigned long address)
{
	return __sprint_symbol(buffer, address, -1, 1);
}

int sprint_backtrace_build_id(char *buffer, unsigned long address)
{
	return __sprint_symbol(buffer, address, -1, 1);
}
