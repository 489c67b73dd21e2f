// SPDX-License-Identifier: GPL-2.0
/*
 * An NMI that arrives while another one runs on the NMI stack: it must not
 * overwrite the outer one's frame; the entry code defers it and the outer
 * NMI runs its handler a second time before returning.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/list.h>
#include <tarvo/preempt.h>
#include <asm/nmi.h>

static int hits, hits_seen_by_nested;

static int nesting_nmi(unsigned int type, struct pt_regs *regs)
{
	if (++hits == 1) {
		/* Through the NMI gate again, on the same stack. */
		asm volatile("int $2" ::: "memory");
		hits_seen_by_nested = hits;
	}
	return NMI_HANDLED;
}

static void nested_nmi_is_deferred_and_repeated(struct ktest *t)
{
	static struct nmiaction a = { LIST_HEAD_INIT(a.list), nesting_nmi, 0, 0, "ktest_nesting" };
	unsigned int normal = nmi_stats.normal;
	volatile unsigned long canary = 0x5a5a5a5a5a5a5a5aUL;

	KTEST_EXPECT_EQ(t, __register_nmi_handler(NMI_LOCAL, &a), 0);
	asm volatile("int $2" ::: "memory");
	/* The nested NMI only returned; the outer one ran the handler again. */
	KTEST_EXPECT_EQ(t, hits_seen_by_nested, 1);
	KTEST_EXPECT_EQ(t, hits, 2);
	KTEST_EXPECT_EQ(t, nmi_stats.normal, normal + 2);
	KTEST_EXPECT_EQ(t, canary, 0x5a5a5a5a5a5a5a5aUL);

	/* The executing state was left: a later NMI is a first one again. */
	asm volatile("int $2" ::: "memory");
	KTEST_EXPECT_EQ(t, hits, 3);
	KTEST_EXPECT_EQ(t, nmi_stats.normal, normal + 3);
	unregister_nmi_handler(NMI_LOCAL, "ktest_nesting");
	KTEST_EXPECT_EQ(t, preempt_count(), 0);
}

KTEST_SUITE(nmi_nesting, KTEST_CASE(nested_nmi_is_deferred_and_repeated));
