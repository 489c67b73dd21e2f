// SPDX-License-Identifier: GPL-2.0
/*
 * The descriptor-table instructions run from user mode under user-mode
 * instruction prevention: fixed results, the program carries on after
 * each one; a destination it cannot write ends it with a page fault's
 * signal.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/string.h>
#include <asm/traps.h>
#include <asm/umip.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

/* Data page layout: SIDT at +0x00, SGDT at +0x10, SMSW/SLDT/STR words at
 * +0x20/+0x28/+0x30 (each word pre-filled with ones, to show the width
 * written), the 32-bit program's far pointers at +0x100 and its SGDT at
 * +0x200. */
RING3_FN static void r3_descriptor_tables_64(unsigned long arg)
{
	unsigned long rax;
	volatile long *d = r3_data();

	d[4] = -1;
	d[5] = -1;
	d[6] = -1;
	asm volatile("sidt (%0)" : : "r"(RING3_DATA_BASE) : "memory");
	asm volatile("sgdt (%0)" : : "r"(RING3_DATA_BASE + 0x10) : "memory");
	asm volatile("smsw (%0)" : : "r"(RING3_DATA_BASE + 0x20) : "memory");
	asm volatile("sldt (%0)" : : "r"(RING3_DATA_BASE + 0x28) : "memory");
	asm volatile("str (%0)" : : "r"(RING3_DATA_BASE + 0x30) : "memory");
	/* Register destinations take the operand size. */
	asm volatile("mov $-1, %0\n\tsmsw %k0" : "=a"(rax));
	r3_report((long)rax);
	asm volatile("mov $-1, %0\n\tsmsw %0" : "=a"(rax));
	r3_report((long)rax);
	asm volatile("mov $-1, %0\n\tsldt %k0" : "=r"(rax));
	r3_report((long)rax);
	asm volatile("mov $-1, %0\n\tstr %w0" : "=r"(rax));
	r3_report((long)rax);
	r3_exit(0);
}

/* SGDT from a 32-bit code segment stores 6 bytes. DS is loaded with the
 * flat user data segment first, as a 32-bit program runs with it. */
RING3_FN static void r3_sgdt_32(unsigned long arg)
{
	asm volatile("lea 1f(%%rip), %%r8\n\t"
		     "lea 2f(%%rip), %%rdi\n\t"
		     "movl %%r8d, (%%rsi)\n\t"
		     "movw $0x23, 4(%%rsi)\n\t"
		     "movl %%edi, 8(%%rsi)\n\t"
		     "movw $0x33, 12(%%rsi)\n\t"
		     "ljmpl *(%%rsi)\n\t"
		     ".code32\n"
		     "1:\tmovl $0x2b, %%eax\n\t"
		     "movl %%eax, %%ds\n\t"
		     "sgdt 0x100(%%esi)\n\t"
		     "ljmpl *8(%%esi)\n\t"
		     ".code64\n"
		     "2:"
		     :
		     : "S"(RING3_DATA_BASE + 0x100)
		     : "rax", "rdi", "r8", "memory");
	r3_exit(0);
}

/* SIDT to an address with nothing mapped. */
RING3_FN static void r3_sidt_unmapped(unsigned long arg)
{
	asm volatile("sidt (%0)" : : "r"(0x500000UL) : "memory");
	r3_exit(1);	/* not reached */
}

static struct ring3_space *space_or_fail(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	if (!s)
		ktest_fail(t, __FILE__, __LINE__, "no test address space");
	return s;
}

static bool umip_or_skip(struct ktest *t)
{
	if (umip_enabled)
		return true;
	pr_info("umip: processor lacks the protection, nothing to test\n");
	return false;
}

static void descriptor_table_instructions_get_fixed_results(struct ktest *t)
{
	if (!umip_or_skip(t))
		return;
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_descriptor_tables_64, 0, &r), 0);
	if (!r.exited)
		ktest_fail(t, __FILE__, __LINE__, "signal %d trap %d addr %#lx", r.signo, r.trapno, r.addr);

	const u8 *d = (const u8 *)ring3_data(s);
	u16 limit;
	u64 base;
	memcpy(&limit, d, 2);
	memcpy(&base, d + 2, 8);
	KTEST_EXPECT_EQ(t, limit, 0);
	KTEST_EXPECT_EQ(t, base, 0xffffffffffff0000ULL);
	memcpy(&limit, d + 0x10, 2);
	memcpy(&base, d + 0x12, 8);
	KTEST_EXPECT_EQ(t, limit, 0);
	KTEST_EXPECT_EQ(t, base, 0xfffffffffffe0000ULL);
	/* Memory destinations take two bytes, the rest stays. */
	const volatile long *w = (const volatile long *)ring3_data(s);
	KTEST_EXPECT_EQ(t, (unsigned long)w[4], 0xffffffffffff0033UL);
	KTEST_EXPECT_EQ(t, (unsigned long)w[5], 0xffffffffffff0000UL);
	KTEST_EXPECT_EQ(t, (unsigned long)w[6], 0xffffffffffff0040UL);

	KTEST_EXPECT_EQ(t, r.nr_reports, 4);
	KTEST_EXPECT_EQ(t, (unsigned long)r.reports[0], 0xffffffff80050033UL);
	KTEST_EXPECT_EQ(t, (unsigned long)r.reports[1], 0x80050033UL);
	KTEST_EXPECT_EQ(t, (unsigned long)r.reports[2], 0xffffffff00000000UL);
	KTEST_EXPECT_EQ(t, (unsigned long)r.reports[3], 0xffffffffffff0040UL);
	ring3_space_destroy(s);
}

static void sgdt_from_32bit_code_stores_six_bytes(struct ktest *t)
{
	if (!umip_or_skip(t))
		return;
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	u8 *d = (u8 *)ring3_data(s);
	memset(d + 0x200, 0xaa, 16);
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_sgdt_32, 0, &r), 0);
	if (!r.exited)
		ktest_fail(t, __FILE__, __LINE__, "signal %d trap %d addr %#lx", r.signo, r.trapno, r.addr);
	u16 limit;
	u32 base;
	memcpy(&limit, d + 0x200, 2);
	memcpy(&base, d + 0x202, 4);
	KTEST_EXPECT_EQ(t, limit, 0);
	KTEST_EXPECT_EQ(t, base, 0xfffe0000U);
	KTEST_EXPECT_EQ(t, d[0x206], 0xaa);
	ring3_space_destroy(s);
}

static void unwritable_destination_is_a_page_fault(struct ktest *t)
{
	if (!umip_or_skip(t))
		return;
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_sidt_unmapped, 0, &r), 0);
	KTEST_EXPECT(t, !r.exited);
	KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
	KTEST_EXPECT_EQ(t, r.code, SEGV_MAPERR);
	KTEST_EXPECT_EQ(t, r.trapno, X86_TRAP_PF);
	KTEST_EXPECT_EQ(t, r.error_code, 6UL);
	KTEST_EXPECT_EQ(t, r.addr, 0x500000UL);
	ring3_space_destroy(s);
}

/* The fault case first: its report is among the five the rate limit lets through. */
KTEST_SUITE(umip,
	KTEST_CASE(unwritable_destination_is_a_page_fault),
	KTEST_CASE(descriptor_table_instructions_get_fixed_results),
	KTEST_CASE(sgdt_from_32bit_code_stores_six_bytes));
