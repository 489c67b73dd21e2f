// SPDX-License-Identifier: GPL-2.0
/*
 * Exception fix-ups of vDSO code: an instruction of the image that may
 * fault has an entry in the image's own table, and a user-mode exception
 * there resumes at the entry's fix-up instead of raising a signal.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/mm_struct.h>
#include <asm/vdso.h>
#include <asm/ptrace.h>
#include <asm/traps.h>

extern "C" bool fixup_vdso_exception(struct pt_regs *regs, int trapnr, unsigned long error_code,
				     unsigned long fault_addr)
{
	/* Debuggers and probes own these, wherever they hit. */
	if (trapnr == X86_TRAP_DB || trapnr == X86_TRAP_BP)
		return false;

	struct mm_struct *mm = current->mm;
	if (!mm || !mm->context.vdso || !mm->context.vdso_image)
		return false;

	const struct vdso_image *image = mm->context.vdso_image;
	unsigned long base = mm->context.vdso + image->extable_base;
	const auto *extable = (const struct vdso_exception_table_entry *)image->extable;
	unsigned long nr_entries = image->extable_len / sizeof(*extable);

	for (unsigned long i = 0; i < nr_entries; i++) {
		if (regs->ip == base + extable[i].insn) {
			regs->ip = base + extable[i].fixup;
			regs->di = trapnr;
			regs->si = error_code;
			regs->dx = fault_addr;
			return true;
		}
	}
	return false;
}
