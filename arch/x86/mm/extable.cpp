// SPDX-License-Identifier: GPL-2.0
/* The exception table: faulting instructions that continue at a fix-up. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/sort.h>
#include <asm/extable.h>
#include <asm/ptrace.h>
#include <asm/traps.h>

static int cmp_ex_sort(const void *a, const void *b)
{
	unsigned long x = ex_insn_addr((const struct exception_table_entry *)a);
	unsigned long y = ex_insn_addr((const struct exception_table_entry *)b);
	return x < y ? -1 : x > y ? 1 : 0;
}

/* Entries are self-relative: an entry moved by delta bytes has both of its
 * offsets adjusted by delta; the handler data moves as it is. */
static void swap_ex(void *a, void *b, int size)
{
	struct exception_table_entry *x = (struct exception_table_entry *)a;
	struct exception_table_entry *y = (struct exception_table_entry *)b;
	int delta = (int)((char *)b - (char *)a);
	struct exception_table_entry tmp = *x;

	x->insn = y->insn + delta;
	y->insn = tmp.insn - delta;
	x->fixup = y->fixup + delta;
	y->fixup = tmp.fixup - delta;
	x->data = y->data;
	y->data = tmp.data;
}

void sort_extable(struct exception_table_entry *start, struct exception_table_entry *finish)
{
	sort(start, finish - start, sizeof(struct exception_table_entry), cmp_ex_sort, swap_ex);
}

const struct exception_table_entry *search_extable(const struct exception_table_entry *base, size_t num,
						   unsigned long value)
{
	size_t lo = 0, hi = num;

	while (lo < hi) {
		size_t mid = lo + (hi - lo) / 2;
		unsigned long a = ex_insn_addr(&base[mid]);
		if (a == value)
			return &base[mid];
		if (a < value)
			lo = mid + 1;
		else
			hi = mid;
	}
	return nullptr;
}

bool fixup_exception(struct pt_regs *regs, int trapnr, unsigned long error_code, unsigned long fault_addr)
{
	const struct exception_table_entry *e = search_exception_tables(regs->ip);
	if (!e)
		return false;

	int type = e->data & EX_DATA_TYPE_MASK;
	/* A machine check is survivable only where the code says so. */
	if (trapnr == X86_TRAP_MC && type != EX_TYPE_FAULT && type != EX_TYPE_DEFAULT_MCE_SAFE &&
	    type != EX_TYPE_FAULT_MCE_SAFE)
		return false;

	switch (type) {
	case EX_TYPE_DEFAULT:
	case EX_TYPE_DEFAULT_MCE_SAFE:
	case EX_TYPE_UACCESS:
		break;
	case EX_TYPE_FAULT:
	case EX_TYPE_FAULT_MCE_SAFE:
		regs->ax = (unsigned long)trapnr;
		break;
	default:
		return false;
	}
	regs->ip = ex_fixup_addr(e);
	return true;
}

bool early_fixup_exception(struct pt_regs *regs, int trapnr)
{
	return fixup_exception(regs, trapnr, regs->orig_ax, 0);
}
