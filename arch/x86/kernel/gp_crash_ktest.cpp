// SPDX-License-Identifier: GPL-2.0
/*
 * A kernel load from the hole between the two canonical halves: the
 * general-protection report names the address the instruction used. Ends
 * the boot: it has a boot test of its own.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>

static void noncanonical_load_names_its_address(struct ktest *t)
{
	unsigned long v;

	asm volatile("movq 0x10(%1), %0" : "=r"(v) : "r"(0xdead000000000000UL) : "memory");
	ktest_fail(t, __FILE__, __LINE__, "load returned %#lx", v);
}

KTEST_SUITE(gp_noncanonical_crash, KTEST_CASE(noncanonical_load_names_its_address));
