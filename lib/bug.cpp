// SPDX-License-Identifier: GPL-2.0
/*
 * The bug table: every WARN and BUG site is a trapping instruction with a
 * 12-byte entry naming its file and line. The invalid-opcode handler looks
 * the trapping address up here and reports the site.
 */
/* The table and the trap exist only in the image. */
#ifndef TARVO_HOSTED
#include <tarvo/bug.h>
#include <tarvo/kernel.h>
#include <tarvo/list.h>
#include <tarvo/rculist.h>
#include <tarvo/module.h>
#include <tarvo/preempt.h>
#include <tarvo/printk.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <uapi/tarvo/elf.h>

extern struct bug_entry __start___bug_table[], __stop___bug_table[];

/* Modules with a bug table, newest first. Changed under the module loader's lock. */
LIST_HEAD(module_bug_list);

void bug_get_file_line(const struct bug_entry *bug, const char **file, unsigned *line)
{
	*file = bug->file_disp ? (const char *)&bug->file_disp + bug->file_disp : nullptr;
	*line = bug->line;
}

static struct bug_entry *find_in_table(struct bug_entry *start, struct bug_entry *stop, unsigned long bugaddr)
{
	for (struct bug_entry *bug = start; bug < stop; bug++)
		if (bug_addr(bug) == bugaddr)
			return bug;
	return nullptr;
}

static struct bug_entry *module_find_bug(unsigned long bugaddr)
{
	struct module *mod;
	struct bug_entry *bug = nullptr;

	preempt_disable();
	list_for_each_entry_rcu(mod, &module_bug_list, bug_list) {
		bug = find_in_table(mod->bug_table, mod->bug_table + mod->num_bugs, bugaddr);
		if (bug)
			break;
	}
	preempt_enable();
	return bug;
}

extern "C" struct bug_entry *find_bug(unsigned long bugaddr)
{
	struct bug_entry *bug = find_in_table(__start___bug_table, __stop___bug_table, bugaddr);
	return bug ? bug : module_find_bug(bugaddr);
}

/* Every site of a table is reported again, once-warnings included. */
static void clear_once_table(struct bug_entry *start, struct bug_entry *stop)
{
	for (struct bug_entry *bug = start; bug < stop; bug++)
		bug->flags &= ~BUGFLAG_DONE;
}

void generic_bug_clear_once(void)
{
	struct module *mod;

	preempt_disable();
	list_for_each_entry_rcu(mod, &module_bug_list, bug_list)
		clear_once_table(mod->bug_table, mod->bug_table + mod->num_bugs);
	preempt_enable();
	clear_once_table(__start___bug_table, __stop___bug_table);
}

void module_bug_finalize(const Elf64_Ehdr *hdr, const Elf64_Shdr *sechdrs, struct module *mod)
{
	const char *secstrings = (const char *)hdr + sechdrs[hdr->e_shstrndx].sh_offset;

	mod->bug_table = nullptr;
	mod->num_bugs = 0;
	for (unsigned i = 1; i < hdr->e_shnum; i++) {
		if (strcmp(secstrings + sechdrs[i].sh_name, "__bug_table"))
			continue;
		mod->bug_table = (struct bug_entry *)sechdrs[i].sh_addr;
		mod->num_bugs = sechdrs[i].sh_size / sizeof(struct bug_entry);
		break;
	}
	/* Listed even without a table, so that cleanup can always unlink it. */
	list_add_rcu(&mod->bug_list, &module_bug_list);
}

void module_bug_cleanup(struct module *mod)
{
	list_del_rcu(&mod->bug_list);
}

static bool is_valid_bugaddr(unsigned long addr)
{
	/* UD2 */
	return addr >= TASK_SIZE_MAX && *(const u16 *)addr == 0x0b0f;
}

static enum bug_trap_type __report_bug(unsigned long bugaddr, struct pt_regs *regs)
{
	if (!is_valid_bugaddr(bugaddr))
		return BUG_TRAP_TYPE_NONE;
	struct bug_entry *bug = find_bug(bugaddr);
	if (!bug)
		return BUG_TRAP_TYPE_NONE;

	const char *file;
	unsigned line;
	bug_get_file_line(bug, &file, &line);

	bool warning = bug->flags & BUGFLAG_WARNING;
	bool once = bug->flags & BUGFLAG_ONCE;
	bool done = bug->flags & BUGFLAG_DONE;

	if (warning && once) {
		if (done)
			return BUG_TRAP_TYPE_WARN;
		/* The only writer: a race may print a once-warning twice. */
		bug->flags |= BUGFLAG_DONE;
	}

	if (!(bug->flags & BUGFLAG_NO_CUT_HERE))
		printk(KERN_DEFAULT "------------[ cut here ]------------\n");

	if (warning) {
		__warn(file, line, (void *)bugaddr, BUG_GET_TAINT(bug), regs, nullptr);
		return BUG_TRAP_TYPE_WARN;
	}

	if (file)
		pr_crit("kernel BUG at %s:%u!\n", file, line);
	else
		pr_crit("Kernel BUG at %pB [verbose debug info unavailable]\n", (void *)bugaddr);
	return BUG_TRAP_TYPE_BUG;
}

extern "C" enum bug_trap_type report_bug(unsigned long bugaddr, struct pt_regs *regs)
{
	preempt_disable();
	enum bug_trap_type ret = __report_bug(bugaddr, regs);
	preempt_enable();
	return ret;
}
#endif
