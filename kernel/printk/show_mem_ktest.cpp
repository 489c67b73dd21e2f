// SPDX-License-Identifier: GPL-2.0
/* The memory summary, printed once; the boot variants check its lines. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>

static void summary_is_printed(struct ktest *t)
{
	pr_info("ktest: memory summary follows\n");
	show_mem();
	KTEST_EXPECT(t, true);
}

KTEST_SUITE(show_mem, KTEST_CASE(summary_is_printed));
