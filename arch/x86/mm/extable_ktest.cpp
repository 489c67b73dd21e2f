// SPDX-License-Identifier: GPL-2.0
/* The exception table: sort, search and the fix-up each handler type does. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <asm/extable.h>
#include <asm/ptrace.h>
#include <asm/traps.h>

extern char _stext[], _etext[];

static void image_table_is_sorted_and_finds_every_entry(struct ktest *t)
{
	const struct exception_table_entry *start = __start___ex_table, *end = __stop___ex_table;
	KTEST_EXPECT(t, end - start > 20);
	for (const struct exception_table_entry *e = start; e < end; e++) {
		if (e > start && ex_insn_addr(e - 1) > ex_insn_addr(e))
			ktest_fail(t, __FILE__, __LINE__, "entry %ld out of order", (long)(e - start));
		const struct exception_table_entry *f = search_exception_tables(ex_insn_addr(e));
		if (!f || ex_insn_addr(f) != ex_insn_addr(e))
			ktest_fail(t, __FILE__, __LINE__, "entry %ld not found", (long)(e - start));
		/* Every fix-up lies in the image's text. */
		KTEST_EXPECT(t, ex_fixup_addr(e) >= (unsigned long)_stext && ex_fixup_addr(e) < (unsigned long)_etext);
	}
	KTEST_EXPECT(t, search_exception_tables((unsigned long)image_table_is_sorted_and_finds_every_entry) == nullptr);
}

/* A private table, filled out of order, pointing at known addresses. */
static void sorting_moves_entries_with_their_targets(struct ktest *t)
{
	static struct exception_table_entry table[9];
	static const char targets[64] __aligned(16) = {};
	static const unsigned order[9] = { 5, 1, 8, 0, 3, 7, 2, 6, 4 };
	const unsigned long base = (unsigned long)targets;

	for (unsigned i = 0; i < 9; i++) {
		unsigned long insn = base + 4 * order[i], fixup = base + 40 + order[i];
		table[i].insn = (int)(insn - (unsigned long)&table[i].insn);
		table[i].fixup = (int)(fixup - (unsigned long)&table[i].fixup);
		table[i].data = (int)(100 + order[i]);
	}
	sort_extable(table, table + 9);
	for (unsigned i = 0; i < 9; i++) {
		KTEST_EXPECT_EQ(t, ex_insn_addr(&table[i]), base + 4 * i);
		KTEST_EXPECT_EQ(t, ex_fixup_addr(&table[i]), base + 40 + i);
		KTEST_EXPECT_EQ(t, table[i].data, 100 + i);
	}
	for (unsigned i = 0; i < 9; i++) {
		const struct exception_table_entry *e = search_extable(table, 9, base + 4 * i);
		KTEST_EXPECT(t, e == &table[i]);
		KTEST_EXPECT(t, search_extable(table, 9, base + 4 * i + 1) == nullptr);
		KTEST_EXPECT(t, search_extable(table, i, base + 4 * i) == nullptr);
	}
	KTEST_EXPECT(t, search_extable(table, 9, base - 4) == nullptr);
	KTEST_EXPECT(t, search_extable(table, 0, base) == nullptr);
}

static const struct exception_table_entry *first_of_type(int type)
{
	for (const struct exception_table_entry *e = __start___ex_table; e < __stop___ex_table; e++)
		if ((e->data & EX_DATA_TYPE_MASK) == type)
			return e;
	return nullptr;
}

static void fixups_follow_the_handler_type(struct ktest *t)
{
	static const struct {
		int type;
		bool mce_safe;
		bool sets_trapnr;
	} types[] = {
		{ EX_TYPE_UACCESS, false, false },
		{ EX_TYPE_FAULT, true, true },
		{ EX_TYPE_DEFAULT_MCE_SAFE, true, false },
	};
	for (const auto &c : types) {
		const struct exception_table_entry *e = first_of_type(c.type);
		KTEST_EXPECT(t, e != nullptr);
		if (!e)
			continue;
		struct pt_regs regs = {};
		regs.ip = ex_insn_addr(e);
		regs.ax = 12345;
		KTEST_EXPECT(t, fixup_exception(&regs, X86_TRAP_PF, 0, 0x1000));
		KTEST_EXPECT_EQ(t, regs.ip, ex_fixup_addr(e));
		KTEST_EXPECT_EQ(t, regs.ax, c.sets_trapnr ? X86_TRAP_PF : 12345);

		regs.ip = ex_insn_addr(e);
		KTEST_EXPECT_EQ(t, fixup_exception(&regs, X86_TRAP_MC, 0, 0), c.mce_safe);
		if (c.sets_trapnr)
			KTEST_EXPECT_EQ(t, regs.ax, X86_TRAP_MC);
	}
	/* An address outside the table is not fixed up and keeps its frame. */
	struct pt_regs regs = {};
	regs.ip = (unsigned long)fixups_follow_the_handler_type;
	KTEST_EXPECT(t, !fixup_exception(&regs, X86_TRAP_PF, 0, 0));
	KTEST_EXPECT_EQ(t, regs.ip, (unsigned long)fixups_follow_the_handler_type);
}

/* Entries with a register and an immediate in their data word. */
extern "C" char ktest_msr_read_insn[], ktest_msr_read_fixup[];
asm(".pushsection .text\n"
    "ktest_msr_read_insn: rdmsr\n"
    "ktest_msr_read_fixup: ret\n"
    " .pushsection \"__ex_table\",\"a\"\n .balign 4\n"
    " .long ktest_msr_read_insn - .\n .long ktest_msr_read_fixup - .\n"
    " .long " __stringify(EX_TYPE_RDMSR_SAFE) " + (6 << 8)\n"
    " .popsection\n .popsection\n");

static void msr_reads_and_immediates(struct ktest *t)
{
	/* The emulator does not fault on unknown MSRs: the frame of a fault
	 * at the instruction is made up here. */
	struct pt_regs regs = {};
	regs.ip = (unsigned long)ktest_msr_read_insn;
	regs.ax = regs.dx = 7;
	KTEST_EXPECT(t, fixup_exception(&regs, X86_TRAP_GP, 0, 0));
	KTEST_EXPECT_EQ(t, (long)regs.si, (long)-EIO);
	KTEST_EXPECT_EQ(t, regs.ax, 0UL);
	KTEST_EXPECT_EQ(t, regs.dx, 0UL);
	KTEST_EXPECT_EQ(t, regs.ip, (unsigned long)ktest_msr_read_fixup);
	KTEST_EXPECT_EQ(t, ex_get_fixup_type((unsigned long)ktest_msr_read_insn), EX_TYPE_RDMSR_SAFE);

	/* A real fault: a non-canonical load puts -14 into %rsi. */
	long val = 0;
	asm volatile("1: movq (%[bad]), %[val]\n"
		     "2:\n"
		     " .pushsection \"__ex_table\",\"a\"\n .balign 4\n .long 1b - .\n .long 2b - .\n"
		     " .long %c[data]\n .popsection\n"
		     : [val] "+S"(val)
		     : [bad] "r"(0x8000000000000000UL), [data] "i"(EX_DATA(EX_TYPE_IMM_REG, 6, 0xfff2)));
	KTEST_EXPECT_EQ(t, val, -14L);
}

KTEST_SUITE(extable,
	    KTEST_CASE(image_table_is_sorted_and_finds_every_entry),
	    KTEST_CASE(sorting_moves_entries_with_their_targets),
	    KTEST_CASE(fixups_follow_the_handler_type), KTEST_CASE(msr_reads_and_immediates));
