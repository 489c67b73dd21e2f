// SPDX-License-Identifier: GPL-2.0
/* The exception table: faulting instructions that continue at a fix-up. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <asm/extable.h>
#include <asm/ptrace.h>
#include <asm/traps.h>

static bool main_extable_sorted;

/* Insertion sort by instruction address; entries are self-relative, so a
 * moved entry is rewritten against its new position. */
extern "C" void __init sort_main_extable(void)
{
	struct exception_table_entry *start = __start___ex_table, *end = __stop___ex_table;
	for (struct exception_table_entry *i = start + 1; i < end; i++) {
		unsigned long insn = ex_insn_addr(i), fixup = ex_fixup_addr(i);
		int data = i->data;
		struct exception_table_entry *j = i;
		while (j > start && ex_insn_addr(j - 1) > insn) {
			unsigned long pinsn = ex_insn_addr(j - 1), pfix = ex_fixup_addr(j - 1);
			j->insn = (int)(pinsn - (unsigned long)&j->insn);
			j->fixup = (int)(pfix - (unsigned long)&j->fixup);
			j->data = (j - 1)->data;
			j--;
		}
		j->insn = (int)(insn - (unsigned long)&j->insn);
		j->fixup = (int)(fixup - (unsigned long)&j->fixup);
		j->data = data;
	}
	main_extable_sorted = true;
}

const struct exception_table_entry *search_exception_tables(unsigned long addr)
{
	struct exception_table_entry *start = __start___ex_table, *end = __stop___ex_table;
	if (!main_extable_sorted) {
		for (struct exception_table_entry *e = start; e < end; e++)
			if (ex_insn_addr(e) == addr)
				return e;
		return nullptr;
	}
	long lo = 0, hi = end - start - 1;
	while (lo <= hi) {
		long mid = lo + (hi - lo) / 2;
		unsigned long a = ex_insn_addr(&start[mid]);
		if (a == addr)
			return &start[mid];
		if (a < addr)
			lo = mid + 1;
		else
			hi = mid - 1;
	}
	return nullptr;
}

bool fixup_exception(struct pt_regs *regs, int trapnr, unsigned long error_code, unsigned long fault_addr)
{
	const struct exception_table_entry *e = search_exception_tables(regs->ip);
	if (!e)
		return false;
	if (e->data == EX_TYPE_UACCESS || e->data == EX_TYPE_FAULT)
		regs->ax = (unsigned long)-EFAULT;
	regs->ip = ex_fixup_addr(e);
	return true;
}

bool early_fixup_exception(struct pt_regs *regs, int trapnr)
{
	return fixup_exception(regs, trapnr, regs->orig_ax, 0);
}
