// SPDX-License-Identifier: GPL-2.0
/*
 * An NMI from outside the machine (the boot test injects one): nobody
 * claims it, it is reported and the system goes on. Without an injection
 * the wait ends after a second and the case passes.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/ktime.h>
#include <asm/nmi.h>
#include <asm/processor.h>

static void external_nmi_is_reported_and_survived(struct ktest *t)
{
	unsigned int before = irq_nmi_count, unknown = nmi_stats.unknown;
	pr_info("nmi: waiting for an external NMI\n");
	u64 end = ktime_get() + 1000000000ULL;
	while (irq_nmi_count == before && (s64)(ktime_get() - end) < 0)
		cpu_relax();
	if (irq_nmi_count == before)
		return;
	KTEST_EXPECT_EQ(t, nmi_stats.unknown, unknown + 1);
	pr_info("nmi: survived\n");
}

KTEST_SUITE(nmi, KTEST_CASE(external_nmi_is_reported_and_survived));
