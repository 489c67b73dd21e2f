// SPDX-License-Identifier: GPL-2.0
/* The image's own symbol table: text symbols, sorted by address. */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>

extern "C" {
extern const unsigned long kallsyms_num_syms;
extern const unsigned long kallsyms_addresses[];
extern const unsigned int kallsyms_name_offsets[];
extern const char kallsyms_names[];
extern char _stext[], _etext[], _sinittext[], _einittext[];
}

static bool is_kernel_text(unsigned long addr)
{
	return (addr >= (unsigned long)_stext && addr < (unsigned long)_etext) ||
	       (addr >= (unsigned long)_sinittext && addr < (unsigned long)_einittext);
}

/* Index of the last symbol at or below addr, or -1. */
static long kallsyms_lookup_index(unsigned long addr)
{
	long lo = 0, hi = (long)kallsyms_num_syms - 1, best = -1;
	while (lo <= hi) {
		long mid = lo + (hi - lo) / 2;
		if (kallsyms_addresses[mid] <= addr) {
			best = mid;
			lo = mid + 1;
		} else {
			hi = mid - 1;
		}
	}
	return best;
}

const char *kallsyms_lookup(unsigned long addr, unsigned long *size, unsigned long *offset)
{
	if (!is_kernel_text(addr))
		return nullptr;
	long i = kallsyms_lookup_index(addr);
	if (i < 0)
		return nullptr;
	/* Aliases share an address: take the first name for it. */
	while (i > 0 && kallsyms_addresses[i - 1] == kallsyms_addresses[i])
		i--;
	unsigned long start = kallsyms_addresses[i];
	long next = i + 1;
	while (next < (long)kallsyms_num_syms && kallsyms_addresses[next] == start)
		next++;
	unsigned long end;
	if (next < (long)kallsyms_num_syms)
		end = kallsyms_addresses[next];
	else
		end = (unsigned long)_etext > start ? (unsigned long)_etext : (unsigned long)_einittext;
	if (size)
		*size = end - start;
	if (offset)
		*offset = addr - start;
	return kallsyms_names + kallsyms_name_offsets[i];
}

unsigned long kallsyms_lookup_name(const char *name)
{
	for (unsigned long i = 0; i < kallsyms_num_syms; i++)
		if (!strcmp(kallsyms_names + kallsyms_name_offsets[i], name))
			return kallsyms_addresses[i];
	return 0;
}

static int __sprint_symbol(char *buffer, unsigned long address, int symbol_offset, int add_offset)
{
	unsigned long size, offset;
	address += symbol_offset;
	const char *name = kallsyms_lookup(address, &size, &offset);
	if (!name)
		return sprintf(buffer, "0x%lx", address - symbol_offset);
	int len = (int)strscpy(buffer, name, KSYM_NAME_LEN);
	if (add_offset)
		len += sprintf(buffer + len, "+%#lx/%#lx", offset - symbol_offset, size);
	return len;
}

int sprint_symbol(char *buffer, unsigned long address)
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
