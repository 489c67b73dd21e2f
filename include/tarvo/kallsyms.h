/* SPDX-License-Identifier: GPL-2.0 */
/* The image's own symbol table, and which addresses are kernel code. */
#pragma once
#include <tarvo/types.h>
#include <tarvo/sprintf.h>

#define MODULE_NAME_LEN 56

const char *kallsyms_lookup_buildid(unsigned long addr, unsigned long *symbolsize, unsigned long *offset,
				    char **modname, const unsigned char **modbuildid, char *namebuf);
const char *kallsyms_lookup(unsigned long addr, unsigned long *symbolsize, unsigned long *offset, char **modname,
			    char *namebuf);
int kallsyms_lookup_size_offset(unsigned long addr, unsigned long *symbolsize, unsigned long *offset);
int lookup_symbol_name(unsigned long addr, char *symname);
int lookup_symbol_attrs(unsigned long addr, unsigned long *size, unsigned long *offset, char *modname, char *name);
unsigned long kallsyms_lookup_name(const char *name);
int kallsyms_on_each_symbol(int (*fn)(void *, const char *, void *, unsigned long), void *data);
int kallsyms_on_each_match_symbol(int (*fn)(void *, unsigned long), const char *name, void *data);
int sprint_symbol_build_id(char *buffer, unsigned long address);
int sprint_backtrace_build_id(char *buffer, unsigned long address);

/* For /proc/kallsyms and the tests. */
unsigned int kallsyms_num(void);
unsigned long kallsyms_sym_address(unsigned int idx);
unsigned int kallsyms_expand_symbol(unsigned int off, char *result, size_t maxlen);
unsigned int get_symbol_offset(unsigned long pos);
char kallsyms_get_symbol_type(unsigned int off);

bool core_kernel_text(unsigned long addr);
int kernel_text_address(unsigned long addr);
int __kernel_text_address(unsigned long addr);
int func_ptr_is_kernel_text(void *ptr);
