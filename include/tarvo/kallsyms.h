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

/* Symbol iteration, as /proc/kallsyms walks it. */
struct kallsym_iter {
	loff_t pos;
	loff_t pos_arch_end;
	loff_t pos_mod_end;
	loff_t pos_ftrace_mod_end;
	loff_t pos_bpf_end;
	unsigned long value;
	unsigned int nameoff;
	char type;
	char name[KSYM_NAME_LEN];
	char module_name[MODULE_NAME_LEN];
	int exported;
	int show_value;
};
struct seq_file;
extern const struct seq_operations kallsyms_op;
bool kallsyms_show_value(void);
int kallsyms_open(struct seq_file *m);
void kallsyms_release(struct seq_file *m);

/*
 * Code and symbols made at run time: loadable modules, ftrace trampolines,
 * kprobe instruction pages and BPF images. Each of those subsystems
 * registers one table of operations here; every member may be null. The
 * symbol and text lookups below ask them in their fixed orders.
 */
enum ksym_source_id {
	KSYM_SOURCE_MODULES,
	KSYM_SOURCE_FTRACE,
	KSYM_SOURCE_KPROBES,
	KSYM_SOURCE_BPF,
	KSYM_SOURCE_NR,
};

struct exception_table_entry;

struct ksym_source_ops {
	/* The symbol holding addr, its name copied into namebuf (512 bytes);
	 * null when the source does not know the address. */
	const char *(*address_lookup)(unsigned long addr, unsigned long *size, unsigned long *offset,
				      char **modname, const unsigned char **modbuildid, char *namebuf);
	/* 0 when a symbol holds addr, -ERANGE otherwise (modules). */
	int (*symbol_name)(unsigned long addr, char *symname);
	int (*symbol_attrs)(unsigned long addr, unsigned long *size, unsigned long *offset, char *modname,
			    char *name);
	/* Address of a symbol of that name, 0 if none (modules). */
	unsigned long (*lookup_name)(const char *name);
	/* The symnum-th symbol of the source: 0, or -ERANGE past the end. */
	int (*get_kallsym)(unsigned int symnum, unsigned long *value, char *type, char *name,
			   char *module_name, int *exported);
	/* Whether addr is code of the source (kprobes: the optimised slots,
	 * then the plain ones). */
	bool (*is_text_address)(unsigned long addr);
	/* The exception-table entry of a faulting instruction, or null. */
	const struct exception_table_entry *(*search_extable)(unsigned long addr);
};

/* -EBUSY when the slot holds another table. Unregistering waits until no
 * lookup still uses the table. */
int register_ksym_source(enum ksym_source_id id, const struct ksym_source_ops *ops);
void unregister_ksym_source(enum ksym_source_id id, const struct ksym_source_ops *ops);

/* What the symbol layer asks of each source. */
const char *module_address_lookup(unsigned long addr, unsigned long *size, unsigned long *offset, char **modname,
				  const unsigned char **modbuildid, char *namebuf);
const char *__bpf_address_lookup(unsigned long addr, unsigned long *size, unsigned long *off, char *sym);
const char *ftrace_mod_address_lookup(unsigned long addr, unsigned long *size, unsigned long *off, char **modname,
				      char *sym);
int lookup_module_symbol_name(unsigned long addr, char *symname);
int lookup_module_symbol_attrs(unsigned long addr, unsigned long *size, unsigned long *offset, char *modname,
			       char *name);
unsigned long module_kallsyms_lookup_name(const char *name);
bool is_module_text_address(unsigned long addr);
bool is_ftrace_trampoline(unsigned long addr);
bool is_kprobe_insn_slot_addr(unsigned long addr);
bool is_bpf_text_address(unsigned long addr);
const struct exception_table_entry *search_module_extables(unsigned long addr);
const struct exception_table_entry *search_bpf_extables(unsigned long addr);

/* The symbol sources after the image's own table; each returns a negative
 * error past its last symbol. */
int arch_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *name);
int module_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *name, char *module_name,
		       int *exported);
int ftrace_mod_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *name,
			   char *module_name, int *exported);
int bpf_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *sym);
int kprobe_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *sym);

/* /proc/kallsyms (registered at initcall level 6). */
int kallsyms_init(void);
