// SPDX-License-Identifier: GPL-2.0
/*
 * A message whose argument is a poisoned pointer: the fault is reported as an
 * oops and the machine panics, rather than hanging in the log's lock.
 * This suite ends the boot by design; a boot test runs it and reads the
 * report.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>

static void bad_string_argument_oopses_loudly(struct ktest *t)
{
	const char *nowhere = (const char *)0xdead000000000100UL;
	pr_info("about to print from %p: %s\n", nowhere, nowhere);
	KTEST_EXPECT(t, false);
}

KTEST_SUITE(printk_crash, KTEST_CASE(bad_string_argument_oopses_loudly));
