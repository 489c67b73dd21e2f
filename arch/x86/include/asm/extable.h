/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

/* Self-relative: instruction, fix-up and handler data, 12 bytes. */
struct exception_table_entry {
	int insn, fixup, data;
};
static_assert(sizeof(struct exception_table_entry) == 12);

#define EX_TYPE_NONE 0
#define EX_TYPE_DEFAULT 1
#define EX_TYPE_FAULT 2
#define EX_TYPE_UACCESS 3

/* An entry for the instruction at label "from" continuing at "to". */
#define _ASM_EXTABLE_TYPE(from, to, type) \
	" .pushsection \"__ex_table\",\"a\"\n" \
	" .balign 4\n" \
	" .long (" #from ") - .\n" \
	" .long (" #to ") - .\n" \
	" .long " #type "\n" \
	" .popsection\n"
#define _ASM_EXTABLE(from, to) _ASM_EXTABLE_TYPE(from, to, EX_TYPE_DEFAULT)

extern struct exception_table_entry __start___ex_table[], __stop___ex_table[];
const struct exception_table_entry *search_exception_tables(unsigned long addr);
extern "C" void sort_main_extable(void);
static inline unsigned long ex_insn_addr(const struct exception_table_entry *x) { return (unsigned long)&x->insn + x->insn; }
static inline unsigned long ex_fixup_addr(const struct exception_table_entry *x) { return (unsigned long)&x->fixup + x->fixup; }
