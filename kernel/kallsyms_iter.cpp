// SPDX-License-Identifier: GPL-2.0
/*
 * Walking every symbol the kernel knows, one line each: the image's table
 * in address order, then the architecture's extras, module symbols,
 * trampolines, BPF programs and kprobe pages. Positions form one numbering;
 * where each later source ends is learnt during the walk and kept.
 */
#include <tarvo/kernel.h>
#include <tarvo/kallsyms.h>
#include <tarvo/seq_file.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/ctype.h>
#include <tarvo/capability.h>
#include <tarvo/kmsg.h>
#include <tarvo/init.h>
#include <tarvo/proc_fs.h>

/* The image has no extra architecture symbols. */
int arch_get_kallsym(unsigned int symnum, unsigned long *value, char *type, char *name)
{
	return -EINVAL;
}

/* Whether the reader may see raw addresses (decided at open). */
bool kallsyms_show_value(void)
{
	switch (kptr_restrict) {
	case 0:
	case 1:
		/* No performance-event policy exists to relax the first case. */
		return capable(CAP_SYSLOG);
	default:
		return false;
	}
}

static int get_ksymbol_arch(struct kallsym_iter *iter)
{
	int ret = arch_get_kallsym((unsigned int)(iter->pos - kallsyms_num()), &iter->value, &iter->type, iter->name);
	if (ret < 0) {
		iter->pos_arch_end = iter->pos;
		return 0;
	}
	return 1;
}

static int get_ksymbol_mod(struct kallsym_iter *iter)
{
	int ret = module_get_kallsym((unsigned int)(iter->pos - iter->pos_arch_end), &iter->value, &iter->type,
				     iter->name, iter->module_name, &iter->exported);
	if (ret < 0) {
		iter->pos_mod_end = iter->pos;
		return 0;
	}
	return 1;
}

static int get_ksymbol_ftrace_mod(struct kallsym_iter *iter)
{
	int ret = ftrace_mod_get_kallsym((unsigned int)(iter->pos - iter->pos_mod_end), &iter->value, &iter->type,
					 iter->name, iter->module_name, &iter->exported);
	if (ret < 0) {
		iter->pos_ftrace_mod_end = iter->pos;
		return 0;
	}
	return 1;
}

static int get_ksymbol_bpf(struct kallsym_iter *iter)
{
	strscpy(iter->module_name, "bpf", MODULE_NAME_LEN);
	iter->exported = 0;
	int ret = bpf_get_kallsym((unsigned int)(iter->pos - iter->pos_ftrace_mod_end), &iter->value, &iter->type,
				  iter->name);
	if (ret < 0) {
		iter->pos_bpf_end = iter->pos;
		return 0;
	}
	return 1;
}

/* The last source: its end is the end of the walk. */
static int get_ksymbol_kprobe(struct kallsym_iter *iter)
{
	strscpy(iter->module_name, "__builtin__kprobes", MODULE_NAME_LEN);
	iter->exported = 0;
	return kprobe_get_kallsym((unsigned int)(iter->pos - iter->pos_bpf_end), &iter->value, &iter->type,
				  iter->name) < 0 ? 0 : 1;
}

static int update_iter_mod(struct kallsym_iter *iter, loff_t pos)
{
	iter->pos = pos;
	if ((!iter->pos_arch_end || iter->pos_arch_end > pos) && get_ksymbol_arch(iter))
		return 1;
	if ((!iter->pos_mod_end || iter->pos_mod_end > pos) && get_ksymbol_mod(iter))
		return 1;
	if ((!iter->pos_ftrace_mod_end || iter->pos_ftrace_mod_end > pos) && get_ksymbol_ftrace_mod(iter))
		return 1;
	if ((!iter->pos_bpf_end || iter->pos_bpf_end > pos) && get_ksymbol_bpf(iter))
		return 1;
	return get_ksymbol_kprobe(iter);
}

static void reset_iter(struct kallsym_iter *iter, loff_t new_pos)
{
	iter->name[0] = '\0';
	iter->nameoff = get_symbol_offset((unsigned long)new_pos);
	iter->pos = new_pos;
	if (new_pos == 0) {
		iter->pos_arch_end = 0;
		iter->pos_mod_end = 0;
		iter->pos_ftrace_mod_end = 0;
		iter->pos_bpf_end = 0;
	}
}

/* The next image symbol, expanding each entry once when read forwards. */
static unsigned long get_ksymbol_core(struct kallsym_iter *iter)
{
	unsigned int off = iter->nameoff;

	iter->module_name[0] = '\0';
	iter->value = kallsyms_sym_address((unsigned int)iter->pos);
	iter->type = kallsyms_get_symbol_type(off);
	off = kallsyms_expand_symbol(off, iter->name, sizeof(iter->name));
	return off - iter->nameoff;
}

static int update_iter(struct kallsym_iter *iter, loff_t pos)
{
	if (pos >= (loff_t)kallsyms_num())
		return update_iter_mod(iter, pos);
	if (pos != iter->pos)
		reset_iter(iter, pos);
	iter->nameoff += (unsigned int)get_ksymbol_core(iter);
	iter->pos++;
	return 1;
}

static void *s_next(struct seq_file *m, void *p, loff_t *pos)
{
	(*pos)++;
	return update_iter((struct kallsym_iter *)m->private_, *pos) ? p : nullptr;
}

static void *s_start(struct seq_file *m, loff_t *pos)
{
	return update_iter((struct kallsym_iter *)m->private_, *pos) ? m->private_ : nullptr;
}

static void s_stop(struct seq_file *m, void *p)
{
}

static int s_show(struct seq_file *m, void *p)
{
	struct kallsym_iter *iter = (struct kallsym_iter *)m->private_;

	/* Some debugging symbols have no name: skip them. */
	if (!iter->name[0])
		return 0;

	void *value = iter->show_value ? (void *)iter->value : nullptr;
	if (iter->module_name[0]) {
		/* Exported module symbols are shown in upper case. */
		char type = iter->exported ? (char)toupper(iter->type) : (char)tolower(iter->type);
		seq_printf(m, "%px %c %s\t[%s]\n", value, type, iter->name, iter->module_name);
	} else {
		seq_printf(m, "%px %c %s\n", value, iter->type, iter->name);
	}
	return 0;
}

const struct seq_operations kallsyms_op = {
	.start = s_start,
	.stop = s_stop,
	.next = s_next,
	.show = s_show,
};

/* Opening: a walker of one's own, its right to see addresses fixed now. */
int kallsyms_open(struct seq_file *m)
{
	struct kallsym_iter *iter = (struct kallsym_iter *)kzalloc(sizeof(*iter), GFP_KERNEL);
	if (!iter)
		return -ENOMEM;
	reset_iter(iter, 0);
	iter->show_value = kallsyms_show_value();
	m->private_ = iter;
	return 0;
}

void kallsyms_release(struct seq_file *m)
{
	kfree(m->private_);
	m->private_ = nullptr;
}

static const struct proc_ops kallsyms_proc_ops = {
	.proc_seq_ops = &kallsyms_op,
	.proc_open = kallsyms_open,
	.proc_release = kallsyms_release,
};

int __init kallsyms_init(void)
{
	proc_create("kallsyms", 0444, nullptr, &kallsyms_proc_ops);
	return 0;
}
device_initcall(kallsyms_init);
