// SPDX-License-Identifier: GPL-2.0
/*
 * Symbols and code outside the image: loadable modules, ftrace trampolines,
 * kprobe instruction pages and BPF images each register one table of
 * operations. The symbol table, the text tests and the exception-table
 * search ask them through the plain entry points below; an empty slot
 * knows no address, no name and no symbol.
 */
#include <tarvo/kernel.h>
#include <tarvo/kallsyms.h>
#include <tarvo/rcupdate.h>
#include <tarvo/mutex.h>

static const struct ksym_source_ops *ksym_sources[KSYM_SOURCE_NR];
static DEFINE_MUTEX(ksym_sources_lock);

int register_ksym_source(enum ksym_source_id id, const struct ksym_source_ops *ops)
{
	int ret = 0;

	if ((unsigned int)id >= KSYM_SOURCE_NR || !ops)
		return -EINVAL;
	mutex_lock(&ksym_sources_lock);
	if (ksym_sources[id] && ksym_sources[id] != ops)
		ret = -EBUSY;
	else
		rcu_assign_pointer(ksym_sources[id], ops);
	mutex_unlock(&ksym_sources_lock);
	return ret;
}

void unregister_ksym_source(enum ksym_source_id id, const struct ksym_source_ops *ops)
{
	if ((unsigned int)id >= KSYM_SOURCE_NR)
		return;
	mutex_lock(&ksym_sources_lock);
	if (ksym_sources[id] == ops)
		rcu_assign_pointer(ksym_sources[id], nullptr);
	mutex_unlock(&ksym_sources_lock);
	/* Lookups run inside read-side sections (or with preemption off). */
	synchronize_rcu();
}

/* Callers hold rcu_read_lock(). */
static inline const struct ksym_source_ops *source(enum ksym_source_id id)
{
	return rcu_dereference(ksym_sources[id]);
}

/* One operation of one source, or the given default when the slot or the
 * member is empty. */
#define ASK_SOURCE(id, member, none, ...)                                   \
	({                                                                  \
		auto __ret = (none);                                        \
		rcu_read_lock();                                            \
		const struct ksym_source_ops *__ops = source(id);           \
		if (__ops && __ops->member)                                 \
			__ret = __ops->member(__VA_ARGS__);                 \
		rcu_read_unlock();                                          \
		__ret;                                                      \
	})

const char *module_address_lookup(unsigned long addr, unsigned long *size, unsigned long *offset, char **modname,
				  const unsigned char **modbuildid, char *namebuf)
{
	return ASK_SOURCE(KSYM_SOURCE_MODULES, address_lookup, (const char *)nullptr, addr, size, offset, modname,
			  modbuildid, namebuf);
}

const char *__bpf_address_lookup(unsigned long addr, unsigned long *size, unsigned long *off, char *sym)
{
	return ASK_SOURCE(KSYM_SOURCE_BPF, address_lookup, (const char *)nullptr, addr, size, off, nullptr, nullptr,
			  sym);
}

const char *ftrace_mod_address_lookup(unsigned long addr, unsigned long *size, unsigned long *off, char **modname,
				      char *sym)
{
	return ASK_SOURCE(KSYM_SOURCE_FTRACE, address_lookup, (const char *)nullptr, addr, size, off, modname,
			  nullptr, sym);
}

int lookup_module_symbol_name(unsigned long addr, char *symname)
{
	return ASK_SOURCE(KSYM_SOURCE_MODULES, symbol_name, -ERANGE, addr, symname);
}

int lookup_module_symbol_attrs(unsigned long addr, unsigned long *size, unsigned long *offset, char *modname,
			       char *name)
{
	return ASK_SOURCE(KSYM_SOURCE_MODULES, symbol_attrs, -ERANGE, addr, size, offset, modname, name);
}

unsigned long module_kallsyms_lookup_name(const char *name)
{
	return ASK_SOURCE(KSYM_SOURCE_MODULES, lookup_name, 0UL, name);
}

int module_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *name, char *module_name,
		       int *exported)
{
	return ASK_SOURCE(KSYM_SOURCE_MODULES, get_kallsym, -ERANGE, symnum, value, type, name, module_name,
			  exported);
}

int ftrace_mod_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *name, char *module_name,
			   int *exported)
{
	return ASK_SOURCE(KSYM_SOURCE_FTRACE, get_kallsym, -ERANGE, symnum, value, type, name, module_name,
			  exported);
}

/* BPF and kprobe symbols carry no module name of their own: the walker
 * names them. */
int bpf_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *sym)
{
	return ASK_SOURCE(KSYM_SOURCE_BPF, get_kallsym, -ERANGE, symnum, value, type, sym, nullptr, nullptr);
}

int kprobe_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *sym)
{
	return ASK_SOURCE(KSYM_SOURCE_KPROBES, get_kallsym, -ERANGE, symnum, value, type, sym, nullptr, nullptr);
}

bool is_module_text_address(unsigned long addr)
{
	return ASK_SOURCE(KSYM_SOURCE_MODULES, is_text_address, false, addr);
}

bool is_ftrace_trampoline(unsigned long addr)
{
	return ASK_SOURCE(KSYM_SOURCE_FTRACE, is_text_address, false, addr);
}

bool is_kprobe_insn_slot_addr(unsigned long addr)
{
	return ASK_SOURCE(KSYM_SOURCE_KPROBES, is_text_address, false, addr);
}

bool is_bpf_text_address(unsigned long addr)
{
	return ASK_SOURCE(KSYM_SOURCE_BPF, is_text_address, false, addr);
}

const struct exception_table_entry *search_module_extables(unsigned long addr)
{
	return ASK_SOURCE(KSYM_SOURCE_MODULES, search_extable, (const struct exception_table_entry *)nullptr, addr);
}

const struct exception_table_entry *search_bpf_extables(unsigned long addr)
{
	return ASK_SOURCE(KSYM_SOURCE_BPF, search_extable, (const struct exception_table_entry *)nullptr, addr);
}
