// SPDX-License-Identifier: GPL-2.0
/*
 * The die chain hears kernel traps before they become oopses: a notifier
 * that claims one (here by stepping over the faulting instruction) lets the
 * kernel go on.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/notifier.h>
#include <tarvo/reboot.h>
#include <tarvo/signal.h>
#include <tarvo/string.h>
#include <asm/ptrace.h>
#include <asm/traps.h>

static int heard_val, heard_trap, heard_sig, heard;
static const char *heard_str;

static int claim_trap(struct notifier_block *nb, unsigned long val, void *data)
{
	struct die_args *args = (struct die_args *)data;

	if (val != DIE_INT3 && !(val == DIE_TRAP && args->trapnr == X86_TRAP_DE))
		return NOTIFY_DONE;
	heard++;
	heard_val = (int)val;
	heard_trap = args->trapnr;
	heard_sig = args->signr;
	heard_str = args->str;
	if (val == DIE_TRAP)
		args->regs->ip += 2;	/* the two-byte divide below */
	return NOTIFY_STOP;
}

static struct notifier_block claimer = { .notifier_call = claim_trap };

static void claimed_kernel_traps_do_not_oops(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, register_die_notifier(&claimer), 0);

	heard = 0;
	asm volatile("int3" ::: "memory");
	KTEST_EXPECT_EQ(t, heard, 1);
	KTEST_EXPECT_EQ(t, heard_val, (int)DIE_INT3);
	KTEST_EXPECT_EQ(t, heard_trap, X86_TRAP_BP);
	KTEST_EXPECT(t, heard_str && !strcmp(heard_str, "int3"));

	unsigned int q = 7;
	asm volatile("xor %%edx, %%edx\n\t"
		     "xor %%ecx, %%ecx\n\t"
		     ".byte 0xf7, 0xf1\n\t"	/* div %ecx */
		     : "+a"(q) : : "rcx", "rdx", "memory");
	KTEST_EXPECT_EQ(t, heard, 2);
	KTEST_EXPECT_EQ(t, heard_val, (int)DIE_TRAP);
	KTEST_EXPECT_EQ(t, heard_trap, X86_TRAP_DE);
	KTEST_EXPECT_EQ(t, heard_sig, SIGFPE);
	KTEST_EXPECT_EQ(t, q, 7u);

	KTEST_EXPECT_EQ(t, unregister_die_notifier(&claimer), 0);
}

KTEST_SUITE(die_notifier,
	    KTEST_CASE(claimed_kernel_traps_do_not_oops));
