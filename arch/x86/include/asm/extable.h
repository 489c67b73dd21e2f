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
#define EX_TYPE_FAULT 2			/* ... with the trap number in %rax */
#define EX_TYPE_UACCESS 3		/* a user access (warns once on #GP) */
#define EX_TYPE_COPY 4			/* a user copy: as UACCESS, trap number in %rax */
#define EX_TYPE_CLEAR_FS 5		/* load a null %fs selector */
#define EX_TYPE_FPU_RESTORE 6		/* a bad FPU state was loaded */
#define EX_TYPE_BPF 7			/* generated code */
#define EX_TYPE_WRMSR 8			/* MSR accesses: failed reads return 0 */
#define EX_TYPE_RDMSR 9
#define EX_TYPE_WRMSR_SAFE 10		/* ... and the named register gets -EIO */
#define EX_TYPE_RDMSR_SAFE 11
#define EX_TYPE_WRMSR_IN_MCE 12		/* inside the machine-check handler: fatal */
#define EX_TYPE_RDMSR_IN_MCE 13
#define EX_TYPE_DEFAULT_MCE_SAFE 14	/* as DEFAULT, and a machine check is recoverable here */
#define EX_TYPE_FAULT_MCE_SAFE 15	/* as FAULT, and a machine check is recoverable here */
#define EX_TYPE_POP_ZERO 16		/* drop a word from the stack, then as IMM_REG */
#define EX_TYPE_IMM_REG 17		/* the named register gets the immediate */
#define EX_TYPE_SGX 18			/* enclave instruction: trap number | 0x40000000 in %rax */
#define EX_TYPE_UCOPY_LEN 19		/* %rcx = imm * %rcx + the named register */
#define EX_TYPE_ZEROPAD 20		/* a word load that ran into an unmapped page */
#define EX_DATA_TYPE_MASK 0xff

/* The rest of the data word: a register, two flags and an immediate. */
#define EX_DATA_REG_SHIFT 8
#define EX_DATA_FLAG_SHIFT 12
#define EX_DATA_IMM_SHIFT 16
#define EX_FLAG_CLEAR_AX (1 << 12)
#define EX_FLAG_CLEAR_DX (1 << 13)
#define FIELD_GET_TYPE(d) ((int)((d) & EX_DATA_TYPE_MASK))
#define FIELD_GET_REG(d) ((int)(((d) >> EX_DATA_REG_SHIFT) & 0xf))
#define FIELD_GET_IMM(d) ((int)(d) >> EX_DATA_IMM_SHIFT)
#define EX_DATA(type, reg, imm) ((type) | ((reg) << EX_DATA_REG_SHIFT) | ((imm) << EX_DATA_IMM_SHIFT))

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
const struct exception_table_entry *search_kernel_exception_table(unsigned long addr);
int ex_get_fixup_type(unsigned long ip);
#endif
