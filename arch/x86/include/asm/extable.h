/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The exception table: for each instruction that may fault, where execution
 * continues and how the fault handler prepares the registers for it.
 * Entries are self-relative (offset from the field to its target), so the
 * table needs no relocation.
 */

/* Handler types, the low byte of the data field. */
#define EX_TYPE_NONE 0
#define EX_TYPE_DEFAULT 1		/* continue at the fix-up */
#define EX_TYPE_FAULT 2			/* continue at the fix-up with the trap number in %rax */
#define EX_TYPE_UACCESS 3		/* a user access: continue at the fix-up */
#define EX_TYPE_DEFAULT_MCE_SAFE 4	/* as DEFAULT, and a machine check is recoverable here */
#define EX_TYPE_FAULT_MCE_SAFE 5	/* as FAULT, and a machine check is recoverable here */
#define EX_DATA_TYPE_MASK 0xff

#ifdef __ASSEMBLY__

.macro _ASM_EXTABLE_TYPE from:req, to:req, type:req
	.pushsection "__ex_table", "a"
	.balign 4
	.long (\from) - .
	.long (\to) - .
	.long \type
	.popsection
.endm
#define _ASM_EXTABLE(from, to) _ASM_EXTABLE_TYPE from, to, EX_TYPE_DEFAULT
#define _ASM_EXTABLE_UA(from, to) _ASM_EXTABLE_TYPE from, to, EX_TYPE_UACCESS
#define _ASM_EXTABLE_FAULT(from, to) _ASM_EXTABLE_TYPE from, to, EX_TYPE_FAULT

#else
#include <tarvo/types.h>
#include <tarvo/compiler.h>

/* Self-relative: instruction, fix-up and handler data, 12 bytes. */
struct exception_table_entry {
	int insn, fixup, data;
};
static_assert(sizeof(struct exception_table_entry) == 12);

/* An entry for the instruction at label "from" continuing at "to". */
#define _ASM_EXTABLE_TYPE(from, to, type) \
	" .pushsection \"__ex_table\",\"a\"\n" \
	" .balign 4\n" \
	" .long (" #from ") - .\n" \
	" .long (" #to ") - .\n" \
	" .long " __stringify(type) "\n" \
	" .popsection\n"
#define _ASM_EXTABLE(from, to) _ASM_EXTABLE_TYPE(from, to, EX_TYPE_DEFAULT)
#define _ASM_EXTABLE_UA(from, to) _ASM_EXTABLE_TYPE(from, to, EX_TYPE_UACCESS)
#define _ASM_EXTABLE_FAULT(from, to) _ASM_EXTABLE_TYPE(from, to, EX_TYPE_FAULT)

extern struct exception_table_entry __start___ex_table[], __stop___ex_table[];

static inline unsigned long ex_insn_addr(const struct exception_table_entry *x) { return (unsigned long)&x->insn + x->insn; }
static inline unsigned long ex_fixup_addr(const struct exception_table_entry *x) { return (unsigned long)&x->fixup + x->fixup; }

/* Generic table routines: sort by instruction address, binary search. */
void sort_extable(struct exception_table_entry *start, struct exception_table_entry *finish);
const struct exception_table_entry *search_extable(const struct exception_table_entry *base, size_t num,
						   unsigned long value);

/* The image's table: sorted once at start-up, then searched. */
extern "C" void sort_main_extable(void);
const struct exception_table_entry *search_exception_tables(unsigned long addr);
#endif
