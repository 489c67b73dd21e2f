/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * A vDSO image as the kernel describes it: its bytes, the offsets of the
 * routines the entry code needs (the 32-bit entry page's landing pad the
 * fast 32-bit entries return to), and its exception table. An address space
 * that maps an image records its user address and the image in its context
 * (asm/mmu.h).
 */
#include <tarvo/types.h>

struct pt_regs;

struct vdso_image {
	const void *data;
	unsigned long size;
	long sym_sysenter_entry;
	long sym_syscall_entry;
	long sym_int80_entry;
	long sym_int80_landing_pad;
	/* Instructions of the image that may fault, each with where to go
	 * instead: offsets from the image's base plus extable_base. */
	long extable_base;
	long extable_len;		/* in bytes */
	const void *extable;
};

struct vdso_exception_table_entry {
	int insn, fixup;
};

extern "C" {
extern const struct vdso_image vdso_image_32;
/* A user-mode exception at an image instruction with a table entry: the
 * frame resumes at its fix-up with the trap number in di, the error code
 * in si and the fault address in dx. Breakpoints and debug traps never. */
bool fixup_vdso_exception(struct pt_regs *regs, int trapnr, unsigned long error_code,
			  unsigned long fault_addr);
}

/* Whether 32-bit programs get the 32-bit vDSO ("vdso32=", abi/vsyscall32). */
extern unsigned int vdso32_enabled;
