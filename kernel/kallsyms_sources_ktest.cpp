// SPDX-License-Identifier: GPL-2.0
/*
 * Code outside the image: a module, an ftrace trampoline, a kprobe page and
 * a BPF image, each a stand-in source over memory of its own, resolve
 * through the symbol table, the text tests, the exception-table search and
 * /proc/kallsyms in their fixed orders, and vanish when unregistered.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/kallsyms.h>
#include <tarvo/proc_fs.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <asm/extable.h>

#define EXPECT_STR(t, a, b) \
	do { \
		if (strcmp(a, b)) \
			ktest_fail(t, __FILE__, __LINE__, "\"%s\" != \"%s\"", a, b); \
	} while (0)

/* Four 256-byte areas: module, BPF, ftrace, kprobe page. */
static unsigned long area;
#define MOD_BASE (area)
#define BPF_BASE (area + 0x100)
#define FTR_BASE (area + 0x200)
#define KPR_BASE (area + 0x300)

static struct exception_table_entry mod_fixup;

struct fake_sym {
	unsigned long off, size;
	char type;
	const char *name;
	int exported;
};

/* The module: two functions, the second exported. */
static const struct fake_sym mod_syms[] = {
	{ 0x00, 0x40, 't', "ktest_mod_fn", 0 },
	{ 0x40, 0xc0, 't', "ktest_mod_exported", 1 },
};

static const struct fake_sym *mod_find(unsigned long addr)
{
	for (const struct fake_sym &s : mod_syms)
		if (addr >= MOD_BASE + s.off && addr < MOD_BASE + s.off + s.size)
			return &s;
	return nullptr;
}

static char mod_name[] = "ktestmod";

static const char *mod_lookup(unsigned long addr, unsigned long *size, unsigned long *offset, char **modname,
			      const unsigned char **modbuildid, char *namebuf)
{
	const struct fake_sym *s = mod_find(addr);
	if (!s)
		return nullptr;
	if (size)
		*size = s->size;
	if (offset)
		*offset = addr - MOD_BASE - s->off;
	if (modname)
		*modname = mod_name;
	if (modbuildid)
		*modbuildid = nullptr;
	strscpy(namebuf, s->name, KSYM_NAME_LEN);
	return namebuf;
}

static int mod_symbol_name(unsigned long addr, char *symname)
{
	const struct fake_sym *s = mod_find(addr);
	if (!s)
		return -ERANGE;
	strscpy(symname, s->name, KSYM_NAME_LEN);
	return 0;
}

static unsigned long mod_lookup_name(const char *name)
{
	for (const struct fake_sym &s : mod_syms)
		if (!strcmp(s.name, name))
			return MOD_BASE + s.off;
	return 0;
}

static int mod_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *name, char *module_name,
			   int *exported)
{
	if (symnum >= ARRAY_SIZE(mod_syms))
		return -ERANGE;
	*value = MOD_BASE + mod_syms[symnum].off;
	*type = mod_syms[symnum].type;
	strscpy(name, mod_syms[symnum].name, KSYM_NAME_LEN);
	strscpy(module_name, mod_name, MODULE_NAME_LEN);
	*exported = mod_syms[symnum].exported;
	return 0;
}

static bool mod_text(unsigned long addr)
{
	return addr >= MOD_BASE && addr < MOD_BASE + 0x100;
}

static const struct exception_table_entry *mod_extable(unsigned long addr)
{
	return addr == MOD_BASE + 0x10 ? &mod_fixup : nullptr;
}

static const struct ksym_source_ops mod_source = {
	.address_lookup = mod_lookup,
	.symbol_name = mod_symbol_name,
	.lookup_name = mod_lookup_name,
	.get_kallsym = mod_get_kallsym,
	.is_text_address = mod_text,
	.search_extable = mod_extable,
};

/* A source of one symbol covering [base, base + size). */
#define ONE_SYMBOL_SOURCE(prefix, base_expr, size_, name_, modname_)                                        \
	static const char *prefix##_lookup(unsigned long addr, unsigned long *size, unsigned long *offset,        \
					   char **modname, const unsigned char **modbuildid, char *namebuf)       \
	{                                                                                                       \
		if (addr < (base_expr) || addr >= (base_expr) + (size_))                                        \
			return nullptr;                                                                         \
		if (size)                                                                                       \
			*size = (size_);                                                                        \
		if (offset)                                                                                     \
			*offset = addr - (base_expr);                                                           \
		if (modname)                                                                                    \
			*modname = (char *)(modname_);                                                          \
		strscpy(namebuf, name_, KSYM_NAME_LEN);                                                         \
		return namebuf;                                                                                 \
	}                                                                                                       \
	static int prefix##_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *name,       \
					char *module_name, int *exported)                                       \
	{                                                                                                       \
		if (symnum)                                                                                     \
			return -ERANGE;                                                                         \
		*value = (base_expr);                                                                           \
		*type = 't';                                                                                    \
		strscpy(name, name_, KSYM_NAME_LEN);                                                            \
		if (module_name)                                                                                \
			strscpy(module_name, (modname_) ? (const char *)(modname_) : "", MODULE_NAME_LEN);     \
		if (exported)                                                                                   \
			*exported = 0;                                                                          \
		return 0;                                                                                       \
	}                                                                                                       \
	static bool prefix##_text(unsigned long addr)                                                           \
	{                                                                                                       \
		return addr >= (base_expr) && addr < (base_expr) + (size_);                                     \
	}

ONE_SYMBOL_SOURCE(bpf, BPF_BASE, 0x80, "bpf_prog_ktest", nullptr)
/* The trampoline also claims the BPF image: names come from BPF first. */
ONE_SYMBOL_SOURCE(ftr, FTR_BASE - 0x100, 0x140, "ftrace_trampoline", "__builtin__ftrace")
ONE_SYMBOL_SOURCE(kpr, KPR_BASE, 0x100, "kprobe_insn_page", nullptr)

static const struct ksym_source_ops bpf_source = {
	.address_lookup = bpf_lookup, .get_kallsym = bpf_get_kallsym, .is_text_address = bpf_text,
};
static const struct ksym_source_ops ftr_source = {
	.address_lookup = ftr_lookup, .get_kallsym = ftr_get_kallsym, .is_text_address = ftr_text,
};
static const struct ksym_source_ops kpr_source = {
	.get_kallsym = kpr_get_kallsym, .is_text_address = kpr_text,
};

static const struct {
	enum ksym_source_id id;
	const struct ksym_source_ops *ops;
} sources[] = {
	{ KSYM_SOURCE_MODULES, &mod_source },
	{ KSYM_SOURCE_FTRACE, &ftr_source },
	{ KSYM_SOURCE_KPROBES, &kpr_source },
	{ KSYM_SOURCE_BPF, &bpf_source },
};

static char buf[KSYM_SYMBOL_LEN];

static void lookups_ask_the_sources_in_order(struct ktest *t)
{
	area = (unsigned long)kmalloc(0x400, GFP_KERNEL);
	KTEST_EXPECT(t, area);
	if (!area)
		return;
	for (auto &s : sources)
		KTEST_EXPECT_EQ(t, register_ksym_source(s.id, s.ops), 0);
	KTEST_EXPECT_EQ(t, register_ksym_source(KSYM_SOURCE_BPF, &mod_source), -EBUSY);

	/* Address to text: modules carry their name, BPF images none, and BPF
	 * is asked before the trampolines. */
	static const struct {
		unsigned long delta;
		const char *want;
	} names[] = {
		{ 0x000, "ktest_mod_fn+0x0/0x40 [ktestmod]" },
		{ 0x048, "ktest_mod_exported+0x8/0xc0 [ktestmod]" },
		{ 0x104, "bpf_prog_ktest+0x4/0x80" },
		{ 0x201, "ftrace_trampoline+0x101/0x140 [__builtin__ftrace]" },
	};
	for (auto &n : names) {
		sprint_symbol(buf, area + n.delta);
		EXPECT_STR(t, buf, n.want);
	}
	/* A return address at the start of the next function names the caller. */
	sprint_backtrace(buf, MOD_BASE + 0x40);
	EXPECT_STR(t, buf, "ktest_mod_fn+0x40/0x40 [ktestmod]");
	snprintf(buf, sizeof(buf), "%pS", (void *)(MOD_BASE + 0x41));
	EXPECT_STR(t, buf, "ktest_mod_exported+0x1/0xc0 [ktestmod]");

	/* Size and offset ask modules and BPF but not the trampolines. */
	unsigned long size = 0, off = 0;
	KTEST_EXPECT_EQ(t, kallsyms_lookup_size_offset(BPF_BASE + 3, &size, &off), 1);
	KTEST_EXPECT_EQ(t, size, 0x80UL);
	KTEST_EXPECT_EQ(t, off, 3UL);
	KTEST_EXPECT_EQ(t, kallsyms_lookup_size_offset(FTR_BASE + 3, &size, &off), 0);

	/* Names: the image first, then the modules. */
	KTEST_EXPECT_EQ(t, kallsyms_lookup_name("ktest_mod_exported"), MOD_BASE + 0x40);
	KTEST_EXPECT_EQ(t, kallsyms_lookup_name("sprint_symbol"), (unsigned long)&sprint_symbol);
	KTEST_EXPECT_EQ(t, lookup_symbol_name(MOD_BASE + 1, buf), 0);
	EXPECT_STR(t, buf, "ktest_mod_fn");
	KTEST_EXPECT_EQ(t, lookup_symbol_name(KPR_BASE, buf), -ERANGE);

	/* Text: every source counts for the unwinder; function pointers only
	 * into the image or a module. */
	const unsigned long text[] = { MOD_BASE, BPF_BASE, FTR_BASE + 0x20, KPR_BASE + 0xff };
	for (unsigned long a : text)
		KTEST_EXPECT(t, kernel_text_address(a));
	KTEST_EXPECT(t, !kernel_text_address(KPR_BASE + 0x100));
	KTEST_EXPECT(t, func_ptr_is_kernel_text((void *)MOD_BASE));
	KTEST_EXPECT(t, !func_ptr_is_kernel_text((void *)BPF_BASE));
	KTEST_EXPECT(t, !func_ptr_is_kernel_text((void *)KPR_BASE));

	/* Exception tables: the image's, then the module's. */
	KTEST_EXPECT(t, search_exception_tables(MOD_BASE + 0x10) == &mod_fixup);
	KTEST_EXPECT(t, !search_exception_tables(MOD_BASE + 0x11));
}

static void proc_kallsyms_lists_the_sources_after_the_image(struct ktest *t)
{
	static char text[2048];
	struct proc_dir_entry *de = proc_lookup_path("kallsyms");
	KTEST_EXPECT(t, de);
	if (!de || !area)
		return;
	KTEST_EXPECT_EQ(t, de->mode, 0444);

	int saved = kptr_restrict;
	kptr_restrict = 2;	/* every address reads as zeros */
	loff_t pos = kallsyms_num();
	ssize_t n = proc_seq_read_kernel(de, text, sizeof(text), &pos);
	kptr_restrict = saved;
	EXPECT_STR(t, text,
			   "0000000000000000 t ktest_mod_fn\t[ktestmod]\n"
			   "0000000000000000 T ktest_mod_exported\t[ktestmod]\n"
			   "0000000000000000 t ftrace_trampoline\t[__builtin__ftrace]\n"
			   "0000000000000000 t bpf_prog_ktest\t[bpf]\n"
			   "0000000000000000 t kprobe_insn_page\t[__builtin__kprobes]\n");
	KTEST_EXPECT_EQ(t, n, (ssize_t)strlen(text));
	KTEST_EXPECT_EQ(t, pos, (loff_t)kallsyms_num() + 5);

	/* A small buffer takes whole lines, and the next read goes on. */
	pos = kallsyms_num();
	KTEST_EXPECT_EQ(t, proc_seq_read_kernel(de, text, 64, &pos), 43);
	KTEST_EXPECT_EQ(t, pos, (loff_t)kallsyms_num() + 1);
	KTEST_EXPECT_EQ(t, proc_seq_read_kernel(de, text, 10, &pos), -EOVERFLOW);
}

static void unregistered_sources_know_nothing(struct ktest *t)
{
	for (auto &s : sources)
		unregister_ksym_source(s.id, s.ops);
	sprint_symbol(buf, MOD_BASE);
	char want[32];
	snprintf(want, sizeof(want), "0x%lx", MOD_BASE);
	EXPECT_STR(t, buf, want);
	KTEST_EXPECT(t, !kernel_text_address(BPF_BASE));
	KTEST_EXPECT(t, !search_exception_tables(MOD_BASE + 0x10));
	KTEST_EXPECT_EQ(t, kallsyms_lookup_name("ktest_mod_fn"), 0UL);

	static char text[256];
	loff_t pos = kallsyms_num();
	KTEST_EXPECT_EQ(t, proc_seq_read_kernel(proc_lookup_path("kallsyms"), text, sizeof(text), &pos), 0);
	kfree((void *)area);
}

KTEST_SUITE(kallsyms_sources, KTEST_CASE(lookups_ask_the_sources_in_order),
	    KTEST_CASE(proc_kallsyms_lists_the_sources_after_the_image),
	    KTEST_CASE(unregistered_sources_know_nothing));
